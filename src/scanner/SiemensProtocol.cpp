#include "SiemensProtocol.h"

#include "MessageBoxes.h"
#include "ScannerText.h"

#include <QFile>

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

} // namespace

bool parseSiemensProtocol(const QByteArray& fileBytes, int nrOfSlices, SiemensProtocolValues& values) {
    for (int i = 0; i < 3; i++)
        values.slice1Center[i] = values.sliceNCenter[i] = 0;
    int positionLines[3] = {0, 0, 0}; // sagittal (x), coronal (y), transversal (z)
    bool inSliceArray = false;
    bool trKnown = false;

    auto takeTR = [&](const QByteArray& line) {
        values.tr = roundedMilliseconds(numberValue(line));
        // Without slices there is no time between them to derive.
        if (nrOfSlices > 0)
            values.interSliceTime = std::trunc(values.tr / static_cast<float>(nrOfSlices));
        trKnown = true;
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

        if (!inSliceArray) {
            if (line.contains("sSliceArray.asSlice[0].sPosition")) {
                inSliceArray = true;
            } else {
                if (line.contains("alTR[0]"))
                    takeTR(line);
                if (line.contains("alTE[0]"))
                    values.te = roundedMilliseconds(numberValue(line));
                continue;
            }
        }
        if (line.contains("asSlice")) {
            int axis = -1;
            if (line.contains("sPosition.dCor"))
                axis = 1;
            else if (line.contains("sPosition.dTra"))
                axis = 2;
            else if (line.contains("sPosition.dSag"))
                axis = 0;
            if (axis >= 0) {
                const auto coordinate = static_cast<float>(numberValue(line));
                (positionLines[axis]++ == 0 ? values.slice1Center : values.sliceNCenter)[axis] = coordinate;
            }
        }
        if (line.contains("alTR[0]"))
            takeTR(line);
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
        if (trKnown)
            break;
    }
    if (values.sliceAcquisitionOrderVerified && values.sliceAcquisitionOrder == 3 && nrOfSlices % 2 == 0)
        values.sliceAcquisitionOrder = 5;
    return inSliceArray;
}

bool readSiemensProtocolFile(const QString& fileName, int nrOfSlices, SiemensProtocolValues& values) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("ERROR: File \"%1\" not found !").arg(fileName), QString());
        return false;
    }
    return parseSiemensProtocol(file.readAll(), nrOfSlices, values);
}
