/*
 * Turns trial maps into labelled rows of ROI voxel values and builds the texts, file names and
 * plot marks that go with them. Trial names are first reduced to their conditions, which decide
 * whether a set of maps can be used and which label a trial gets. The exemplars of several map
 * sets pile up in one RoiExemplars, whose class list fixes the labels, and toMatrix lays them out
 * for training. Counting turns labels back into class positions, so the labelling and the counting
 * rules must change together.
 */
#include "classify/RoiPatterns.h"

#include <cmath>

// The columns must be the ROI size the values were appended with, as the flat array does not
// record it. With 10 columns, row 2 and column 3 read value 23.
void RoiExemplars::toMatrix(DoubleMatrix& patterns, DoubleVector& labelVector, int columns) const {
    patterns.resize(rows(), columns);
    labelVector.resize(rows());
    for (int r = 0; r < rows(); r++) {
        labelVector[r] = labels[static_cast<size_t>(r)];
        for (int c = 0; c < columns; c++)
            patterns[r][c] = values[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)];
    }
}

TrialConditions conditionsFromTrialNames(const QStringList& trialNames) {
    TrialConditions conditions;
    if (trialNames.size() < 2)
        return conditions;
    for (const QString& name : trialNames) {
        // Cutting at the last underscore lets a condition hold underscores itself:
        // "Left_Hand_Trial-3" gives "Left_Hand". One name of another form discards the counts
        // gathered so far.
        const int cut = name.lastIndexOf(QLatin1Char('_'));
        if (cut < 0 || !name.mid(cut + 1).startsWith(QStringLiteral("Trial-")))
            return TrialConditions();
        const QString condition = name.left(cut);
        int index = static_cast<int>(conditions.names.indexOf(condition));
        if (index < 0) {
            conditions.names << condition;
            conditions.counts << 0;
            index = static_cast<int>(conditions.names.size()) - 1;
        }
        conditions.counts[index]++;
    }
    return conditions;
}

QString buildROIExemplars(const TrialMaps& maps, const QString& filePath, const TrainingVoxels& roi,
                          RoiExemplars& exemplars) {
    const TrialConditions conditions = conditionsFromTrialNames(maps.names);
    if (conditions.names.isEmpty())
        return QStringLiteral("FMP file \"%1\" holds no trials of named conditions!").arg(filePath);
    if (!roi.fitVolume(maps.columns, maps.rows, maps.slices))
        return QStringLiteral("The ROI does not fit the maps of FMP file \"%1\"!").arg(filePath);
    if (maps.maps.size() != static_cast<size_t>(maps.names.size()))
        return QStringLiteral("FMP file \"%1\" does not hold one map per trial name!").arg(filePath);
    // New names go to the end of the list, so labels given for earlier files stay valid: after
    // Face and House, a file with House and Car leaves House at 2 and gives Car 3. This waits for
    // the checks above, because a refusal must leave the class list unchanged.
    if (exemplars.multiClass) {
        for (const QString& name : conditions.names)
            if (!exemplars.classes.contains(name))
                exemplars.classes << name;
    } else {
        for (const QString& name : exemplars.classes)
            if (!conditions.names.contains(name))
                return QStringLiteral("FMP file \"%1\" does not contain selected conditions!").arg(filePath);
    }
    const size_t slice = static_cast<size_t>(maps.columns) * static_cast<size_t>(maps.rows);
    for (qsizetype m = 0; m < maps.names.size(); m++) {
        const QString& name = maps.names[m];
        const int position = static_cast<int>(exemplars.classes.indexOf(name.left(name.lastIndexOf(QLatin1Char('_')))));
        // Two-class mode passes over the trials of conditions that were not chosen.
        if (position < 0)
            continue;
        exemplars.labels.push_back(exemplars.multiClass ? position + 1.0 : (position == 0 ? 1.0 : -1.0));
        const std::vector<float>& map = maps.maps[static_cast<size_t>(m)];
        for (int j = 0; j < roi.size(); j++) {
            // The voxel index runs over x fastest, then y, then z: in maps of 64 x 64, x 3, y 2, z
            // 1 is 4096 + 128 + 3 = 4227.
            const size_t voxel = static_cast<size_t>(roi.z[j]) * slice +
                                 static_cast<size_t>(roi.y[j]) * static_cast<size_t>(maps.columns) +
                                 static_cast<size_t>(roi.x[j]);
            exemplars.values.push_back(static_cast<double>(map[voxel]));
        }
    }
    return QString();
}

