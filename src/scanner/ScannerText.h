#pragma once
// Numbers at the start of header texts, read the way the C library's atof and atoi read them
// (leading white space skipped, the longest number prefix taken, 0 when there is none), but
// independent of the locale.

// The decimal number at the start of text, 0 when there is none.
double leadingDecimal(const char* text);
// The integer at the start of text, 0 when there is none or it does not fit an int.
int leadingInteger(const char* text);
