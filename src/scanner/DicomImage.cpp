/*
 * Finds the image in the bytes of a DICOM file by stepping from element header to element header,
 * without copying pixel data. inspectDicomImage looks for the "DICM" mark, has readMetaGroup fetch
 * the transfer syntax, settles the encoding and then loops over the top-level elements. Walker
 * decodes the headers and jumps over values, going down into those of undefined length to find
 * their end. The read position is an offset that the callers hold and the helpers move forward.
 * Step tells how a read ended, and walkOf turns a failed one into the result's walk state.
 */
#include "scanner/DicomImage.h"

#include "core/ByteOrder.h"

#include <cstring>

namespace {

// Sequences nest a few levels in real files; far deeper nesting is a broken file, not a deep stack.
constexpr int maxNesting = 32;

const char* const implicitLittle = "1.2.840.10008.1.2";
const char* const explicitLittle = "1.2.840.10008.1.2.1";
const char* const explicitBig = "1.2.840.10008.1.2.2";

struct Encoding {
    bool big = false;
    bool explicitVR = true;
};

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The value representations whose explicit form has two reserved bytes and a 4-byte length.
bool hasLongLength(char a, char b) {
    static const char* const longForms[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                            "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* vr : longForms)
        if (vr[0] == a && vr[1] == b)
            return true;
    return false;
}

// End means that the bytes ran out, so the same read may succeed once the file has grown; Bad
// means that more bytes would not help. Keep the two apart: callers report them as EndOfData and
// Malformed.
enum class Step { Ok, End, Bad };

// One decoded header. vr stays zero for items, delimiters and implicit encoding, so a test for a
// certain representation fails there without asking for the mode.
struct Element {
    uint16_t group = 0;
    uint16_t element = 0;
    char vr[2] = {0, 0};
    uint32_t length = 0;
    int64_t valueStart = 0;
};

// Holds a view of the caller's bytes, not a copy: they must outlive the walker. The position is
// not kept here, which lets the methods be const. Bounds are tested as size - at < n, so at must
// lie between 0 and size.
class Walker {
public:
    Walker(const char* data, int64_t size) : data(data), size(size) {}

    // Reads the header alone and does not check that the value lies within the data; skipValue or
    // the caller does. After End or Bad the element may be half filled and must not be used.
    Step decode(int64_t at, Encoding encoding, Element& e) const {
        if (size - at < 8)
            return Step::End;
        e.group = byteorder::load16(data + at, encoding.big);
        e.element = byteorder::load16(data + at + 2, encoding.big);
        e.vr[0] = e.vr[1] = 0;
        // Items and delimiters carry no value representation in either mode.
        if (e.group == 0xFFFE || !encoding.explicitVR) {
            e.length = byteorder::load32(data + at + 4, encoding.big);
            e.valueStart = at + 8;
            return Step::Ok;
        }
        e.vr[0] = data[at + 4];
        e.vr[1] = data[at + 5];
        // In explicit encoding two capitals must follow the tag. Anything else shows that the walk
        // has lost its place or the encoding is not the assumed one, and a length read from there
        // would lead to a random offset.
        if (!isUpper(e.vr[0]) || !isUpper(e.vr[1]))
            return Step::Bad;
        if (hasLongLength(e.vr[0], e.vr[1])) {
            // The first check covered 8 bytes, but the long form has 12: tag 4, representation 2,
            // reserved 2, length 4. With at 100 and size 110 the first check passes and this one
            // ends the walk.
            if (size - at < 12)
                return Step::End;
            e.length = byteorder::load32(data + at + 8, encoding.big);
            e.valueStart = at + 12;
        } else {
            // A 2-byte length is at most 65535, so the short form can not state the undefined
            // length.
            e.length = byteorder::load16(data + at + 6, encoding.big);
            e.valueStart = at + 8;
        }
        return Step::Ok;
    }

    // Moves at from the start of the element's value to behind it.
    Step skipValue(int64_t& at, const Element& e, Encoding encoding, int depth) const {
        if (e.length != undefinedDicomLength) {
            // at moves only when the whole value is there. It may then equal size, which the next
            // decode reports as End.
            if (size - at < int64_t(e.length))
                return Step::End;
            at += e.length;
            return Step::Ok;
        }
        // A value of unknown representation and undefined length is a sequence in implicit
        // little-endian encoding, whatever the data set's.
        const Encoding inner = e.vr[0] == 'U' && e.vr[1] == 'N' ? Encoding{false, false} : encoding;
        // Values of stated length are jumped over without recursion, so only undefined lengths add
        // depth: one here and one more for an item of undefined length. Sequences nested through
        // such items therefore run at depth 1, 3, 5 and so on: the 16th has depth 31 and passes,
        // the 17th has 33 and is Bad.
        return skipSequence(at, inner, depth + 1);
    }

private:
    // Items (or fragments) up to and including the sequence delimitation item.
    Step skipSequence(int64_t& at, Encoding encoding, int depth) const {
        if (depth > maxNesting)
            return Step::Bad;
        for (;;) {
            if (size - at < 8)
                return Step::End;
            // Item headers are read directly, as tag and 4-byte length: they have this shape in
            // explicit encoding too.
            const uint16_t group = byteorder::load16(data + at, encoding.big);
            const uint16_t element = byteorder::load16(data + at + 2, encoding.big);
            const uint32_t length = byteorder::load32(data + at + 4, encoding.big);
            if (group != 0xFFFE)
                return Step::Bad;
            at += 8;
            // at already stands behind the delimiter's 8 bytes, where the element after the
            // sequence begins. The delimiter's own length is not looked at.
            if (element == 0xE0DD)
                return Step::Ok;
            if (element != 0xE000)
                return Step::Bad;
            if (length == undefinedDicomLength) {
                const Step step = skipItem(at, encoding, depth + 1);
                if (step != Step::Ok)
                    return step;
            } else {
                // An item of stated length is jumped over unread, which also covers the fragments
                // of encapsulated pixel data, whose bytes are not elements.
                if (size - at < int64_t(length))
                    return Step::End;
                at += length;
            }
        }
    }

    // The elements of an item of undefined length, up to and including its delimitation item.
    Step skipItem(int64_t& at, Encoding encoding, int depth) const {
        for (;;) {
            Element e;
            const Step step = decode(at, encoding, e);
            if (step != Step::Ok)
                return step;
            at = e.valueStart;
            // Within an item the item delimiter E00D is the one FFFE tag allowed. A new item or
            // the end of the sequence here means that the delimiter is lacking.
            if (e.group == 0xFFFE)
                return e.element == 0xE00D ? Step::Ok : Step::Bad;
            const Step skipped = skipValue(at, e, encoding, depth);
            if (skipped != Step::Ok)
                return skipped;
        }
    }

    const char* data;
    int64_t size;
};

// For failed steps only: Ok would come out as Malformed.
DicomImageWalk walkOf(Step step) {
    return step == Step::End ? DicomImageWalk::EndOfData : DicomImageWalk::Malformed;
}

// The uncompressed syntaxes that every file of a run names come from static text: reading a file
// allocates nothing for them.
QString syntaxText(QLatin1StringView uid) {
    if (uid == QLatin1StringView(explicitLittle))
        return QStringLiteral("1.2.840.10008.1.2.1");
    if (uid == QLatin1StringView(implicitLittle))
        return QStringLiteral("1.2.840.10008.1.2");
    if (uid == QLatin1StringView(explicitBig))
        return QStringLiteral("1.2.840.10008.1.2.2");
    // Makes a copy, so the result does not depend on the file's bytes staying in memory.
    return QString(uid);
}

// The meta group from offset 132: the transfer syntax. at ends behind the group.
Step readMetaGroup(const Walker& walker, const char* data, int64_t size, int64_t& at, QString& transferSyntax) {
    if (size - at < 8)
        return Step::End;
    Encoding meta;
    if (data[at] == 0x02 && data[at + 1] == 0x00)
        meta.big = false;
    else if (data[at] == 0x00 && data[at + 1] == 0x02)
        meta.big = true;
    else
        return Step::Bad;
    // Decided once, from the group's first element, and used for the whole group. The 8-byte check
    // above covers these two reads.
    meta.explicitVR = isUpper(data[at + 4]) && isUpper(data[at + 5]);
    for (;;) {
        // The data set's first element ends the group; its encoding may differ from the group's.
        if (size - at < 2)
            return Step::End;
        if (byteorder::load16(data + at, meta.big) != 0x0002)
            return Step::Ok;
        Element e;
        const Step step = walker.decode(at, meta, e);
        if (step != Step::Ok)
            return step;
        if (e.length == undefinedDicomLength)
            return Step::Bad;
        // transferSyntax may already be set when the data end here; the caller then still judges
        // the file by it.
        if (size - e.valueStart < int64_t(e.length))
            return Step::End;
        if (e.element == 0x0010) {
            qsizetype length = qsizetype(e.length);
            // Values are padded to even length: the 17 characters of 1.2.840.10008.1.2 are stored
            // as 18, and the loop takes the length back to 17. Left in, the padding would make the
            // comparisons in syntaxText fail. A value of padding alone becomes empty and counts as
            // no transfer syntax.
            while (length > 0 && (data[e.valueStart + length - 1] == '\0' || data[e.valueStart + length - 1] == ' '))
                length--;
            transferSyntax = syntaxText(QLatin1StringView(data + e.valueStart, length));
        }
        at = e.valueStart + e.length;
    }
}

} // namespace

// The table is searched before the prefix test, since most of its entries share that prefix and
// would otherwise get the general name. An entry missing from the table, such as
// 1.2.840.10008.1.2.4.100, falls through to "MPEG or JPEG".
QString compressionName(const QString& syntax) {
    struct Name {
        const char* uid;
        const char* name;
    };
    static const Name names[] = {
        {"1.2.840.10008.1.2.1.99", "deflate"},
        {"1.2.840.10008.1.2.5", "RLE"},
        {"1.2.840.10008.1.2.4.50", "JPEG baseline"},
        {"1.2.840.10008.1.2.4.51", "JPEG extended"},
        {"1.2.840.10008.1.2.4.57", "JPEG lossless"},
        {"1.2.840.10008.1.2.4.70", "JPEG lossless"},
        {"1.2.840.10008.1.2.4.80", "JPEG-LS lossless"},
        {"1.2.840.10008.1.2.4.81", "JPEG-LS near-lossless"},
        {"1.2.840.10008.1.2.4.90", "JPEG 2000"},
        {"1.2.840.10008.1.2.4.91", "JPEG 2000"},
        {"1.2.840.10008.1.2.4.92", "JPEG 2000 multi-component"},
        {"1.2.840.10008.1.2.4.93", "JPEG 2000 multi-component"},
        {"1.2.840.10008.1.2.4.201", "HTJ2K"},
        {"1.2.840.10008.1.2.4.202", "HTJ2K"},
        {"1.2.840.10008.1.2.4.203", "HTJ2K"},
    };
    for (const Name& n : names)
        if (syntax == QLatin1String(n.uid))
            return QString::fromLatin1(n.name);
    if (syntax.startsWith(QLatin1String("1.2.840.10008.1.2.4.")))
        return QStringLiteral("MPEG or JPEG"); // the video and remaining image codecs of the same family
    return QString();
}

DicomImage inspectDicomImage(const char* data, int64_t size) {
    DicomImage image;
    // Null data are treated as empty: the size checks below then end in EndOfData before a byte is
    // read.
    if (!data || size < 0)
        size = 0;
    const Walker walker(data, size);
    int64_t at = 0;
    Step metaStep = Step::Ok;
    // Without the mark the data set is taken to begin at offset 0. The size test must come first,
    // as it guards the compare.
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) {
        at = 132;
        metaStep = readMetaGroup(walker, data, size, at, image.transferSyntax);
        // A file whose transfer syntax is known is judged by it, though the rest may still be coming.
        if (metaStep == Step::Bad || (metaStep == Step::End && image.transferSyntax.isEmpty())) {
            image.walk = walkOf(metaStep);
            return image;
        }
    }

