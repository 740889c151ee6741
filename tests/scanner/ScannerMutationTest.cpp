// Truncated and byte-flipped variants of the header fixtures and the protocol text: the parsers
// never read outside the bytes they are given (each variant sits in a block of exactly its size,
// so that the address sanitizer sees any such read) and every refused file has its message.
#include "support/DicomBuilder.h"
#include "scanner/DicomFileWait.h"
#include "scanner/DicomHeader.h"
#include "scanner/SiemensProtocol.h"

#include <gtest/gtest.h>

#include <QVector>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Builds the same elements five times: behind a meta header in each combination of byte order and
// explicit or implicit VR, and once without a meta header, little-endian and implicit. The 8 x 8
// samples of 16 bits make 128 bytes of pixel data, the size that exercise() asks for.
std::vector<QByteArray> headerFixtures() {
    auto elements = [](DicomBuilder& b) -> DicomBuilder& {
        DicomBuilder item(false, true);
        item.us(0x0028, 0x0010, 7);
        return b.text(0x0008, 0x0070, "LO", "SIEMENS")
            .undefinedSequence(0x0008, 0x1140, item.bytes)
            .text(0x0010, 0x0010, "PN", "Doe^Jane")
            .text(0x0018, 0x0050, "DS", "3")
            .text(0x0020, 0x0032, "DS", "-96.5\\-110.25\\-40")
            .us(0x0028, 0x0010, 8)
            .us(0x0028, 0x0011, 8)
            .text(0x0028, 0x0030, "DS", "0.5\\0.75")
            .us(0x0028, 0x0100, 16)
            .pixelData(QVector<uint16_t>(64, 0x1234));
    };
    std::vector<QByteArray> fixtures;
    for (const bool big : {false, true})
        for (const bool explicitVR : {true, false}) {
            DicomBuilder withMeta(big, explicitVR);
            fixtures.push_back(elements(withMeta.meta()).bytes);
        }
    DicomBuilder acrNema(false, false);
    fixtures.push_back(elements(acrNema).bytes);
    return fixtures;
}

// Two binary bytes stand before the text, so the parser has to find the BEGIN line first. The four
// slice positions are 0, 3.5, 7 and 10.5, as many as the slice count that exercise() passes on.
QByteArray protocolFixture() {
    QByteArray text = "\x01\x02### ASCCONV BEGIN ###\n";
    for (int k = 0; k < 4; k++)
        text +=
            "sSliceArray.asSlice[" + QByteArray::number(k) + "].sPosition.dTra = " + QByteArray::number(k * 3.5) + "\n";
    return text + "sSliceArray.ucMode = 0x4\nalTR[0] = 2000000\nalTE[0] = 30000\n### ASCCONV END ###\n";
}

// Runs every parser over the variant, held in a block of exactly its size.
void exercise(const QByteArray& variant) {
    const auto size = static_cast<std::size_t>(variant.size());
    // An empty variant still gets a block of one byte, but the parsers are handed a null pointer
    // with length 0.
    const std::unique_ptr<char[]> exact(new char[size > 0 ? size : 1]);
    std::copy(variant.begin(), variant.end(), exact.get());
    const char* data = size > 0 ? exact.get() : nullptr;

    DicomHeaderInfo info;
    const DicomHeaderResult result = parseDicomHeader(data, int64_t(size), info);
    if (result.status != DicomHeaderStatus::Parsed) {
        ASSERT_FALSE(dicomHeaderMessage(result.status, "f").isEmpty());
    }
    // Every text stays within its field.
    ASSERT_LT(std::strlen(info.patientName), sizeof(info.patientName));
    ASSERT_LT(std::strlen(info.manufacturer), sizeof(info.manufacturer));
    ASSERT_LT(std::strlen(info.imagePositionPatient), sizeof(info.imagePositionPatient));

    // Only the message depends on the mosaic flag; the file is classified the same way in both
    // rounds.
    for (const bool mosaic : {false, true}) {
        DicomFile file;
        file.path = "f";
        // fromRawData does not copy, so the parser works on the exact block. A copy would bring
        // its own terminating zero and hide a read one byte too far.
        file.bytes = QByteArray::fromRawData(data, qsizetype(size));
        classifyDicomFile(file, 128);
        // A complete file promises 128 bytes of pixels at the offset. Copying all 64 samples makes
        // the sanitizer check that promise.
        if (file.state == DicomFileState::Complete) {
            uint16_t slice[64];
            std::memcpy(slice, data + file.pixels.offset, sizeof(slice));
        } else {
            ASSERT_FALSE(dicomFileMessage(file, 128, mosaic).isEmpty());
        }
    }

    SiemensProtocolValues values;
    parseSiemensProtocol(QByteArray::fromRawData(data, qsizetype(size)), 4, values);
}

TEST(ScannerMutation, TruncatedAndFlippedFilesNeverReadOutside) {
    std::vector<QByteArray> fixtures = headerFixtures();
    fixtures.push_back(protocolFixture());
    // The fixed seed gives the same variants in each run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (const QByteArray& fixture : fixtures) {
        for (qsizetype length = 0; length <= fixture.size(); length += 3)
            exercise(fixture.left(length));
        for (int i = 0; i < 600; i++) {
            QByteArray flipped = fixture;
            const int flips = 1 + int(random() % 4);
            for (int f = 0; f < flips; f++) {
                const auto at = qsizetype(random() % std::size_t(flipped.size()));
                // Half the flips write the bytes that steer the parser most.
                static const char steering[] = {'\xff', '\x00', '\xfe', '\xe0', '\x7f', '\x10', 'O', 'W'};
                flipped[at] = random() % 2 ? steering[random() % sizeof(steering)] : char(random() % 256);
            }
            // About a third of the variants are cut as well, to a length from 0 to one byte less
            // than the fixture.
            if (random() % 3 == 0)
                flipped.truncate(qsizetype(random() % std::size_t(flipped.size())));
            exercise(flipped);
            // A failed ASSERT leaves only exercise(), so the test has to stop itself here.
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace
