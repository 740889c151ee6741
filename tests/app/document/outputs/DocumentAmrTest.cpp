// The document's AMR files: the functional and in-plane slice images saved next to the project,
// and read back into the document and the views' colour tables.

#include "realtime/outputs/AmrFile.h"
#include "app/document/outputs/DocumentOutputsSupport.h"
#include "app/views/QtMendrelView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

// Saves small synthetic slice images through a document into a temporary folder and checks the
// bytes, names, messages and colour tables that result. SetUp gives the document three functional
// and three in-plane images, which saveAMRFile writes and readAMRFile loads again; the flag passed
// to both picks the in-plane list when true and the functional list when false. The document's
// LoadAMRFile carries the outcome from call to call: a save that works sets it, and a refused read
// empties it. Messages go to the recording dialog handler, so a test can compare their exact text.
class DocumentAmr : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        doc.projectType = QStringLiteral(".fmr");
        doc.TargetFolder = dir.path() + QLatin1Char('/');
        doc.fmrFileName = QStringLiteral("run1.fmr");
        doc.NrOfSlices = 3;
        QtMendrelView view(&doc);
        view.updateLUTs(); // the views draw with the document's grey levels and map colours
        // The functional images are 6 x 4 and the in-plane ones 12 x 8, with start levels 0, 10,
        // 20 against 68, 78, 88, so neither a swapped list nor a swapped slice can pass unnoticed.
        for (int s = 0; s < 3; s++)
            doc.slicePixmaps.append(slice(s, 6, 4));
        for (int s = 0; s < 3; s++)
            doc.inplanePixmaps.append(slice(s + 50, 12, 8));
    }

    // An image of grey-table colours: level (x + 3 y + 10 s) % 216 at (x, y).
    QImage slice(int s, int width, int height) const {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                // The remainder keeps the index within the 216 grey levels: pixel (5, 3) of slice
                // 2 gets 5 + 9 + 20 = 34, and pixel (11, 7) of in-plane image 52 gets 552 % 216 =
                // 120.
                const int level = (x + 3 * y + 10 * s) % 216;
                image.setPixel(x, y, qRgb(doc.greyLUT[0][level], doc.greyLUT[1][level], doc.greyLUT[2][level]));
            }
        return image;
    }

    RecordingDialogHandler dialogs;
    QTemporaryDir dir;
    ScopedMainWindow main;
    QtMendrelDoc doc;
};

