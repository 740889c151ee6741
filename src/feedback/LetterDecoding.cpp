/*
 * Decodes which of 27 symbols a trial stands for. percentSignalWindow cuts one letter's window
 * from the VOI courses, and decodeLetterWindow compares it with the nine ideal responses, fills
 * score tables of responses by tasks and turns the three best cells into letters. The small
 * functions on window positions share one set of settings, which letterWindowSettingsProblem
 * should have accepted first. An empty window means that the letter's data are not complete, and
 * it must not be passed to decodeLetterWindow, which reads its rows without checking.
 */
#include "feedback/LetterDecoding.h"

#include "core/Statistics.h"
#include "core/SvdLeastSquares.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

const std::array<QString, 27>& letterSymbols() {
    static const std::array<QString, 27> symbols{
        QStringLiteral("_"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
        QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("G"), QStringLiteral("H"), QStringLiteral("I"),
        QStringLiteral("J"), QStringLiteral("K"), QStringLiteral("L"), QStringLiteral("M"), QStringLiteral("N"),
        QStringLiteral("O"), QStringLiteral("P"), QStringLiteral("Q"), QStringLiteral("R"), QStringLiteral("S"),
        QStringLiteral("T"), QStringLiteral("U"), QStringLiteral("V"), QStringLiteral("W"), QStringLiteral("X"),
        QStringLiteral("Y"), QStringLiteral("Z")};
    return symbols;
}

// The scores of one task for the nine responses, as the result log lists them.
void appendScoreLine(QByteArray& log, const QString& title, int task, const LetterTable& table) {
    QString line = title.arg(task + 1);
    for (int r = 0; r < letterResponses; r++)
        line += QStringLiteral(" %1").arg(static_cast<double>(table[r][task]), 10, 'g', 6);
    log += line.toLatin1() + '\n';
}

// The three largest values alone, all three starting from -100 (the beta-score colours compare
// against them).
std::array<float, 3> largestThreeValues(const LetterTable& table) {
    // The shifts run from the last place up, or a value would be overwritten before it has moved.
    // A value equal to the first takes second place, so the same number can appear twice.
    std::array<float, 3> best{-100, -100, -100};
    for (int r = 0; r < letterResponses; r++) {
        for (int t = 0; t < letterTasks; t++) {
            const float value = table[r][t];
            if (value > best[0]) {
                best[2] = best[1];
                best[1] = best[0];
                best[0] = value;
            } else if (value > best[1]) {
                best[2] = best[1];
                best[1] = value;
            } else if (value > best[2]) {
                best[2] = value;
            }
        }
    }
    return best;
}

void takeBestLetters(LetterDecoding& result, const TopThree& top) {
    for (int i = 0; i < 3; i++) {
        const RankedPosition& rank = top[static_cast<size_t>(i)];
        // A negative task marks a place that no score has filled; it gets an empty letter instead
        // of an index outside the symbols.
        result.bestLetters[static_cast<size_t>(i)] =
            rank.task < 0 ? QString() : letterSymbol(letterResponses * rank.task + rank.response);
        result.bestScores[static_cast<size_t>(i)] = rank.value;
    }
}

} // namespace

// The index is 9 * task + response and must be 0 to 26; it is not checked. Task 2 with response 3
// is 21, the letter "U". The reference stays valid because the symbols are static.
const QString& letterSymbol(int index) {
    return letterSymbols()[static_cast<size_t>(index)];
}

// The reverse of letterSymbol, with the task as row and the response as column. The comparison is
// case-sensitive, so "u" is not found and gives -1 for both.
bool findLetterPosition(const QString& symbol, int& row, int& column) {
    for (int r = 0; r < letterTasks; r++) {
        for (int c = 0; c < letterResponses; c++) {
            if (letterSymbol(letterResponses * r + c) == symbol) {
                row = r;
                column = c;
                return true;
            }
        }
    }
    row = -1;
    column = -1;
    return false;
}

// Returns the first problem, or an empty string for usable settings. The rule on From and To keeps
// the baseline inside the window that percentSignalWindow cuts.
QString letterWindowSettingsProblem(const LetterWindowSettings& s) {
    if (s.fullWindowSize < 1)
        return QStringLiteral("ERROR: The full window size must be at least 1.");
    if (s.idealResponseWindowSize < 1)
        return QStringLiteral("ERROR: No ideal response window size: select an RTC file with 9 ideal responses.");
    // A correlation and a slope need two points at least.
    if (comparedPointCount(s) < 2)
        return QStringLiteral("ERROR: The compared window (full window size - skip at end - skip at begin = %1 "
                              "points) must hold at least 2 points.")
            .arg(s.fullWindowSize - s.skipAtEndOfWindow - s.skipAtBeginOfWindow);
    if (s.meanForPercSignalFrom < 0 || s.meanForPercSignalFrom > s.meanForPercSignalTo ||
        s.meanForPercSignalTo >= s.idealResponseWindowSize)
        return QStringLiteral("ERROR: The mean for percent signal change needs 0 <= From <= To < %1 (the ideal "
                              "response window size).")
            .arg(s.idealResponseWindowSize);
    return QString();
}

