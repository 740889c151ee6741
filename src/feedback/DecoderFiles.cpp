/*
 * Reads and writes the letter decoder's text files and builds the nine empirical responses from
 * recorded time courses. The readers step through their text word by word, so the order of the
 * reads is the file format. Those that deliver a table or a list fill a local copy and move it to
 * the caller's argument at the end, so a refused file leaves the old data in place.
 * readDecoderProtocol and readSixROITimeCourses produce the input that buildEmpiricalResponses
 * needs, and idealResponsesRTCText turns its result into a layout that readIdealResponsesRTC takes
 * back.
 */
#include "feedback/DecoderFiles.h"

#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The word is consumed even when it does not match, so a caller can not try another key at the
// same place; every caller here gives up on false.
bool expectWord(TextWords& words, const char* expected) {
    return words.next() == QLatin1String(expected);
}

QString cNumber(double value) {
    return QLocale::c().toString(value, 'g', 6);
}

} // namespace

// The counts go straight into header, not through a local copy: when the data-point line is the
// one that fails, nrOfPredictors has already been set. Use header only after true.
bool readDesignMatrixHeader(const QString& path, DesignMatrixHeader& header) {
    QString text;
    if (!readLatin1TextFile(path, text))
        return false;
    TextWords words(text);
    int version = 0;
    if (!expectWord(words, "FileVersion:") || !words.intValue(version) || version < 2)
        return false;
    if (!expectWord(words, "Type:") || !expectWord(words, "DesignMatrix"))
        return false;
    return expectWord(words, "NrOfPredictors:") && words.intValue(header.nrOfPredictors) &&
           expectWord(words, "NrOfDataPoints:") && words.intValue(header.nrOfDataPoints);
}

// windowSize is a demand, not a hint: a file with another number of data points is refused,
// because the decoder compares the responses with a window of exactly that length.
bool readIdealResponsesRTC(const QString& path, int windowSize, VOIData& responses) {
    QString text;
    if (windowSize < 1 || !readLatin1TextFile(path, text))
        return false;
    TextWords words(text);
    int version = 0;
    if (!expectWord(words, "FileVersion:") || !words.intValue(version) || version < 2)
        return false;
    // The key before "DesignMatrix" is passed over unread, whereas readDesignMatrixHeader insists
    // on "Type:".
    words.skip();
    if (!expectWord(words, "DesignMatrix"))
        return false;
    int predictors = 0;
    int points = 0;
    if (!expectWord(words, "NrOfPredictors:") || !words.intValue(predictors) || predictors != letterResponses)
        return false;
    if (!expectWord(words, "NrOfDataPoints:") || !words.intValue(points) || points != windowSize)
        return false;
    // The quoted names must be present, but they are not compared with anything. The columns are
    // taken in file order, so the order of the responses is a convention the file has to keep.
    for (int r = 0; r < letterResponses; r++) {
        QString name;
        if (words.quoted(name, 256) != TextWords::Quoted::Read)
            return false;
    }
    // Checked before the table is allocated, so a large windowSize with a short file fails early.
    // The product is formed in 64 bits because it could overflow an int; a window of 70 points
    // needs 630 words.
    if (!words.hasWords(static_cast<qint64>(windowSize) * letterResponses))
        return false;
    VOIData read(letterResponses, std::vector<float>(static_cast<size_t>(windowSize)));
    // The file has one line per time point and the table one row per response, so the loops
    // transpose: the tenth number of the file is response 0 at point 1 and lands in read[0][1].
    for (int i = 0; i < windowSize; i++)
        for (int r = 0; r < letterResponses; r++)
            if (!words.finiteFloatValue(read[static_cast<size_t>(r)][static_cast<size_t>(i)]))
                return false;
    responses = std::move(read);
    return true;
}

