#pragma once
// The program's own INI store.
//
// The whole file is read once, at the first lookup or change, and every line
// is kept in file order: section headers, key/value lines, comments and blank
// lines. Lookups are byte-exact and case-sensitive. Changes are made in memory
// and reach the file only through Save(), which replaces the file as a whole
// (a failed save leaves the previous file untouched).

#include <cstddef>

#include "core/settings/pointer_list.h"

// One line of the file. Which fields are empty tells the kind:
//  - section header: section set, key empty              -> "[section]"
//  - key/value line: key set (section = its section)      -> "key=value"
//  - verbatim line (comment, blank, text without "="):
//    section and key empty, value holds the trimmed text  -> "value"
// Longer text is cut to the field.
struct IniEntry {
  char section[32] = {};
  char key[64] = {};
  char value[128] = {};
};
static_assert(sizeof(IniEntry) == 224, "IniEntry is a fixed 224-byte record");

class IniFile {
 public:
  static constexpr int kInitialCapacity = 256;

  // Copies the path (cut to 255 characters). Does not touch the file.
  explicit IniFile(const char* path);
  ~IniFile() = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Reads the file into memory, replacing whatever was read before. A missing
  // file is first created holding one blank line. 0 on success, 1 when the
  // file cannot be created or read or memory runs out (the store is then
  // empty and the next access tries again).
  int Load();

  // Copies the value of the first entry with this section and key, or
  // defaultValue, into out (capacity bytes, cut to fit, always terminated).
  // Loads the file first when it has not been read yet.
  void GetString(const char* section, const char* key, const char* defaultValue, char* out,
                 size_t capacity);
  template <size_t N>
  void GetString(const char* section, const char* key, const char* defaultValue, char (&out)[N]) {
    GetString(section, key, defaultValue, out, N);
  }

  // The value as a decimal integer (leading white space, optional sign,
  // digits up to the first non-digit; 0 when there are none).
  int GetInt(const char* section, const char* key, int defaultValue);

  // Replaces the value of the first matching entry, or inserts a new entry at
  // the end of the section (before the next section's header), or appends a
  // new section at the end of the file. Text longer than a field is cut.
  // 0 on success, 1 for an empty key or when memory runs out.
  int SetString(const char* section, const char* key, const char* value);
  int SetInt(const char* section, const char* key, int value);

  // Writes every entry in order to a temporary file beside the target,
  // flushes it to disk and renames it over the target. 0 on success; 1 when
  // any step fails, in which case the previous file is left as it was, and 1
  // without writing when the file has not been read successfully (an
  // unreadable file is never replaced by the few keys set since).
  int Save();

  // Releases every entry. Does not save; the next access loads again.
  void Destroy();

  const char* Path() const { return path_; }
  bool IsLoaded() const { return loaded_; }
  // The entries in file order (the list has no holes).
  const PointerList<IniEntry>& Entries() const { return entries_; }

 private:
  void ResetEntries();
  int Append(const IniEntry& entry);

  char path_[256] = {};
  PointerList<IniEntry> entries_;
  bool loaded_ = false;
};
