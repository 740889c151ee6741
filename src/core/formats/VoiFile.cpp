/*
 * Converts sets of volumes of interest to and from keyed text and builds new sets from a label
 * volume. The voxels of all VOIs lie end to end in one flat coordinates vector, where firstVoxel
 * and voxelCounts mark the slice of each VOI; parser, formatter and appendVOI all depend on that
 * layout. The parser fills a copy and replaces the caller's set only at its end.
 * labelVoxelCoordinates produces the flat triples that appendVOI takes. Reading and writing need
 * the same padOffset, or MNDR and ACPC coordinates come back shifted.
 */
#include "core/formats/VoiFile.h"

#include "core/formats/KeyedText.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <algorithm>
#include <cmath>

const char* const voiOpenFailedMessage = "WARNING: Can not open Volume-Of-Interest (.VOI) file: %1";
const char* const voiNewerVersionMessage = "ERROR: Unknown VOI file version.";
const char* const voiDamagedMessage =
    "ERROR: Can not read Volume-Of-Interest (.VOI) file: %1 - unexpected end or tokens!";
const char* const voiOutsideVolumeMessage =
    "ERROR: Volume-Of-Interest (.VOI) file %1 holds coordinates outside the anatomical volume!";

namespace {

constexpr int talairachSpace = 3;
// Talairach coordinates are millimetres from the AC point of a 256 mm cube.
constexpr int talairachLimit = 256;

// The parser tells the spaces apart by the first letter alone, so these names must keep different
// initials. A cleared set with space 0 is written as MNDR and comes back as 1.
QString spaceName(int referenceSpace) {
    if (referenceSpace == 2)
        return QStringLiteral("ACPC");
    if (referenceSpace == talairachSpace)
        return QStringLiteral("TAL");
    return QStringLiteral("MNDR");
}

// VOI numbers beyond the table share its last entry: VOI 300 is written with the colour of entry
// 255.
int colorEntry(int k) {
    return std::min(k, VOISet::colorTableSize - 1);
}

// Only the red table is tested because the three are resized together. Entries added here start at
// 0, existing ones keep their colours. It must run before any indexed write to the tables.
void ensureColorTable(VOISet& set) {
    if (set.colorRed.size() != VOISet::colorTableSize) {
        set.colorRed.resize(VOISet::colorTableSize);
        set.colorGreen.resize(VOISet::colorTableSize);
        set.colorBlue.resize(VOISet::colorTableSize);
    }
}

} // namespace

void resetVOIColors(VOISet& set) {
    static const unsigned char presets[6][3] = {{138, 169, 217}, {169, 214, 115}, {245, 219, 158},
                                                {237, 120, 255}, {51, 153, 51},   {153, 51, 51}};
    set.colorLimit = 255;
    ensureColorTable(set);
    for (int i = 0; i < 255; i++)
        set.colorRed[i] = set.colorGreen[i] = set.colorBlue[i] = 255;
    for (int i = 0; i < 6; i++) {
        set.colorRed[i] = presets[i][0];
        set.colorGreen[i] = presets[i][1];
        set.colorBlue[i] = presets[i][2];
    }
    set.selectedVOI = -1;
}

QByteArray formatVoiFile(const VOISet& set, const int* padOffset) {
    // Talairach coordinates are measured from the AC point and do not depend on where the volume
    // sits in the cube. For the other spaces, an offset of 10 turns a stored 50 into 40 in the
    // file, and the parser adds the 10 back.
    const bool shift = padOffset && set.referenceSpace != talairachSpace;
    QString text = QLatin1Char('\n') + keyed("FileVersion:", QStringLiteral("4\n\n"));
    text += keyed("ReferenceSpace:", spaceName(set.referenceSpace)) + QStringLiteral("\n\n");
    const char* const resolutionKeys[3] = {
        "OriginalVMRResolutionX:", "OriginalVMRResolutionY:", "OriginalVMRResolutionZ:"};
    const char* const offsetKeys[3] = {"OriginalVMROffsetX:", "OriginalVMROffsetY:", "OriginalVMROffsetZ:"};
    for (int i = 0; i < 3; i++)
        text += keyed(resolutionKeys[i], QString::number(static_cast<double>(set.originalVMRResolution[i]), 'g', 6)) +
                QLatin1Char('\n');
    for (int i = 0; i < 3; i++)
        text += keyed(offsetKeys[i], QString::number(set.originalVMROffset[i])) + QLatin1Char('\n');
    text +=
        keyed("OriginalVMRFramingCubeDim:", QString::number(set.originalVMRFramingCubeDim)) + QStringLiteral("\n\n");
    text += keyed("LeftRightConvention:", QString::number(set.leftRightConvention)) + QStringLiteral("\n\n");
    // The parser passes over this key and its value with two skips, so the value has to stay one
    // word without blanks.
    text += keyed("SubjectVOINamingConvention:", QStringLiteral("<SUBJ>_<VOI>")) + QStringLiteral("\n\n");
    text += QLatin1Char('\n') + keyed("NrOfVOIs:", QString::number(set.NrOfVOIs)) + QStringLiteral("\n\n");
    for (int k = 0; k < set.NrOfVOIs; k++) {
        // The value() calls below return a default for an index out of range, so a set with too
        // few names, counts or colours still yields a complete text with empty names and zeros.
        const int entry = colorEntry(k);
        text += QStringLiteral("NameOfVOI:  ") + set.names.value(k) + QLatin1Char('\n');
        text += QStringLiteral("ColorOfVOI: %1 %2 %3\n\n")
                    .arg(set.colorRed.value(entry))
                    .arg(set.colorGreen.value(entry))
                    .arg(set.colorBlue.value(entry));
        const int count = set.voxelCounts.value(k);
        text += QStringLiteral("NrOfVoxels: ") + QString::number(count) + QLatin1Char('\n');
        const int first = set.firstVoxel.value(k);
        for (int v = first; v < first + count; v++) {
            int c[3];
            for (int a = 0; a < 3; a++)
                c[a] = set.coordinates.value(3 * v + a) - (shift ? padOffset[a] : 0);
            text += QStringLiteral("%1 %2 %3\n").arg(c[0]).arg(c[1]).arg(c[2]);
        }
        text += QLatin1Char('\n');
    }
    text += QStringLiteral("\nNrOfVOIVTCs: 0\n");
    // The file is Latin-1; characters of a VOI name outside that set are not preserved.
    return text.toLatin1();
}

