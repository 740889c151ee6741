// Map colour entries and the functional mosaic on small synthetic slices: tile layout and wrap,
// the colour of the entries on the document's own colour ramp, the cluster test and in-plane
// pixel squares.

#include "viewlogic/MosaicRender.h"
#include "realtime/DocumentTables.h"
#include "viewlogic/MapColour.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Takes the colours from the ramp that the document itself uses, so the expected pixels below
// follow that ramp. The ramp has one row for each channel: red, green, blue. The loop reads
// viewMapColourCount entries, so mapColors must not be smaller.
ViewColorTables rampTables() {
    unsigned char ramp[3][mapColors];
    fillMapColorRamp(ramp);
    ViewColorTables tables;
    for (int i = 0; i < viewMapColourCount; i++) {
        tables.mapRed[i] = ramp[0][i];
        tables.mapGreen[i] = ramp[1][i];
        tables.mapBlue[i] = ramp[2][i];
    }
    return tables;
}

TEST(MapColourEntry, SignificanceAndOverlapCoding) {
    struct Case {
        std::string name;
        std::vector<float> values;
        std::vector<int> modes;
        bool significance;
        int entry;
    };
    // The lower threshold is 3.4 and the upper 8.0; each row chooses whether significance or
    // overlap is coded.
    const MapColouring base{3.4f, 8.0f, true};
    // The significance entries fit (v - 3.4) / 4.6 * 9 cut to a whole number: 5.7 gives 4.5 and
    // thus 4, and 8.0 or more gives 9. Negative values use the same steps from 10 on, so -5 gives
    // 10 + 3 = 13. Mode 1 draws positive values, mode 2 negative ones and mode 3 both. The
    // strongest absolute value wins, and the later map on a tie. With significance off, the entry
    // depends only on which maps pass.
    const std::vector<Case> cases = {
        {"value equal to the lower threshold", {3.4f}, {1}, true, 0},
        {"value just below the lower threshold", {3.3999f}, {1}, true, -1},
        {"value equal to the upper threshold", {8.0f}, {1}, true, 9},
        {"fifty times the upper threshold", {400.0f}, {1}, true, 9},
        {"middle of the ramp", {5.7f}, {1}, true, 4},
        {"raw -5 in mode 2 is the negative half", {-5.0f}, {2}, true, 13},
        {"raw -5 in mode 1 is not drawn", {-5.0f}, {1}, true, -1},
        {"raw -5 in mode 3 is the negative half", {-5.0f}, {3}, true, 13},
        {"raw +5 in mode 2 is not drawn", {5.0f}, {2}, true, -1},
        {"strongest map wins", {4.0f, 7.5f}, {1, 1}, true, 8},
        {"tie goes to the higher-numbered map", {5.0f, -5.0f}, {1, 3}, true, 13},
        {"tie the other way round", {-5.0f, 5.0f}, {3, 1}, true, 3},
        {"multi-map: three maps pass", {4.0f, 4.0f, 4.0f}, {1, 1, 1}, false, 6},
        {"multi-map: one shown map", {9.0f}, {1}, false, 0},
        {"multi-map: maps 1, 3 and 4 pass", {4.0f, 0.0f, 4.0f, 4.0f}, {1, 1, 1, 1}, false, 12},
        {"multi-map: maps 3 and 4 pass", {0.0f, 0.0f, 4.0f, 4.0f}, {1, 1, 1, 1}, false, 10},
        {"multi-map: all four", {4.0f, 4.0f, 4.0f, 4.0f}, {1, 1, 1, 1}, false, 14},
        {"multi-map: none passes", {1.0f, 1.0f}, {1, 1}, false, -1},
        {"not a number never passes", {std::nanf("")}, {1}, true, -1},
    };
    for (const Case& c : cases) {
        MapColouring colouring = base;
        colouring.significance = c.significance;
        EXPECT_EQ(mapColourEntry(c.values.data(), c.modes.data(), static_cast<int>(c.values.size()), colouring),
                  c.entry)
            << c.name;
    }
}

