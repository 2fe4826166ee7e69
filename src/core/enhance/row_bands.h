#pragma once
// Splitting an image pass over the processor cores.
//
// A pass whose rows are independent of each other (each output row depends
// only on input that no band writes) is cut into contiguous bands of rows,
// one per core; the calling thread works on the first band and waits for the
// others. Small images run on the calling thread alone: starting a thread
// costs more than it saves there.

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace enhance_detail {

// Number of bands for a pass over rows × rowBytes bytes.
inline int BandCount(int rows, long long rowBytes) {
  const long long kMinBytesPerBand = 256 * 1024;
  unsigned cores = std::thread::hardware_concurrency();
  long long byCores = cores == 0 ? 1 : std::min(cores, 8u);
  long long bySize = static_cast<long long>(rows) * rowBytes / kMinBytesPerBand;
  long long count = std::min({byCores, bySize, static_cast<long long>(rows)});
  return count < 1 ? 1 : static_cast<int>(count);
}

// Calls work(firstRow, endRow) for bands covering [firstRow, endRow).
template <typename Work>
void ForEachRowBand(int firstRow, int endRow, long long rowBytes, Work work) {
  const int rows = endRow - firstRow;
  if (rows <= 0) return;
  const int bands = BandCount(rows, rowBytes);
  if (bands == 1) {
    work(firstRow, endRow);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(bands - 1);
  for (int b = 1; b < bands; ++b) {
    int from = firstRow + static_cast<int>(static_cast<long long>(rows) * b / bands);
    int to = firstRow + static_cast<int>(static_cast<long long>(rows) * (b + 1) / bands);
    try {
      helpers.emplace_back([=] { work(from, to); });
    } catch (const std::system_error&) {
      work(from, to);  // no thread to be had: do the band here
    }
  }
  work(firstRow, firstRow + static_cast<int>(static_cast<long long>(rows) / bands));
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace enhance_detail
