#include "FmrProject.h"
#include "FmrFile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

FmrProjectFields storedRun() {
    FmrProjectFields f;
    f.nrOfVolumes = 80;
    f.nrOfSlices = 30;
    f.nrOfSkippedVolumes = 2;
    f.prefix = QStringLiteral("run1");
    f.tr = 2000;
    f.interSliceTime = 66;
    f.timeResolutionVerified = true;
    f.te = 30;
    f.sliceAcquisitionOrder = 1;
    f.sliceAcquisitionOrderVerified = true;
    f.resolutionX = 64;
    f.resolutionY = 48;
    f.amrFile = QStringLiteral("C:\\data\\run1.amr");
    f.showAMRFile = true;
    f.layoutNColumns = 6;
    f.layoutNRows = 5;
    f.layoutZoomLevel = 2;
    f.nrOfLinkedProtocols = 1;
    f.protocolFile = QStringLiteral("/data/protocols/tapping.prt");
    f.inplaneResolutionX = 3.5f;
    f.inplaneResolutionY = 3.25f;
    f.sliceThickness = 4;
    f.sliceGap = 0.5f;
    f.voxelResolutionVerified = true;
    SlicePositionInfo& p = f.positions;
    p.posInfosVerified = 1;
    p.coordinateSystem = 1;
    for (int i = 0; i < 3; i++) {
        p.slice1Center[i] = -10.5f + i;
        p.sliceNCenter[i] = 20.25f - i;
        p.rowDir[i] = i == 0 ? 1.0f : 0.0f;
        p.colDir[i] = i == 1 ? -1.0f : 0.0f;
    }
    p.nRows = 48;
    p.nCols = 64;
    p.fovRows = 156;
    p.fovCols = 224;
    p.sliceThickness = 4;
    p.gapThickness = 0.5f;
    f.radiologicalConvention = false;
    f.firstDataSourceFile = QStringLiteral("/scans/run1-0001-0001.dcm");
    return f;
}

FmrProjectState parse(const QString& text, FmrProjectStatus expected) {
    FmrProjectState state;
    EXPECT_EQ(parseFmrProject(text, state), expected);
    return state;
}

