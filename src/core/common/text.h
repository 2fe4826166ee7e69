#pragma once
// Small text helpers shared by the engine: bounded copies into the fixed
// char fields of the settings records, and printf-style formatting.

#include <cstdarg>
#include <cstddef>
#include <string>

// Copies src into dst of capacity bytes, cut to fit, always zero-terminated.
void CopyText(char* dst, size_t capacity, const char* src);

template <size_t N>
inline void CopyText(char (&dst)[N], const char* src) {
  CopyText(dst, N, src);
}

// The text of a fixed char field, which need not hold a terminator.
inline std::string TextOf(const char* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::string(field, n);
}

template <size_t N>
inline std::string TextOf(const char (&field)[N]) {
  return TextOf(field, N);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Case-insensitive comparisons (ASCII).
bool EqualsNoCase(const char* a, const char* b);
bool StartsWithNoCase(const char* text, const char* prefix);
