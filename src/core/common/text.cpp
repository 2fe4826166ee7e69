/*
 * Bounded copies into fixed char fields, printf-style formatting into std::string, and ASCII
 * case-insensitive comparisons.
 */
#include "core/common/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

void CopyText(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return;
  if (!src) src = "";
  // Example: capacity 4, src "abcdef": three bytes are copied and dst holds "abc".
  size_t n = strnlen(src, capacity - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // Measuring consumes a va_list, so the length is taken from a copy and args stays usable for the
  // write.
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A format error (negative) and an empty result both give an empty string.
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

bool EqualsNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = tolower(static_cast<unsigned char>(*a));
    int cb = tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    // A shorter text fails at its terminator, which never equals a prefix character, so nothing
    // past it is read.
    if (tolower(static_cast<unsigned char>(*text)) != tolower(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}
