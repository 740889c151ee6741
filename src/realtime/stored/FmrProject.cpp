#include "FmrProject.h"

#include "TextHelpers.h"
#include "WordReader.h"

using formats::WordReader;

namespace {

const QString noneName = QStringLiteral("<none>");
// Longest line value (version 1 to 4 names) and quoted value read.
constexpr int maxLineValue = 1024;
constexpr int maxQuotedValue = 256;
constexpr int maxVolumes = 1000000;

class ProjectReader {
public:
    explicit ProjectReader(const QString& text) : in(text) {}

    FmrProjectStatus read(FmrProjectState& s);

private:
    bool keyInt(int& value) { return in.keyInt(value); }
    bool keyFloat(float& value) { return in.keyFloat(value); }
    bool keyBool(bool& value) {
        int number = 0;
        if (!in.keyInt(number))
            return false;
        value = number != 0;
        return true;
    }
    bool checkedKeyInt(const char* expectedKey, int& value) {
        QString key;
        return in.word(key) && key == QLatin1String(expectedKey) && in.intValue(value);
    }
    // A name entry: the rest of the key's line up to version 4, a quoted value in version 5.
    bool name(int version, QString& value) {
        if (!in.skipWord())
            return false;
        if (version >= 5)
            return in.quoted(value, maxQuotedValue);
        value = in.restOfLine(maxLineValue);
        return true;
    }
    // TR and InterSliceTime: an old key in their place sets the default and skips its value.
    bool timeEntry(const char* oldKey, float defaultValue, float& value) {
        QString key;
        if (!in.word(key))
            return false;
        if (key == QLatin1String(oldKey)) {
            value = defaultValue;
            return in.skipWord();
        }
        return in.floatValue(value);
    }
    bool protocolEntries(int version, QString& wordInHand, FmrProjectState& s);

