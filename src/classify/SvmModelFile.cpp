/*
 * Checks the bytes of a LIBSVM text model and returns the first fault found as a message, an empty
 * string meaning that none was found. The lines are read downwards: those before the SV line go to
 * headerLineFault, which collects keys and counts in one Header, then the required keys and the
 * kernel's parameters are checked, and last the support vectors against the collected counts. This
 * order matters, because the vector checks rely on a class count and totals that the earlier steps
 * have accepted. Two further functions work on file names and paths alone and open no file.
 */
#include "classify/SvmModelFile.h"

#include "classify/SvmTraining.h"

#include <QFileInfo>
#include <QList>
#include <QSet>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Takes a 0-based index and reports it counted from 1. The text goes in last, so a percent sign
// inside it is not taken for a placeholder.
QString lineFault(qsizetype line, const QString& what) {
    return QStringLiteral("line %1: %2").arg(line + 1).arg(what);
}

bool finiteNumber(const QByteArray& word, double& value) {
    bool ok = false;
    value = word.toDouble(&ok);
    return ok && std::isfinite(value);
}

// Parsed in 64 bits and then held to the int range: 3000000000 parses but is refused, as are "2.0"
// and "1e3". Products of two accepted counts still fit in qint64.
bool wholeNumber(const QByteArray& word, qint64& value) {
    bool ok = false;
    value = word.toLongLong(&ok);
    return ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// The words of a line; blanks, tabs and the CR of a Windows line end separate them.
QList<QByteArray> lineWords(const QByteArray& line) {
    // Runs of white space collapse to one blank, so split gives no empty words. Splitting an empty
    // line would give one empty word, hence the separate case; callers test for an empty list
    // before they use front().
    const QByteArray simple = line.simplified();
    return simple.isEmpty() ? QList<QByteArray>() : simple.split(' ');
}

// What the header lines have given so far. 0 classes and -1 vectors mean "not read yet"; neither
// can come from an accepted line, which gives at least 2 and 0.
struct Header {
    QSet<QByteArray> keys;
    QByteArray kernel;
    qint64 classes = 0;
    qint64 totalVectors = -1;
    std::vector<qint64> vectorsPerClass;
};

// One header line; the fault, or empty.
QString headerLineFault(qsizetype line, const QList<QByteArray>& words, Header& header) {
    const QByteArray& key = words.front();
    const QList<QByteArray> values = words.mid(1);
    const QString name = QString::fromLatin1(key);
    if (header.keys.contains(key))
        return lineFault(line, QStringLiteral("\"%1\" appears a second time").arg(name));
    // Entered before the values are checked, which does no harm because the first fault ends the
    // reading.
    header.keys.insert(key);
    const auto countFault = [&](qint64 count) {
        return lineFault(
            line, QStringLiteral("\"%1\" needs %2 values, the line holds %3").arg(name).arg(count).arg(values.size()));
    };
    // Checks form and number only; the values themselves are not kept.
    const auto numbersFault = [&](qint64 count) -> QString {
        if (values.size() != count)
            return countFault(count);
        for (const QByteArray& value : values) {
            double number = 0;
            if (!finiteNumber(value, number))
                return lineFault(
                    line,
                    QStringLiteral("\"%1\" of \"%2\" is not a finite number").arg(QString::fromLatin1(value), name));
        }
        return QString();
    };
    // Appends to read, so the vector must come in empty. For vectorsPerClass the refusal of
    // repeated keys ensures this.
    const auto wholeNumbersFault = [&](qint64 count, std::vector<qint64>& read) -> QString {
        if (values.size() != count)
            return countFault(count);
        for (const QByteArray& value : values) {
            qint64 number = 0;
            if (!wholeNumber(value, number))
                return lineFault(
                    line,
                    QStringLiteral("\"%1\" of \"%2\" is not a whole number").arg(QString::fromLatin1(value), name));
            read.push_back(number);
        }
        return QString();
    };
    // One decision function per pair of classes: 3 classes give 3 * 2 / 2 = 3 values, 4 give 6. It
    // is 0 until nr_class is read.
    const qint64 pairs = header.classes * (header.classes - 1) / 2;
    const bool perClass = key == "rho" || key == "label" || key == "probA" || key == "probB" || key == "nr_sv";
    // LIBSVM sizes these tables by the class count it has read so far.
    if (perClass && header.classes == 0)
        return lineFault(line, QStringLiteral("\"%1\" comes before \"nr_class\"").arg(name));

    if (key == "svm_type") {
        if (values.size() != 1)
            return countFault(1);
        if (values[0] == "c_svc" || values[0] == "nu_svc")
            return QString();
        if (values[0] == "one_class" || values[0] == "epsilon_svr" || values[0] == "nu_svr")
            return lineFault(line,
                             QStringLiteral("\"%1\" models are not classifiers").arg(QString::fromLatin1(values[0])));
        return lineFault(line, QStringLiteral("\"%1\" is not an SVM type").arg(QString::fromLatin1(values[0])));
    }
    if (key == "kernel_type") {
        if (values.size() != 1)
            return countFault(1);
        // Kept because the parameters a kernel needs can only be checked once the whole header is
        // read; their lines may come in any order.
        header.kernel = values[0];
        if (values[0] == "linear" || values[0] == "polynomial" || values[0] == "rbf" || values[0] == "sigmoid")
            return QString();
        if (values[0] == "precomputed")
            return lineFault(line, QStringLiteral("a model of a precomputed kernel can not classify voxel patterns"));
        return lineFault(line, QStringLiteral("\"%1\" is not a kernel").arg(QString::fromLatin1(values[0])));
    }
    if (key == "gamma" || key == "coef0")
        return numbersFault(1);
    if (key == "degree") {
        std::vector<qint64> degree;
        return wholeNumbersFault(1, degree);
    }
    if (key == "nr_class" || key == "total_sv") {
        std::vector<qint64> count;
        if (QString fault = wholeNumbersFault(1, count); !fault.isEmpty())
            return fault;
        if (key == "nr_class") {
            // With fewer than two classes there would be no pair to decide between and no
            // coefficient on a vector line.
            if (count[0] < 2)
                return lineFault(
                    line, QStringLiteral("a classifier needs at least 2 classes, \"nr_class\" is %1").arg(count[0]));
            header.classes = count[0];
        } else {
            if (count[0] < 0)
                return lineFault(line, QStringLiteral("\"total_sv\" is negative"));
            header.totalVectors = count[0];
        }
        return QString();
    }
    if (key == "rho" || key == "probA" || key == "probB")
        return numbersFault(pairs);
    if (key == "label") {
        std::vector<qint64> labels;
        if (QString fault = wholeNumbersFault(header.classes, labels); !fault.isEmpty())
            return fault;
        // The set drops repeats, so labels 1 2 1 leave 2 entries against 3 read.
        if (QSet<qint64>(labels.begin(), labels.end()).size() != static_cast<qsizetype>(labels.size()))
            return lineFault(line, QStringLiteral("two classes have the same label"));
        return QString();
    }
    if (key == "nr_sv") {
        if (QString fault = wholeNumbersFault(header.classes, header.vectorsPerClass); !fault.isEmpty())
            return fault;
        // Checked per class because the later sum would not show it: 5 and -2 add up to a
        // plausible total of 3.
        for (qint64 count : header.vectorsPerClass)
            if (count < 0)
                return lineFault(line, QStringLiteral("a class has a negative number of support vectors"));
        return QString();
    }
    return lineFault(line, QStringLiteral("\"%1\" is not a key of a model file").arg(name));
}

// One support vector: the classes - 1 coefficients, then index:value pairs with rising indices.
QString vectorLineFault(qsizetype line, qint64 vector, const QList<QByteArray>& words, qint64 coefficients) {
    const auto fault = [&](const QString& what) {
        return lineFault(line, QStringLiteral("support vector %1 %2").arg(vector + 1).arg(what));
    };
    // Only the coefficients are required. A line that ends after them is accepted as a vector
    // without stored features.
    if (words.size() < coefficients)
        return fault(
            QStringLiteral("needs %1 coefficients, the line holds %2 words").arg(coefficients).arg(words.size()));
    for (qsizetype w = 0; w < coefficients; w++) {
        double value = 0;
        if (!finiteNumber(words[w], value))
            return fault(QStringLiteral("has the coefficient \"%1\", which is not a finite number")
                             .arg(QString::fromLatin1(words[w])));
    }
    // Starting from 0 makes 1 the smallest index allowed. Indices must rise strictly, so "1:0.5
    // 3:2 3:1" fails at the second 3.
    qint64 previous = 0;
    for (qsizetype w = coefficients; w < words.size(); w++) {
        // The word is cut at its first colon. ":0.5" fails on its empty index, "4:" on its empty
        // value and "4:1:2" because "1:2" is not a number.
        const qsizetype colon = words[w].indexOf(':');
        qint64 index = 0;
        double value = 0;
        if (colon < 0 || !wholeNumber(words[w].left(colon), index))
            return fault(QStringLiteral("has \"%1\" where a feature index:value pair stands")
                             .arg(QString::fromLatin1(words[w])));
        if (!finiteNumber(words[w].mid(colon + 1), value))
            return fault(QStringLiteral("has the value \"%1\" of feature %2, which is not a finite number")
                             .arg(QString::fromLatin1(words[w].mid(colon + 1)))
                             .arg(index));
        if (index <= previous)
            return fault(
                QStringLiteral("has the feature index %1 after %2 (indices rise from 1)").arg(index).arg(previous));
        previous = index;
    }
    return QString();
}

} // namespace

