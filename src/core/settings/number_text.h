#pragma once
// Reading and writing the numbers of the settings and presets files.
//
// The readers take the leading number of a text and ignore what follows, as
// atof and atol do, but accept plain decimal notation only (no hexadecimal,
// no "inf" or "nan") and never depend on the C locale. The writer always uses
// a decimal point.

#include <string>

// Leading white space, an optional sign, digits with an optional decimal
// point and fraction, an optional exponent. 0 when the text starts with no
// number; +/-HUGE_VAL when the number is too large for a double.
double LeadingNumber(const char* text);

// Leading white space, an optional sign, then decimal digits up to the first
// non-digit; 0 when there are none. Clamped to the range of int.
int LeadingInteger(const char* text);

// value with exactly `decimals` digits after the point, rounded to nearest
// like printf's "%.*f" ("inf", "-inf" or "nan" for those values).
std::string FormatFixed(double value, int decimals);
