#include "scanner/SiemensProtocol.h"

#include "core/MessageBoxes.h"
#include "scanner/ScannerText.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <optional>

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

// The decimal number at the start of the value; none for a value that is no number or not finite.
std::optional<double> numberValue(const QByteArray& line) {
    return leadingFiniteDecimal(valueText(line).constData());
}

// Microseconds to whole milliseconds, halves upward; none unless above 0 and below a day.
std::optional<float> milliseconds(const QByteArray& line, bool zeroAllowed) {
    constexpr double dayMs = 24.0 * 3600.0 * 1000.0;
    const std::optional<double> microseconds = numberValue(line);
    if (!microseconds || *microseconds < 0.0)
        return std::nullopt;
    const double ms = std::floor(*microseconds / 1000.0 + 0.5);
    if (ms < 0.0 || (ms == 0.0 && !zeroAllowed) || ms >= dayMs)
        return std::nullopt;
    return static_cast<float>(ms);
}

// A slice centre coordinate in mm; beyond this no scanner places a slice.
constexpr double maxCoordinateMm = 10000.0;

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

bool parseSiemensProtocol(const QByteArray& fileBytes, int nrOfSlices, SiemensProtocolValues& result,
                          QString* problem) {
    // Read into a copy: a value that makes no sense refuses the whole text and changes nothing.
    SiemensProtocolValues values = result;
    QByteArray badLine;
    auto refuse = [&](const QByteArray& line) {
        if (badLine.isEmpty())
            badLine = line.isEmpty() ? QByteArray(" ") : line;
    };
    for (int i = 0; i < 3; i++)
        values.slice1Center[i] = values.sliceNCenter[i] = 0;
    const int lastSlice = nrOfSlices - 1;
    bool inSliceArray = false;
    int highestSlice = -1;   // of every slice-array line
    int listedSlices = -1;   // "sSliceArray.lSize"
    bool endsPlaced = false; // a position line of the first or the last slice was read

    auto takeTR = [&](const QByteArray& line) {
        const std::optional<float> tr = milliseconds(line, false);
        if (!tr)
            return refuse(line);
        values.tr = *tr;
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
                if (line.contains("alTE[0]")) {
                    const std::optional<float> te = milliseconds(line, true);
                    if (te)
                        values.te = *te;
                    else
                        refuse(line);
                }
                if (!badLine.isEmpty())
                    break;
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
                const std::optional<double> value = numberValue(line);
                if (!value || std::abs(*value) > maxCoordinateMm) {
                    refuse(line);
                    break;
                }
                const auto coordinate = static_cast<float>(*value);
                if (slice == 0)
                    values.slice1Center[axis] = coordinate;
                if (slice == lastSlice)
                    values.sliceNCenter[axis] = coordinate;
                endsPlaced = endsPlaced || slice == 0 || slice == lastSlice;
            }
        }
        if (line.contains("alTR[0]"))
            takeTR(line);
        if (line.contains("sSliceArray.lSize")) {
            const std::optional<double> size = numberValue(line);
            if (!size || *size < 0 || *size > 65535 || *size != std::floor(*size))
                refuse(line);
            else
                listedSlices = static_cast<int>(*size);
        }
        if (!badLine.isEmpty())
            break;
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
    if (!badLine.isEmpty()) {
        if (problem)
            *problem = QString::fromLatin1(badLine);
        return false;
    }
    if (values.sliceAcquisitionOrderVerified && values.sliceAcquisitionOrder == 3 && nrOfSlices % 2 == 0)
        values.sliceAcquisitionOrder = 5;
    result = values;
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
    QString problem;
    const bool found = parseSiemensProtocol(file.readAll(), nrOfSlices, values, &problem);
    if (!problem.isEmpty())
        warningMessageBox(
            QStringLiteral("ERROR: Can not use protocol line \"%1\" of file \"%2\"!").arg(problem, fileName),
            QString());
    return found;
}
