/*
 * Turns a viewpoint into text with one value a line and back, and stores that text in a file.
 * Writing and parsing share no table of fields: the appends in viewpointText and the reads in
 * parseViewpoint must follow the same order, so a new value has to go into both at the same place.
 * Parsing splits the text into words, fills a copy from them, checks the copy's projection and
 * only then overwrites the caller's viewpoint.
 */
#include "surfaces/ViewpointFile.h"

#include "core/FileWaiting.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <cmath>

namespace {

// Six decimals are kept, so 0.05 becomes 0.050000 and a value smaller in size than 0.0000005 is
// stored as zero.
QByteArray floatLine(double v) {
    return QString::asprintf("%f\n", v).toLatin1();
}
QByteArray intLine(int v) {
    return QString::asprintf("%i\n", v).toLatin1();
}

// Reads the words of a viewpoint text in order; any missing, non-numeric or non-finite word fails.
class ViewpointWords {
public:
    explicit ViewpointWords(const QByteArray& text) : words_(text.simplified().split(' ')) {
        // Splitting an empty text still gives one empty word; dropping it leaves a truly empty
        // list.
        if (words_.size() == 1 && words_.front().isEmpty())
            words_.clear();
    }
    // No finite number starts with F, so one letter is enough to tell a header from a bare list of
    // values.
    bool startsWithHeader() const { return !words_.isEmpty() && words_.front().startsWith('F'); }
    void skip() { next_++; }
    bool number(double& v) {
        if (next_ >= words_.size())
            return false;
        bool ok = false;
        v = words_[next_++].toDouble(&ok);
        return ok && std::isfinite(v);
    }
    bool number(float& v) {
        double d = 0.0;
        // The bound lies just under the largest float, about 3.4e38, so the narrowing below cannot
        // overflow.
        if (!number(d) || std::fabs(d) > 3.0e38)
            return false;
        v = static_cast<float>(d);
        return true;
    }
    bool integer(int& v) {
        if (next_ >= words_.size())
            return false;
        bool ok = false;
        // Only whole numbers convert: 1 is taken, while 1.0 makes the parse fail.
        v = words_[next_++].toInt(&ok);
        return ok;
    }
    bool flag(bool& v) {
        int i = 0;
        if (!integer(i))
            return false;
        v = i != 0;
        return true;
    }
    template <typename T, size_t N> bool numbers(std::array<T, N>& a) {
        // A failure part way leaves the earlier elements overwritten, so the target should be a
        // copy that can be dropped.
        for (T& v : a)
            if (!number(v))
                return false;
        return true;
    }

private:
    QList<QByteArray> words_;
    qsizetype next_ = 0;
};

} // namespace

QByteArray viewpointText(const Viewpoint& v) {
    QByteArray out = "FileVersion: 1.0\n\n";
    for (const double r : v.rotation)
        out += floatLine(r);
    for (const double t : v.translation)
        out += floatLine(t);
    out += intLine(v.coordinateDisplay);
    auto light = [&](bool on, const std::array<float, 3>& direction, const std::array<float, 3>& colour) {
        out += intLine(on ? 1 : 0);
        for (const float d : direction)
            out += floatLine(d);
        for (const float c : colour)
            out += floatLine(c);
    };
    light(v.light1On, v.light1Direction, v.light1Color);
    light(v.light2On, v.light2Direction, v.light2Color);
    out += intLine(v.polygonMode);
    out += intLine(v.shadeModel);
    out += intLine(v.backFaceCulling ? 1 : 0);
    out += intLine(v.perspective ? 1 : 0);
    for (const float f : {v.fieldOfView, v.orthoHalfWidth, v.nearPlane, v.farPlane})
        out += floatLine(f);
    return out;
}

QString viewpointProblem(const Viewpoint& v) {
    // The comparisons are negated so that a NaN, for which they are false, is reported too.
    if (!(v.fieldOfView > 0.0f && v.fieldOfView < 180.0f))
        return QStringLiteral("its field of view (%1 degrees) must lie between 0 and 180 degrees")
            .arg(static_cast<double>(v.fieldOfView));
    if (!(v.nearPlane > 0.0f))
        return QStringLiteral("its near clipping distance (%1) must be greater than 0")
            .arg(static_cast<double>(v.nearPlane));
    if (!(v.farPlane > v.nearPlane))
        return QStringLiteral("its far clipping distance (%1) must be greater than the near one (%2)")
            .arg(static_cast<double>(v.farPlane))
            .arg(static_cast<double>(v.nearPlane));
    return QString();
}

bool parseViewpoint(const QByteArray& text, Viewpoint& viewpoint, QString* problem) {
    const auto refuse = [problem](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    const QString incomplete = QStringLiteral("a value is missing or is not a finite number");
    ViewpointWords in(text);
    if (in.startsWithHeader()) {
        in.skip(); // "FileVersion:"
        // The version has to be a number, but its value is not compared with anything.
        double version = 0.0;
        if (!in.number(version))
            return refuse(incomplete);
    }
    // Starting from the caller's viewpoint keeps its polygon mode and shade model, because the two
    // words read for them are thrown away.
    Viewpoint v = viewpoint;
    int ignoredPolygonMode = 0, ignoredShadeModel = 0;
    // The chain reads from left to right and stops at the first bad word; words after the far
    // plane are ignored.
    const bool complete = in.numbers(v.rotation) && in.numbers(v.translation) && in.integer(v.coordinateDisplay) &&
                          in.flag(v.light1On) && in.numbers(v.light1Direction) && in.numbers(v.light1Color) &&
                          in.flag(v.light2On) && in.numbers(v.light2Direction) && in.numbers(v.light2Color) &&
                          in.integer(ignoredPolygonMode) && in.integer(ignoredShadeModel) &&
                          in.flag(v.backFaceCulling) && in.flag(v.perspective) && in.number(v.fieldOfView) &&
                          in.number(v.orthoHalfWidth) && in.number(v.nearPlane) && in.number(v.farPlane);
    if (!complete)
        return refuse(incomplete);
    const QString degenerate = viewpointProblem(v);
    if (!degenerate.isEmpty())
        return refuse(degenerate);
    viewpoint = v;
    return true;
}

bool writeViewpointFile(const QString& fileName, const Viewpoint& viewpoint) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray text = viewpointText(viewpoint);
    // Until commit the bytes sit in a temporary file, so after a short write an existing file
    // stays as it was.
    return file.write(text) == text.size() && file.commit();
}

bool readViewpointFile(const QString& fileName, Viewpoint& viewpoint, QString* problem) {
    QFile file;
    if (!openRegularFile(file, fileName))
        return false;
    // At most 64 KiB are read, ample for the 29 values, so a huge file of another kind costs
    // little memory.
    return parseViewpoint(file.read(64 * 1024), viewpoint, problem);
}
