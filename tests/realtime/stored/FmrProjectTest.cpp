/*
 * Checks how parseFmrProject() turns the text of a stored project into an FmrProjectState. The
 * texts come from fmrText() over a set of fields or are fixed samples of versions 1 and 3, and
 * variants are made by editing them as strings. The tests cover a full version 5 read, the
 * handling of names and protocols, entries an older version lacks, and refusals. The parser fills
 * a state that the caller passes in, so what it leaves alone matters as much as what it sets, and
 * some tests therefore seed the state with values of their own first.
 */
#include "realtime/stored/FmrProject.h"
#include "core/formats/FmrFile.h"
#include "support/FmrTestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The shared run with what only the project reader takes from the file, each different from the
// reader's starting value: a verified slice order, an anatomy named by a Windows path and shown, a
// stored slice gap, the neurological convention.
FmrProjectFields storedRun() {
    // Every test that needs a version 5 text starts from these fields, so a change here also moves
    // the expected values below and the strings the tests search for.
    FmrProjectFields f = fmrTestRun();
    f.SliceAcquisitionOrderVerified = true;
    f.LoadAMRFile = QStringLiteral("C:\\data\\run1.amr");
    f.ShowAMRFile = true;
    f.SliceGap = 0.5f;
    f.radiologicalConvention = false;
    return f;
}

// Parses into a fresh default state and returns it whatever the status was. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value, so after a wrong status the
// caller still runs its field checks.
FmrProjectState parse(const QString& text, FmrProjectStatus expected) {
    FmrProjectState state;
    EXPECT_EQ(parseFmrProject(text, state), expected);
    return state;
}

TEST(FmrProject, StoredProjectReadsBack) {
    const FmrProjectState s = parse(fmrText(storedRun()), FmrProjectStatus::Read);
    EXPECT_EQ(s.fileVersion, 5);
    EXPECT_EQ(s.NrOfVolumes, 12);
    EXPECT_EQ(s.NrOfSlices, 30);
    EXPECT_EQ(s.NrOfSkippedVolumes, 2);
    EXPECT_EQ(s.Prefix, QStringLiteral("realtime_slice"));
    EXPECT_EQ(s.TR, 2001.0f);
    EXPECT_EQ(s.InterSliceTime, 66.0f);
    EXPECT_TRUE(s.TimeResolutionVerified);
    EXPECT_EQ(s.TE, 30.0f);
    EXPECT_EQ(s.SliceAcquisitionOrder, 3);
    EXPECT_TRUE(s.SliceAcquisitionOrderVerified);
    EXPECT_EQ(s.ResolutionX, 64);
    EXPECT_EQ(s.ResolutionY, 80);
    // storedRun() names this file with backslashes; the reader hands it out with forward slashes.
    EXPECT_EQ(s.LoadAMRFile, QStringLiteral("C:/data/run1.amr"));
    EXPECT_TRUE(s.ShowAMRFile);
    EXPECT_EQ(s.imageIndex, 0);
    // Six columns by five rows give exactly one place for each of the 30 slices.
    EXPECT_EQ(s.NrOfColumns, 6);
    EXPECT_EQ(s.NrOfRows, 5);
    EXPECT_EQ(s.LayoutZoomLevel, 1);
    EXPECT_EQ(s.NrOfLinkedProtocols, 2);
    EXPECT_EQ(s.ProtocolFile, QStringLiteral("stim.prt"));
    EXPECT_TRUE(s.readProtocol);
    EXPECT_EQ(s.InplaneResolutionX, 3.5f);
    EXPECT_EQ(s.InplaneResolutionY, 3.25f);
    EXPECT_EQ(s.SliceThickness, 4.0f);
    EXPECT_EQ(s.SliceGap, 0.5f);
    EXPECT_TRUE(s.VoxelResolutionVerified);
    const SlicePositionInfo& p = s.positions;
    EXPECT_EQ(p.posInfosVerified, 1);
    EXPECT_EQ(p.coordinateSystem, 1);
    // Six significant digits as stored.
    const float slice1[3] = {-120.5f, 30.25f, 0.123457f};
    const float sliceN[3] = {-120.5f, 30.25f, 116.123f};
    // The centres went through decimal text, so they are compared with a float tolerance. The
    // direction components 1, 0 and -1 are exact and are compared as such.
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(p.slice1Center[i], slice1[i]);
        EXPECT_FLOAT_EQ(p.sliceNCenter[i], sliceN[i]);
        EXPECT_EQ(p.rowDir[i], i == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(p.colDir[i], i == 1 ? -1.0f : 0.0f);
    }
    // The two axes have different sizes, so swapping them would show: 64 x 3.5 = 224 for the rows
    // and 80 x 3.25 = 260 for the columns.
    EXPECT_EQ(p.nRows, 64);
    EXPECT_EQ(p.nCols, 80);
    EXPECT_EQ(p.fovRows, 224.0f);
    EXPECT_EQ(p.fovCols, 260.0f);
    EXPECT_EQ(p.sliceThickness, 4.0f);
    EXPECT_EQ(p.gapThickness, 0.5f);
    EXPECT_FALSE(s.radiologicalConvention);
    EXPECT_EQ(s.FirstDataSourceFile, QStringLiteral("img-0001.dcm"));
}