// Expects the scores in descending order. The first letter has size 60 from a score of 0.7 up and
// loses one for each 0.01 below; the others lose two for each 0.01 behind the first. None falls
// under 20: scores 0.5, 0.4375 and 0 give 40, 27 and 20.
std::array<int, 3> decodedLetterSizes(const std::array<float, 3>& bestScores) {
    const int first = static_cast<int>(std::clamp(60.0f - (0.7f - bestScores[0]) * 100.0f, 20.0f, 60.0f));
    std::array<int, 3> sizes{first, 0, 0};
    for (size_t i = 1; i < 3; i++)
        sizes[i] =
            static_cast<int>(std::max(20.0f, static_cast<float>(first) - (bestScores[0] - bestScores[i]) * 200.0f));
    return sizes;
}

// Only complete windows count: with 10 points skipped and a window of 70, 150 points give 2
// letters and 149 give 1.
int letterCount(int nrOfDataPoints, const LetterWindowSettings& s) {
    if (s.fullWindowSize < 1)
        return 0;
    return std::max(0, (nrOfDataPoints - s.skipTimePointsAtBegin) / s.fullWindowSize);
}

// A negative skip at the end moves the start of the cycle later by that amount: with 10 points
// skipped, a window of 70 and an end skip of -3, time point 83 is position 0. Time points before
// the first window give a negative position, such as -5, which letterMatrixShowsFrames counts as
// outside the letter.
int positionInLetterWindow(int timePoint, const LetterWindowSettings& s) {
    if (s.fullWindowSize < 1)
        return -1;
    const int e = s.skipAtEndOfWindow < 0 ? -s.skipAtEndOfWindow : 0;
    return (timePoint - s.skipTimePointsAtBegin - e) % s.fullWindowSize; // C++ keeps the dividend's sign
}

int letterWindowStart(int letter, const LetterWindowSettings& s) {
    return s.fullWindowSize * letter + s.skipTimePointsAtBegin + s.skipAtBeginOfWindow;
}

int comparedPointCount(const LetterWindowSettings& s) {
    return std::min(s.fullWindowSize - s.skipAtEndOfWindow - s.skipAtBeginOfWindow, s.idealResponseWindowSize);
}

// The window has the length of the ideal responses, not of the compared part, because the baseline
// indexes refer to it. All rows are checked before the first is cut, so the result has either
// every row or none.
VOIData percentSignalWindow(const VOIData& voiData, int letter, const LetterWindowSettings& s) {
    const int start = letterWindowStart(letter, s);
    const int size = s.idealResponseWindowSize;
    VOIData window;
    if (start < 0 || size < 1)
        return window;
    for (const std::vector<float>& row : voiData)
        if (start + size - 1 >= static_cast<int>(row.size()))
            return window;
    for (const std::vector<float>& row : voiData) {
        std::vector<float> values(row.begin() + start, row.begin() + start + size);
        const int from = std::max(0, s.meanForPercSignalFrom);
        const int to = std::min(size - 1, s.meanForPercSignalTo);
        double baseline = 0;
        for (int i = from; i <= to; i++)
            baseline += values[static_cast<size_t>(i)];
        if (to - from + 1 > 1)
            baseline /= to - from + 1;
        // The baseline becomes 100, so a value 2 percent above it becomes 102. With a baseline of
        // zero the values stay as they are.
        if (baseline != 0)
            for (float& v : values)
                v = static_cast<float>(v / baseline * 100.0);
        window.push_back(std::move(values));
    }
    return window;
}

// Least-squares fit of the data with a constant and the response; the result is the slope of the
// response. The sums form the normal equations, and only the second row of the inverse is needed.
// Response 0, 1, 2 with data 1, 3, 5 gives sums 9 and 13 and a slope of 2.
float fitGLMForLetter(int n, const float* data, const float* response) {
    float xtxRows[2][2] = {{0, 0}, {0, 0}};
    float xty[2] = {0, 0};
    for (int i = 0; i < n; i++) {
        xtxRows[0][0] += 1;
        xtxRows[0][1] += response[i];
        xtxRows[1][1] += response[i] * response[i];
        xty[0] += data[i];
        xty[1] += response[i] * data[i];
    }
    xtxRows[1][0] = xtxRows[0][1];
    float inverseRows[2][2];
    const float* xtx[2] = {xtxRows[0], xtxRows[1]};
    float* inverse[2] = {inverseRows[0], inverseRows[1]};
    pseudoInverse(xtx, inverse, 2);
    return inverse[1][0] * xty[0] + inverse[1][1] * xty[1];
}

