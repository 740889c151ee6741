/*
 * Reads an RTP stream: a header with conditions, contrasts and display values, then state lists,
 * one per line, that arrive while a run is going on. parseRtpHeader fills an RtpHeader,
 * startRtpStream resets the RtpStreamState from it, and readRtpScanBlock then takes lines from the
 * device and passes them to applyRtpLine. Each list is compared with the one remembered in the
 * state: a switch on opens an interval in the target conditions with a far provisional end, and a
 * switch off replaces that end. "SCAN END" closes an open baseline and ends the stream.
 * startRtpStream must come before the first line, since it sizes the value lists.
 */
#include "protocol/RtpStream.h"

#include "core/MessageBoxes.h"
#include "protocol/ProtocolText.h"

#include <QIODevice>

#include <climits>
#include <cmath>

namespace {

void reportMalformedRtpLine(const QString& reason, const QByteArray& line) {
    warningMessageBox(QStringLiteral("WARNING: Malformed line in RTP file!"),
                      QStringLiteral("%1\n\nLine: %2").arg(reason, lineForMessage(line)));
}

// Each condition is a quoted name, three colour values and a model flag. At least one condition is
// required, and a condition is added only after its whole entry has passed the checks.
bool readConditions(ProtocolWords& words, RtpHeader& header) {
    int count = 0;
    if (!words.skip(1, QStringLiteral("the key of the number of conditions")) ||
        !words.integer(QStringLiteral("the number of conditions"), 1, maxProtocolConditions, count))
        return false;
    header.conditions.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; c++) {
        const QString which = QStringLiteral("condition %1").arg(c + 1);
        QByteArray nameText;
        QByteArray flag;
        std::array<int, 3> colour{};
        if (!words.quoted(QStringLiteral("the name of %1").arg(which), ProtocolCondition::maxNameLength, nameText))
            return false;
        const QString name = QString::fromLatin1(nameText);
        for (size_t i = 0; i < 3; i++) {
            if (!words.integer(QStringLiteral("a colour value of %1").arg(which), 0, 255, colour[i]))
                return false;
        }
        if (!words.word(QStringLiteral("the model flag of %1").arg(which), flag))
            return false;
        if (const QString problem = conditionNameProblem(name); !problem.isEmpty()) {
            words.fail(QStringLiteral("the name of %1 can not be used. %2").arg(which, problem));
            return false;
        }
        // Looked up before the new condition is added; afterwards it would find itself.
        if (findCondition(header.conditions, name) >= 0) {
            words.fail(QStringLiteral("condition \"%1\" is declared twice.").arg(name));
            return false;
        }
        ProtocolCondition& condition = header.conditions.emplace_back();
        condition.name = name;
        condition.r = colour[0];
        condition.g = colour[1];
        condition.b = colour[2];
        header.conditionNames.append(name);
        // Any flag but "yes", in upper or lower case, marks the header as having a baseline. The
        // values of a state list then belong to the conditions from the second one on, and the
        // first condition is switched by applyRtpLine itself.
        if (flag.toLower() != "yes")
            header.baselineOffset = 1;
    }
    return true;
}

// Reads four sections, each led by a key word: names, values, selection states and colours. With a
// count of 0 the four key words are still consumed, which leaves the reader at the display colours
// that parseRtpHeader expects next.
bool readExplicitContrasts(ProtocolWords& words, int count, RtpHeader& header) {
    const qint64 conditionCount = static_cast<qint64>(header.conditions.size());
    if (!words.skip(1, QStringLiteral("the key of the contrast names")))
        return false;
    for (int c = 0; c < count; c++) {
        QByteArray name;
        if (!words.quoted(QStringLiteral("the name of contrast %1").arg(c + 1), ProtocolCondition::maxNameLength, name))
            return false;
        header.contrastSet.ContrastNames.append(QString::fromLatin1(name));
        // These defaults also give the lists their length: the selection states and colours
        // further down are written in place by index.
        header.contrastSet.contrastSelected.append(1);
        header.contrastSet.contrastColorR.append(128);
        header.contrastSet.contrastColorG.append(128);
        header.contrastSet.contrastColorB.append(128);
    }
    header.contrastSet.NrOfContrasts = count;
    if (!words.skip(1, QStringLiteral("the key of the contrast values")))
        return false;
    // The values come contrast by contrast, one per condition. With 3 conditions, v = 4 is the
    // second value of contrast 2 (4 / 3 + 1). The product is formed in 64 bits.
    for (qint64 v = 0; v < count * conditionCount; v++) {
        int value = 0;
        if (!words.integer(QStringLiteral("a value of contrast %1").arg(v / conditionCount + 1), -maxProtocolTime,
                           maxProtocolTime, value))
            return false;
        header.contrastSet.contrastValues.append(value);
    }
    if (!words.skip(1, QStringLiteral("the key of the contrast selection states")))
        return false;
    for (int c = 0; c < count; c++) {
        if (!words.integer(QStringLiteral("the selection state of contrast %1").arg(c + 1), 0, 3,
                           header.contrastSet.contrastSelected[c]))
            return false;
    }
    if (!words.skip(1, QStringLiteral("the key of the contrast colours")))
        return false;
    for (int c = 0; c < count; c++) {
        const QString what = QStringLiteral("a colour value of contrast %1").arg(c + 1);
        if (!words.integer(what, 0, 255, header.contrastSet.contrastColorR[c]) ||
            !words.integer(what, 0, 255, header.contrastSet.contrastColorG[c]) ||
            !words.integer(what, 0, 255, header.contrastSet.contrastColorB[c]))
            return false;
    }
    return true;
}

