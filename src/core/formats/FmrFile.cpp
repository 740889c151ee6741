/*
 * Writes and reads the text form of an FMR project, a sequence of keys and values in fixed order.
 * Writing produces version 5; reading also takes older versions, whose entries differ in number
 * and form. EntryReader moves forward through the words, fills an FmrFileEntries and leaves
 * entries a version lacks unset, and the values are then checked as a whole. parseFmrHeader runs a
 * shortened, lenient read and copies the result into a run header. Since most keys are skipped
 * without being compared, the order of writing and reading must agree.
 */
#include "core/formats/FmrFile.h"
#include "core/Geometry.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

const char* const fmrUnsupportedVersionMessage =
    "ERROR - Unsupported FMR file version\n\nOnly file versions \"1\" - \"5\" supported!";
const char* const fmrUnexpectedTokensMessage = "ERROR - Can not read FMR file - unexpected tokens encountered!";

namespace {

// Marks an absent name in the file, where an empty value would be written otherwise;
// fmrNoneToEmpty turns it back into an empty string on reading.
const QString noneName = QStringLiteral("<none>");

// Six significant digits without trailing zeros: 3.0 becomes "3" and 0.1234567 becomes "0.123457".
QString number(float value) {
    return QString::number(static_cast<double>(value), 'g', 6);
}

QString nameOrNone(const QString& name) {
    return name.isEmpty() ? noneName : name;
}

// Key padded so that the values of a block start in one column.
QString line(const char* key, int width, const QString& value) {
    return keyLine(QString::fromLatin1(key), width, value) + QLatin1Char('\n');
}

// The width 31 is one more than the longest key of this block, "SliceAcquisitionOrderVerified:"
// with 30 characters. A longer key needs a larger width.
QString mainLine(const char* key, const QString& value) {
    return line(key, 31, value);
}

QString mainLine(const char* key, int value) {
    return line(key, 31, QString::number(value));
}

QString quotedText(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The longest keys of the position block, such as "CoordinateSystem:", have 17 characters, so 18
// leaves one column between key and value.
QString positionLine(const char* key, const QString& value) {
    return line(key, 18, value);
}

} // namespace

bool fmrNamesFile(const QString& name) {
    return namesFile(name);
}

QString fmrNoneToEmpty(const QString& name) {
    return name == noneName ? QString() : name;
}

// Removes one trailing hyphen at most: "run1-" becomes "run1", and "run1--" becomes "run1-".
QString fmrStoredPrefix(const QString& prefix) {
    return prefix.endsWith(QLatin1Char('-')) ? prefix.chopped(1) : prefix;
}

// An absolute name is returned unchanged, whether it exists or not. A relative name that exists
// from the current directory comes before one in the FMR's folder; otherwise it is joined to that
// folder, without a check that the file is there. An absent name gives an empty string.
QString fmrLinkedFilePath(const QString& linked, const QString& fmrPath) {
    const QString name = fmrNoneToEmpty(linked.trimmed());
    if (name.isEmpty() || QFileInfo(name).isAbsolute() || QFileInfo::exists(name))
        return name;
    return QFileInfo(fmrPath).dir().filePath(name);
}

// A gap that is only rounding noise would be written like "1e-07", and a negative zero as "-0";
// both become a plain 0. Real negative gaps are kept.
float fmrStoredSliceGap(float gap) {
    return std::fabs(gap) < 0.000001f ? 0.0f : gap;
}

// The time point is a zero-based index, so index 9 means 10 volumes. The result is capped at the
// planned number, and -1, before the first volume, gives 0.
int volumesAcquired(int nrOfVolumes, int currentTimePoint) {
    return std::min(nrOfVolumes, currentTimePoint + 1);
}

// The order of these lines is the file format: readEntries finds most values by position, so an
// entry added, dropped or moved here needs the same change there.
QByteArray formatFmrFile(const FmrProjectFields& f) {
    QString text = QStringLiteral("\n");
    text += mainLine("FileVersion:", 5);
    text += mainLine("NrOfVolumes:", f.NrOfVolumes);
    text += mainLine("NrOfSlices:", f.NrOfSlices);
    text += mainLine("NrOfSkippedVolumes:", f.NrOfSkippedVolumes);
    text += mainLine("Prefix:", quotedText(nameOrNone(f.Prefix)));
    text += mainLine("DataStorageFormat:", 2);
    // Times are written as whole milliseconds although the fields are floats, so a fraction does
    // not survive saving and reading.
    text += mainLine("TR:", roundToInt(f.TR));
    text += mainLine("InterSliceTime:", roundToInt(f.InterSliceTime));
    text += mainLine("TimeResolutionVerified:", f.TimeResolutionVerified ? 1 : 0);
    text += mainLine("TE:", roundToInt(f.TE));
    text += mainLine("SliceAcquisitionOrder:", f.SliceAcquisitionOrder);
    text += mainLine("SliceAcquisitionOrderVerified:", f.SliceAcquisitionOrderVerified ? 1 : 0);
    text += mainLine("ResolutionX:", f.ResolutionX);
    text += mainLine("ResolutionY:", f.ResolutionY);
    text += mainLine("LoadAMRFile:", quotedText(nameOrNone(fmrNoneToEmpty(f.LoadAMRFile))));
    text += mainLine("ShowAMRFile:", f.ShowAMRFile ? 1 : 0);
    text += mainLine("ImageIndex:", 0);
    text += mainLine("LayoutNColumns:", f.NrOfColumns);
    text += mainLine("LayoutNRows:", f.NrOfRows);
    text += mainLine("LayoutZoomLevel:", f.LayoutZoomLevel);
    text += mainLine("SegmentSize:", f.segmentSize);
    text += mainLine("SegmentOffset:", f.segmentOffset);
    // The version 5 reader takes exactly as many quoted names as this count says, so the count and
    // the number of lines below must match. With 0 no ProtocolFile line is written.
    text += mainLine("NrOfLinkedProtocols:", f.NrOfLinkedProtocols);
    for (int i = 0; i < f.NrOfLinkedProtocols; i++)
        text += mainLine("ProtocolFile:", quotedText(f.ProtocolFile));
    text += mainLine("InplaneResolutionX:", number(f.InplaneResolutionX));
    text += mainLine("InplaneResolutionY:", number(f.InplaneResolutionY));
    text += mainLine("SliceThickness:", number(f.SliceThickness));
    text += mainLine("SliceGap:", number(fmrStoredSliceGap(f.SliceGap)));
    text += mainLine("VoxelResolutionVerified:", f.VoxelResolutionVerified ? 1 : 0);

    const SlicePositionInfo& p = f.positions;
    // The title has no spaces because the reader takes it as a single word before the first
    // position key.
    text += QStringLiteral("\n\nPositionInformationFromImageHeaders\n\n");
    text += positionLine("PosInfosVerified:", QString::number(p.posInfosVerified));
    text += positionLine("CoordinateSystem:", QString::number(p.coordinateSystem));
    const char* const slice1Keys[3] = {"Slice1CenterX:", "Slice1CenterY:", "Slice1CenterZ:"};
    const char* const sliceNKeys[3] = {"SliceNCenterX:", "SliceNCenterY:", "SliceNCenterZ:"};
    const char* const rowKeys[3] = {"RowDirX:", "RowDirY:", "RowDirZ:"};
    const char* const colKeys[3] = {"ColDirX:", "ColDirY:", "ColDirZ:"};
    for (int i = 0; i < 3; i++)
        text += positionLine(slice1Keys[i], number(p.slice1Center[i]));
    for (int i = 0; i < 3; i++)
        text += positionLine(sliceNKeys[i], number(p.sliceNCenter[i]));
    for (int i = 0; i < 3; i++)
        text += positionLine(rowKeys[i], number(p.rowDir[i]));
    for (int i = 0; i < 3; i++)
        text += positionLine(colKeys[i], number(p.colDir[i]));
    text += positionLine("NRows:", QString::number(p.nRows));
    text += positionLine("NCols:", QString::number(p.nCols));
    text += positionLine("FoVRows:", number(p.fovRows));
    text += positionLine("FoVCols:", number(p.fovCols));
    text += positionLine("SliceThickness:", number(p.sliceThickness));
    text += positionLine("GapThickness:", number(p.gapThickness));

    // The reader expects this key and an integer between the position values and the convention,
    // even though it does not keep the number.
    text += QStringLiteral("\n\nNrOfPastSpatialTransformations: 0\n\n");
    text += f.radiologicalConvention ? QStringLiteral("\n\nRadiologicalConvention: YES\n")
                                     : QStringLiteral("\n\nRadiologicalConvention: NO\n");
    text += QStringLiteral("\n\nFirstDataSourceFile: ") + quotedText(getFileName(f.FirstDataSourceFile)) +
            QLatin1Char('\n');
    return text.toLatin1();
}

namespace {

// Longest name read: the rest of a line (versions 1 to 4) or a quoted value (version 5).
constexpr int maxLineValue = 1024;
constexpr int maxQuotedValue = 256;

// Numbers that are numbers but describe no run: a run needs a slice and a pixel, a time between
// volumes above 0 and below a day, and voxel sizes above 0. Such a file is refused like a damaged one.
bool valuesMakeSense(const FmrFileEntries& e) {
    // A day is 86,400,000 ms. The limit itself is excluded: a TR of 2000 passes, 86,400,000 does
    // not.
    constexpr float dayMs = 24.0f * 3600.0f * 1000.0f;
    const auto duration = [](float ms) { return ms >= 0.0f && ms < dayMs; };
    // A run with 0 volumes is accepted, but one without slices or pixels is not. A skipped-volumes
    // entry that the version lacks counts as 0 and passes.
    if (e.nrOfVolumes < 0 || e.nrOfSlices < 1 || e.resolutionX < 1 || e.resolutionY < 1 ||
        e.nrOfSkippedVolumes.value_or(0) < 0)
        return false;
    // TR must be above 0, while the slice time and TE may be 0. Written as a negated comparison,
    // the test also refuses NaN, which a test for tr <= 0 would let through.
    if (!(e.tr > 0.0f) || !duration(e.tr) || !duration(e.interSliceTime) || !duration(e.te.value_or(0.0f)))
        return false;
    // Voxel sizes are checked only if they were read, since version 1 and some header-only reads
    // have none. The slice gap is not restricted and may be negative.
    if (e.voxelSize && !(e.voxelSize->inplaneResolutionX > 0.0f && e.voxelSize->inplaneResolutionY > 0.0f &&
                         e.voxelSize->sliceThickness > 0.0f))
        return false;
    return true;
}

// Reads one text once, from front to back. The helpers differ in what they expect next: value
// wants the key already taken, keyValue skips one word as the key, and checkedKey takes the key
// and may compare it. Mixing them up shifts every later entry by one word.
class EntryReader {
public:
    EntryReader(const QString& text, const FmrReadOptions& options) : in(text), options(options) {}

