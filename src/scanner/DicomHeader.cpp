/*
 * Reads a DICOM header held in memory and copies a fixed set of its values into a DicomHeaderInfo
 * record. A search for the pixel-data tag comes first, because the byte order and
 * value-representation mode it yields are needed to decode the data set. The walk then steps from
 * element to element and stops at the first group past the image description, or at the first
 * element it can not use, which becomes a status. That status is mapped separately to a message
 * text and a severity, and the file reader shows both. Position and orientation stay text in the
 * record; the helpers at the end check such texts, turn them into numbers and compute a mosaic's
 * slice centres.
 */
#include "scanner/DicomHeader.h"

#include "core/ByteOrder.h"
#include "scanner/DicomImage.h"
#include "scanner/DicomPixelData.h"
#include "core/Geometry.h"
#include "core/MessageBoxes.h"
#include "scanner/ScannerText.h"
#include "core/TextHelpers.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace {

// Highest offset at which a pixel-data tag still counts for the detection. When the first match
// lies behind it, the data are reported as NotDicom.
constexpr int64_t searchWindow = 200000;
// Bounds the elements that are read or stepped over, so that a length decoded from garbage fails
// at once. It is applied after the undefined-length case and after the test for a later group.
constexpr uint32_t maxElementLength = 1050000;

struct TextField {
    uint16_t group;
    uint16_t element;
    char* target;
    std::size_t limit; // characters, without the terminating NUL
};

// Takes the array by reference so that the limit follows the field's declared size:
// repetitionTime[11] gives a limit of 10. A plain pointer would not compile here, which keeps the
// table from carrying a wrong size.
template <std::size_t N> TextField text(uint16_t group, uint16_t element, char (&target)[N]) {
    return {group, element, target, N - 1};
}

struct ElementHeader {
    uint16_t group = 0;
    uint16_t element = 0;
    uint32_t length = 0;
    int64_t valueStart = 0;
};

// Decodes single elements from bytes it only views, so the data must outlive it. It keeps no
// position: the caller passes the offset and the byte order each time, since both change during
// the walk.
class HeaderWalk {
public:
    HeaderWalk(const char* data, int64_t size, bool dataSetExplicit, bool metaExplicit)
        : data(data), size(size), dataSetExplicit(dataSetExplicit), metaExplicit(metaExplicit) {}

    // False when the element's tag, value representation or length lies beyond the data.
    bool decode(int64_t at, bool big, ElementHeader& header) const {
        // The bounds tests subtract from size instead of adding to the offset, so they can not
        // overflow. Each further read is preceded by its own test, as the header's size is only
        // known once its form is.
        if (size - at < 4)
            return false;
        header.group = byteorder::load16(data + at, big);
        header.element = byteorder::load16(data + at + 2, big);
        // Group 0002 can be explicit while the data set is implicit, so the mode is chosen per
        // element from its group. The group must therefore have been loaded in the right byte
        // order.
        const bool explicitVR = dataSetExplicit || (header.group == 0x0002 && metaExplicit);
        if (!explicitVR) {
            if (size - at < 8)
                return false;
            header.length = byteorder::load32(data + at + 4, big);
            header.valueStart = at + 8;
            return true;
        }
        if (size - at < 6)
            return false;
        const char vr0 = static_cast<char>(data[at + 4]);
        const char vr1 = static_cast<char>(data[at + 5]);
        // For OB, OW, UN and SQ two reserved bytes follow the value representation, which puts a
        // 32-bit length at offset 8 and the value at 12. The other codes take the short form: a
        // 16-bit length at offset 6 and the value at 8.
        const bool longForm =
            (vr0 == 'O' && (vr1 == 'B' || vr1 == 'W')) || (vr0 == 'U' && vr1 == 'N') || (vr0 == 'S' && vr1 == 'Q');
        if (longForm) {
            if (size - at < 12)
                return false;
            header.length = byteorder::load32(data + at + 8, big);
            header.valueStart = at + 12;
        } else {
            if (size - at < 8)
                return false;
            header.length = byteorder::load16(data + at + 6, big);
            header.valueStart = at + 8;
        }
        return true;
    }