// Scales each task's weights to length 1, so that no task wins by larger weights alone: 3 and 4
// with zeros elsewhere become 0.6 and 0.8. A task with only zeros stays zero.
TaskVOIWeights scaleTaskVOIWeights(const TaskVOIWeights& weights) {
    TaskVOIWeights scaled{};
    for (int t = 0; t < letterTasks; t++) {
        double sum = 0;
        for (float w : weights[static_cast<size_t>(t)])
            sum += static_cast<double>(w) * w;
        const double length = std::sqrt(sum);
        if (length > 0)
            for (int v = 0; v < decoderVOIs; v++)
                scaled[static_cast<size_t>(t)][static_cast<size_t>(v)] =
                    static_cast<float>(weights[static_cast<size_t>(t)][static_cast<size_t>(v)] / length);
    }
    return scaled;
}

QByteArray scaledTaskVOIWeightsText(const TaskVOIWeights& weights) {
    QString text;
    QTextStream stream(&text);
    stream.setFieldWidth(9);
    for (const auto& row : weights) {
        for (float w : row)
            stream << w << " ";
        stream << "\n";
    }
    stream.flush();
    return text.toLatin1();
}

// Equal scores keep the order in which they are met, so taskOuter decides ties. If task 0 with
// response 5 and task 1 with response 2 share the highest score, the first wins with taskOuter and
// the second without it.
TopThree topThree(const LetterTable& table, bool taskOuter) {
    TopThree top;
    auto consider = [&top](int t, int r, float value) {
        if (value > top[0].value) {
            top[2] = top[1];
            top[1] = top[0];
            top[0] = {t, r, value};
        } else if (value > top[1].value) {
            top[2] = top[1];
            top[1] = {t, r, value};
        } else if (value > top[2].value) {
            top[2] = {t, r, value};
        }
    };
    if (taskOuter) {
        for (int t = 0; t < letterTasks; t++)
            for (int r = 0; r < letterResponses; r++)
                consider(t, r, table[r][t]);
    } else {
        for (int r = 0; r < letterResponses; r++)
            for (int t = 0; t < letterTasks; t++)
                consider(t, r, table[r][t]);
    }
    return top;
}

