// The slice view as a widget on small synthetic documents: render dispatch, painting scaled and
// unscaled, the overlays, the mouse gestures (band, Alt zoom, Control toggle, anatomical ROI),
// keyboard stepping and "Save as BMP".

#include "app/views/QtMendrelView.h"
#include "app/window/HTMLInfosDlg.h"
#include "app/window/Kestrion.h"
#include "app/document/QtMendrelDoc.h"
#include "support/RecordingDialogHandler.h"
#include "app/plots/RenderArea.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Through the application, so that the main window's event filter sees the modifiers first.
void sendMouse(QWidget& widget, QEvent::Type type, QPoint position, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The event needs the position in both widget and global coordinates. sendEvent delivers it
    // before returning and does not take ownership, so an event on the stack is enough.
    QMouseEvent event(type, QPointF(position), widget.mapToGlobal(QPointF(position)), button, buttons, modifiers);
    QCoreApplication::sendEvent(&widget, &event);
}

// The move is sent even when press and release are the same point, so a plain click takes the same
// path as a drag. During the move no button changes but the left one is held; at the release none
// is held any more.
void click(QWidget& widget, QPoint press, QPoint release, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    sendMouse(widget, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton, modifiers);
    sendMouse(widget, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton, modifiers);
    sendMouse(widget, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton, modifiers);
}

int countPixels(const QImage& image, QRect area, QRgb colour) {
    int count = 0;
    // Clipping keeps pixel() inside the image. QRect::bottom() and right() are the last row and
    // column, not one past them, hence the <= below; an area wholly outside gives no passes and a
    // count of 0.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            count += image.pixel(x, y) == colour ? 1 : 0;
    return count;
}

// A functional run of 6 slices of 8 x 8 voxels in a 3 x 2 mosaic, 3 volumes, one map shown.
class FunctionalView : public ::testing::Test {
protected:
    static constexpr int X = 8, Y = 8, N = 6;
    void SetUp() override {
        doc.projectType = QStringLiteral(".fmr");
        doc.fmrFilePath = dir.filePath(QStringLiteral("run1.fmr"));
        doc.ResolutionX = X;
        doc.ResolutionY = Y;
        doc.NrOfSlices = N;
        doc.NrOfVolumes = 3;
        doc.NrOfColumns = 3;
        doc.NrOfRows = 2;
        doc.allocateVolumes();
        // The three volumes are identical, so a ROI curve is flat, and a sample gives its voxel's
        // index directly: voxel (5, 6, 0) holds 1000 + 6 * 8 + 5 = 1053.
        for (int v = 0; v < 3; v++)
            for (int i = 0; i < X * Y * N; i++)
                doc.volumeData[v][i] = static_cast<unsigned short>(1000 + i);
        // Slice z has the grey 20 + z, so a single background pixel tells which slice a tile
        // shows.
        for (int z = 0; z < N; z++) {
            QImage image(X, Y, QImage::Format_RGB32);
            image.fill(qRgb(20 + z, 20 + z, 20 + z));
            doc.slicePixmaps.append(image);
        }
        doc.ShowAMRFile = true;
        doc.NrOfContrasts = 1;
        doc.contrastSelected = {1};
        doc.nrOfUsableContrasts = 1;
        doc.mapValues = static_cast<float*>(std::calloc(static_cast<std::size_t>(X * Y * N), sizeof(float)));
        // With a minimum cluster of 1, a single voxel over the threshold is drawn, and tests can
        // set voxels one at a time.
        doc.ClusterSizePixels = 1;
        // The call takes no arguments, so the contrast selection above has to be in place first.
        doc.selectContrastMaps();
        for (int pane = 0; pane < 3; pane++) {
            window.timeCourseAreas[pane] = new RenderArea(&window);
            window.betaPlotAreas[pane] = new RenderArea(&window);
        }
        window.functionalDoc = &doc;
        window.functionalView = &view;
        // The colour tables must be filled before the first rendering, as the tests compare exact
        // map colours.
        view.updateLUTs();
    }
    void TearDown() override {
        // The list is copied and the original emptied first, so the document does not list windows
        // that are being deleted.
        const QList<TimeCoursePlotDlg*> rois = doc.roiPlots;
        doc.roiPlots.clear();
        doc.NrOfROIs = 0;
        qDeleteAll(rois);
        inputState = InputState();
    }
    // Gives write access to the raw map at (z * 8 + y) * 8 + x, so (3, 1, 1) is index 201. A new
    // value reaches the picture through refresh().
    float& mapAt(int z, int x, int y) { return doc.mapValues[(z * Y + y) * X + x]; }
    // The overlays are derived from the raw maps and the picture from the overlays, so the order
    // of the two calls matters.
    void refresh() {
        doc.updateMapOverlays();
        view.slotDocumentChanged();
    }
    // Goes through a real file, so the tests see the coordinates as stored on disk and not the
    // window's own fields.
    QString savedROIText() {
        const QString path = dir.filePath(QStringLiteral("rois.roi"));
        doc.saveROIs(path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromLatin1(file.readAll());
    }
    // Takes the first match in the text, which is the first ROI when several are saved. A missing
    // key gives -1000, a value no coordinate in these tests can have.
    static int keyValue(const QString& text, const QString& key) {
        const QRegularExpressionMatch match = QRegularExpression(key + QStringLiteral(":\\s+(-?\\d+)")).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1000;
    }

    QTemporaryDir dir;
    RecordingDialogHandler dialogs;
    Kestrion window;
    QtMendrelDoc doc;
    QtMendrelView view{&doc};
};

TEST_F(FunctionalView, RendersTheMosaicWithTheMapAndPaintsOverlaysOnACopy) {
    // A value exactly at the threshold must already be drawn. Tile 2 starts at x = 16, so voxel
    // (5, 4) appears at (21, 4), in the colour of the weakest map value.
    mapAt(2, 5, 4) = doc.Threshold; // slice 2 is tile 2
    // The second row of tiles starts at y = 8, which puts voxel (1, 1) at (1, 9).
    mapAt(3, 1, 1) = 9.0f;          // slice 3 is tile 3 (second row)
    refresh();
    ASSERT_EQ(view.renderedImage.size(), QSize(3 * X, 2 * Y));
    EXPECT_EQ(view.renderedImage.pixel(2 * X + 5, 4), qRgb(255, 75, 0));
    EXPECT_EQ(view.renderedImage.pixel(1, Y + 1), qRgb(255, 255, 0));
    EXPECT_EQ(view.renderedImage.pixel(X + 1, 1), qRgb(21, 21, 21));

    // Unscaled painting: the grooves appear on screen, never in the rendered picture.
    view.resize(view.renderedImage.size());
    // A deep copy, so that drawing into the view's picture could not change the reference along
    // with it.
    const QImage before = view.renderedImage.copy();
    // Painting more than once would show overlays building up in the picture.
    for (int paint = 0; paint < 3; paint++) {
        const QImage screen = view.grab().toImage();
        EXPECT_EQ(screen.pixel(X - 1, 3), qRgb(255, 255, 255)) << "groove at the tile boundary, paint " << paint;
    }
    EXPECT_EQ(view.renderedImage, before);

    // Scaled twice: each picture pixel becomes a 2 x 2 square; a wider widget leaves a dark band.
    view.resize(2 * 3 * X + 10, 2 * 2 * Y);
    // The widget is 58 x 32 for a picture of 24 x 16, so the height limits the scale to 2. The
    // picture is then 48 pixels wide, and x = 53 lies in the band beside it.
    const QImage scaled = view.grab().toImage();
    // Picture pixel (21, 4) covers x 42..43 and y 8..9; the far corner (43, 9) is read, which a
    // smaller scale would miss.
    EXPECT_EQ(scaled.pixel(2 * (2 * X + 5) + 1, 2 * 4 + 1), qRgb(255, 75, 0));
    EXPECT_EQ(scaled.pixel(2 * 3 * X + 5, 10), qRgb(50, 50, 50));
}

TEST_F(FunctionalView, DispatchByDocumentType) {
    refresh();
    const QImage first = view.renderedImage.copy();
    // Without valid slice images the old picture stays.
    doc.ShowAMRFile = false;
    // Slice 0 is recoloured so that any new rendering would differ from the reference; an equal
    // picture then proves that none took place.
    doc.slicePixmaps[0].fill(qRgb(200, 0, 0));
    view.slotDocumentChanged();
    EXPECT_EQ(view.renderedImage, first);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // An unknown type is reported once, and the old picture is kept rather than cleared.
    doc.projectType = QStringLiteral(".xyz");
    view.slotDocumentChanged();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("ERROR: unknown file type for rendering image"));
    EXPECT_EQ(view.renderedImage, first);
    doc.projectType = QStringLiteral(".fmr");