    WordReader in;
};

bool ProjectReader::protocolEntries(int version, QString& wordInHand, FmrProjectState& s) {
    if (version >= 5) {
        if (!in.intValue(s.nrOfLinkedProtocols))
            return false;
        s.protocolFile.clear();
        for (int i = 0; i < s.nrOfLinkedProtocols; i++) {
            QString linked;
            if (!in.skipWord() || !in.quoted(linked, maxQuotedValue))
                return false;
            backslashesToSlashes(linked);
            // Only the first linked protocol is read; the project keeps its name.
            if (i == 0) {
                s.protocolFile = linked;
                s.readProtocol = !linked.isEmpty() && linked != noneName;
            }
        }
        wordInHand.clear();
        return true;
    }
    if (wordInHand == QLatin1String("ProtocolVersion:")) {
        int protocolVersion = 0;
        if (!in.intValue(protocolVersion))
            return false;
        if (protocolVersion == 1) {
            if (!in.skipWord())
                return false;
        } else if (protocolVersion == 2) {
            if (!in.skipWord())
                return false;
            QString file = in.restOfLine(maxLineValue);
            backslashesToSlashes(file);
            s.protocolFile = file;
            s.readProtocol = !file.isEmpty() && file != noneName;
        }
        wordInHand.clear();
    } else if (wordInHand == QLatin1String("NrOfConditions:")) {
        int ignored = 0;
        if (!in.intValue(ignored))
            return false;
        s.clearConditions = true;
        wordInHand.clear();
    }
    return true;
}

FmrProjectStatus ProjectReader::read(FmrProjectState& s) {
    const FmrProjectStatus unexpected = FmrProjectStatus::UnexpectedTokens;
    QString key;
    int value = 0;
    if (!in.word(key) || !in.intValue(value))
        return unexpected;
    if (key.startsWith(QLatin1Char('F')) || key.startsWith(QLatin1Char('f'))) {
        if (value < 1 || value > 5)
            return FmrProjectStatus::UnsupportedVersion;
        s.fileVersion = value;
        if (!keyInt(s.nrOfVolumes))
            return unexpected;
    } else if (key.startsWith(QLatin1Char('N')) || key.startsWith(QLatin1Char('n'))) {
        s.fileVersion = 1;
        s.nrOfVolumes = value;
    } else {
        return unexpected;
    }
    const int version = s.fileVersion;

    if (!checkedKeyInt("NrOfSlices:", s.nrOfSlices))
        return unexpected;
    int ignored = 0;
    if (version == 1) {
        if (!keyInt(ignored) || !keyInt(ignored))
            return unexpected;
        s.nrOfSkippedVolumes = 0;
    } else if (!keyInt(s.nrOfSkippedVolumes)) {
        return unexpected;
    }

    QString text;
    if (!name(version, text))
        return unexpected;
    if (text == noneName)
        text.clear();
    if (text.endsWith(QLatin1Char('-')))
        text.chop(1);
    s.prefix = text;
    if (version >= 5 && !keyInt(ignored))
        return unexpected;

    if (!timeEntry("FileType:", 3000.0f, s.tr) || !timeEntry("Delimiter:", 100.0f, s.interSliceTime))
        return unexpected;
    if (version >= 2 && !keyBool(s.timeResolutionVerified))
        return unexpected;
    if (version >= 5 && !keyFloat(s.te))
        return unexpected;
    if (version >= 4 && (!keyInt(s.sliceAcquisitionOrder) || !keyBool(s.sliceAcquisitionOrderVerified)))
        return unexpected;
    if (!checkedKeyInt("ResolutionX:", s.resolutionX) || !checkedKeyInt("ResolutionY:", s.resolutionY))
        return unexpected;

    if (!name(version, text))
        return unexpected;
    backslashesToSlashes(text);
    int show = 0;
    if (!keyInt(show))
        return unexpected;
    if (text.isEmpty() || text == noneName) {
        s.loadAMRFile.clear();
        s.showAMRFile = false;
    } else {
        s.loadAMRFile = text;
        s.showAMRFile = show != 0;
    }

    if (!keyInt(s.imageIndex) || !keyInt(s.layoutNColumns) || !keyInt(s.layoutNRows) || !keyInt(s.layoutZoomLevel) ||
        !keyInt(ignored))
        return unexpected;
    QString wordInHand;
    if (!in.word(wordInHand))
        return unexpected;
    if (wordInHand == QLatin1String("SegmentOffset:")) {
        if (!in.intValue(ignored) || !in.word(wordInHand))
            return unexpected;
    }
    if (!protocolEntries(version, wordInHand, s))
        return unexpected;

    if (version >= 2) {
        // An old project without a protocol entry has its first voxel-size key in hand.
        if (wordInHand.isEmpty() && !in.skipWord())
            return unexpected;
        if (!in.floatValue(s.inplaneResolutionX) || !keyFloat(s.inplaneResolutionY) || !keyFloat(s.sliceThickness) ||
            !keyFloat(s.sliceGap) || !keyBool(s.voxelResolutionVerified))
            return unexpected;
    }

    if (version >= 3) {
        if (!in.word(key) || key != QLatin1String("PositionInformationFromImageHeaders"))
            return unexpected;
        SlicePositionInfo& p = s.positions;
        if (!keyInt(p.posInfosVerified) || !keyInt(p.coordinateSystem))
            return unexpected;
        for (float* vector : {p.slice1Center, p.sliceNCenter, p.rowDir, p.colDir})
            for (int i = 0; i < 3; i++)
                if (!keyFloat(vector[i]))
                    return unexpected;
        if (!keyInt(p.nRows) || !keyInt(p.nCols) || !keyFloat(p.fovRows) || !keyFloat(p.fovCols) ||
            !keyFloat(p.sliceThickness) || !keyFloat(p.gapThickness) || !keyInt(ignored))
            return unexpected;
        QString convention;
        if (!in.skipWord() || !in.word(convention))
            return unexpected;
        s.radiologicalConvention = convention.toUpper() == QLatin1String("YES");
    }
    if (version >= 4 && (!in.skipWord() || !in.quoted(s.firstDataSourceFile, maxQuotedValue)))
        return unexpected;

    const bool sizesFit = s.nrOfVolumes >= 0 && s.nrOfVolumes <= maxVolumes && s.nrOfSlices >= 1 &&
                          s.nrOfSlices <= fmrMaxSlices && s.resolutionX >= 1 && s.resolutionX <= fmrMaxResolution &&
                          s.resolutionY >= 1 && s.resolutionY <= fmrMaxResolution;
    return sizesFit ? FmrProjectStatus::Read : unexpected;
}

} // namespace

FmrProjectStatus parseFmrProject(const QString& text, FmrProjectState& state) {
    FmrProjectState read = state;
    read.readProtocol = false;
    read.clearConditions = false;
    const FmrProjectStatus status = ProjectReader(text).read(read);
    if (status == FmrProjectStatus::Read)
        state = read;
    return status;
}
