/*
 * Text is split into words at white space, with one position that only moves forward. Both number
 * readers go through word, so an unreadable token is still consumed and the fields after it stay
 * aligned.
 */
#include "dravelle/TokenReader.h"

#include <cmath>

namespace dravelle {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

TokenReader::TokenReader(const QByteArray& text) : data(text) {}

void TokenReader::skipSpace() {
    while (pos < data.size() && isSpace(data[pos]))
        ++pos;
}

bool TokenReader::atEnd() const {
    // A local copy of the position lets callers test for the end without consuming anything.
    qsizetype p = pos;
    while (p < data.size() && isSpace(data[p]))
        ++p;
    return p >= data.size();
}

QByteArray TokenReader::word() {
    skipSpace();
    const qsizetype start = pos;
    while (pos < data.size() && !isSpace(data[pos]))
        ++pos;
    return data.mid(start, pos - start);
}

int TokenReader::readInt() {
    bool ok = false;
    // The whole word must be an integer: "12a" and "3.5" both give 0.
    const int value = word().toInt(&ok);
    return ok ? value : 0;
}

float TokenReader::readFloat() {
    bool ok = false;
    const float value = word().toFloat(&ok);
    // Infinite or NaN values would put a bat or the ball nowhere.
    return ok && std::isfinite(value) ? value : 0.0f;
}

} // namespace dravelle