// Counts into a local list and hands it over at the end, so a refused label leaves the caller's
// counts as they were.
QString countExemplarsPerClass(const RoiExemplars& exemplars, QVector<int>& counts) {
    const int K = static_cast<int>(exemplars.classes.size());
    QVector<int> found(K, 0);
    for (double label : exemplars.labels) {
        int index = -1;
        if (exemplars.multiClass) {
            // Label 3 becomes index 2. The comparison with floor turns away fractions and NaN
            // before the cast to int could meet them.
            if (label == std::floor(label) && label >= 1 && label <= K)
                index = static_cast<int>(label) - 1;
        } else if (K == 2) {
            index = label == 1.0 ? 0 : (label == -1.0 ? 1 : -1);
        }
        if (index < 0)
            return QStringLiteral("Class id out of range!");
        found[index]++;
    }
    counts = found;
    return QString();
}

QString trialMapsSummary(int trials, const TrialConditions& conditions, const QString& path) {
    QStringList perClass;
    for (qsizetype k = 0; k < conditions.names.size() && k < conditions.counts.size(); k++)
        perClass << QStringLiteral("%1: %2").arg(conditions.names[k]).arg(conditions.counts[k]);
    const QString classes =
        perClass.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(perClass.join(QStringLiteral(", ")));
    // Classes and path go into one arg call, so a marker such as %3 inside a condition name is not
    // replaced by the path.
    return QStringLiteral("%1 trial maps%2 written to \"%3\".").arg(trials).arg(classes, path);
}

QString classCountLogLine(const QStringList& classes, const QVector<int>& counts, bool training) {
    QStringList entries;
    for (qsizetype k = 0; k < classes.size() && k < counts.size(); k++)
        entries << QStringLiteral(" %1 - %2").arg(classes[k]).arg(counts[k]);
    return QStringLiteral("No. of all %1 data trials per class:").arg(training ? "training" : "test") +
           entries.join(QStringLiteral(", "));
}

// Works on single UTF-16 units and keeps the length: "a/b.c" becomes "a_b_c". Different texts can
// end up equal, as "a/b" and "a.b" do.
QString safeFileNamePart(const QString& text) {
    QString safe = text;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' ||
                           u == '-' || u == '_';
        if (!plain)
            c = QLatin1Char('_');
    }
    return safe;
}

QString roiPatternFilePath(const QString& folder, bool training, int roiRow, const QStringList& classes,
                           const QVector<int>& counts) {
    QStringList safeClasses, countTexts;
    for (const QString& name : classes)
        safeClasses << safeFileNamePart(name);
    for (int count : counts)
        countTexts << QString::number(count);
    // The row counts from 0 but the name from 1, so row 0 is written as "ROI 1"; counts of 40 and
    // 36 become "40-36".
    return mvpFilePath(folder, training ? QStringLiteral("Train") : QStringLiteral("Test"),
                       QStringLiteral("ROI %1").arg(roiRow + 1), safeClasses, countTexts.join(QLatin1Char('-')));
}

PatternPlotRows patternPlotRows(const DoubleVector& labels) {
    PatternPlotRows plot;
    for (int i = 0; i < labels.size(); i++) {
        // Compares the uncut labels of neighbouring rows: 1, 1, -1 gives one separator, at row 2.
        // Unsorted labels give a separator at every change.
        if (i >= 1 && labels[i] != labels[i - 1])
            plot.separators.push_back(i);
        plot.classLabels.push_back(static_cast<int>(labels[i]));
    }
    return plot;
}