    // The plausibility check runs only after a complete read, so an unsupported version keeps its
    // own status. On failure the entries may be partly filled, and the caller must go by the
    // status.
    FmrReadStatus read(FmrFileEntries& e) {
        const FmrReadStatus status = readEntries(e);
        return status == FmrReadStatus::Read && !valuesMakeSense(e) ? FmrReadStatus::UnexpectedTokens : status;
    }

private:
    FmrReadStatus readEntries(FmrFileEntries& e);
    bool value(int& out) { return in.intValue(out); }
    bool value(float& out) { return in.finiteFloatValue(out); }
    // Flags are stored as integers, and any value other than 0 counts as true.
    bool value(bool& out) {
        int number = 0;
        if (!in.intValue(number))
            return false;
        out = number != 0;
        return true;
    }
    // The key is not looked at, so a differently spelled key is accepted, but a missing one makes
    // the next word be taken for it.
    template <typename T> bool keyValue(T& out) { return in.skip() && value(out); }
    // The optional is set only after the value was read, so an unset one means that the version
    // lacks the entry or that the read stopped before it.
    template <typename T> bool keyValue(std::optional<T>& out) {
        T read{};
        if (!keyValue(read))
            return false;
        out = read;
        return true;
    }
    // A key that must be exact when keys are checked.
    bool checkedKey(const char* expected) {
        // With key checking off any word passes, but there must be one: the end of the text still
        // fails.
        QString key;
        return in.next(key) && (!options.checkKeys || key == QLatin1String(expected));
    }
    // A name entry: the rest of the key's line up to version 4, a quoted value in version 5.
    bool name(int version, QString& out) {
        if (!in.skip())
            return false;
        // Older versions have no quotes, so the name runs to the end of the line and may contain
        // spaces. It is cut to the limit before trimming.
        if (version == 5)
            return in.quotedPrefix(out, maxQuotedValue);
        out = trimLine(in.restOfLine().left(maxLineValue));
        return true;
    }
    // TR and InterSliceTime: an old key in their place sets the default and skips its value.
    bool timeEntry(const char* oldKey, float defaultValue, float& out) {
        QString key;
        if (!in.next(key))
            return false;
        // A file with "FileType: 1" where TR belongs yields the default of 3000 ms, and the 1 is
        // skipped so that the next entry starts at its key.
        if (key == QLatin1String(oldKey)) {
            out = defaultValue;
            return in.skip();
        }
        return in.finiteFloatValue(out);
    }
    bool protocolEntry(int version, QString& wordInHand, FmrFileEntries& e, bool& layoutKnown);
    bool positionBlock(FmrFileEntries& e);

