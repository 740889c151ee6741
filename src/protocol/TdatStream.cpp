/*
 * Turns the words of a TDAT text into conditions, contrasts and protocol intervals: first the
 * header in one pass, then the events line by line. parseTdatHeader walks the words and hands each
 * HEADER record to readHeaderRecord, which may go on into a condition or contrast table; the first
 * SCAN outside a record ends the header. After that, readNewTdatEvents fetches a line, and
 * applyTdatEventLine looks for SCAN words and lets applyEvent change the targets. TdatEventState
 * carries the last two words, the time origin and the latest condition from line to line, so the
 * lines must be applied in order with the same state.
 */
#include "protocol/TdatStream.h"

#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "protocol/ProtocolText.h"

#include <QElapsedTimer>
#include <QIODevice>

namespace {

// Conditions that BEGIN opens stay open this long until their END arrives.
constexpr int openIntervalLength = 1000000;

// Keywords are compared in upper case, so their case in the file does not matter. Condition and
// contrast names are stored without this conversion.
QString upperText(const QByteArray& word) {
    return QString::fromLatin1(asciiUpper(word));
}

// Reads rows up to CONDITIONTABLEEND. On false, either result is TableError and problem holds the
// message, or result is still Read and the reason lies in words, where parseTdatHeader fetches it.
bool readConditionTable(ProtocolWords& words, TdatHeader& header, TdatHeaderResult& result, QString& problem) {
    if (!words.skip(4, QStringLiteral("the condition table")))
        return false;
    // Set before the first row, so a table without rows still counts as read. A second table
    // starts the value lists anew.
    header.conditionTableRead = true;
    header.valueNames.clear();
    header.valueColorR.clear();
    header.valueColorG.clear();
    header.valueColorB.clear();
    for (;;) {
        QByteArray keyword;
        if (!words.skip(2, QStringLiteral("the end of the condition table")) ||
            !words.word(QStringLiteral("the end of the condition table"), keyword))
            return false;
        const QString key = upperText(keyword);
        if (key == QLatin1String("CONDITIONTABLEEND"))
            return true;
        if (key != QLatin1String("CONDITION")) {
            result = TdatHeaderResult::TableError;
            problem = QStringLiteral("ERROR: Severe parsing error in ConditionTable: Expecting token \"CONDITION\".");
            return false;
        }
        QByteArray name;
        QByteArray colour;
        QByteArray flag;
        if (!words.skip(1, QStringLiteral("a condition row")) ||
            !words.word(QStringLiteral("a condition name"), name) ||
            !words.skip(1, QStringLiteral("a condition row")) ||
            !words.word(QStringLiteral("a condition colour"), colour) ||
            !words.word(QStringLiteral("a condition flag"), flag))
            return false;
        // A row whose flag is not YES is passed over before its colour and name are checked, so
        // neither of them can make the header fail.
        if (upperText(flag) != QLatin1String("YES"))
            continue;
        const QString conditionName = QString::fromLatin1(name);
        int r = 128;
        int g = 128;
        int b = 128;
        if (!parseRGB(QString::fromLatin1(colour), r, g, b)) {
            words.fail(QStringLiteral("the colour \"%1\" of condition \"%2\" is not three whole numbers from 0 to 255.")
                           .arg(QString::fromLatin1(colour.left(40)), conditionName));
            return false;
        }
        if (const QString nameProblem = conditionNameProblem(conditionName); !nameProblem.isEmpty()) {
            words.fail(QStringLiteral("a condition name can not be used. %1").arg(nameProblem));
            return false;
        }
        // Only a name that is not yet in the list counts against the limit, so a full list still
        // accepts rows for conditions it already has.
        if (findCondition(header.conditions, conditionName) < 0 &&
            header.conditions.size() >= static_cast<size_t>(maxProtocolConditions)) {
            words.fail(
                QStringLiteral("the condition table declares more than %1 conditions.").arg(maxProtocolConditions));
            return false;
        }
        const int index = findOrAddCondition(header.conditions, conditionName, header.acceptNewConditions);
        // Without a condition for this row the table ends early but without an error; the rows
        // stored so far stand, and parseTdatHeader goes on with the words that follow.
        if (index < 0)
            return true;
        ProtocolCondition& condition = header.conditions[static_cast<size_t>(index)];
        condition.r = r;
        condition.g = g;
        condition.b = b;
        header.valueNames.append(conditionName);
        header.valueColorR.append(r);
        header.valueColorG.append(g);
        header.valueColorB.append(b);
    }
}

// Reads rows up to CONTRASTTABLEEND, with the same two ways of failing as the condition table.
// Weights are matched to conditions by name, so the condition table has to come first: with no
// conditions declared, no weight pair is read.
bool readContrastTable(ProtocolWords& words, TdatHeader& header, TdatHeaderResult& result, QString& problem) {
    header.acceptNewConditions = false;
    if (!words.skip(4, QStringLiteral("the contrast table")))
        return false;
    for (;;) {
        QByteArray keyword;
        if (!words.skip(2, QStringLiteral("the end of the contrast table")) ||
            !words.word(QStringLiteral("the end of the contrast table"), keyword))
            return false;
        const QString key = upperText(keyword);
        if (key == QLatin1String("CONTRASTTABLEEND"))
            return true;
        if (key != QLatin1String("CONTRAST")) {
            result = TdatHeaderResult::TableError;
            problem = QStringLiteral("ERROR: Severe parsing error in ContrastTable: Expecting token \"CONTRAST\".");
            return false;
        }
        QByteArray name;
        QByteArray colour;
        if (!words.skip(1, QStringLiteral("a contrast row")) || !words.word(QStringLiteral("a contrast name"), name) ||
            !words.word(QStringLiteral("a contrast colour"), colour))
            return false;
        TdatContrast contrast;
        contrast.name = QString::fromLatin1(name);
        if (!parseRGB(QString::fromLatin1(colour), contrast.r, contrast.g, contrast.b)) {
            words.fail(QStringLiteral("the colour \"%1\" of contrast \"%2\" is not three whole numbers from 0 to 255.")
                           .arg(QString::fromLatin1(colour.left(40)), contrast.name));
            return false;
        }
        if (!words.skip(2, QStringLiteral("the weights of a contrast")))
            return false;
        // All weights start at 0, so a condition that the row does not name keeps weight 0.
        contrast.values = QVector<int>(header.valueNames.size(), 0);
        // At most one pair of weight and condition is read per known condition: with three
        // conditions, a full row takes six words here.
        const size_t pairs = header.conditions.size();
        for (size_t pair = 0; pair < pairs; pair++) {
            QByteArray weightWord;
            QByteArray conditionWord;
            if (!words.word(QStringLiteral("a weight of contrast \"%1\"").arg(contrast.name), weightWord) ||
                !words.word(QStringLiteral("a condition of contrast \"%1\"").arg(contrast.name), conditionWord))
                return false;
            if (upperText(conditionWord) == QLatin1String("HEADER"))
                break;
            int weight = 0;
            if (!parseInteger(weightWord, -maxProtocolTime, maxProtocolTime, weight)) {
                words.fail(QStringLiteral("the weight \"%1\" of contrast \"%2\" is not a whole number.")
                               .arg(QString::fromLatin1(weightWord.left(40)), contrast.name));
                return false;
            }
            // The false keeps a contrast row from adding a condition. A weight for an unknown name
            // is dropped without a message.
            const int index = findOrAddCondition(header.conditions, QString::fromLatin1(conditionWord), false);
            if (index >= 0 && index < contrast.values.size())
                contrast.values[index] = weight;
        }
        header.contrasts.push_back(contrast);
    }
}

// The two numeric keys check their number at once, and a bad one refuses the whole header. The
// other keys first take one value word, and so do the table keys, whose skipped words are counted
// from after it. An unknown key uses up its value word and has no other effect.
bool readHeaderRecord(ProtocolWords& words, TdatHeader& header, TdatHeaderResult& result, QString& problem) {
    QByteArray keyWord;
    if (!words.word(QStringLiteral("the key of a HEADER record"), keyWord))
        return false;
    const QString key = upperText(keyWord);
    if (key == QLatin1String("TDATFILEVERSION")) {
        int version = 0;
        if (!words.integer(QStringLiteral("the TDAT file version"), 0, maxProtocolTime, version))
            return false;
        header.fileVersion = version;
        return true;
    }
    if (key == QLatin1String("SCANNERVOLUMEDURATION")) {
        int duration = 0;
        if (!words.integer(QStringLiteral("the scanner volume duration in ms"), 1, maxProtocolTime, duration))
            return false;
        header.volumeDurationMs = duration;
        return true;
    }
    QByteArray valueWord;
    if (!words.word(QStringLiteral("the value of the HEADER record %1").arg(key), valueWord))
        return false;
    const QString value = QString::fromLatin1(valueWord);
    if (key == QLatin1String("RUNCONDITION")) {
        header.runCondition = value;
    } else if (key == QLatin1String("FMRIANALYSISOPTIONS")) {
        header.analysisOptions = value;
    } else if (key == QLatin1String("MOTIONCORRECTION")) {
        // Only the exact word 1 turns the option on. Any other word stores false, which is not the
        // same as the unset value that remains when the record is absent.
        header.motionCorrection = value == QLatin1String("1");
    } else if (key == QLatin1String("RESPONSEWINDOWFORMAT")) {
        header.responseWindow = value == QLatin1String("1");
    } else if (key == QLatin1String("FMRIANALYSISTESTS")) {
        const QString tests = upperText(valueWord);
        // The prefix is what follows the first colon, in upper case like the event keywords:
        // "a:stim" gives STIM, and with that prefix applyEvent looks for STIMBEGIN. Without a
        // colon the prefix is set, but empty.
        const qsizetype colon = tests.indexOf(QLatin1Char(':'));
        header.eventPrefix = colon < 0 ? QString() : tests.mid(colon + 1);
    } else if (key == QLatin1String("CONDITIONTABLEBEGIN")) {
        return readConditionTable(words, header, result, problem);
    } else if (key == QLatin1String("CONTRASTTABLEBEGIN")) {
        return readContrastTable(words, header, result, problem);
    }
    return true;
}

// One flag serves the conditions and the responses together: after the first warning, other
// conditions that fill up are not reported while the flag stays set.
void reportIntervalLimit(TdatEventState& state, const QString& name) {
    if (state.intervalLimitReported)
        return;
    state.intervalLimitReported = true;
    warningMessageBox(QStringLiteral("WARNING: Condition \"%1\" already has %2 intervals!")
                          .arg(name)
                          .arg(ProtocolCondition::maxIntervals),
                      QStringLiteral("Further intervals of conditions that are full are ignored."));
}

// False when the condition is full.
bool addEventInterval(TdatEventState& state, ProtocolCondition& condition, int start, int end) {
    if (condition.addInterval(start, end))
        return true;
    reportIntervalLimit(state, condition.name);
    return false;
}

// The words of one line with the reader's word state.
class EventLine {
public:
    // The line is kept by reference, so it must outlive this object.
    EventLine(const QByteArray& line, TdatEventState& state) : line(line), words(splitWords(line)), state(state) {}

