#pragma once
// Turning trial maps into classifier exemplars: every trial of a chosen class gives one row of the
// trial map's values at the ROI's voxels, labelled with its class (+1 / -1 for two classes, the
// 1-based position in the class list for more). Several multi-map files are joined by class name,
// so a class keeps one label whatever order a file lists its trials in.

#include "classify/ClassificationFiles.h"
#include "classify/SVMProblemSet.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct TrialConditions {
    QStringList names; // in the order of their first trial
    QVector<int> counts;
};

// The conditions of names of the form condition + "_Trial-" + number; none when there are fewer
// than two names or one name is not of that form.
TrialConditions conditionsFromTrialNames(const QStringList& trialNames);

struct RoiExemplars {
    QStringList classes; // label order: two classes +1, -1; more classes 1..K
    bool multiClass = false;
    std::vector<double> values; // row-major, one row of roi.size() values per exemplar
    std::vector<double> labels;

    int rows() const { return static_cast<int>(labels.size()); }
    void toMatrix(DoubleMatrix& patterns, DoubleVector& labelVector, int columns) const;
};

// Appends the exemplars of one file's trial maps. Two-class mode: classes holds the two chosen
// names and must both be among the file's conditions. Multi-class mode: the file's conditions not
// yet listed are appended to classes first. Refusal text (nothing appended) when a class is missing,
// the file's trial names name no conditions, or an ROI voxel lies outside the maps.
QString buildROIExemplars(const TrialMaps& maps, const QString& filePath, const TrainingVoxels& roi,
                          RoiExemplars& exemplars);

// What a trial estimation wrote: "38 trial maps (Face: 20, House: 18) written to "path"."
QString trialMapsSummary(int trials, const TrialConditions& conditions, const QString& path);
// Exemplars per class; a label outside the classes gives a refusal text and no counts.
QString countExemplarsPerClass(const RoiExemplars& exemplars, QVector<int>& counts);
// "No. of all training data trials per class:" (test data: "No. of all test data trials per class:")
// and " Face - 40", " House - 36" joined by ", ".
QString classCountLogLine(const QStringList& classes, const QVector<int>& counts, bool training = true);
// A name part of a file: every character other than a letter, digit, blank, '-' or '_' becomes
// '_', so the part can neither leave its folder nor hide the extension.
QString safeFileNamePart(const QString& text);
// folder/kind_ROI n_class1-class2_count1-count2.mvp with every part made safe.
QString roiPatternFilePath(const QString& folder, bool training, int roiRow, const QStringList& classes,
                           const QVector<int>& counts);

// How a pattern matrix is plotted: a separator above every row whose label differs from the row
// before, and the labels cut to whole numbers.
struct PatternPlotRows {
    std::vector<int> separators;
    std::vector<int> classLabels;
};
PatternPlotRows patternPlotRows(const DoubleVector& labels);