    // Skips a value of undefined length up to and including the sequence delimitation item;
    // returns the position behind it, or -1 when the data end first.
    int64_t skipUndefinedLength(int64_t at, bool big) const {
        bool previousWasItemTag = false;
        // Steps by 16-bit words from the start of the value. DICOM values have even lengths, so
        // the delimiter's tag falls on such a step.
        for (int64_t q = at; size - q >= 2; q += 2) {
            const uint16_t word = byteorder::load16(data + q, big);
            // The delimiter is the word FFFE followed by E0DD, then a 4-byte length that is
            // skipped too. With FFFE at offset 100 and E0DD at 102, q is 102 and the result is
            // 108.
            if (previousWasItemTag && word == 0xE0DD)
                return size - (q + 2) >= 4 ? q + 2 + 4 : -1;
            previousWasItemTag = word == 0xFFFE;
        }
        return -1;
    }

private:
    const char* data;
    int64_t size;
    bool dataSetExplicit;
    bool metaExplicit;
};

// The value bytes as a NUL-terminated local copy of at most 63 characters.
std::string localCopy(const char* value, uint32_t length) {
    // The value in the file has no terminator, so the copy is bounded by the element's length and
    // never reads behind it.
    const std::size_t n = std::min<std::size_t>(length, 63);
    std::string copy(value, n);
    return std::string(copy.c_str()); // stops at an embedded NUL, as the text would
}

// Larger than any distance in mm a header can mean; keeps every value within float range.
constexpr double maxHeaderMillimetres = 1.0e6;

// The decimal number at the start of a text (blanks and a '+' before it skipped), when there is
// one and it is finite and within maxHeaderMillimetres.
std::optional<double> headerNumber(const QString& text) {
    // The temporary Latin-1 array lives until the end of this statement, which is long enough
    // because the result is a number and holds no pointer into it.
    const std::optional<double> value = leadingFiniteDecimal(trimLine(text).toLatin1().constData());
    // The limit itself is accepted, and the test covers both signs. Callers that need a positive
    // value check the sign themselves.
    if (!value || std::abs(*value) > maxHeaderMillimetres)
        return std::nullopt;
    return value;
}

// Only blanks and NUL padding: an element that is present but says nothing.
bool isBlankValue(const char* value, uint32_t length) {
    // A length of 0 counts as blank as well, because all_of is true for an empty range. An element
    // whose undefined-length value was skipped arrives here with that length.
    return std::all_of(value, value + length, [](char c) { return c == ' ' || c == '\0'; });
}

// A length in mm above 0; false (nothing stored) when the value is no such number.
bool storeLength(const QString& text, float& target) {
    const std::optional<double> value = headerNumber(text);
    // Zero is refused along with negative values, and the target keeps its old value.
    if (!value || *value <= 0)
        return false;
    target = static_cast<float>(*value);
    return true;
}

// DICOM gives the spacing between rows first, so the first number is the pixel height: "0.5\0.75"
// stores 0.5 in pixelSpacingY and 0.75 in pixelSpacingX. A text without a backslash leaves the
// second part empty and fails.
bool storePixelSpacing(const char* value, uint32_t length, DicomHeaderInfo& info) {
    const QString textValue = QString::fromLatin1(value, static_cast<qsizetype>(length));
    const qsizetype split = textValue.indexOf(QLatin1Char('\\'));
    const QString first = split < 0 ? textValue : textValue.left(split);
    const QString second = split < 0 ? QString() : textValue.mid(split + 1);
    float height = 0, width = 0;
    if (!storeLength(first, height) || !storeLength(second, width))
        return false;
    // Stored only after both parts proved usable, so a failure never leaves one new and one old
    // spacing.
    info.pixelSpacingY = height;
    info.pixelSpacingX = width;
    return true;
}

} // namespace

// Starts from a freshly constructed record and carries the byte-order fields over. A field added
// to the struct with an initial value is thus reset without a change here.
void resetDicomHeaderInfo(DicomHeaderInfo& info) {
    DicomHeaderInfo fresh;
    fresh.byteOrder = info.byteOrder;
    fresh.dataSetByteOrder = info.dataSetByteOrder;
    fresh.explicitVR = info.explicitVR;
    info = fresh;
}

