// ROIs between the functional and the anatomical grid: the Talairach mapping, the transforms, the
// label volume of the ROIs and the functional voxels of a VOI.

#include "realtime/outputs/RoiAnatomy.h"
#include "core/formats/VoiFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Point 0 is the AC, 1 the PC, 2 and 3 the ends of the x axis, 4 and 5 those of y, 6 and 7 those
// of z. Each later point differs from the AC on one axis only, so the mapping can be worked out
// axis by axis.
const int standardPoints[8][3] = {{128, 128, 128}, {151, 128, 128}, {58, 128, 128},  {230, 128, 128},
                                  {128, 54, 128},  {128, 170, 128}, {128, 128, 196}, {128, 128, 60}};

// The parameter is a reference to an array of exactly 8 x 3 ints, so a table of another shape does
// not compile and the copies below fill both members. The standard side is the same for every
// frame; only the subject's side varies between tests.
TalairachFrame frameWith(const int (&landmarks)[8][3]) {
    TalairachFrame f;
    std::memcpy(f.landmarks, landmarks, sizeof f.landmarks);
    std::memcpy(f.standard, standardPoints, sizeof f.standard);
    return f;
}

// Each case is linear interpolation within one piece. On x, 103 to 138 (35 voxels) covers 58 to
// 128 (70 voxels), hence the factor 2. Behind the PC, 200 gives 151 + (200 - 161) * 79 / 79 = 190.
TEST(Talairach, MapsEachPieceOfEachAxis) {
    // AC 10 voxels further back, the anterior half of the x axis stretched twice, the rest shifted.
    const int landmarks[8][3] = {{138, 120, 130}, {161, 120, 130}, {103, 120, 130}, {240, 120, 130},
                                 {138, 46, 130},  {138, 162, 130}, {138, 120, 198}, {138, 120, 62}};
    const TalairachFrame f = frameWith(landmarks);
    struct Case {
        const char* name;
        int axis;
        float subject;
        int grid;
    };
    const std::vector<Case> cases = {
        {"x anterior piece, stretched", 0, 103.0f, 58},
        {"x at AC", 0, 138.0f, 128},
        {"x between AC and PC", 0, 150.0f, 140},
        {"x behind PC", 0, 200.0f, 190},
        {"y above AC", 1, 100.0f, 108},
        {"y below AC", 1, 150.0f, 158},
        {"z on one side", 2, 100.0f, 98},
        {"z on the other side", 2, 160.0f, 158},
        {"x fraction truncated", 0, 104.3f, 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(talairachForward(f, c.axis, c.subject), c.grid) << c.name;
        // Only whole subject coordinates can be restored from the grid. 104.3 gives 58 + 1.3 * 2 =
        // 60.6, truncated to 60, and 60 maps back to 104, so the fractional case has to skip this
        // check.
        if (c.subject == static_cast<float>(static_cast<int>(c.subject))) {
            EXPECT_FLOAT_EQ(talairachInverse(f, c.axis, static_cast<float>(c.grid)), c.subject) << c.name;
        }
        // The two inverses are compared with each other, not with the subject coordinate, so this
        // holds for the fractional case as well.
        EXPECT_DOUBLE_EQ(talairachInverseDouble(f, c.axis, static_cast<float>(c.grid)),
                         static_cast<double>(talairachInverse(f, c.axis, static_cast<float>(c.grid))))
            << c.name;
    }
}

// With PC and posterior point both at 151, the piece behind the PC has no length and scaling by it
// would divide by zero. The expected result is the standard PC, 151, and not the standard
// posterior end, 230.
TEST(Talairach, CollapsedLandmarksMapOntoTheLandmark) {
    int landmarks[8][3];
    std::memcpy(landmarks, standardPoints, sizeof landmarks);
    landmarks[3][0] = landmarks[1][0]; // posterior point on the PC
    const TalairachFrame f = frameWith(landmarks);
    EXPECT_EQ(talairachForward(f, 0, 200.0f), 151);
}

// A rotation, a shift and unequal voxel sizes are combined, so a wrong order of the steps in one
// direction would not cancel out in the other.
TEST(GridTransforms, AreInversesOfEachOther) {
    C3dMatrix alignment;
    alignment.rotate(10.0f, -20.0f, 35.0f);
    alignment.translate(4.0f, -7.0f, 12.5f);
    const GridTransforms t = gridTransforms(alignment, 3.0f, 3.0f, 4.0f);
    const C3dVector p(2.0f, -5.0f, 7.0f);
    // The rightmost transform is applied first: functional to anatomical, then back.
    const C3dVector back = t.anatomicalToFunctional * (t.functionalToAnatomical * p);
    EXPECT_NEAR(back.x, p.x, 1e-4);
    EXPECT_NEAR(back.y, p.y, 1e-4);
    EXPECT_NEAR(back.z, p.z, 1e-4);
    // With an identity alignment only the voxel sizes remain: 2 * 3 = 6 and 7 * 4 = 28. No grid
    // size goes into the transforms, so the offsets to the grid centres are not part of them.
    const C3dVector scaled = gridTransforms(C3dMatrix(), 3.0f, 3.0f, 4.0f).functionalToAnatomical * p;
    EXPECT_FLOAT_EQ(scaled.x, 6.0f);
    EXPECT_FLOAT_EQ(scaled.z, 28.0f);
}

// Three parallel lists with one entry per voxel: entry i of x, y and z together is voxel i,
// 0-based on the functional grid.
struct Roi {
    std::vector<int> x, y, z;
    RoiVoxelSpan span() const { return {x, y, z}; }
};

// Lists all columns x rows voxels of one slice with x running fastest; a 4 x 4 slice gives 16
// entries.
Roi wholeSlice(const VolumeGrid& g, int slice) {
    Roi roi;
    for (int y = 0; y < g.rows; y++)
        for (int x = 0; x < g.columns; x++) {
            roi.x.push_back(x);
            roi.y.push_back(y);
            roi.z.push_back(slice);
        }
    return roi;
}

// The frame has the standard points on both sides, so the Talairach mapping changes nothing until
// a test replaces it.
LabelSpace space(const VolumeGrid& functional, const VolumeGrid& anatomical, int mode, bool flip) {
    LabelSpace s;
    s.functional = functional;
    s.anatomical = anatomical;
    s.overlayMode = mode;
    s.flipSlices = flip;
    s.talairach = frameWith(standardPoints);
    return s;
}

// A zeroed label volume; calloc gives the 256 cube as zero pages at once.
class Labels {
public:
    // The calloc call reads size, which is already set because members are initialised in the
    // order of their declaration.
    explicit Labels(const VolumeGrid& g)
        : size(g.voxels()), bytes(static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(size), 1))) {}
    ~Labels() { std::free(bytes); }
    // The destructor frees the buffer, so a copy would free the same memory a second time.
    Labels(const Labels&) = delete;
    Labels& operator=(const Labels&) = delete;

    // The functions under test write through this pointer; ownership stays here.
    unsigned char* data() { return bytes; }
    unsigned char operator[](qint64 i) const { return bytes[i]; }
    // memchr keeps the count of the 256 cube quick in unoptimised builds.
    qint64 count(int label) const {
        // Each search restarts one byte after the last hit. After a hit on the last byte the
        // remaining length is 0, memchr returns null and the loop ends.
        qint64 n = 0;
        const unsigned char* from = bytes;
        const unsigned char* end = bytes + size;
        while (const void* hit = std::memchr(from, label, static_cast<std::size_t>(end - from))) {
            n++;
            from = static_cast<const unsigned char*>(hit) + 1;
        }
        return n;
    }