// The word after the key chooses the source: "ksr" stands for a contrast file and "auto1" or
// "auto2" for automatic contrasts, with nothing more to read here. Anything else means contrasts
// given in the header itself.
bool readContrasts(ProtocolWords& words, RtpHeader& header) {
    QByteArray word;
    if (!words.skip(1, QStringLiteral("the key of the contrasts")) ||
        !words.word(QStringLiteral("the contrasts"), word))
        return false;
    const QByteArray mode = word.toLower();
    if (mode == "ksr") {
        header.contrasts = HeaderContrasts::ContrastFile;
        return true;
    }
    if (mode == "auto1" || mode == "auto2") {
        header.contrasts = mode == "auto1" ? HeaderContrasts::Automatic1 : HeaderContrasts::Automatic2;
        return true;
    }
    header.contrasts = HeaderContrasts::Explicit;
    bool isNumber = false;
    const qlonglong count = word.toLongLong(&isNumber, 10);
    // A word that is no number counts as zero contrasts, and the section keys after it are still
    // read.
    if (!isNumber)
        return readExplicitContrasts(words, 0, header);
    if (count < 0 || count > maxProtocolConditions) {
        words.fail(QStringLiteral("expected the number of contrasts (a whole number from 0 to %1), found \"%2\".")
                       .arg(maxProtocolConditions)
                       .arg(QString::fromLatin1(word.left(40))));
        return false;
    }
    return readExplicitContrasts(words, static_cast<int>(count), header);
}

// The run's time of a state list's t, in ms.
long long stateListTimeMs(int t, const RtpTargets& targets) {
    if (targets.resolutionOfTime == 2)
        return t;
    // The TR is limited to a valid range and cut to whole ms before multiplying: 2000.7 at volume
    // 5 gives 10000. The long long result lets the caller compare it with the maximum before
    // narrowing it to int.
    const float tr = qBound(0.0f, targets.tr, static_cast<float>(maxProtocolTime));
    return static_cast<long long>(static_cast<int>(tr)) * t;
}

// Converting a double outside the range of int is undefined, so the value is limited first;
// negative times become 0.
int clampToInt(double value) {
    return static_cast<int>(qBound(0.0, value, static_cast<double>(INT_MAX)));
}

// Replaces the provisional end of the newest interval. A condition without intervals is left
// alone, since there would be no element to write.
void endLastInterval(ProtocolCondition& condition, int end) {
    if (condition.nrOfIntervals > 0 && condition.nrOfIntervals <= ProtocolCondition::maxIntervals)
        condition.to[static_cast<size_t>(condition.nrOfIntervals - 1)] = end;
}

// False, with one message per stream, when the condition is full.
bool openInterval(RtpStreamState& state, ProtocolCondition& condition, int start, int length) {
    // The end is provisional: it lies far ahead, so the condition counts as on until
    // endLastInterval puts in the real one.
    if (condition.addInterval(start, start + length))
        return true;
    // The flag belongs to the stream state, so startRtpStream makes the message possible again for
    // the next stream.
    if (!state.intervalLimitReported) {
        state.intervalLimitReported = true;
        warningMessageBox(QStringLiteral("WARNING: Condition \"%1\" already has %2 intervals!")
                              .arg(condition.name)
                              .arg(ProtocolCondition::maxIntervals),
                          QStringLiteral("Further intervals of conditions that are full are ignored."));
    }
    return false;
}

void endScan(RtpStreamState& state, RtpTargets& targets) {
    const double tr = qBound(0.0, static_cast<double>(targets.tr), static_cast<double>(maxProtocolTime));
    // One volume more than the count is included: 99 volumes at a TR of 2000 ms give 200000 ms.
    targets.timeOfLastScan = clampToInt(std::trunc((targets.nrOfVolumes + 1.0) * tr));
    state.streamEnded = true;
    // A baseline that is still on ends with the last volume: at volume 100, or at 200000 ms for
    // 100 volumes of 2000 ms.
    if (state.baselineOffset == 1 && state.baselineWas && !targets.conditions.empty()) {
        const int end = targets.resolutionOfTime == 1
                            ? targets.nrOfVolumes
                            : clampToInt(static_cast<double>(static_cast<int>(tr)) * targets.nrOfVolumes);
        endLastInterval(targets.conditions.front(), end);
    }
}

} // namespace

