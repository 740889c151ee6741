/*
 * Turns ROI content into version 5 text and reads versions 3 to 5 back. The parser steps over key
 * words without comparing them, so meaning comes from position alone: the order of entries in
 * formatRoiFile and in the read functions must stay the same. Header flags are read first and
 * decide which entries readTimeCourse expects in each block. The first failure records its status
 * in the one result that the reader refers to, and false is passed up until parseRoiFile returns.
 */
#include "realtime/outputs/RoiFile.h"

#include "realtime/outputs/OutputsText.h"

#include <cmath>

namespace {

bool blockCarriesSortedList(const RoiFileTimeCourse& tc) {
    return tc.voxelCount() > 0 && tc.sortedVoxelList.size() == tc.voxelCount();
}

// One header flag governs the whole file, so a single block with 5 voxels and only 4 indices turns
// the lists off for every block.
bool sortedListsWritable(const RoiFileContent& content) {
    if (!content.sortedListsSaved)
        return false;
    for (const RoiFilePlot& plot : content.plots)
        for (const RoiFileTimeCourse& tc : plot.timeCourses)
            if (tc.voxelCount() > 0 && !blockCarriesSortedList(tc))
                return false;
    return true;
}

using RoiReader = OutputFileWords<RoiFileParse>;

// The rectangle of a block that makes a ROI, 0-based: right and bottom may be one past the end.
// The entries are 1-based; they are made 0-based in 64 bits, so INT_MIN cannot wrap into range.
bool rectangleInside(const RoiFileTimeCourse& tc, const VolumeGrid& grid) {
    // Both ends are inclusive. With 64 columns a stored 65 becomes 64 and still passes while 66
    // fails; the slice gets no such slack.
    const auto within = [](int oneBased, int low, int high) {
        const qint64 value = qint64(oneBased) - 1;
        return value >= low && value <= high;
    };
    return within(tc.fromSlice, 0, grid.slices - 1) && within(tc.left, 0, grid.columns) &&
           within(tc.right, 0, grid.columns) && within(tc.top, 0, grid.rows) && within(tc.bottom, 0, grid.rows);
}

bool readVoxels(RoiReader& reader, int version, int k, const VolumeGrid& grid, RoiFileTimeCourse& tc) {
    const int wordsPerVoxel = version == 3 ? 2 : 3;
    // Comes before the resizing, so a count larger than the text can hold fails without
    // allocating. The product is taken in 64 bits because a large k times 3 would overflow an int.
    if (!reader.expectWords(static_cast<qint64>(k) * wordsPerVoxel))
        return false;
    tc.columns.resize(k);
    tc.rows.resize(k);
    tc.slices.resize(k);
    for (int i = 0; i < k; i++) {
        int x = 0, y = 0, slice = 0;
        if (!reader.integer(x) || !reader.integer(y) || (wordsPerVoxel == 3 && !reader.integer(slice)))
            return false;
        // Version 3 voxels lie on the block's slice, made 0-based in 64 bits before its range test.
        const qint64 z = wordsPerVoxel == 3 ? slice : qint64(tc.fromSlice) - 1;
        // z is tested against the slices while still 64 bits wide; only then is it narrowed for
        // contains. Stored voxel coordinates are 0-based, unlike the rectangle.
        if (z < 0 || z >= grid.slices || !grid.contains(x, y, static_cast<int>(z)))
            return reader.fail(RoiFileStatus::OutsideVolume);
        tc.columns[i] = x;
        tc.rows[i] = y;
        tc.slices[i] = static_cast<int>(z);
    }
    return true;
}

bool readTopVoxels(RoiReader& reader, int k, RoiFileTimeCourse& tc) {
    // The calls run left to right and each consumes words, so their order is the file's order. The
    // lone skip passes the key of the sorted list, whose values follow directly.
    if (!reader.keyInt(tc.topVoxelRatio) || !reader.keyInt(tc.topVoxelSelectionMode) || !reader.skip() ||
        !reader.expectWords(k))
        return false;
    tc.sortedVoxelList.resize(k);
    for (int i = 0; i < k; i++) {
        if (!reader.integer(tc.sortedVoxelList[i]))
            return false;
        if (tc.sortedVoxelList[i] < 0 || tc.sortedVoxelList[i] >= k)
            return reader.fail(RoiFileStatus::OutsideVolume);
    }
    // Set only once the complete list has passed, so a block with a partial list never claims to
    // have one.
    tc.hasTopVoxels = true;
    return true;
}

bool readTimeCourse(RoiReader& reader, const RoiFileContent& content, const VolumeGrid& grid, RoiFileTimeCourse& tc) {
    if (!reader.keyInt(tc.fromSlice) || !reader.keyInt(tc.left) || !reader.keyInt(tc.right) || !reader.keyInt(tc.top) ||
        !reader.keyInt(tc.bottom))
        return false;
    // Without saved voxels the rectangle is all that defines the ROI, so it must fit the grid.
    // With saved voxels that matters only when there are some: the rectangle of an empty block is
    // read but not tested.
    bool makesRoi = !content.voxelsSaved;
    if (content.voxelsSaved) {
        int k = 0;
        if (!reader.count(k))
            return false;
        if (k > 0) {
            makesRoi = true;
            if (!readVoxels(reader, content.version, k, grid, tc))
                return false;
            if (content.version == 5 && content.sortedListsSaved && !readTopVoxels(reader, k, tc))
                return false;
        }
    }
    if (makesRoi && !rectangleInside(tc, grid))
        return reader.fail(RoiFileStatus::OutsideVolume);
    // This entry closes the block and is present for blocks without voxels too, just as
    // formatRoiFile writes it.
    return !content.maxPSCSaved || reader.keyFloat(tc.maxPSC);
}

} // namespace