TEST(MapColourEntry, OverlapTableNamesEverySet) {
    // Passing sets in the order of the table: 1, 2, 12, 3, 13, 23, 123, 4, 14, 24, 34, 124, 134, 234, 1234.
    const unsigned sets[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13, 14, 15};
    for (int entry = 0; entry < 15; entry++)
        EXPECT_EQ(overlapEntry(sets[entry]), entry) << "set bits " << sets[entry];
    // The empty set has no colour.
    EXPECT_EQ(overlapEntry(0), -1);
}

TEST(MosaicGeometry, TilesAndMultiSliceRanges) {
    struct TileCase {
        std::string name;
        int slice, first, slices, columns, rows;
        TilePosition tile;
    };
    // The tile number is the distance from the first slice, wrapped at the slice count. Slice 0
    // with first slice 3 of 18 gives 15, which is column 0 of row 3 with five columns. Column and
    // row are reported even when the tile falls below the grid and is not shown.
    const std::vector<TileCase> tiles = {
        {"first slice in the first tile", 3, 3, 18, 5, 5, {0, 0, true}},
        {"slice 0 after the wrap", 0, 3, 18, 5, 5, {0, 3, true}},
        {"slice before the first wraps to the last tile", 2, 3, 18, 5, 5, {2, 3, true}},
        {"zoom: only the first slice is shown", 4, 3, 18, 1, 1, {0, 1, false}},
        {"row beyond the grid", 12, 0, 25, 5, 2, {2, 2, false}},
    };
    for (const TileCase& c : tiles) {
        const TilePosition t = tileOfSlice(c.slice, c.first, c.slices, c.columns, c.rows);
        EXPECT_EQ(t.column, c.tile.column) << c.name;
        EXPECT_EQ(t.row, c.tile.row) << c.name;
        EXPECT_EQ(t.shown, c.tile.shown) << c.name;
    }
    struct RangeCase {
        int slice, m, first, last;
    };
    // The range has m slices with the extra one of an even m placed after the centre: m = 4 around
    // 5 gives 4 to 7. It is not cut to existing slices, so it can begin below 0, as with -40 for m
    // = 100. m = 0 acts like 1.
    const std::vector<RangeCase> ranges = {{5, 1, 5, 5}, {5, 2, 5, 6},  {5, 3, 4, 6},      {5, 4, 4, 7},
                                           {5, 5, 3, 7}, {0, 3, -1, 1}, {9, 100, -40, 59}, {5, 0, 5, 5}};
    for (const RangeCase& c : ranges) {
        const SliceRange r = multiSliceRange(c.slice, c.m);
        EXPECT_EQ(r.first, c.first) << "m = " << c.m;
        EXPECT_EQ(r.last, c.last) << "m = " << c.m;
    }
}

