#pragma once
// Golden files of the run-output tests, beside the shared file helpers.

#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"

inline QByteArray goldenFile(const char* name) {
    return readBytes(sourcePath(QStringLiteral("tests/realtime/outputs/golden/") + QLatin1String(name)));
}
