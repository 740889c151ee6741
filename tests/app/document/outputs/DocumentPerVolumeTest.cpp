// The document's per-volume ROI outputs as the real-time loop writes them at one volume.

#include "app/document/outputs/DocumentOutputsSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <vector>

namespace {

// Checks the text the document writes for its ROIs volume by volume: the .rtp file of a single
// volume and the growing .ert and .btc logs. The tests share a run of 2 slices, 3 rows, 4 columns
// and 20 volumes in a temporary folder. A test sets currentTimePoint, calls a writer and compares
// the bytes on disk. currentTimePoint counts from 0, while file names and TimePoint entries count
// from 1. Errors arrive in the dialog handler, which is declared first and so is destroyed after
// the window and the document.
class DocumentPerVolume : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The numbers expected below follow 1000 + 10 * volume + voxel index, where the index is
        // slice * 12 + row * 4 + column.
        fillRun(doc, dir.path(), 2, 3, 4, 20);
        doc.volumeCondition.fill(0, 20);
        doc.volumeCondition[11] = 1;
    }

    // Zero everywhere except index 11, so a writer that picks a neighbouring volume shows up as 0
    // in place of the mean.
    QVector<float> meansWith(float atEleven) {
        QVector<float> means(20, 0.0f);
        means[11] = atEleven;
        return means;
    }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc doc;
};

// The line holds the number of ROIs, one mean per ROI in the order they were added, then the
// condition of the volume, here 1 from volumeCondition[11]. Index 11 gives the file name run1-12.
TEST_F(DocumentPerVolume, RoiTimePointFileOfVolumeIndexEleven) {
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("feedback")));
    main.window.FeedbackTargetFolder = dir.filePath(QStringLiteral("feedback")) + QLatin1Char('/');
    main.window.projectBaseName = QStringLiteral("run1");
    main.window.currentTimePoint = 11;
    addRoi(doc, main.window, {0, 0, 0}, {1, 1, 1, 1, 1}, meansWith(812.5f));
    addRoi(doc, main.window, {1, 0, 0}, {1, 2, 2, 1, 1}, meansWith(790.25f));
    doc.writeROITimePointFile();
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("feedback/run1-12.rtp"))), QByteArray("2 812.5 790.25 1\n"));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentPerVolume, RoiTimePointFileWithoutFeedbackFolderGoesToTheTargetFolder) {
    main.window.projectBaseName = QStringLiteral("run1");
    main.window.currentTimePoint = 0;
    doc.writeROITimePointFile();
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("run1-1.rtp"))), QByteArray("0 \n"));
}

TEST_F(DocumentPerVolume, ErtFileStartsAnewAndGrowsByOneBlockPerVolume) {
    const QString ert = dir.filePath(QStringLiteral("run1_plots.ert"));
    ASSERT_TRUE(writeBytes(ert, "FileVersion: 1\n\n\nTimePoint:   1\n\nblock of an earlier run\n"));
    // Slice 1 * 12 + column 1 gives index 13. Taken as a signed 16-bit number, 40000 would print
    // as -25536, so this pins the unsigned reading. At volume 7 the untouched sample is 1000 + 70
    // + 13 = 1083.
    doc.volumeData[6][13] = 40000; // voxel (1, 0, 1), above 32767
    addRoi(doc, main.window, {1, 0, 1}, {2, 2, 2, 1, 1}, QVector<float>(20, 512.25f));
    main.window.currentTimePoint = 6; // the option switched on in the middle of the run
    doc.writeERTTimePoint();
    main.window.currentTimePoint = 7;
    doc.writeERTTimePoint();
    EXPECT_EQ(readBytes(ert).toStdString(), "FileVersion: 1\n\n\n"
                                            "TimePoint:   7\n\nNrOfROIs:    1\n\nROI:         1\nNrOfVoxels:  1\n"
                                            "  1   0   1  40000\nAvgValue: 512.250000000\n\n\n\n"
                                            "TimePoint:   8\n\nNrOfROIs:    1\n\nROI:         1\nNrOfVoxels:  1\n"
                                            "  1   0   1   1083\nAvgValue: 512.250000000\n\n\n\n");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentPerVolume, EveryRunStartsItsLogFilesAnew) {
    struct Case {
        const char* name;
        const char* file;
        void (QtMendrelDoc::*write)();
        QByteArray header;
    };
    const std::vector<Case> cases = {
        {"ERT", "run1_plots.ert", &QtMendrelDoc::writeERTTimePoint, "FileVersion: 1\n\n\n"},
        {"BTC", "run1_ROI_betas.btc", &QtMendrelDoc::writeBTCTimePoint,
         "FileVersion:    1\nBetaMode:       PercentToBaseline\n\n"},
    };
    // Matches both logs, which pad the number with different amounts of blanks. It would also find
    // the 9 of the earlier run if that block survived.
    const QRegularExpression timePoint(QStringLiteral("TimePoint: +(\\d+)\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(writeBytes(path, c.header + "TimePoint:   9\nblock of an earlier run\n"));
        // Writes one block per given volume index, checks that the header stands once at the
        // start, and returns the TimePoint numbers found in the file.
        const auto blocksOfVolumes = [&](std::initializer_list<int> volumes) {
            for (const int n : volumes) {
                main.window.currentTimePoint = n;
                (doc.*c.write)();
            }
            const QString text = QString::fromLatin1(readBytes(path));
            EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.header))) << text.toStdString();
            EXPECT_EQ(text.count(QString::fromLatin1(c.header)), 1) << text.toStdString();
            std::vector<int> numbers;
            for (const QRegularExpressionMatch& m : timePoint.globalMatch(text))
                numbers.push_back(m.captured(1).toInt());
            return numbers;
        };
        // Switched on in the middle of a run, then a second run of the same document.
        EXPECT_EQ(blocksOfVolumes({3, 4}), (std::vector<int>{4, 5}));
        // Going back to volume 0 begins the second run, so blocks 4 and 5 must be gone.
        EXPECT_EQ(blocksOfVolumes({0, 1}), (std::vector<int>{1, 2}));
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentPerVolume, ErtBeyondTheLastVolumeUsesTheLastVolume) {
    doc.NrOfVolumes = 5;
    addRoi(doc, main.window, {0, 0, 0}, {1, 1, 1, 1, 1}, QVector<float>(20, 3.0f));
    // Index 9 lies past the 5 volumes: the TimePoint entry still says 10, but the sample comes
    // from index 4, 1000 + 40 + 0 = 1040.
    main.window.currentTimePoint = 9;
    doc.writeERTTimePoint();
    const QByteArray ert = readBytes(dir.filePath(QStringLiteral("run1_plots.ert")));
    EXPECT_TRUE(ert.contains("TimePoint:   10\n")) << ert.toStdString();
    EXPECT_TRUE(ert.contains("  0   0   0   1040\n")) << "sample of volume 4: " << ert.toStdString();
}

