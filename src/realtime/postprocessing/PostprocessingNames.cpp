#include "realtime/postprocessing/PostprocessingNames.h"

#include "core/Geometry.h"

#include <cmath>
#include <cstdio>

int highPassCyclesFromText(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e6)
        return 0;
    return roundToInt(value);
}

namespace {

void appendPostprocessingSuffix(const QString& suffix, QString& fmrName, QString& prefix) {
    if (prefix.endsWith(QLatin1Char('-')))
        prefix.chop(1);
    prefix += suffix;
    const int dot = fmrName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        fmrName.truncate(dot);
    fmrName += suffix + QStringLiteral(".fmr");
}

float numberFromText(const QString& text) {
    return text.trimmed().toFloat();
}

// The C library's fixed-point formatting, as the names have always been written.
QString formattedNumber(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return QString::fromLatin1(text);
}

} // namespace

void makePostprocessingNames(const PostprocessingChoices& choices, QString& fmrName, QString& prefix) {
    if (choices.sliceTiming) {
        QString suffix = choices.sinc ? QStringLiteral("_SCS")
                                      : (choices.cubicSpline ? QStringLiteral("_SCC") : QStringLiteral("_SCL"));
        if (choices.ascending)
            suffix += QLatin1Char('A');
        if (choices.descending)
            suffix += QLatin1Char('D');
        if (choices.interleaved)
            suffix += choices.evenSlices ? QStringLiteral("I2") : QStringLiteral("I");
        appendPostprocessingSuffix(suffix, fmrName, prefix);
    }
    if (choices.spatialSmoothing) {
        QString suffix = choices.spaceDomain ? QStringLiteral("_SD") : QStringLiteral("_FD");
        suffix += choices.smoothing2D ? QStringLiteral("2D") : QStringLiteral("3D");
        suffix +=
            formattedNumber(choices.smoothingInMm ? "SS%4.2fmm" : "SS%4.2fpx", numberFromText(choices.spatialFWHMText));
        appendPostprocessingSuffix(suffix, fmrName, prefix);
    }
    if (choices.temporalFiltering) {
        QString suffix;
        if (choices.linearTrend && !choices.highPass)
            suffix += QStringLiteral("_LTR");
        if (choices.highPass)
            suffix += QString::asprintf("_THPGLMF%ic", highPassCyclesFromText(choices.highPassText));
        if (choices.temporalGaussian)
            suffix += QStringLiteral("_TD") + formattedNumber(choices.temporalFWHMInSeconds ? "TS%4.1fs" : "TS%4.1fdp",
                                                              numberFromText(choices.temporalFWHMText));
        appendPostprocessingSuffix(suffix, fmrName, prefix);
    }
}