DicomHeaderResult parseDicomHeader(const char* data, int64_t size, DicomHeaderInfo& info) {
    DicomHeaderResult result;
    bool spacingGiven = false;
    // Null data or a negative size is treated as empty input, so the size tests below guard each
    // access.
    if (!data || size < 0)
        size = 0;

    // Byte order and value-representation mode from the pixel-data tag; the last match decides.
    PixelTagMatch match;
    // Matches can be chance bytes or belong to an embedded image, so the search goes on after a
    // hit, two bytes further. With hits at 1000 and 9000 the one at 9000 decides. The record's
    // byte-order fields are overwritten here even if the parse fails later.
    for (int64_t p = nextPixelDataTag(data, size, 0, match); p >= 0 && p <= searchWindow;
         p = nextPixelDataTag(data, size, p + 2, match)) {
        info.dataSetByteOrder = match.byteOrder;
        info.byteOrder = match.byteOrder;
        info.explicitVR = match.explicitOW;
        result.detectedByteOrder = match.byteOrder;
    }
    if (result.detectedByteOrder == 0) {
        result.status = DicomHeaderStatus::NotDicom;
        return result;
    }
    // Applied to data without a DICM mark too, although their walk starts at offset 0.
    if (size < 128) {
        result.status = DicomHeaderStatus::ShortPreamble;
        return result;
    }

    // Without a DICM mark these initial values stand: the walk starts at offset 0, already in the
    // data set's byte order, and no meta group is expected.
    int64_t pos = 0;
    bool currentBig = info.dataSetByteOrder == byteorder::bigEndian;
    const bool dataSetBig = currentBig;
    bool inDataSetOrder = true;
    bool metaExplicit = false;
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) {
        pos = 132;
        // The first meta element's group number is 0002, so its two bytes show the meta group's
        // own byte order: 02 00 is little endian, 00 02 big endian. This replaces info.byteOrder,
        // while dataSetByteOrder keeps the order found by the search.
        if (size >= 134 && data[132] == 0x02 && data[133] == 0x00)
            info.byteOrder = byteorder::littleEndian;
        else if (size >= 134 && data[132] == 0x00 && data[133] == 0x02)
            info.byteOrder = byteorder::bigEndian;
        else {
            result.status = DicomHeaderStatus::NoMetaGroup;
            return result;
        }
        currentBig = info.byteOrder == byteorder::bigEndian;
        inDataSetOrder = false;
        // The tag fills bytes 132 to 135, so an explicit meta group has its first value
        // representation at 136. That element is the group length, whose type is UL; in implicit
        // form its length field stands there instead.
        metaExplicit = size >= 138 && data[136] == 'U' && data[137] == 'L';
    }

    // Built on each call because the targets point into the caller's record.
    const TextField texts[] = {
        text(0x0018, 0x0080, info.repetitionTime),
        text(0x0008, 0x0008, info.imageType),
        text(0x0008, 0x0060, info.modality),
        text(0x0008, 0x0070, info.manufacturer),
        text(0x0008, 0x1090, info.manufacturerModelName),
        text(0x0008, 0x0080, info.institutionName),
        text(0x0008, 0x1030, info.studyDescription),
        text(0x0008, 0x103E, info.seriesDescription),
        text(0x0010, 0x0010, info.patientName),
        text(0x0018, 0x5100, info.patientPosition),
        text(0x0020, 0x0032, info.imagePositionPatient),
        text(0x0020, 0x0037, info.imageOrientationPatient),
        text(0x0020, 0x0105, info.numberOfTemporalPositions),
        text(0x0018, 0x0087, info.magneticFieldStrength),
    };

    const HeaderWalk walk(data, size, info.explicitVR, metaExplicit);
    // Captures result by reference, so a failed parse still returns the byte order detected above.
    auto fail = [&result](DicomHeaderStatus status) {
        result.status = status;
        return result;
    };
    // Each pass handles one element. The position always advances, as a header takes at least 8
    // bytes, so the loop ends at a later group or with a failure. Data that stop before a later
    // group give ReadPastEnd.
    for (;;) {
        ElementHeader header;
        if (!walk.decode(pos, currentBig, header))
            return fail(DicomHeaderStatus::ReadPastEnd);
        // The first element outside group 0002 belongs to the data set and may use another byte
        // order. Its header was decoded in the meta group's order and must then be decoded again:
        // with a big-endian data set behind a little-endian meta group, bytes 00 08 first read as
        // 0800 and then as 0008.
        if (!inDataSetOrder && header.group != 0x0002) {
            inDataSetOrder = true;
            if (currentBig != dataSetBig) {
                currentBig = dataSetBig;
                if (!walk.decode(pos, currentBig, header))
                    return fail(DicomHeaderStatus::ReadPastEnd);
            }
        }
        // A later group ends the walk before its length is looked at: the pixel data of a large
        // image may well exceed the length limit that guards the elements read or skipped here.
        if ((header.group & 0xFF) > 0x28)
            break;
        int64_t next = 0;
        uint32_t length = header.length;
        // The undefined length is a marker and not a size, so it has to be resolved before the
        // limit test, which it would fail.
        if (length == undefinedDicomLength) {
            next = walk.skipUndefinedLength(header.valueStart, currentBig);
            if (next < 0)
                return fail(DicomHeaderStatus::ReadPastEnd);
            // The element now looks like an empty one placed behind its delimiter, so the code
            // below computes the right next position and sees no value bytes.
            header.valueStart = next;
            length = 0;
        }
        // The length is compared with what remains in the data, before any value byte is touched.
        if (length > maxElementLength || size - header.valueStart < static_cast<int64_t>(length))
            return fail(DicomHeaderStatus::ReadPastEnd);
        next = header.valueStart + length;
        const char* value = data + header.valueStart;
        const uint16_t g = header.group;
        const uint16_t e = header.element;

        bool stored = false;
        for (const TextField& field : texts) {
            if (field.group != g || field.element != e)
                continue;
            // A value of exactly the limit still fits, because the field has one more byte for the
            // NUL: 10 characters fill repetitionTime[11].
            if (length <= field.limit) {
                std::memcpy(field.target, value, length);
                field.target[length] = '\0';
            } else {
                // Needs 10 bytes with its NUL. The smallest text field has 11, and a new one must
                // not be smaller than 10.
                std::strcpy(field.target, "<skipped>");
            }
            stored = true;
            break;
        }
        if (!stored) {
            const bool blank = isBlankValue(value, length);
            if (g == 0x0018 && e == 0x0050) {
                // A blank thickness leaves the field alone, while a present but unusable one
                // refuses the file.
                if (!blank && !storeLength(QString::fromLatin1(localCopy(value, length).c_str()), info.sliceThickness))
                    return fail(DicomHeaderStatus::UnusableSliceThickness);
            } else if (g == 0x0018 && e == 0x0088) {
                if (!blank) {
                    const std::optional<double> spacing =
                        headerNumber(QString::fromLatin1(localCopy(value, length).c_str()));
                    // Slices are never placed backwards: a negative spacing would give a negative distance.
                    if (!spacing || *spacing < 0.0)
                        return fail(DicomHeaderStatus::UnusableSpacingBetweenSlices);
                    info.spacingBetweenSlices = static_cast<float>(*spacing);
                    // Set only for a usable value, so a blank element gets the same fallback as a
                    // missing one. A spacing of 0 is accepted and counts as given.
                    spacingGiven = true;
                }
            } else if (g == 0x0020 && e == 0x0011)
                info.seriesNumber = leadingInteger(localCopy(value, length).c_str());
            else if (g == 0x0020 && e == 0x0012)
                info.acquisitionNumber = leadingInteger(localCopy(value, length).c_str());
            else if (g == 0x0020 && e == 0x0013)
                info.instanceNumber = leadingInteger(localCopy(value, length).c_str());
            else if (g == 0x0028 && e == 0x0030) {
                if (!blank && !storePixelSpacing(value, length, info))
                    return fail(DicomHeaderStatus::UnusablePixelSpacing);
            } else if (g == 0x0028 && (e == 0x0010 || e == 0x0011 || e == 0x0100)) {
                // Exactly two bytes are required because the load below reads two, whatever length
                // the element states.
                if (length != 2)
                    return fail(e == 0x0010   ? DicomHeaderStatus::InconsistentRows
                                : e == 0x0011 ? DicomHeaderStatus::InconsistentColumns
                                              : DicomHeaderStatus::InconsistentBitsAllocated);
                const int number = byteorder::load16(value, currentBig);
                // The loaded number is an unsigned 16-bit value, so zero is the only unusable size
                // to rule out.
                if (e == 0x0010 && number == 0)
                    return fail(DicomHeaderStatus::UnusableRows);
                if (e == 0x0011 && number == 0)
                    return fail(DicomHeaderStatus::UnusableColumns);
                if (e == 0x0100 && number != 16)
                    return fail(DicomHeaderStatus::UnsupportedBitsAllocated);
                (e == 0x0010 ? info.rows : e == 0x0011 ? info.columns : info.bitsAllocated) = number;
            }
        }
        pos = next;
    }

    // Without the element the slices lie side by side: the distance is their thickness, not 0.
    if (!spacingGiven)
        info.spacingBetweenSlices = info.sliceThickness;
    // The spacing runs from slice centre to slice centre and already includes the thickness, so
    // nothing is added: a thickness of 3 with a spacing of 3.6 gives a distance of 3.6.
    if (info.spacingBetweenSlices >= 0 && info.sliceThickness >= 0)
        info.sliceDistance = info.spacingBetweenSlices;
    // Parsed means that no element was refused, not that each one was there. After a reset, rows
    // and columns are still -1 when the data lack them, so a caller that needs them must check.
    result.status = DicomHeaderStatus::Parsed;
    return result;
}

