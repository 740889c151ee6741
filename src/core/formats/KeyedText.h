#pragma once
// The key column of the VOI and VOM text files: the key left-justified in 28 characters, then
// the value.

#include "core/TextWords.h"

#include <QString>

inline QString keyed(const char* key, const QString& value) {
    return keyLine(QString::fromLatin1(key), 28, value);
}
