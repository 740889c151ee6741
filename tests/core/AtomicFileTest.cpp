/*
 * Checks that a save either puts the complete new content at the target or leaves the target as it
 * was. Both ways of saving are covered: the single-call functions, and CheckedFileWriter with its
 * sequence of open, write and commit. The tests also list the folder afterwards, so a temporary
 * file left behind fails them even when the target is right.
 */
#include "core/AtomicFile.h"
#include "support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

QStringList filesIn(const QTemporaryDir& dir) {
    // Hidden files are included, since a leftover whose name begins with a dot would otherwise go
    // unnoticed.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
}

// Each limit lies below the size to be written, in the closest case 101 bytes against 100, so the
// write can not complete. The target must then still hold its old bytes.
TEST(AtomicFile, FullDiskNeverReadsAsSaved) {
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
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.dat"));
        ASSERT_TRUE(writeBytes(path, "old content"));
        QString error;
        FileWriteStatus status;
        {
            // The limit is confined to this block, so that reading back and preparing the next
            // case run without it.
            const FileSizeLimit diskFull(c.limit);
            status = writeFileAtomicallyStatus(path, QByteArray(c.bytes, 'x'), &error);
        }
        EXPECT_EQ(status, FileWriteStatus::WriteFailed) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(readBytes(path), QByteArray("old content")) << c.name;
        EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("out.dat")}) << c.name;
    }
}

TEST(AtomicFile, ReplacesCreatesOrRefuses) {
    struct Case {
        std::string name;
        QString file;       // below the temporary folder
        QByteArray before;  // empty: no file before
        FileWriteStatus expected;
        QByteArray after;   // the target's bytes afterwards
        QStringList files;  // the folder's files afterwards
    };
    const std::vector<Case> cases = {
        {"new file", "new.txt", {}, FileWriteStatus::Written, "content", {"new.txt"}},
        {"replaced file", "old.txt", "earlier run", FileWriteStatus::Written, "content", {"old.txt"}},
        {"missing folder", "missing/new.txt", {}, FileWriteStatus::OpenFailed, "<missing file>", {}},
        {"no name", "", {}, FileWriteStatus::OpenFailed, "<missing file>", {}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // An empty name has to stay an empty path; joined to the folder it would no longer test a
        // missing name.
        const QString path = c.file.isEmpty() ? QString() : dir.filePath(c.file);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(writeBytes(path, c.before)) << c.name;
        }
        // A marker text shows whether the error was touched: success leaves it alone, failure must
        // replace it with a message that is not empty.
        QString error = QStringLiteral("untouched");
        EXPECT_EQ(writeFileAtomicallyStatus(path, "content", &error), c.expected) << c.name;
        // This second save meets the result of the first, so for a new file it also covers
        // replacing, and it passes no error string.
        EXPECT_EQ(writeFileAtomically(path, "content"), c.expected == FileWriteStatus::Written) << c.name;
        EXPECT_EQ(error == QStringLiteral("untouched"), c.expected == FileWriteStatus::Written) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(path.isEmpty() ? QByteArray("<missing file>") : readBytes(path), c.after) << c.name;
        EXPECT_EQ(filesIn(dir), c.files) << c.name;
    }
}

TEST(AtomicFile, PiecewiseWriterReplacesTheFileOnlyAtCommit) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("maps.dat"));
    ASSERT_TRUE(writeBytes(path, "old"));
    // The abandoned pass comes first. The second pass then still finds "old" before its commit,
    // which shows that the first changed nothing.
    for (const bool committed : {false, true}) {
        CheckedFileWriter writer(path);
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write("new ", 4));
        ASSERT_TRUE(writer.write(QByteArray("content")));
        EXPECT_EQ(readBytes(path), QByteArray("old")) << "the target changes only at commit";
        if (committed) {
            ASSERT_TRUE(writer.commit());
            EXPECT_FALSE(writer.failed());
        }
    } // an abandoned writer removes its temporary file
    EXPECT_EQ(readBytes(path), QByteArray("new content"));
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("maps.dat")});
}

TEST(AtomicFile, PiecewiseWriterHandsOutTheFirstFailure) {
    QTemporaryDir dir;
    QString error = QStringLiteral("untouched");
    // The folder "missing" does not exist, so opening fails. The later write and commit must fail
    // too, and the caller's string must match the writer's own error text.
    CheckedFileWriter writer(dir.filePath(QStringLiteral("missing/maps.dat")), &error);
    EXPECT_FALSE(writer.open());
    EXPECT_TRUE(writer.failed());
    EXPECT_FALSE(writer.write(QByteArray("content")));
    EXPECT_FALSE(writer.commit());
    EXPECT_NE(error, QStringLiteral("untouched"));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(error, writer.errorString());
    EXPECT_EQ(filesIn(dir), QStringList());
}

} // namespace