// Goes through the header, then for each condition its name line, the number of intervals, the
// intervals and the colour. On false, error holds the complete message and conditions is
// unchanged. A protocol with 0 conditions is accepted and gives an empty list;
// buildEmpiricalResponses is the one that asks for 10.
bool readDecoderProtocol(const QString& path, std::vector<DecoderCondition>& conditions, QString& error) {
    QString text;
    if (!readLatin1TextFile(path, text)) {
        error = QStringLiteral("ERROR: Can not open protocol file: \"%1\" !").arg(path);
        return false;
    }
    const QString unreadable = QStringLiteral("ERROR: Can not read protocol file: \"%1\" (line %2).");
    TextWords words(text);
    // The version block is optional. With it, the word after the time resolution starts the
    // experiment's line; without it, the word just read already does. Either way restOfLine below
    // finishes that same line.
    QString word = words.next();
    if (word == QLatin1String("FileVersion:")) {
        int version = 0;
        words.intValue(version);
        words.skip();
        const QString resolution = words.next();
        // Only the first letter decides, in either case, so "Volumes" and "volumes" both pass and
        // anything else is refused as a millisecond protocol.
        if (!resolution.startsWith(QLatin1Char('V'), Qt::CaseInsensitive)) {
            error = QStringLiteral("This is a millisecond protocol - only volume-based protocols supported.");
            return false;
        }
        word = words.next();
    }
    words.restOfLine(); // the experiment's name
    // The colour and thickness lines of the header.
    for (int count : {3, 3, 3, 1, 3, 1}) {
        // Each header entry is one key word and count values, so the loop passes 6 keys and 14
        // values, 20 words in all. None of them is interpreted.
        if (!words.skip(1 + count)) {
            error = unreadable.arg(path).arg(words.line());
            return false;
        }
    }
    int nrOfConditions = 0;
    // Every condition takes at least one word, so a count larger than the words left is refused
    // before the vector below is sized with it.
    if (!words.keyInt(nrOfConditions) || nrOfConditions < 0 || !words.hasWords(nrOfConditions)) {
        error = unreadable.arg(path).arg(words.line());
        return false;
    }
    std::vector<DecoderCondition> read(static_cast<size_t>(nrOfConditions));
    for (DecoderCondition& condition : read) {
        // next() finds the first word of the name and restOfLine() adds the others, so a name may
        // consist of several words. It is cut to 255 characters.
        const QString first = words.next();
        condition.name = (first + words.restOfLine()).trimmed().left(255);
        int intervals = 0;
        if (!words.intValue(intervals) || intervals < 0 || !words.hasWords(2 * static_cast<qint64>(intervals))) {
            error = unreadable.arg(path).arg(words.line());
            return false;
        }
        for (int i = 0; i < intervals; i++) {
            int from = 0;
            int to = 0;
            if (!words.intValue(from) || !words.intValue(to)) {
                error = unreadable.arg(path).arg(words.line());
                return false;
            }
            // Volumes count from 1; an interval that runs backwards or before the run would put a
            // trial window outside the data.
            if (from < 1 || to < from) {
                error = QStringLiteral("ERROR: The protocol file \"%1\" has the interval %2 - %3 in condition "
                                       "\"%4\" (line %5): %6.")
                            .arg(path)
                            .arg(from)
                            .arg(to)
                            .arg(condition.name)
                            .arg(words.line())
                            .arg(from < 1 ? QStringLiteral("volumes are counted from 1")
                                          : QStringLiteral("it ends before it starts"));
                return false;
            }
            // from and to grow together, so index i names the same interval in both. An interval
            // of a single volume, such as 5 - 5, is accepted.
            condition.from.push_back(from);
            condition.to.push_back(to);
        }
        if (!words.skip(4)) { // the condition's colour
            error = unreadable.arg(path).arg(words.line());
            return false;
        }
    }
    conditions = std::move(read);
    return true;
}

// After the two counts, each of the six courses has a title line, six key and number pairs and
// then its values. The sixth course is the last one read; text after it is ignored.
bool readSixROITimeCourses(const QString& path, VOIData& courses, QString& error) {
    QString text;
    if (!readLatin1TextFile(path, text)) {
        error = QStringLiteral("ERROR: Can not open the time-course file \"%1\".").arg(path);
        return false;
    }
    TextWords words(text);
    // Puts the reader's current line into the message and returns false, so that a check can
    // refuse the file in one return statement. It has to be called before more words are read, or
    // the line number would move on.
    const auto refuse = [&](const QString& what) {
        error = QStringLiteral("ERROR: The time-course file \"%1\" can not be used (line %2): %3.")
                    .arg(path)
                    .arg(words.line())
                    .arg(what);
        return false;
    };
    int count = 0;
    int values = 0;
    if (!expectWord(words, "NrOfRTCs:") || !words.intValue(count) || count != decoderVOIs)
        return refuse(QStringLiteral("it needs \"NrOfRTCs: 6\", the time courses of six ROIs"));
    if (!expectWord(words, "NrOfValues:") || !words.intValue(values) || values < 1)
        return refuse(QStringLiteral("it needs \"NrOfValues:\" and a number of at least 1"));
    VOIData read(decoderVOIs);
    for (size_t roi = 0; roi < read.size(); roi++) {
        // These two calls drop the course's title line whole, however many words it has. The six
        // numbers after it must be readable but are not used.
        words.next();
        words.restOfLine();
        for (int pair = 0; pair < 6; pair++) {
            int ignored = 0;
            if (!words.keyInt(ignored))
                return refuse(QStringLiteral("the header of time course %1 is incomplete").arg(roi + 1));
        }
        if (!words.hasWords(values))
            return refuse(QStringLiteral("time course %1 has fewer than %2 values").arg(roi + 1).arg(values));
        read[roi].resize(static_cast<size_t>(values));
        for (float& value : read[roi])
            if (!words.finiteFloatValue(value))
                return refuse(QStringLiteral("\"%1\" in time course %2 is not a finite number")
                                  .arg(words.lastWord())
                                  .arg(roi + 1));
    }
    courses = std::move(read);
    return true;
}