    bool atEnd() const { return next >= words.size(); }
    // Examines the next word: it becomes the current word, the current one the previous one.
    QByteArray take() {
        // There is no bounds check here, so callers test atEnd first. The two words live in the
        // state and not in this object, so they survive the end of a line. After "500 SCAN" has
        // been taken, previousWord is 500, which is where applyEvent finds the time.
        const QByteArray word = words[next++];
        state.previousWord = state.currentWord;
        state.currentWord = upperText(word);
        return word;
    }
    // The next word as an argument of the event; false with a warning when the line has ended.
    bool argument(const QString& event, const QString& what, QByteArray& word) {
        if (atEnd()) {
            reportMalformedTdatLine(QStringLiteral("The %1 event has no %2; it is ignored.").arg(event, what), line);
            return false;
        }
        word = take();
        return true;
    }
    // The word is used up even when it is not a valid number. The callers then give up the rest of
    // the line, so nothing reads on from a doubtful position.
    bool integerArgument(const QString& event, const QString& what, int min, int max, int& value) {
        QByteArray word;
        if (!argument(event, what, word))
            return false;
        if (parseInteger(word, min, max, value))
            return true;
        reportMalformedTdatLine(QStringLiteral("The %1 \"%2\" of the %3 event is not a whole number from %4 to %5; "
                                               "this event and the rest of the line are ignored.")
                                    .arg(what, QString::fromLatin1(word.left(40)), event)
                                    .arg(min)
                                    .arg(max),
                                line);
        return false;
    }

