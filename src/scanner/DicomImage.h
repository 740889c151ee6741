#pragma once
// The image of a DICOM scanner file as the readers take it: the pixel-data element of the top-level
// data set (an element of the same tag inside a sequence, such as an icon image, is not the image),
// the byte order from the file's own transfer syntax, and the few elements that say whether the
// samples are ones the readers can copy: uncompressed, one 16-bit sample per pixel.

#include <QString>

#include <cstdint>

// The length field of a value whose end is marked by a delimitation item.
inline constexpr uint32_t undefinedDicomLength = 0xFFFFFFFFu;

enum class DicomImageWalk {
    PixelData, // the top-level pixel-data element's header was reached
    Refused,   // the file holds an image the readers do not read (see refusal)
    EndOfData, // the data end first: the file may still be being written
    Malformed, // the elements do not form a data set
};

struct DicomImage {
    DicomImageWalk walk = DicomImageWalk::EndOfData;
    QString transferSyntax;           // (0002,0010) without padding; empty when the file has none
    int byteOrder = 0;                // of the data set: 1 little-endian, 2 big-endian
    bool byteOrderFromSyntax = false; // false: found from the data set's first element
    int samplesPerPixel = -1;         // (0028,0002); -1 when absent
    int bitsAllocated = -1;           // (0028,0100); -1 when absent
    int64_t pixelOffset = 0;          // first byte of the pixel data's value
    uint32_t pixelLength = 0;         // as the element states it
    bool undefinedPixelLength = false;
    QString refusal; // why the image is refused, the file name left as %1
};

// Walks the data set of the first size bytes. Absent Samples per Pixel and Bits Allocated are not
// refused: files that lack them (old ACR-NEMA exports) hold what the run settings describe.
DicomImage inspectDicomImage(const char* data, int64_t size);

// The name of a compressed transfer syntax ("JPEG 2000", "RLE", ...); empty for the uncompressed ones
// and for syntaxes this program does not know.
QString compressionName(const QString& transferSyntax);