// Averages the trials of each duration over the three tasks, converts the average to percent
// signal change and copies it with two later onsets. Rows 0 to 2 are the durations without a
// shift, 3 to 5 the same shifted by S and 6 to 8 shifted by 2 * S. So row 3 * shift + d matches
// the names in idealResponsesRTCText: row 5 is one shift and the longest duration, "20-30".
bool buildEmpiricalResponses(const VOIData& roiCourses, const std::vector<DecoderCondition>& conditions,
                             EmpiricalROIs rois, const EmpiricalWindow& w, VOIData& responses, QString& error) {
    const bool useTask = rois != EmpiricalROIs::HelperOnly;
    const bool useHelper = rois != EmpiricalROIs::TaskOnly;
    // Task courses are at index 0 to 2 and helper courses at 3 to 5. Helper VOIs alone therefore
    // still need six courses.
    const size_t neededCourses = useHelper ? 6 : 3;
    if (conditions.size() < 10) {
        error = QStringLiteral("WARNING - Can not create reference file: protocol needs to have 10 conditions (rest + "
                               "3 tasks with 3 durations).");
        return false;
    }
    if (roiCourses.size() < neededCourses) {
        error = QStringLiteral("WARNING - Can not create reference file: not enough ROIs.");
        return false;
    }
    if (w.windowTimePoints < 1 || w.preTrialPoints < 1) {
        error = QStringLiteral("WARNING - Can not create reference file: the pre-trial points (the baseline of the "
                               "percent signal change) must be at least 1.");
        return false;
    }
    const int P = w.preTrialPoints;
    const int S = w.shortestTaskDuration;
    const size_t W = static_cast<size_t>(w.windowTimePoints);
    VOIData built(letterResponses, std::vector<float>(W, 0.0f));

    for (int d = 0; d < 3; d++) {
        std::vector<double> sum(W, 0.0);
        // Length of the pre-trial, task and post-trial parts together. With the default settings
        // it is 30, 40 and 50 points for the three durations; the rest of the 70-point window
        // stays 0.
        const int limit = P + (d + 1) * S + w.postTrialPoints;
        int trials = 0;
        // Adds one trial of one course to the sum. Points before the start or after the end of the
        // recording add nothing, which keeps the index inside the course.
        auto addWindow = [&](const std::vector<float>& course, int begin) {
            for (int j = 0; j < w.windowTimePoints && j < limit; j++) {
                const int index = begin + j;
                if (index >= 0 && index < static_cast<int>(course.size()))
                    sum[static_cast<size_t>(j)] += course[static_cast<size_t>(index)];
            }
            trials++;
        };
        for (int k = 0; k < 3; k++) {
            // Condition 0 is rest and each task has its three durations in a row: task k = 2 with
            // duration d = 1 is condition 8. The highest index is 9, hence the check for 10
            // conditions.
            const DecoderCondition& condition = conditions[static_cast<size_t>(1 + 3 * k + d)];
            // Onsets count from 1 and courses from 0. With P = 5, onset 21 starts at index 15:
            // indexes 15 to 19 are the baseline and 20 is the onset volume. With both kinds of
            // VOIs each onset counts as two trials, so task and helper courses weigh the same.
            for (int onset : condition.from) {
                if (useTask)
                    addWindow(roiCourses[static_cast<size_t>(k)], d == 0 ? onset - P - 1 : onset - 6);
                if (useHelper)
                    addWindow(roiCourses[static_cast<size_t>(3 + k)], onset - 6);
            }
        }
        // Must come before the averages, which divide by trials.
        if (trials == 0) {
            error = QStringLiteral("WARNING - Can not create reference file: the protocol has no trials of "
                                   "duration %1.")
                        .arg(d + 1);
            return false;
        }
        // The baseline is the mean of the averaged trial over its pre-trial points. It divides the
        // response below, so zero is refused. With a baseline of 100, an average of 102 becomes a
        // change of 2 percent.
        double baseline = 0;
        for (int j = 0; j < P && j < w.windowTimePoints; j++)
            baseline += sum[static_cast<size_t>(j)] / trials;
        baseline /= std::min(P, w.windowTimePoints);
        if (baseline == 0) {
            error = QStringLiteral("WARNING - Can not create reference file: the baseline of duration %1 is zero.")
                        .arg(d + 1);
            return false;
        }
        std::vector<float>& response = built[static_cast<size_t>(d)];
        for (int j = 0; j < w.windowTimePoints && j < limit; j++)
            response[static_cast<size_t>(j)] =
                static_cast<float>((sum[static_cast<size_t>(j)] / trials - baseline) / baseline * 100.0);
    }
    // Needs the finished rows 0 to 2. With S = 10, point 25 of row 4 is point 15 of row 1, and
    // point 25 of row 7 is point 5 of row 1. Points before the shifted start keep their 0.
    for (int d = 0; d < 3; d++) {
        for (int j = 0; j < w.windowTimePoints; j++) {
            if (j >= S)
                built[static_cast<size_t>(3 + d)][static_cast<size_t>(j)] =
                    built[static_cast<size_t>(d)][static_cast<size_t>(j - S)];
            if (j >= 2 * S)
                built[static_cast<size_t>(6 + d)][static_cast<size_t>(j)] =
                    built[static_cast<size_t>(d)][static_cast<size_t>(j - 2 * S)];
        }
    }
    responses = std::move(built);
    return true;
}

