#include "core/stacking/ordered_work.h"

#include <atomic>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

int StackingWorkers() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores >= 2 ? 2 : 1;
}

bool RunOrdered(int first, int last, int workers, const std::function<void(int item, int worker)>& work,
                const std::function<void(int item)>& done, const std::function<bool()>& stop) {
  if (last <= first) return true;
  const int count = last - first;
  // Finished marks are needed only to report items of several workers in order.
  std::unique_ptr<std::atomic<bool>[]> finished;
  if (workers > 1 && count > 1 && done) {
    finished.reset(new (std::nothrow) std::atomic<bool>[size_t(count)]);
    if (!finished) workers = 1;
    for (int i = 0; finished && i < count; ++i) finished[i].store(false, std::memory_order_relaxed);
  }
  std::atomic<int> next{first};
  std::atomic<int> completed{0};
  std::atomic<bool> stopped{false};
  auto runItem = [&](int item, int worker) {
    work(item, worker);
    if (finished) finished[item - first].store(true, std::memory_order_release);
    completed.fetch_add(1, std::memory_order_relaxed);
  };
  auto runItems = [&](int worker) {
    while (!stopped.load(std::memory_order_relaxed)) {
      int item = next.fetch_add(1);
      if (item >= last) break;
      runItem(item, worker);
    }
  };

  std::vector<std::thread> helpers;
  if (!finished && done) workers = 1;  // reporting in order needs the marks
  for (int w = 1; w < workers && w < count; ++w) {
    try {
      helpers.emplace_back(runItems, w);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the calling thread does the rest
    }
  }
  // With marks, every finished item up to the first unfinished one; without
  // them the calling thread runs every item itself, in order.
  int reported = first;
  auto report = [&](int upTo) {
    while (reported < upTo && (!finished || finished[reported - first].load(std::memory_order_acquire))) {
      if (done) done(reported);
      ++reported;
    }
  };
  while (!stopped.load(std::memory_order_relaxed)) {
    int item = next.fetch_add(1);
    if (item >= last) break;
    runItem(item, 0);
    report(finished ? last : item + 1);
    if (stop && stop()) stopped.store(true);
  }
  for (std::thread& helper : helpers) helper.join();
  if (finished) report(last);
  return !stopped.load() && completed.load() == count;
}