    // An in-plane document gets tiles but no overlay.
    mapAt(0, 0, 0) = 9.0f;
    doc.projectType = QStringLiteral(".amr");
    // ShowAMRFile is still false here, yet the new colour of slice 0 appears: that flag guards the
    // functional type, not this one.
    doc.nrOfSliceImages = N;
    view.slotDocumentChanged();
    EXPECT_EQ(view.renderedImage.pixel(0, 0), qRgb(200, 0, 0));
    doc.projectType = QStringLiteral(".fmr");
}

TEST_F(FunctionalView, BandMakesTheROIWhoseFileSaysLeft4Right8) {
    refresh();
    // At this size one widget pixel is one voxel, so mouse positions can be given in voxels plus
    // the tile's offset.
    view.resize(view.renderedImage.size());
    // From voxel (3, 2) to voxel (7, 5) of tile 1 (slice 1).
    click(view, QPoint(X + 3, 2), QPoint(X + 7, 5));
    ASSERT_EQ(doc.roiPlots.size(), 1);
    // The reference stays usable after the second drag because the ROI is redefined in place, not
    // replaced.
    const TimeCoursePlotDlg& roi = *doc.roiPlots[0];
    std::vector<int> columns(roi.voxelX.begin(), roi.voxelX.end());
    EXPECT_EQ(*std::min_element(columns.begin(), columns.end()), 3);
    EXPECT_EQ(*std::max_element(columns.begin(), columns.end()), 6);
    // The release point is exclusive: columns 3..6 and rows 2..4, 4 * 3 = 12 voxels.
    EXPECT_EQ(roi.voxelX.size(), 4 * 3);
    for (int z : roi.voxelZ)
        EXPECT_EQ(z, 1);
    const QString text = savedROIText();
    // The file counts from 1 and stores right and bottom one past the end: columns 3..6 become 4
    // and 8, rows 2..4 become 3 and 6, slice 1 becomes 2.
    EXPECT_EQ(keyValue(text, QStringLiteral("Left")), 4) << text.toStdString();
    EXPECT_EQ(keyValue(text, QStringLiteral("Right")), 8);
    EXPECT_EQ(keyValue(text, QStringLiteral("Top")), 3);
    EXPECT_EQ(keyValue(text, QStringLiteral("Bottom")), 6);
    EXPECT_EQ(keyValue(text, QStringLiteral("FromSlice")), 2);

    // Dragged the other way round: the same voxels (the ROI is redefined without Shift).
    const QVector<int> xs = roi.voxelX, ys = roi.voxelY;
    click(view, QPoint(X + 7, 5), QPoint(X + 3, 2));
    ASSERT_EQ(doc.roiPlots.size(), 1);
    EXPECT_EQ(doc.roiPlots[0]->voxelX, xs);
    EXPECT_EQ(doc.roiPlots[0]->voxelY, ys);

    // A click without movement gives the one voxel under it.
    inputState.shiftHeld = true;
    // Tile 2 of the second row is slice 3 + 2 = 5. A band of no size has to be widened to one
    // voxel, or the ROI would be empty.
    click(view, QPoint(2 * X + 4, Y + 6), QPoint(2 * X + 4, Y + 6));
    inputState.shiftHeld = false;
    ASSERT_EQ(doc.roiPlots.size(), 2);
    EXPECT_EQ(doc.roiPlots[1]->voxelX, QVector<int>{4});
    EXPECT_EQ(doc.roiPlots[1]->voxelY, QVector<int>{6});
    EXPECT_EQ(doc.roiPlots[1]->voxelZ, QVector<int>{5});
}

