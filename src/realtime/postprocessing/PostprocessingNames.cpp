/*
 * Turns the choices of the post-processing dialog into file names, checks the typed numbers and
 * words the final report. The name builder applies the steps in a fixed order: slice timing,
 * spatial smoothing, temporal filtering. It does not validate the typed texts itself; unreadable
 * ones count as 0, so the problem check has to run beforehand if they are to be refused. That
 * check covers only the two temporal fields, not the spatial width.
 */
#include "realtime/postprocessing/PostprocessingNames.h"

#include "core/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

int highPassCyclesFromText(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // The magnitude limit comes before the rounding, so the value handed to roundToInt lies well
    // within the range of int. Negative numbers pass through with their sign.
    if (!ok || !std::isfinite(value) || std::fabs(value) > 1e6)
        return 0;
    return roundToInt(value);
}

namespace {

// With suffix "_SCSA", "run.fmr" becomes "run_SCSA.fmr" and the prefix "run-" becomes "run_SCSA".
// Since ".fmr" is put back each time, the next call cuts only that extension and not the decimals
// of an earlier suffix such as "SS4.00mm".
void appendPostprocessingSuffix(const QString& suffix, QString& fmrName, QString& prefix) {
    if (prefix.endsWith(QLatin1Char('-')))
        prefix.chop(1);
    prefix += suffix;
    const int dot = fmrName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        fmrName.truncate(dot);
    fmrName += suffix + QStringLiteral(".fmr");
}

// toFloat gives 0 for text that is no number, so such a width appears in the name as 0.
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
        // Sinc wins over cubic spline when both are set, and linear is the fallback. Sinc,
        // ascending and interleaved with an even slice count gives "_SCSAI2".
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
        // The high-pass design already contains a linear trend, so the trend gets a suffix of its
        // own only without the high-pass filter.
        if (choices.linearTrend && !choices.highPass)
            suffix += QStringLiteral("_LTR");
        if (choices.highPass)
            suffix += QString::asprintf("_THPGLMF%ic", highPassCyclesFromText(choices.highPassText));
        // The field width of 4 pads short numbers with a blank: 2.8 seconds is written as "_TDTS
        // 2.8s".
        if (choices.temporalGaussian)
            suffix += QStringLiteral("_TD") + formattedNumber(choices.temporalFWHMInSeconds ? "TS%4.1fs" : "TS%4.1fdp",
                                                              numberFromText(choices.temporalFWHMText));
        appendPostprocessingSuffix(suffix, fmrName, prefix);
    }
}

QString postprocessingChoicesProblem(const PostprocessingChoices& choices, int nrOfVolumes) {
    const auto number = [](const QString& text, double& value) {
        bool ok = false;
        value = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(value);
    };
    double value = 0.0;
    if (choices.temporalFiltering && choices.highPass) {
        // c cycles need 2c + 2 design columns, which must not exceed the number of volumes: 10
        // volumes allow 4 cycles (10 columns). Below 2 volumes the limit is -1, so no count fits.
        const int most = nrOfVolumes >= 2 ? (nrOfVolumes - 2) / 2 : -1;
        // The parse must come first because it fills value. The limit applies to the rounded
        // count, so with at most 4 cycles 4.4 is accepted and 4.6 is refused.
        const bool fits = number(choices.highPassText, value) && value >= 0.0 &&
                          (nrOfVolumes < 0 || static_cast<double>(roundToInt(value)) <= most);
        if (!fits)
            return nrOfVolumes < 0
                       ? QStringLiteral("High-pass: \"%1\" is not a number of sines/cosines (0 or more).")
                             .arg(choices.highPassText)
                       : QStringLiteral("High-pass: \"%1\" is not a number of sines/cosines from 0 to %2 (the run has "
                                        "%3 volumes).")
                             .arg(choices.highPassText)
                             .arg(std::max(most, 0))
                             .arg(nrOfVolumes);
    }
    if (choices.temporalFiltering && choices.temporalGaussian &&
        !(number(choices.temporalFWHMText, value) && value > 0.0))
        return QStringLiteral("Gaussian - FWHM: \"%1\" is not a width greater than 0.").arg(choices.temporalFWHMText);
    return QString();
}

QString postprocessingReportHtml(const PostprocessingOutcome& o, int fontSize) {
    QStringList steps;
    if (!o.sliceTiming.isEmpty())
        steps << QStringLiteral("slice scan time correction (%1)").arg(o.sliceTiming);
    // 0 cycles is still a filter, made of trend and constant alone, so it is reported too.
    if (o.highPassCycles >= 0)
        steps << QStringLiteral("temporal high-pass filter with %1 sines/cosines").arg(o.highPassCycles);
    QString body = QStringLiteral("Post-processing of \"%1\": ").arg(o.runFmr.toHtmlEscaped());
    if (steps.isEmpty()) {
        body += QStringLiteral("no volumes were changed.");
    } else {
        body += steps.join(QStringLiteral(", ")) + QLatin1Char('.');
        body += QStringLiteral("<br>The views now show the processed volumes; the run's own files are unchanged.");
        if (!o.written.isEmpty()) {
            QStringList quoted;
            for (const QString& file : o.written)
                quoted << QLatin1Char('"') + file.toHtmlEscaped() + QLatin1Char('"');
            body += QStringLiteral("<br>Written: ") + quoted.join(QStringLiteral(", "));
        }
    }
    if (!o.glmFile.isEmpty())
        body += QStringLiteral("<br>GLM recomputed and written to \"%1\"").arg(o.glmFile.toHtmlEscaped());
    // The body is inserted last, so a percent sign followed by a digit in a file name is not taken
    // for a place marker.
    return QStringLiteral("<body style=\"font-size:%1pt\">%2<br><br></body>").arg(fontSize).arg(body);
}