namespace {

QString unusableValueMessage(const char* name, const char* tag) {
    return QStringLiteral("CRITICAL ERROR: Unusable value in DICOM file at \"%1\" key (%2)!")
        .arg(QLatin1String(name), QLatin1String(tag));
}

} // namespace

// The switch has no default, so a compiler can warn when a new status has no text. The empty
// string at the end covers values outside the enumeration.
QString dicomHeaderMessage(DicomHeaderStatus status, const QString& fileName) {
    switch (status) {
    case DicomHeaderStatus::Parsed:
        return QString();
    case DicomHeaderStatus::NotDicom:
        return QStringLiteral("INFO: The file \"%1\" appears not to be a Dicom file!").arg(fileName);
    case DicomHeaderStatus::ShortPreamble:
        return QStringLiteral("ERROR: Can not set file pointer in file !");
    case DicomHeaderStatus::NoMetaGroup:
        return QStringLiteral("ERROR: Could not find expected metaheader group (02,00) in DICOM file!");
    case DicomHeaderStatus::ReadPastEnd:
        return QStringLiteral("ERROR: Read past the end of file, can not read file as regular DICOM!");
    case DicomHeaderStatus::InconsistentRows:
        return QStringLiteral("CRITICAL ERROR: Inconsistent information in DICOM file at \"Rows\" key (0028,0010)!");
    case DicomHeaderStatus::InconsistentColumns:
        return QStringLiteral("CRITICAL ERROR: Inconsistent information in DICOM file at \"Columns\" key (0028,0011)!");
    case DicomHeaderStatus::InconsistentBitsAllocated:
        return QStringLiteral(
            "CRITICAL ERROR: Inconsistent information in DICOM file at \"Bits Allocated\" key (0028,0100)!");
    case DicomHeaderStatus::UnusableRows:
        return unusableValueMessage("Rows", "0028,0010");
    case DicomHeaderStatus::UnusableColumns:
        return unusableValueMessage("Columns", "0028,0011");
    case DicomHeaderStatus::UnsupportedBitsAllocated:
        return QStringLiteral("CRITICAL ERROR: Unsupported value in DICOM file at \"Bits Allocated\" key (0028,0100): "
                              "only 16 bits per pixel can be read!");
    case DicomHeaderStatus::UnusablePixelSpacing:
        return unusableValueMessage("Pixel Spacing", "0028,0030");
    case DicomHeaderStatus::UnusableSliceThickness:
        return unusableValueMessage("Slice Thickness", "0018,0050");
    case DicomHeaderStatus::UnusableSpacingBetweenSlices:
        return unusableValueMessage("Spacing Between Slices", "0018,0088");
    }
    return QString();
}