private:
    // Has to stay declared before bytes, whose initialiser uses it.
    qint64 size;
    unsigned char* bytes;
};

// The labelled voxels of a volume as (x, y, z) triples, looked for in [from, to) on each axis.
std::set<std::vector<int>> labelled(const Labels& labels, const VolumeGrid& g, int label, int from = 0, int to = 256) {
    std::set<std::vector<int>> found;
    for (int z = from; z < std::min(to, g.slices); z++)
        for (int y = from; y < std::min(to, g.rows); y++)
            for (int x = from; x < std::min(to, g.columns); x++)
                if (labels[g.index(x, y, z)] == label)
                    found.insert({x, y, z});
    return found;
}

// The centre of a grid of n voxels is (n - 1) / 2, so a lies at a - 3.5 + 1.5 = a - 2. Anatomical
// 5 falls exactly on functional 3, yet stays unlabelled because its upper neighbour 4 is outside
// the grid.
TEST(RoiLabels, RoiOverTheWholeGridLabelsWhereAllNeighboursLieInside) {
    const VolumeGrid fg{4, 4, 4}, ag{8, 8, 8};
    Roi roi;
    for (int z = 0; z < 4; z++) {
        const Roi slice = wholeSlice(fg, z);
        roi.x.insert(roi.x.end(), slice.x.begin(), slice.x.end());
        roi.y.insert(roi.y.end(), slice.y.begin(), slice.y.end());
        roi.z.insert(roi.z.end(), slice.z.begin(), slice.z.end());
    }
    Labels labels(ag);
    drawRoiLabel(roi.span(), 3, space(fg, ag, 0, false), gridTransforms(C3dMatrix(), 1, 1, 1), labels.data());
    // Anatomical voxel a lies at functional a - 2: inside with its upper neighbours for a = 2, 3, 4.
    std::set<std::vector<int>> expected;
    for (int z = 2; z <= 4; z++)
        for (int y = 2; y <= 4; y++)
            for (int x = 2; x <= 4; x++)
                expected.insert({x, y, z});
    EXPECT_EQ(labelled(labels, ag, 3), expected);
    // The 27 labelled voxels and the zeros have to add up to all 512, so no other value was
    // written.
    EXPECT_EQ(labelled(labels, ag, 0).size() + expected.size(), static_cast<std::size_t>(ag.voxels()));
}

