#pragma once
// Small DICOM files built byte by byte, each showing one quirk of the format.

#include <QByteArray>
#include <QString>

#include <cstdint>

class DicomBuilder {
public:
    // The data set's byte order and value-representation mode.
    DicomBuilder(bool bigEndian, bool explicitVR) : big(bigEndian), explicitVR(explicitVR) {}

    // 128-byte preamble, "DICM" and a little-endian explicit meta group (group length and
    // transfer syntax).
    DicomBuilder& meta();
    // The same with the given transfer syntax.
    DicomBuilder& meta(const QByteArray& transferSyntax);
    // One element in the data set's encoding; an odd value is padded with pad.
    DicomBuilder& element(uint16_t group, uint16_t element, const char* vr, const QByteArray& value, char pad = ' ');
    DicomBuilder& text(uint16_t group, uint16_t element, const char* vr, const QString& value);
    DicomBuilder& us(uint16_t group, uint16_t element, uint16_t value);
    // An element header with the given length and no value behind it.
    DicomBuilder& header(uint16_t group, uint16_t element, const char* vr, uint32_t length);
    // A sequence of undefined length holding one item with the given bytes, then its delimitation.
    DicomBuilder& undefinedSequence(uint16_t group, uint16_t element, const QByteArray& itemBytes);
    // The same with an item of undefined length, closed by its item delimitation.
    DicomBuilder& undefinedSequenceOfUndefinedItem(uint16_t group, uint16_t element, const char* vr,
                                                   const QByteArray& itemBytes);
    // (7FE0,0010) with the samples in the data set's byte order.
    DicomBuilder& pixelData(const QVector<uint16_t>& samples, const char* vr = "OW");
    DicomBuilder& raw(const QByteArray& bytes);

    QByteArray bytes;

private:
    void put16(uint16_t value, bool bigEndian);
    void put32(uint32_t value, bool bigEndian);
    bool big;
    bool explicitVR;
};
