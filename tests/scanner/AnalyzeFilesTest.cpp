// ANALYZE files: the header checked field by field against nibabel's reader in both byte orders,
// short and damaged headers, the names of a run's volume files and the DRIN slice turns.
#include "scanner/AnalyzeFiles.h"

#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "support/ScannerSimulator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <vector>

namespace {

// The header's text fields have a fixed size and may fill it without a closing zero, so the length
// is the distance to the first zero byte, or the field's size if there is none. Latin-1 turns any
// byte into one character, so damaged text still converts.
QString text(const char* field, std::size_t size) {
    return QString::fromLatin1(field, static_cast<qsizetype>(qstrnlen(field, size)));
}

// The header's fields by nibabel's names.
QJsonObject fieldsOf(const AnalyzeHeader& h) {
    // Takes both the integer and the float arrays; JSON numbers are doubles, which hold either
    // kind of value exactly.
    auto list = [](const auto& values) {
        QJsonArray array;
        for (const auto v : values)
            array.append(double(v));
        return array;
    };
    return QJsonObject{{"sizeof_hdr", h.sizeof_hdr},
                       {"data_type", text(h.data_type, 10)},
                       {"db_name", text(h.db_name, 18)},
                       {"extents", h.extents},
                       {"session_error", h.session_error},
                       {"regular", text(&h.regular, 1)},
                       {"hkey_un0", text(&h.hkey_un0, 1)},
                       {"dim", list(h.dim)},
                       {"vox_units", text(h.vox_units, 4)},
                       {"cal_units", text(h.cal_units, 8)},
                       {"unused1", h.unused1},
                       {"datatype", h.datatype},
                       {"bitpix", h.bitpix},
                       {"dim_un0", h.dim_un0},
                       {"pixdim", list(h.pixdim)},
                       {"vox_offset", h.vox_offset},
                       {"funused1", h.funused1},
                       {"funused2", h.funused2},
                       {"funused3", h.funused3},
                       {"cal_max", h.cal_max},
                       {"cal_min", h.cal_min},
                       {"compressed", h.compressed},
                       {"verified", h.verified},
                       {"glmax", h.glmax},
                       {"glmin", h.glmin},
                       {"descrip", text(h.descrip, 80)},
                       {"aux_file", text(h.aux_file, 24)},
                       {"orient", text(&h.orient, 1)},
                       {"originator", text(h.originator, 10)},
                       {"generated", text(h.generated, 10)},
                       {"scannum", text(h.scannum, 10)},
                       {"patient_id", text(h.patient_id, 10)},
                       {"exp_date", text(h.exp_date, 10)},
                       {"exp_time", text(h.exp_time, 10)},
                       {"hist_un0", text(h.hist_un0, 3)},
                       {"views", h.views},
                       {"vols_added", h.vols_added},
                       {"start_field", h.start_field},
                       {"field_skip", h.field_skip},
                       {"omax", h.omax},
                       {"omin", h.omin},
                       {"smax", h.smax},
                       {"smin", h.smin}};
}

// A file that can not be opened gives an empty array, just as an empty file does, so the caller
// has to check the size.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The simulator writes one header per byte order, the Python script reads it through nibabel, and
// its JSON is compared with the fields that readAnalyzeHeader filled in.
TEST(AnalyzeHeader, EveryFieldAsNibabelReadsIt) {
    for (const bool big : {false, true}) {
        QTemporaryDir dir;
        QStringList arguments{"run",    "--out", dir.path(), "--kind", "analyze",   "--columns", "6",
                              "--rows", "4",     "--slices", "3",      "--volumes", "1"};
        if (big)
            arguments << "--big-endian";
        QString output;
        ASSERT_TRUE(runScannerSimulator(arguments, &output)) << output.toStdString();
        const QString path = dir.filePath("run00001.hdr");
        const ReferenceResult reference =
            runReferenceScript("tests/scanner/reference/analyze_header_fields.py", {path});
        ASSERT_EQ(reference.exitCode, 0) << reference.output.toStdString();
        // Output that is not a JSON object becomes an empty one here, which the next check catches
        // with the script's text as the message.
        QJsonObject expected = QJsonDocument::fromJson(reference.output.toUtf8()).object();
        ASSERT_FALSE(expected.isEmpty()) << reference.output.toStdString();
        // The byte order is taken out of the object because fieldsOf has no such key, and the key
        // lists must be equal further down.
        const QString expectedOrder = expected.take("byteOrder").toString();

        RecordingDialogHandler dialogs;
        AnalyzeHeader header;
        QString byteOrder;
        ASSERT_TRUE(readAnalyzeHeader(path, byteOrder, header));
        EXPECT_EQ(byteOrder, expectedOrder);
        // Compares with what the simulator was asked for, so a byte order that the script and the
        // reader both got wrong would still fail.
        EXPECT_EQ(byteOrder, big ? "BigEndian" : "LittleEndian");
        const QJsonObject actual = fieldsOf(header);
        // QJsonObject keeps its keys sorted, so the order in fieldsOf does not matter, but a field
        // missing on either side fails here rather than being skipped by the loop.
        EXPECT_EQ(actual.keys(), expected.keys());
        for (const QString& key : expected.keys())
            EXPECT_EQ(actual.value(key), expected.value(key)) << key.toStdString() << (big ? " big" : " little");
        // Two values known without the script: the column count passed to the simulator, and a
        // negative number in the header's last field, which shows that the sign survives and that
        // the fields line up to the end.
        EXPECT_EQ(header.dim[1], 6);
        EXPECT_EQ(header.smin, -3);
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
}

TEST(AnalyzeHeader, ByteOrderFromTheFirstFourBytes) {
    struct Case {
        const char* name;
        QByteArray first;
        const char* order;
    };
    // As numbers the bytes are 0x15c = 348, 0x180 = 384 and 0x15d = 349. Read big-endian, 348 and
    // 384 select that order; 349 does not and falls back to little-endian. The explicit length of
    // 4 is needed because the literals contain zero bytes.
    const std::vector<Case> cases = {
        {"348 big-endian", QByteArray("\x00\x00\x01\x5c", 4), "BigEndian"},
        {"384 big-endian", QByteArray("\x00\x00\x01\x80", 4), "BigEndian"},
        {"348 little-endian", QByteArray("\x5c\x01\x00\x00", 4), "LittleEndian"},
        {"anything else", QByteArray("\x00\x00\x01\x5d", 4), "LittleEndian"},
    };
    for (const Case& c : cases) {
        // Zeros fill the header up to its full length, so that the length check passes and the
        // size field alone decides.
        QByteArray bytes = c.first + QByteArray(analyzeHeaderBytes - 4, '\0');
        bytes[42] = 0x01; // dim[1]: 256 read big-endian, 1 little-endian
        AnalyzeHeader header;
        QString order;
        // An empty string means the header was parsed. That also holds for the size 349: an
        // unknown size is not an error.
        EXPECT_EQ(parseAnalyzeHeader(bytes, "x.hdr", order, header), QString()) << c.name;
        EXPECT_EQ(order, c.order) << c.name;
        EXPECT_EQ(header.dim[1], QString(c.order) == "BigEndian" ? 256 : 1) << c.name;
    }
}

TEST(AnalyzeHeader, ShortOrMissingFilesGetTheirMessageAndChangeNothing) {
    QTemporaryDir dir;
    // The first four bytes become 00 00 01 5c, a valid big-endian size of 348, so that the length
    // is the one thing wrong with the files cut from it.
    QByteArray whole(analyzeHeaderBytes, '\0');
    whole[3] = 0x5c;
    whole[2] = 0x01;
    struct Case {
        const char* name;
        int bytes; // -1: no file
        QString message;
    };
    const std::vector<Case> cases = {
        {"no file", -1, "Can not open ANALYZE file !"},
        {"empty", 0, "ERROR: The ANALYZE header \"%1\" holds 0 of its 348 bytes !"},
        {"size only", 4, "ERROR: The ANALYZE header \"%1\" holds 4 of its 348 bytes !"},
        {"one byte short", 347, "ERROR: The ANALYZE header \"%1\" holds 347 of its 348 bytes !"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString(c.name) + ".hdr");
        // The file is closed at the end of this block, so its bytes are on disk before the header
        // is read.
        if (c.bytes >= 0) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(whole.left(c.bytes));
        }
        RecordingDialogHandler dialogs;
        AnalyzeHeader header;
        // Marks the header and the byte order with values that the reader would not produce from
        // these files, so that a partial write before the failure is noticed.
        header.dim[0] = 77;
        QString order = "unchanged";
        EXPECT_FALSE(readAnalyzeHeader(path, order, header)) << c.name;
        // The whole list is compared, so a second dialog for the same failure would fail too. The
        // message for a missing file has no place for the path, and calling arg() on it would make
        // Qt print a warning.
        EXPECT_EQ(dialogs.texts(), QStringList{c.message.contains("%1") ? c.message.arg(path) : c.message}) << c.name;
        EXPECT_EQ(header.dim[0], 77) << c.name;
        EXPECT_EQ(order, "unchanged") << c.name;
    }
}

// Every truncation and every byte flipped in turn (under the sanitizers): a message for a short
// header, a parsed one otherwise, never a read past the bytes.
TEST(AnalyzeHeader, TruncatedAndFlippedHeadersNeverReadPastTheirBytes) {
    QTemporaryDir dir;
    QString output;
    ASSERT_TRUE(runScannerSimulator({"run", "--out", dir.path(), "--kind", "analyze", "--volumes", "1"}, &output))
        << output.toStdString();
    const QByteArray whole = readAll(dir.filePath("run00001.hdr"));
    ASSERT_EQ(whole.size(), analyzeHeaderBytes);
    int messages = 0;
    for (int length = 0; length < analyzeHeaderBytes; length++) {
        // A copy of exactly that many bytes, so that the sanitizer sees any read beyond them.
        const QByteArray cut(whole.constData(), length);
        // A fresh header and byte order for each length, so that nothing left from the pass before
        // can hide a write.
        AnalyzeHeader header;
        QString order;
        messages += !parseAnalyzeHeader(cut, "cut.hdr", order, header).isEmpty();
        EXPECT_TRUE(order.isEmpty()) << length;
    }
    // Each length from 0 to one byte short of the header must have given a message.
    EXPECT_EQ(messages, analyzeHeaderBytes);
    for (int at = 0; at < analyzeHeaderBytes; at++) {
        // The lowest bit, the highest bit, which is the sign in a number's top byte, and the whole
        // byte.
        for (const char mask : {'\x01', '\x80', '\xff'}) {
            QByteArray flipped = whole;
            flipped[at] = static_cast<char>(flipped[at] ^ mask);
            AnalyzeHeader header;
            QString order;
            // Damaged values are still parsed: the reader reports a short header but does not
            // judge what the fields contain.
            ASSERT_EQ(parseAnalyzeHeader(flipped, "flipped.hdr", order, header), QString()) << at;
            // Only the size field decides the byte order; the simulator wrote it little-endian.
            EXPECT_EQ(order, "LittleEndian") << at;
            // The first four bytes are the size field itself, where a flip changes the value on
            // purpose.
            if (at >= 4) {
                EXPECT_EQ(header.sizeof_hdr, 348) << at;
            }
        }
    }
}

// The padding is not a plain five-digit format: 999 gives 00999, but 1000 stays 1000 instead of
// becoming 01000. The cases sit on both sides of that step, and 0 is padded like the other small
// numbers.
TEST(AnalyzeNames, FiveDigitsBelowOneThousandPlainFromThere) {
    const std::vector<std::pair<int, QString>> cases = {
        {1, "run00001.img"},   {9, "run00009.img"},     {10, "run00010.img"},      {999, "run00999.img"},
        {1000, "run1000.img"}, {12345, "run12345.img"}, {100000, "run100000.img"}, {0, "run00000.img"},
    };
    for (const auto& [number, name] : cases)
        EXPECT_EQ(analyzeVolumeFileName("run", number), name) << number;
    // The prefix may contain a folder and is passed through as it is.
    EXPECT_EQ(analyzeVolumeFileName("scans/s", 8), "scans/s00008.img");
}

// Value 1 reverses the whole slice, which is a half turn; value 2 reverses the order of the rows
// and keeps each row as it is; 0 and the unknown 7 copy.
TEST(AnalyzeSlices, DrinTurns) {
    struct Case {
        const char* name;
        int columns;
        int rows;
        std::vector<uint16_t> source; // rows top to bottom
        int transformation;
        std::vector<uint16_t> expected;
    };
    // The slices that are not square tell columns from rows: 1 to 6 in 3 columns with rows
    // reversed gives 4, 5, 6, 1, 2, 3, while mixing up the two sizes would give 5, 6, 3, 4, 1, 2.
    const std::vector<Case> cases = {
        {"2x2 turned", 2, 2, {1, 2, 3, 4}, 1, {4, 3, 2, 1}},
        {"2x2 rows reversed", 2, 2, {1, 2, 3, 4}, 2, {3, 4, 1, 2}},
        {"2x2 unchanged", 2, 2, {1, 2, 3, 4}, 0, {1, 2, 3, 4}},
        {"3 columns 2 rows turned", 3, 2, {1, 2, 3, 4, 5, 6}, 1, {6, 5, 4, 3, 2, 1}},
        {"3 columns 2 rows reversed", 3, 2, {1, 2, 3, 4, 5, 6}, 2, {4, 5, 6, 1, 2, 3}},
        {"2 columns 3 rows reversed", 2, 3, {1, 2, 3, 4, 5, 6}, 2, {5, 6, 3, 4, 1, 2}},
        {"unknown value copies", 2, 3, {1, 2, 3, 4, 5, 6}, 7, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        // The destination is a separate buffer of the same size as the source, and its zeros occur
        // in none of the expected slices, so a sample that was not written shows up.
        std::vector<uint16_t> destination(c.source.size(), 0);
        transformAnalyzeSlice(c.source.data(), destination.data(), c.columns, c.rows, c.transformation);
        EXPECT_EQ(destination, c.expected) << c.name;
    }
}

} // namespace
