// The document's ROI file: saving its ROI windows, and what loading a file does to the document.

#include "app/document/outputs/DocumentOutputsSupport.h"
#include "feedback/FeedbackDisplays.h"
#include "app/views/QtMendrelView.h"
#include "realtime/outputs/RoiFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

namespace {

// Checks the ROI file in both directions: saveROIs turns the document's ROI windows into text, and
// loadROIs turns text into new windows, maxima and a flag on the main window. Saved files are read
// with parseRoiFile or loaded into a second document, while load tests write their own text first.
// The shared run has 3 slices, 6 rows, 8 columns and 4 volumes. Voxels count from 0 and rectangles
// from 1. Whether rankings and maxima are saved depends on main window state that a test sets
// before saving.
class DocumentRoiFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fillRun(doc, dir.path(), 3, 6, 8, 4);
    }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc doc;
};

TEST_F(DocumentRoiFile, SavesEveryWindowUnderTheDefaultName) {
    TimeCoursePlotDlg* first = addRoi(doc, main.window, {2, 1, 0, 3, 1, 0, 2, 2, 0}, {1, 3, 4, 2, 3}, {});
    first->topVoxelRatio = 0.33f;
    first->topVoxelSelectionMode = 1;
    // The window has a ranking, yet the file must say SaveSortedVoxelList 0, because
    // bestVoxelSelection is not switched on in this test.
    first->sortedVoxelList = {2, 0, 1};
    TimeCoursePlotDlg* second = addRoi(doc, main.window, {7, 5, 2}, {3, 8, 8, 6, 6}, {});
    second->nrOfTCs = 0; // a window that lost its rectangle count still stores its voxels
    doc.saveROIs(QString());
    const QByteArray text = readBytes(dir.filePath(QStringLiteral("run1.roi")));
    EXPECT_TRUE(text.startsWith("FileVersion:           5\n\nSaveVoxelsInROIs:      1\n\n"
                                "SaveSortedVoxelList:   0\n\nSaveROIMaxPSC:         0\n\n"
                                "NrOfTCPlots:           2\n\n"))
        << text.toStdString();
    RoiFileContent read;
    // The grid is given as columns, rows, slices, the reverse of the order fillRun takes.
    ASSERT_EQ(parseRoiFile(QString::fromLatin1(text), VolumeGrid{8, 6, 3}, read).status, RoiFileStatus::Read);
    ASSERT_EQ(read.plots.size(), 2);
    // The second window had nrOfTCs 0, but its block must still hold one time course for the voxel
    // to survive.
    ASSERT_EQ(read.plots[1].timeCourses.size(), 1);
    const RoiFileTimeCourse& tc = read.plots[0].timeCourses[0];
    EXPECT_EQ(tc.columns, (QVector<int>{2, 3, 2}));
    EXPECT_EQ(tc.rows, (QVector<int>{1, 1, 2}));
    EXPECT_EQ(tc.slices, (QVector<int>{0, 0, 0}));
    EXPECT_EQ((std::vector<int>{tc.fromSlice, tc.left, tc.right, tc.top, tc.bottom}),
              (std::vector<int>{1, 3, 4, 2, 3}));
    EXPECT_EQ(read.plots[1].timeCourses[0].columns, QVector<int>{7});
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The neurofeedback display as far as ROI files use it: its three maxima, and taking them over.
class MaximaDisplay : public NeurofeedbackDisplay {
public:
    FeedbackType feedbackType() const override { return FeedbackType::Thermometer; }
    QImage displayImage() const override { return QImage(); }
    float pongValue() const override { return 0.0f; }
    int targetLevel() const override { return 0; }
    void repaintDisplay() override {}
    void updateSVMOutputOption() override {}
    void checkDelayedFeedback() override {}
    // Holds three values and does not check the index, so roi must be 0 to 2. A fourth ROI has to
    // be mapped to index 2 by the caller.
    float feedbackMaximum(int roi) const override { return maxima[roi]; }
    void loadMaxPSCValues() override { loads++; }
    float maxima[3] = {1.5f, 2.25f, 3.125f};
    // Counts the calls of loadMaxPSCValues, so a test can see that loading a file told the display
    // once.
    int loads = 0;
};

TEST_F(DocumentRoiFile, WithTheFeedbackDisplayOpenEveryBlockCarriesItsMaximum) {
    MaximaDisplay display;
    main.window.neurofeedbackDlg = &display;
    // Four ROIs, one more than there are maxima, so the last one shows what happens past the
    // third.
    for (int i = 0; i < 4; i++)
        addRoi(doc, main.window, {i, 0, 0}, {1, i + 1, i + 2, 1, 2}, {});
    doc.saveROIs(QString());
    const QByteArray text = readBytes(dir.filePath(QStringLiteral("run1.roi")));
    EXPECT_TRUE(text.contains("SaveROIMaxPSC:         1\n")) << text.toStdString();
    RoiFileContent read;
    ASSERT_EQ(parseRoiFile(QString::fromLatin1(text), VolumeGrid{8, 6, 3}, read).status, RoiFileStatus::Read);
    ASSERT_EQ(read.plots.size(), 4);
    const float expected[4] = {1.5f, 2.25f, 3.125f, 3.125f}; // later ROIs carry that of ROI 3
    // Exact comparison works because these values are sums of powers of two and survive the way
    // through decimal text unchanged.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(read.plots[i].timeCourses[0].maxPSC, expected[i]) << i;

    // Loading gives the document the first three maxima and lets the display take them over.
    QtMendrelDoc other;
    fillRun(other, dir.path(), 3, 6, 8, 4);
    other.loadROIs(dir.filePath(QStringLiteral("run1.roi")));
    EXPECT_EQ(other.maxPSC[0], 1.5f);
    EXPECT_EQ(other.maxPSC[1], 2.25f);
    EXPECT_EQ(other.maxPSC[2], 3.125f);
    // The display is reached through the main window, not through the document, so loading into
    // another document informs it as well.
    EXPECT_EQ(display.loads, 1);
    // The display is a local of this test and the main window belongs to the fixture, so the
    // pointer must be cleared before the display goes out of scope.
    main.window.neurofeedbackDlg = nullptr;
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentRoiFile, SaveFailuresAreReportedAndKeepTheOldFile) {
    addRoi(doc, main.window, {2, 1, 0}, {1, 3, 3, 2, 2}, {});
    // The folder does not exist, so this save fails on opening and gives the first message.
    doc.saveROIs(dir.filePath(QStringLiteral("missing/rois.roi")));
    const QString path = dir.filePath(QStringLiteral("kept.roi"));
    ASSERT_TRUE(writeBytes(path, "earlier ROIs"));
    {
        // The first two header entries already take more than 40 bytes, so this save opens its
        // output but can not finish it. The old text must come through whole, which rules out
        // writing straight over the existing file.
        FileSizeLimit limit(40);
        doc.saveROIs(path);
    }
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("ERROR: Can not open .roi file for saving selected regions-of-interest !"));
    EXPECT_TRUE(
        dialogs.messages[1].text.startsWith(QStringLiteral("ERROR: Can not write .roi file \"%1\" (").arg(path)))
        << dialogs.messages[1].text.toStdString();
    EXPECT_EQ(readBytes(path), QByteArray("earlier ROIs"));
}