TEST(FmrProject, StoredProjectReadsBack) {
    const FmrProjectState s = parse(QString::fromLatin1(formatFmrFile(storedRun())), FmrProjectStatus::Read);
    EXPECT_EQ(s.fileVersion, 5);
    EXPECT_EQ(s.nrOfVolumes, 80);
    EXPECT_EQ(s.nrOfSlices, 30);
    EXPECT_EQ(s.nrOfSkippedVolumes, 2);
    EXPECT_EQ(s.prefix, QStringLiteral("run1"));
    EXPECT_EQ(s.tr, 2000.0f);
    EXPECT_EQ(s.interSliceTime, 66.0f);
    EXPECT_TRUE(s.timeResolutionVerified);
    EXPECT_EQ(s.te, 30.0f);
    EXPECT_EQ(s.sliceAcquisitionOrder, 1);
    EXPECT_TRUE(s.sliceAcquisitionOrderVerified);
    EXPECT_EQ(s.resolutionX, 64);
    EXPECT_EQ(s.resolutionY, 48);
    EXPECT_EQ(s.loadAMRFile, QStringLiteral("C:/data/run1.amr"));
    EXPECT_TRUE(s.showAMRFile);
    EXPECT_EQ(s.imageIndex, 0);
    EXPECT_EQ(s.layoutNColumns, 6);
    EXPECT_EQ(s.layoutNRows, 5);
    EXPECT_EQ(s.layoutZoomLevel, 2);
    EXPECT_EQ(s.nrOfLinkedProtocols, 1);
    EXPECT_EQ(s.protocolFile, QStringLiteral("/data/protocols/tapping.prt"));
    EXPECT_TRUE(s.readProtocol);
    EXPECT_EQ(s.inplaneResolutionX, 3.5f);
    EXPECT_EQ(s.inplaneResolutionY, 3.25f);
    EXPECT_EQ(s.sliceThickness, 4.0f);
    EXPECT_EQ(s.sliceGap, 0.5f);
    EXPECT_TRUE(s.voxelResolutionVerified);
    const SlicePositionInfo& p = s.positions;
    EXPECT_EQ(p.posInfosVerified, 1);
    EXPECT_EQ(p.coordinateSystem, 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(p.slice1Center[i], -10.5f + i);
        EXPECT_EQ(p.sliceNCenter[i], 20.25f - i);
        EXPECT_EQ(p.rowDir[i], i == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(p.colDir[i], i == 1 ? -1.0f : 0.0f);
    }
    EXPECT_EQ(p.nRows, 48);
    EXPECT_EQ(p.nCols, 64);
    EXPECT_EQ(p.fovRows, 156.0f);
    EXPECT_EQ(p.fovCols, 224.0f);
    EXPECT_EQ(p.sliceThickness, 4.0f);
    EXPECT_EQ(p.gapThickness, 0.5f);
    EXPECT_FALSE(s.radiologicalConvention);
    EXPECT_EQ(s.firstDataSourceFile, QStringLiteral("run1-0001-0001.dcm"));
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
    none.prefix.clear();
    none.amrFile.clear();
    none.nrOfLinkedProtocols = 1;
    none.protocolFile = QStringLiteral("<none>");
    const QString v5 = QString::fromLatin1(formatFmrFile(storedRun()));
    QString twoLinked = v5;
    twoLinked.replace(
        QStringLiteral("NrOfLinkedProtocols:           1\nProtocolFile:                  "
                       "\"/data/protocols/tapping.prt\""),
        QStringLiteral("NrOfLinkedProtocols: 2\nProtocolFile: \"first.prt\"\nProtocolFile: \"second.prt\""));
    QString hyphen = v5;
    hyphen.replace(QStringLiteral("\"run1\""), QStringLiteral("\"run1-\""));
    QString crlf = v5;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const std::vector<Case> cases = {
        {"no prefix, no anatomy, no protocol", QString::fromLatin1(formatFmrFile(none)), QString(), QString(), false,
         QStringLiteral("<none>"), false},
        {"a prefix loses one trailing hyphen", hyphen, QStringLiteral("run1"), QStringLiteral("C:/data/run1.amr"), true,
         QStringLiteral("/data/protocols/tapping.prt"), true},
        // Only the first linked protocol is read, and the project keeps its name.
        {"two linked protocols", twoLinked, QStringLiteral("run1"), QStringLiteral("C:/data/run1.amr"), true,
         QStringLiteral("first.prt"), true},
        {"Windows line ends", crlf, QStringLiteral("run1"), QStringLiteral("C:/data/run1.amr"), true,
         QStringLiteral("/data/protocols/tapping.prt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FmrProjectState s = parse(c.text, FmrProjectStatus::Read);
        EXPECT_EQ(s.prefix, c.prefix);
        EXPECT_EQ(s.loadAMRFile, c.amr);
        EXPECT_EQ(s.showAMRFile, c.show);
        EXPECT_EQ(s.protocolFile, c.protocol);
        EXPECT_EQ(s.readProtocol, c.readProtocol);
    }
}

// The older versions, as other programs wrote them: names are the rest of their line.
const char* const version1Project = "NrOfVolumes: 120\n"
                                    "NrOfSlices: 16\n"
                                    "Unused1: 0\n"
                                    "Unused2: 0\n"
                                    "Prefix: my run-\n"
                                    "FileType: STC\n"
                                    "Delimiter: _\n"
                                    "ResolutionX: 64\n"
                                    "ResolutionY: 64\n"
                                    "LoadAMRFile: <none>\n"
                                    "ShowAMRFile: 1\n"
                                    "ImageIndex: 3\n"
                                    "LayoutNColumns: 4\n"
                                    "LayoutNRows: 4\n"
                                    "LayoutZoomLevel: 1\n"
                                    "SegmentSize: 10\n"
                                    "ProtocolVersion: 2\n"
                                    "ProtocolFile: C:\\old protocols\\run.prt\n";

const char* const version3Project = "FileVersion: 3\n"
                                    "NrOfVolumes: 90\n"
                                    "NrOfSlices: 20\n"
                                    "NrOfSkippedVolumes: 4\n"
                                    "Prefix: old_\n"
                                    "TR: 2500\n"
                                    "InterSliceTime: 120\n"
                                    "TimeResolutionVerified: 0\n"
                                    "ResolutionX: 80\n"
                                    "ResolutionY: 72\n"
                                    "LoadAMRFile: D:\\anat\\old.amr\n"
                                    "ShowAMRFile: 0\n"
                                    "ImageIndex: 0\n"
                                    "LayoutNColumns: 5\n"
                                    "LayoutNRows: 4\n"
                                    "LayoutZoomLevel: 0\n"
                                    "SegmentSize: 10\n"
                                    "SegmentOffset: 0\n"
                                    "NrOfConditions: 0\n"
                                    "InplaneResolutionX: 2.5\n"
                                    "InplaneResolutionY: 2.5\n"
                                    "SliceThickness: 3\n"
                                    "SliceGap: 1\n"
                                    "VoxelResolutionVerified: 1\n"
                                    "PositionInformationFromImageHeaders\n"
                                    "PosInfosVerified: 0\n"
                                    "CoordinateSystem: 1\n"
                                    "Slice1CenterX: 1\nSlice1CenterY: 2\nSlice1CenterZ: 3\n"
                                    "SliceNCenterX: 4\nSliceNCenterY: 5\nSliceNCenterZ: 6\n"
                                    "RowDirX: 1\nRowDirY: 0\nRowDirZ: 0\n"
                                    "ColDirX: 0\nColDirY: 1\nColDirZ: 0\n"
                                    "NRows: 72\nNCols: 80\nFoVRows: 180\nFoVCols: 200\n"
                                    "SliceThickness: 3\nGapThickness: 1\n"
                                    "NrOfPastSpatialTransformations: 0\n"
                                    "RadiologicalConvention: yes\n";

TEST(FmrProject, OlderVersions) {
    FmrProjectState v1;
    v1.te = 42;
    v1.nrOfSkippedVolumes = 9;
    v1.inplaneResolutionX = 1.25f;
    ASSERT_EQ(parseFmrProject(QString::fromLatin1(version1Project), v1), FmrProjectStatus::Read);
    EXPECT_EQ(v1.fileVersion, 1);
    EXPECT_EQ(v1.nrOfVolumes, 120);
    EXPECT_EQ(v1.nrOfSkippedVolumes, 0);
    EXPECT_EQ(v1.prefix, QStringLiteral("my run"));
    EXPECT_EQ(v1.tr, 3000.0f);
    EXPECT_EQ(v1.interSliceTime, 100.0f);
    EXPECT_EQ(v1.loadAMRFile, QString());
    EXPECT_FALSE(v1.showAMRFile);
    EXPECT_EQ(v1.imageIndex, 3);
    EXPECT_EQ(v1.protocolFile, QStringLiteral("C:/old protocols/run.prt"));
    EXPECT_TRUE(v1.readProtocol);
    EXPECT_EQ(v1.te, 42.0f) << "entries the version lacks keep their values";
    EXPECT_EQ(v1.inplaneResolutionX, 1.25f);

    const FmrProjectState v3 = parse(QString::fromLatin1(version3Project), FmrProjectStatus::Read);
    EXPECT_EQ(v3.fileVersion, 3);
    EXPECT_EQ(v3.nrOfSkippedVolumes, 4);
    EXPECT_EQ(v3.prefix, QStringLiteral("old_"));
    EXPECT_EQ(v3.tr, 2500.0f);
    EXPECT_FALSE(v3.timeResolutionVerified);
    EXPECT_EQ(v3.loadAMRFile, QStringLiteral("D:/anat/old.amr"));
    EXPECT_FALSE(v3.showAMRFile);
    EXPECT_TRUE(v3.clearConditions);
    EXPECT_FALSE(v3.readProtocol);
    EXPECT_EQ(v3.sliceGap, 1.0f);
    EXPECT_EQ(v3.positions.sliceNCenter[2], 6.0f);
    EXPECT_EQ(v3.positions.fovCols, 200.0f);
    EXPECT_TRUE(v3.radiologicalConvention);
}

TEST(FmrProject, RefusedProjectsChangeNothing) {
    const QString v5 = QString::fromLatin1(formatFmrFile(storedRun()));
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
        {"a number that is no number", replaced("TR:                            2000", "TR: fast"),
         FmrProjectStatus::UnexpectedTokens},
        {"cut before the data source", v5.left(v5.indexOf(QLatin1String("FirstDataSourceFile"))),
         FmrProjectStatus::UnexpectedTokens},
        {"no slices", replaced("NrOfSlices:                    30", "NrOfSlices: 0"),
         FmrProjectStatus::UnexpectedTokens},
        {"more slices than a document holds", replaced("NrOfSlices:                    30", "NrOfSlices: 257"),
         FmrProjectStatus::UnexpectedTokens},
        {"negative volumes", replaced("NrOfVolumes:                   80", "NrOfVolumes: -1"),
         FmrProjectStatus::UnexpectedTokens},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.text, v5) << "the case changes the project";
        FmrProjectState state;
        state.nrOfVolumes = 7;
        state.prefix = QStringLiteral("kept");
        EXPECT_EQ(parseFmrProject(c.text, state), c.status);
        EXPECT_EQ(state.nrOfVolumes, 7);
        EXPECT_EQ(state.prefix, QStringLiteral("kept"));
    }
}

} // namespace
