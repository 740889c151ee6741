/*
 * Checks the files kept next to a project: their names, the byte layout of a maps file and the raw
 * image of the first volume. The maps layout is judged by a separate Python script that gets the
 * written file together with the expected values. The image test compares bytes directly and then
 * reads them back. Failing operations have to leave the old file or the caller's buffer as it was.
 */
#include "core/formats/MapsFile.h"
#include "core/ByteOrder.h"
#include "support/FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

// Rising by 0.37 from -50.125, the values differ from cell to cell, so data written in the wrong
// order shows up.
std::vector<float> mapValues(int maps, int slices, int rows, int columns) {
    std::vector<float> values(static_cast<size_t>(maps) * slices * rows * columns);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<float>(i) * 0.37f - 50.125f;
    return values;
}

TEST(MapsFile, NamesNextToTheProject) {
    EXPECT_EQ(mapsFilePath(QStringLiteral("D:/data/run1.fmr"), false), QStringLiteral("D:/data/run1.mps"));
    EXPECT_EQ(mapsFilePath(QStringLiteral("D:/data/run1.fmr"), true), QStringLiteral("D:/data/run1_svm-weights.mps"));
    // For a bare name like this the maps file falls back to Maps.mps and the second argument makes
    // no difference, whereas the first-volume name is still built from the project name.
    EXPECT_EQ(mapsFilePath(QStringLiteral("run1"), false), QStringLiteral("Maps.mps"));
    EXPECT_EQ(mapsFilePath(QStringLiteral("run1"), true), QStringLiteral("Maps.mps"));
    EXPECT_EQ(firstVolumeFilePath(QStringLiteral("D:/data/run1.fmr")), QStringLiteral("D:/data/run1-firstvol.img"));
    EXPECT_EQ(firstVolumeFilePath(QStringLiteral("run1")), QStringLiteral("run1-firstvol.img"));
}

TEST(MapsFile, LayoutParsedByPythonStruct) {
    struct Case {
        std::string name;
        int maps, slices, mapType, type3Parameter;
        QString mapName;
    };
    const std::vector<Case> cases = {
        {"three t maps of 30 slices", 3, 30, 1, 0, QStringLiteral("Task > Rest")},
        {"type 2 adds 10000", 1, 5, 2, 0, QStringLiteral("r")},
        {"type 3 carries its parameter", 2, 4, 3, -17, QStringLiteral("lag")},
        {"type 4 adds 30000", 1, 2, 4, 0, QStringLiteral("x")},
        {"empty name writes only the 0 byte", 1, 3, 1, 0, QString()},
        {"Latin-1 name", 1, 2, 1, 0, QStringLiteral("Gesichter \u00e4\u00f6")},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const int rows = 4, columns = 5;
        const std::vector<float> values = mapValues(c.maps, c.slices, rows, columns);
        MapsFileContent content;
        content.nrOfSlices = c.slices;
        content.nrOfMaps = c.maps;
        content.rows = rows;
        content.columns = columns;
        content.mapType = c.mapType;
        content.clusterSize = 6;
        content.lowerThreshold = 3.4f;
        content.upperThreshold = 8.0f;
        content.type3Parameter = c.type3Parameter;
        content.name = c.mapName;
        content.maps = values.data();
        const QString path = dir.filePath(QStringLiteral("run.mps"));
        QString error;
        ASSERT_TRUE(writeMapsFile(path, content, &error)) << c.name;
        QByteArray raw(static_cast<qsizetype>(values.size()) * 4, Qt::Uninitialized);
        // The expected values go out as little-endian bytes whatever the host's own order, so the
        // script gets the same input on a big-endian machine.
        qToLittleEndian<float>(values.data(), static_cast<qsizetype>(values.size()), raw.data());
        const QString valuesPath = dir.filePath(QStringLiteral("values.raw"));
        ASSERT_TRUE(writeBytes(valuesPath, raw));
        QStringList arguments = {path,
                                 valuesPath,
                                 QString::number(c.slices),
                                 QString::number(c.maps),
                                 QString::number(rows),
                                 QString::number(columns),
                                 QString::number(c.mapType),
                                 QStringLiteral("6"),
                                 QStringLiteral("3.4"),
                                 QStringLiteral("8.0"),
                                 QString::number(c.type3Parameter)};
        // An empty name is signalled by leaving the argument out, so the script gets one argument
        // fewer in that case.
        if (!c.mapName.isEmpty())
            arguments << c.mapName;
        const ReferenceResult check =
            runReferenceScript(QStringLiteral("tests/core/formats/reference/check_maps.py"), arguments);
        EXPECT_EQ(check.exitCode, 0) << c.name << "\n" << check.output.toStdString();
    }
}

TEST(MapsFile, FailedWriteLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.mps"));
    ASSERT_TRUE(writeBytes(path, QByteArray("old maps")));
    const std::vector<float> values = mapValues(2, 10, 16, 16);
    MapsFileContent content;
    content.nrOfSlices = 10;
    content.nrOfMaps = 2;
    content.rows = content.columns = 16;
    content.maps = values.data();
    QString error;
    bool written;
    {
        // The maps alone take 2 * 10 * 16 * 16 * 4 = 20480 bytes, well over the limit of 4096, so
        // the write cannot complete. The inner block ends the lifetime of the limit before the
        // checks look at the file.
        const FileSizeLimit diskFull(4096);
        written = writeMapsFile(path, content, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(path), QByteArray("old maps"));
}

TEST(FirstVolumeImage, RawLittleEndianSamples) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run-firstvol.img"));
    // 0x0102 has two different bytes, so a swapped order shows; 40000 and 65535 lie above the
    // signed 16-bit range.
    const std::vector<uint16_t> volume = {1, 0x0102, 40000, 65535, 0, 7};
    ASSERT_TRUE(writeFirstVolumeFile(path, volume.data(), 6, nullptr));
    // 40000 is 0x9c40 and so stands as 40 9c. The length 12 is given because the bytes include
    // zeros, at which a plain C string would end.
    const QByteArray expected("\x01\x00\x02\x01\x40\x9c\xff\xff\x00\x00\x07\x00", 12);
    EXPECT_EQ(readBytes(path), expected);

    std::vector<uint16_t> back(6, 9);
    EXPECT_EQ(readFirstVolumeImage(path, back.data(), 6), FirstVolumeStatus::Ok);
    EXPECT_EQ(back, volume);

    // The file holds 12 bytes, against 14 for seven samples and 10 for five, so its size alone
    // tells the two failures apart. The nines must survive both.
    std::vector<uint16_t> untouched(7, 9);
    EXPECT_EQ(readFirstVolumeImage(path, untouched.data(), 7), FirstVolumeStatus::TooShort);
    EXPECT_EQ(untouched, std::vector<uint16_t>(7, 9));
    // The image of a run with more slices: it has no header to tell, only its size.
    EXPECT_EQ(readFirstVolumeImage(path, untouched.data(), 5), FirstVolumeStatus::TooLong);
    EXPECT_EQ(untouched, std::vector<uint16_t>(7, 9));
    EXPECT_EQ(readFirstVolumeImage(dir.filePath(QStringLiteral("none.img")), untouched.data(), 7),
              FirstVolumeStatus::OpenFailed);
}

} // namespace