TEST_F(DocumentPerVolume, BtcFileHoldsTheHeaderAndTheFittedBetas) {
    doc.NrOfPredictors = 2;
    doc.NrOfConfoundPredictors = 1;
    doc.fullNrOfPredictors = 3;
    TimeCoursePlotDlg* roi = addRoi(doc, main.window, {0, 0, 0, 1, 0, 0}, {1, 1, 2, 1, 1}, QVector<float>(20));
    // Two of the three predictors are conditions, so 12.5 and -3 are written. The 100 belongs to
    // the confound and the 99 lies beyond nrOfBetas; neither may appear.
    roi->betas = {12.5f, -3.0f, 100.0f, 99.0f};
    roi->nrOfBetas = 3;
    main.window.currentTimePoint = 2;
    doc.writeBTCTimePoint();
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("run1_ROI_betas.btc"))).toStdString(),
              "FileVersion:    1\nBetaMode:       PercentToBaseline\n\n"
              "TimePoint:      3\nNrOfROIs:       1\nROI:            1\nNrOfVoxels:     2\nNrOfCondBetas:  2\n"
              "12.5 -3 \n\n");
    // A count that differs from fullNrOfPredictors (2 against 3) drops the ROI's block, while
    // NrOfROIs still says 1.
    roi->nrOfBetas = 2; // the fit was lost: the ROI is left out
    main.window.currentTimePoint = 3;
    doc.writeBTCTimePoint();
    EXPECT_TRUE(readBytes(dir.filePath(QStringLiteral("run1_ROI_betas.btc")))
                    .endsWith("TimePoint:      4\nNrOfROIs:       1\n\n"));
}

TEST_F(DocumentPerVolume, FilesThatCanNotBeOpenedAreReportedAndRetried) {
    doc.TargetFolder = dir.filePath(QStringLiteral("missing")) + QLatin1Char('/');
    main.window.currentTimePoint = 0;
    doc.writeERTTimePoint();
    doc.writeBTCTimePoint();
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("ERROR: Can not open extended ROI time course file (.ERT) !"),
                           QStringLiteral("ERROR: Can not open ROI beta time course file (.BTC) !")}));
    // The folder now exists, so the same writer succeeds at volume 1 and must still put the header
    // first, although volume 0 has passed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("missing")));
    main.window.currentTimePoint = 1;
    doc.writeERTTimePoint();
    EXPECT_TRUE(readBytes(dir.filePath(QStringLiteral("missing/run1_plots.ert"))).startsWith("FileVersion: 1\n"))
        << "the first block that can be written starts the file";
}

TEST_F(DocumentPerVolume, FullDiskIsReported) {
    main.window.currentTimePoint = 0;
    doc.writeBTCTimePoint();
    main.window.currentTimePoint = 1;
    {
        FileSizeLimit limit(60);
        doc.writeBTCTimePoint();
    }
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("ERROR: Can not write ROI beta time course file (.BTC) !")});
}

} // namespace