// Anatomical slice 5 lies at functional 0.25, where slice 0 has weight 0.75 and is drawn; slice 6
// lies at 0.75, where it has only 0.25 and is not. Flipped, slice 10 lies at 2.75, which mirrors
// to 3 - 2.75 = 0.25.
TEST(RoiLabels, FlippedSliceOrderDrawsTheFirstSliceAtTheLast) {
    // 2 mm functional voxels on a 1 mm anatomical grid: anatomical a lies at functional a / 2 - 2.25.
    const VolumeGrid fg{4, 4, 4}, ag{16, 16, 16};
    const Roi roi = wholeSlice(fg, 0);
    struct Case {
        const char* name;
        bool flip;
        int slice;
    };
    const std::vector<Case> cases = {{"slice order as stored", false, 5}, {"flipped slice order", true, 10}};
    for (const Case& c : cases) {
        Labels labels(ag);
        drawRoiLabel(roi.span(), 1, space(fg, ag, 0, c.flip), gridTransforms(C3dMatrix(), 2, 2, 2), labels.data());
        std::set<int> slices, columns;
        for (const std::vector<int>& v : labelled(labels, ag, 1)) {
            columns.insert(v[0]);
            slices.insert(v[2]);
        }
        EXPECT_EQ(slices, std::set<int>{c.slice}) << c.name;
        // The flip concerns slices only, so the columns are the same in both cases: 5 lies at 0.25
        // and 10 at 2.75, the first and last positions with both neighbours inside.
        EXPECT_EQ(columns, (std::set<int>{5, 6, 7, 8, 9, 10})) << c.name;
    }
}

TEST(RoiLabels, LaterRoiKeepsTheVoxelsItShares) {
    const VolumeGrid fg{4, 4, 4}, ag{8, 8, 8};
    const Roi first = wholeSlice(fg, 1), second = wholeSlice(fg, 2);
    Labels labels(ag);
    const LabelSpace s = space(fg, ag, 0, false);
    const GridTransforms t = gridTransforms(C3dMatrix(), 1, 1, 1);
    drawRoiLabel(first.span(), 1, s, t, labels.data());
    // Anatomical slice 3 lies exactly on functional slice 1, where slice 2 has no weight, so this
    // second drawing leaves the label 1 there.
    drawRoiLabel(second.span(), 2, s, t, labels.data());
    // Functional slice 1 is anatomical slice 3 (interpolated from slice 1 and 2), slice 2 is 4.
    EXPECT_EQ(labels[ag.index(3, 3, 3)], 1);
    EXPECT_EQ(labels[ag.index(3, 3, 4)], 2);
    // Drawing the first ROI again replaces its own label 1, so the last drawing wins. The number
    // 258 is stored as 258 - 256 = 2.
    drawRoiLabel(first.span(), 258, s, t, labels.data());
    EXPECT_EQ(labels[ag.index(3, 3, 3)], 2) << "ROI numbers wrap in a byte";
}

