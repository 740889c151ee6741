#include "DesignMatrixFile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

QByteArray headerLine(const char* key, const QByteArray& value) {
    return QByteArray(key).leftJustified(17, ' ') + value + '\n';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// White-space separated words over the file's bytes.
class TokenScanner {
public:
    explicit TokenScanner(const QByteArray& text) : text(text) {}

    bool word(QByteArray& out) {
        while (position < text.size() && isBlank(text[position]))
            position++;
        const qsizetype begin = position;
        while (position < text.size() && !isBlank(text[position]))
            position++;
        if (position == begin)
            return false;
        out = text.mid(begin, position - begin);
        return true;
    }

    bool skipWords(int count) {
        QByteArray ignored;
        for (int i = 0; i < count; i++)
            if (!word(ignored))
                return false;
        return true;
    }

    bool intValue(int& out) {
        QByteArray w;
        bool ok = false;
        if (word(w))
            out = w.toInt(&ok);
        return ok;
    }

    // A finite number; "nan", "inf" and out-of-range values are refused.
    bool floatValue(float& out) {
        QByteArray w;
        bool ok = false;
        if (word(w))
            out = w.toFloat(&ok);
        return ok && std::isfinite(out);
    }

    // The text between the next two double quotes (anything before the opening one skipped).
    bool quoted(QString& out) {
        while (position < text.size() && text[position] != '"')
            position++;
        if (position >= text.size())
            return false;
        const qsizetype begin = ++position;
        while (position < text.size() && text[position] != '"')
            position++;
        if (position >= text.size())
            return false;
        out = QString::fromLatin1(text.mid(begin, std::min<qsizetype>(position - begin, designMaxNameLength)));
        position++;
        return true;
    }

    qsizetype remaining() const { return text.size() - position; }

private:
    const QByteArray& text;
    qsizetype position = 0;
};

// Every value takes at least two bytes of the text (a digit and a separator); counts that promise
// more values than that are refused before anything is allocated.
bool countsFit(int predictors, int dataPoints, qsizetype remaining) {
    if (predictors < 0 || dataPoints < 0)
        return false;
    const qint64 values = static_cast<qint64>(predictors) * dataPoints;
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
        text += '"' + names[p].toLatin1() + '"';
    }
    text += '\n';
    const char* format = form == DesignValueForm::Short ? "%8.6f" : "%12.6f";
    for (int t = 0; t < nrOfDataPoints; t++) {
        for (int p = 0; p < predictors; p++) {
            if (p > 0)
                text += ' ';
            text += QString::asprintf(format, static_cast<double>(value(t, p))).toLatin1();
        }
        text += '\n';
    }
    return text;
}

DesignWriteStatus writeDesignMatrixFile(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return DesignWriteStatus::CannotOpen;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return DesignWriteStatus::WriteFailed;
    }
    return file.commit() ? DesignWriteStatus::Ok : DesignWriteStatus::WriteFailed;
}

DesignReadStatus parseDesignMatrixText(const QByteArray& text, DesignMatrixData& design) {
    TokenScanner in(text);
    DesignMatrixData d;
    QByteArray key;
    if (!in.word(key))
        return DesignReadStatus::UnexpectedFirstToken;

    if (key == "FileVersion:") {
        if (!in.intValue(d.fileVersion))
            return DesignReadStatus::Incomplete;
        if (d.fileVersion != 2)
            return DesignReadStatus::UnsupportedVersion;
        QByteArray type;
        if (!in.skipWords(1) || !in.word(type))
            return DesignReadStatus::Incomplete;
        if (type != "DesignMatrix")
            return DesignReadStatus::NotDesignMatrix;
        if (!in.skipWords(1) || !in.intValue(d.nrOfPredictors) || !in.skipWords(1) || !in.intValue(d.nrOfDataPoints))
            return DesignReadStatus::Incomplete;
        if (!countsFit(d.nrOfPredictors, d.nrOfDataPoints, in.remaining()) || d.nrOfPredictors > in.remaining() / 2)
            return DesignReadStatus::Incomplete;
        for (int p = 0; p < d.nrOfPredictors; p++) {
            QString name;
            if (!in.quoted(name))
                return DesignReadStatus::Incomplete;
            d.names.append(name);
        }
        d.values.resize(static_cast<std::size_t>(d.nrOfPredictors) * d.nrOfDataPoints);
        for (float& v : d.values)
            if (!in.floatValue(v))
                return DesignReadStatus::Incomplete;
    } else if (key == "NrOfRTCs:") {
        d.fileVersion = 1;
        if (!in.intValue(d.nrOfPredictors) || !in.skipWords(1) || !in.intValue(d.nrOfDataPoints))
            return DesignReadStatus::Incomplete;
        if (!countsFit(d.nrOfPredictors, d.nrOfDataPoints, in.remaining()))
            return DesignReadStatus::Incomplete;
        d.values.resize(static_cast<std::size_t>(d.nrOfPredictors) * d.nrOfDataPoints);
        for (int p = 0; p < d.nrOfPredictors; p++) {
            if (!in.skipWords(14))
                return DesignReadStatus::Incomplete;
            for (int t = 0; t < d.nrOfDataPoints; t++)
                if (!in.floatValue(d.values[static_cast<std::size_t>(t) * d.nrOfPredictors + p]))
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
    if (!file.open(QIODevice::ReadOnly))
        return DesignReadStatus::CannotOpen;
    return parseDesignMatrixText(file.readAll(), design);
}
