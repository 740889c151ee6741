/*
 * Draws three orthogonal planes of an anatomical volume through a cursor into one picture, with
 * labels and functional maps laid over the grey values. For each pixel renderAnatomicalPicture
 * asks anatomicalColourIndex for an entry of a 256 colour table that is built once per picture.
 * Where no label decides, the voxel is carried to a position in the functional grid, the shown
 * maps are sampled there from eight neighbours, and cluster size and map colouring settle whether
 * a map colour replaces the grey. A negative map colour entry means that the voxel keeps its grey
 * value.
 */
#include "viewlogic/AnatomicalRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Maps each axis on its own, piece by piece: the distance to a landmark is scaled and laid off
// from the matching landmark in the other space.
C3dVector talairachToACPC(const C3dVector& p, const TalairachLandmarks& l) {
    const auto& a = l.acpc;
    const auto& t = l.talairach;
    // Each box's scale is a quotient of whole numbers taken in single precision.
    auto factor = [](int difference, int distance) {
        return static_cast<float>(difference) / static_cast<float>(distance);
    };
    C3dVector q;
    // With a landmark difference of 35 the factor is 35 / 70 = 0.5, so a point 10 before t[0][0]
    // lands 5 before a[0][0].
    if (p.x <= static_cast<float>(t[0][0]))
        q.x = static_cast<float>(a[0][0]) - (static_cast<float>(t[0][0]) - p.x) * factor(a[0][0] - a[2][0], 70);
    else if (p.x <= static_cast<float>(t[1][0]))
        q.x = static_cast<float>(a[1][0]) - (static_cast<float>(t[1][0]) - p.x) * factor(a[1][0] - a[0][0], 23);
    else
        q.x = static_cast<float>(a[3][0]) - (static_cast<float>(t[3][0]) - p.x) * factor(a[3][0] - a[1][0], 79);
    if (p.y > static_cast<float>(t[0][1]))
        q.y = 128.0f + (p.y - 128.0f) * factor(a[5][1] - a[0][1], 42);
    else
        q.y = 128.0f - (128.0f - p.y) * factor(a[0][1] - a[4][1], 74);
    if (p.z > static_cast<float>(t[0][2]))
        q.z = static_cast<float>(a[0][2]) + (p.z - static_cast<float>(t[0][2])) * factor(a[6][2] - a[0][2], 68);
    else
        q.z = static_cast<float>(a[0][2]) - (static_cast<float>(t[0][2]) - p.z) * factor(a[0][2] - a[7][2], 68);
    return q;
}

FunctionalPosition functionalPositionOfPoint(const C3dVector& point, const FunctionalSampling& s) {
    C3dVector p = point;
    if (s.talairach)
        p = talairachToACPC(p, s.landmarks);
    // The matrix works about the centres of both grids: 127.5 is the middle of the indices 0..255,
    // and half of the last index is added afterwards, 31.5 for 64 columns.
    const C3dVector q = s.vmrToFmrMatrix * C3dVector(p.x - 127.5f, p.y - 127.5f, p.z - 127.5f);
    FunctionalPosition position{};
    position.column = q.x + static_cast<float>(s.columns - 1) / 2.0f;
    position.row = q.y + static_cast<float>(s.rows - 1) / 2.0f;
    position.slice = q.z + static_cast<float>(s.slices - 1) / 2.0f;
    // Mirrors within the functional grid, so it has to follow the shift to slice indices: of 30
    // slices, 4 becomes 25.
    if (s.flipSlices)
        position.slice = static_cast<float>(s.slices - 1) - position.slice;
    return position;
}

FunctionalPosition functionalPositionOf(int x, int y, int z, const FunctionalSampling& s) {
    FunctionalPosition position{};
    // This path leaves before the flip of y below, since functionalPositionOfPoint mirrors the
    // slices itself; doing both would flip twice.
    if (s.throughAlignment)
        return functionalPositionOfPoint(C3dVector(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)),
                                         s);
    const int flippedY = s.flipSlices ? 255 - y : y;
    // The axes change roles here: x gives the row, y the slice and z the column. With an inverse
    // voxel size of 0.5, an x 10 past the anatomical centre lies 5 rows past the functional one.
    position.row = (static_cast<float>(x) - s.anatomicalCentre[0]) * s.inverseVoxelSize[0] + s.functionalCentre[0];
    position.slice =
        (static_cast<float>(flippedY) - s.anatomicalCentre[1]) * s.inverseVoxelSize[1] + s.functionalCentre[1];
    position.column = (static_cast<float>(z) - s.anatomicalCentre[2]) * s.inverseVoxelSize[2] + s.functionalCentre[2];
    return position;
}

