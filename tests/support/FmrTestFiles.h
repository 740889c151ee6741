/*
 * Supplies project data in two forms: a filled FmrProjectFields for the writer, and finished texts
 * of file versions 1 and 3 for the readers. fmrText() leads from the first form to the second by
 * way of formatFmrFile(). The old texts are literals and do not depend on the writer, so a change
 * in the writer cannot alter them. fmrTestRun() builds a new object on each call, so a test may
 * change its copy freely.
 */
#pragma once
// Project files shared by the tests of the project writer and of its two readers: a stored run
// and older projects as other programs wrote them.

#include "core/formats/FmrFile.h"

#include <QString>

// A run whose stored forms differ from its values: a TR and a TE at the half, a vanishing slice gap,
// more than six significant digits, a data source in a folder. tests/core/formats/golden/run.fmr
// holds its file text.
inline FmrProjectFields fmrTestRun() {
    // Fields not assigned below keep the defaults of FmrProjectFields.
    FmrProjectFields f;
    f.NrOfVolumes = 12;
    f.NrOfSlices = 30;
    f.NrOfSkippedVolumes = 2;
    f.Prefix = QStringLiteral("realtime_slice");
    // 2000.5 is exact in a float, so it is a true tie: rounding half away from zero gives 2001,
    // while half to even and truncation both give 2000.
    f.TR = 2000.5f;
    f.InterSliceTime = 66.4f;
    f.TimeResolutionVerified = true;
    // Here both rounding rules give 30 and truncation gives 29. Together with TR this tells the
    // three ways of making a whole number apart.
    f.TE = 29.5f;
    f.SliceAcquisitionOrder = 3;
    // This flag is false while the other two verified flags of the run are true, so a mix-up
    // between them shows.
    f.SliceAcquisitionOrderVerified = false;
    // The two resolutions differ on purpose of the data: with a square matrix, swapped X and Y
    // entries would go unnoticed.
    f.ResolutionX = 64;
    f.ResolutionY = 80;
    f.LoadAMRFile = QStringLiteral("<none>");
    // 6 columns by 5 rows give exactly one cell for each of the 30 slices.
    f.NrOfColumns = 6;
    f.NrOfRows = 5;
    f.LayoutZoomLevel = 1;
    f.segmentSize = 20;
    f.segmentOffset = 10;
    f.NrOfLinkedProtocols = 2;
    f.ProtocolFile = QStringLiteral("stim.prt");
    f.InplaneResolutionX = 3.5f;
    f.InplaneResolutionY = 3.25f;
    f.SliceThickness = 4.0f;
    // Tiny but not zero: general number formatting would switch to exponent form here, 5e-07.
    f.SliceGap = 0.0000005f;
    f.VoxelResolutionVerified = true;
    // A reference, so the assignments below land in f itself; with a copy they would be lost on
    // return.
    SlicePositionInfo& p = f.positions;
    p.posInfosVerified = 1;
    p.coordinateSystem = 1;
    // The third coordinates need seven significant digits; six would leave 0.123457 and 116.123.
    // The centres lie about 116 apart along that axis, which is 29 steps of the slice thickness 4
    // between the first and the last of 30 slices.
    const float s1[3] = {-120.5f, 30.25f, 0.1234567f};
    const float sN[3] = {-120.5f, 30.25f, 116.1234f};
    const float row[3] = {1, 0, 0};
    // The column direction is negative, so a lost sign shows. It is a unit vector perpendicular to
    // the row direction.
    const float col[3] = {0, -1, 0};
    for (int i = 0; i < 3; i++) {
        p.slice1Center[i] = s1[i];
        p.sliceNCenter[i] = sN[i];
        p.rowDir[i] = row[i];
        p.colDir[i] = col[i];
    }
    p.nRows = 64;
    p.nCols = 80;
    // The field of view agrees with the in-plane resolutions above: 64 times 3.5 is 224, and 80
    // times 3.25 is 260.
    p.fovRows = 224;
    p.fovCols = 260;
    p.sliceThickness = 4;
    // Differs from SliceGap above, so a writer or reader that takes one gap for the other is
    // noticed.
    p.gapThickness = 0.5f;
    f.radiologicalConvention = true;
    f.FirstDataSourceFile = QStringLiteral("/data/s1/img-0001.dcm");
    return f;
}

// Latin-1 maps each byte to exactly one character, so positions in the string equal positions in
// the file.
inline QString fmrText(const FmrProjectFields& fields) {
    return QString::fromLatin1(formatFmrFile(fields));
}

// Version 1 begins with the volume count and has two unnamed entries before the prefix; its names
// are the rest of their line, here with Windows line ends.
inline const char* const fmrVersion1Text = "NrOfVolumes: 120\n"
                                           "NrOfSlices: 16\n"
                                           "Unused1: 0\n"
                                           "Unused2: 0\n"
                                           "Prefix:   my run-\r\n"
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
                                           "ProtocolFile: C:\\old protocols\\run.prt\r\n";

// Version 3 with an empty condition list in place of the protocol entry.
inline const char* const fmrVersion3Text = "FileVersion: 3\n"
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
