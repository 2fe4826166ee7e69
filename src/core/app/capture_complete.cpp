/*
 * Judges whether a capture file has been written to its end, choosing the check by the file's
 * first bytes: SER, PNG, JPEG, BMP or FITS. SER and BMP are judged from the header alone against
 * the file size, PNG and JPEG from bytes at the tail, and FITS from its leading header bytes. A
 * file that cannot be opened, is empty, or is shorter than a signature it agrees with is
 * incomplete. A file matching no signature is reported complete.
 */
#include "core/app/capture_complete.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common/deep_files.h"
#include "core/common/ser_header.h"

namespace {

const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t kPngEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
const uint8_t kJpegStart[] = {0xFF, 0xD8, 0xFF};
const uint8_t kBmpStart[] = {'B', 'M'};
const uint8_t kFitsStart[] = {'S', 'I', 'M', 'P', 'L', 'E', ' ', ' ', '='};
constexpr size_t kFitsHeaderScan = 100 * 2880;  // header bytes looked at for the END card
constexpr size_t kJpegPaddingScan = 4096;  // zero bytes allowed after the end marker

enum class Match { Yes, Prefix, No };

// Whether the file's first bytes are the signature (Prefix: the file is
// shorter than it but agrees so far).
Match Starts(const std::vector<uint8_t>& head, const uint8_t* signature, size_t n) {
  // Only the bytes the file has are compared, so a file of 3 bytes matching the first 3 of a
  // signature gives Prefix.
  const size_t k = head.size() < n ? head.size() : n;
  if (memcmp(head.data(), signature, k) != 0) return Match::No;
  return k == n ? Match::Yes : Match::Prefix;
}

// Little-endian reading, used for the BMP header fields.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = U32(b, at);
  int32_t r;
  // memcpy reinterprets the bits, so 0xFFFFFFFF yields -1 without an out-of-range conversion.
  memcpy(&r, &v, sizeof r);
  return r;
}

size_t ReadAt(int fd, uint64_t offset, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, out + got, n - got, off_t(offset + got));
    // Interrupted reads retry; end of file or an error stops the loop, and the caller sees a short
    // count.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

bool SerComplete(const std::vector<uint8_t>& head, uint64_t size) {
  if (size < uint64_t(kSerHeaderSize) || head.size() < size_t(kSerHeaderSize)) return false;
  const SerHeaderFields fields = ReadSerHeaderFields(head.data());
  if (fields.frameCount <= 0) return false;
  // A header the reader refuses is whole as far as the watcher can tell.
  const uint64_t frameBytes = SerFrameBytes(fields);
  if (frameBytes == 0) return true;
  // 128-bit arithmetic keeps frameBytes x frameCount from wrapping for header values that would
  // overflow 64 bits.
  const unsigned __int128 needed = kSerHeaderSize + (unsigned __int128)frameBytes * uint64_t(fields.frameCount);
  return (unsigned __int128)size >= needed;
}

bool PngComplete(int fd, uint64_t size) {
  // The file needs at least the signature and the final IEND chunk, 20 bytes, and its last 12
  // bytes must be exactly kPngEnd.
  if (size < sizeof kPngSignature + sizeof kPngEnd) return false;
  uint8_t tail[sizeof kPngEnd];
  return ReadAt(fd, size - sizeof tail, tail, sizeof tail) == sizeof tail && memcmp(tail, kPngEnd, sizeof tail) == 0;
}

bool JpegComplete(int fd, uint64_t size) {
  const size_t n = size_t(size < kJpegPaddingScan ? size : kJpegPaddingScan);
  std::vector<uint8_t> tail(n);
  if (ReadAt(fd, size - n, tail.data(), n) != n) return false;
  size_t end = n;
  while (end > 0 && tail[end - 1] == 0) --end;
  return end >= 2 && tail[end - 2] == 0xFF && tail[end - 1] == 0xD9;
}

bool BmpComplete(const std::vector<uint8_t>& head, uint64_t size) {
  if (head.size() < 30) return false;
  uint64_t needed = U32(head, 2);
  if (needed < 26) {
    // Some writers leave the file size 0: the pixel data's end, from the
    // info header (its image size, or the rows of an uncompressed image).
    const uint64_t offset = U32(head, 10);
    // The image size field is read only when the head holds it; 0 there falls back to the row
    // arithmetic.
    uint64_t image = head.size() >= 38 ? U32(head, 34) : 0;
    if (image == 0) {
      const int64_t width = I32(head, 18), height = I32(head, 22);
      const uint64_t bits = uint64_t(head[28]) | uint64_t(head[29]) << 8;
      // Rows pad to 4 bytes: width 101 at 24 bits gives (2424 + 31) / 32 x 4 = 304 bytes. Height
      // -50 gives 50 rows, 15200 bytes, so with offset 54 the file needs 15254.
      const uint64_t stride = ((uint64_t(width < 0 ? -width : width) * bits + 31) / 32) * 4;
      image = stride * uint64_t(height < 0 ? -height : height);
    }
    needed = offset + image;
  }
  return size >= needed;
}

}  // namespace

CaptureState CheckCaptureComplete(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CaptureState::Incomplete;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return CaptureState::Incomplete;
  }
  const uint64_t size = uint64_t(info.st_size);
  std::vector<uint8_t> head(kSerHeaderSize);
  head.resize(ReadAt(fd, 0, head.data(), head.size()));
  bool complete = true;
  if (head.empty()) {
    complete = false;
  } else if (Match m = Starts(head, reinterpret_cast<const uint8_t*>(kSerFileId), kSerFileIdSize); m != Match::No) {
    complete = m == Match::Yes && SerComplete(head, size);
  } else if (Match m = Starts(head, kPngSignature, sizeof kPngSignature); m != Match::No) {
    complete = m == Match::Yes && PngComplete(fd, size);
  } else if (Match m = Starts(head, kJpegStart, sizeof kJpegStart); m != Match::No) {
    complete = m == Match::Yes && JpegComplete(fd, size);
  } else if (Match m = Starts(head, kBmpStart, sizeof kBmpStart); m != Match::No) {
    complete = m == Match::Yes && BmpComplete(head, size);
  } else if (Match m = Starts(head, kFitsStart, sizeof kFitsStart); m != Match::No) {
    // FITS reads a longer run of its own from the start, never more than the file holds.
    std::vector<uint8_t> header(size_t(size < kFitsHeaderScan ? size : kFitsHeaderScan));
    header.resize(ReadAt(fd, 0, header.data(), header.size()));
    complete = m == Match::Yes && FitsFileIsWhole(header.data(), header.size(), size);
  }
  close(fd);
  return complete ? CaptureState::Complete : CaptureState::Incomplete;
}