// Like the PRT reader it goes by the order of the words. A wrong time unit has a result of its
// own, apart from Refused, and in both cases problem is set and header stays as it was.
RtpHeaderResult parseRtpHeader(const QByteArray& text, RtpHeader& header, QString& problem) {
    ProtocolWords words(text);
    RtpHeader read;
    QByteArray unit;
    if (!words.skip(3, QStringLiteral("the time unit")) || !words.word(QStringLiteral("the time unit"), unit)) {
        problem = words.problem();
        return RtpHeaderResult::Refused;
    }
    const QByteArray unitLower = unit.toLower();
    if (unitLower == "volumes") {
        read.resolutionOfTime = 1;
    } else if (unitLower == "ms") {
        read.resolutionOfTime = 2;
    } else {
        problem = QStringLiteral("ERROR - Unexpected token for \"ResolutionOfTime\" found: \"%1\" !")
                      .arg(QString::fromLatin1(unitLower.left(40)));
        return RtpHeaderResult::UnexpectedTimeUnit;
    }
    if (!words.skip(2, QStringLiteral("the third header item")) || !readConditions(words, read) ||
        !readContrasts(words, read) ||
        !readColour(words, QStringLiteral("the background colour"), read.backgroundColor) ||
        !readColour(words, QStringLiteral("the text colour"), read.textColor) ||
        !readColour(words, QStringLiteral("the time-course colour"), read.timeCourseColor) ||
        !words.skip(1, QStringLiteral("the key of the time-course line width")) ||
        !words.integer(QStringLiteral("the time-course line width"), 0, maxProtocolLineWidth, read.timeCourseThick)) {
        problem = words.problem();
        return RtpHeaderResult::Refused;
    }
    // Points right behind the line width, so the end of that line is still ahead; readRtpScanBlock
    // passes over the empty line this leaves.
    read.linesOffset = words.offset();
    header = std::move(read);
    return RtpHeaderResult::Read;
}

// Also changes the header: a baseline gets its first interval here, from volume 1 or from 0 ms,
// with a provisional end. A copy of the conditions made before this call does not have that
// interval.
void startRtpStream(RtpHeader& header, RtpStreamState& state) {
    const int length = qMax(header.stateListLength(), 0);
    state = RtpStreamState();
    state.baselineOffset = header.baselineOffset;
    state.currentValues = QVector<float>(length, 0.0f);
    state.previousValues = QVector<float>(length, 0.0f);
    state.onsetValues = QVector<float>(length, 0.0f);
    // Only a baseline is on before the first state list; a modelled condition 0 waits for its state.
    if (header.baselineOffset == 1 && !header.conditions.empty())
        header.conditions.front().addInterval(header.resolutionOfTime == 1 ? 1 : 0, 100000);
}