QString roiFileDefaultName(const QString& fmrFilePath) {
    const qsizetype dot = fmrFilePath.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("Selected.roi") : fmrFilePath.left(dot) + QStringLiteral(".roi");
}

int topVoxelRatioPercent(float ratio) {
    // For example, 0.125 gives 12.5 and then 13.
    const float percent = ratio * 100.0f;
    return static_cast<int>(std::floor(static_cast<double>(percent) + 0.5));
}

QByteArray formatRoiFile(const RoiFileContent& content) {
    const bool sorted = sortedListsWritable(content);
    // The version and the voxel flag are fixed here; content.version and content.voxelsSaved have
    // no influence on what is written.
    QByteArray out = outputKeyLine("FileVersion:", 5) + '\n';
    out += outputKeyLine("SaveVoxelsInROIs:", 1) + '\n';
    out += outputKeyLine("SaveSortedVoxelList:", sorted ? 1 : 0) + '\n';
    out += outputKeyLine("SaveROIMaxPSC:", content.maxPSCSaved ? 1 : 0) + '\n';
    out += outputKeyLine("NrOfTCPlots:", static_cast<int>(content.plots.size())) + '\n';
    for (const RoiFilePlot& plot : content.plots) {
        out += outputKeyLine("NrOfTCs:", static_cast<int>(plot.timeCourses.size()));
        for (const RoiFileTimeCourse& tc : plot.timeCourses) {
            out += outputKeyLine("FromSlice:", tc.fromSlice);
            out += outputKeyLine("Left:", tc.left);
            out += outputKeyLine("Right:", tc.right);
            out += outputKeyLine("Top:", tc.top);
            out += outputKeyLine("Bottom:", tc.bottom);
            // The count comes from columns alone, so rows and slices must hold at least as many
            // entries.
            const int k = tc.voxelCount();
            out += outputKeyLine("NrOfVoxels:", k);
            for (int i = 0; i < k; i++)
                out += QString::asprintf("%3i %3i %3i\n", tc.columns[i], tc.rows[i], tc.slices[i]).toLatin1();
            if (sorted && k > 0) {
                out += outputKeyLine("TopVoxelRatio:", tc.topVoxelRatio);
                out += outputKeyLine("TopVoxelSelectionMode:", tc.topVoxelSelectionMode);
                // The key column is one narrower because each index brings its own leading space,
                // which puts the first one where other values start.
                out += keyLine(QByteArray("SortedVoxelList:"), outputKeyWidth - 1, QByteArray());
                for (const int index : tc.sortedVoxelList)
                    out += ' ' + QByteArray::number(index);
                out += '\n';
            }
            // The number is padded to ten characters, so 1.25 carries two leading blanks; the key
            // column is two narrower to make up for them.
            if (content.maxPSCSaved)
                out += keyLine(QByteArray("MaxPSC:"), outputKeyWidth - 2,
                               QString::asprintf("%10.6f\n", static_cast<double>(tc.maxPSC)).toLatin1());
        }
        out += '\n';
    }
    return out;
}

RoiFileContent singleRoiFileContent(const VolumeGrid& grid, const QVector<int>& columns, const QVector<int>& rows,
                                    const QVector<int>& slices) {
    RoiFileTimeCourse tc;
    // For a grid of 64 x 64 x 30 this gives slice 16 and the range 2 to 63, all 1-based. The
    // voxels are passed on 0-based and are not compared with this rectangle.
    tc.fromSlice = grid.slices / 2 + 1;
    tc.left = 2;
    tc.right = grid.columns - 1;
    tc.top = 2;
    tc.bottom = grid.rows - 1;
    tc.columns = columns;
    tc.rows = rows;
    tc.slices = slices;
    RoiFileContent content;
    content.plots = {RoiFilePlot{{tc}}};
    return content;
}

RoiFileParse parseRoiFile(const QString& text, const VolumeGrid& grid, RoiFileContent& content) {
    RoiFileParse result;
    RoiReader reader(text, result);
    content = RoiFileContent();
    int version = 0;
    if (!reader.keyInt(version))
        return reader.result;
    reader.result.version = version;
    if (version < 3 || version > 5) {
        reader.fail(RoiFileStatus::IncompatibleVersion);
        return reader.result;
    }
    content.version = version;
    int flag = 0;
    if (!reader.keyInt(flag))
        return reader.result;
    content.voxelsSaved = flag != 0;
    // Only version 5 has this entry, and only when voxels are saved. Asking for it in other files
    // would take the next header entry in its place.
    if (version == 5 && content.voxelsSaved) {
        if (!reader.keyInt(flag))
            return reader.result;
        content.sortedListsSaved = flag != 0;
    }
    int plots = 0;
    if (!reader.keyInt(flag) || !reader.count(plots))
        return reader.result;
    content.maxPSCSaved = flag != 0;
    // A plot takes at least two words, its key and its count, so the number of plots is bounded by
    // the text before the list is resized.
    if (!reader.expectWords(2 * static_cast<qint64>(plots)))
        return reader.result;
    content.plots.resize(plots);
    for (RoiFilePlot& plot : content.plots) {
        int timeCourses = 0;
        // Ten words are the least a block can take: five rectangle entries of a key and a value
        // each. Voxels and maxima are checked as they are read.
        if (!reader.count(timeCourses) || !reader.expectWords(10 * static_cast<qint64>(timeCourses)))
            return reader.result;
        plot.timeCourses.resize(timeCourses);
        for (RoiFileTimeCourse& tc : plot.timeCourses)
            if (!readTimeCourse(reader, content, grid, tc))
                return reader.result;
    }
    return reader.result;
}