// 18 slices of 4 x 3 voxels in a 5 x 5 mosaic; slice z's image is grey level 10 + z, one map whose
// voxel (1, 1) of slice z holds a planted value per slice.
class SmallMosaic : public ::testing::Test {
protected:
    static constexpr int X = 4, Y = 3, N = 18;
    void SetUp() override {
        for (int z = 0; z < N; z++) {
            QImage image(X, Y, QImage::Format_RGB32);
            // The grey level identifies the slice: a tile of shade 27 shows slice 17.
            image.fill(qRgb(10 + z, 10 + z, 10 + z));
            images.push_back(image);
        }
        map.assign(static_cast<std::size_t>(N * X * Y), 0.0f);
        // Every voxel starts as a cluster of its own, which passes the threshold of 1 set below.
        clusters.assign(static_cast<std::size_t>(N * X * Y), 1);
        for (int z = 0; z < N; z++)
            clusterPointers.push_back(clusters.data() + z * X * Y);
        tables = rampTables();
        shown.maps[0] = map.data();
        shown.modes[0] = 1;
        shown.count = 1;
        // The addresses of the pointer list and of the images are taken after their loops, because
        // adding an element can move a vector's storage.
        shown.clusterSizes = clusterPointers.data();
        shown.clusterSliceCount = N;
        shown.requireClusterSizes = true;
        shown.clusterThreshold = 1;
        input.images = images.data();
        input.imageCount = N;
        input.columns = 5;
        input.rows = 5;
        input.voxelColumns = X;
        input.voxelRows = Y;
        input.nrOfSlices = N;
        input.colours = &tables;
        input.maps = &shown;
    }
    // x runs fastest, then y, then the slice. The caller must keep z, x and y inside the grid, as
    // nothing checks them here.
    float& mapAt(int z, int x, int y) { return map[static_cast<std::size_t>((z * Y + y) * X + x)]; }
    // The overlay is painted onto the finished tiles, so the tiles must be rendered first. The new
    // picture in each call keeps one case from showing through in the next.
    QImage render(int first) {
        input.firstSlice = first;
        QImage picture;
        renderMosaicPicture(input, picture);
        drawMosaicOverlay(input, N, 1, picture);
        return picture;
    }
    // Pixel (x, y) of tile t.
    static QRgb tilePixel(const QImage& picture, int tile, int x, int y) {
        return picture.pixel((tile % 5) * X + x, (tile / 5) * Y + y);
    }

    std::vector<QImage> images;
    std::vector<float> map;
    std::vector<int> clusters;
    std::vector<const int*> clusterPointers;
    ViewColorTables tables;
    ShownMapVolumes shown;
    // Holds raw pointers into the members above, so those must keep their storage while it is in
    // use.
    MosaicInput input;
};

TEST_F(SmallMosaic, PixelTable) {
    mapAt(0, 1, 1) = 3.4f;   // the lower threshold
    mapAt(1, 1, 1) = 8.0f;   // the colour maximum
    mapAt(2, 1, 1) = 400.0f; // far above it
    mapAt(4, 1, 1) = 3.3f;   // below the threshold: anatomy stays
    mapAt(5, 1, 1) = -5.0f;  // shown in mode 2 below
    struct Case {
        std::string name;
        int first;
        int mode;
        int tile, x, y;
        QRgb colour;
    };
    // Slice 0 moves to tile 15 when slice 3 comes first, since 18 - 3 = 15, and its map value has
    // to move with it. The grid has 25 tiles for 18 slices, which leaves tiles 18 to 24 black.
    // Entry 0 of the ramp is (255, 75, 0) and entry 9 is (255, 255, 0).
    const std::vector<Case> cases = {
        {"slice 0 in tile 0 at first slice 0", 0, 1, 0, 0, 0, qRgb(10, 10, 10)},
        {"tile 17 shows slice 17", 0, 1, 17, 3, 2, qRgb(27, 27, 27)},
        {"tile 18 stays black", 0, 1, 18, 0, 0, qRgb(0, 0, 0)},
        {"tile 24 stays black", 0, 1, 24, 3, 2, qRgb(0, 0, 0)},
        {"first slice 3: tile 0 shows slice 3", 3, 1, 0, 0, 0, qRgb(13, 13, 13)},
        {"first slice 3: tile 15 shows slice 0", 3, 1, 15, 0, 0, qRgb(10, 10, 10)},
        {"first slice 3: the threshold value in tile 15", 3, 1, 15, 1, 1, qRgb(255, 75, 0)},
        {"value equal to the threshold", 0, 1, 0, 1, 1, qRgb(255, 75, 0)},
        {"value equal to the colour maximum", 0, 1, 1, 1, 1, qRgb(255, 255, 0)},
        {"value far above the colour maximum", 0, 1, 2, 1, 1, qRgb(255, 255, 0)},
        {"value below the threshold keeps the slice", 0, 1, 4, 1, 1, qRgb(14, 14, 14)},
        {"raw -5 in mode 1 is not drawn", 0, 1, 5, 1, 1, qRgb(15, 15, 15)},
        {"raw -5 in mode 2 paints entry 13", 0, 2, 5, 1, 1, qRgb(0, 135, 195)},
        {"neighbour of a coloured voxel", 0, 1, 1, 2, 1, qRgb(11, 11, 11)},
    };
    for (const Case& c : cases) {
        shown.modes[0] = c.mode;
        const QImage picture = render(c.first);
        ASSERT_EQ(picture.size(), QSize(20, 15)) << c.name;
        EXPECT_EQ(tilePixel(picture, c.tile, c.x, c.y), c.colour) << c.name;
    }
}