VoiReadStatus parseVoiFile(const QString& text, const QString& path, const int* padOffset, VOISet& set) {
    TextWords in(text);
    unsigned int version = 0;
    if (!in.skip() || !in.uintValue(version))
        return VoiReadStatus::Damaged;
    if (version > 4)
        return VoiReadStatus::NewerVersion;

    // Work goes into a copy so that each early return leaves the caller's set alone. Starting from
    // that set also keeps what the file may not carry, such as the colour table for versions 0 and
    // 1.
    VOISet r = set;
    QString space;
    if (!in.skip() || !in.next(space))
        return VoiReadStatus::Damaged;
    // Any first letter other than M or A counts as Talairach.
    const QChar first = space.toUpper().at(0);
    r.referenceSpace = first == QLatin1Char('M') ? 1 : (first == QLatin1Char('A') ? 2 : talairachSpace);
    if (version == 4) {
        // isfinite is tested as well because a NaN would pass the comparison with 0.
        for (float& resolution : r.originalVMRResolution)
            if (!in.keyFloat(resolution) || !std::isfinite(resolution) || resolution <= 0.0f)
                return VoiReadStatus::Damaged;
        for (int& offset : r.originalVMROffset)
            if (!in.keyInt(offset))
                return VoiReadStatus::Damaged;
        if (!in.keyInt(r.originalVMRFramingCubeDim) || !in.keyInt(r.leftRightConvention))
            return VoiReadStatus::Damaged;
    } else {
        // Files before version 4 lack these fields. They are reset to defaults because r still
        // holds the values of the set that was loaded before.
        const VOISet defaults;
        std::copy(std::begin(defaults.originalVMRResolution), std::end(defaults.originalVMRResolution),
                  r.originalVMRResolution);
        std::copy(std::begin(defaults.originalVMROffset), std::end(defaults.originalVMROffset), r.originalVMROffset);
        r.originalVMRFramingCubeDim = defaults.originalVMRFramingCubeDim;
        r.leftRightConvention = defaults.leftRightConvention;
    }
    // From version 3 on, the naming convention stands before the VOI count as a key and a value.
    if (version >= 3 && !(in.skip() && in.skip()))
        return VoiReadStatus::Damaged;
    int count = 0;
    if (!in.keyInt(count) || count < 0)
        return VoiReadStatus::Damaged;
    // An empty file does not clear the caller's set.
    if (count == 0)
        return VoiReadStatus::NoVOIs;

    // Decided from the space just read, not from that of the caller's set.
    const bool shift = padOffset && r.referenceSpace != talairachSpace;
    const bool talairach = r.referenceSpace == talairachSpace;
    r.NrOfVOIs = count;
    r.names.clear();
    r.secondNames.clear();
    r.voxelCounts.clear();
    r.firstVoxel.clear();
    r.coordinates.clear();
    ensureColorTable(r);
    // Running voxel count, which gives each VOI its start: counts of 3 and 5 yield firstVoxel 0
    // and 3.
    int total = 0;
    // Counts come from the file: the containers grow only as values are actually read.
    for (int k = 0; k < count; k++) {
        if (!in.skip())
            return VoiReadStatus::Damaged;
        // A name may contain blanks, so the whole rest of the line is taken. It is cut to 4096
        // characters before trimming.
        r.names.append(trimLine(in.restOfLine().left(4096)));
        if (version >= 2) {
            unsigned int rgb[3];
            if (!in.skip() || !in.uintValue(rgb[0]) || !in.uintValue(rgb[1]) || !in.uintValue(rgb[2]) ||
                rgb[0] > 255 || rgb[1] > 255 || rgb[2] > 255)
                return VoiReadStatus::Damaged;
            // Colours of VOIs beyond the table are still read and checked, to keep the reader in
            // step with the text, but not stored.
            if (k < VOISet::colorTableSize) {
                r.colorRed[k] = static_cast<unsigned char>(rgb[0]);
                r.colorGreen[k] = static_cast<unsigned char>(rgb[1]);
                r.colorBlue[k] = static_cast<unsigned char>(rgb[2]);
            }
        }
        int voxels = 0;
        if (!in.keyInt(voxels) || voxels < 0)
            return VoiReadStatus::Damaged;
        r.voxelCounts.append(voxels);
        r.firstVoxel.append(total);
        for (int v = 0; v < voxels; v++) {
            for (int a = 0; a < 3; a++) {
                int word = 0;
                if (!in.intValue(word))
                    return VoiReadStatus::Damaged;
                // In 64 bits: a coordinate near the int limits plus the offset must not wrap into the cube.
                const qint64 c = qint64(word) + (shift ? padOffset[a] : 0);
                // The test applies to the shifted value: 250 in the file with an offset of 10
                // gives 260 and is refused. Coordinates outside Talairach space are thus valid
                // indices into the 256 cube.
                const bool inside = talairach ? (c >= -talairachLimit && c <= talairachLimit) : (c >= 0 && c <= 255);
                if (!inside)
                    return VoiReadStatus::OutsideVolume;
                r.coordinates.append(static_cast<int>(c));
            }
        }
        total += voxels;
    }
    r.currentVOIFile = path;
    r.modified = 0;
    set = r;
    return VoiReadStatus::Read;
}