// The number of points comes from the first row, so a non-empty table must have nine rows of at
// least that length. An empty table gives the header with 0 points and no number lines.
QByteArray idealResponsesRTCText(const VOIData& responses) {
    const int points = responses.empty() ? 0 : static_cast<int>(responses.front().size());
    QByteArray text = "FileVersion:     2\nType:            DesignMatrix\nNrOfPredictors:  9\n";
    text += "NrOfDataPoints:  " + QByteArray::number(points) + "\n\n";
    text += "\"10-10\" \"10-20\" \"10-30\" \"20-10\" \"20-20\" \"20-30\" \"30-10\" \"30-20\" \"30-30\"\n";
    for (int i = 0; i < points; i++) {
        for (int r = 0; r < letterResponses; r++) {
            // The blank is separate from the 12-column field, so that a value filling the whole
            // field does not run into its neighbour.
            if (r > 0)
                text += ' ';
            text += fixedDecimalText(responses[static_cast<size_t>(r)][static_cast<size_t>(i)], 12, 6);
        }
        text += '\n';
    }
    return text;
}

// parseDecoderSettings finds the values by position and not by key, so adding, removing or moving
// a line here needs the same change there. The additional line feeds only make blank lines between
// the groups.
QByteArray decoderSettingsText(const DecoderSettingsFile& s) {
    auto line = [](const char* key, const QString& value) {
        return keyLine(QString::fromLatin1(key), 25, value).toLatin1() + '\n';
    };
    QByteArray text = "Version: 1\n\n";
    text += line("SkipTimePointsAtBegin:", QString::number(s.skipTimePointsAtBegin)) + '\n';
    text += line("FullWindowSize:", QString::number(s.fullWindowSize));
    text += line("SkipAtBeginOfWindow:", QString::number(s.skipAtBeginOfWindow));
    text += line("SkipAtEndOfWindow:", QString::number(s.skipAtEndOfWindow));
    text += line("IdealResponseWindowSize:", QString::number(s.idealResponseWindowSize));
    text += line("HelperVOIsMode:", QString::number(s.helperCode));
    text += line("CorrBetaTau:", cNumber(s.corrBetaTau)) + '\n';
    text += line("MeanForPercSignalFrom:", QString::number(s.meanForPercSignalFrom));
    text += line("MeanForPercSignalTo:", QString::number(s.meanForPercSignalTo)) + '\n';
    text += line("NrOfExtraPlotLines:", QString::number(s.extraLinePoints.size()));
    QStringList points;
    for (float point : s.extraLinePoints)
        points << cNumber(point);
    text += points.join(QLatin1Char(' ')).toLatin1() + "\n\n";
    return text;
}

