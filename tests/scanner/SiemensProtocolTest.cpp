// The Siemens protocol text: repetition and echo time, slice centres and slice order.
#include "scanner/SiemensProtocol.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Slice k gets coordinates of its own, so a value read back tells which slice it came from: slice
// 0 lies at (-1.5, 10, -40), slice 29 at (-30.5, 39, 61.5). The sNormal line also ends in dTra, so
// a scan that matched only the end of the key would take its 1 for a position.
QByteArray positionLines(int slices, bool withSagittal) {
    QByteArray text;
    for (int k = 0; k < slices; k++) {
        if (withSagittal)
            text += QByteArray("sSliceArray.asSlice[") + QByteArray::number(k) +
                    "].sPosition.dSag = " + QByteArray::number(-1.5 - k) + "\n";
        text += QByteArray("sSliceArray.asSlice[") + QByteArray::number(k) +
                "].sPosition.dCor = " + QByteArray::number(10 + k) + "\n";
        text += QByteArray("sSliceArray.asSlice[") + QByteArray::number(k) +
                "].sPosition.dTra = " + QByteArray::number(-40 + 3.5 * k) + "\n";
        text += QByteArray("sSliceArray.asSlice[") + QByteArray::number(k) + "].sNormal.dTra = 1\n";
    }
    return text;
}

// A protocol block inside binary bytes, as in the scanner's files.
QByteArray protocolFile(const QByteArray& lines) {
    // The literal starts with a zero byte and holds more of them, so the length is passed
    // explicitly; read as a C string it would be empty. The minus one drops the closing zero that
    // sizeof counts. The BEGIN line ends in carriage return and line feed, the END line in a line
    // feed alone.
    static const char binary[] = "\x00\x01\xe0\x7f binary\0\0 header ";
    return QByteArray(binary, sizeof(binary) - 1) + "### ASCCONV BEGIN ###\r\n" + lines + "### ASCCONV END ###\n" +
           QByteArray(16, '\0');
}

struct ProtocolCase {
    const char* name;
    QByteArray text;
    // Slice count of the run as the caller knows it. Some cases make it differ from the text on
    // purpose.
    int slices;
    // Expected return value. In these cases it is false when the slice array is absent, has no
    // position line, or differs in size from the run or from its own lSize. That is no refusal:
    // values already read still reach the caller, so check runs either way.
    bool found;
    std::function<void(const SiemensProtocolValues&)> check;
};

