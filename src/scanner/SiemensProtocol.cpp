#include "SiemensProtocol.h"

#include "MessageBoxes.h"
#include "ScannerText.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype maxLineLength = 254; // a longer line continues as the next one

// The line without leading blanks and trailing CR and LF characters.
QByteArray trimmed(const char* begin, qsizetype length) {
    qsizetype start = 0;
    while (start < length && begin[start] == ' ')
        start++;
    qsizetype end = length;
    while (end > start && (begin[end - 1] == '\r' || begin[end - 1] == '\n'))
        end--;
    return QByteArray(begin + start, end - start);
}

// The value of "key = value": the text two characters behind the first '='.
QByteArray valueText(const QByteArray& line) {
    const qsizetype equals = line.indexOf('=');
    return equals < 0 ? QByteArray() : line.mid(equals + 2);
}

double numberValue(const QByteArray& line) {
    return leadingDecimal(valueText(line).constData());
}

// Microseconds to whole milliseconds, halves upward (any value a text can hold, so no int rounding).
float roundedMilliseconds(double microseconds) {
    return static_cast<float>(std::floor(microseconds / 1000.0 + 0.5));
}

// The slice index of a "sSliceArray.asSlice[k]..." line; -1 for another line.
int sliceIndex(const QByteArray& line) {
    static const QByteArray key = "sSliceArray.asSlice[";
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return -1;
    int index = 0;
    qsizetype p = at + key.size();
    const qsizetype first = p;
    for (; p < line.size() && line[p] >= '0' && line[p] <= '9' && p - first < 6; p++)
        index = index * 10 + (line[p] - '0');
    return p > first && p < line.size() && line[p] == ']' ? index : -1;
}

} // namespace

bool parseSiemensProtocol(const QByteArray& fileBytes, int nrOfSlices, SiemensProtocolValues& values) {
    for (int i = 0; i < 3; i++)
        values.slice1Center[i] = values.sliceNCenter[i] = 0;
    const int lastSlice = nrOfSlices - 1;
    bool inSliceArray = false;
    int highestSlice = -1;   // of every slice-array line
    int listedSlices = -1;   // "sSliceArray.lSize"
    bool endsPlaced = false; // a position line of the first or the last slice was read

    auto takeTR = [&](const QByteArray& line) {
        values.tr = roundedMilliseconds(numberValue(line));
        // Without slices there is no time between them to derive.
        if (nrOfSlices > 0)
            values.interSliceTime = std::trunc(values.tr / static_cast<float>(nrOfSlices));
    };

    const char* data = fileBytes.constData();
    const qsizetype size = fileBytes.size();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype length = 0;
        while (length < maxLineLength && pos + length < size) {
            length++;
            if (data[pos + length - 1] == '\n')
                break;
        }
        const QByteArray line = trimmed(data + pos, length);
        pos += length;

        const int slice = sliceIndex(line);
        if (!inSliceArray) {
            if (slice >= 0) {
                inSliceArray = true;
            } else {
                if (line.contains("alTR[0]"))
                    takeTR(line);
                if (line.contains("alTE[0]"))
                    values.te = roundedMilliseconds(numberValue(line));
                continue;
            }
        }
        // The protocol text ends here; what follows is no longer of the slice array.
        if (line.contains("### ASCCONV END"))
            break;
        if (slice >= 0) {
            highestSlice = std::max(highestSlice, slice);
            int axis = -1;
            if (line.contains("sPosition.dCor"))
                axis = 1;
            else if (line.contains("sPosition.dTra"))
                axis = 2;
            else if (line.contains("sPosition.dSag"))
                axis = 0;
            if (axis >= 0) {
                const auto coordinate = static_cast<float>(numberValue(line));
                if (slice == 0)
                    values.slice1Center[axis] = coordinate;
                if (slice == lastSlice)
                    values.sliceNCenter[axis] = coordinate;
                endsPlaced = endsPlaced || slice == 0 || slice == lastSlice;
            }
        }
        if (line.contains("alTR[0]"))
            takeTR(line);
        if (line.contains("sSliceArray.lSize"))
            listedSlices = static_cast<int>(numberValue(line));
        if (line.contains("sSliceArray.ucMode")) {
            const QByteArray mode = valueText(line).simplified().split(' ').value(0);
            values.sliceAcquisitionOrderVerified = true;
            if (mode == "0x1")
                values.sliceAcquisitionOrder = 1;
            else if (mode == "0x2")
                values.sliceAcquisitionOrder = 2;
            else if (mode == "0x4")
                values.sliceAcquisitionOrder = 3;
            else
                values.sliceAcquisitionOrderVerified = false;
        }
    }
    if (values.sliceAcquisitionOrderVerified && values.sliceAcquisitionOrder == 3 && nrOfSlices % 2 == 0)
        values.sliceAcquisitionOrder = 5;
    // The centres describe this run only when the array holds exactly its slices and places them:
    // a slice at the isocentre has no position lines, but the first and the last can not both be there.
    return inSliceArray && endsPlaced && highestSlice == lastSlice && (listedSlices < 0 || listedSlices == nrOfSlices);
}

bool readSiemensProtocolFile(const QString& fileName, int nrOfSlices, SiemensProtocolValues& values) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("ERROR: File \"%1\" not found !").arg(fileName), QString());
        return false;
    }
    return parseSiemensProtocol(file.readAll(), nrOfSlices, values);
}