QString svmModelFault(const QByteArray& bytes) {
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast(); // what follows the last line end is no line
    Header header;
    qsizetype svLine = -1;
    for (qsizetype i = 0; i < lines.size() && svLine < 0; i++) {
        const QList<QByteArray> words = lineWords(lines[i]);
        if (words.isEmpty())
            continue;
        // Only the first word counts here. Setting svLine ends the loop, so no later line is read
        // as a header line.
        if (words.front() == "SV") {
            svLine = i;
            continue;
        }
        if (QString fault = headerLineFault(i, words, header); !fault.isEmpty())
            return fault;
    }
    if (svLine < 0)
        return QStringLiteral("it has no \"SV\" line before its support vectors");
    // probA and probB are not in this list: a model without probability estimates is accepted.
    for (const char* key : {"svm_type", "kernel_type", "nr_class", "total_sv", "rho", "label", "nr_sv"})
        if (!header.keys.contains(key))
            return QStringLiteral("it has no \"%1\" line").arg(QLatin1String(key));
    const auto kernelNeeds = [&](std::initializer_list<const char*> keys) -> QString {
        for (const char* key : keys)
            if (!header.keys.contains(key))
                return QStringLiteral("the %1 kernel needs a \"%2\" line")
                    .arg(QString::fromLatin1(header.kernel), QLatin1String(key));
        return QString();
    };
    // Stays empty for the linear kernel, which has no parameters; headerLineFault has let only
    // four kernel names through.
    QString kernelFault;
    if (header.kernel == "polynomial")
        kernelFault = kernelNeeds({"degree", "gamma", "coef0"});
    else if (header.kernel == "rbf")
        kernelFault = kernelNeeds({"gamma"});
    else if (header.kernel == "sigmoid")
        kernelFault = kernelNeeds({"gamma", "coef0"});
    if (!kernelFault.isEmpty())
        return kernelFault;
    qint64 sum = 0;
    for (qint64 count : header.vectorsPerClass)
        sum += count;
    // For nr_sv 12 9 14 the total must be 35.
    if (sum != header.totalVectors)
        return QStringLiteral("the per-class counts \"nr_sv\" sum to %1 but \"total_sv\" is %2")
            .arg(sum)
            .arg(header.totalVectors);
    const qsizetype firstVector = svLine + 1;
    const qint64 vectorLines = qMax<qint64>(0, lines.size() - firstVector);
    // The bound is tested before each access to lines, so a total_sv far above the file's length
    // ends at the first missing line.
    for (qint64 v = 0; v < header.totalVectors; v++) {
        if (v >= vectorLines)
            return QStringLiteral("\"total_sv\" announces %1 support vectors, the file holds %2 vector lines")
                .arg(header.totalVectors)
                .arg(v);
        const qsizetype line = firstVector + static_cast<qsizetype>(v);
        const QList<QByteArray> words = lineWords(lines[line]);
        // Blank lines are skipped in the header and after the last vector, but not between
        // vectors, where each line must be one vector.
        if (words.isEmpty())
            return QStringLiteral("\"total_sv\" announces %1 support vectors, line %2 is empty")
                .arg(header.totalVectors)
                .arg(line + 1);
        // A vector carries one coefficient fewer than there are classes, so 2 for 3 classes.
        if (QString fault = vectorLineFault(line, v, words, header.classes - 1); !fault.isEmpty())
            return fault;
    }
    for (qsizetype line = firstVector + static_cast<qsizetype>(header.totalVectors); line < lines.size(); line++)
        if (!lineWords(lines[line]).isEmpty())
            return lineFault(line,
                             QStringLiteral("more vector lines than the %1 support vectors \"total_sv\" announces")
                                 .arg(header.totalVectors));
    return QString();
}

