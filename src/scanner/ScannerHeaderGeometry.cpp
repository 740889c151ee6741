/*
 * Judges one header length and words the refusal; an empty string means the value passed.
 */
#include "scanner/ScannerHeaderGeometry.h"

#include <cmath>

QString headerLengthProblem(double value, const QString& what, bool mayBeGapOrZero, const QString& path) {
    // The bounds differ at their edges: 1000 itself fails, 0.001 itself passes.
    const bool usable = std::isfinite(value) && std::abs(value) < largestHeaderLengthMm &&
                        (mayBeGapOrZero ? value >= 0.0 : value >= smallestHeaderLengthMm);
    if (usable)
        return QString();
    return QStringLiteral("ERROR: The header of file \"%1\" gives %2 mm for the %3: it can not be used !")
        .arg(path, QString::number(value, 'g', 6), what);
}
