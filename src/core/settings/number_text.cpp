/*
 * Reads the decimal number at the start of a text and formats doubles in fixed notation, using
 * from_chars and to_chars so the locale plays no part. LeadingNumber first measures the number
 * with NumberEnd and parses only that span. LeadingInteger saturates instead of overflowing.
 */
#include "core/settings/number_text.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

static const char* SkipSpace(const char* p) {
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

static const char* SkipDigits(const char* p) {
  while (IsDigit(*p)) ++p;
  return p;
}

// End of the decimal number that starts at p (after the sign), or p itself
// when there is none.
static const char* NumberEnd(const char* p) {
  const char* q = SkipDigits(p);
  bool digits = q != p;
  if (*q == '.') {
    const char* f = SkipDigits(q + 1);
    digits = digits || f != q + 1;
    q = f;
  }
  // A lone "." has no digits and gives no number, while "5." and ".5" both count.
  if (!digits) return p;
  if (*q == 'e' || *q == 'E') {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    const char* end = SkipDigits(e);
    // An exponent without digits is left out, so "2e" ends after the 2.
    if (end != e) q = end;
  }
  return q;
}

double LeadingNumber(const char* text) {
  if (!text) return 0.0;
  const char* p = SkipSpace(text);
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const char* end = NumberEnd(p);
  if (end == p) return 0.0;
  double value = 0.0;
  // from_chars sees only the unsigned span; the sign is applied at the end.
  std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest of HUGE_VAL and 0.
    const char* e = p;
    while (e < end && *e != 'e' && *e != 'E') ++e;
    // A negative exponent means underflow: "1e-999" gives 0, while "1e999" gives HUGE_VAL.
    bool tiny = e < end && e[1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

int LeadingInteger(const char* text) {
  if (!text) return 0;
  const char* p = SkipSpace(text);
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  long long value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Clamping at INT_MAX + 1 lets "-2147483648" reach INT_MIN exactly; positive values are cut
    // back to INT_MAX below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

std::string FormatFixed(double value, int decimals) {
  char buffer[400];  // the largest double printed in full is 309 digits
  std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // Returns an empty string when to_chars fails, for example when the digits asked for do not fit
  // the buffer.
  if (r.ec != std::errc()) return std::string();
  return std::string(buffer, r.ptr);
}
