#pragma once
// A growable array of item pointers with holes.
//
// Each slot holds an item pointer or null. Removing an item leaves a hole
// (the slot becomes null); Compact() closes the holes. When the list owns its
// items, removing an item or destroying the list deletes the item. Used for
// the lines of the INI store and for the frames of the animation window.
//
// Growing never throws: a failed growth returns -1 and keeps every item.

#include <cstdlib>
#include <cstring>

template <typename T>
class PointerList {
 public:
  PointerList() = default;
  explicit PointerList(int capacity) { Initialise(capacity); }
  ~PointerList() { Destroy(); }
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  // Sets up an empty list of capacity slots; grows by capacity/10 (at least 1)
  // slots at a time. Items are not owned until SetOwnsItems(true). A list that
  // already holds items is destroyed first.
  void Initialise(int capacity) {
    Destroy();
    if (capacity < 0) capacity = 0;
    growStep_ = capacity / 10 > 0 ? capacity / 10 : 1;
    slots_ = capacity > 0 ? static_cast<T**>(calloc(static_cast<size_t>(capacity), sizeof(T*))) : nullptr;
    capacity_ = slots_ ? capacity : 0;
    count_ = 0;
    ownsItems_ = false;
  }

  void SetOwnsItems(bool owns) { ownsItems_ = owns; }
  int GrowStep() const { return growStep_; }
  int Capacity() const { return capacity_; }
  int Count() const { return count_; }

  // Stores item in the slot after the items (or the first hole, growing the
  // array when there is none). Returns the slot index, or -1 when growing
  // failed (the item is then not added).
  int Add(T* item) {
    if (count_ < capacity_ && slots_[count_] == nullptr) return Store(count_, item);
    int hole = FirstNull();
    if (hole >= 0) return Store(hole, item);
    int end = capacity_;
    if (!Grow()) return -1;
    return Store(end, item);
  }

  // Grows the array, moves the slots from index on up by one and stores item
  // at index. Returns index, or -1 when index is out of range or growing failed.
  int InsertAt(int index, T* item) {
    if (index < 0 || index > capacity_) return -1;
    int oldEnd = capacity_;
    if (!Grow()) return -1;
    memmove(slots_ + index + 1, slots_ + index, static_cast<size_t>(oldEnd - index) * sizeof(T*));
    return Store(index, item);
  }

  // The n-th item, counting from 0 and skipping holes; null when there are
  // fewer than n+1 items.
  T* Get(int n) const {
    if (n < 0) return nullptr;
    for (int i = 0; i < capacity_; ++i) {
      if (slots_[i] && n-- == 0) return slots_[i];
    }
    return nullptr;
  }

  // The item in slot index (null for a hole or an index out of range).
  T* Slot(int index) const { return index >= 0 && index < capacity_ ? slots_[index] : nullptr; }

  // Empties slot index, deleting its item when the list owns it. Returns 1 when
  // index is out of range or the slot is already empty, else 0.
  int RemoveAt(int index) {
    if (index < 0 || index >= capacity_ || slots_[index] == nullptr) return 1;
    if (ownsItems_) delete slots_[index];
    slots_[index] = nullptr;
    --count_;
    return 0;
  }

  // Moves the items to the front, in order; the capacity stays.
  void Compact() {
    int to = 0;
    for (int from = 0; from < capacity_; ++from) {
      if (slots_[from]) {
        T* item = slots_[from];
        slots_[from] = nullptr;
        slots_[to++] = item;
      }
    }
  }

  // Deletes the items when the list owns them, then the slot array. The list
  // is empty (capacity 0) afterwards and may be initialised again.
  void Destroy() {
    if (slots_ && ownsItems_) {
      for (int i = 0; i < capacity_; ++i) delete slots_[i];
    }
    free(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    count_ = 0;
  }

 private:
  int Store(int index, T* item) {
    slots_[index] = item;
    if (item) ++count_;
    return index;
  }

  int FirstNull() const {
    for (int i = 0; i < capacity_; ++i) {
      if (slots_[i] == nullptr) return i;
    }
    return -1;
  }

  bool Grow() {
    size_t newCapacity = static_cast<size_t>(capacity_) + static_cast<size_t>(growStep_);
    T** grown = static_cast<T**>(realloc(slots_, newCapacity * sizeof(T*)));
    if (!grown) return false;
    memset(grown + capacity_, 0, static_cast<size_t>(growStep_) * sizeof(T*));
    slots_ = grown;
    capacity_ = static_cast<int>(newCapacity);
    return true;
  }

  int growStep_ = 1;
  int capacity_ = 0;
  int count_ = 0;
  bool ownsItems_ = false;
  T** slots_ = nullptr;
};
