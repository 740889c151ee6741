/*
 * Writes a transformation to a text file, reads it back, and reports it in information boxes.
 * Export and import walk the same table, fitFields, which ties each name in the file to a member
 * and marks the angles, so the two stay in step. Angles are radians in memory and degrees in the
 * file and in the boxes.
 */
#include "coreg/FitFile.h"

#include "coreg/RegistrationMessages.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double degreesPerRadian = 180.0 / 3.141592653589793;

struct FitField {
    const char* name;
    double FitVariables::*member;
    bool angle;
};

// The order is the order of lines in the file, and importFitFile also relies on positions: entries
// 0 to 5 are two letters and a digit, 6 to 14 one letter and two digits, and the rest are matched
// as whole names.
const FitField fitFields[20] = {
    {"Ox1", &FitVariables::Ox1, false}, {"Ox2", &FitVariables::Ox2, false}, {"Ox3", &FitVariables::Ox3, false},
    {"dx1", &FitVariables::dx1, false}, {"dx2", &FitVariables::dx2, false}, {"dx3", &FitVariables::dx3, false},
    {"a11", &FitVariables::a11, false}, {"a12", &FitVariables::a12, false}, {"a13", &FitVariables::a13, false},
    {"a21", &FitVariables::a21, false}, {"a22", &FitVariables::a22, false}, {"a23", &FitVariables::a23, false},
    {"a31", &FitVariables::a31, false}, {"a32", &FitVariables::a32, false}, {"a33", &FitVariables::a33, false},
    {"gam", &FitVariables::gam, false}, {"phi", &FitVariables::phi, true},  {"tht", &FitVariables::tht, true},
    {"psi", &FitVariables::psi, true},  {"lbd", &FitVariables::lbd, false},
};

// Output is buffered, so a failed write may show up only here; that is why export returns this
// result.
int closeFitFile(FILE* file) {
    if (std::fclose(file) != 0)
        return registrationFailure("ERROR - Unable to close fit file");
    return 0;
}

int failAfterClose(FILE* file, const QString& message) {
    closeFitFile(file);
    warningMessageBox(message, QString());
    return 1;
}

void showInformation(const QString& text) {
    informationMessageBox(text, QString());
}

} // namespace

int exportFitFile(const FitVariables* fit, const char* path) {
    FILE* file = std::fopen(path, "w");
    if (!file)
        return registrationFailure("ERROR - Unable to open fit file");
    for (const FitField& field : fitFields) {
        // 18 significant digits are enough to read a double back exactly. An angle of pi / 2 is
        // written as 90.
        const double value = fit->*field.member * (field.angle ? degreesPerRadian : 1.0);
        if (std::fprintf(file, "$%s = %+25.17E\n", field.name, value) < 0)
            return failAfterClose(file, QStringLiteral("ERROR - Problem with fit file"));
    }
    return closeFitFile(file);
}

int importFitFile(FitVariables* fit, const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file)
        return registrationFailure("ERROR - Unable to open fit file");
    for (int i = 0; i < 20; i++) {
        const FitField& field = fitFields[i];
        double value = 0.0;
        // For dx2 the letters are dx and the expected index is 2; for a13 they are a and 13, read
        // as one number.
        if (i < 15) {
            // Indexed names: the letters, then the index that must match.
            const QByteArray letters = QByteArray(field.name).left(i < 6 ? 2 : 1);
            const int expected = QByteArray(field.name).mid(letters.size()).toInt();
            // The final line break in the pattern consumes any white space after the value.
            // Without it the next $ would meet the line end and fail, since a literal character
            // does not skip blanks.
            const QByteArray pattern = "$" + letters + "%d = %lE\n";
            int index = 0;
            if (std::fscanf(file, pattern.constData(), &index, &value) != 2)
                return failAfterClose(file, QStringLiteral("ERROR - Unable to access $%1 variable").arg(field.name));
            // A well-formed line with another index means that the lines are out of order.
            if (index != expected)
                return failAfterClose(file, QStringLiteral("ERROR - Unable to recover $%1 variable").arg(field.name));
        } else {
            const QByteArray pattern = QByteArray("$") + field.name + " = %lE\n";
            if (std::fscanf(file, pattern.constData(), &value) != 1)
                return failAfterClose(file, QStringLiteral("ERROR - Unable to recover $%1 variable").arg(field.name));
        }
        fit->*field.member = field.angle ? value / degreesPerRadian : value;
    }
    return closeFitFile(file);
}

// The origin is not among the values shown.
int showFitVariables(const FitVariables* f) {
    showInformation(QString::asprintf(" $dx1=%+17.9E, $dx2=%+17.9E, $dx3=%+17.9E", f->dx1, f->dx2, f->dx3));
    showInformation(QString::asprintf(" $a11=%+17.9E, $a12=%+17.9E, $a13=%+17.9E", f->a11, f->a12, f->a13));
    showInformation(QString::asprintf(" $a21=%+17.9E, $a22=%+17.9E, $a23=%+17.9E", f->a21, f->a22, f->a23));
    showInformation(QString::asprintf(" $a31=%+17.9E, $a32=%+17.9E, $a33=%+17.9E", f->a31, f->a32, f->a33));
    showInformation(QString::asprintf(" $phi=%+17.9E, $tht=%+17.9E, $psi=%+17.9E", f->phi * degreesPerRadian,
                                      f->tht * degreesPerRadian, f->psi * degreesPerRadian));
    showInformation(QString::asprintf(" $lbd=%+17.9E, $gam=%+17.9E", f->lbd, f->gam));
    return 0;
}

int showSummaryVariables(const FitVariables* f, double err, double snr) {
    // Cube root of the determinant, thus the mean linear scale: doubling all three axes gives 8
    // and then 2.
    const double det = std::exp(std::log(absDeterminant(f)) / 3.0);
    const double columns[3][3] = {{f->a11, f->a21, f->a31}, {f->a12, f->a22, f->a32}, {f->a13, f->a23, f->a33}};
    auto dot = [&](int i, int j) {
        return columns[i][0] * columns[j][0] + columns[i][1] * columns[j][1] + columns[i][2] * columns[j][2];
    };
    // Sum of the squared dot products of the columns, 0 when the transformed axes stay
    // perpendicular.
    const double skw = dot(0, 1) * dot(0, 1) + dot(1, 2) * dot(1, 2) + dot(0, 2) * dot(0, 2);
    double rot = 0.0;
    // Largest angle in degrees between an axis and its image, which is the matching column. A
    // quarter turn about the third axis gives 90. Should rounding push the cosine above 1, acos
    // yields NaN and std::max keeps its first argument, rot.
    for (int j = 0; j < 3; j++)
        rot = std::max(rot, std::fabs(std::acos(columns[j][j] / std::sqrt(dot(j, j)))) * degreesPerRadian);
    showInformation(QString::asprintf(" $det=%+17.9E, $skw=%+17.9E, $rot=%+17.9E", det, skw, rot));
    showInformation(QString::asprintf(" $err=%+17.9E, $snr=%+17.9E dB", err, snr));
    return 0;
}
