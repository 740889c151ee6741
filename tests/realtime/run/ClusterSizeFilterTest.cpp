/*
 * Checks the filter that gives each pixel at or above a threshold the size of the cluster it
 * belongs to, and 0 to the rest. Pixels touching at an edge or a corner belong together. Slices
 * are built by generators or typed in, then labelled after reserve has set up tables for their
 * size; the results are compared with a reference script, with pixel counts or with listed sizes.
 * The last tests go one level up, where several maps are combined per slice before labelling.
 */
#include "realtime/run/ClusterSizeFilter.h"

#include "support/ReferenceScript.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

struct Slice {
    std::string name;
    int columns = 0;
    int rows = 0;
    float threshold = 1.0f;
    std::vector<float> values; // row after row
};

// A slice of 0s with 2s where the predicate holds.
Slice shape(const std::string& name, int columns, int rows, const std::function<bool(int, int)>& inside) {
    // 2 lies above the threshold of 1 and 0 below it, so the predicate alone decides the
    // foreground.
    Slice s{name, columns, rows, 1.0f, std::vector<float>(static_cast<size_t>(columns) * rows, 0.0f)};
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < columns; x++)
            if (inside(x, y))
                s.values[static_cast<size_t>(y) * columns + x] = 2.0f;
    return s;
}

std::vector<int> labelled(const Slice& s) {
    ClusterSizeFilter filter;
    // reserve must succeed before labelSlice, which works with the tables made for this slice
    // size. The check is an EXPECT because ASSERT returns without a value and cannot stand in a
    // function that returns a vector.
    EXPECT_TRUE(filter.reserve(s.columns, s.rows));
    // -1 is no possible result, so a pixel the filter fails to write shows up in the comparison.
    std::vector<int> sizes(s.values.size(), -1);
    filter.labelSlice(s.values.data(), s.threshold, sizes.data());
    return sizes;
}

// Random values in 0 .. 4 from a fixed seed; thresholded at 2 they percolate into clusters of
// every shape, with many merges per label.
Slice noise(const std::string& name, int columns, int rows, unsigned seed, float threshold) {
    Slice s{name, columns, rows, threshold, std::vector<float>(static_cast<size_t>(columns) * rows)};
    unsigned state = seed;
    for (float& v : s.values) {
        state = state * 1664525u + 1013904223u;
        // The remainder by 4001 is 0 to 4000, so the values go from 0 to 4 in steps of 0.001.
        v = static_cast<float>((state >> 8) % 4001) / 1000.0f;
    }
    return s;
}

// Shapes that a labelling with one equivalence per label or a fixed-size label table gets wrong:
// arms that meet below the row where they started (U, W, a comb, nested rings), a pattern that is
// one cluster only through its diagonals (checkerboard) and one with 16,384 single-pixel clusters
// (dots).
std::vector<Slice> generatedSlices() {
    // The order counts: another test picks the dots by index 5.
    return {
        shape("U", 40, 30,
              [](int x, int y) { return y >= 3 && y <= 26 && (x == 5 || x == 34 || y == 26) && x >= 5 && x <= 34; }),
        shape("W", 61, 34,
              [](int x, int y) {
                  // Four strokes, two pixels down per column: tops at x = 0, 30, 60, bottoms at 15 and 45.
                  const int d = std::abs(x % 30 - 15);
                  // The stroke's middle runs from y = 2 at d = 15 down to y = 32 at d = 0. It is
                  // three pixels thick, so the steps of two pixels per column still overlap.
                  return std::abs(y - 2 - 2 * (15 - d)) <= 1;
              }),
        shape("comb", 64, 20, [](int x, int y) { return y == 18 || (x % 3 == 0 && y >= 1); }),
        shape("nested rings", 33, 33,
              [](int x, int y) {
                  // Distance to the nearest border, 0 at the edge to 16 at the centre. The even
                  // ones are filled, which makes nine separate clusters with gaps of one pixel.
                  const int ring = std::min({x, y, 32 - x, 32 - y});
                  return ring % 2 == 0;
              }),
        shape("checkerboard", 256, 256, [](int x, int y) { return (x + y) % 2 == 0; }),
        shape("dots", 256, 256, [](int x, int y) { return x % 2 == 0 && y % 2 == 0; }),
        noise("noise", 128, 96, 17, 2.0f),
        noise("sparse noise", 200, 150, 5, 3.2f),
    };
}

TEST(ClusterSizeFilter, SizesOfGeneratedShapesEqualScipyLabels) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cluster_sizes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    for (const Slice& s : generatedSlices()) {
        const std::vector<int> sizes = labelled(s);
        // Blanks in a name would add fields to the header line.
        out << "slice " << QString::fromStdString(s.name).replace(' ', '_') << ' ' << s.columns << ' ' << s.rows << ' '
            << s.threshold << '\n';
        // Generic, as it writes the float values as well as the int sizes.
        auto writeRows = [&](const auto& table) {
            for (int y = 0; y < s.rows; y++) {
                for (int x = 0; x < s.columns; x++)
                    out << table[static_cast<size_t>(y) * s.columns + x] << ' ';
                out << '\n';
            }
        };
        writeRows(s.values);
        writeRows(sizes);
    }
    // The stream buffers its text; the script must find all of it in the file.
    out.flush();
    file.close();
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/realtime/run/reference/check_cluster_sizes.py"), {path});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