TEST_F(DocumentAmr, InplaneFileFirstThenTheFunctionalOneThatTheProjectNames) {
    doc.saveAMRFile(true);
    EXPECT_EQ(doc.LoadAMRFile, QStringLiteral("run1_Inplane.amr"));
    doc.saveAMRFile(false);
    EXPECT_EQ(doc.LoadAMRFile, QStringLiteral("run1.amr"));
    // The length is given because the second byte is zero and would end a plain C string. The
    // literal is split because B is a hexadecimal digit, which the compiler would otherwise take
    // into the \x00 escape.
    EXPECT_TRUE(readBytes(dir.filePath(QStringLiteral("run1.amr")))
                    .startsWith(QByteArray("\x03\x00"
                                           "BM",
                                           4)));
    EXPECT_TRUE(readBytes(dir.filePath(QStringLiteral("run1_Inplane.amr"))).startsWith(QByteArray("\x03\x00", 2)));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(DocumentAmr, FailedSaveLeavesNoFileAndNoName) {
    // Two images now stand against NrOfSlices = 3, so the functional save fails before any file
    // appears; the message counts slices from one. The in-plane list stays complete, so the second
    // save fails only because its folder does not exist.
    doc.slicePixmaps.removeLast();
    doc.saveAMRFile(false);
    doc.TargetFolder = dir.filePath(QStringLiteral("missing")) + QLatin1Char('/');
    doc.saveAMRFile(true);
    EXPECT_EQ(dialogs.texts(), (QStringList{QStringLiteral("ERROR: Can not save .AMR file - slice image 3 is missing!"),
                                            QStringLiteral("ERROR: Can not open .AMR file for saving !")}));
    EXPECT_EQ(doc.LoadAMRFile, QStringLiteral("<none>"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("run1.amr"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList()) << "no temporary files either";
}

TEST_F(DocumentAmr, FullDiskKeepsTheEarlierFile) {
    const QString path = dir.filePath(QStringLiteral("run1.amr"));
    ASSERT_TRUE(writeBytes(path, "AMR file of an earlier run"));
    {
        // The inner block destroys the limit as soon as the save is over, so the checks below run
        // without it.
        FileSizeLimit limit(100); // the images are several hundred bytes
        doc.saveAMRFile(false);
    }
    ASSERT_EQ(dialogs.messages.size(), 1);
    // Only the start is compared, because the text inside the bracket is not fixed by this test.
    EXPECT_TRUE(
        dialogs.messages[0].text.startsWith(QStringLiteral("ERROR: Can not write .AMR file \"%1\" (").arg(path)))
        << dialogs.messages[0].text.toStdString();
    // The old bytes must survive whole: a save that emptied or partly overwrote the target before
    // failing would show here.
    EXPECT_EQ(readBytes(path), QByteArray("AMR file of an earlier run"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("run1.amr")});
    EXPECT_EQ(doc.LoadAMRFile, QStringLiteral("<none>"));
}

TEST_F(DocumentAmr, ReadBackGivesTheImagesAndTheColourTables) {
    doc.saveAMRFile(false);
    const QVector<QImage> saved = doc.slicePixmaps;
    // With the tables reset and the images cleared, whatever the checks below find must have come
    // from the file.
    viewColorTables = ViewColorTables();
    doc.slicePixmaps.clear();
    doc.readAMRFile(dir.filePath(QStringLiteral("run1.amr")), false);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    ASSERT_EQ(doc.slicePixmaps.size(), 3);
    // QImage's comparison also looks at the pixel format, so the saved images are brought to
    // RGB32, the format expected of the images read back.
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(doc.slicePixmaps[s], saved[s].convertToFormat(QImage::Format_RGB32)) << "slice " << s;
    for (int k = 0; k < 216; k++)
        EXPECT_EQ(viewColorTables.greyRed[k], doc.greyLUT[0][k]) << "grey level " << k;
    for (int j = 0; j < 20; j++)
        EXPECT_EQ(viewColorTables.mapGreen[j], doc.mapColorRamp[1][j]) << "map colour " << j;
}

TEST_F(DocumentAmr, SliceCountIsCheckedForFunctionalDocuments) {
    doc.saveAMRFile(false);
    const QString path = dir.filePath(QStringLiteral("run1.amr"));
    struct Case {
        const char* name;
        const char* projectType;
        int slices;
        QStringList messages;
        int images;
        QString loadAMRFile;
    };
    const std::vector<Case> cases = {
        {"exact count", ".fmr", 3, {}, 3, QStringLiteral("run1.amr")},
        {"more images than slices",
         ".fmr",
         2,
         {QStringLiteral("WARNING: Greater number of .AMR slices than .FMR volume size !")},
         3,
         QStringLiteral("run1.amr")},
        {"too few images", ".fmr", 4, {QStringLiteral("ERROR: Too few slices in .AMR file")}, 0, QString()},
        {"anatomical document", ".vmr", 4, {}, 3, QStringLiteral("run1.amr")},
    };
    // The same three-image file is read for each case; only the document's type and slice count
    // change. A count of 2 gives a warning but keeps all three images, 4 is refused, and the .vmr
    // document accepts the file although its count is 4 as well.
    for (const Case& c : cases) {
        dialogs.clear();
        doc.projectType = QString::fromLatin1(c.projectType);
        doc.NrOfSlices = c.slices;
        // The name is set and the in-plane list emptied before each read, so a refusal shows as a
        // cleared name and zero images, not as leftovers of the previous case.
        doc.LoadAMRFile = QStringLiteral("run1.amr");
        doc.inplanePixmaps.clear();
        doc.readAMRFile(path, true);
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        EXPECT_EQ(doc.inplanePixmaps.size(), c.images) << c.name;
        EXPECT_EQ(doc.LoadAMRFile, c.loadAMRFile) << c.name;
    }
}

TEST_F(DocumentAmr, DamagedFileIsRefusedAndChangesNothing) {
    doc.saveAMRFile(false);
    const QString path = dir.filePath(QStringLiteral("run1.amr"));
    const QByteArray whole = readBytes(path);
    // Losing the last five bytes damages only the third image. The first two can still be read,
    // which tests that the reader does not hand over a partial set.
    ASSERT_TRUE(writeBytes(path, whole.left(whole.size() - 5)));
    const QVector<QImage> before = doc.slicePixmaps;
    viewColorTables = ViewColorTables();
    doc.readAMRFile(path, false);
    EXPECT_EQ(dialogs.texts(),
              QStringList{
                  QStringLiteral("ERROR: The .AMR file \"%1\" is damaged - slice image 3 can not be read!").arg(path)});
    // The document still held its three images when the read began, so equality means the old list
    // was neither cleared nor partly replaced.
    EXPECT_EQ(doc.slicePixmaps, before);
    EXPECT_EQ(viewColorTables.greyRed[215], 0) << "the views' tables stay as they were";
    EXPECT_EQ(doc.LoadAMRFile, QString());
}

} // namespace