TEST_F(SmallMosaic, ClusterTestAndMissingClusterArrays) {
    mapAt(7, 0, 0) = 5.0f;
    // Element 7 * 12 is voxel (0, 0) of slice 7, the one that was just given the map value 5.
    clusters[static_cast<std::size_t>(7 * X * Y)] = 5; // the voxel's cluster has 5 voxels
    struct Case {
        std::string name;
        int threshold;
        bool sliceArray;
        bool coloured;
    };
    const std::vector<Case> cases = {
        {"threshold 1 draws isolated voxels", 1, true, true},
        {"threshold 5 keeps a cluster of 5", 5, true, true},
        {"threshold 6 drops a cluster of 5", 6, true, false},
        {"no cluster array for the slice: no overlay", 1, false, false},
    };
    for (const Case& c : cases) {
        shown.clusterThreshold = c.threshold;
        // Set anew for each row, so a removed array does not carry over. The overlay sees the
        // change because it reads this same list.
        clusterPointers[7] = c.sliceArray ? clusters.data() + 7 * X * Y : nullptr;
        const QImage picture = render(0);
        // Value 5 gives entry 3, and green rises by 20 with each entry from 75: 75 + 60 = 135.
        EXPECT_EQ(tilePixel(picture, 7, 0, 0) == qRgb(255, 75 + 20 * 3, 0), c.coloured) << c.name;
    }
}

TEST_F(SmallMosaic, TilesOnlyWithoutMapsAndWholePixelSquares) {
    mapAt(0, 1, 1) = 8.0f;
    // The overlay step still runs in render, and without maps it must leave the tiles as they are.
    input.maps = nullptr;
    QImage picture = render(0);
    EXPECT_EQ(tilePixel(picture, 0, 1, 1), qRgb(10, 10, 10)) << "tiles only";

    // In-plane images four times as large: each voxel is a 4 x 4 square.
    input.maps = &shown;
    // This vector must outlive both drawing calls, since the input only points to its images.
    std::vector<QImage> large;
    for (const QImage& image : images)
        large.push_back(image.scaled(4 * X, 4 * Y));
    input.images = large.data();
    // The image is 16 pixels wide for 4 voxels, hence 4 pixels for each voxel.
    const int s = pixelsPerVoxel(4 * X, X);
    ASSERT_EQ(s, 4);
    input.firstSlice = 0;
    picture = QImage();
    renderMosaicPicture(input, picture);
    drawMosaicOverlay(input, N, s, picture);
    ASSERT_EQ(picture.size(), QSize(5 * 4 * X, 5 * 4 * Y));
    for (int y = 0; y < 4 * Y; y++)
        for (int x = 0; x < 4 * X; x++) {
            // Voxel (1, 1) covers pixels 4 to 7 in both directions. Checking all of tile 0 shows
            // that the square is filled completely and does not spill into its neighbours.
            const bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
            EXPECT_EQ(picture.pixel(x, y), inside ? qRgb(255, 255, 0) : qRgb(10, 10, 10)) << x << "," << y;
        }
}

TEST_F(SmallMosaic, NoImageMakesNoPicture) {
    input.imageCount = 0;
    // Starts as a valid picture, so a null result shows that it was reset and not just left alone.
    QImage picture(3, 3, QImage::Format_RGB32);
    renderMosaicPicture(input, picture);
    EXPECT_TRUE(picture.isNull());
}

} // namespace