TEST_F(FunctionalView, AltClickZoomsOneSliceAndBack) {
    refresh();
    view.resize(view.renderedImage.size());
    click(view, QPoint(3, 3), QPoint(4, 4)); // the ROI of voxel (3, 3) on slice 0
    ASSERT_EQ(doc.roiPlots.size(), 1);
    // Eight pixels per voxel, so that the width of a line can be measured. The outline of voxel
    // (3, 3) then has its left edge at x = 24 and its top and bottom edges at 24 and 32.
    view.resize(8 * 3 * X, 8 * 2 * Y);
    const QImage mosaic = view.grab().toImage();
    // The probe row below is y = 28, halfway between top and bottom edge, so it crosses the left
    // edge alone.
    const QRgb roiColour = window.roiColorOf(0).rgb();
    // The left edge of the outline, crossed by one pixel row: its width in pixels.
    const int mosaicWidth = countPixels(mosaic, QRect(8 * 3 - 4, 8 * 3 + 4, 9, 1), roiColour);

    // Alt is set in inputState, not in the events' modifiers.
    inputState.altHeld = true;
    // A tile is 64 pixels wide here, so x = 74 falls into tile 1, slice 1.
    sendMouse(view, QEvent::MouseButtonPress, QPoint(8 * X + 10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(8 * X + 10, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doc.zoomedSlice, 1);
    EXPECT_EQ(doc.firstMosaicSlice, 1);
    EXPECT_EQ(doc.NrOfColumns, 1);
    EXPECT_EQ(doc.NrOfRows, 1);
    // The picture shrinks to one slice, and its grey of 21 confirms that this is slice 1.
    ASSERT_EQ(view.renderedImage.size(), QSize(X, Y));
    EXPECT_EQ(view.renderedImage.pixel(0, 0), qRgb(21, 21, 21));

    // Scroll back to slice 0: the ROI shows with the wider pen and without grooves.
    inputState.altHeld = false;
    // Paging changes the slice shown within the zoom. Alt is released first so that the key
    // arrives on its own.
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_EQ(doc.firstMosaicSlice, 0);
    // An 8 x 8 picture in a 512 x 512 widget gives 64 pixels per voxel, the s used below.
    view.resize(8 * 8 * X, 8 * 8 * Y);
    const QImage zoomed = view.grab().toImage();
    const int s = 64;
    // The left edge is now at 64 * 3 = 192. The row lies 8 pixels below the top edge, clear of its
    // pen width, and spans 186..198.
    const int zoomWidth = countPixels(zoomed, QRect(s * 3 - 6, s * 3 + 8, 13, 1), roiColour);
    EXPECT_EQ(mosaicWidth, 3);
    EXPECT_EQ(zoomWidth, 5);
    // A row through the middle of the widget would cross any vertical groove, so a count of zero
    // white pixels rules them out.
    EXPECT_EQ(countPixels(zoomed, QRect(0, 8 * 8 * Y / 2, 8 * 8 * X, 1), qRgb(255, 255, 255)), 0);

    inputState.altHeld = true;
    sendMouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
    // The second Alt-click ends the zoom: -1 stands for no zoomed slice, and the 3 x 2 mosaic
    // returns with slice 0 first.
    EXPECT_EQ(doc.zoomedSlice, -1);
    EXPECT_EQ(doc.firstMosaicSlice, 0);
    EXPECT_EQ(doc.NrOfColumns, 3);
    EXPECT_EQ(doc.NrOfRows, 2);
    EXPECT_EQ(doc.roiPlots.size(), 1) << "Alt-clicks make no ROI";
}

TEST_F(FunctionalView, ForwardAndBackKeysStayWithinTheZoomedRun) {
    refresh();
    // The zoom is set up directly: a zoomedSlice of 0 or more and a mosaic of one tile. The keys
    // move firstMosaicSlice.
    doc.zoomedSlice = N - 1;
    doc.firstMosaicSlice = N - 1;
    doc.NrOfColumns = doc.NrOfRows = 1;
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(doc.firstMosaicSlice, N - 1);
    // The step past the end is refused and also recorded in this flag.
    EXPECT_TRUE(view.lastSliceReached);
    doc.firstMosaicSlice = 0;
    QTest::keyClick(&view, Qt::Key_Minus);
    EXPECT_EQ(doc.firstMosaicSlice, 0);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(doc.firstMosaicSlice, 1);
    // Outside the zoom the functional view takes no keys.
    doc.zoomedSlice = -1;
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(doc.firstMosaicSlice, 1);
}

TEST_F(FunctionalView, ControlClickTogglesAVoxelOfTheSelectedROIInTheZoom) {
    refresh();
    view.resize(view.renderedImage.size());
    // Press and release at one point, so the ROI starts with a single voxel.
    click(view, QPoint(2, 2), QPoint(2, 2)); // the one-voxel ROI (2, 2, 0)
    ASSERT_EQ(doc.roiPlots.size(), 1);
    TimeCoursePlotDlg& roi = *doc.roiPlots[0];

    click(view, QPoint(5, 5), QPoint(5, 5), Qt::ControlModifier);
    EXPECT_EQ(roi.voxelX.size(), 1) << "no zoom: nothing happens";

    doc.zoomedSlice = 0;
    doc.NrOfColumns = doc.NrOfRows = 1;
    // The picture must be rendered again as one 8 x 8 tile before the resize; otherwise mouse
    // positions would still be scaled to the mosaic.
    view.slotDocumentChanged();
    view.resize(X, Y);
    // A voxel not yet in the ROI is appended, after the existing ones, and the curve is computed
    // again from both.
    click(view, QPoint(5, 6), QPoint(5, 6), Qt::ControlModifier);
    ASSERT_EQ(roi.voxelX.size(), 2);
    EXPECT_EQ(roi.voxelX[1], 5);
    EXPECT_EQ(roi.voxelY[1], 6);
    // Here (1018 + 1053) / 2 = 1035.5.
    EXPECT_EQ(roi.voxelZ[1], 0);
    // Mean of the two voxels' samples 1000 + index.
    EXPECT_FLOAT_EQ(roi.values[0], (1000.0f + 2 * X + 2 + 1000.0f + 6 * X + 5) / 2.0f);
    // A voxel already in the ROI is taken out, and the rest move up in the list.
    click(view, QPoint(2, 2), QPoint(2, 2), Qt::ControlModifier);
    ASSERT_EQ(roi.voxelX.size(), 1);
    EXPECT_EQ(roi.voxelX[0], 5);
    click(view, QPoint(5, 6), QPoint(5, 6), Qt::ControlModifier);
    // Removing the last voxel is refused, so a ROI cannot become empty this way.
    EXPECT_EQ(roi.voxelX.size(), 1) << "the only voxel stays";
}

TEST_F(FunctionalView, SaveAsBMPWritesTheRenderedPicture) {
    refresh();
    const QString chosen = dir.filePath(QStringLiteral("picture"));
    // The first answer has no suffix and gets one; the second already ends in BMP, which must be
    // recognised whatever its case.
    dialogs.fileAnswers = {chosen, dir.filePath(QStringLiteral("upper.BMP"))};
    view.slotSaveAsBMP();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{QStringLiteral("Save Bitmap File")});
    QImage saved(chosen + QStringLiteral(".bmp"));
    ASSERT_FALSE(saved.isNull());
    // The reader may choose another pixel format, so the loaded image is converted before the
    // comparison.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), view.renderedImage);
    view.slotSaveAsBMP();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("upper.BMP"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("upper.BMP.bmp"))));
    // Cancel writes nothing.
    view.slotSaveAsBMP();
    // Both answers are used up, so the third call gets no file name, which counts as a cancel. The
    // folder then still holds the two files from before.
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("*.bmp"), QStringLiteral("*.BMP")}).size(), 2);
}