namespace {

// The eight corners of a trilinear sample and their weights; false outside the grid.
struct TrilinearCell {
    long long offsets[8];
    float weights[8];
    // Both are 0 for a position in the half voxel below the first slice; otherwise they are
    // neighbours.
    int lowerSlice;
    int upperSlice;
    long long inSlice[4]; // offsets of the four corners within a slice
};

bool trilinearCell(const FunctionalPosition& position, int columns, int rows, int slices, TrilinearCell& cell) {
    if (!(std::isfinite(position.column) && std::isfinite(position.row) && std::isfinite(position.slice)))
        return false;
    // Far outside positions are rejected before they are turned into integers.
    const float limit = 1.0e6f;
    // Converting a float beyond the int range is undefined, so the size is tested before the
    // casts.
    if (std::fabs(position.column) > limit || std::fabs(position.row) > limit || std::fabs(position.slice) > limit)
        return false;
    // Floor instead of a plain cast, which would turn -0.3 into 0 and let a position outside the
    // grid in.
    const int u0 = static_cast<int>(std::floor(position.column));
    const int w0 = static_cast<int>(std::floor(position.row));
    int t0 = static_cast<int>(std::floor(position.slice));
    const float du = position.column - static_cast<float>(u0);
    const float dw = position.row - static_cast<float>(w0);
    const float dt = position.slice - static_cast<float>(t0);
    int t1 = t0 + 1;
    // The half voxel below the first slice belongs to the first slice.
    if (t0 == -1 && dt >= 0.5f) {
        // Both slice weights now fall on slice 0 and still add up to 1, so the sample is that
        // slice's own value without fading.
        t0 = 0;
        t1 = 0;
    }
    // Each lower corner needs a neighbour above it: with 64 columns, positions from 0 up to but
    // not including 63 are accepted.
    if (u0 < 0 || u0 + 1 >= columns || w0 < 0 || w0 + 1 >= rows || t0 < 0 || t0 + 1 >= slices)
        return false;
    const long long sliceVoxels = static_cast<long long>(columns) * rows;
    cell.lowerSlice = t0;
    cell.upperSlice = t1;
    // In a slice 64 columns wide, column 2 and row 3 give the offsets 194, 195, 258 and 259.
    cell.inSlice[0] = static_cast<long long>(w0) * columns + u0;
    cell.inSlice[1] = cell.inSlice[0] + 1;
    cell.inSlice[2] = cell.inSlice[0] + columns;
    cell.inSlice[3] = cell.inSlice[2] + 1;
    const float wu[2] = {1.0f - du, du};
    const float ww[2] = {1.0f - dw, dw};
    const float wt[2] = {1.0f - dt, dt};
    const long long sliceOffsets[2] = {t0 * sliceVoxels, t1 * sliceVoxels};
    // The bits of i pick the corner: bit 0 the column, bit 1 the row, bit 2 the slice. So i = 5 is
    // the upper column, lower row and upper slice. The eight weights add up to 1, apart from
    // rounding.
    for (int i = 0; i < 8; i++) {
        const int a = i & 1, b = (i >> 1) & 1, c = (i >> 2) & 1;
        cell.offsets[i] = sliceOffsets[c] + cell.inSlice[a + 2 * b];
        cell.weights[i] = wu[a] * ww[b] * wt[c];
    }
    return true;
}

float sampleCell(const float* map, const TrilinearCell& cell) {
    float value = 0.0f;
    // A NaN in one corner makes the whole sample NaN, even where that corner's weight is 0.
    for (int i = 0; i < 8; i++)
        value += map[cell.offsets[i]] * cell.weights[i];
    return value;
}

} // namespace