    TextWords in;
    const FmrReadOptions options;
};

// The word in hand is the entry's key. It is used up unless the file has no protocol entry at all.
bool EntryReader::protocolEntry(int version, QString& wordInHand, FmrFileEntries& e, bool& layoutKnown) {
    // layoutKnown tells a header-only read whether voxel sizes can be expected next. An emptied
    // word in hand tells the caller that the next key is still unread; a kept one is itself that
    // key.
    layoutKnown = true;
    if (version == 5) {
        int count = 0;
        if (!in.intValue(count))
            return false;
        e.nrOfLinkedProtocols = count;
        // The list is created even for a count of 0. An empty list says that the file links no
        // protocol, which clears a name in parseFmrHeader, while an unset list leaves the name
        // there as it was.
        e.protocolFiles.emplace();
        for (int i = 0; i < count; i++) {
            QString file;
            if (!in.skip() || !in.quotedPrefix(file, maxQuotedValue))
                return false;
            e.protocolFiles->append(file);
        }
        wordInHand.clear();
    } else if (wordInHand == QLatin1String("ProtocolVersion:")) {
        int protocolVersion = 0;
        if (!in.intValue(protocolVersion))
            return false;
        // Protocol version 1 has a single word to step over and yields no file name. Version 2 has
        // a key followed by a name that fills the rest of the line.
        if (protocolVersion == 1) {
            if (!in.skip())
                return false;
        } else if (protocolVersion == 2) {
            if (!in.skip())
                return false;
            e.protocolFiles = QStringList{trimLine(in.restOfLine().left(maxLineValue))};
        } else {
            layoutKnown = false;
        }
        wordInHand.clear();
    } else if (options.wholeFile && wordInHand == QLatin1String("NrOfConditions:")) {
        int ignored = 0;
        if (!in.intValue(ignored))
            return false;
        e.emptyConditionList = true;
        wordInHand.clear();
    } else {
        // The word belongs to the entry after the missing protocol, so it is left in hand for the
        // voxel sizes.
        layoutKnown = false;
    }
    return true;
}

bool EntryReader::positionBlock(FmrFileEntries& e) {
    if (!checkedKey("PositionInformationFromImageHeaders"))
        return false;
    // The values are gathered in a local block and handed over only once they have all been read,
    // so e.positions never holds half a block.
    SlicePositionInfo p;
    if (!keyValue(p.posInfosVerified) || !keyValue(p.coordinateSystem))
        return false;
    // The four vectors stand in the file in this order, three components each, as formatFmrFile
    // writes them.
    for (float* vector : {p.slice1Center, p.sliceNCenter, p.rowDir, p.colDir})
        for (int i = 0; i < 3; i++)
            if (!keyValue(vector[i]))
                return false;
    int pastTransformations = 0;
    if (!keyValue(p.nRows) || !keyValue(p.nCols) || !keyValue(p.fovRows) || !keyValue(p.fovCols) ||
        !keyValue(p.sliceThickness) || !keyValue(p.gapThickness) || !keyValue(pastTransformations))
        return false;
    e.positions = p;
    QString convention;
    if (!in.skip() || !in.next(convention))
        return false;
    // The case of the word does not matter, and anything other than "yes" means no.
    e.radiologicalConvention = convention.toUpper() == QLatin1String("YES");
    return true;
}

FmrReadStatus EntryReader::readEntries(FmrFileEntries& e) {
    const FmrReadStatus unexpected = FmrReadStatus::UnexpectedTokens;
    QString key;
    int number = 0;
    if (!in.next(key) || !in.intValue(number))
        return unexpected;
    // The first letter decides the layout. "FileVersion: 5" gives the version, with the volumes
    // following; the oldest layout starts directly with "NrOfVolumes: 120", so its number is the
    // volume count and the version is set to 1.
    if (key.startsWith(QLatin1Char('F')) || key.startsWith(QLatin1Char('f'))) {
        if (number < options.lowestVersion || number > 5)
            return FmrReadStatus::UnsupportedVersion;
        e.fileVersion = number;
        if (!keyValue(e.nrOfVolumes))
            return unexpected;
    } else if (key.startsWith(QLatin1Char('N')) || key.startsWith(QLatin1Char('n'))) {
        e.fileVersion = 1;
        e.nrOfVolumes = number;
    } else {
        return unexpected;
    }
    const int version = e.fileVersion;

    int ignored = 0;
    if (!checkedKey("NrOfSlices:") || !value(e.nrOfSlices))
        return unexpected;
    // Below version 2 two key and value pairs stand here that are read as integers and dropped;
    // later versions have the skipped volumes instead.
    if (version < 2) {
        if (!keyValue(ignored) || !keyValue(ignored))
            return unexpected;
    } else if (!keyValue(e.nrOfSkippedVolumes)) {
        return unexpected;
    }
    if (!name(version, e.prefix))
        return unexpected;
    if (version == 5 && !keyValue(ignored)) // DataStorageFormat
        return unexpected;
    if (!timeEntry("FileType:", 3000.0f, e.tr) || !timeEntry("Delimiter:", 100.0f, e.interSliceTime))
        return unexpected;
    if (version >= 2 && !keyValue(e.timeResolutionVerified))
        return unexpected;
    if (version == 5 && !keyValue(e.te))
        return unexpected;
    if (version >= 4 && (!keyValue(e.sliceAcquisitionOrder) || !keyValue(e.sliceAcquisitionOrderVerified)))
        return unexpected;
    if (!checkedKey("ResolutionX:") || !value(e.resolutionX) || !checkedKey("ResolutionY:") || !value(e.resolutionY))
        return unexpected;
    if (!name(version, e.amrFile))
        return unexpected;
    if (!keyValue(e.showAMRFile) || !keyValue(e.imageIndex) || !keyValue(e.layoutNColumns) ||
        !keyValue(e.layoutNRows) || !keyValue(e.layoutZoomLevel) || !keyValue(ignored)) // SegmentSize
        return unexpected;

    QString wordInHand;
    if (!in.next(wordInHand))
        return unexpected;
    // This entry is optional, so the word has to be read before it is known what it is. Either way
    // the protocol entry's key, or what stands in its place, is in hand afterwards.
    if (wordInHand == QLatin1String("SegmentOffset:")) {
        if (!in.intValue(ignored) || !in.next(wordInHand))
            return unexpected;
    }
    bool layoutKnown = false;
    if (!protocolEntry(version, wordInHand, e, layoutKnown))
        return unexpected;
    // A header-only read ends here when the protocol entry is missing or of an unknown kind. It
    // still counts as read, but without voxel sizes; a whole-file read goes on.
    if (!options.wholeFile && !layoutKnown)
        return FmrReadStatus::Read;

    if (version >= 2) {
        // A file without a protocol entry has the first voxel-size key in hand.
        FmrVoxelSize size;
        // An empty word means that the protocol entry was used up and the voxel-size key is still
        // to be skipped. In both cases the key is gone afterwards, which is why the first size
        // below is read with value and the others with keyValue.
        if (wordInHand.isEmpty() && !in.skip())
            return unexpected;
        if (!value(size.inplaneResolutionX) || !keyValue(size.inplaneResolutionY) || !keyValue(size.sliceThickness) ||
            !keyValue(size.sliceGap) || !keyValue(size.verified))
            return unexpected;
        e.voxelSize = size;
    }
    if (!options.wholeFile)
        return FmrReadStatus::Read;

    // The last blocks came with later versions: positions from 3 on, the data source name from 4
    // on. That name is quoted even in version 4, whose other names are not.
    if (version >= 3 && !positionBlock(e))
        return unexpected;
    if (version >= 4) {
        QString file;
        if (!in.skip() || !in.quotedPrefix(file, maxQuotedValue))
            return unexpected;
        e.firstDataSourceFile = file;
    }
    return FmrReadStatus::Read;
}

} // namespace

// An unset list and an empty one both mean that no protocol is named; the tests must come before
// first(), which needs an element.
bool FmrFileEntries::namesProtocol() const {
    return protocolFiles && !protocolFiles->isEmpty() && fmrNamesFile(protocolFiles->first());
}

// Meant for entries of a successful read, because the plain fields are copied without a check and
// would overwrite the header with defaults.
void takeHeaderEntries(const FmrFileEntries& e, FmrRunHeader& h) {
    h.NrOfVolumes = e.nrOfVolumes;
    h.NrOfSlices = e.nrOfSlices;
    h.TR = e.tr;
    h.InterSliceTime = e.interSliceTime;
    takeEntry(e.timeResolutionVerified, h.TimeResolutionVerified);
    takeEntry(e.te, h.TE);
    takeEntry(e.sliceAcquisitionOrder, h.SliceAcquisitionOrder);
    takeEntry(e.sliceAcquisitionOrderVerified, h.SliceAcquisitionOrderVerified);
    h.ResolutionX = e.resolutionX;
    h.ResolutionY = e.resolutionY;
    // The voxel sizes come as one group. When the file gave none, the header keeps all five of its
    // values.
    if (e.voxelSize) {
        h.InplaneResolutionX = e.voxelSize->inplaneResolutionX;
        h.InplaneResolutionY = e.voxelSize->inplaneResolutionY;
        h.SliceThickness = e.voxelSize->sliceThickness;
        h.SliceGap = e.voxelSize->sliceGap;
        h.VoxelResolutionVerified = e.voxelSize->verified;
    }
}

FmrReadStatus readFmrEntries(const QString& text, const FmrReadOptions& options, FmrFileEntries& entries) {
    return EntryReader(text, options).read(entries);
}

// Reads into local entries first, so a refused file leaves info untouched. The lenient options
// accept version 0, which is read like version 1, ignore the spelling of keys and stop after the
// voxel sizes, so damage further down does not matter here.
FmrHeaderResult parseFmrHeader(const QString& text, ReferenceFMRInfo& info) {
    FmrFileEntries e;
    const FmrReadStatus status =
        readFmrEntries(text, FmrReadOptions{.lowestVersion = 0, .checkKeys = false, .wholeFile = false}, e);
    if (status != FmrReadStatus::Read)
        return FmrHeaderResult{status, false};

    info.FileVersion = e.fileVersion;
    takeHeaderEntries(e, info);
    info.Prefix = fmrNoneToEmpty(e.prefix);
    info.LoadAMRFile = fmrNoneToEmpty(e.amrFile);
    // A later linked protocol replaces an earlier one.
    if (e.protocolFiles)
        info.ProtocolFile = e.protocolFiles->isEmpty() ? QString() : fmrNoneToEmpty(e.protocolFiles->last());
    return FmrHeaderResult{FmrReadStatus::Read, e.namesProtocol()};
}