    const QByteArray& line;

private:
    QList<QByteArray> words;
    qsizetype next = 0;
    TdatEventState& state;
};

// The event whose SCAN word was just examined; false when the rest of the line is to be dropped.
bool applyEvent(EventLine& line, TdatEventState& state, TdatTargets& targets) {
    // Copied before the next take, which would move SCAN into previousWord and lose the time.
    const QString timeWord = state.previousWord;
    int t = 0;
    const bool validTime = parseInteger(timeWord.toLatin1(), 0, maxProtocolTime, t);
    // A time and SCAN with nothing after them mark a scan without an event. If the time is not
    // valid here, it is ignored without a warning.
    if (line.atEnd()) {
        if (validTime)
            targets.timeOfLastScan = qMax(targets.timeOfLastScan, t);
        return true;
    }
    if (!validTime) {
        reportMalformedTdatLine(QStringLiteral("The event time \"%1\" is not a whole number from 0 to %2; this event "
                                               "and the rest of the line are ignored.")
                                    .arg(timeWord.left(40))
                                    .arg(maxProtocolTime),
                                line.line);
        return false;
    }
    // This is the time as the file gives it, not counted from timeOrigin, and it never moves back.
    targets.timeOfLastScan = qMax(targets.timeOfLastScan, t);

    const QString keyword = upperText(line.take());
    const QString& prefix = state.eventPrefix;
    // RUNEND drops the rest of its line without a warning; lines that come later are still
    // applied.
    if (keyword == QLatin1String("RUNEND"))
        return false;

    // The prefix is part of the keyword: with the prefix STIM, a plain BEGIN matches nothing and
    // is passed over like an unknown keyword.
    if (keyword == prefix + QLatin1String("BEGIN") || keyword == prefix + QLatin1String("BEGINEND")) {
        const bool withDuration = keyword == prefix + QLatin1String("BEGINEND");
        QByteArray name;
        int duration = 0;
        if (!line.argument(keyword, QStringLiteral("condition name"), name) ||
            (withDuration && !line.integerArgument(keyword, QStringLiteral("duration"), 0, maxProtocolTime, duration)))
            return false;
        // The arguments have been checked by now, so a malformed first event does not fix the
        // origin. If the first event comes at 5000 with a duration of 2000, its interval runs from
        // 0 to 2000, and an event at 9000 starts at 4000.
        if (state.firstEventPending) {
            state.firstEventPending = false;
            state.timeOrigin = t;
        }
        state.eventConditionName = QString::fromLatin1(name);
        const int start = t - state.timeOrigin;
        const int index = findOrAddCondition(targets.conditions, state.eventConditionName, targets.acceptNewConditions);
        // An interval that a full condition refuses leaves no condition for its END to close.
        const bool added = index >= 0 && addEventInterval(state, targets.conditions[static_cast<size_t>(index)], start,
                                                          start + (withDuration ? duration : openIntervalLength));
        state.lastEventCondition = added ? index : -1;
        return true;
    }

    if (keyword == prefix + QLatin1String("END")) {
        QByteArray name;
        if (!line.argument(keyword, QStringLiteral("condition name"), name))
            return false;
        // Only the latest event can be ended, and the case of its name counts. After BEGIN A and
        // BEGIN B, an END for A brings this warning and leaves both intervals as they were.
        if (QString::fromLatin1(name) != state.eventConditionName) {
            warningMessageBox(QStringLiteral("PARSING ERROR in TDAT file: Expected  %1 > %2 < ")
                                  .arg(state.eventPrefix, state.eventConditionName));
            return false;
        }
        int duration = 0;
        if (!line.integerArgument(keyword, QStringLiteral("duration"), 0, maxProtocolTime, duration))
            return false;
        const int index = state.lastEventCondition;
        // An index of -1 means that the latest event stored no interval. Its END is still read and
        // accepted, but changes nothing.
        if (index >= 0 && static_cast<size_t>(index) < targets.conditions.size()) {
            ProtocolCondition& condition = targets.conditions[static_cast<size_t>(index)];
            if (condition.nrOfIntervals > 0) {
                const auto last = static_cast<size_t>(condition.nrOfIntervals - 1);
                // The end follows from the duration, not from the time of the END event. An
                // interval opened at 3000 first reaches to 1003000; a duration of 1500 then sets
                // its end to 4500.
                condition.to[last] = condition.from[last] + duration;
            }
        }
        return true;
    }

    if (keyword == QLatin1String("RESPONSE")) {
        QByteArray ignoredName;
        QByteArray buttons;
        int rt = 0;
        int accuracy = 0;
        int omission = 0;
        // The arguments are read before hasResponseConditions is tested, so the line is checked
        // and used up in the same way with or without response conditions. The buttons text is
        // expected only when the omission flag is 0; otherwise the next word already belongs to
        // what follows.
        if (!line.argument(keyword, QStringLiteral("name"), ignoredName) ||
            !line.integerArgument(keyword, QStringLiteral("reaction time"), -maxProtocolTime, maxProtocolTime, rt) ||
            !line.integerArgument(keyword, QStringLiteral("accuracy"), -maxProtocolTime, maxProtocolTime, accuracy) ||
            !line.integerArgument(keyword, QStringLiteral("omission flag"), -maxProtocolTime, maxProtocolTime,
                                  omission) ||
            (omission == 0 && !line.argument(keyword, QStringLiteral("buttons text"), buttons)))
            return false;
        if (!targets.hasResponseConditions)
            return true;
        // A response uses the time origin but does not set it; only BEGIN and BEGINEND do.
        const int start = t - state.timeOrigin;
        const int index = findOrAddResponseCondition(targets.responseConditions, QStringLiteral("RESPONSE"));
        if (index < 0)
            return true;
        ProtocolCondition& responses = targets.responseConditions[static_cast<size_t>(index)];
        // The interval has to exist before setLastResponseEvent fills in its details. When the
        // condition is full the event is left here, or the details would land on an earlier
        // response.
        if (!responses.addInterval(start, start + 1)) {
            reportIntervalLimit(state, responses.name);
            return true;
        }
        const QString buttonsText = QString::fromLatin1(buttons);
        // The call stands before the flag test on purpose: the other way round, no response would
        // be stored any more once the shortening had been reported.
        if (!setLastResponseEvent(responses, start, rt, accuracy, omission, buttonsText) &&
            !state.buttonsLimitReported) {
            state.buttonsLimitReported = true;
            warningMessageBox(
                QStringLiteral("WARNING: Response buttons text shortened!"),
                QStringLiteral("\"%1\" was stored as \"%2\": a buttons text has at most %3 characters "
                               "and no double quotes.")
                    .arg(buttonsText.left(40), responses.buttons[static_cast<size_t>(responses.nrOfIntervals - 1)])
                    .arg(ProtocolCondition::maxButtonsLength));
        }
        return true;
    }
    // An unknown keyword is no error. Its arguments are passed over as ordinary words until the
    // next SCAN of the line.
    return true;
}

} // namespace

