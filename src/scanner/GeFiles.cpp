/*
 * Builds the names of GE raw files from series, image, slice and volume numbers, and reads the
 * slice geometry out of two kinds of header. The binary I-file header is read through a table of
 * field offsets, the P-file text as a stream of words. Both parsers fill a copy of the caller's
 * geometry and assign it back only on success, so a returned error leaves the caller's values
 * untouched. Each number they read passes through headerLengthProblem, whose text, when not empty,
 * becomes the returned message.
 */
#include "scanner/GeFiles.h"

#include "core/ByteOrder.h"
#include "core/TextWords.h"

#include <bit>

QString geThreeDigits(qint64 number) {
    // Negative numbers take the second branch, since padding would put the zero before the minus
    // sign: -5 would become "0-5".
    return number >= 0 && number < 100 ? QString::number(number).rightJustified(3, QLatin1Char('0'))
                                       : QString::number(number);
}

QStringList geIFilePaths(const QString& watchFolder, int seriesNr, int firstImageNr, int count) {
    QStringList paths;
    // Also keeps a negative count away from reserve.
    if (count <= 0)
        return paths;
    paths.reserve(count);
    // Both counters are 64-bit, so neither the step back by one nor the rises by 20 can overflow
    // at the ends of the int range.
    qint64 series = seriesNr;
    // Starts one before the first image because the loop counts up before it uses the number.
    qint64 image = qint64(firstImageNr) - 1;
    for (int i = 0; i < count; i++) {
        image++;
        // From series 5, image 998, four paths end in 005/I.998, 005/I.999, 025/I.001 and
        // 025/I.002.
        if (image > 999) {
            series += 20;
            image = 1;
        }
        paths.append(watchFolder + QLatin1Char('/') + geThreeDigits(series) + QStringLiteral("/I.") +
                     geThreeDigits(image));
    }
    return paths;
}

QString geInplaneIFileName(int slice) {
    // Widened before the addition, so that the largest int does not overflow; slice 0 gives
    // "I.001".
    return QStringLiteral("I.") + geThreeDigits(qint64(slice) + 1);
}

QString geMRFileName(const QString& prefix, int firstNr, int slice) {
    // This number gets no zeros in front: firstNr 12 and slice 3 give "15.MR" after the prefix.
    return prefix + QString::number(qint64(firstNr) + slice) + QStringLiteral(".MR");
}

QString geStanfordVolumeFileName(const QString& prefix, int acquiredVolume) {
    return prefix + QStringLiteral(".V") + geThreeDigits(qint64(acquiredVolume) + 1) + QStringLiteral(".img");
}

namespace {

// Counted from the start of the file, unlike the offsets in the table below, which count from the
// image header that this field locates.
constexpr qint64 imageHeaderOffsetAt = 148;

// One float of the image header and the geometry member that receives it; the pointer to member
// lets a single loop fill them all.
struct GeField {
    qint64 offset; // from the image header
    const char* what;
    bool mayBeGapOrZero;
    std::optional<float> ScannerHeaderGeometry::*target;
};

// The parser stops at the first bad value, so the order here decides which field is reported. The
// bounds check relies on imageHeaderFieldsEnd, the end of the furthest field (116 + 4 = 120); a
// field placed further on needs that constant raised.
const GeField geFields[] = {
    {26, "slice thickness", false, &ScannerHeaderGeometry::sliceThickness},
    {116, "slice gap", true, &ScannerHeaderGeometry::sliceGap},
    {34, "field-of-view width", false, &ScannerHeaderGeometry::fovCols},
    {38, "field-of-view height", false, &ScannerHeaderGeometry::fovRows},
    {50, "pixel width", false, &ScannerHeaderGeometry::pixelWidth},
    {54, "pixel height", false, &ScannerHeaderGeometry::pixelHeight},
};
// The image header's last field ends here.
constexpr qint64 imageHeaderFieldsEnd = 120;

} // namespace

