#pragma once
// The letter decoder's files: the nine ideal responses (an RTC design matrix), the empirical
// responses built from recorded trials, the decoder's own reading of a volume-based protocol, the
// six-ROI time-course file of the older RTC layout, the settings (.bds) and the VOI weights (.wgt).

#include "feedback/LetterDecoding.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The nine responses (rows) of windowSize points each; false when the file does not open, is not a
// version 2 or later design matrix of 9 predictors, has another number of data points, ends early
// or holds a value that is not finite.
bool readIdealResponsesRTC(const QString& path, int windowSize, VOIData& responses);
// The header of an RTC design matrix (the settings dialog checks a chosen file with it).
struct DesignMatrixHeader {
    int nrOfPredictors = 0;
    int nrOfDataPoints = 0;
};
bool readDesignMatrixHeader(const QString& path, DesignMatrixHeader& header);

// One condition of the decoder's protocol: only the onsets and offsets (1-based volumes) count.
struct DecoderCondition {
    QString name;
    std::vector<int> from;
    std::vector<int> to;
};
// A volume-based PRT file whose intervals run forward from volume 1; false with the message for the
// warning box otherwise.
bool readDecoderProtocol(const QString& path, std::vector<DecoderCondition>& conditions, QString& error);

// The older RTC layout: "NrOfRTCs:" 6, "NrOfValues:" n and six time courses of finite values; false
// with the message naming the file and its fault on anything else.
bool readSixROITimeCourses(const QString& path, VOIData& courses, QString& error);

enum class EmpiricalROIs { TaskAndHelper, TaskOnly, HelperOnly };
struct EmpiricalWindow {
    int windowTimePoints = 70;
    int shortestTaskDuration = 10;
    int preTrialPoints = 5;
    int postTrialPoints = 15;
};
// The nine empirical responses (percent change of the averaged trials, onset shifts of the three
// durations) from ROI time courses and a protocol of rest + 3 tasks x 3 durations. A duration
// without trials, or no pre-trial points (no baseline), is refused with a message.
bool buildEmpiricalResponses(const VOIData& roiCourses, const std::vector<DecoderCondition>& conditions,
                             EmpiricalROIs rois, const EmpiricalWindow& window, VOIData& responses, QString& error);
// The RTC design matrix of nine responses with the names "10-10" .. "30-30".
QByteArray idealResponsesRTCText(const VOIData& responses);

// The decoder settings file. helperCode is the file's own numbering: 1 both kinds of VOIs, 2 helper
// VOIs only, 3 task VOIs only.
struct DecoderSettingsFile {
    int skipTimePointsAtBegin = 0;
    int fullWindowSize = 0;
    int skipAtBeginOfWindow = 0;
    int skipAtEndOfWindow = 0;
    int idealResponseWindowSize = 0;
    int helperCode = 1;
    float corrBetaTau = 0.5f;
    int meanForPercSignalFrom = 1;
    int meanForPercSignalTo = 5;
    std::vector<float> extraLinePoints;
};
QByteArray decoderSettingsText(const DecoderSettingsFile& settings);
// Key words are skipped unread; a missing or unreadable number (or one that is not finite) reads as 0.
DecoderSettingsFile parseDecoderSettings(const QString& text);
// The first value of a read settings file that no setting can take (a negative window size or
// baseline index), empty when there is none.
QString decoderSettingsFileProblem(const DecoderSettingsFile& settings);

// The VOI weighting table, rows = tasks.
using WeightTable = std::vector<std::vector<float>>;
// Every field is a blank and the number with 3 decimals right-aligned in 6 columns, so that a
// weight of 10 or more stays apart from its neighbour.
QByteArray weightTableText(const WeightTable& table);
// False when the header or a number is missing, a number is not finite or the sizes are out of 1..99.
bool parseWeightTable(const QString& text, WeightTable& table);
