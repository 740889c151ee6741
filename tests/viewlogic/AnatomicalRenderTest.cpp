// The anatomical three-plane picture: plane layout and centring, colour indices of anatomy, ROI
// labels and maps, the functional position of a voxel, and trilinear samples against scipy.

#include "viewlogic/AnatomicalRender.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Grey level i has shade i, and map entry e has green 10 * e, so a colour tells which entry made
// it: entry 13 is (255, 130, 7).
ViewColorTables greyTables() {
    ViewColorTables tables;
    for (int i = 0; i < viewGreyLevelCount; i++)
        tables.greyRed[i] = tables.greyGreen[i] = tables.greyBlue[i] = static_cast<unsigned char>(i);
    for (int e = 0; e < viewMapColourCount; e++) {
        tables.mapRed[e] = 255;
        tables.mapGreen[e] = static_cast<unsigned char>(10 * e);
        tables.mapBlue[e] = 7;
    }
    return tables;
}

// Compares the three channels only, so the alpha value of a pixel plays no part.
bool isBlack(QRgb pixel) {
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

TEST(AnatomicalPicture, CubeFillsThreeQuartersAndTheLowerLeftStaysBlack) {
    const int S = 256;
    // An even volume makes the expected shade the same in all three planes. Value 100 appears as
    // 90 because colour index i from 10 to 225 shows grey level i - 10.
    std::vector<unsigned char> volume(static_cast<std::size_t>(S) * S * S, 100);
    const ViewColorTables tables = greyTables();
    AnatomicalInput input;
    input.volume = volume.data();
    input.X = input.Y = input.Z = S;
    input.cursorX = input.cursorY = input.cursorZ = 128.0f;
    input.colours = &tables;
    QImage picture;
    renderAnatomicalPicture(input, picture);
    ASSERT_EQ(picture.size(), QSize(512, 512));
    int grey = 0, black = 0;
    for (int y = 0; y < 512; y++)
        for (int x = 0; x < 512; x++) {
            // The three planes take the other quarters; this one, with small x and large y, has no
            // plane to show.
            const bool lowerLeft = x < 256 && y >= 256;
            const QRgb pixel = picture.pixel(x, y);
            if (lowerLeft) {
                black += isBlack(pixel) ? 1 : 0;
            } else {
                grey += pixel == qRgb(90, 90, 90) ? 1 : 0;
            }
        }
    // Counting whole quarters catches a single wrong pixel: 3 * 65536 grey ones and 65536 black
    // ones make up the full 512 x 512 picture.
    EXPECT_EQ(grey, 3 * 256 * 256);
    EXPECT_EQ(black, 256 * 256);
}

TEST(AnatomicalPicture, HalfDepthVolumeIsCentredInTheRightQuarters) {
    const int X = 256, Y = 256, Z = 128;
    // The spare width is split evenly, (256 - 128) / 2 = 64. A depth of 300 exceeds the quarter,
    // and the offset then stays at 0 instead of turning negative.
    ASSERT_EQ(planeOffset(X, Y, Z), 64);
    ASSERT_EQ(planeOffset(256, 256, 256), 0);
    ASSERT_EQ(planeOffset(256, 256, 300), 0);
    std::vector<unsigned char> volume(static_cast<std::size_t>(X) * Y * Z, 50);
    const ViewColorTables tables = greyTables();
    AnatomicalInput input;
    input.volume = volume.data();
    input.X = X;
    input.Y = Y;
    input.Z = Z;
    input.cursorX = 10.0f;
    input.cursorY = 20.0f;
    input.cursorZ = 30.0f;
    input.colours = &tables;
    QImage picture;
    renderAnatomicalPicture(input, picture);
    struct Case {
        std::string name;
        int x, y;
        bool anatomy;
    };
    // The points sit on either side of each edge. The x plane begins at column 256 + 64 = 320 and
    // is 128 wide, so column 447 is its last and 448 is black again. Anatomy of value 50 shows as
    // grey 40.
    const std::vector<Case> cases = {
        {"top-right quarter left of the offset", 256 + 63, 5, false},
        {"first column of the x plane", 256 + 64, 5, true},
        {"last column of the x plane", 256 + 64 + 127, 255, true},
        {"right of the x plane", 256 + 64 + 128, 5, false},
        {"bottom-right quarter left of the offset", 256 + 63, 300, false},
        {"first column of the y plane", 256 + 64, 256, true},
        {"last pixel of the y plane", 256 + 191, 511, true},
        {"z plane top left", 0, 0, true},
        {"z plane bottom right", 255, 255, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture.pixel(c.x, c.y) == qRgb(40, 40, 40), c.anatomy) << c.name;

    // A cursor outside the volume draws no plane.
    input.cursorZ = -0.5f;
    // The picture is reused, and pixel (10, 10) was grey after the first rendering. Finding it
    // black shows that old content is cleared as well as that the z plane is left out; the x plane
    // depends on another cursor coordinate and stays.
    renderAnatomicalPicture(input, picture);
    EXPECT_TRUE(isBlack(picture.pixel(10, 10)));
    EXPECT_FALSE(isBlack(picture.pixel(256 + 64, 10)));
}

// A 4 x 4 x 4 anatomy whose voxels map one to one onto a 4 x 4 x 4 functional grid.
class VoxelColours : public ::testing::Test {
protected:
    // Scale 1 and centres at 0 make a functional coordinate equal to the anatomical one. Without
    // alignment, x gives the row, y the slice and z the column.
    void SetUp() override {
        volume.assign(64, 100);
        labels.assign(64, 0);
        map.assign(64, 0.0f);
        clusters.assign(64, 3);
        for (int z = 0; z < 4; z++)
            clusterPointers[z] = clusters.data() + 16 * z;
        tables = greyTables();
        sampling.columns = sampling.rows = sampling.slices = 4;
        sampling.throughAlignment = false;
        for (int a = 0; a < 3; a++) {
            sampling.inverseVoxelSize[a] = 1.0f;
            sampling.anatomicalCentre[a] = 0.0f;
            sampling.functionalCentre[a] = 0.0f;
        }
        maps.maps[0] = map.data();
        maps.modes[0] = 1;
        maps.count = 1;
        // One pointer for each functional slice, each to 16 cluster sizes.
        maps.clusterSizes = clusterPointers;
        maps.clusterSliceCount = 4;
        maps.requireClusterSizes = true;
        input.volume = volume.data();
        input.X = input.Y = input.Z = 4;
        input.functionalVolume = labels.data();
        input.sampling = &sampling;
        input.maps = &maps;
        input.colours = &tables;
        roiColours[0] = QColor(1, 2, 3);
        roiColours[1] = QColor(4, 5, 6);
        // There are just two ROI colours, so colour index 248, the third one, must fall back to
        // something else.
        input.roiColours = roiColours;
        input.roiCount = 2;
    }
    // The input structures hold raw pointers into these vectors. A test may refill them with 64
    // elements, which keeps the storage in place, but growing one would leave those pointers
    // dangling.
    std::vector<unsigned char> volume, labels;
    std::vector<float> map;
    std::vector<int> clusters;
    const int* clusterPointers[4] = {};
    ViewColorTables tables;
    FunctionalSampling sampling;
    ShownMapVolumes maps;
    AnatomicalInput input;
    QColor roiColours[2];
};

TEST_F(VoxelColours, IndexTable) {
    // The map is 8 everywhere: every voxel inside the sampled cell passes with the strongest colour.
    map.assign(64, 8.0f);
    struct Case {
        std::string name;
        int value;
        int label;
        int x, y, z;
        int index;
    };
    // A label takes precedence over a map and gives index 245 + label, kept in eight bits: label
    // 11 gives 256, which becomes 0, and label 200 gives 445 - 256 = 189. A map gives 226 + entry.
    // Anatomy of 0 stays black even under a passing map. At x = 3 or y = 3 the sampling cell would
    // need a neighbour at position 4, which does not exist, so the anatomy remains.
    const std::vector<Case> cases = {
        {"anatomy 0 is black where a map passes", 0, 0, 1, 1, 1, 0},
        {"label 1 is the first ROI colour", 100, 1, 1, 1, 1, 246},
        {"label 10 is the last ROI colour", 100, 10, 1, 1, 1, 255},
        {"label 11 wraps to 0", 100, 11, 1, 1, 1, 0},
        {"label 200 wraps into the grey range", 100, 200, 1, 1, 1, 189},
        {"map colour over the anatomy", 100, 0, 1, 1, 1, 226 + 9},
        {"x = 3 is the last functional row: anatomy", 100, 0, 3, 1, 1, 100},
        {"y = 3 is the last functional slice: anatomy", 100, 0, 1, 3, 1, 100},
    };
    for (const Case& c : cases) {
        // x runs fastest, then y, then z: voxel (1, 1, 1) is element (1 * 4 + 1) * 4 + 1 = 21.
        const int index = (c.z * 4 + c.y) * 4 + c.x;
        volume[static_cast<std::size_t>(index)] = static_cast<unsigned char>(c.value);
        labels[static_cast<std::size_t>(index)] = static_cast<unsigned char>(c.label);
        EXPECT_EQ(anatomicalColourIndex(input, c.x, c.y, c.z), c.index) << c.name;
        // Puts the voxel back, so each row starts from the same uniform volume.
        volume[static_cast<std::size_t>(index)] = 100;
        labels[static_cast<std::size_t>(index)] = 0;
    }
    QRgb table[256];
    anatomicalColourTable(input, table);
    // Indices below 10 are black, and 10 is grey level 0, which is black as well. From there the
    // level is the index less 10, up to 215 at index 225.
    EXPECT_EQ(table[9], qRgb(0, 0, 0));
    EXPECT_EQ(table[10], qRgb(0, 0, 0));
    EXPECT_EQ(table[225], qRgb(215, 215, 215));
    EXPECT_EQ(table[226 + 13], qRgb(255, 130, 7));
    EXPECT_EQ(table[246], qRgb(1, 2, 3));
    EXPECT_EQ(table[247], qRgb(4, 5, 6));
    EXPECT_EQ(table[248], qRgb(255, 255, 255)) << "an ROI the functional document does not have";
}

TEST_F(VoxelColours, SamplingEdgesAndClusterTest) {
    map.assign(64, 8.0f);
    struct Case {
        std::string name;
        FunctionalPosition position;
        int clusterThreshold;
        int entry;
    };
    // Positions are given as column, row, slice. Sampling needs the voxel at the rounded-down
    // position and the next one on every axis, so count - 1 is already outside. Slices alone have
    // a margin of half a voxel below 0. Column -0.25 must round down to -1 and be refused; plain
    // truncation would turn it into 0 and accept it.
    const std::vector<Case> cases = {
        {"inside", {1.5f, 1.5f, 1.5f}, 1, 9},
        {"half a voxel below slice 0 snaps to slice 0", {1.0f, 1.0f, -0.5f}, 1, 9},
        {"more than half a voxel below slice 0", {1.0f, 1.0f, -0.51f}, 1, -1},
        {"slice at count - 1", {1.0f, 1.0f, 3.0f}, 1, -1},
        {"column at count - 1", {3.0f, 1.0f, 1.0f}, 1, -1},
        {"negative column floors below 0", {-0.25f, 1.0f, 1.0f}, 1, -1},
        {"cluster of 3 passes threshold 3", {1.5f, 1.5f, 1.5f}, 3, 9},
        {"cluster of 3 fails threshold 4", {1.5f, 1.5f, 1.5f}, 4, -1},
    };
    for (const Case& c : cases) {
        maps.clusterThreshold = c.clusterThreshold;
        TrilinearSample sample;
        int entry = -1;
        // The sampler only reports the largest cluster it met; comparing it with the threshold is
        // left to the caller. A threshold of 1 switches the comparison off.
        if (sampleMapsTrilinear(c.position, maps, 4, 4, 4, sample) &&
            !(c.clusterThreshold != 1 && sample.largestCluster < c.clusterThreshold))
            entry = mapColourEntry(sample.values, maps.modes, 1, maps.colouring);
        EXPECT_EQ(entry, c.entry) << c.name;
    }
    // One voxel of a larger cluster among the eight is enough.
    maps.clusterThreshold = 4;
    // Voxel (2, 2, 2) is element 42 and the far corner of the cell that starts at (1, 1, 1). Its
    // weight at that exact position is 0, yet its cluster size counts, so 4 reaches the threshold
    // although the other corners have 3.
    clusters[static_cast<std::size_t>(2 * 16 + 2 * 4 + 2)] = 4;
    EXPECT_EQ(mapColourAtVoxel(1, 1, 1, sampling, maps), 9);
    // Without the cluster array of slice 0 no map colour at all.
    clusterPointers[0] = nullptr;
    EXPECT_EQ(mapColourAtVoxel(1, 1, 1, sampling, maps), -1);
}

TEST(FunctionalPositions, AlignmentAndVolumeView) {
    FunctionalSampling s;
    s.columns = 64;
    s.rows = 48;
    s.slices = 20;
    s.throughAlignment = true;
    s.vmrToFmrMatrix.setIdentity();
    s.vmrToFmrMatrix.scale(1.0f / 3.0f, 0.5f, 0.25f);
    // Coordinates are taken from the volume centre 127.5, scaled by the matrix and moved to the
    // grid centre (count - 1) / 2. For the column, 130 - 127.5 = 2.5, a third of that is 0.833,
    // and adding 31.5 gives 32.333.
    FunctionalPosition p = functionalPositionOf(130, 127, 128, s);
    EXPECT_NEAR(p.column, 2.5f / 3.0f + 31.5f, 1e-5);
    EXPECT_NEAR(p.row, -0.25f + 23.5f, 1e-5);
    EXPECT_NEAR(p.slice, 0.125f + 9.5f, 1e-5);
    // Flipping mirrors the slice about the stack: with 20 slices, 9.625 becomes 19 - 9.625 =
    // 9.375. The switch stays on for the volume view below.
    s.flipSlices = true;
    p = functionalPositionOf(130, 127, 128, s);
    EXPECT_NEAR(p.slice, 19.0f - (0.125f + 9.5f), 1e-5);

    // Volume view: x is the row axis, y the slice axis (flipped), z the column axis.
    s.throughAlignment = false;
    s.inverseVoxelSize[0] = 0.5f;
    s.inverseVoxelSize[1] = 0.25f;
    s.inverseVoxelSize[2] = 1.0f / 3.0f;
    for (int a = 0; a < 3; a++)
        s.anatomicalCentre[a] = 127.5f;
    // These centres follow the anatomical axes, so they are in the order row, slice, column,
    // unlike the column, row, slice order of the grid sizes.
    s.functionalCentre[0] = 23.5f;
    s.functionalCentre[1] = 9.5f;
    s.functionalCentre[2] = 31.5f;
    // y = 120 lies 7.5 below the centre, and the flip turns that into 7.5 * 0.25 above slice 9.5,
    // that is 11.375. x = 131 gives row 25.25.
    p = functionalPositionOf(131, 255 - 135, 133, s);
    EXPECT_NEAR(p.row, 3.5f * 0.5f + 23.5f, 1e-5);
    EXPECT_NEAR(p.slice, 7.5f * 0.25f + 9.5f, 1e-5);
    EXPECT_NEAR(p.column, 5.5f / 3.0f + 31.5f, 1e-5);
}

TEST(TalairachBoxes, DefaultLandmarksMapEveryAxisOntoItself) {
    TalairachLandmarks l{};
    const int points[8][3] = {{128, 128, 128}, {151, 128, 128}, {58, 128, 128},  {230, 128, 128},
                              {128, 54, 128},  {128, 170, 128}, {128, 128, 196}, {128, 128, 60}};
    // With identical landmarks in both spaces every box has scale 1, so any deviation comes from
    // the mapping itself.
    for (int p = 0; p < 8; p++)
        for (int c = 0; c < 3; c++)
            l.acpc[p][c] = l.talairach[p][c] = points[p][c];
    // Some coordinates lie beyond the outermost landmarks, such as x = 10 below 58 and x = 240
    // above 230. They too must come back unchanged.
    for (const C3dVector& v :
         {C3dVector(10, 20, 30), C3dVector(128, 128, 128), C3dVector(140, 200, 250), C3dVector(240, 60, 100)}) {
        const C3dVector q = talairachToACPC(v, l);
        EXPECT_NEAR(q.x, v.x, 1e-4);
        EXPECT_NEAR(q.y, v.y, 1e-4);
        EXPECT_NEAR(q.z, v.z, 1e-4);
    }
    // A moved AC: P0t goes to P0a; a point halfway to the PC box edge lies halfway in AC-PC space.
    l.acpc[0][0] = 120;
    l.acpc[0][1] = 130;
    l.acpc[0][2] = 125;
    const C3dVector ac = talairachToACPC(C3dVector(128, 128, 128), l);
    EXPECT_NEAR(ac.x, 120.0f, 1e-4);
    EXPECT_NEAR(ac.z, 125.0f, 1e-4);
    // 139.5 is halfway between 128 and 151. In AC-PC space the same box runs from 120 to 151, 31
    // instead of 23 long, so the result is 151 - 15.5 = 135.5.
    const C3dVector half = talairachToACPC(C3dVector(139.5f, 128, 128), l);
    EXPECT_NEAR(half.x, 151.0f - 11.5f * (31.0f / 23.0f), 1e-4);
}

TEST(TrilinearSamples, MatchScipyMapCoordinates) {
    // Three different sizes make a mix-up of axes visible in the samples.
    const int columns = 7, rows = 5, slices = 4;
    std::vector<float> map(static_cast<std::size_t>(columns * rows * slices));
    for (std::size_t i = 0; i < map.size(); i++)
        map[i] = std::sin(0.37f * static_cast<float>(i)) * 10.0f + static_cast<float>(i % 5);
    // Each coordinate stays below count - 1, here 6, 4 and 3. The third position lies just inside
    // the last cell, and whole coordinates test the case where one voxel has all the weight.
    const std::vector<FunctionalPosition> positions = {
        {0.0f, 0.0f, 0.0f}, {1.25f, 2.5f, 0.75f}, {5.99f, 3.99f, 2.99f}, {3.1f, 0.2f, 1.6f},
        {0.5f, 3.5f, 2.5f}, {4.75f, 1.1f, 0.05f}, {2.0f, 2.0f, 2.0f},    {5.5f, 0.5f, 1.5f},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile mapFile(dir.filePath(QStringLiteral("map.f32")));
    ASSERT_TRUE(mapFile.open(QIODevice::WriteOnly));
    QDataStream stream(&mapFile);
    stream.setByteOrder(QDataStream::LittleEndian);
    // QDataStream writes a float as eight bytes unless single precision is set; the script is to
    // get four-byte values.
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
    for (const float v : map)
        stream << v;
    mapFile.close();
    QFile samples(dir.filePath(QStringLiteral("samples.txt")));
    ASSERT_TRUE(samples.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream text(&samples);
    for (const FunctionalPosition& p : positions) {
        const float value = trilinearSample(map.data(), columns, rows, slices, p);
        ASSERT_FALSE(std::isnan(value));
        // Nine significant digits are enough to restore a float exactly, so printing the sample
        // adds no error to the comparison.
        text << QString::asprintf("%.6f %.6f %.6f %.9g\n", p.column, p.row, p.slice, value);
    }
    // The text stream has its own buffer, which must reach the file before the file is closed and
    // the script reads it.
    text.flush();
    samples.close();
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/viewlogic/reference/check_trilinear_samples.py"),
                           {mapFile.fileName(), QString::number(columns), QString::number(rows),
                            QString::number(slices), samples.fileName()});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

} // namespace
