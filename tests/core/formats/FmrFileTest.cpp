/*
 * Checks how an FMR project header is written and read back. fmrTestRun supplies one filled-in
 * project whose text is compared with a golden file and then serves as a base: cases change a
 * field or patch the text, then format or parse it. Older versions are fed to the reader as
 * literal text, without the writer. The refusal tests hold the reader to one rule, that a header
 * it does not accept leaves the caller's ReferenceFMRInfo as it was, and plant values such as 77
 * beforehand to see it.
 */
#include "core/formats/FmrFile.h"
#include "support/FmrTestFiles.h"
#include "support/FormatsTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <string>
#include <vector>

namespace {

// Splitting on the line feed lets contains() compare whole lines, so an expected TR of 2000 cannot
// match inside a longer number. A carriage return would stay on its line and spoil the match.
QStringList linesOf(const QByteArray& text) {
    return QString::fromLatin1(text).split(QLatin1Char('\n'));
}

TEST(FmrFileWriter, MatchesGoldenFile) {
    EXPECT_EQ(fmrText(fmrTestRun()), QString::fromLatin1(goldenFile("run.fmr")));
}

TEST(FmrFileWriter, StoredForms) {
    struct Case {
        std::string name;
        std::function<void(FmrProjectFields&)> change;
        QString expectedLine; // must appear as a whole line
        QString absentLine;   // must not appear (empty: no check)
    };
    // The rounding cases fit adding a half and rounding down: 2000.4 gives 2000, and -2.5 gives
    // floor(-2.0) = -2. std::round would give -3, as it takes halves away from zero. The digit
    // limit counts significant digits, not decimals, so 0.1234567 becomes 0.123457.
    const std::vector<Case> cases = {
        {"empty prefix is <none>",
         [](FmrProjectFields& f) { f.Prefix.clear(); },
         QStringLiteral("Prefix:                        \"<none>\""),
         {}},
        {"empty AMR name is <none>",
         [](FmrProjectFields& f) { f.LoadAMRFile.clear(); },
         QStringLiteral("LoadAMRFile:                   \"<none>\""),
         {}},
        {"AMR name kept",
         [](FmrProjectFields& f) { f.LoadAMRFile = QStringLiteral("run.amr"); },
         QStringLiteral("LoadAMRFile:                   \"run.amr\""),
         {}},
        {"TR below the half rounds down",
         [](FmrProjectFields& f) { f.TR = 2000.4f; },
         QStringLiteral("TR:                            2000"),
         {}},
        {"negative half rounds upward",
         [](FmrProjectFields& f) { f.TE = -2.5f; },
         QStringLiteral("TE:                            -2"),
         {}},
        {"no linked protocol writes no protocol line", [](FmrProjectFields& f) { f.NrOfLinkedProtocols = 0; },
         QStringLiteral("NrOfLinkedProtocols:           0"),
         QStringLiteral("ProtocolFile:                  \"stim.prt\"")},
        {"gap above the limit kept",
         [](FmrProjectFields& f) { f.SliceGap = 0.5f; },
         QStringLiteral("SliceGap:                      0.5"),
         {}},
        {"six significant digits",
         [](FmrProjectFields& f) { f.InplaneResolutionX = 0.1234567f; },
         QStringLiteral("InplaneResolutionX:            0.123457"),
         {}},
        {"neurological convention", [](FmrProjectFields& f) { f.radiologicalConvention = false; },
         QStringLiteral("RadiologicalConvention: NO"), QStringLiteral("RadiologicalConvention: YES")},
        {"no first data source",
         [](FmrProjectFields& f) { f.FirstDataSourceFile.clear(); },
         QStringLiteral("FirstDataSourceFile: \"\""),
         {}},
    };
    for (const Case& c : cases) {
        FmrProjectFields fields = fmrTestRun();
        c.change(fields);
        const QStringList lines = linesOf(formatFmrFile(fields));
        EXPECT_TRUE(lines.contains(c.expectedLine)) << c.name;
        // Looking up an empty absentLine could find the empty piece that the split leaves after a
        // final line feed, so the check is skipped for it.
        if (!c.absentLine.isEmpty()) {
            EXPECT_FALSE(lines.contains(c.absentLine)) << c.name;
        }
    }
}

TEST(FmrFileWriter, StoredPrefixGapAndVolumeCount) {
    // One trailing hyphen is dropped and no more, so "a--" keeps one; a trailing underscore stays.
    EXPECT_EQ(fmrStoredPrefix(QStringLiteral("realtime_slice-")), QStringLiteral("realtime_slice"));
    EXPECT_EQ(fmrStoredPrefix(QStringLiteral("run1_")), QStringLiteral("run1_"));
    EXPECT_EQ(fmrStoredPrefix(QStringLiteral("a--")), QStringLiteral("a-"));
    // Gaps this close to 0 are stored as 0 whatever their sign. The limit lies between 0.9 and 2
    // millionths.
    EXPECT_EQ(fmrStoredSliceGap(0.0000005f), 0.0f);
    EXPECT_EQ(fmrStoredSliceGap(-0.0000009f), 0.0f);
    EXPECT_EQ(fmrStoredSliceGap(0.000002f), 0.000002f);
    // The second argument acts as the zero-based index of the last volume: 9 means 10 volumes and
    // 199 means 200, while 250 is capped at the total of 200.
    EXPECT_EQ(volumesAcquired(200, 9), 10);
    EXPECT_EQ(volumesAcquired(200, 250), 200);
    EXPECT_EQ(volumesAcquired(200, 199), 200);
}

TEST(FmrFileReader, ReadsWhatTheWriterStores) {
    ReferenceFMRInfo info;
    const FmrHeaderResult result = parseFmrHeader(fmrText(fmrTestRun()), info);
    ASSERT_EQ(result.status, FmrHeaderStatus::Read);
    EXPECT_TRUE(result.namesProtocol);
    EXPECT_EQ(info.FileVersion, 5);
    EXPECT_EQ(info.NrOfVolumes, 12);
    EXPECT_EQ(info.NrOfSlices, 30);
    EXPECT_EQ(info.ResolutionX, 64);
    EXPECT_EQ(info.ResolutionY, 80);
    EXPECT_EQ(info.Prefix, QStringLiteral("realtime_slice"));
    EXPECT_EQ(info.TR, 2001.0f);
    EXPECT_EQ(info.InterSliceTime, 66.0f);
    EXPECT_TRUE(info.TimeResolutionVerified);
    EXPECT_EQ(info.TE, 30.0f);
    EXPECT_EQ(info.SliceAcquisitionOrder, 3);
    EXPECT_FALSE(info.SliceAcquisitionOrderVerified);
    EXPECT_EQ(info.LoadAMRFile, QString());
    EXPECT_EQ(info.ProtocolFile, QStringLiteral("stim.prt"));
    EXPECT_EQ(info.InplaneResolutionX, 3.5f);
    EXPECT_EQ(info.InplaneResolutionY, 3.25f);
    EXPECT_EQ(info.SliceThickness, 4.0f);
    EXPECT_EQ(info.SliceGap, 0.0f);
    EXPECT_TRUE(info.VoxelResolutionVerified);
}

TEST(FmrFileReader, VersionsAndProtocolEntries) {
    struct Case {
        std::string name;
        QString text;
        bool namesProtocol;
        int version;
        int volumes;
        QString prefix;
        float tr;
        float interSliceTime;
        float sliceGap; // -1: keeps the starting value
        QString protocol;
    };
    // arg() fills the lowest-numbered marker still present, so the first call sets the protocol
    // count and the second inserts the protocol lines. Swapping the calls would put the lines
    // where the count belongs.
    const QString v5 = QStringLiteral(
        "FileVersion: 5\nNrOfVolumes: 7\nNrOfSlices: 3\nNrOfSkippedVolumes: 0\nPrefix: \"a b\"\n"
        "DataStorageFormat: 2\nTR: 1500\nInterSliceTime: 50\nTimeResolutionVerified: 0\nTE: 30\n"
        "SliceAcquisitionOrder: 1\nSliceAcquisitionOrderVerified: 1\nResolutionX: 8\nResolutionY: 6\n"
        "LoadAMRFile: \"<none>\"\nShowAMRFile: 0\nImageIndex: 0\nLayoutNColumns: 1\nLayoutNRows: 1\n"
        "LayoutZoomLevel: 0\nSegmentSize: 10\nSegmentOffset: 0\nNrOfLinkedProtocols: %1\n%2"
        "InplaneResolutionX: 2\nInplaneResolutionY: 2\nSliceThickness: 3\nSliceGap: 1\nVoxelResolutionVerified: 1\n");
    const QString v1 = QString::fromLatin1(fmrVersion1Text);
    // Names stand without quotes here, so the protocol path has to be taken up to the end of its
    // line, blank included, but without the carriage return that ends this one line.
    const QString v2 =
        QStringLiteral("FileVersion: 2\nNrOfVolumes: 50\nNrOfSlices: 9\nNrOfSkippedVolumes: 2\nPrefix: run2_\n"
                       "TR: 2500\nInterSliceTime: 80\nTimeResolutionVerified: 1\nResolutionX: 64\nResolutionY: 64\n"
                       "LoadAMRFile: anat.amr\nShowAMRFile: 1\nImageIndex: 0\nLayoutNColumns: 3\nLayoutNRows: 3\n"
                       "LayoutZoomLevel: 0\nSegmentSize: 10\nSegmentOffset: 0\nProtocolVersion: 2\n"
                       "ProtocolFile: C:/stim/my protocol.prt\r\nInplaneResolutionX: 3\nInplaneResolutionY: 3\n"
                       "SliceThickness: 5\nSliceGap: 0.5\nVoxelResolutionVerified: 1\n");
    // Values after the first entry are taken by position, so the case with renamed key words still
    // reads; its replacement of "ResolutionX:" also hits "InplaneResolutionX:". The first key does
    // matter, as "unknown first key" in the next test shows. Where the expected gap is -1, the
    // reader set none and the starting value survived.
    const std::vector<Case> cases = {
        {"version 5 with one protocol", v5.arg(1).arg(QStringLiteral("ProtocolFile: \"p.prt\"\n")), true, 5, 7,
         QStringLiteral("a b"), 1500, 50, 1, QStringLiteral("p.prt")},
        {"version 5, protocol <none>", v5.arg(1).arg(QStringLiteral("ProtocolFile: \"<none>\"\n")), false, 5, 7,
         QStringLiteral("a b"), 1500, 50, 1, QString()},
        {"version 5 without protocols", v5.arg(0).arg(QString()), false, 5, 7, QStringLiteral("a b"), 1500, 50, 1,
         QString()},
        {"version 5, the later protocol entry wins",
         v5.arg(2).arg(QStringLiteral("ProtocolFile: \"p.prt\"\nProtocolFile: \"q.prt\"\n")), true, 5, 7,
         QStringLiteral("a b"), 1500, 50, 1, QStringLiteral("q.prt")},
        {"version 1 begins with the volume count", v1, true, 1, 120, QStringLiteral("my run-"), 3000, 100, -1,
         QStringLiteral("C:\\old protocols\\run.prt")},
        {"version 0 reads like version 1", QStringLiteral("FileVersion: 0\n") + v1, true, 0, 120,
         QStringLiteral("my run-"), 3000, 100, -1, QStringLiteral("C:\\old protocols\\run.prt")},
        {"an empty condition list ends the header before the voxel size", QString::fromLatin1(fmrVersion3Text), false,
         3, 90, QStringLiteral("old_"), 2500, 120, -1, QString()},
        {"key words are not compared",
         fmrText(fmrTestRun())
             .replace(QStringLiteral("NrOfSlices:"), QStringLiteral("Slices:"))
             .replace(QStringLiteral("ResolutionX:"), QStringLiteral("Columns:")),
         true, 5, 12, QStringLiteral("realtime_slice"), 2001, 66, 0, QStringLiteral("stim.prt")},
        {"version 2 with a protocol line", v2, true, 2, 50, QStringLiteral("run2_"), 2500, 80, 0.5f,
         QStringLiteral("C:/stim/my protocol.prt")},
        {"Windows line ends",
         QString(v5.arg(1).arg(QStringLiteral("ProtocolFile: \"p.prt\"\n")))
             .replace(QLatin1Char('\n'), QStringLiteral("\r\n")),
         true, 5, 7, QStringLiteral("a b"), 1500, 50, 1, QStringLiteral("p.prt")},
    };
    for (const Case& c : cases) {
        ReferenceFMRInfo info;
        // -1 differs from the gaps these cases expect to be read (0, 0.5 and 1), so a gap that was
        // skipped can be told from one read as 0.
        info.SliceGap = -1;
        const FmrHeaderResult result = parseFmrHeader(c.text, info);
        ASSERT_EQ(result.status, FmrHeaderStatus::Read) << c.name;
        EXPECT_EQ(result.namesProtocol, c.namesProtocol) << c.name;
        EXPECT_EQ(info.FileVersion, c.version) << c.name;
        EXPECT_EQ(info.NrOfVolumes, c.volumes) << c.name;
        EXPECT_EQ(info.Prefix, c.prefix) << c.name;
        EXPECT_EQ(info.TR, c.tr) << c.name;
        EXPECT_EQ(info.InterSliceTime, c.interSliceTime) << c.name;
        EXPECT_EQ(info.SliceGap, c.sliceGap) << c.name;
        EXPECT_EQ(info.ProtocolFile, c.protocol) << c.name;
    }
}

TEST(FmrFileReader, RefusesUnsupportedAndDamagedHeaders) {
    const QString golden = fmrText(fmrTestRun());
    struct Case {
        std::string name;
        QString text;
        FmrHeaderStatus status;
    };
    // replace() edits in place, so golden is copied first. It also acts on each match: values that
    // end in 30 at a line end turn into words, and the first one the reader meets is enough for
    // the refusal.
    std::vector<Case> cases = {
        {"version 6", QStringLiteral("FileVersion: 6\nNrOfVolumes: 5\n"), FmrHeaderStatus::UnsupportedVersion},
        {"negative version", QStringLiteral("FileVersion: -1\nNrOfVolumes: 5\n"), FmrHeaderStatus::UnsupportedVersion},
        {"unknown first key", QStringLiteral("Volumes: 5\n"), FmrHeaderStatus::UnexpectedTokens},
        {"empty file", QString(), FmrHeaderStatus::UnexpectedTokens},
        {"count is not a number", QString(golden).replace(QStringLiteral("30\n"), QStringLiteral("thirty\n")),
         FmrHeaderStatus::UnexpectedTokens},
        {"prefix quote never opens", QString(golden).replace(QStringLiteral("\"realtime_slice\""), QStringLiteral("x")),
         FmrHeaderStatus::UnexpectedTokens},
    };
    // Cut after every line of the part that is read: each must be refused.
    const QStringList lines = golden.split(QLatin1Char('\n'));
    const int voxelVerifiedLine =
        static_cast<int>(lines.indexOf(QRegularExpression(QStringLiteral("^VoxelResolutionVerified:.*"))));
    // indexOf gives -1 when nothing matches. The loop below would then run zero times and the test
    // would pass without trying a single cut.
    ASSERT_GT(voxelVerifiedLine, 10);
    for (int cut = 1; cut < voxelVerifiedLine; cut++)
        cases.push_back({"cut after line " + std::to_string(cut), lines.mid(0, cut + 1).join(QLatin1Char('\n')),
                         FmrHeaderStatus::UnexpectedTokens});
    for (const Case& c : cases) {
        ReferenceFMRInfo info;
        // Values that the texts do not hold: a reader that filled info as it went would overwrite
        // them before meeting the bad token.
        info.NrOfVolumes = 77;
        info.Prefix = QStringLiteral("kept");
        const FmrHeaderResult result = parseFmrHeader(c.text, info);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_FALSE(result.namesProtocol) << c.name;
        EXPECT_EQ(info.NrOfVolumes, 77) << c.name;
        EXPECT_EQ(info.Prefix, QStringLiteral("kept")) << c.name;
    }
}

// Every number of a project is a finite number, and the counts, times and voxel sizes describe a
// run: a value that does not is refused like a damaged file, whatever else the file holds.
TEST(FmrFileReader, HostileValuesAreRefused) {
    const QString golden = fmrText(fmrTestRun());
    struct Key {
        const char* key;
        bool positionBlock; // read only when the whole file is read
        QStringList refused;
    };
    // Each key is tried with this whole list, and what its own refused list leaves out must be
    // read. So 0 is accepted for InterSliceTime, TE and NrOfVolumes but not for TR, and 2147483647
    // passes as a count or voxel size but not as a time. The position values may also be 0 or
    // negative, as directions and offsets can be.
    const QStringList all = {"nan", "inf", "-1", "0", "1e60", "2147483647", "-2147483648", "abc"};
    const std::vector<Key> keys = {
        {"TR:", false, all},
        {"InterSliceTime:", false, {"nan", "inf", "-1", "1e60", "2147483647", "-2147483648", "abc"}},
        {"TE:", false, {"nan", "inf", "-1", "1e60", "2147483647", "-2147483648", "abc"}},
        {"InplaneResolutionX:", false, {"nan", "inf", "-1", "0", "1e60", "-2147483648", "abc"}},
        {"SliceThickness:", false, {"nan", "inf", "-1", "0", "1e60", "-2147483648", "abc"}},
        {"NrOfSlices:", false, {"nan", "inf", "-1", "0", "1e60", "-2147483648", "abc"}},
        {"ResolutionX:", false, {"nan", "inf", "-1", "0", "1e60", "-2147483648", "abc"}},
        {"NrOfVolumes:", false, {"nan", "inf", "-1", "1e60", "-2147483648", "abc"}},
        {"RowDirX:", true, {"nan", "inf", "1e60", "abc"}},
        {"FoVRows:", true, {"nan", "inf", "1e60", "abc"}},
    };
    for (const Key& key : keys) {
        // Without the multiline option the caret matches at the start of the text alone, so the
        // line feed alternative finds the later lines. This anchor also keeps "ResolutionX:" from
        // matching inside "InplaneResolutionX:".
        const QRegularExpression line(QStringLiteral("(^|\n)%1 *[^\n]*").arg(QRegularExpression::escape(key.key)));
        ASSERT_TRUE(golden.contains(line)) << key.key;
        for (const QString& value : all) {
            SCOPED_TRACE(std::string(key.key) + " " + value.toStdString());
            // Only the first line of the key: SliceThickness also stands in the position block.
            QString text = golden;
            const QRegularExpressionMatch match = line.match(text);
            // captured(1) puts back the line feed that the match took in; without it the patched
            // line would be glued to the one before.
            text.replace(match.capturedStart(), match.capturedLength(),
                         match.captured(1) + QString::fromLatin1(key.key) + QLatin1Char(' ') + value);
            const FmrReadStatus expected =
                key.refused.contains(value) ? FmrReadStatus::UnexpectedTokens : FmrReadStatus::Read;
            FmrFileEntries entries;
            EXPECT_EQ(
                readFmrEntries(text, FmrReadOptions{.lowestVersion = 1, .checkKeys = true, .wholeFile = true}, entries),
                expected);
            // parseFmrHeader stops short of the position block, so a bad value there gives it no
            // reason to refuse the text.
            if (key.positionBlock)
                continue;
            ReferenceFMRInfo info;
            info.TR = 77;
            const FmrHeaderResult header = parseFmrHeader(text, info);
            EXPECT_EQ(header.status, expected);
            // When the text is accepted the two readers must agree on TR; when it is refused, the
            // planted 77 must survive.
            EXPECT_EQ(info.TR, expected == FmrReadStatus::Read ? entries.tr : 77.0f);
        }
    }
}

} // namespace