// In a 256 cube, a lies at functional a - 127.5 + 3.5 = a - 124. The ROI therefore covers 124 to
// 130 in x and y on slice 128, and 114 to 120 in x after the shift, both well within the searched
// 100 to 160.
TEST(RoiLabels, TalairachGridFollowsTheLandmarks) {
    const VolumeGrid fg{8, 8, 8}, ag{256, 256, 256};
    const Roi roi = wholeSlice(fg, 4);
    const GridTransforms t = gridTransforms(C3dMatrix(), 1, 1, 1);
    Labels acpc(ag), talairach(ag);
    LabelSpace s = space(fg, ag, 2, false);
    drawRoiLabel(roi.span(), 1, s, t, acpc.data());
    // The subject's landmarks 10 voxels further along x: the Talairach grid lies 10 voxels lower.
    int shifted[8][3];
    // All eight points move by the same amount, so each piece keeps its length and the mapping is
    // a pure shift without stretching.
    std::memcpy(shifted, standardPoints, sizeof shifted);
    for (int(&point)[3] : shifted)
        point[0] += 10;
    s.overlayMode = 3;
    s.talairach = frameWith(shifted);
    drawRoiLabel(roi.span(), 1, s, t, talairach.data());
    const std::set<std::vector<int>> inAcpc = labelled(acpc, ag, 1, 100, 160);
    // The count runs over the whole cube, so equality shows that nothing was labelled outside the
    // searched range.
    EXPECT_EQ(acpc.count(1), static_cast<qint64>(inAcpc.size()));
    // Without labelled voxels the comparison below would hold for two empty sets and prove
    // nothing.
    ASSERT_FALSE(inAcpc.empty());
    std::set<std::vector<int>> expected;
    for (const std::vector<int>& v : inAcpc)
        expected.insert({v[0] - 10, v[1], v[2]});
    EXPECT_EQ(labelled(talairach, ag, 1, 100, 160), expected);
    EXPECT_EQ(talairach.count(1), static_cast<qint64>(expected.size()));
}

// Each inner list holds x, y, z triples, which are joined into one flat list for the whole set.
VOISet voiSetOf(const std::vector<std::vector<int>>& vois, int referenceSpace) {
    VOISet set;
    set.referenceSpace = referenceSpace;
    for (const std::vector<int>& voxels : vois) {
        set.names.append(QStringLiteral("VOI %1").arg(set.NrOfVOIs + 1));
        // Counted in voxels, not in ints, and taken before this VOI's coordinates are appended.
        // After a VOI of five voxels the list holds 15 ints, so the next one starts at 15 / 3 = 5.
        set.firstVoxel.append(static_cast<int>(set.coordinates.size() / 3));
        set.voxelCounts.append(static_cast<int>(voxels.size() / 3));
        for (const int c : voxels)
            set.coordinates.append(c);
        set.NrOfVOIs++;
    }
    return set;
}