// Lists the statuses shown as a warning or not at all. A new status falls into the default and is
// shown as critical until it is added here.
bool dicomHeaderMessageIsCritical(DicomHeaderStatus status) {
    switch (status) {
    case DicomHeaderStatus::Parsed:
    case DicomHeaderStatus::NotDicom:
    case DicomHeaderStatus::ShortPreamble:
    case DicomHeaderStatus::NoMetaGroup:
    case DicomHeaderStatus::ReadPastEnd:
        return false;
    default:
        return true;
    }
}

// The record is handed to the parser as it is, so a caller that reuses one must reset it first, or
// values of the previous file remain for elements this file lacks.
bool readDicomHeaderFile(const QString& fileName, DicomHeaderInfo& info, int* detectedByteOrder) {
    QFile file(fileName);
    QByteArray bytes;
    bool opened = file.open(QIODevice::ReadOnly);
    if (opened) {
        try {
            // The buffer takes the size of the whole file, so running out of memory is possible.
            // It is caught and reported like a file that can not be opened.
            bytes.resize(static_cast<qsizetype>(file.size()));
        } catch (const std::bad_alloc&) {
            opened = false;
        }
    }
    if (!opened) {
        warningMessageBox(QStringLiteral("ERROR - Can not open DICOM file: \"%1\" !").arg(fileName), QString());
        return false;
    }
    // An empty file skips the read. A failed read returns -1, which is passed on as 0 bytes, and
    // after a short read only the bytes received are parsed.
    const qint64 got = bytes.isEmpty() ? 0 : file.read(bytes.data(), bytes.size());
    file.close();
    const DicomHeaderResult result = parseDicomHeader(bytes.constData(), got < 0 ? 0 : got, info);
    // Written before the status is looked at, so it is also set when a later element fails.
    // Without a match the caller's value stays untouched.
    if (detectedByteOrder && result.detectedByteOrder != 0)
        *detectedByteOrder = result.detectedByteOrder;
    if (result.status == DicomHeaderStatus::Parsed)
        return true;
    const QString message = dicomHeaderMessage(result.status, fileName);
    if (dicomHeaderMessageIsCritical(result.status))
        criticalMessageBox(message, QString());
    else
        warningMessageBox(message, QString());
    return false;
}

