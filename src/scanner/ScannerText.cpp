/*
 * Reads a number from the front of a C string with std::from_chars, after stepping over what that
 * function does not accept: leading white space and a plus sign. The three readers share that step
 * and differ in number type and in how they report failure.
 */
#include "scanner/ScannerText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const char* skipBlanksAndPlus(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        text++;
    // A plus before a minus stays, so "+-5" gives no number instead of -5.
    if (*text == '+' && text[1] != '-')
        text++;
    return text;
}

} // namespace

double leadingDecimal(const char* text) {
    if (!text)
        return 0;
    const char* begin = skipBlanksAndPlus(text);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, begin + std::strlen(begin), value);
    return error == std::errc() && end != begin ? value : 0;
}

std::optional<double> leadingFiniteDecimal(const char* text) {
    if (!text)
        return std::nullopt;
    const char* begin = skipBlanksAndPlus(text);
    double value = 0;
    const auto [end, error] = std::from_chars(begin, begin + std::strlen(begin), value);
    if (error != std::errc() || end == begin || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int leadingInteger(const char* text) {
    if (!text)
        return 0;
    const char* begin = skipBlanksAndPlus(text);
    int value = 0;
    const auto [end, error] = std::from_chars(begin, begin + std::strlen(begin), value);
    return error == std::errc() && end != begin ? value : 0;
}