TEST_F(DocumentRoiFile, SavedRoisLoadBackWithTheirRanking) {
    TimeCoursePlotDlg* first = addRoi(doc, main.window, {2, 1, 0, 3, 1, 0, 2, 2, 0}, {1, 3, 4, 2, 3}, {});
    // The file stores the ratio in percent, so 0.33 has to come back as exactly the same float
    // after being scaled up and down again.
    first->topVoxelRatio = 0.33f;
    first->topVoxelSelectionMode = 2;
    first->sortedVoxelList = {2, 0, 1};
    TimeCoursePlotDlg* second = addRoi(doc, main.window, {7, 5, 2, 6, 5, 2}, {3, 7, 8, 6, 6}, {});
    second->topVoxelRatio = 1.0f;
    second->topVoxelSelectionMode = 0;
    second->sortedVoxelList = {1, 0};
    // Switches on the saving of the rankings. Without it the file carries no sorted lists and the
    // comparison of sortedVoxelList at the end would fail.
    main.window.bestVoxelSelection = true;
    doc.saveROIs(QString());
    ASSERT_TRUE(readBytes(dir.filePath(QStringLiteral("run1.roi"))).contains("SaveSortedVoxelList:   1\n"));

    // A fresh document of the same run reads the file as its own.
    QtMendrelDoc reloaded;
    QTemporaryDir other;
    // Same grid as the saving document, since voxels are checked against the volume on loading,
    // but a folder of its own.
    fillRun(reloaded, other.path(), 3, 6, 8, 4);
    QtMendrelView view(&reloaded);
    main.window.functionalDoc = &reloaded;
    main.window.functionalView = &view;
    reloaded.loadROIs(dir.filePath(QStringLiteral("run1.roi")));
    // The view and the reloaded document are locals that end before the main window does, so both
    // pointers are cleared right after the load.
    main.window.functionalView = nullptr;
    main.window.functionalDoc = nullptr;

    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(reloaded.roiPlots.size(), 2);
    // Compares window by window in list order, so the order of the ROIs in the file has to be kept
    // too.
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(r);
        const TimeCoursePlotDlg* saved = doc.roiPlots[r];
        const TimeCoursePlotDlg* read = reloaded.roiPlots[r];
        EXPECT_EQ(read->voxelX, saved->voxelX);
        EXPECT_EQ(read->voxelY, saved->voxelY);
        EXPECT_EQ(read->voxelZ, saved->voxelZ);
        EXPECT_EQ(
            (std::vector<int>{read->fromSlice[0], read->left[0], read->right[0], read->top[0], read->bottom[0]}),
            (std::vector<int>{saved->fromSlice[0], saved->left[0], saved->right[0], saved->top[0], saved->bottom[0]}));
        EXPECT_EQ(read->topVoxelRatio, saved->topVoxelRatio);
        EXPECT_EQ(read->topVoxelSelectionMode, saved->topVoxelSelectionMode);
        EXPECT_EQ(read->sortedVoxelList, saved->sortedVoxelList);
    }
}

