// The run header of a document through its project file and back into another document.
#include "app/document/QtMendrelDoc.h"

#include "core/formats/FmrFile.h"
#include "support/FmrTestFiles.h"
#include "support/RecordingDialogHandler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string headerText(const FmrRunHeader& header) {
    return QString::fromLatin1(formatFmrFile(FmrProjectFields{header, {}, 10, 0})).toStdString();
}

// The shared run, its values unlike a fresh document's where the two agree, so that a field the
// writer or the loader passes over shows as the fresh value.
FmrRunHeader runUnlikeAFreshDocument() {
    FmrRunHeader h = fmrTestRun();
    h.NrOfSkippedVolumes = 3;
    h.Prefix = QStringLiteral("realtime_slice-");
    h.TimeResolutionVerified = false;
    h.SliceAcquisitionOrderVerified = true;
    h.VoxelResolutionVerified = false;
    h.radiologicalConvention = false;
    // No protocol to read and no anatomy to load.
    h.ProtocolFile = QStringLiteral("<none>");
    return h;
}

TEST(RunHeaderRoundTrip, EveryHeaderFieldComesBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogHandler dialogs;
    QtMendrelDoc saved;
    saved.TargetFolder = dir.path() + QLatin1Char('/');
    saved.fmrFileName = QStringLiteral("run1.fmr");
    static_cast<FmrRunHeader&>(saved) = runUnlikeAFreshDocument();
    ASSERT_TRUE(saved.saveFMRFile());

    QtMendrelDoc loaded;
    loaded.fmrFilePath = saved.TargetFolder + saved.fmrFileName;
    ASSERT_TRUE(loaded.loadFMRProject(false, false)) << dialogs.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('\n')).toStdString();

    // The stored forms: times in whole milliseconds, the prefix without its '-', a vanishing gap as
    // 0, the data source by its name; "<none>" is read as no anatomy, and without one the slice
    // images come from the first volume.
    FmrRunHeader expected = runUnlikeAFreshDocument();
    expected.TR = 2001.0f;
    expected.InterSliceTime = 66.0f;
    expected.TE = 30.0f;
    expected.Prefix = QStringLiteral("realtime_slice");
    expected.SliceGap = 0.0f;
    expected.FirstDataSourceFile = QStringLiteral("img-0001.dcm");
    expected.LoadAMRFile.clear();
    expected.ShowAMRFile = true;
    const FmrRunHeader& back = loaded;
    EXPECT_TRUE(back == expected) << "read back:\n" << headerText(back) << "\nexpected:\n" << headerText(expected);
    EXPECT_EQ(loaded.sliceDistance, 4.0f);
}

} // namespace
