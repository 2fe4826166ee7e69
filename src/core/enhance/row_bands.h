#pragma once
// Splitting an image pass over the processor cores.
//
// A pass whose rows are independent of each other (each output row depends
// only on input that no band writes) is cut into contiguous bands of rows
// that the calling thread and one helper per further core work through.
// Small images run on the calling thread alone: starting a thread costs more
// than it saves there.

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace enhance_detail {

// Number of threads for a pass over rows × rowBytes bytes.
inline int ThreadCount(int rows, long long rowBytes) {
  const long long kMinBytesPerThread = 256 * 1024;
  unsigned cores = std::thread::hardware_concurrency();
  long long byCores = cores == 0 ? 1 : std::min(cores, 8u);
  long long bySize = static_cast<long long>(rows) * rowBytes / kMinBytesPerThread;
  long long count = std::min({byCores, bySize, static_cast<long long>(rows)});
  return count < 1 ? 1 : static_cast<int>(count);
}

// Calls work(from, to) for bands covering [firstRow, endRow). The rows are
// cut into a few bands per thread, which the threads take in turn, so a
// thread that gets less processor time (other programs) does less of the work.
template <typename Work>
void ForEachRowBand(int firstRow, int endRow, long long rowBytes, Work work) {
  const int rows = endRow - firstRow;
  if (rows <= 0) return;
  const int threads = ThreadCount(rows, rowBytes);
  if (threads == 1) {
    work(firstRow, endRow);
    return;
  }
  const int bands = std::min(rows, 4 * threads);
  std::atomic<int> next{0};
  auto takeBands = [&] {
    for (int b = next++; b < bands; b = next++)
      work(firstRow + static_cast<int>(static_cast<long long>(rows) * b / bands),
           firstRow + static_cast<int>(static_cast<long long>(rows) * (b + 1) / bands));
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(takeBands);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others do the work
    }
  }
  takeBands();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace enhance_detail