// NaN stands for a missing map or a position outside the grid; test for it with isnan, as it
// equals nothing, not even itself.
float trilinearSample(const float* map, int columns, int rows, int slices, const FunctionalPosition& position) {
    TrilinearCell cell;
    if (!map || !trilinearCell(position, columns, rows, slices, cell))
        return std::numeric_limits<float>::quiet_NaN();
    return sampleCell(map, cell);
}

// The cell is worked out once and used for all maps, so they must share one grid. On false the
// sample is untouched.
bool sampleMapsTrilinear(const FunctionalPosition& position, const ShownMapVolumes& maps, int columns, int rows,
                         int slices, TrilinearSample& sample) {
    TrilinearCell cell;
    if (!trilinearCell(position, columns, rows, slices, cell))
        return false;
    const int count = std::clamp(maps.count, 0, viewMaxShownMaps);
    // A missing map counts as 0 to keep the others at their index; values from count onwards are
    // not written.
    for (int k = 0; k < count; k++)
        sample.values[k] = maps.maps[k] ? sampleCell(maps.maps[k], cell) : 0.0f;
    sample.largestCluster = 0;
    if (maps.clusterSizes) {
        // The cluster size is the largest among the eight corners, not a weighted mean, because
        // sizes belong to whole clusters. A corner counts even at weight 0.
        for (const int slice : {cell.lowerSlice, cell.upperSlice}) {
            const int* sizes = slice < maps.clusterSliceCount ? maps.clusterSizes[slice] : nullptr;
            if (!sizes)
                continue;
            for (const long long offset : cell.inSlice)
                sample.largestCluster = std::max(sample.largestCluster, sizes[offset]);
        }
    }
    return true;
}

int mapColourAtVoxel(int x, int y, int z, const FunctionalSampling& sampling, const ShownMapVolumes& maps) {
    if (maps.count < 1)
        return -1;
    return mapColourAtPosition(functionalPositionOf(x, y, z, sampling), sampling, maps);
}

int mapColourAtPosition(const FunctionalPosition& position, const FunctionalSampling& sampling,
                        const ShownMapVolumes& maps) {
    if (maps.count < 1)
        return -1;
    // When sizes are required but absent, no colour is given, rather than showing a map without
    // its cluster threshold.
    if (maps.requireClusterSizes && (!maps.clusterSizes || maps.clusterSliceCount < 1 || !maps.clusterSizes[0]))
        return -1;
    TrilinearSample sample;
    if (!sampleMapsTrilinear(position, maps, sampling.columns, sampling.rows, sampling.slices, sample))
        return -1;
    // A threshold of 1 switches the test off. With 50, a largest size of 49 hides the voxel and 50
    // shows it.
    if (maps.clusterThreshold != 1 && maps.clusterSizes && sample.largestCluster < maps.clusterThreshold)
        return -1;
    return mapColourEntry(sample.values, maps.modes, maps.count, maps.colouring);
}

// Fills the index ranges that anatomicalColourIndex relies on: 0..9 black, 10..225 grey levels,
// 226..245 map colours and 246..255 ROI colours. Changing a border here means changing it there.
void anatomicalColourTable(const AnatomicalInput& input, QRgb table[256]) {
    for (int i = 0; i < 10; i++)
        table[i] = qRgb(0, 0, 0);
    for (int i = 10; i < 226; i++) {
        // The levels run from 0 to 215; a voxel value of 100 gets level 90.
        const int level = i - 10;
        table[i] = input.colours ? qRgb(input.colours->greyRed[level], input.colours->greyGreen[level],
                                        input.colours->greyBlue[level])
                                 : qRgb(level, level, level);
    }
    for (int i = 226; i < 246; i++) {
        const int e = i - 226;
        table[i] = input.colours ? qRgb(input.colours->mapRed[e], input.colours->mapGreen[e], input.colours->mapBlue[e])
                                 : qRgb(0, 0, 0);
    }
    for (int i = 246; i < 256; i++) {
        const int roi = i - 246;
        table[i] = input.roiColours && roi < input.roiCount ? input.roiColours[roi].rgb() : qRgb(255, 255, 255);
    }
}