// Needs a window of six VOI rows and nine ideal responses, each at least as long as the compared
// part. Correlations are always computed; options.useBetaForTask decides whether the letters come
// from them alone or from a mix with the fitted slopes.
LetterDecoding decodeLetterWindow(const VOIData& window, const VOIData& idealResponses, const LetterWindowSettings& s,
                                  const LetterDecodingOptions& options) {
    LetterDecoding result;
    const int n = std::min(comparedPointCount(s), s.idealResponseWindowSize);
    for (int v = 0; v < decoderVOIs; v++) {
        const float* data = window[static_cast<size_t>(v)].data();
        for (int r = 0; r < letterResponses; r++) {
            const float* response = idealResponses[static_cast<size_t>(r)].data();
            float corr = 0;
            if (n > 1)
                pearsonCorrelation(data - 1, response - 1, n, corr);
            result.corr[r][v] = corr;
            if (options.useBetaForTask)
                result.beta[r][v] = n > 0 ? fitGLMForLetter(n, data, response) : 0.0f;
        }
    }
    const TaskVOIWeights& weights = options.taskVOIWeights;

    // This path weights the correlations with the task weights and ends here: the beta, product
    // and weighted tables and the log are left as they were created.
    if (!options.useBetaForTask) {
        for (int r = 0; r < letterResponses; r++)
            for (int t = 0; t < letterTasks; t++) {
                float sum = 0;
                for (int v = 0; v < decoderVOIs; v++)
                    sum += result.corr[r][v] * weights[t][v];
                result.shape[r][t] = sum;
            }
        result.shapeTop = topThree(result.shape, false);
        takeBestLetters(result, result.shapeTop);
        return result;
    }

    // Normalise the betas by the largest pattern length; all-zero betas stay zero.
    float largestNorm = -100;
    for (int r = 0; r < letterResponses; r++) {
        double sum = 0;
        for (int v = 0; v < decoderVOIs; v++)
            sum += static_cast<double>(result.beta[r][v]) * result.beta[r][v];
        largestNorm = std::max(largestNorm, static_cast<float>(std::sqrt(sum)));
    }
    // One divisor for all responses keeps their proportions: pattern lengths 5 and 2.5 become 1
    // and 0.5. With weights of length 1, a beta score then stays within -1 to 1.
    if (largestNorm > 0)
        for (auto& row : result.beta)
            for (float& b : row)
                b /= largestNorm;

    std::array<std::array<float, decoderVOIs>, letterTasks> shapeWeights{};
    for (int t = 0; t < letterTasks; t++) {
        // Mode 1 takes the task's helper VOI, mode 2 its task VOI and any other mode the mean of
        // both. The helperCode of the settings file is one higher for the same choice: 2 is helper
        // only and 3 task only.
        if (s.helperVOIsMode == 1) {
            shapeWeights[t][3 + t] = 1;
        } else if (s.helperVOIsMode == 2) {
            shapeWeights[t][t] = 1;
        } else {
            shapeWeights[t][t] = 0.5f;
            shapeWeights[t][3 + t] = 0.5f;
        }
    }
    for (int r = 0; r < letterResponses; r++)
        for (int t = 0; t < letterTasks; t++) {
            float shape = 0;
            float betaScore = 0;
            for (int v = 0; v < decoderVOIs; v++) {
                shape += result.corr[r][v] * shapeWeights[t][v];
                betaScore += result.beta[r][v] * weights[t][v];
            }
            result.shape[r][t] = shape;
            result.betaScore[r][t] = betaScore;
            // Two negative scores would multiply to a positive one, -0.5 and -0.4 to 0.2, and rank
            // a poor match high; they count as 0. The weighted score instead blends the two: shape
            // 0.8 and beta 0.6 with a tau of 0.5 give 0.7.
            result.product[r][t] = shape < 0 && betaScore < 0 ? 0.0f : shape * betaScore;
            result.weighted[r][t] = (1 - s.corrBetaTau) * shape + s.corrBetaTau * betaScore;
        }

    for (int t = 0; t < letterTasks; t++)
        appendScoreLine(result.log, QStringLiteral("Result of shape matching for task %1 for 9 ref functions:"), t,
                        result.shape);
    result.log += '\n';
    result.shapeTop = topThree(result.shape, true);
    result.largestBetaScores = largestThreeValues(result.betaScore);
    for (int t = 0; t < letterTasks; t++)
        appendScoreLine(result.log, QStringLiteral("Result of beta pattern matching for task %1 for 9 ref functions:"),
                        t, result.betaScore);
    result.log += "\n\n";
    result.productTop = topThree(result.product, true);

    // Four cells remain: task 0 with responses 1 and 5, and task 2 with responses 3 and 7. Their
    // symbols are A, E, U and Y, which the loop below renames to A, C, B and D. shapeTop and
    // productTop are already ranked and still cover all cells.
    if (options.abcdMode) {
        for (int r = 0; r < letterResponses; r++)
            for (int t = 0; t < letterTasks; t++) {
                const bool kept = (t == 0 && (r == 1 || r == 5)) || (t == 2 && (r == 3 || r == 7));
                if (!kept)
                    result.weighted[r][t] = -1;
            }
    }
    result.weightedTop = topThree(result.weighted, true);
    takeBestLetters(result, result.weightedTop);
    if (options.abcdMode) {
        for (QString& letter : result.bestLetters) {
            if (letter == QLatin1String("U"))
                letter = QStringLiteral("B");
            else if (letter == QLatin1String("E"))
                letter = QStringLiteral("C");
            else if (letter == QLatin1String("Y"))
                letter = QStringLiteral("D");
        }
    }
    return result;
}

// The positions are fixed and do not scale with the window size. Each image from 8 to 32 lasts
// five positions; whatever no range names, such as 35 or 3, gets the last image.
QString letterMatrixImageName(int position) {
    if (position >= 8 && position <= 12)
        return QStringLiteral(":/resources/00-10.bmp");
    if (position >= 13 && position <= 17)
        return QStringLiteral(":/resources/10-20.bmp");
    if (position >= 18 && position <= 22)
        return QStringLiteral(":/resources/20-30.bmp");
    if (position >= 23 && position <= 27)
        return QStringLiteral(":/resources/30-40.bmp");
    if (position >= 28 && position <= 32)
        return QStringLiteral(":/resources/40-50.bmp");
    if (position == 41)
        return QStringLiteral(":/resources/cue.bmp");
    return QStringLiteral(":/resources/50-70.bmp");
}

// Frames are hidden from 1 to 40, so they show again with the cue image at 41.
bool letterMatrixShowsFrames(int position) {
    return position <= 0 || position >= 41;
}
