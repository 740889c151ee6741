/*
 * Writes files under a size limit that stands in for a full disk, and checks that a failed save is
 * reported and leaves the old file as it was.
 */
#include "BinaryFiles.h"
#include "FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

TEST(CheckedFileWriter, FullDiskNeverReadsAsSaved) {
    struct Case {
        std::string name;
        qint64 bytes;
        rlim_t limit;
    };
    // Small files used to pass through a buffered flush that lost the short write.
    const std::vector<Case> cases = {
        {"small file", 1500, 100},
        {"large file", 300000, 4096},
        {"one byte too many", 101, 100},
    };
    // Each limit is smaller than the data, in one row by a single byte, so every write here has to
    // fail.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.dat"));
        ASSERT_TRUE(writeBytes(path, "old content"));
        QString error;
        bool written;
        {
            // Confined to its own block so that the limit is gone before the checks run.
            const FileSizeLimit diskFull(c.limit);
            written = writeWholeFile(path, QByteArray(c.bytes, 'x'), &error);
        }
        EXPECT_FALSE(written) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(readBytes(path), QByteArray("old content")) << c.name;
        // A failed save must not leave a partial or temporary file beside the old one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.dat")}) << c.name;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.dat"));
    ASSERT_TRUE(writeWholeFile(path, QByteArray(100, 'y')));
    EXPECT_EQ(readBytes(path), QByteArray(100, 'y'));
}

} // namespace
