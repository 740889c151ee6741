/*
 * Writes and reads design matrices as text, with one row per time point in memory.
 * formatDesignMatrixFile builds the version 2 text that writeDesignMatrixFile puts on disk;
 * readDesignMatrixFile loads a file and hands it to parseDesignMatrixText, which also accepts the
 * older form beginning with "NrOfRTCs:". Failures are reported as status values, and the caller's
 * design changes only after a complete parse.
 */
#include "realtime/stored/DesignMatrixFile.h"

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

QByteArray headerLine(const char* key, const QByteArray& value) {
    return keyLine(QByteArray(key), 17, value) + '\n';
}

// Every value takes at least two bytes of the text (a digit and a separator); counts that promise
// more values than that are refused before anything is allocated.
bool countsFit(int predictors, int dataPoints, qsizetype remaining) {
    if (predictors < 0 || dataPoints < 0)
        return false;
    // Widening first keeps the product of two ints from overflowing.
    const qint64 values = static_cast<qint64>(predictors) * dataPoints;
    // The extra 1 allows for a last value without a separator: 6 values can fit in 11 bytes, and
    // 11 / 2 + 1 = 6.
    return values <= remaining / 2 + 1;
}

} // namespace

QByteArray formatDesignMatrixFile(const QStringList& names, int nrOfDataPoints,
                                  const std::function<float(int timePoint, int predictor)>& value,
                                  DesignValueForm form) {
    const int predictors = static_cast<int>(names.size());
    QByteArray text;
    text += headerLine("FileVersion:", "2");
    text += headerLine("Type:", "DesignMatrix");
    text += headerLine("NrOfPredictors:", QByteArray::number(predictors));
    text += headerLine("NrOfDataPoints:", QByteArray::number(nrOfDataPoints));
    text += '\n';
    for (int p = 0; p < predictors; p++) {
        if (p > 0)
            text += ' ';
        // Latin-1 matches the decoding in parseDesignMatrixText, so accented Western European
        // names survive a round trip.
        text += '"' + names[p].toLatin1() + '"';
    }
    text += '\n';
    // The form changes the width alone; both use 6 decimals.
    const int width = form == DesignValueForm::Short ? 8 : 12;
    for (int t = 0; t < nrOfDataPoints; t++) {
        for (int p = 0; p < predictors; p++) {
            if (p > 0)
                text += ' ';
            text += fixedDecimalText(static_cast<double>(value(t, p)), width, 6);
        }
        text += '\n';
    }
    return text;
}

DesignWriteStatus writeDesignMatrixFile(const QString& path, const QByteArray& content) {
    switch (writeFileAtomicallyStatus(path, content)) {
    case FileWriteStatus::Written:
        return DesignWriteStatus::Ok;
    case FileWriteStatus::OpenFailed:
        return DesignWriteStatus::CannotOpen;
    case FileWriteStatus::WriteFailed:
        break;
    }
    // Reached through the break for a failed write, and for a status that matches no case.
    return DesignWriteStatus::WriteFailed;
}

DesignReadStatus parseDesignMatrixText(const QByteArray& text, DesignMatrixData& design) {
    TextWords in(QString::fromLatin1(text));
    // Parsing fills this local copy, so an early return leaves the caller's design untouched.
    DesignMatrixData d;
    QString key;
    if (!in.next(key))
        return DesignReadStatus::UnexpectedFirstToken;

    // The first word decides the format; an empty text is reported like an unknown first word.
    if (key == QLatin1String("FileVersion:")) {
        if (!in.intValue(d.fileVersion))
            return DesignReadStatus::Incomplete;
        if (d.fileVersion != 2)
            return DesignReadStatus::UnsupportedVersion;
        QString type;
        if (!in.skip() || !in.next(type))
            return DesignReadStatus::Incomplete;
        if (type != QLatin1String("DesignMatrix"))
            return DesignReadStatus::NotDesignMatrix;
        // The labels before the counts are passed over without a check, so the fields must come in
        // the order the writer uses.
        if (!in.skip() || !in.intValue(d.nrOfPredictors) || !in.skip() || !in.intValue(d.nrOfDataPoints))
            return DesignReadStatus::Incomplete;
        // The product says nothing about the names when there are 0 data points, so the predictor
        // count is tested separately: a quoted name takes at least its two quotes.
        if (!countsFit(d.nrOfPredictors, d.nrOfDataPoints, in.remaining()) || d.nrOfPredictors > in.remaining() / 2)
            return DesignReadStatus::Incomplete;
        for (int p = 0; p < d.nrOfPredictors; p++) {
            QString name;
            if (in.quoted(name, designMaxNameLength) != TextWords::Quoted::Read)
                return DesignReadStatus::Incomplete;
            d.names.append(name);
        }
        d.values.resize(static_cast<std::size_t>(d.nrOfPredictors) * d.nrOfDataPoints);
        // The file holds the values in the same row order as memory, so they are read straight
        // through.
        for (float& v : d.values)
            if (!in.finiteFloatValue(v))
                return DesignReadStatus::Incomplete;
    } else if (key == QLatin1String("NrOfRTCs:")) {
        d.fileVersion = 1;
        if (!in.intValue(d.nrOfPredictors) || !in.skip() || !in.intValue(d.nrOfDataPoints))
            return DesignReadStatus::Incomplete;
        if (!countsFit(d.nrOfPredictors, d.nrOfDataPoints, in.remaining()))
            return DesignReadStatus::Incomplete;
        d.values.resize(static_cast<std::size_t>(d.nrOfPredictors) * d.nrOfDataPoints);
        // Version 1 lists the values predictor by predictor, after a part that is skipped; no
        // names are stored in the result.
        for (int p = 0; p < d.nrOfPredictors; p++) {
            if (!in.skip(14))
                return DesignReadStatus::Incomplete;
            // The index turns that order into rows of time points: with 3 predictors, time point 2
            // of predictor 1 goes to 2 x 3 + 1 = 7.
            for (int t = 0; t < d.nrOfDataPoints; t++)
                if (!in.finiteFloatValue(d.values[static_cast<std::size_t>(t) * d.nrOfPredictors + p]))
                    return DesignReadStatus::Incomplete;
        }
    } else {
        return DesignReadStatus::UnexpectedFirstToken;
    }
    design = std::move(d);
    return DesignReadStatus::Ok;
}

DesignReadStatus readDesignMatrixFile(const QString& path, DesignMatrixData& design) {
    QFile file(path);
    // A file that cannot be opened also leaves design as it was.
    if (!file.open(QIODevice::ReadOnly))
        return DesignReadStatus::CannotOpen;
    return parseDesignMatrixText(file.readAll(), design);
}