std::vector<ProtocolCase> protocolCases() {
    // Puts TE behind both the slice array and TR, where it is expected to be left unread. Mode 0x4
    // is the interleaved order, whose resulting number depends on whether the slice count is even
    // or odd.
    auto tail = [](int slices) {
        return "sSliceArray.lSize = " + QByteArray::number(slices) +
               "\nsSliceArray.ucMode = 0x4\nalTR[0] = 2000000\nalTE[0] = 30000\n";
    };
    // Times stand in the text in microseconds and come out as whole milliseconds. The last case
    // puts 254 characters before a slice key with no line break between them, and expects the key
    // to be recognised as if it began a line.
    return {
        {"TRAfterTheSliceArray", protocolFile(positionLines(30, true) + tail(30)), 30, true,
         [](const SiemensProtocolValues& v) {
             EXPECT_FLOAT_EQ(v.tr, 2000);
             // 2000 ms over 30 slices is 66.67, and the fraction is cut off, not rounded.
             EXPECT_FLOAT_EQ(v.interSliceTime, 66);
             EXPECT_FLOAT_EQ(v.te, 25); // comes after the slice array: kept
             EXPECT_FLOAT_EQ(v.slice1Center[0], -1.5f);
             EXPECT_FLOAT_EQ(v.slice1Center[1], 10);
             EXPECT_FLOAT_EQ(v.slice1Center[2], -40);
             EXPECT_FLOAT_EQ(v.sliceNCenter[0], -30.5f);
             EXPECT_FLOAT_EQ(v.sliceNCenter[1], 39);
             EXPECT_FLOAT_EQ(v.sliceNCenter[2], -40 + 3.5f * 29);
             // Mode 0x4 with an even slice count gives 5; the 31 slices of the next case give 3.
             EXPECT_EQ(v.sliceAcquisitionOrder, 5);
             EXPECT_TRUE(v.sliceAcquisitionOrderVerified);
         }},
        {"InterleavedOddSliceCount", protocolFile(positionLines(31, true) + tail(31)), 31, true,
         [](const SiemensProtocolValues& v) {
             EXPECT_EQ(v.sliceAcquisitionOrder, 3);
             EXPECT_FLOAT_EQ(v.interSliceTime, 64);
         }},
        {"Ascending", protocolFile(positionLines(2, true) + "sSliceArray.ucMode = 0x1\nalTR[0] = 1000000\n"), 2, true,
         [](const SiemensProtocolValues& v) { EXPECT_EQ(v.sliceAcquisitionOrder, 1); }},
        {"Descending", protocolFile(positionLines(2, true) + "sSliceArray.ucMode = 0x2\nalTR[0] = 1000000\n"), 2, true,
         [](const SiemensProtocolValues& v) { EXPECT_EQ(v.sliceAcquisitionOrder, 2); }},
        {"UnknownOrderIsNotVerified",
         protocolFile(positionLines(2, true) + "sSliceArray.ucMode = 0x8\nalTR[0] = 1000000\n"), 2, true,
         [](const SiemensProtocolValues& v) {
             // Mode 0x8 matches no known order, so the caller's preset 9 stays and is not marked
             // as verified.
             EXPECT_EQ(v.sliceAcquisitionOrder, 9);
             EXPECT_FALSE(v.sliceAcquisitionOrderVerified);
         }},
        {"HalfAMillisecondRoundsUp", protocolFile(positionLines(1, true) + "alTR[0] = 2500\n"), 1, true,
         [](const SiemensProtocolValues& v) { EXPECT_FLOAT_EQ(v.tr, 3); }},
        {"NoSagittalLinesLeaveXAtZero", protocolFile(positionLines(3, false) + "alTR[0] = 3000000\n"), 3, true,
         [](const SiemensProtocolValues& v) {
             EXPECT_FLOAT_EQ(v.slice1Center[0], 0);
             EXPECT_FLOAT_EQ(v.sliceNCenter[0], 0);
             // Slice 2 of 3: -40 + 3.5 * 2. The missing x lines do not disturb the other
             // coordinates.
             EXPECT_FLOAT_EQ(v.sliceNCenter[2], -33);
             EXPECT_FLOAT_EQ(v.interSliceTime, 1000);
         }},
        {"OrderAfterTheTRIsRead",
         protocolFile(positionLines(2, true) + "alTR[0] = 1000000\nsSliceArray.ucMode = 0x1\n"), 2, true,
         [](const SiemensProtocolValues& v) {
             // The scan may not stop at the TR line, or the mode behind it would be missed.
             EXPECT_EQ(v.sliceAcquisitionOrder, 1);
             EXPECT_TRUE(v.sliceAcquisitionOrderVerified);
         }},
        {"TRAndTEBeforeTheSliceArray",
         protocolFile("alTR[0] = 1500000\nalTE[0] = 29500\n" + positionLines(4, true) + "sSliceArray.lSize = 4\n" +
                      "sSliceArray.ucMode = 0x2\n"),
         4, true,
         [](const SiemensProtocolValues& v) {
             EXPECT_FLOAT_EQ(v.tr, 1500);
             EXPECT_FLOAT_EQ(v.interSliceTime, 375);
             // 29500 microseconds are 29.5 ms and round up to 30. TE is taken here because it
             // comes before the slice array.
             EXPECT_FLOAT_EQ(v.te, 30);
             // The whole slice array is read although TR is known before it.
             EXPECT_FLOAT_EQ(v.slice1Center[0], -1.5f);
             EXPECT_FLOAT_EQ(v.slice1Center[1], 10);
             EXPECT_FLOAT_EQ(v.slice1Center[2], -40);
             EXPECT_FLOAT_EQ(v.sliceNCenter[0], -4.5f);
             EXPECT_FLOAT_EQ(v.sliceNCenter[1], 13);
             EXPECT_FLOAT_EQ(v.sliceNCenter[2], -29.5f);
             EXPECT_EQ(v.sliceAcquisitionOrder, 2);
             EXPECT_TRUE(v.sliceAcquisitionOrderVerified);
         }},
        {"ArrayOfMoreSlicesThanTheRun", protocolFile(positionLines(30, true) + tail(30)), 29, false,
         [](const SiemensProtocolValues& v) {
             // The array lists 30 slices and the run has 29, so the result is false, yet both
             // centres are filled in.
             EXPECT_FLOAT_EQ(v.slice1Center[2], -40);
             EXPECT_FLOAT_EQ(v.sliceNCenter[2], -40 + 3.5f * 28); // slice 28, though it is not the last
         }},
        {"ArrayOfFewerSlicesThanTheRun", protocolFile(positionLines(30, true) + tail(30)), 31, false,
         [](const SiemensProtocolValues& v) { EXPECT_FLOAT_EQ(v.sliceNCenter[2], 0); }},
        {"ListedSizeOtherThanTheLinesShow",
         protocolFile(positionLines(2, true) + "sSliceArray.lSize = 3\nalTR[0] = 1000000\n"), 2, false,
         [](const SiemensProtocolValues& v) { EXPECT_FLOAT_EQ(v.sliceNCenter[1], 11); }},
        {"CoordinatesLeftOutAreZeroForTheirSliceOnly",
         protocolFile("sSliceArray.asSlice[0].sNormal.dTra = 1\nsSliceArray.asSlice[1].sPosition.dSag = 4\n"
                      "sSliceArray.asSlice[2].sPosition.dCor = -7\nsSliceArray.asSlice[2].sPosition.dTra = 9\n"
                      "alTR[0] = 1000000\n"),
         3, true,
         [](const SiemensProtocolValues& v) {
             for (int i = 0; i < 3; i++)
                 EXPECT_FLOAT_EQ(v.slice1Center[i], 0) << i; // a slice at the isocentre has no position lines
             // Slice 1 gave an x of 4; it must not carry over to slice 2, which has no x line of
             // its own.
             EXPECT_FLOAT_EQ(v.sliceNCenter[0], 0);
             EXPECT_FLOAT_EQ(v.sliceNCenter[1], -7);
             EXPECT_FLOAT_EQ(v.sliceNCenter[2], 9);
             EXPECT_FLOAT_EQ(v.tr, 1000);
         }},
        {"SliceArrayWithoutPositions",
         protocolFile("sSliceArray.asSlice[0].sNormal.dTra = 1\nsSliceArray.asSlice[1].sNormal.dTra = 1\n"
                      "sSliceArray.asSlice[0].xPosition.dTra = 5\nalTR[0] = 1000000\n"),
         2, false, [](const SiemensProtocolValues& v) { EXPECT_FLOAT_EQ(v.slice1Center[2], 0); }},
        {"TextBehindTheProtocolEndIsNotRead",
         protocolFile(positionLines(2, true) + "alTR[0] = 1000000\n") +
             "sSliceArray.asSlice[1].sPosition.dTra = 500\nsSliceArray.ucMode = 0x1\n",
         2, true,
         [](const SiemensProtocolValues& v) {
             // -40 + 3.5 from the line inside the block; the 500 for the same key stands behind
             // the END marker.
             EXPECT_FLOAT_EQ(v.sliceNCenter[2], -36.5f);
             EXPECT_EQ(v.sliceAcquisitionOrder, 9);
         }},
        {"NoSliceArray", protocolFile("alTR[0] = 1000000\nalTE[0] = 20000\n"), 10, false,
         [](const SiemensProtocolValues& v) {
             EXPECT_FLOAT_EQ(v.tr, 1000);
             // Without a slice array the division uses the caller's count: 1000 ms over 10 slices.
             EXPECT_FLOAT_EQ(v.interSliceTime, 100);
             // TE follows TR here too, but no slice array came before it, so it is read.
             EXPECT_FLOAT_EQ(v.te, 20);
             EXPECT_FLOAT_EQ(v.slice1Center[2], 0);
         }},
        {"ZeroSlicesLeaveTheInterSliceTime", protocolFile("alTR[0] = 1000000\n"), 0, false,
         [](const SiemensProtocolValues& v) { EXPECT_FLOAT_EQ(v.interSliceTime, 77); }},
        {"OverlongLineContinuesAsTheNext",
         protocolFile(QByteArray(250, 'z') + " = 7" +
                      "sSliceArray.asSlice[0].sPosition.dTra = 12\nalTR[0] = 1000000\n"),
         1, true, [](const SiemensProtocolValues& v) { EXPECT_FLOAT_EQ(v.slice1Center[2], 12); }},
    };
}