    Encoding encoding;
    if (!image.transferSyntax.isEmpty()) {
        if (image.transferSyntax == QLatin1String(implicitLittle))
            encoding = {false, false};
        else if (image.transferSyntax == QLatin1String(explicitLittle))
            encoding = {false, true};
        else if (image.transferSyntax == QLatin1String(explicitBig))
            encoding = {true, true};
        else {
            const QString compression = compressionName(image.transferSyntax);
            image.walk = DicomImageWalk::Refused;
            // The texts go into one arg call, which replaces the places in a single pass. Chained
            // calls would fill the %1 that the first one puts back for the file name with the next
            // text.
            image.refusal =
                compression.isEmpty()
                    ? QStringLiteral("ERROR: The file \"%1\" has the transfer syntax %2, which Kestrion does not read!")
                          .arg(QStringLiteral("%1"), image.transferSyntax)
                    : QStringLiteral("ERROR: The file \"%1\" is %2 compressed (%3), which Kestrion does not read!")
                          .arg(QStringLiteral("%1"), compression, image.transferSyntax);
            return image;
        }
        image.byteOrderFromSyntax = true;
        // The data ended inside the meta group, so at is not at the data set and the walk can not
        // start. byteOrder stays 0 in this case, although the syntax is known.
        if (metaStep == Step::End) {
            image.walk = DicomImageWalk::EndOfData;
            return image;
        }
    } else {
        // Without a transfer syntax the first element tells: its group number is small, so its high
        // byte is the zero one; explicit VR shows as two capitals behind the tag.
        if (size - at < 8) {
            image.walk = DicomImageWalk::EndOfData;
            return image;
        }
        // Group 0008 stored as 08 00 reads 0800 as big-endian and 0008 as little-endian, so the
        // smaller reading is the little-endian one. Stored as 00 08 it is the other way round.
        // Equal readings count as little-endian.
        encoding.big = byteorder::load16(data + at, true) < byteorder::load16(data + at, false);
        encoding.explicitVR = isUpper(data[at + 4]) && isUpper(data[at + 5]);
    }
    image.byteOrder = encoding.big ? byteorder::bigEndian : byteorder::littleEndian;