TEST_F(FunctionalView, MosaicROIOverlaysByDisplayModeSliceRangeAndBestVoxels) {
    refresh();
    // One ROI on slice 0: rectangle columns 2..3, rows 2..3 (stored 1-based with exclusive ends),
    // voxels (2, 2) and (3, 3). The mosaic starts at slice 4, so slice 0 is in tile 2, slice 1 in tile 3.
    auto* roi = new TimeCoursePlotDlg(&window);
    // The windows' fields are filled by hand so that rectangle and voxels differ: the rectangle
    // covers four voxels, the list holds two of them. That lets the display modes be told apart.
    roi->nrOfTCs = 1;
    roi->fromSlice[0] = 1;
    roi->left[0] = 3;
    roi->right[0] = 5;
    roi->top[0] = 3;
    roi->bottom[0] = 5;
    roi->voxelX = {2, 3};
    roi->voxelY = {2, 3};
    roi->voxelZ = {0, 0};
    doc.roiPlots.append(roi);
    doc.NrOfROIs = 1;
    // Tiles wrap round: slice 0 is at (0 - 4 + 6) % 6 = 2, and slice 1 follows at 3.
    doc.firstMosaicSlice = 4;
    view.slotDocumentChanged();
    view.resize(8 * 3 * X, 8 * 2 * Y);
    const QRgb colour = window.roiColorOf(0).rgb();
    const QRgb white = qRgb(255, 255, 255);
    // Pixels at 8 per voxel: tile 2 starts at x = 128, tile 3 at y = 64.
    const QPoint rectangleBottomEdge(128 + 8 * 2 + 4, 8 * 4);
    // The three points on slice 0 separate what is drawn: y = 32 is the rectangle's lower edge, y
    // = 24 the lower edge of voxel (2, 2), and (152, 24) the upper-left corner of voxel (3, 3).
    const QPoint firstVoxelBottomEdge(128 + 8 * 2 + 4, 8 * 3);
    const QPoint secondVoxelCorner(128 + 8 * 3, 8 * 3);
    const QPoint nextSliceTopEdge(8 * 2 + 4, 64 + 8 * 2);
    struct Case {
        std::string name;
        int mode, multiSlice;
        bool bestVoxels;
        QList<int> sorted;
        // Expected colours at the four probe points, in the order in which they are defined above.
        QRgb rectangle, firstVoxel, secondVoxel, nextSlice;
    };
    // The plain backgrounds of slices 0 and 1, expected where no line is drawn.
    const QRgb grey0 = qRgb(20, 20, 20), grey1 = qRgb(21, 21, 21);
    const std::vector<Case> cases = {
        {"rectangles only", 0, 1, false, {}, colour, grey0, grey0, grey1},
        {"rectangles and voxels", 1, 1, false, {}, colour, colour, colour, grey1},
        {"voxels only", 2, 1, false, {}, grey0, colour, colour, grey1},
        {"two slices: the extra one above", 0, 2, false, {}, colour, grey0, grey0, colour},
        {"best voxel drawn white", 2, 1, true, {1, 0}, grey0, colour, white, grey1},
        {"sorted list shorter than the voxels: none white", 2, 1, true, {1}, grey0, colour, colour, grey1},
    };
    for (const Case& c : cases) {
        window.roiDisplayModes[0] = c.mode;
        window.MultiSliceROISelection = c.multiSlice;
        window.bestVoxelSelection = c.bestVoxels;
        // The list holds positions in the voxel list, best first. With a ratio of 0.5, one of the
        // two voxels counts as best: {1, 0} picks the voxel at position 1, which is (3, 3). A list
        // of a different length than the voxels is not used.
        roi->sortedVoxelList = c.sorted;
        roi->topVoxelRatio = 0.5f;
        // ROI overlays are drawn while painting, so the changed settings show without rendering
        // the picture again.
        const QImage screen = view.grab().toImage();
        EXPECT_EQ(screen.pixel(rectangleBottomEdge), c.rectangle) << c.name;
        EXPECT_EQ(screen.pixel(firstVoxelBottomEdge), c.firstVoxel) << c.name;
        EXPECT_EQ(screen.pixel(secondVoxelCorner), c.secondVoxel) << c.name;
        EXPECT_EQ(screen.pixel(nextSliceTopEdge), c.nextSlice) << c.name;
    }
    window.roiDisplayModes[0] = 1;
    window.MultiSliceROISelection = 1;
}

