#pragma once
// The key column of the VOI and VOM text files: the key left-justified in 28 characters, then
// the value.

#include <QString>

inline QString keyed(const char* key, const QString& value) {
    return QString::fromLatin1(key).leftJustified(28) + value;
}
