#pragma once
// Collects arrays and check lines for tests/core/reference/check_linalg.py, which recomputes them
// with numpy.

#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

class LinalgReferenceFile {
public:
    // name: "<case>.<role>"; value(i, j) for zero-based i < rows, j < cols.
    void addArray(const QString& name, int rows, int cols, const std::function<double(int, int)>& value,
                  bool doublePrecision = false) {
        text += QStringLiteral("array %1 %2 %3\n").arg(name).arg(rows).arg(cols);
        const char* format = doublePrecision ? "%.17g" : "%.9g";
        for (int i = 0; i < rows; i++) {
            for (int j = 0; j < cols; j++)
                text += (j ? QStringLiteral(" ") : QString()) + QString::asprintf(format, value(i, j));
            text += QLatin1Char('\n');
        }
    }

    void addCheck(const QString& line) { text += QStringLiteral("check ") + line + QLatin1Char('\n'); }

    // Writes the file and runs the script; a failure shows the script's report.
    void verify() const {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("linalg.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text.toLatin1()), text.size());
        file.close();
        const ReferenceResult result = runReferenceScript(QStringLiteral("tests/core/reference/check_linalg.py"), {path});
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    }

private:
    QString text;
};