TEST_F(FunctionalView, PluginMapsReplaceTheContrastMapsFourAtMost) {
    doc.nrOfPluginMaps = 5;
    doc.pluginMaps = static_cast<float*>(std::calloc(static_cast<std::size_t>(5 * X * Y * N), sizeof(float)));
    // The index runs map, slice, row, column, with 6 slices of 64 values per map. Map 4 starts at
    // 24 * 64 = 1536, and its voxel (1, 1) is at 1545.
    doc.pluginMaps[(0 * N + 0) * X * Y + 2 * X + 2] = 9.0f; // map 0, slice 0, voxel (2, 2)
    doc.pluginMaps[(4 * N + 0) * X * Y + 1 * X + 1] = 9.0f; // map 4, slice 0, voxel (1, 1)
    mapAt(0, 5, 5) = 9.0f;                                  // a contrast map voxel
    window.showPluginMaps = true;
    // A 1 shows the map at that position. All five are on, but four are drawn, so map 4 drops out.
    window.pluginMapDisplayStatus = {1, 1, 1, 1, 1};
    refresh();
    EXPECT_EQ(view.renderedImage.pixel(2, 2), qRgb(255, 255, 0));
    EXPECT_EQ(view.renderedImage.pixel(1, 1), qRgb(20, 20, 20)) << "the fifth plug-in map is not drawn";
    EXPECT_EQ(view.renderedImage.pixel(5, 5), qRgb(20, 20, 20)) << "no contrast maps while plug-in maps are shown";
    // With map 0 off, maps 1 to 4 fill the four places and map 4 appears. The limit counts shown
    // maps, not positions in the list.
    window.pluginMapDisplayStatus = {0, 1, 1, 1, 1};
    // Turning maps on or off needs a new rendering but no new overlays.
    view.slotDocumentChanged();
    EXPECT_EQ(view.renderedImage.pixel(1, 1), qRgb(255, 255, 0));
    EXPECT_EQ(view.renderedImage.pixel(2, 2), qRgb(20, 20, 20));
    window.showPluginMaps = false;
    // The pointer and the count are cleared with the memory, so the document keeps no reference to
    // the freed buffer.
    std::free(doc.pluginMaps);
    doc.pluginMaps = nullptr;
    doc.nrOfPluginMaps = 0;
}

