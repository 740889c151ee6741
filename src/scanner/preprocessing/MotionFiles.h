#pragma once
// The two files of a motion-corrected run: the log that gets one line per corrected volume
// ("<name>_3DMC.log") and the motion parameters stored as a six-predictor design matrix
// ("<name>_3DMC.rtc"), which a reloaded run reads back.

#include "scanner/preprocessing/RigidMotion.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// targetFolder (ending in '/') + the FMR name without its extension + "_3DMC.log";
// targetFolder + "REALTIME_3DMC.log" when the name has no '.'.
QString motionLogFilePath(const QString& targetFolder, const QString& fmrFileName);
// The FMR path without its extension + "_3DMC.rtc"; "3DMC.rtc" when the path has no '.'.
QString motionParameterFilePath(const QString& fmrFilePath);

// The three header lines and the empty line that start the log.
QByteArray motionLogHeader(const MotionSampling& sampling, int maxIterations);
// One volume's line, volumeNumber counted from 1.
QByteArray motionLogLine(int volumeNumber, int iterations, const float params[MotionParameterCount]);
// The same line written into line without a heap allocation (for parameters of up to about 10^11
// in magnitude; larger or non-finite ones are formatted as motionLogLine does, allocating); its
// length. The line is cut at motionLogLineCapacity - 1 characters and always ends in '\0'.
constexpr int motionLogLineCapacity = 512;
int formatMotionLogLine(char (&line)[motionLogLineCapacity], int volumeNumber, int iterations,
                        const float params[MotionParameterCount]);

// The motion parameters of a run: series[p][v] is parameter p of volume v.
using MotionParameterSeries = std::array<std::vector<float>, MotionParameterCount>;

// The whole file for volumeCount volumes; series[p] points to volumeCount values.
QByteArray formatMotionParameterFile(const float* const series[MotionParameterCount], int volumeCount);
// Replaces the file only once its whole new content is written; false on any failure.
bool writeMotionParameterFile(const QString& path, const float* const series[MotionParameterCount], int volumeCount);

enum class MotionFileStatus {
    Ok,
    CannotOpen,
    UnsupportedVersion,  // the version is not 2
    NotDesignMatrix,     // the type word is not "DesignMatrix"
    WrongPredictorCount, // not 6 predictors
    WrongVolumeCount,    // another number of data points than expected
    Incomplete,          // names or numbers missing, or a number that does not read as a finite value
};

// Reads a file written by writeMotionParameterFile (or another program's design matrix with six
// quoted names). The key words are not compared. series is filled only when the result is Ok.
MotionFileStatus readMotionParameterFile(const QString& path, int expectedVolumeCount, MotionParameterSeries& series);