TEST(VoiAsRoi, TalairachOriginLandsOnTheAnteriorCommissure) {
    const VolumeGrid fg{5, 5, 5}, ag{256, 256, 256};
    const VOISet set = voiSetOf({{0, 0, 0}}, 3);
    struct Case {
        const char* name;
        bool flip;
        int slice;
    };
    // The slice is mirrored before it is rounded: 4 - 2.5 = 1.5 gives 2. Mirroring the rounded 3
    // would give 1.
    const std::vector<Case> cases = {{"slice order as stored", false, 3}, {"flipped slice order", true, 2}};
    for (const Case& c : cases) {
        Labels labels(ag);
        const VoiAsRoi roi =
            voiAsRoi(set, 0, space(fg, ag, 3, c.flip), gridTransforms(C3dMatrix(), 1, 1, 1), true, labels.data());
        EXPECT_EQ(labels[ag.index(128, 128, 128)], 1) << c.name;
        EXPECT_EQ(labels.count(1), 1) << c.name;
        // The AC lies half a voxel past the anatomical centre: functional 2.5, rounded up.
        EXPECT_EQ(roi.columns, QVector<int>{3}) << c.name;
        EXPECT_EQ(roi.rows, QVector<int>{3}) << c.name;
        EXPECT_EQ(roi.slices, QVector<int>{c.slice}) << c.name;
        EXPECT_EQ(roi.slice, c.slice) << c.name;
    }
}

TEST(VoiAsRoi, ListsMappedVoxelsAndCountsThoseOutsideTheAnatomy) {
    // 4 x 4 x 4 functional grid of 1 mm on an 8-cube: anatomical a lies at functional a - 2.
    const VolumeGrid fg{4, 4, 4}, ag{8, 8, 8};
    // The first VOI is (2, 3, 4) twice, (5, 2, 3), (-1, 2, 2) and (9, 9, 9). Subtracting 2 from
    // the ones inside gives (0, 1, 2) twice and (3, 0, 1), in the stored order.
    const VOISet set = voiSetOf({{2, 3, 4, 2, 3, 4, 5, 2, 3, -1, 2, 2, 9, 9, 9}, {7, 7, 7}}, 1);
    const LabelSpace s = space(fg, ag, 1, false);
    const GridTransforms t = gridTransforms(C3dMatrix(), 1, 1, 1);
    Labels labels(ag);
    const VoiAsRoi roi = voiAsRoi(set, 0, s, t, true, labels.data());
    EXPECT_EQ(roi.voxelsOutsideAnatomy, 2) << "(-1, 2, 2) and (9, 9, 9)";
    EXPECT_EQ(roi.columns, (QVector<int>{0, 0, 3})) << "the same voxel twice is listed twice";
    EXPECT_EQ(roi.rows, (QVector<int>{1, 1, 0}));
    EXPECT_EQ(roi.slices, (QVector<int>{2, 2, 1}));
    EXPECT_EQ(roi.left, 0);
    EXPECT_EQ(roi.right, 3);
    EXPECT_EQ(roi.top, 0);
    EXPECT_EQ(roi.bottom, 1);
    EXPECT_EQ(roi.slice, 2) << "(1 + 2) / 2 rounded up";
    // The labels use anatomical coordinates, while the lists above are functional; a repeated
    // voxel just sets the same label again.
    EXPECT_EQ(labelled(labels, ag, 1), (std::set<std::vector<int>>{{2, 3, 4}, {5, 2, 3}}));

    const VoiAsRoi outside = voiAsRoi(set, 1, s, t, true, labels.data());
    EXPECT_TRUE(outside.columns.isEmpty()) << "(7, 7, 7) lies at functional 5";
    // An anatomical voxel is labelled even when it has no functional counterpart. The label is the
    // VOI's index plus one.
    EXPECT_EQ(labels[ag.index(7, 7, 7)], 2);
}

// One voxel is stored, but the VOI claims 1000 starting at the sixth. Nothing may be read past the
// list, and the voxels that do not exist are not counted as outside the anatomy either.
TEST(VoiAsRoi, VoiBeyondTheStoredCoordinatesGivesNoVoxels) {
    VOISet set = voiSetOf({{1, 1, 1}}, 1);
    set.voxelCounts[0] = 1000;
    set.firstVoxel[0] = 5;
    const VolumeGrid fg{4, 4, 4}, ag{8, 8, 8};
    Labels labels(ag);
    const VoiAsRoi roi =
        voiAsRoi(set, 0, space(fg, ag, 1, false), gridTransforms(C3dMatrix(), 1, 1, 1), true, labels.data());
    EXPECT_TRUE(roi.columns.isEmpty());
    EXPECT_EQ(roi.voxelsOutsideAnatomy, 0);
}

} // namespace