class SiemensProtocolTexts : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(SiemensProtocolTexts, ValuesFromTheText) {
    const ProtocolCase& c = GetParam();
    SiemensProtocolValues values;
    // Presets that the texts do not produce, so that a check can tell a value left alone from one
    // that was read: 25 for TE, 77 for the slice time and 9 for the order.
    values.te = 25;
    values.interSliceTime = 77;
    values.sliceAcquisitionOrder = 9;
    values.slice1Center[2] = 99; // set to 0 before the scan
    // An EXPECT, not an ASSERT, so that the values are checked even when the return value is
    // wrong.
    EXPECT_EQ(parseSiemensProtocol(c.text, c.slices, values), c.found);
    c.check(values);
}

// The case name becomes part of the test name, so it must be unique and consist of letters and
// digits without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, SiemensProtocolTexts, ::testing::ValuesIn(protocolCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The recorder is created before the read so that it exists when the message is raised. Comparing
// the whole list also shows that there is exactly one message.
TEST(SiemensProtocol, MissingFileChangesNothing) {
    RecordingDialogHandler dialogs;
    SiemensProtocolValues values;
    values.tr = 1234;
    values.slice1Center[0] = 5;
    EXPECT_FALSE(readSiemensProtocolFile("/nonexistent/mosaic.dcm", 30, values));
    EXPECT_EQ(dialogs.texts(), QStringList{"ERROR: File \"/nonexistent/mosaic.dcm\" not found !"});
    EXPECT_FLOAT_EQ(values.tr, 1234);
    EXPECT_FLOAT_EQ(values.slice1Center[0], 5);
}