// Every value is overwritten, so the defaults of DecoderSettingsFile do not survive a missing
// line: an empty text gives helperCode 0 and corrBetaTau 0, not 1 and 0.5.
DecoderSettingsFile parseDecoderSettings(const QString& text) {
    TextWords words(text);
    DecoderSettingsFile s;
    auto intAfterKey = [&words]() {
        int value = 0;
        if (!words.keyInt(value))
            value = 0;
        return value;
    };
    intAfterKey(); // the version
    s.skipTimePointsAtBegin = intAfterKey();
    s.fullWindowSize = intAfterKey();
    s.skipAtBeginOfWindow = intAfterKey();
    s.skipAtEndOfWindow = intAfterKey();
    s.idealResponseWindowSize = intAfterKey();
    s.helperCode = intAfterKey();
    if (!words.skip() || !words.finiteFloatValue(s.corrBetaTau))
        s.corrBetaTau = 0;
    s.meanForPercSignalFrom = intAfterKey();
    s.meanForPercSignalTo = intAfterKey();
    const int lines = intAfterKey();
    // At most 99 points are taken, whatever the count says, and a negative count takes none. An
    // unreadable point is stored as 0, so the later ones keep their index.
    for (int i = 0; i < lines && i < 99; i++) {
        float point = 0;
        if (!words.finiteFloatValue(point))
            point = 0;
        s.extraLinePoints.push_back(point);
    }
    return s;
}

// Reports the first negative value in the order of the list. The two skips inside the window are
// not in it; positionInLetterWindow gives a negative skip at the end a meaning of its own. Zero
// passes, so missing numbers are not reported here.
QString decoderSettingsFileProblem(const DecoderSettingsFile& s) {
    const std::pair<const char*, int> sizes[] = {{"SkipTimePointsAtBegin", s.skipTimePointsAtBegin},
                                                 {"FullWindowSize", s.fullWindowSize},
                                                 {"IdealResponseWindowSize", s.idealResponseWindowSize},
                                                 {"MeanForPercSignalFrom", s.meanForPercSignalFrom},
                                                 {"MeanForPercSignalTo", s.meanForPercSignalTo}};
    for (const auto& [key, value] : sizes)
        if (value < 0)
            return QStringLiteral("\"%1\" is %2; it can not be negative").arg(QLatin1String(key)).arg(value);
    return QString();
}

// The column count is taken from the first row, so all rows must have the same length for
// parseWeightTable to split the numbers into the right rows again.
QByteArray weightTableText(const WeightTable& table) {
    const size_t columns = table.empty() ? 0 : table.front().size();
    QByteArray text = "FileVersion: 1\n";
    text += "NrOfTasks:   " + QByteArray::number(static_cast<qulonglong>(table.size())) + '\n';
    text += "NrOfVOIs:    " + QByteArray::number(static_cast<qulonglong>(columns)) + '\n';
    for (const std::vector<float>& row : table) {
        for (float weight : row)
            text += ' ' + fixedDecimalText(weight, 6, 3);
        text += '\n';
    }
    return text;
}

bool parseWeightTable(const QString& text, WeightTable& table) {
    // Older files wrote 6-column fields without a separator: a minus sign after a digit starts the
    // next number.
    static const QRegularExpression joinedNegative(QStringLiteral("(\\d)-"));
    // "0.500-0.250" becomes "0.500 -0.250". The minus of an exponent as in 1e-5 follows a letter
    // and is left alone. The replacement works on a copy because it changes the string in place.
    TextWords words(QString(text).replace(joinedNegative, QStringLiteral("\\1 -")));
    int version = 0;
    int rows = 0;
    int columns = 0;
    if (!words.keyInt(version) || !words.keyInt(rows) || !words.keyInt(columns))
        return false;
    if (rows < 1 || rows > 99 || columns < 1 || columns > 99)
        return false;
    WeightTable read(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(columns)));
    for (std::vector<float>& row : read)
        for (float& weight : row)
            if (!words.finiteFloatValue(weight))
                return false;
    table = std::move(read);
    return true;
}
