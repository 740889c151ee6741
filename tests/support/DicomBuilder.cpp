/*
 * Appends DICOM elements to one growing byte array, in the byte order and value-representation
 * mode chosen at construction. The element methods write tag, representation and length through
 * header() and then append the value, with put16 and put32 handling the byte order. Bytes land in
 * the order of the calls, so a file with a preamble starts with meta(). Lengths and tag order are
 * not checked, so a test can also build malformed data.
 */
#include "support/DicomBuilder.h"

#include <QVector>

#include <cstring>

void DicomBuilder::put16(uint16_t value, bool bigEndian) {
    const char b[2] = {static_cast<char>(bigEndian ? value >> 8 : value & 0xFF),
                       static_cast<char>(bigEndian ? value & 0xFF : value >> 8)};
    bytes.append(b, 2);
}

// The shift picks the byte to write next: 0x01020304 becomes 01 02 03 04 in big-endian order
// (shifts 24, 16, 8, 0) and 04 03 02 01 in little-endian order.
void DicomBuilder::put32(uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; i++) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
    }
}

DicomBuilder& DicomBuilder::meta() {
    return meta(big ? "1.2.840.10008.1.2.2" : explicitVR ? "1.2.840.10008.1.2.1" : "1.2.840.10008.1.2");
}

DicomBuilder& DicomBuilder::meta(const QByteArray& transferSyntax) {
    bytes.append(QByteArray(128, '\0'));
    bytes.append("DICM", 4);
    // DICOM values have even length, and a UID is padded with a zero byte: the 17 characters of
    // "1.2.840.10008.1.2" become 18.
    QByteArray syntax = transferSyntax;
    if (syntax.size() % 2)
        syntax.append('\0');
    // Group length: the transfer syntax element only.
    put16(0x0002, false);
    put16(0x0000, false);
    bytes.append("UL", 2);
    put16(4, false);
    // Tag (4), representation (2) and length (2) make 8 bytes before the value, so an 18-byte
    // syntax gives a group length of 26.
    put32(8 + static_cast<uint32_t>(syntax.size()), false);
    put16(0x0002, false);
    put16(0x0010, false);
    bytes.append("UI", 2);
    put16(static_cast<uint16_t>(syntax.size()), false);
    bytes.append(syntax);
    return *this;
}

DicomBuilder& DicomBuilder::header(uint16_t group, uint16_t element, const char* vr, uint32_t length) {
    put16(group, big);
    put16(element, big);
    if (explicitVR) {
        bytes.append(vr, 2);
        const bool longForm =
            !std::strcmp(vr, "OB") || !std::strcmp(vr, "OW") || !std::strcmp(vr, "UN") || !std::strcmp(vr, "SQ");
        // These representations carry two reserved bytes and a 32-bit length; the others have 16
        // bits, so their length must stay below 65536.
        if (longForm) {
            put16(0, big);
            put32(length, big);
        } else {
            put16(static_cast<uint16_t>(length), big);
        }
    } else {
        put32(length, big);
    }
    return *this;
}

DicomBuilder& DicomBuilder::element(uint16_t group, uint16_t element, const char* vr, const QByteArray& value,
                                    char pad) {
    QByteArray padded = value;
    if (padded.size() % 2)
        padded.append(pad);
    // The length is taken after padding, so it counts the pad byte.
    header(group, element, vr, static_cast<uint32_t>(padded.size()));
    bytes.append(padded);
    return *this;
}

DicomBuilder& DicomBuilder::text(uint16_t group, uint16_t element, const char* vr, const QString& value) {
    return this->element(group, element, vr, value.toLatin1());
}

DicomBuilder& DicomBuilder::us(uint16_t group, uint16_t element, uint16_t value) {
    header(group, element, "US", 2);
    put16(value, big);
    return *this;
}

DicomBuilder& DicomBuilder::undefinedSequence(uint16_t group, uint16_t element, const QByteArray& itemBytes) {
    header(group, element, "SQ", 0xFFFFFFFFu);
    // Item and delimiter tags have no representation even in explicit mode, so they bypass
    // header().
    put16(0xFFFE, big);
    put16(0xE000, big);
    put32(static_cast<uint32_t>(itemBytes.size()), big);
    bytes.append(itemBytes);
    put16(0xFFFE, big);
    put16(0xE0DD, big);
    put32(0, big);
    return *this;
}

DicomBuilder& DicomBuilder::undefinedSequenceOfUndefinedItem(uint16_t group, uint16_t element, const char* vr,
                                                             const QByteArray& itemBytes) {
    header(group, element, vr, 0xFFFFFFFFu);
    put16(0xFFFE, big);
    put16(0xE000, big);
    put32(0xFFFFFFFFu, big);
    bytes.append(itemBytes);
    put16(0xFFFE, big);
    put16(0xE00D, big);
    put32(0, big);
    put16(0xFFFE, big);
    put16(0xE0DD, big);
    put32(0, big);
    return *this;
}

DicomBuilder& DicomBuilder::pixelData(const QVector<uint16_t>& samples, const char* vr) {
    header(0x7FE0, 0x0010, vr, static_cast<uint32_t>(samples.size() * 2));
    for (uint16_t sample : samples)
        put16(sample, big);
    return *this;
}

DicomBuilder& DicomBuilder::raw(const QByteArray& more) {
    bytes.append(more);
    return *this;
}
