/*
 * Decodes a .hdr header from raw bytes, builds volume file names and turns slices in the plane.
 * The file reader passes the first 348 bytes to the parser and shows the text it returns, if any,
 * as a warning. The parser settles the byte order first, since every later number depends on it.
 */
#include "scanner/AnalyzeFiles.h"

#include "core/ByteOrder.h"
#include "core/MessageBoxes.h"

#include <QFile>

#include <bit>
#include <cstring>

namespace {

// Walks the header's fields in order, each with its own width.
class FieldReader {
public:
    // Nothing here checks the buffer's end, so the caller must make sure beforehand that all the
    // fields are there.
    FieldReader(const char* bytes, bool big) : p(bytes), big(big) {}
    void read(int32_t& v) {
        v = static_cast<int32_t>(byteorder::load32(p, big));
        p += 4;
    }
    void read(int16_t& v) {
        v = static_cast<int16_t>(byteorder::load16(p, big));
        p += 2;
    }
    void read(float& v) {
        // The four bytes are put in order as an integer first and only then reinterpreted as a
        // float, without any numeric conversion.
        v = std::bit_cast<float>(byteorder::load32(p, big));
        p += 4;
    }
    void read(char& v) { v = *p++; }
    // Picks the overload for the element type, so each number is byte-swapped singly. Text fields
    // are copied as they are, with no terminator added.
    template <typename T, std::size_t N> void read(T (&values)[N]) {
        for (T& v : values)
            read(v);
    }
    const char* position() const { return p; }

private:
    const char* p;
    bool big;
};

} // namespace

QString parseAnalyzeHeader(const QByteArray& bytes, const QString& path, QString& byteOrderName,
                           AnalyzeHeader& header) {
    if (bytes.size() < analyzeHeaderBytes)
        return QStringLiteral("ERROR: The ANALYZE header \"%1\" holds %2 of its %3 bytes !")
            .arg(path)
            .arg(bytes.size())
            .arg(analyzeHeaderBytes);
    const uint32_t sizeBig = byteorder::load32(bytes.constData(), true);
    // A little-endian 348 is stored as 5C 01 00 00, which reads as 1543569408 here and so selects
    // little-endian.
    const bool big = sizeBig == 348 || sizeBig == 384;
    AnalyzeHeader h;
    FieldReader r(bytes.constData(), big);
    // The calls must follow the file's field order, because each one starts where the previous one
    // ended.
    r.read(h.sizeof_hdr);
    r.read(h.data_type);
    r.read(h.db_name);
    r.read(h.extents);
    r.read(h.session_error);
    r.read(h.regular);
    r.read(h.hkey_un0);
    r.read(h.dim);
    r.read(h.vox_units);
    r.read(h.cal_units);
    r.read(h.unused1);
    r.read(h.datatype);
    r.read(h.bitpix);
    r.read(h.dim_un0);
    r.read(h.pixdim);
    for (float* f :
         {&h.vox_offset, &h.funused1, &h.funused2, &h.funused3, &h.cal_max, &h.cal_min, &h.compressed, &h.verified})
        r.read(*f);
    r.read(h.glmax);
    r.read(h.glmin);
    r.read(h.descrip);
    r.read(h.aux_file);
    r.read(h.orient);
    r.read(h.originator);
    r.read(h.generated);
    r.read(h.scannum);
    r.read(h.patient_id);
    r.read(h.exp_date);
    r.read(h.exp_time);
    r.read(h.hist_un0);
    for (int32_t* i : {&h.views, &h.vols_added, &h.start_field, &h.field_skip, &h.omax, &h.omin, &h.smax, &h.smin})
        r.read(*i);
    // In debug builds, catches a field that was left out, read twice or given the wrong width.
    Q_ASSERT(r.position() == bytes.constData() + analyzeHeaderBytes);
    header = h;
    byteOrderName = big ? QStringLiteral("BigEndian") : QStringLiteral("LittleEndian");
    return QString();
}

bool readAnalyzeHeader(const QString& fileName, QString& byteOrderName, AnalyzeHeader& header) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("Can not open ANALYZE file !"), QString());
        return false;
    }
    const QString problem = parseAnalyzeHeader(file.read(analyzeHeaderBytes), fileName, byteOrderName, header);
    if (!problem.isEmpty()) {
        warningMessageBox(problem, QString());
        return false;
    }
    return true;
}

QString analyzeVolumeFileName(const QString& prefix, int imageNr) {
    // 7 gives "00007" and 999 gives "00999", while 1000 stays "1000"; negative numbers are not
    // padded either.
    const QString number = imageNr >= 0 && imageNr < 1000 ? QStringLiteral("%1").arg(imageNr, 5, 10, QLatin1Char('0'))
                                                          : QString::number(imageNr);
    return prefix + number + QStringLiteral(".img");
}

void transformAnalyzeSlice(const uint16_t* source, uint16_t* destination, int columns, int rows, int transformation) {
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < columns; x++) {
            // With 4 columns, turn 1 fills x = 0 from column 3; turn 2 leaves the columns alone
            // and mirrors only the rows.
            const int sx = transformation == 1 ? columns - 1 - x : x;
            const int sy = transformation == 1 || transformation == 2 ? rows - 1 - y : y;
            destination[std::size_t(y) * columns + x] = source[std::size_t(sy) * columns + sx];
        }
    }
}