// Shapes whose cluster sizes follow from the generator alone.
TEST(ClusterSizeFilter, WholeShapesAreOneClusterAndDotsStaySingle) {
    const std::vector<Slice> slices = generatedSlices();
    for (const char* name : {"U", "W", "comb", "checkerboard"}) {
        const Slice& s = *std::find_if(slices.begin(), slices.end(), [&](const Slice& t) { return t.name == name; });
        const int pixels = static_cast<int>(std::count(s.values.begin(), s.values.end(), 2.0f));
        const std::vector<int> sizes = labelled(s);
        std::set<int> foreground;
        for (size_t p = 0; p < sizes.size(); p++) {
            if (s.values[p] >= s.threshold) {
                // The set keeps distinct sizes. If it holds just the total pixel count, all
                // foreground pixels share one cluster; two separate parts would each report a
                // smaller number.
                foreground.insert(sizes[p]);
            } else {
                EXPECT_EQ(sizes[p], 0) << name << " background pixel " << p;
            }
        }
        EXPECT_EQ(foreground, std::set<int>{pixels}) << name;
    }
    const Slice& dots = slices[5];
    const std::vector<int> sizes = labelled(dots);
    // Every second pixel in both directions gives 128 per row over 128 rows, with background
    // between neighbours.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 1), 128 * 128);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 0), 256 * 256 - 128 * 128);
}

TEST(ClusterSizeFilter, SmallSlices) {
    // Comparisons of order with a NaN are false, so it reaches no threshold, not even 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int columns;
        int rows;
        float threshold;
        std::vector<float> values;
        std::vector<int> sizes;
    };
    // Sizes are listed per pixel, row after row. In the upper-right case the first pixel of row 1
    // has no foreground above it; its right neighbour touches both it and the pixel above right,
    // and the three become one cluster of size 3.
    const std::vector<Case> cases = {
        {"a value equal to the threshold is foreground", 3, 1, 3.4f, {3.4f, 3.3999f, 3.4f}, {1, 0, 1}},
        {"a diagonal chain is one cluster",
         4,
         4,
         1.0f,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4}},
        {"an anti-diagonal chain is one cluster", 3, 3, 1.0f, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {0, 0, 3, 0, 3, 0, 3, 0, 0}},
        {"a gap of one pixel separates clusters",
         5,
         2,
         1.0f,
         {1, 1, 0, 1, 0, 1, 1, 0, 1, 0},
         {4, 4, 0, 2, 0, 4, 4, 0, 2, 0}},
        {"values that are not numbers are background", 3, 1, 0.0f, {nan, 0.0f, nan}, {0, 1, 0}},
        {"one column", 1, 5, 1.0f, {1, 1, 0, 1, 1}, {2, 2, 0, 2, 2}},
        {"upper-right joins two labels", 3, 2, 1.0f, {0, 0, 1, 1, 1, 0}, {0, 0, 3, 3, 3, 0}},
        // Rows long enough to be scanned four pixels at a time.
        {"a value equal to the threshold among background in a long row",
         9,
         1,
         3.4f,
         {0, 0, 0, 0, 0, 3.4f, 0, 3.3999f, 0},
         {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"values that are not numbers in a long row are background",
         9,
         2,
         1.0f,
         {nan, nan, nan, nan, 1, nan, nan, nan, nan, nan, nan, nan, 1, 1, nan, nan, nan, 1},
         {0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 1}},
        {"a slice without foreground", 6, 3, 1.0f, std::vector<float>(18, 0.5f), std::vector<int>(18, 0)},
    };
    for (const Case& c : cases) {
        ClusterSizeFilter filter;
        ASSERT_TRUE(filter.reserve(c.columns, c.rows)) << c.name;
        std::vector<int> sizes(c.values.size(), -1);
        filter.labelSlice(c.values.data(), c.threshold, sizes.data());
        EXPECT_EQ(sizes, c.sizes) << c.name;
    }
}