QVector<int> labelVoxelCoordinates(const unsigned char* labels, int dimX, int dimY, int dimZ, int label, bool talairach,
                                   const int ac[3], bool negateFirst) {
    QVector<int> result;
    // Labels are compared as bytes, so label 257 selects the voxels that hold 1.
    const unsigned char wanted = static_cast<unsigned char>(label & 255);
    const unsigned char* voxel = labels;
    for (int z = 0; z < dimZ; z++) {
        for (int y = 0; y < dimY; y++) {
            // voxel advances in the loop header so that the continue below cannot leave it behind
            // the x, y, z counters.
            for (int x = 0; x < dimX; x++, voxel++) {
                if (*voxel != wanted)
                    continue;
                if (talairach) {
                    // The axes are reordered as well as mirrored. With ac = (128, 128, 128), voxel
                    // (100, 120, 130) gives (-2, 28, 8), or (2, 28, 8) with negateFirst.
                    const int first = ac[2] - z;
                    result << (negateFirst ? -first : first) << ac[0] - x << ac[1] - y;
                } else {
                    result << x << y << z;
                }
            }
        }
    }
    return result;
}

void appendVOI(VOISet& set, const QString& name, const QVector<int>& coordinates, const QColor& roiColor,
               int overlayOnVMRMode) {
    ensureColorTable(set);
    if (!name.isEmpty()) {
        // NrOfVOIs has not been raised yet, so it is the number of the new VOI. Stopping at 254
        // leaves entry 255 untouched, as resetVOIColors does.
        const int entry = std::min(set.NrOfVOIs, 254);
        set.colorRed[entry] = static_cast<unsigned char>(roiColor.red());
        set.colorGreen[entry] = static_cast<unsigned char>(roiColor.green());
        set.colorBlue[entry] = static_cast<unsigned char>(roiColor.blue());
    }
    // The count alone marks a set as empty. Leftover container entries have to go, or the appended
    // ones would land at a wrong index.
    if (set.NrOfVOIs == 0) {
        set.currentVOIFile.clear();
        set.referenceSpace = overlayOnVMRMode == 3 ? talairachSpace : (overlayOnVMRMode == 2 ? 2 : 1);
        set.names.clear();
        set.secondNames.clear();
        set.voxelCounts.clear();
        set.firstVoxel.clear();
        set.coordinates.clear();
    }
    const int previous = set.NrOfVOIs - 1;
    // The new slice starts where the last one ends: after VOIs of 3 and 5 voxels, first is 8.
    const int first = previous >= 0 ? set.firstVoxel.value(previous) + set.voxelCounts.value(previous) : 0;
    set.names.append(name);
    set.voxelCounts.append(static_cast<int>(coordinates.size() / 3));
    set.firstVoxel.append(first);
    // Forces the vector to end exactly at the new slice, here 24 ints in that example, by dropping
    // surplus values or filling gaps with zeros. Otherwise firstVoxel would not match the data
    // appended next.
    set.coordinates.resize(3 * first);
    set.coordinates += coordinates;
    set.NrOfVOIs++;
    set.modified = 1;
}