bool tdatTextIsEmpty(const QByteArray& text) {
    return splitWords(text).isEmpty();
}

QByteArray readTdatTextWhenBegun(QIODevice& device, int timeOutMs, int pollMs) {
    QElapsedTimer clock;
    clock.start();
    // This read comes before any look at the clock, so a timeOutMs of 0 still reads the device
    // once, without waiting.
    QByteArray text = device.readAll();
    while (tdatTextIsEmpty(text) && clock.elapsed() < timeOutMs) {
        waitMsec(pollMs);
        text += device.readAll();
    }
    return text;
}

// The result is built in a local header and moved out only on success, so a refused text leaves
// the caller's header as it was. Words outside the HEADER records are passed over. A text that
// ends without SCAN is also accepted, with endedOnScan left false.
TdatHeaderResult parseTdatHeader(const QByteArray& text, bool acceptNewConditions, TdatHeader& header,
                                 QString& problem) {
    ProtocolWords words(text);
    TdatHeader read;
    read.acceptNewConditions = acceptNewConditions;
    TdatHeaderResult result = TdatHeaderResult::Read;
    for (;;) {
        if (words.atEnd()) {
            read.eventsOffset = words.offset();
            break;
        }
        QByteArray word;
        words.word(QString(), word);
        // When the loop stops at SCAN, previousWord holds the word before it, which is the time of
        // the first event.
        read.previousWord = read.currentWord;
        read.currentWord = upperText(word);
        if (read.currentWord == QLatin1String("SCAN")) {
            read.endedOnScan = true;
            read.eventsOffset = words.offset();
            break;
        }
        if (read.currentWord != QLatin1String("HEADER"))
            continue;
        if (!readHeaderRecord(words, read, result, problem)) {
            // A result that is still Read shows that the failure came from the word reader, which
            // holds the reason. A TableError has already set its own message and must not be
            // overwritten.
            if (result == TdatHeaderResult::Read) {
                result = TdatHeaderResult::Refused;
                problem = words.problem();
            }
            return result;
        }
    }
    header = std::move(read);
    return TdatHeaderResult::Read;
}