QString parseGEIFileHeader(const QByteArray& bytes, const QString& path, ScannerHeaderGeometry& geometry) {
    // Must come before the offset is loaded from byte 148. It also makes the next check
    // sufficient: whatever lies within geIFileHeaderBytes lies within the buffer.
    if (bytes.size() < geIFileHeaderBytes)
        return QStringLiteral("ERROR: The header of file \"%1\" ends after %2 of its %3 bytes !")
            .arg(path)
            .arg(bytes.size())
            .arg(geIFileHeaderBytes);
    // Read as signed, so that an offset with its top bit set turns negative and is refused, then
    // held in 64 bits so that adding to it cannot overflow.
    const qint64 imageHeader = static_cast<int32_t>(byteorder::load32(bytes.constData() + imageHeaderOffsetAt, true));
    // The highest offset accepted is 7904 - 120 = 7784, where the slice gap takes the last four
    // header bytes.
    if (imageHeader < 0 || imageHeader + imageHeaderFieldsEnd > geIFileHeaderBytes)
        return QStringLiteral("ERROR: The header of file \"%1\" places its image header at byte %2, outside its %3 "
                              "header bytes !")
            .arg(path)
            .arg(imageHeader)
            .arg(geIFileHeaderBytes);
    ScannerHeaderGeometry read = geometry;
    for (const GeField& field : geFields) {
        // The four bytes are the float's bit pattern; a plain conversion would turn the integer's
        // value into a float instead.
        const float value =
            std::bit_cast<float>(byteorder::load32(bytes.constData() + imageHeader + field.offset, true));
        const QString problem = headerLengthProblem(value, QLatin1String(field.what), field.mayBeGapOrZero, path);
        if (!problem.isEmpty())
            return problem;
        read.*field.target = value;
    }
    geometry = read;
    return QString();
}

QString parseGEPFileHeaderText(const QString& text, const QString& path, ScannerHeaderGeometry& geometry) {
    // A key's value is the word after its separator.
    TextWords words(text);
    // Starting from the caller's values keeps those whose key does not occur in the text.
    ScannerHeaderGeometry read = geometry;
    QString word;
    QString problem;
    // Skips the separator after a key and reads the number behind it, which becomes the word at hand.
    auto value = [&](const QString& key, float& number) {
        QString separator;
        // Puts the value itself into the shared word. For "FOV : 240" the word at hand is then
        // "240", which matches no key, so the main loop moves on to the next word.
        if (!words.next(separator) || !words.next(word)) {
            problem =
                QStringLiteral("ERROR: The P header file \"%1\" ends before the value of \"%2\" !").arg(path, key);
            return false;
        }
        bool ok = false;
        number = word.toFloat(&ok);
        if (!ok) {
            // Only the first 40 characters are quoted, which keeps the message short when the text
            // holds a very long word.
            problem = QStringLiteral("ERROR: The P header file \"%1\" holds \"%2\" where the value of \"%3\" should "
                                     "be !")
                          .arg(path, word.left(40), key);
            return false;
        }
        return true;
    };
    // Reads and checks one number, then stores it in each target, so "FOV : 240" sets both fields
    // of view to 240. On false, problem holds the message for the caller to return.
    auto length = [&](const QString& key, const char* what, bool mayBeGapOrZero,
                      std::initializer_list<std::optional<float> ScannerHeaderGeometry::*> targets) {
        float number = 0;
        if (!value(key, number))
            return false;
        problem = headerLengthProblem(number, QLatin1String(what), mayBeGapOrZero, path);
        if (!problem.isEmpty())
            return false;
        for (auto target : targets)
            read.*target = number;
        return true;
    };
    // A text without words counts as success and changes nothing.
    if (!words.next(word)) {
        geometry = read;
        return QString();
    }
    // Each pass tests the word at hand against the keys and then fetches the next one. A key that
    // occurs twice keeps its last value.
    for (;;) {
        if (word == QLatin1String("FOV") && !length(QStringLiteral("FOV"), "field of view", false,
                                                    {&ScannerHeaderGeometry::fovRows, &ScannerHeaderGeometry::fovCols}))
            return problem;
        if (word == QLatin1String("slice")) {
            // A text that ends right after "slice" is no error; what was read so far is still
            // handed over. The same holds for "pixel" below.
            if (!words.next(word))
                break;
            // A word other than "thick" stays at hand for the tests that follow, so "slice skip :
            // 1" still gives the gap.
            if (word == QLatin1String("thick") && !length(QStringLiteral("slice thick"), "slice thickness", false,
                                                          {&ScannerHeaderGeometry::sliceThickness}))
                return problem;
        }
        if (word == QLatin1String("skip") &&
            !length(QStringLiteral("skip"), "slice gap", true, {&ScannerHeaderGeometry::sliceGap}))
            return problem;
        if (word == QLatin1String("pixel")) {
            if (!words.next(word))
                break;
            if (word == QLatin1String("size") &&
                !length(QStringLiteral("pixel size"), "pixel size", false,
                        {&ScannerHeaderGeometry::pixelWidth, &ScannerHeaderGeometry::pixelHeight}))
                return problem;
        }
        if (!words.next(word))
            break;
    }
    geometry = read;
    return QString();
}
