// The image of a DICOM file: the top-level pixel-data element past sequences (icon images, private
// sequences of unknown representation), the byte order from the transfer syntax or, without one,
// from the data set, and the images the readers refuse.
#include "scanner/DicomImage.h"
#include "support/DicomBuilder.h"

#include <gtest/gtest.h>

#include <QVector>

#include <vector>

namespace {

// Four samples make 8 bytes of pixel data, so a case whose samples end the file expects the pixel
// offset at the file size minus 8.
const QVector<uint16_t> samples = {0x0102, 0x0304, 0x0506, 0x0708};

// The builder is returned by value, so each case can chain its own elements behind the meta group.
DicomBuilder withMeta(bool big, bool explicitVR) {
    DicomBuilder b(big, explicitVR);
    b.meta();
    return b;
}

// An icon image: its own size, 8 bits and pixel data, inside an item.
QByteArray iconItem(bool big, bool explicitVR) {
    // Every value contradicts the outer image: 3 samples per pixel and 8 bits would both be
    // refused at the top level. The six samples hold 0x7FE0, the group number of the pixel-data
    // tag, so a search for those bytes alone would stop inside the icon.
    DicomBuilder item(big, explicitVR);
    item.us(0x0028, 0x0002, 3).us(0x0028, 0x0100, 8).pixelData(QVector<uint16_t>(6, 0x7FE0));
    return item.bytes;
}

struct ImageCase {
    const char* name;
    QByteArray bytes;
    DicomImageWalk walk;
    int byteOrder; // checked when the pixel data were reached
    // Whether the byte order came from the transfer syntax; checked under the same condition as
    // byteOrder.
    bool fromSyntax;
    // -1 where no value is taken: the element is absent, the walk ends before it, or the file is
    // refused by its transfer syntax first.
    int bitsAllocated;
    QString refusal;    // %1: the file
    bool imageAtTheEnd; // the samples are the file's last bytes
};

std::vector<ImageCase> imageCases() {
    // The placeholder stays unfilled in the expected text, because inspectDicomImage gets only the
    // bytes and their count and knows no file name.
    const QString jpeg2000 =
        "ERROR: The file \"%1\" is JPEG 2000 compressed (1.2.840.10008.1.2.4.90), which Kestrion does not read!";
    std::vector<ImageCase> cases;
    // Copies the bytes and the message into the case, so the builders may be temporaries. The name
    // is kept as a bare pointer and has to be a string literal.
    auto add = [&](const char* name, const QByteArray& bytes, DicomImageWalk walk, int order, bool fromSyntax, int bits,
                   const QString& refusal, bool atEnd) {
        cases.push_back({name, bytes, walk, order, fromSyntax, bits, refusal, atEnd});
    };
    // Three encodings remain after the skip below, with two cases each: a plain image and one with
    // an icon in front of it.
    for (const bool big : {false, true})
        for (const bool explicitVR : {true, false}) {
            if (big && !explicitVR)
                continue; // no such transfer syntax
            add(big          ? "explicit big-endian"
                : explicitVR ? "explicit little-endian"
                             : "implicit little-endian",
                withMeta(big, explicitVR).us(0x0028, 0x0100, 16).pixelData(samples).bytes, DicomImageWalk::PixelData,
                big ? 2 : 1, true, 16, QString(), true);
            // The icon lies between the outer Bits Allocated and the outer pixel data. A walk that
            // took its elements for top-level ones would report 8 bits, or the offset of the
            // icon's pixel data.
            add(big          ? "icon sequence, big-endian"
                : explicitVR ? "icon sequence, explicit"
                             : "icon sequence, implicit",
                withMeta(big, explicitVR)
                    .us(0x0028, 0x0100, 16)
                    .undefinedSequence(0x0088, 0x0200, iconItem(big, explicitVR))
                    .pixelData(samples)
                    .bytes,
                DicomImageWalk::PixelData, big ? 2 : 1, true, 16, QString(), true);
        }
    // Neither the sequence nor its item gives a length, so the end is found only by walking the
    // nested elements to the delimiters. Bits Allocated comes after the sequence here, so a walk
    // that lost its place would miss the 16.
    add("icon item of undefined length",
        withMeta(false, true)
            .undefinedSequenceOfUndefinedItem(0x0088, 0x0200, "SQ", iconItem(false, true))
            .us(0x0028, 0x0100, 16)
            .pixelData(samples)
            .bytes,
        DicomImageWalk::PixelData, 1, true, 16, QString(), true);
    // The sequence is marked UN in an explicit file, but its item is built with implicit elements,
    // so the walk has to change its way of reading inside and change back behind it. The outer
    // image has no Bits Allocated: the expected -1 shows that the icon's 8 is not taken.
    add("private sequence of unknown representation, implicit inside",
        withMeta(false, true)
            .undefinedSequenceOfUndefinedItem(0x0029, 0x1010, "UN", iconItem(false, false))
            .pixelData(samples)
            .bytes,
        DicomImageWalk::PixelData, 1, true, -1, QString(), true);
    // Without a meta group there is no transfer syntax to ask, so the order comes from the data
    // set itself and fromSyntax is false.
    add("no meta group, implicit little-endian",
        DicomBuilder(false, false).text(0x0008, 0x0060, "CS", "MR").us(0x0028, 0x0100, 16).pixelData(samples).bytes,
        DicomImageWalk::PixelData, 1, false, 16, QString(), true);
    add("no meta group, explicit big-endian",
        DicomBuilder(true, true).text(0x0008, 0x0060, "CS", "MR").us(0x0028, 0x0100, 16).pixelData(samples).bytes,
        DicomImageWalk::PixelData, 2, false, 16, QString(), true);
    // Missing elements are no reason to refuse: the walk still ends at the pixel data, with
    // bitsAllocated left at -1.
    add("absent Bits Allocated and Samples per Pixel",
        withMeta(false, true).text(0x0008, 0x0060, "CS", "MR").pixelData(samples).bytes, DicomImageWalk::PixelData, 1,
        true, -1, QString(), true);
    // The transfer syntax alone decides. The file does hold Bits Allocated 16, yet -1 is expected,
    // and order 0 says that no pixel data were reached.
    add("JPEG 2000", DicomBuilder(false, true).meta("1.2.840.10008.1.2.4.90").us(0x0028, 0x0100, 16).bytes,
        DicomImageWalk::Refused, 0, false, -1, jpeg2000, false);
    // With nothing behind the meta group the answer is still the refusal, not EndOfData.
    add("JPEG 2000, meta group only", DicomBuilder(false, true).meta("1.2.840.10008.1.2.4.90").bytes,
        DicomImageWalk::Refused, 0, false, -1, jpeg2000, false);
    add("RLE", DicomBuilder(false, true).meta("1.2.840.10008.1.2.5").bytes, DicomImageWalk::Refused, 0, false, -1,
        "ERROR: The file \"%1\" is RLE compressed (1.2.840.10008.1.2.5), which Kestrion does not read!", false);
    add("deflated", DicomBuilder(false, true).meta("1.2.840.10008.1.2.1.99").bytes, DicomImageWalk::Refused, 0, false,
        -1, "ERROR: The file \"%1\" is deflate compressed (1.2.840.10008.1.2.1.99), which Kestrion does not read!",
        false);
    // A syntax without a message of its own is quoted by its number.
    add("unknown transfer syntax", DicomBuilder(false, true).meta("1.2.3.4").bytes, DicomImageWalk::Refused, 0, false,
        -1, "ERROR: The file \"%1\" has the transfer syntax 1.2.3.4, which Kestrion does not read!", false);
    // This refusal comes after the pixel data were reached, unlike those by transfer syntax, so
    // byte order, offset and length are set and checked too.
    add("8 bits allocated", withMeta(false, true).us(0x0028, 0x0100, 8).pixelData(samples, "OB").bytes,
        DicomImageWalk::Refused, 1, true, 8,
        "ERROR: The file \"%1\" has 8 bits allocated (Bits Allocated, 0028,0100); Kestrion reads 16 bits allocated "
        "only!",
        true);
    add("32 bits allocated, big-endian", withMeta(true, true).us(0x0028, 0x0100, 32).pixelData(samples).bytes,
        DicomImageWalk::Refused, 2, true, 32,
        "ERROR: The file \"%1\" has 32 bits allocated (Bits Allocated, 0028,0100); Kestrion reads 16 bits allocated "
        "only!",
        true);
    add("three samples per pixel",
        withMeta(false, false).us(0x0028, 0x0002, 3).us(0x0028, 0x0100, 16).pixelData(samples).bytes,
        DicomImageWalk::Refused, 1, true, 16,
        "ERROR: The file \"%1\" has 3 samples per pixel (Samples per Pixel, 0028,0002); Kestrion reads one sample per "
        "pixel only!",
        true);
    // Only the element header is written. The length 0xFFFFFFFF is DICOM's mark for an undefined
    // length, so there are no samples at the end to check.
    add("pixel data of undefined length",
        withMeta(false, true).us(0x0028, 0x0100, 16).header(0x7FE0, 0x0010, "OW", 0xFFFFFFFFu).bytes,
        DicomImageWalk::Refused, 1, true, 16,
        "ERROR: The pixel data of file \"%1\" have an undefined length, which Kestrion does not read!", false);
    // One complete file that the next three cases cut at different places. None of the cuts has a
    // message: they give EndOfData and an empty refusal.
    const QByteArray whole = withMeta(false, true)
                                 .us(0x0028, 0x0100, 16)
                                 .undefinedSequence(0x0088, 0x0200, iconItem(false, true))
                                 .pixelData(samples)
                                 .bytes;
    add("cut inside the meta group", whole.left(140), DicomImageWalk::EndOfData, 0, false, -1, QString(), false);
    // The outer Bits Allocated stands before the sequence, so its 16 is already known when the
    // bytes run out.
    add("cut inside the icon sequence", whole.left(210), DicomImageWalk::EndOfData, 0, false, 16, QString(), false);
    // The explicit pixel-data element takes 20 bytes, 12 of header and 8 of samples, so the cut
    // falls right before its tag.
    add("cut before the pixel data", whole.left(whole.size() - 20), DicomImageWalk::EndOfData, 0, false, 16, QString(),
        false);
    // A file that ends properly but has no pixel data gives the same result as one cut short.
    add("no pixel data", withMeta(false, true).us(0x0028, 0x0100, 16).bytes, DicomImageWalk::EndOfData, 0, false, 16,
        QString(), false);
    // Where the first item tag should stand comes 0028,0100. The result is Malformed, and that
    // element's 16 is not taken as the image's.
    add("sequence item without its tag",
        withMeta(false, true).header(0x0088, 0x0200, "SQ", 0xFFFFFFFFu).us(0x0028, 0x0100, 16).pixelData(samples).bytes,
        DicomImageWalk::Malformed, 0, false, -1, QString(), false);
    // The marker "DICM" promises a meta group, but the bytes behind it form the group 0x1111. The
    // file is Malformed and is not tried as one without a meta group.
    add("DICM without a meta group", QByteArray(128, '\0') + "DICM" + QByteArray(16, '\x11'), DicomImageWalk::Malformed,
        0, false, -1, QString(), false);
    // The length of 4 is passed along because the literal contains zero bytes. The first two bytes
    // would read as a valid 16, so it is the wrong length for a US value that makes the file
    // Malformed.
    add("Bits Allocated of four bytes",
        withMeta(false, true).element(0x0028, 0x0100, "US", QByteArray("\x10\0\0\0", 4)).bytes,
        DicomImageWalk::Malformed, 0, false, -1, QString(), false);
    return cases;
}

TEST(DicomImage, TopLevelImageByteOrderAndRefusals) {
    for (const ImageCase& c : imageCases()) {
        // The bytes in a block of exactly their size, so that the address sanitizer sees any read beyond.
        const std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        const DicomImage image = inspectDicomImage(exact.data(), int64_t(exact.size()));
        EXPECT_EQ(image.walk, c.walk) << c.name;
        EXPECT_EQ(image.refusal, c.refusal) << c.name;
        EXPECT_EQ(image.bitsAllocated, c.bitsAllocated) << c.name;
        // Order 0 in a refused case means that the pixel data were never reached, so the two
        // byte-order fields are left unchecked there.
        if (c.walk == DicomImageWalk::PixelData || (c.walk == DicomImageWalk::Refused && c.byteOrder != 0)) {
            EXPECT_EQ(image.byteOrder, c.byteOrder) << c.name;
            EXPECT_EQ(image.byteOrderFromSyntax, c.fromSyntax) << c.name;
        }
        if (c.imageAtTheEnd) {
            EXPECT_EQ(image.pixelOffset, c.bytes.size() - samples.size() * 2) << c.name;
            EXPECT_EQ(image.pixelLength, uint32_t(samples.size() * 2)) << c.name;
        }
    }
}

} // namespace