// Centres a shorter third axis in a square whose side is the larger of X and Y: 256, 256 and 200
// give 28.
int planeOffset(int X, int Y, int Z) {
    const int m = std::max(X, Y);
    return Z < m ? (m - Z) / 2 : 0;
}

int anatomicalColourIndex(const AnatomicalInput& input, int x, int y, int z) {
    // x runs fastest, then y, then z: in a 256 by 256 plane, voxel (1, 2, 3) is at 197121. The
    // coordinates are not checked, so the caller must keep them inside the volume.
    const long long index = (static_cast<long long>(z) * input.Y + y) * input.X + x;
    const int v = input.volume[index];
    // Empty anatomy comes first, so neither labels nor maps are painted on the background.
    if (v == 0)
        return 0;
    if (input.functionalVolume) {
        const int f = input.functionalVolume[index];
        // Labels 1..10 are ROI colours 246..255; the index wraps within the table.
        if (f >= 1)
            return static_cast<int>(static_cast<unsigned>(f - 11) % 256u);
    }
    if (input.sampling && input.maps && input.maps->count > 0) {
        const int e = mapColourAtVoxel(x, y, z, *input.sampling, *input.maps);
        // An entry past the last map colour takes the last one, which keeps it out of the ROI
        // range.
        if (e >= 0)
            return 226 + std::min(e, viewMapColourCount - 1);
    }
    return v;
}

void renderAnatomicalPicture(const AnatomicalInput& input, QImage& picture) {
    // A picture that already fits is reused, so repeated drawing needs no new image.
    if (picture.width() != anatomicalPictureSize || picture.height() != anatomicalPictureSize ||
        picture.format() != QImage::Format_RGB32)
        picture = QImage(anatomicalPictureSize, anatomicalPictureSize, QImage::Format_RGB32);
    if (picture.isNull())
        return;
    // Clearing first leaves margins and undrawn planes black, and gives a black picture when there
    // is no volume.
    picture.fill(qRgb(0, 0, 0));
    const int X = input.X, Y = input.Y, Z = input.Z;
    if (!input.volume || X < 1 || Y < 1 || Z < 1)
        return;
    QRgb table[256];
    anatomicalColourTable(input, table);
    const int m = std::max(X, Y);
    const int o = planeOffset(X, Y, Z);
    // A plane whose cursor lies outside the volume is not drawn.
    auto planeOf = [](float cursor, int size) {
        // The range is tested before the cast, which would otherwise turn -0.5 into plane 0; a NaN
        // fails the test too and gives -1.
        return cursor >= 0.0f && cursor < static_cast<float>(size) ? static_cast<int>(cursor) : -1;
    };
    const int cx = planeOf(input.cursorX, X);
    const int cy = planeOf(input.cursorY, Y);
    const int cz = planeOf(input.cursorZ, Z);
    auto put = [&](int px, int py, int x, int y, int z) {
        // Volumes may be larger than the picture holds, so pixels beyond its edge are dropped.
        if (px < 0 || py < 0 || px >= anatomicalPictureSize || py >= anatomicalPictureSize)
            return;
        // RGB32 stores one QRgb per pixel, which the format check at the top guarantees for this
        // cast.
        reinterpret_cast<QRgb*>(picture.scanLine(py))[px] = table[anatomicalColourIndex(input, x, y, z)];
    };
    // Plane z = cursor z, top left.
    if (cz >= 0)
        for (int y = 0; y < Y; y++)
            for (int x = 0; x < X; x++)
                put(x, y, x, y, cz);
    // Plane x = cursor x, top right: z to the right, y downwards.
    if (cx >= 0)
        for (int r = 0; r < std::min(m, Y); r++)
            for (int c = 0; c < std::min(m, Z); c++)
                put(m + o + c, r, cx, r, c);
    // Plane y = cursor y, bottom right, turned: z to the right, x downwards.
    if (cy >= 0)
        for (int a = 0; a < std::min(m, X); a++)
            for (int b = 0; b < std::min(m, Z); b++)
                put(m + o + b, m + a, a, cy, b);
}
