#pragma once
// The BOLD letter decoder's numbers: the letter table, where a time point stands in its letter
// window, the percent-signal window of one letter, and the decoding of that window against the
// nine ideal responses by correlation (the response shape: onset and duration, the column) and by
// the pattern of least-squares slopes across the VOIs (the task, the row). The window draws what
// these return; nothing here touches a widget.

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// 27 symbols, index 9 x task + response; "_" stands for the blank.
const QString& letterSymbol(int index);
constexpr int letterTasks = 3;
constexpr int letterResponses = 9;
constexpr int decoderVOIs = 6; // VOIs 0-2: task VOIs of tasks 0-2; VOIs 3-5: their helper (SMA) VOIs

// The first exact match scanning rows 0..2 and columns 0..8; false (row and column -1) otherwise.
bool findLetterPosition(const QString& symbol, int& row, int& column);

struct LetterWindowSettings {
    int skipTimePointsAtBegin = 0;
    int fullWindowSize = 42;
    int skipAtBeginOfWindow = 3;
    int skipAtEndOfWindow = -1; // negative: the response reaches into the next window
    int idealResponseWindowSize = 40;
    int meanForPercSignalFrom = 1; // window indices (0-based, inclusive) of the percent-signal baseline
    int meanForPercSignalTo = 5;
    int helperVOIsMode = 3; // shape score from 1 helper VOIs only, 2 task VOIs only, 3 both
    float corrBetaTau = 0.5f;
};

// The first complaint about settings the decoder can not work with, empty when they are usable.
QString letterWindowSettingsProblem(const LetterWindowSettings& settings);

// (nrOfDataPoints - skip at begin) / full window size; 0 for a full window below 1.
int letterCount(int nrOfDataPoints, const LetterWindowSettings& settings);
// (t - skip at begin - e) remainder full window size with the dividend's sign, e being the negated
// skip at end when that is negative; full window size - 1 is a letter window's last point.
int positionInLetterWindow(int timePoint, const LetterWindowSettings& settings);
// The first data point of letter k's compared window (may be negative: such a letter is skipped).
int letterWindowStart(int letter, const LetterWindowSettings& settings);
// The points compared per window: min(full - skip at end - skip at begin, ideal window size).
int comparedPointCount(const LetterWindowSettings& settings);

using VOIData = std::vector<std::vector<float>>; // one row per VOI

// The ideal-response-sized window of letter k of every VOI row, each divided by its baseline (the
// mean of window indices From..To) times 100 when that baseline is non-zero. Empty when the window
// starts before 0 or does not end before the row's end.
VOIData percentSignalWindow(const VOIData& voiData, int letter, const LetterWindowSettings& settings);

// The slope of data on response in the least-squares fit with a constant: X'X of the two columns
// through the pseudo-inverse, times X'y.
float fitGLMForLetter(int n, const float* data, const float* response);

// Per task, the weight of each of the six VOIs.
using TaskVOIWeights = std::array<std::array<float, decoderVOIs>, letterTasks>;
// Each row divided by its Euclidean length; a row of length 0 stays 0.
TaskVOIWeights scaleTaskVOIWeights(const TaskVOIWeights& weights);
// "ScaledTaskVOIWeights.txt": every weight and every separating blank right-aligned in 9 columns.
QByteArray scaledTaskVOIWeightsText(const TaskVOIWeights& weights);

struct RankedPosition {
    int task = -1; // -1: no position reached this rank
    int response = -1;
    float value = -1;
};
using TopThree = std::array<RankedPosition, 3>;
using LetterTable = std::array<std::array<float, letterTasks>, letterResponses>; // [response][task]
// The three largest entries above -1, scanning tasks outer and responses inner (or responses
// outer); an equal value never displaces an earlier one.
TopThree topThree(const LetterTable& table, bool taskOuter);

struct LetterDecodingOptions {
    bool useBetaForTask = true; // false: correlation for shape and task
    bool abcdMode = false;
    TaskVOIWeights taskVOIWeights{}; // already scaled
};

struct LetterDecoding {
    std::array<std::array<float, decoderVOIs>, letterResponses> corr{};
    std::array<std::array<float, decoderVOIs>, letterResponses> beta{}; // normalised
    LetterTable shape{};
    LetterTable betaScore{};
    LetterTable product{};
    LetterTable weighted{};
    TopThree shapeTop;
    TopThree productTop;
    TopThree weightedTop;
    std::array<float, 3> largestBetaScores{-100, -100, -100};
    std::array<QString, 3> bestLetters; // empty for a rank no position reached
    std::array<float, 3> bestScores{-1, -1, -1};
    QByteArray log; // the text the result log receives (nothing in correlation-only mode)
};

// Decodes one percent-signal window (six rows) against the nine ideal responses.
LetterDecoding decodeLetterWindow(const VOIData& window, const VOIData& idealResponses,
                                  const LetterWindowSettings& settings, const LetterDecodingOptions& options);

// The point sizes of the three best letters in the decoded-text pane: the best one grows with its
// score (60 points from 0.7 up, 20 from 0.3 down), the others shrink by their distance to it, to
// 20 points at least.
std::array<int, 3> decodedLetterSizes(const std::array<float, 3>& bestScores);

// The letter-matrix image of a window position and the highlighted columns it shows.
QString letterMatrixImageName(int positionInWindow);
// Whether the decoded letters are framed at this position (0 or below, or 41 and above).
bool letterMatrixShowsFrames(int positionInWindow);