    // Each pass moves at by at least the 8 header bytes, so the loop ends. A data set that is
    // complete but has no pixel data also ends as EndOfData, because decode finds no further
    // header.
    for (;;) {
        Element e;
        const Step step = walker.decode(at, encoding, e);
        if (step != Step::Ok) {
            image.walk = walkOf(step);
            return image;
        }
        if (e.group == 0xFFFE) {
            image.walk = DicomImageWalk::Malformed;
            return image;
        }
        // The header is enough: whether pixelLength bytes really follow pixelOffset is not checked
        // here, so callers must compare with the size they have.
        if (e.group == 0x7FE0 && e.element == 0x0010) {
            image.pixelOffset = e.valueStart;
            image.pixelLength = e.length;
            image.undefinedPixelLength = e.length == undefinedDicomLength;
            break;
        }
        if (e.group == 0x0028 && (e.element == 0x0002 || e.element == 0x0100)) {
            // The value is read as 16 bits, so another length can not be right. Being unsigned
            // 16-bit, it can not collide with the -1 that stands for absent.
            if (e.length != 2) {
                image.walk = DicomImageWalk::Malformed;
                return image;
            }
            if (size - e.valueStart < 2) {
                image.walk = DicomImageWalk::EndOfData;
                return image;
            }
            (e.element == 0x0002 ? image.samplesPerPixel : image.bitsAllocated) =
                byteorder::load16(data + e.valueStart, encoding.big);
        }
        at = e.valueStart;
        // Sequences are passed over whole, so the tests above see top-level elements only.
        const Step skipped = walker.skipValue(at, e, encoding, 0);
        if (skipped != Step::Ok) {
            image.walk = walkOf(skipped);
            return image;
        }
    }