TEST(ClusterSizeFilter, TablesAreKeptWhileTheSliceSizeStays) {
    ClusterSizeFilter filter;
    EXPECT_FALSE(filter.reserve(0, 5));
    EXPECT_EQ(filter.combinedValues(), nullptr);
    ASSERT_TRUE(filter.reserve(8, 6));
    float* scratch = filter.combinedValues();
    ASSERT_NE(scratch, nullptr);
    ASSERT_TRUE(filter.reserve(8, 6));
    // The same address shows that asking for the same size again keeps the buffer.
    EXPECT_EQ(filter.combinedValues(), scratch);
    // Also 48 pixels, but the rows have another length, so the new size must still be taken over.
    ASSERT_TRUE(filter.reserve(6, 8));
    EXPECT_EQ(filter.columns(), 6);
    EXPECT_EQ(filter.rows(), 8);
    // A slice whose label tables cannot be indexed with ints is refused.
    EXPECT_FALSE(filter.reserve(1 << 20, 1 << 20));
    // 2^20 times 2^20 pixels are far beyond an int. The refusal also drops the 6 x 8 size held
    // before.
    EXPECT_EQ(filter.columns(), 0);
}

// Two 4 x 3 maps of 4 slices, the same in every slice: map 0 holds +5 in the 2 x 2 block at the
// top left, map 1 holds -5 at (2, 2) and (3, 2), diagonally next to the block.
struct TwoMaps {
    static constexpr int columns = 4, rows = 3, slices = 4;
    // x runs fastest, then y, slice and map: map 1, slice 0, (3, 2) is at ((1 * 4 + 0) * 3 + 2) *
    // 4 + 3 = 59 of 96.
    std::vector<float> maps = std::vector<float>(2 * columns * rows * slices, 0.0f);
    void set(int map, int x, int y, float v) {
        for (int z = 0; z < slices; z++)
            maps[((map * slices + z) * rows + y) * columns + x] = v;
    }
    TwoMaps() {
        for (int x : {0, 1})
            for (int y : {0, 1})
                set(0, x, y, 5.0f);
        set(1, 2, 2, -5.0f);
        set(1, 3, 2, -5.0f);
    }
};

std::vector<std::vector<int>> clusterImages(const TwoMaps& data, int slices, int nrOfMaps, const int* modes) {
    std::vector<std::vector<int>> images(slices, std::vector<int>(TwoMaps::columns * TwoMaps::rows, -1));
    std::vector<int*> pointers;
    for (auto& image : images)
        pointers.push_back(image.data());
    ClusterSizeFilter filter;
    EXPECT_TRUE(filter.reserve(TwoMaps::columns, TwoMaps::rows));
    const MapVolumes volumes{data.maps.data(), TwoMaps::columns, TwoMaps::rows, slices, nrOfMaps, modes};
    computeClusterSizeImages(filter, volumes, 3.4f, pointers.data(), slices);
    return images;
}

TEST(ClusterSizeFilter, VolumeImagesCombineTheShownMapsPerSlice) {
    struct Case {
        const char* name;
        // 1 shows positive values, 2 negative ones with their sign turned, 3 both.
        std::vector<int> modes; // one per combined map
        int blockSize;          // cluster size at (0, 0) in the inner slices
        int pairSize;           // and at (3, 2)
    };
    // The block has 4 pixels and the pair 2. They touch only at (1, 1) and (2, 2), so showing both
    // gives 6.
    const std::vector<Case> cases = {
        {"map 0 positive", {1}, 4, 0},
        {"map 0 negative: +5 becomes -5 and is not shown", {2}, 0, 0},
        {"map 1 negative joins map 0 across the diagonal", {1, 2}, 6, 6},
        {"both signs of both maps", {3, 3}, 6, 6},
        {"map 1 positive: its -5 is not shown", {1, 1}, 4, 0},
        {"only map 1 is shown", {2, 2}, 0, 2},
        {"no map combined", {}, 0, 0},
    };
    const TwoMaps data;
    for (const Case& c : cases) {
        const auto images = clusterImages(data, TwoMaps::slices, static_cast<int>(c.modes.size()), c.modes.data());
        for (int z = 0; z < TwoMaps::slices; z++) {
            // The first and last slice of a volume get no labels but must be filled with 0.
            const bool inner = z == 1 || z == 2;
            EXPECT_EQ(images[z][0], inner ? c.blockSize : 0) << c.name << ", slice " << z;
            EXPECT_EQ(images[z][2 * TwoMaps::columns + 3], inner ? c.pairSize : 0) << c.name << ", slice " << z;
            EXPECT_EQ(std::count(images[z].begin(), images[z].end(), -1), 0) << c.name << ", slice " << z;
        }
    }
}

TEST(ClusterSizeFilter, OuterSlicesAreNeverLabelled) {
    const TwoMaps data;
    // Only map 0 is used: its slices begin at the front of the data whatever the slice count.
    const int modes[1] = {1};
    // The maps are laid out for 4 slices; a volume of fewer slices reads only its own part.
    for (int slices : {1, 2, 3}) {
        // Three slices leave slice 1 as the only inner one; one or two leave none.
        const auto images = clusterImages(data, slices, 1, modes);
        for (int z = 0; z < slices; z++)
            EXPECT_EQ(images[z][0], slices == 3 && z == 1 ? 4 : 0) << slices << " slices, slice " << z;
    }
}

} // namespace
