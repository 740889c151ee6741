/*
 * Composes slice images into one grid picture and paints map colours over it. renderMosaicPicture
 * sizes the picture and copies the tiles; drawMosaicOverlay then paints over these pixels, so it
 * has to run second. Both walk the tiles row by row and wrap the slice index, and mapColourEntry
 * picks the colour of each voxel. The overlay fits the tiles when a tile is as wide and high as
 * its voxels times the pixels per voxel.
 */
#include "viewlogic/MosaicRender.h"

#include <algorithm>
#include <cstring>

// The range is not clipped to the volume, so first can be negative and last can pass the final
// slice. Slice 10 with m = 4 gives 9..12.
SliceRange multiSliceRange(int slice, int m) {
    m = std::max(m, 1);
    // The extra slice of an even count lies above the centre: (m - 1) / 2 rounded half up is m / 2.
    return {slice - (m - 1) / 2, slice + m / 2};
}

TilePosition tileOfSlice(int slice, int firstSlice, int nrOfSlices, int columns, int rows) {
    TilePosition tile;
    if (nrOfSlices < 1 || columns < 1 || rows < 1)
        return tile;
    // The remainder of a negative number is negative in C++, hence the second step: slice 2 with
    // first slice 5 of 10 gives -3, then tile 7. With 4 columns that is column 3, row 1.
    const int t = ((slice - firstSlice) % nrOfSlices + nrOfSlices) % nrOfSlices;
    tile.column = t % columns;
    tile.row = t / columns;
    tile.shown = tile.row < rows;
    return tile;
}

int pixelsPerVoxel(int tileWidth, int voxelColumns) {
    if (voxelColumns < 1)
        return 1;
    // 100 pixels over 64 voxels is 1.56 and becomes 2; the lower limit of 1 keeps narrow tiles
    // from yielding squares of size zero.
    return std::max(static_cast<int>(static_cast<float>(tileWidth) / static_cast<float>(voxelColumns) + 0.5f), 1);
}

namespace {

// Copies image into picture at (left, top), clipped to the picture.
void copyTile(const QImage& image, int left, int top, QImage& picture) {
    // The row copy below moves raw QRgb values, so both images must hold 32-bit pixels.
    const QImage source = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    // Clips only at the right and bottom; left and top must not be negative.
    const int width = std::min(source.width(), picture.width() - left);
    const int height = std::min(source.height(), picture.height() - top);
    if (width <= 0 || height <= 0)
        return;
    for (int y = 0; y < height; y++) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(top + y)) + left;
        std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(QRgb));
    }
}

// Fills the square of side s at (left, top), clipped to the picture.
void fillSquare(QImage& picture, int left, int top, int s, QRgb colour) {
    // right and bottom are exclusive, so adjacent squares do not overlap.
    const int right = std::min(left + s, picture.width());
    const int bottom = std::min(top + s, picture.height());
    for (int y = std::max(top, 0); y < bottom; y++) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = std::max(left, 0); x < right; x++)
            line[x] = colour;
    }
}

} // namespace

void renderMosaicPicture(const MosaicInput& input, QImage& picture) {
    const int n = input.imageCount;
    if (!input.images || n < 1 || input.images[0].isNull() || input.columns < 1 || input.rows < 1) {
        picture = QImage();
        return;
    }
    const int tileWidth = input.images[0].width();
    const int tileHeight = input.images[0].height();
    const int width = input.columns * tileWidth;
    const int height = input.rows * tileHeight;
    if (picture.width() != width || picture.height() != height || picture.format() != QImage::Format_RGB32)
        picture = QImage(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        return;
    // A new or reused picture holds arbitrary or old pixels, and tiles past the last image are
    // never copied to, so they need the black fill first.
    if (static_cast<long long>(input.columns) * input.rows > n)
        picture.fill(qRgb(0, 0, 0));
    for (int r = 0; r < input.rows; r++)
        for (int c = 0; c < input.columns; c++) {
            const int p = input.columns * r + c;
            if (p >= n)
                continue;
            const int index = ((input.firstSlice + p) % n + n) % n;
            const QImage& image = input.images[index];
            copyTile(image, c * image.width(), r * image.height(), picture);
        }
}

void drawMosaicOverlay(const MosaicInput& input, int tileCount, int s, QImage& picture) {
    const ShownMapVolumes* shown = input.maps;
    const int X = input.voxelColumns;
    const int Y = input.voxelRows;
    const int N = input.nrOfSlices;
    if (!shown || !input.colours || picture.isNull() || X < 1 || Y < 1 || N < 1 || s < 1)
        return;
    const int K = std::clamp(shown->count, 0, viewMaxShownMaps);
    if (K < 1)
        return;
    // Checked for all maps up front, so that one missing map leaves the picture untouched instead
    // of half painted.
    for (int k = 0; k < K; k++)
        if (!shown->maps[k])
            return;
    QRgb colours[viewMapColourCount];
    for (int e = 0; e < viewMapColourCount; e++)
        colours[e] = qRgb(input.colours->mapRed[e], input.colours->mapGreen[e], input.colours->mapBlue[e]);

    // 64-bit offsets keep large volumes from overflowing int.
    const long long sliceVoxels = static_cast<long long>(X) * Y;
    const bool clusterTest = shown->clusterThreshold != 1;
    float values[viewMaxShownMaps];
    for (int r = 0; r < input.rows; r++)
        for (int c = 0; c < input.columns; c++) {
            const int p = input.columns * r + c;
            if (p >= tileCount)
                continue;
            // Wraps by the slice count of the maps, while the tiles wrap by the image count; map
            // and image show the same slice when the two counts agree.
            const int z = ((input.firstSlice + p) % N + N) % N;
            const int* clusters =
                shown->clusterSizes && z < shown->clusterSliceCount ? shown->clusterSizes[z] : nullptr;
            if (shown->requireClusterSizes && !clusters)
                continue;
            // Guards the access to clusters in the voxel loop. With a threshold of 1 the array is
            // not read at all.
            if (clusterTest && !clusters)
                continue;
            const long long sliceOffset = static_cast<long long>(z) * sliceVoxels;
            for (int y = 0; y < Y; y++) {
                const long long rowOffset = sliceOffset + static_cast<long long>(y) * X;
                for (int x = 0; x < X; x++) {
                    // The cluster array belongs to one slice, so its index omits the slice offset
                    // that the map index needs.
                    if (clusterTest && clusters[static_cast<long long>(y) * X + x] < shown->clusterThreshold)
                        continue;
                    for (int k = 0; k < K; k++)
                        values[k] = shown->maps[k][rowOffset + x];
                    const int entry = mapColourEntry(values, shown->modes, K, shown->colouring);
                    if (entry < 0)
                        continue;
                    // With X = 64 and s = 2, voxel 3 of tile column 1 starts at pixel (64 + 3) x 2
                    // = 134.
                    fillSquare(picture, (c * X + x) * s, (r * Y + y) * s, s, colours[entry]);
                }
            }
        }
}