    image.walk = DicomImageWalk::PixelData;
    const QString file = QStringLiteral("%1");
    // The first reason that applies is reported: 3 samples of 8 bits are refused for the samples.
    // Absent values are -1 and pass, while a stated 0 is refused.
    if (image.samplesPerPixel >= 0 && image.samplesPerPixel != 1)
        image.refusal = QStringLiteral("ERROR: The file \"%1\" has %2 samples per pixel (Samples per Pixel, "
                                       "0028,0002); Kestrion reads one sample per pixel only!")
                            .arg(file, QString::number(image.samplesPerPixel));
    else if (image.bitsAllocated >= 0 && image.bitsAllocated != 16)
        image.refusal = QStringLiteral("ERROR: The file \"%1\" has %2 bits allocated (Bits Allocated, 0028,0100); "
                                       "Kestrion reads 16 bits allocated only!")
                            .arg(file, QString::number(image.bitsAllocated));
    else if (image.undefinedPixelLength)
        image.refusal =
            QStringLiteral("ERROR: The pixel data of file \"%1\" have an undefined length, which Kestrion does not "
                           "read!");
    // Overrides the PixelData set above; the offset, length and counts stay filled in a refused
    // image.
    if (!image.refusal.isEmpty())
        image.walk = DicomImageWalk::Refused;
    return image;
}
