#pragma once
// Numbers at the start of header texts, read the way the C library's atof and atoi read them
// (leading white space skipped, the longest number prefix taken, 0 when there is none), but
// independent of the locale.

#include <optional>

// The decimal number at the start of text, 0 when there is none.
double leadingDecimal(const char* text);
// The same for readers that must tell "no number" from 0: none when there is no number, or when
// it is not finite ("nan", "inf", or beyond the range of a double).
std::optional<double> leadingFiniteDecimal(const char* text);
// The integer at the start of text, 0 when there is none or it does not fit an int.
int leadingInteger(const char* text);