// Returns true only for "SCAN END". A state list that was applied, an empty line, "SCAN BEGIN" and
// a refused line all return false. A list is a time followed by one value per modelled condition.
bool applyRtpLine(const QByteArray& line, RtpStreamState& state, RtpTargets& targets) {
    const QList<QByteArray> words = splitWords(line);
    if (words.isEmpty())
        return false;
    // "SCAN" with any other second word falls through and is reported below, because "SCAN" is not
    // a valid time.
    if (words.size() == 2 && asciiUpper(words[0]) == "SCAN") {
        const QByteArray second = asciiUpper(words[1]);
        if (second == "BEGIN")
            return false;
        if (second == "END") {
            endScan(state, targets);
            return true;
        }
    }

    int t = 0;
    if (!parseInteger(words[0], 0, maxProtocolTime, t)) {
        reportMalformedRtpLine(QStringLiteral("The time \"%1\" of the state list is not a whole number from 0 to %2; "
                                              "the line is ignored.")
                                   .arg(QString::fromLatin1(words[0].left(40)))
                                   .arg(maxProtocolTime),
                               line);
        return false;
    }
    // A list earlier than the one before would close intervals before they open.
    if (t < state.lastTime) {
        reportMalformedRtpLine(QStringLiteral("The time %1 of the state list is earlier than the time %2 of the state "
                                              "list before; the line is ignored.")
                                   .arg(t)
                                   .arg(state.lastTime),
                               line);
        return false;
    }
    const long long timeMs = stateListTimeMs(t, targets);
    if (timeMs > maxProtocolTime) {
        reportMalformedRtpLine(
            QStringLiteral("The time of the state list is beyond %1 ms; the line is ignored.").arg(maxProtocolTime),
            line);
        return false;
    }
    // Never moves back. It is set before the values are checked, so a list refused for its values
    // still advances it.
    targets.timeOfLastScan = qMax(targets.timeOfLastScan, static_cast<int>(timeMs));

    const qsizetype count = state.currentValues.size();
    // Too few values refuse the line; words beyond the expected number are ignored.
    if (words.size() - 1 < count) {
        informationMessageBox(QStringLiteral("INTERNAL ERROR - Incomplete CSL!"));
        return false;
    }
    // Parsed into a list of its own, so a bad word in the middle leaves the remembered values
    // untouched.
    QVector<float> values(count);
    for (qsizetype i = 0; i < count; i++) {
        bool ok = false;
        values[i] = words[i + 1].toFloat(&ok);
        // toFloat also accepts "nan" and "inf", which would upset the comparisons with 0 below.
        if (!ok || !std::isfinite(values[i])) {
            reportMalformedRtpLine(QStringLiteral("The state \"%1\" is not a number; the line is ignored.")
                                       .arg(QString::fromLatin1(words[i + 1].left(40))),
                                   line);
            return false;
        }
    }
    state.currentValues = values;
    if (state.previousValues.size() != count)
        state.previousValues = QVector<float>(count, 0.0f);
    if (state.onsetValues.size() != count)
        state.onsetValues = QVector<float>(count, 0.0f);

    const bool volumes = targets.resolutionOfTime == 1;
    const int openLength = volumes ? 1000 : 1000000;
    const int endShift = volumes ? 1 : 0;
    // A switch on that a full condition refuses leaves the condition counted as off, so that its
    // switch off does not end the last interval that it did get.
    for (qsizetype i = 0; i < count; i++) {
        // Before the first list everything counts as off, so a condition that is on in that list
        // opens an interval at its time.
        const float previous = state.firstStateList ? 0.0f : state.previousValues[i];
        const float current = values[i];
        float remembered = current;
        // With a baseline, value 0 belongs to condition 1, value 1 to condition 2, and so on;
        // without one the indexes agree.
        const auto c = static_cast<size_t>(i + state.baselineOffset);
        if (c < targets.conditions.size()) {
            // Only the change between zero and a positive value matters: going from 1 to 0.5 keeps
            // the interval open, and onsetValues keeps the 1 it began with.
            if (previous == 0.0f && current > 0.0f) {
                if (openInterval(state, targets.conditions[c], t, openLength))
                    state.onsetValues[i] = current;
                else
                    remembered = 0.0f;
            } else if (previous > 0.0f && current == 0.0f) {
                // Volume ends are inclusive: on at 11 and off at 21 gives 11 to 20. In ms the end
                // is the switch time itself, so 20000 and 40000 stay as they are.
                endLastInterval(targets.conditions[c], t - endShift);
            }
        }
        state.previousValues[i] = remembered;
    }

    if (state.baselineOffset == 1 && !targets.conditions.empty()) {
        bool anyOn = false;
        for (const float value : values)
            anyOn = anyOn || value > 0.0f;
        // The baseline has no value of its own in the list; it is on exactly when no value is
        // above 0.
        state.baselineNow = !anyOn;
        bool baselineOn = state.baselineNow;
        ProtocolCondition& baseline = targets.conditions.front();
        if (!state.baselineWas && state.baselineNow)
            baselineOn = openInterval(state, baseline, t, openLength);
        else if (state.baselineWas && !state.baselineNow)
            endLastInterval(baseline, t - endShift);
        // Holds what was really opened: if a full baseline refuses the interval it stays counted
        // as off, so a later switch does not cut its last interval short.
        state.baselineWas = baselineOn;
    }
    state.firstStateList = false;
    // Reached only by an accepted list, so a refused line does not change the time the next one is
    // measured against.
    state.lastTime = t;
    return false;
}

// Handles at most one line that has words per call. False may mean that no complete line is there
// yet, that a line was ignored or that a list was applied; true means the scan has ended.
bool readRtpScanBlock(QIODevice& device, RtpStreamState& state, RtpTargets& targets) {
    for (;;) {
        QByteArray line;
        switch (readLineEndedByCrOrLf(device, maxRtpLineLength, line)) {
        case LineRead::Incomplete:
            return false;
        case LineRead::TooLong:
            reportMalformedRtpLine(
                QStringLiteral("The line has more than %1 characters; it is ignored.").arg(maxRtpLineLength), line);
            return false;
        case LineRead::Complete:
            // Empty lines are passed over within the same call. The loop still ends, because each
            // round consumes a line or returns.
            if (splitWords(line).isEmpty())
                continue;
            return applyRtpLine(line, state, targets);
        }
    }
}
