#pragma once
// The files through which offline and real-time classification exchange their data: multi-voxel
// pattern files (MVP, text: one exemplar per row, one voxel per column), multi-map files (FMP,
// binary: one response map per trial with its name), the single-trial estimation settings and the
// list of training voxels. Readers check every count against the bytes or words that follow and
// refuse a file that is short or malformed, with a message for the user; writers replace a file
// only by a complete one and report a failed write.

#include "classify/SVMProblemSet.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

enum class ClassificationFileStatus { Done, Missing, OpenFailed, Invalid, WriteFailed };

struct ClassificationFileResult {
    ClassificationFileStatus status = ClassificationFileStatus::Done;
    QString message; // for the user; empty when Done

    bool ok() const { return status == ClassificationFileStatus::Done; }
};

// ---- MVP pattern files ----

// The text of an MVP file; empty when the labels do not match the rows.
QString mvpFileText(const DoubleMatrix& patterns, const DoubleVector& labels);
// The offline dialog's name: folder/kind_roi_class1-class2_counts.mvp.
QString mvpFilePath(const QString& folder, const QString& kind, const QString& roiName, const QStringList& classNames,
                    const QString& countsText);
// Nothing is written (and an existing file is kept) when the labels do not match the rows.
ClassificationFileResult writeMVPFile(const QString& path, const DoubleMatrix& patterns, const DoubleVector& labels);
// Missing: the path does not exist (no message). The matrix and labels are changed only on Done.
ClassificationFileResult readMVPFile(const QString& path, DoubleMatrix& patterns, DoubleVector& labels);

// ---- FMP multi-map files ----

struct TrialMaps {
    int columns = 0;
    int rows = 0;
    int slices = 0;
    QStringList names;                    // one per map, at most maxTrialMapNameLength Latin-1 characters
    std::vector<std::vector<float>> maps; // columns x rows x slices values each, column fastest

    static constexpr int maxTrialMapNameLength = 255;
    qint64 voxelsPerMap() const { return qint64(columns) * rows * slices; }
};

// Nothing is written without maps, or when a map's size or the name count does not fit the
// dimensions. Names longer than the format holds are cut.
ClassificationFileResult writeFMPFile(const QString& path, const TrialMaps& trialMaps);
// maps is replaced only on Done. A name longer than the format holds keeps its first characters.
ClassificationFileResult readFMPFile(const QString& path, TrialMaps& trialMaps);

// ---- single-trial estimation settings ----

struct SingleTrialGlmSettings {
    bool standardTwoGamma = true;
    bool conditionDurationForTrialWindow = false;
    bool addedLinearPredictor = false;
    int preOnset = 1;
    int postOnset = 8;
    bool tValues = true;
    bool betaValues = false;
    bool percentValues = false;
    bool zNormalized = true;
    int intensityExclusionCriterion = 100;

    static constexpr int maxWindowVolumes = 999;
};

inline const QString singleTrialGlmSettingsFileName = QStringLiteral("SingleTrialGLMSettings.txt");

QString singleTrialGlmSettingsText(const SingleTrialGlmSettings& settings);
ClassificationFileResult writeSingleTrialGLMSettings(const QString& path, const SingleTrialGlmSettings& settings);
// settings is changed only on Done; window lengths outside 0..999 are refused.
ClassificationFileResult readSingleTrialGLMSettings(const QString& path, SingleTrialGlmSettings& settings);

// ---- training voxel list ----

struct TrainingVoxels {
    QVector<int> x, y, z; // 0-based column, row and slice, in feature order

    int size() const { return static_cast<int>(x.size()); }
    // Every voxel lies inside a volume of these dimensions.
    bool fitVolume(int columns, int rows, int slices) const;
};

inline const QString trainingVoxelsFileName = QStringLiteral("VoxelsUsedForTraining.txt");

QString trainingVoxelsText(const TrainingVoxels& voxels);
ClassificationFileResult writeTrainingVoxels(const QString& path, const TrainingVoxels& voxels);
// voxels is changed only on Done; negative coordinates are refused (the volume is checked when
// the voxels are used).
ClassificationFileResult readTrainingVoxels(const QString& path, TrainingVoxels& voxels);