TEST_F(DocumentRoiFile, LoadTakesTheMaximaOfTheFirstThreePlotBlocks) {
    // The first plot block has no voxels and makes no ROI, yet its MaxPSC is that of ROI 1.
    const QString path = dir.filePath(QStringLiteral("maxima.roi"));
    QByteArray text = "FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 1\nNrOfTCPlots: 4\n";
    // Four values for three places: 9.5 must not end up in maxPSC.
    const char* maxima[] = {"1.5", "2.75", "3.25", "9.5"};
    for (const char* m : maxima)
        text += QByteArray("NrOfTCs: 1\nFromSlice: 1\nLeft: 1\nRight: 1\nTop: 1\nBottom: 1\nNrOfVoxels: 0\nMaxPSC: ") +
                m + "\n\n";
    ASSERT_TRUE(writeBytes(path, text));
    doc.loadROIs(path);
    EXPECT_EQ(doc.maxPSC[0], 1.5f);
    EXPECT_EQ(doc.maxPSC[1], 2.75f);
    EXPECT_EQ(doc.maxPSC[2], 3.25f);
    EXPECT_EQ(doc.NrOfROIs, 0) << "blocks without voxels make no ROI";
    // The flag is set even though no ROI was made, in contrast to a refused file, which leaves it
    // alone.
    EXPECT_TRUE(main.window.functionalVolumeOutdated) << "the anatomical ROI volume is rebuilt when next drawn";
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentRoiFile, LoadMakesAWindowOfEveryBlockThatYieldsVoxels) {
    QtMendrelView view(&doc);
    main.window.functionalDoc = &doc;
    main.window.functionalView = &view;
    struct Case {
        const char* name;
        QByteArray text;
        QVector<int> voxels;     // column, row, slice triples
        std::vector<int> stored; // FromSlice, Left, Right, Top, Bottom
        float firstMean;         // the run's samples rise by 10 per volume
        QList<int> sortedVoxels;
    };
    // Each mean is that of the voxels' samples at volume 0, 1000 + index, with index = slice * 48
    // + row * 8 + column. The first case has indices 58 and 59, mean 1058.5. In the second, Right
    // and Bottom are exclusive: Left 1 to Right 3 gives columns 0 and 1, Top 5 to Bottom 6 gives
    // row 4, so indices 32 and 33, mean 1032.5. In the third, voxel lines have no slice; FromSlice
    // 3 supplies slice 2, index 96 + 40 + 7 = 143.
    const std::vector<Case> cases = {
        {"voxels with their ranking",
         "FileVersion: 5\nSaveVoxelsInROIs: 1\nSaveSortedVoxelList: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\n"
         "NrOfTCs: 1\nFromSlice: 2\nLeft: 3\nRight: 5\nTop: 2\nBottom: 3\nNrOfVoxels: 2\n2 1 1\n3 1 1\n"
         "TopVoxelRatio: 50\nTopVoxelSelectionMode: 1\nSortedVoxelList: 1 0\n\n",
         {2, 1, 1, 3, 1, 1},
         {2, 3, 5, 2, 3},
         1058.5f,
         {1, 0}},
        {"rectangle only",
         "FileVersion: 4\nSaveVoxelsInROIs: 0\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 1\n"
         "Left: 1\nRight: 3\nTop: 5\nBottom: 6\n\n",
         {0, 4, 0, 1, 4, 0},
         {1, 1, 3, 5, 6},
         1032.5f,
         {}},
        {"version 3 voxels on the rectangle's slice",
         "FileVersion: 3\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 0\nNrOfTCPlots: 1\nNrOfTCs: 1\nFromSlice: 3\n"
         "Left: 8\nRight: 9\nTop: 6\nBottom: 7\nNrOfVoxels: 1\n7 5\n\n",
         {7, 5, 2},
         {3, 8, 9, 6, 7},
         1143.0f,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("load.roi"));
        ASSERT_TRUE(writeBytes(path, c.text));
        // The document is kept from case to case, so each load must add one window to those of the
        // cases before it.
        const qsizetype before = doc.roiPlots.size();
        doc.loadROIs(path);
        ASSERT_EQ(doc.roiPlots.size(), before + 1) << "loaded ROIs are added to those already there";
        EXPECT_EQ(doc.NrOfROIs, doc.roiPlots.size());
        const TimeCoursePlotDlg* roi = doc.roiPlots.last();
        QVector<int> voxels;
        // value(i) gives 0 for a missing entry, so row or slice lists that are too short show up
        // as a mismatch and not as a read past the end.
        for (int i = 0; i < roi->voxelX.size(); i++)
            voxels << roi->voxelX[i] << roi->voxelY.value(i) << roi->voxelZ.value(i);
        EXPECT_EQ(voxels, c.voxels);
        EXPECT_EQ((std::vector<int>{roi->fromSlice[0], roi->left[0], roi->right[0], roi->top[0], roi->bottom[0]}),
                  c.stored);
        // One mean per volume of the run, computed on loading from the document's own data, as the
        // file holds no time course.
        EXPECT_EQ(roi->values,
                  (QVector<float>{c.firstMean, c.firstMean + 10.0f, c.firstMean + 20.0f, c.firstMean + 30.0f}));
        EXPECT_EQ(roi->sortedVoxelList, c.sortedVoxels);
        // A block without a ranking leaves the mode at -1, which keeps it apart from the stored
        // mode 0.
        EXPECT_EQ(roi->topVoxelSelectionMode, c.sortedVoxels.isEmpty() ? -1 : 1);
        if (!c.sortedVoxels.isEmpty()) {
            // The file says 50, a percentage, and the window keeps a fraction.
            EXPECT_EQ(roi->topVoxelRatio, 0.5f);
        }
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    // The view is a local of this test and must not stay known to the main window after it is
    // gone.
    main.window.functionalView = nullptr;
}

TEST_F(DocumentRoiFile, LoadRefusesFilesItCanNotUse) {
    // A valid beginning for one ROI whose rectangle lies inside the volume. The cases add the part
    // that makes the file unusable, so each refusal comes from that part alone.
    const QString header = QStringLiteral("FileVersion: 4\nSaveVoxelsInROIs: 1\nSaveROIMaxPSC: 1\nNrOfTCPlots: 1\n"
                                          "NrOfTCs: 1\nFromSlice: 1\nLeft: 1\nRight: 2\nTop: 1\nBottom: 2\n");
    struct Case {
        const char* name;
        const char* file;
        QString text;
        QString message;
    };
    // The short file promises two voxels and holds one. The outside voxel has column 8, one past
    // the last column 7, and its block carries a MaxPSC of 7.0 that must not reach the document.
    const std::vector<Case> cases = {
        {"missing file", "missing.roi", QString(),
         QStringLiteral("ERROR: Can not open .ROI file for loading previously defined regions-of-interest !")},
        {"version 6", "six.roi", QStringLiteral("FileVersion:           6\n"),
         QStringLiteral("ERROR - Incompatible file version \"6\". Can only read file version \"3\" - \"5\" files.")},
        {"cut short", "short.roi", header + QStringLiteral("NrOfVoxels: 2\n1 1 0\n"),
         QStringLiteral("ERROR: The .ROI file \"%1\" ends before its last region-of-interest - no "
                        "regions-of-interest loaded!")},
        {"voxel outside", "outside.roi", header + QStringLiteral("NrOfVoxels: 1\n8 1 0\nMaxPSC: 7.0\n"),
         QStringLiteral("ERROR: The .ROI file \"%1\" holds a voxel or rectangle outside the functional volume - no "
                        "regions-of-interest loaded!")},
        {"invalid count", "count.roi", header + QStringLiteral("NrOfVoxels: -4\n"),
         QStringLiteral("ERROR: The .ROI file \"%1\" holds the invalid entry \"-4\" - no regions-of-interest "
                        "loaded!")},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        // The case without text is the missing file, so nothing is written for it.
        if (!c.text.isEmpty()) {
            ASSERT_TRUE(writeBytes(path, c.text.toLatin1())) << c.name;
        }
        // Reset for every case, so that a flag set by one load can not be mistaken for the result
        // of the next.
        main.window.functionalVolumeOutdated = false;
        doc.loadROIs(path);
        // Just the messages with a place for the path get it filled in, since QString::arg warns
        // when there is no place marker.
        EXPECT_EQ(dialogs.texts(),
                  QStringList{c.message.contains(QLatin1String("%1")) ? c.message.arg(path) : c.message})
            << c.name;
        // The document started with 2.0, so the 7.0 of the refused file would be noticed here.
        EXPECT_EQ(doc.maxPSC[0], 2.0f) << c.name << ": nothing of the file is taken";
        EXPECT_FALSE(main.window.functionalVolumeOutdated) << c.name;
    }
}

} // namespace