TEST_F(FunctionalView, MiddleButtonDragChangesContrastAndBrightness) {
    refresh();
    view.resize(view.renderedImage.size());
    // The drag works with half the distance in pixels, horizontal for contrast and upward for
    // brightness. From (10, 10) to (31, 0) this is 21 / 2 = 10 and 10 / 2 = 5, giving 60 and 100.
    doc.displayContrast = 50;
    doc.displayBrightness = 95;
    sendMouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(view, QEvent::MouseMove, QPoint(31, 0), Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(doc.displayContrast, 60);
    EXPECT_EQ(doc.displayBrightness, 100) << "limited to 100";
    // Distances count from the press, not from the previous move: 50 - 10 / 2 = 45 and 95 - 30 / 2
    // = 80. Added to the values of the first move, they would differ.
    sendMouse(view, QEvent::MouseMove, QPoint(0, 40), Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(doc.displayContrast, 45);
    EXPECT_EQ(doc.displayBrightness, 80);
    EXPECT_TRUE(view.epiContrastChanged);
    sendMouse(view, QEvent::MouseButtonRelease, QPoint(0, 40), Qt::MiddleButton, Qt::NoButton);
    EXPECT_FALSE(view.contrastDragActive);
    EXPECT_TRUE(doc.roiPlots.isEmpty()) << "a contrast drag makes no ROI";
}

TEST_F(FunctionalView, HelpOpensTheOnlineHelpPageInAnInformationWindow) {
    // applicationFolder is global. It is pointed at the temporary folder for the call and put back
    // before the checks, so a failed check there cannot leave it changed.
    const QString savedApplicationFolder = applicationFolder;
    applicationFolder = dir.path();
    QFile page(dir.filePath(QStringLiteral("KestrionOnlineHelp.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>Slice view help page</p></body></html>");
    // Closing writes the text out before the view opens the same file.
    page.close();
    view.slotShowHelpHTML();
    applicationFolder = savedApplicationFolder;
    // The help window is a child of the view, which is how the test finds it; the slot itself
    // returns nothing to the test here.
    const QList<HTMLInfosDlg*> windows = view.findChildren<HTMLInfosDlg*>();
    ASSERT_EQ(windows.size(), 1);
    const HTMLInfosDlg& help = *windows.first();
    EXPECT_EQ(help.windowTitle(), QStringLiteral("Kestrion Help"));
    EXPECT_EQ(help.size(), QSize(730, 600));
    EXPECT_TRUE(help.infoBrowser->isReadOnly());
    EXPECT_TRUE(help.infoBrowser->toPlainText().contains(QStringLiteral("Slice view help page")));
    EXPECT_FALSE(help.isModal());
    delete windows.first();
}

// A 256^3 anatomy (the EPI volume) beside a 16 x 16 x 6 functional run of 3 mm voxels.
class AnatomicalView : public FunctionalView {
protected:
    void SetUp() override {
        FunctionalView::SetUp();
        anatomy.projectType = QStringLiteral(".vmr");
        anatomy.ResolutionX = anatomy.ResolutionY = anatomy.DimZ = 256;
        anatomy.NrOfColumns = anatomy.NrOfRows = 2;
        anatomy.vmrVolume = static_cast<unsigned char*>(std::malloc(256 * 256 * 256));
        // A uniform anatomy, so that any other colour in the picture comes from a map, a label or
        // an overlay.
        std::memset(anatomy.vmrVolume, 120, 256 * 256 * 256);
        // Three different coordinates, so that a cross-hair drawn with swapped axes would miss its
        // expected pixels.
        anatomy.cursorX = 100.0f;
        anatomy.cursorY = 50.0f;
        anatomy.cursorZ = 30.0f;
        window.anatomicalDoc = &anatomy;
        window.anatomicalView = &anatomyView;
        window.anatomicalViewContent = 0;
        window.OverlayOnVMRMode = 0;
        // Four quarters of 256 x 256 at one pixel per voxel, so widget positions can be read as
        // voxel coordinates.
        anatomyView.resize(512, 512);
    }
    QtMendrelDoc anatomy;
    QtMendrelView anatomyView{&anatomy};
};

TEST_F(AnatomicalView, CrossHairsLabelsAndSpaceLabel) {
    anatomyView.slotDocumentChanged();
    ASSERT_EQ(anatomyView.renderedImage.size(), QSize(512, 512));
    QImage screen = anatomyView.grab().toImage();
    // SAG, top left, shows x across and y down, centre (100, 50). COR, top right, shows z across
    // and y down, centre (256 + 30, 50). TRA, bottom right, shows z across and x down, centre
    // (286, 256 + 100). The fourth quarter stays empty.
    const QRgb hair = qRgb(255, 255, 64);
    struct Case {
        std::string name;
        QPoint pixel;
        bool isHair;
    };
    const std::vector<Case> cases = {
        {"SAG left arm", {70, 50}, true},          {"SAG gap", {95, 50}, false},
        {"SAG lower arm", {100, 200}, true},       {"COR right arm", {400, 50}, true},
        {"TRA upper arm", {286, 300}, true},       {"TRA lower arm", {286, 500}, true},
        {"lower-left quarter", {100, 400}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(screen.pixel(c.pixel) == hair, c.isHair) << c.name;
    const QRgb white = qRgb(255, 255, 255);
    // Glyph shapes depend on the font, so a count of white pixels in the area is checked instead
    // of single pixels.
    EXPECT_GT(countPixels(screen, QRect(100, 0, 56, 40), white), 10) << "SAG";
    EXPECT_GT(countPixels(screen, QRect(356, 0, 56, 40), white), 10) << "COR";
    EXPECT_GT(countPixels(screen, QRect(356, 256, 56, 40), white), 10) << "TRA";
    EXPECT_GT(countPixels(screen, QRect(0, 110, 20, 30), white), 3) << "A";
    EXPECT_GT(countPixels(screen, QRect(236, 110, 20, 30), white), 3) << "P";
    EXPECT_EQ(countPixels(screen, QRect(420, 256, 85, 40), white), 0) << "no space label in mode 0";
    EXPECT_NE(anatomyView.renderedImage.pixel(70, 50), hair) << "no cursor in the picture";

    // The label is drawn while painting, so grabbing again is enough.
    window.OverlayOnVMRMode = 1;
    screen = anatomyView.grab().toImage();
    EXPECT_GT(countPixels(screen, QRect(420, 256, 85, 40), white), 10) << "EPI VOLUME VIEW";
}

TEST_F(AnatomicalView, ControlClickMakesTheBlockCentredOnTheFunctionalVoxel) {
    // No maps: every voxel of the block passes.
    std::free(doc.mapValues);
    // Clearing the pointer and the map count together leaves the document in a consistent state
    // without maps.
    doc.mapValues = nullptr;
    doc.NrOfMaps = 0;
    doc.ResolutionX = doc.ResolutionY = 16;
    doc.NrOfSlices = 4;
    // The sizes have changed, so the sample volumes have to be allocated again before a curve can
    // be read from them.
    doc.allocateVolumes();
    doc.FlipSliceOrderInVolumeView = 0;
    struct Case {
        std::string name;
        float resolution;
        int columns;
    };
    // Anatomical (x, y, z) = (128, 128, 128): row 7 or 8 by rounding; column likewise.
    const std::vector<Case> cases = {
        {"3 mm voxels: h = 2, five columns", 3.0f, 5},
        {"13 mm voxels: h = 0, the voxel itself", 13.0f, 1},
    };
    for (const Case& c : cases) {
        doc.InplaneResolutionX = doc.InplaneResolutionY = c.resolution;
        doc.sliceDistance = c.resolution;
        inputState.controlHeld = true;
        // Without Shift the second case would redefine the first ROI instead of adding its own.
        inputState.shiftHeld = true; // a new ROI each time
        anatomyView.createROIAroundVoxel(128, 128, 128, false);
        inputState = InputState();
        ASSERT_FALSE(doc.roiPlots.isEmpty()) << c.name;
        const TimeCoursePlotDlg& roi = *doc.roiPlots.last();
        // The anatomy's centre is 127.5 and that of 16 columns is 7.5; the last 0.5 rounds. For 3
        // mm: 0.5 / 3 + 8 = 8.17, column 8. Five columns then run 6..10, stored as left 7 and
        // right 12.
        const int column = static_cast<int>((128 - 127.5) / c.resolution + 7.5 + 0.5);
        // The block is square and lies on one slice: 5 * 5 = 25 voxels, or 1 for the coarse grid.
        EXPECT_EQ(roi.voxelX.size(), c.columns * c.columns) << c.name;
        EXPECT_EQ(*std::min_element(roi.voxelX.begin(), roi.voxelX.end()), column - (c.columns - 1) / 2) << c.name;
        EXPECT_EQ(*std::max_element(roi.voxelX.begin(), roi.voxelX.end()), column + (c.columns - 1) / 2) << c.name;
        EXPECT_EQ(roi.left[0], column - (c.columns - 1) / 2 + 1) << c.name;
        EXPECT_EQ(roi.right[0], column + (c.columns - 1) / 2 + 2) << c.name;
    }
}

TEST_F(AnatomicalView, FunctionalGridWithoutSliceDistanceSamplesNoMapAndMapsNoClick) {
    // The map is 9 in the functional voxels 3..4 x 3..4 x 2..3, around the volume's centre.
    const auto putMap = [this](float value) {
        for (int z = 2; z <= 3; z++)
            for (int y = 3; y <= 4; y++)
                for (int x = 3; x <= 4; x++)
                    mapAt(z, x, y) = value;
        doc.updateMapOverlays();
    };
    // Leaves the overlays updated but the picture as it was; each use is followed by a rendering
    // when one is wanted.
    putMap(9.0f);
    doc.InplaneResolutionX = doc.InplaneResolutionY = 3.0f;
    doc.sliceDistance = 3.0f;
    // At 3 mm, coordinate 128 is functional column (128 - 127.5) / 3 + 3.5 = 3.67, inside the map
    // block, so the three planes cut through it.
    anatomy.cursorX = anatomy.cursorY = anatomy.cursorZ = 128.0f; // the planes through the map
    anatomyView.slotDocumentChanged();
    const QImage withMap = anatomyView.renderedImage.copy();
    putMap(0.0f);
    anatomyView.slotDocumentChanged();
    const QImage withoutMap = anatomyView.renderedImage.copy();
    // Without this check the comparisons below would also pass if the map were not drawn at all.
    ASSERT_NE(withMap, withoutMap) << "a usable grid samples the map into the EPI view";
    // The map is put back, so a picture without it can be due to the grid alone.
    putMap(9.0f);

    struct Case {
        std::string name;
        // NaN fails every ordered comparison, so a test such as "distance <= 0" would let it
        // through; it therefore has its own case beside zero and the negative value.
        float sliceDistance;
    };
    const std::vector<Case> cases = {
        {"no slice distance", 0.0f},
        {"a negative slice distance", -3.0f},
        {"a slice distance that is no number", std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        doc.sliceDistance = c.sliceDistance;
        anatomyView.slotDocumentChanged();
        EXPECT_EQ(anatomyView.renderedImage.copy(), withoutMap) << c.name << ": the anatomy without the map";
        // Control is held as for a valid click, so the missing ROI comes from the grid and not
        // from a missing key.
        inputState.controlHeld = true;
        anatomyView.createROIAroundVoxel(128, 128, 128, false);
        inputState = InputState();
        EXPECT_TRUE(doc.roiPlots.isEmpty()) << c.name << ": no functional voxel under the click";
    }
}

TEST_F(AnatomicalView, VMRViewSamplesTheMapsThroughTheAlignmentAndShowsROILabels) {
    // VMR voxel (x, y, z) lies at functional ((x - 127.5) / 4 + 3.5, (y - 127.5) / 4 + 3.5,
    // (z - 127.5) / 4 + 2.5); the map is 9 in the functional voxels 5..6 x 4..5 x 2..3.
    for (int z = 2; z <= 3; z++)
        for (int y = 4; y <= 5; y++)
            for (int x = 5; x <= 6; x++)
                mapAt(z, x, y) = 9.0f;
    doc.updateMapOverlays();
    doc.FlipSliceOrderInVolumeView = 0;
    window.anatomicalViewContent = 1;
    window.OverlayOnVMRMode = 1;
    anatomy.intraSessionVMRVolume = static_cast<unsigned char*>(std::malloc(256 * 256 * 256));
    std::memset(anatomy.intraSessionVMRVolume, 120, 256 * 256 * 256);
    anatomy.functionalVolume3D = static_cast<unsigned char*>(std::calloc(256 * 256 * 256, 1));
    // The index is (z * 256 + y) * 256 + x, here on plane 126, which the cursor selects below.
    anatomy.functionalVolume3D[(126 * 256 + 10) * 256 + 10] = 1; // ROI label 1 at (10, 10, 126)
    anatomyView.anatomyToFunctionalMatrix.setIdentity();
    // A scale of 0.25 makes one functional voxel four anatomical ones wide, with both volumes
    // aligned at their centres.
    anatomyView.anatomyToFunctionalMatrix.scale(0.25f, 0.25f, 0.25f);
    // Selects the plane for the top-left quarter, where a picture pixel (x, y) is the voxel (x, y,
    // 126).
    anatomy.cursorZ = 126.0f;
    // The base fixture fills the colour tables of the functional view; this view needs its own.
    anatomyView.updateLUTs();
    struct Case {
        std::string name;
        QPoint pixel;
        QRgb colour;
    };
    anatomyView.slotDocumentChanged();
    // The anatomy's own colour is read from a voxel far outside the functional volume, so the test
    // does not depend on how the grey is computed.
    const QRgb grey = anatomyView.renderedImage.pixel(60, 60);
    // Pixel (134, 130) maps to functional (5.13, 4.13, 2.13), inside the block. Pixel (142, 130)
    // maps to column 7.13, past its last column, 6.
    const std::vector<Case> cases = {
        {"inside the map block", {134, 130}, qRgb(255, 255, 0)},
        {"just outside the block's last sample", {142, 130}, grey},
        {"ROI label 1 without ROIs is white", {10, 10}, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(anatomyView.renderedImage.pixel(c.pixel), c.colour) << c.name;
    // Guards the "outside" case: if map colour covered the reference pixel, that comparison would
    // pass without meaning.
    EXPECT_NE(grey, qRgb(255, 255, 0));
    // With one ROI of the functional document the label takes its colour.
    doc.roiPlots.append(new TimeCoursePlotDlg(&window));
    doc.NrOfROIs = 1;
    // The ROI was added to the functional document, so this view has to be told to render again.
    anatomyView.slotDocumentChanged();
    EXPECT_EQ(anatomyView.renderedImage.pixel(10, 10), window.roiColorOf(0).rgb());
    EXPECT_EQ(anatomyView.mapColorAtVoxel(134, 130, 126), 9);
    // A result of -1 means that no map covers the voxel.
    EXPECT_EQ(anatomyView.mapColorAtVoxel(60, 60, 126), -1);
}

TEST_F(AnatomicalView, KeysAndLeftDragMoveTheCursor) {
    anatomyView.slotDocumentChanged();
    struct Case {
        std::string name;
        bool shift;
        Qt::Key key;
        float x, y, z;
    };
    // The rows build on each other: the cursor is not reset between them, and each lists all three
    // coordinates to show that the other two stay put. The start is (100, 50, 30).
    const std::vector<Case> cases = {
        {"Shift+Up lowers x", true, Qt::Key_Up, 99, 50, 30},
        {"Shift+Down raises x", true, Qt::Key_Down, 100, 50, 30},
        {"Shift+Left is ignored", true, Qt::Key_Left, 100, 50, 30},
        {"Up lowers y", false, Qt::Key_Up, 100, 49, 30},
        {"Right raises z", false, Qt::Key_Right, 100, 49, 31},
        {"Left lowers z", false, Qt::Key_Left, 100, 49, 30},
    };
    for (const Case& c : cases) {
        inputState.shiftHeld = c.shift;
        QTest::keyClick(&anatomyView, c.key);
        EXPECT_FLOAT_EQ(anatomy.cursorX, c.x) << c.name;
        EXPECT_FLOAT_EQ(anatomy.cursorY, c.y) << c.name;
        EXPECT_FLOAT_EQ(anatomy.cursorZ, c.z) << c.name;
    }
    inputState.shiftHeld = false;
    // 255 is the last voxel of the axis, so one more step down has to be refused.
    anatomy.cursorY = 255.0f;
    QTest::keyClick(&anatomyView, Qt::Key_Down);
    EXPECT_FLOAT_EQ(anatomy.cursorY, 255.0f) << "kept inside the volume";

    // A left press in the TRA plane moves the cursor to the voxel under it.
    anatomy.cursorY = 50.0f;
    // The quarter starts at (256, 256), with z across and x down: the offset (40, 70) sets z = 40
    // and x = 70. The plane has no y, so y keeps its value.
    sendMouse(anatomyView, QEvent::MouseButtonPress, QPoint(256 + 40, 256 + 70), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FLOAT_EQ(anatomy.cursorX, 70.0f);
    EXPECT_FLOAT_EQ(anatomy.cursorY, 50.0f);
    EXPECT_FLOAT_EQ(anatomy.cursorZ, 40.0f);
    // The drag has moved into the top-left quarter, so the plane is chosen anew from the current
    // position: x and y are set and z stays at 40.
    sendMouse(anatomyView, QEvent::MouseMove, QPoint(20, 30), Qt::NoButton, Qt::LeftButton);
    EXPECT_FLOAT_EQ(anatomy.cursorX, 20.0f);
    EXPECT_FLOAT_EQ(anatomy.cursorY, 30.0f);
    EXPECT_FLOAT_EQ(anatomy.cursorZ, 40.0f);
    sendMouse(anatomyView, QEvent::MouseButtonRelease, QPoint(20, 30), Qt::LeftButton, Qt::NoButton);
    // Without Control, a left drag on the anatomy moves the cursor and leaves the ROIs of the
    // functional document alone.
    EXPECT_TRUE(doc.roiPlots.isEmpty());
}

} // namespace
