#pragma once
// Golden files of the data-file tests, beside the shared file helpers.

#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

inline QByteArray goldenFile(const char* name) {
    return readBytes(sourcePath(QStringLiteral("tests/core/formats/golden/") + QLatin1String(name)));
}