// A value that is no number, not finite or beyond what its key can mean refuses the whole text:
// nothing of it is taken, and the file's reader names the line.
TEST(SiemensProtocol, HostileValuesRefuseTheText) {
    struct Key {
        const char* name;
        QByteArray linePrefix;
        bool inSliceArray; // looked at only among the slice lines
        // The hostile values this key must refuse. Those not listed must be accepted: 0 is a
        // possible echo time but no possible repetition time, and -1 is an ordinary position.
        QStringList refused;
    };
    const std::vector<Key> keys = {
        {"repetition time", "alTR[0] = ", false, {"nan", "inf", "-1", "0", "1e60", "-2147483648", "abc"}},
        {"echo time", "alTE[0] = ", false, {"nan", "inf", "-1", "1e60", "-2147483648", "abc"}},
        {"slice position",
         "sSliceArray.asSlice[0].sPosition.dTra = ",
         true,
         {"nan", "inf", "1e60", "2147483647", "-2147483648", "abc"}},
        {"slice count", "sSliceArray.lSize = ", true, {"nan", "inf", "-1", "1e60", "2147483647", "-2147483648", "abc"}},
    };
    const QStringList hostile = {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"};
    for (const Key& key : keys) {
        for (const QString& value : hostile) {
            SCOPED_TRACE(std::string(key.name) + " " + value.toStdString());
            // Kept without a line break, because the same bytes are later compared with the
            // reported problem.
            const QByteArray line = key.linePrefix + value.toLatin1();
            // A complete valid protocol of two slices with the key's line before or among the slice lines.
            const QByteArray lines = positionLines(2, true);
            // A valid TR follows the tested line in both layouts. For a refused line this shows
            // that a later good value does not rescue the text; for an accepted TR such as
            // 2147483647 it shows that the later line wins.
            const QByteArray text =
                protocolFile(key.inSliceArray ? lines + line + "\nsSliceArray.ucMode = 0x1\nalTR[0] = 1000000\n"
                                              : line + "\n" + lines + "sSliceArray.ucMode = 0x1\nalTR[0] = 1000000\n");
            // Each preset differs from what the valid lines would give (TR 1000, slice time 500, z
            // -40, order 1), so a partial write before the refusal would show. The z of 9 also
            // shows that the zeroing done before a scan does not reach the caller when the text is
            // refused.
            SiemensProtocolValues values;
            values.tr = 1234;
            values.te = 56;
            values.interSliceTime = 78;
            values.slice1Center[2] = 9;
            values.sliceAcquisitionOrder = 4;
            QString problem;
            const bool found = parseSiemensProtocol(text, 2, values, &problem);
            if (key.refused.contains(value)) {
                EXPECT_FALSE(found);
                EXPECT_EQ(problem, QString::fromLatin1(line));
                EXPECT_FLOAT_EQ(values.tr, 1234);
                EXPECT_FLOAT_EQ(values.te, 56);
                EXPECT_FLOAT_EQ(values.interSliceTime, 78);
                EXPECT_FLOAT_EQ(values.slice1Center[2], 9);
                EXPECT_EQ(values.sliceAcquisitionOrder, 4);
            } else {
                // The return value is not checked here, since an accepted line, such as a slice
                // count of 0, can be readable and still not fit the two slices.
                EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
                EXPECT_FLOAT_EQ(values.tr, 1000); // the later, valid line
                EXPECT_EQ(values.sliceAcquisitionOrder, 1);
            }
        }
    }
}

TEST(SiemensProtocol, RefusedTextIsReportedWithItsLine) {
    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    const QString path = dir.filePath("mosaic.dcm");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bad line ends the block, after complete slice lines. The message must quote it without
    // its line break.
    file.write(protocolFile(positionLines(2, true) + "alTR[0] = nan\n"));
    // Closing flushes the bytes to disk before the reader opens the same path.
    file.close();
    SiemensProtocolValues values;
    values.tr = 1234;
    EXPECT_FALSE(readSiemensProtocolFile(path, 2, values));
    EXPECT_EQ(dialogs.texts(),
              QStringList{"ERROR: Can not use protocol line \"alTR[0] = nan\" of file \"" + path + "\"!"});
    EXPECT_FLOAT_EQ(values.tr, 1234);
}

} // namespace