// Fills all count values and reports no errors, so a 0 may stand for an unreadable part.
// dicomTextHoldsNumbers is the stricter test: "12abc" gives 12 here but is refused there.
void splitDicomNumbers(const QString& text, float* values, int count) {
    const QStringList parts = text.split(QLatin1Char('\\'));
    for (int i = 0; i < count; i++) {
        const QString part = i < parts.size() ? trimLine(parts[i].left(31)) : QString();
        values[i] = static_cast<float>(headerNumber(part).value_or(0.0));
    }
}

bool dicomTextHoldsNumbers(const QString& text, int count) {
    const QStringList parts = text.split(QLatin1Char('\\'));
    // Parts beyond count are neither required nor checked.
    if (parts.size() < count)
        return false;
    for (int i = 0; i < count; i++) {
        // Positions and directions go into the run's geometry: finite, and within any distance a
        // header can mean.
        bool number = false;
        // The C locale keeps the decimal point independent of the system's language settings.
        const double value = QLocale::c().toDouble(parts[i].trimmed(), &number);
        // The finite test is needed beside the range test, because a NaN compares false with the
        // limit and would pass it.
        if (!number || !std::isfinite(value) || std::abs(value) > maxHeaderMillimetres)
            return false;
    }
    return true;
}

// Moves from the corner by half the mosaic's width and height to the first centre, then along the
// normal to the last. With corner (-384,-384,0), directions (1,0,0) and (0,1,0), 384 by 384 pixels
// of 2 mm, 30 slices and a distance of 4, the centres are (0,0,0) and (0,0,116).
void mosaicSliceCenters(const float corner[3], const float rowDir[3], const float colDir[3], int columns, int rows,
                        float pixelWidth, float pixelHeight, int nrOfSlices, float sliceDistance, float slice1Center[3],
                        float sliceNCenter[3]) {
    // The normalised copies serve only the normal. The in-plane shift below uses rowDir and colDir
    // as passed, so these must be unit vectors for the shift to be in mm.
    C3dVector r(rowDir[0], rowDir[1], rowDir[2]);
    C3dVector c(colDir[0], colDir[1], colDir[2]);
    r.normalize();
    c.normalize();
    C3dVector normal = cross(r, c);
    normal.normalize();
    const float halfWidth = static_cast<float>(columns) * pixelWidth / 2.0f;
    const float halfHeight = static_cast<float>(rows) * pixelHeight / 2.0f;
    // N slices have N - 1 distances between them. A single slice gives 0, and both centres
    // coincide.
    const float reach = static_cast<float>(nrOfSlices - 1) * sliceDistance;
    const float n[3] = {normal.x, normal.y, normal.z};
    for (int i = 0; i < 3; i++) {
        slice1Center[i] = corner[i] + rowDir[i] * halfWidth + colDir[i] * halfHeight;
        sliceNCenter[i] = slice1Center[i] + n[i] * reach;
    }
}