// Reads the class names out of a file name, or returns an empty list when it does not fit the
// pattern or the given class count. "Model_run_Left-Right_12-14.svm" with 2 classes gives Left and
// Right.
QStringList classNamesOfModelFile(const QString& path, int classes) {
    const QString name = QFileInfo(path).fileName();
    const QString prefix = QStringLiteral("Model_");
    const QString suffix = QStringLiteral(".svm");
    if (classes < 2 || !name.startsWith(prefix) || !name.endsWith(suffix))
        return {};
    const QString core = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The names lie between the first and the last underscore, so an underscore inside a class
    // name survives: "run_Left_Hand-Right_1-2" gives Left_Hand and Right. A hyphen inside one
    // raises the number of names and leads to an empty list.
    const qsizetype countsStart = core.lastIndexOf(QLatin1Char('_'));
    const qsizetype namesStart = core.indexOf(QLatin1Char('_'));
    if (namesStart < 0 || countsStart <= namesStart)
        return {};
    const QStringList counts = core.mid(countsStart + 1).split(QLatin1Char('-'));
    const QStringList names = core.mid(namesStart + 1, countsStart - namesStart - 1).split(QLatin1Char('-'));
    if (counts.size() != classes || names.size() != classes)
        return {};
    // The numbers are not used; they only confirm that the last part really is a list of counts.
    for (const QString& count : counts) {
        bool whole = false;
        count.toInt(&whole);
        if (!whole)
            return {};
    }
    for (const QString& className : names)
        if (className.isEmpty())
            return {};
    return names;
}

// Compares paths, not contents: true when the model lies where svmModelFilePath puts the model of
// this pattern file. Both sides are made absolute so that a relative and an absolute spelling of
// one path can match.
bool modelTrainedOnPatternFile(const QString& modelPath, const QString& mvpPath) {
    return QFileInfo(svmModelFilePath(mvpPath)).absoluteFilePath() == QFileInfo(modelPath).absoluteFilePath();
}