void applyTdatEventLine(const QByteArray& line, TdatEventState& state, TdatTargets& targets) {
    EventLine words(line, state);
    // The SCAN of this event was used up with the header, so applyEvent is called without looking
    // for one; it relies on previousWord already holding the event's time. The flag is cleared
    // first because it is good for one line only.
    if (state.headerScanPending) {
        state.headerScanPending = false;
        if (!applyEvent(words, state, targets))
            return;
    }
    // A line may hold several events. When one has been applied, the search goes on behind its
    // arguments for the next SCAN.
    while (!words.atEnd()) {
        words.take();
        if (state.currentWord == QLatin1String("SCAN") && !applyEvent(words, state, targets))
            return;
    }
}

void readNewTdatEvents(QIODevice& device, TdatEventState& state, TdatTargets& targets) {
    QByteArray line;
    switch (readLineEndedByLineFeed(device, maxTdatLineLength, line)) {
    case LineRead::Incomplete:
        return;
    case LineRead::TooLong:
        // The ignored line was the one that would have completed the header's event. If the flag
        // stayed set, the start of the next line would be taken for that event's keyword.
        state.headerScanPending = false;
        reportMalformedTdatLine(
            QStringLiteral("The line has more than %1 characters; it is ignored.").arg(maxTdatLineLength), line);
        return;
    case LineRead::Complete:
        applyTdatEventLine(line, state, targets);
        return;
    }
}

void reportMalformedTdatLine(const QString& reason, const QByteArray& line) {
    warningMessageBox(QStringLiteral("WARNING: Malformed line in TDAT file!"),
                      QStringLiteral("%1\n\nLine: %2").arg(reason, lineForMessage(line)));
}