TEST(FmrProject, NamesAndProtocols) {
    struct Case {
        const char* name;
        QString text;
        QString prefix;
        QString amr;
        bool show;
        QString protocol;
        bool readProtocol;
    };
    FmrProjectFields none = storedRun();
    none.Prefix.clear();
    none.LoadAMRFile.clear();
    none.NrOfLinkedProtocols = 1;
    none.ProtocolFile = QStringLiteral("<none>");
    const QString v5 = fmrText(storedRun());
    const QString stim = QStringLiteral("\"stim.prt\"");
    // The same quoted name stands in the text more than once, so each replacement goes by
    // position. Replacing by value would give all linked protocols the same new name and hide
    // which one was read.
    QString twoLinked = v5;
    twoLinked.replace(twoLinked.lastIndexOf(stim), stim.size(), QStringLiteral("\"second.prt\""));
    twoLinked.replace(twoLinked.indexOf(stim), stim.size(), QStringLiteral("\"first.prt\""));
    QString hyphen = v5;
    hyphen.replace(QStringLiteral("\"realtime_slice\""), QStringLiteral("\"realtime_slice-\""));
    QString crlf = v5;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const QString amr = QStringLiteral("C:/data/run1.amr");
    const std::vector<Case> cases = {
        {"no prefix, no anatomy, no protocol", fmrText(none), QString(), QString(), false, QStringLiteral("<none>"),
         false},
        {"a prefix loses one trailing hyphen", hyphen, QStringLiteral("realtime_slice"), amr, true,
         QStringLiteral("stim.prt"), true},
        // Only the first linked protocol is read, and the project keeps its name.
        {"two linked protocols", twoLinked, QStringLiteral("realtime_slice"), amr, true, QStringLiteral("first.prt"),
         true},
        {"Windows line ends", crlf, QStringLiteral("realtime_slice"), amr, true, QStringLiteral("stim.prt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FmrProjectState s = parse(c.text, FmrProjectStatus::Read);
        EXPECT_EQ(s.Prefix, c.prefix);
        EXPECT_EQ(s.LoadAMRFile, c.amr);
        EXPECT_EQ(s.ShowAMRFile, c.show);
        EXPECT_EQ(s.ProtocolFile, c.protocol);
        EXPECT_EQ(s.readProtocol, c.readProtocol);
    }
}

TEST(FmrProject, OlderVersions) {
    // The seeded values tell apart entries that version 1 sets from entries it lacks: the 9
    // skipped volumes must become 0, while TE stays 42 and InplaneResolutionX stays 1.25.
    FmrProjectState v1;
    v1.TE = 42;
    v1.NrOfSkippedVolumes = 9;
    v1.InplaneResolutionX = 1.25f;
    ASSERT_EQ(parseFmrProject(QString::fromLatin1(fmrVersion1Text), v1), FmrProjectStatus::Read);
    EXPECT_EQ(v1.fileVersion, 1);
    EXPECT_EQ(v1.NrOfVolumes, 120);
    EXPECT_EQ(v1.NrOfSkippedVolumes, 0);
    EXPECT_EQ(v1.Prefix, QStringLiteral("my run"));
    EXPECT_EQ(v1.TR, 3000.0f);
    EXPECT_EQ(v1.InterSliceTime, 100.0f);
    EXPECT_EQ(v1.LoadAMRFile, QString());
    EXPECT_FALSE(v1.ShowAMRFile);
    EXPECT_EQ(v1.imageIndex, 3);
    EXPECT_EQ(v1.ProtocolFile, QStringLiteral("C:/old protocols/run.prt"));
    EXPECT_TRUE(v1.readProtocol);
    EXPECT_EQ(v1.TE, 42.0f) << "entries the version lacks keep their values";
    EXPECT_EQ(v1.InplaneResolutionX, 1.25f);

    // Nothing is seeded here, so the helper with its default state is enough.
    const FmrProjectState v3 = parse(QString::fromLatin1(fmrVersion3Text), FmrProjectStatus::Read);
    EXPECT_EQ(v3.fileVersion, 3);
    EXPECT_EQ(v3.NrOfSkippedVolumes, 4);
    EXPECT_EQ(v3.Prefix, QStringLiteral("old_"));
    EXPECT_EQ(v3.TR, 2500.0f);
    EXPECT_FALSE(v3.TimeResolutionVerified);
    EXPECT_EQ(v3.LoadAMRFile, QStringLiteral("D:/anat/old.amr"));
    EXPECT_FALSE(v3.ShowAMRFile);
    EXPECT_TRUE(v3.clearConditions);
    EXPECT_FALSE(v3.readProtocol);
    EXPECT_EQ(v3.SliceGap, 1.0f);
    EXPECT_EQ(v3.positions.sliceNCenter[2], 6.0f);
    EXPECT_EQ(v3.positions.fovCols, 200.0f);
    EXPECT_TRUE(v3.radiologicalConvention);
}

TEST(FmrProject, RefusedProjectsChangeNothing) {
    const QString v5 = fmrText(storedRun());
    // Replaces every occurrence, also inside longer words. The searched text must match the output
    // of fmrText() down to the padding blanks; if it is not found, the unchanged project comes
    // back and the ASSERT_NE in the loop below reports it.
    auto replaced = [&v5](const char* from, const char* to) {
        QString text = v5;
        text.replace(QLatin1String(from), QLatin1String(to));
        return text;
    };
    struct Case {
        const char* name;
        QString text;
        FmrProjectStatus status;
    };
    // Versions 0 and 6 lie just outside the range and have a status of their own. Everything else,
    // from a wrong key to a count out of range, is UnexpectedTokens: 0 and 257 slices are both
    // refused, and so is a volume count of -1.
    const std::vector<Case> cases = {
        {"version 6", replaced("FileVersion:                   5", "FileVersion: 6"),
         FmrProjectStatus::UnsupportedVersion},
        {"version 0", replaced("FileVersion:                   5", "FileVersion: 0"),
         FmrProjectStatus::UnsupportedVersion},
        {"first word of another kind", QStringLiteral("Version: 5\n"), FmrProjectStatus::UnexpectedTokens},
        {"empty file", QString(), FmrProjectStatus::UnexpectedTokens},
        {"slice key misspelt", replaced("NrOfSlices:", "NrOfSlice:"), FmrProjectStatus::UnexpectedTokens},
        {"columns key missing", replaced("ResolutionX:", "Columns:"), FmrProjectStatus::UnexpectedTokens},
        {"rows key missing", replaced("ResolutionY:", "Rows:"), FmrProjectStatus::UnexpectedTokens},
        {"position block word missing", replaced("PositionInformationFromImageHeaders", "Positions"),
         FmrProjectStatus::UnexpectedTokens},
        {"a number that is no number", replaced("TR:                            2001", "TR: fast"),
         FmrProjectStatus::UnexpectedTokens},
        {"cut before the data source", v5.left(v5.indexOf(QLatin1String("FirstDataSourceFile"))),
         FmrProjectStatus::UnexpectedTokens},
        {"no slices", replaced("NrOfSlices:                    30", "NrOfSlices: 0"),
         FmrProjectStatus::UnexpectedTokens},
        {"more slices than a document holds", replaced("NrOfSlices:                    30", "NrOfSlices: 257"),
         FmrProjectStatus::UnexpectedTokens},
        {"negative volumes", replaced("NrOfVolumes:                   12", "NrOfVolumes: -1"),
         FmrProjectStatus::UnexpectedTokens},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.text, v5) << "the case changes the project";
        FmrProjectState state;
        // Both values differ from the project's 12 volumes and its prefix, so a parser that wrote
        // into the state before it had accepted the whole text would be noticed.
        state.NrOfVolumes = 7;
        state.Prefix = QStringLiteral("kept");
        EXPECT_EQ(parseFmrProject(c.text, state), c.status);
        EXPECT_EQ(state.NrOfVolumes, 7);
        EXPECT_EQ(state.Prefix, QStringLiteral("kept"));
    }
}

} // namespace
