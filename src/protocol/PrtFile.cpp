/*
 * Turns the text of a PRT protocol into a ProtocolTable and back. parsePrt runs one ProtocolWords
 * reader over the text in a fixed order: header, conditions, then an optional response section.
 * The position in that reader is the state the read functions share; they stop at the first item
 * that does not fit, and the reader then holds the reason. parsePrt fills a copy of the table and
 * hands it over once the whole text is accepted. The format functions write the same items in the
 * same order, so a new item has to be added on both sides.
 */
#include "protocol/PrtFile.h"

#include "protocol/ProtocolText.h"
#include "protocol/PrtReading.h"

#include <algorithm>

int segmentSize = 10;
int segmentOffset = 0;

// The key must be present but its spelling is not compared: "NrOfConditions: 3" and "Count 3" both
// give 3. When the key is missing, the && keeps the number from being read, so the problem text
// still names the key.
bool readPrtKeyAndInteger(ProtocolWords& words, const QString& what, int min, int max, int& value) {
    QByteArray key;
    return words.word(QStringLiteral("the key of %1").arg(what), key) && words.integer(what, min, max, value);
}

// Reading a word first skips blank lines and indentation, so the name starts at its first visible
// character; the rest of the line is then added with its blanks as they are. "  Faces left" gives
// "Faces left".
bool readPrtName(ProtocolWords& words, const QString& what, QString& name) {
    QByteArray first;
    if (!words.word(what, first))
        return false;
    name = QString::fromLatin1(first + words.restOfLine());
    return true;
}

// Checks the range of each number by itself. Whether the end fits the start depends on the time
// unit, so the caller has to decide that, as readConditions does.
bool readPrtInterval(ProtocolWords& words, const QString& which, int& start, int& end) {
    return words.integer(QStringLiteral("an interval start of %1").arg(which), -maxProtocolTime, maxProtocolTime,
                         start) &&
           words.integer(QStringLiteral("an interval end of %1").arg(which), -maxProtocolTime, maxProtocolTime, end);
}

// Works on a copy, so a failure halfway leaves header as it was. A ProtocolTable can be passed as
// the header; only its header part is then written.
bool readPrtHeader(ProtocolWords& words, PrtHeader& header) {
    PrtHeader read = header;
    QByteArray first;
    if (!words.word(QStringLiteral("the first key"), first))
        return false;
    // The first word decides between two layouts. With "FileVersion:" the version, the time unit
    // and the experiment key follow; with any other word, that word already was the experiment
    // key, and the file counts as version 1 in volumes. Both branches end right before the
    // experiment name.
    if (first == "FileVersion:") {
        QByteArray key;
        QByteArray unit;
        if (!words.integer(QStringLiteral("the file version"), 0, maxProtocolTime, read.fileVersion) ||
            !words.word(QStringLiteral("the resolution of time key"), key) ||
            !words.word(QStringLiteral("the resolution of time"), unit) ||
            !words.word(QStringLiteral("the experiment key"), key))
            return false;
        // Only the first letter counts: "Volumes" or "volumes" gives 1, and every other unit, such
        // as "msec", gives 2.
        read.resolutionOfTime = (unit[0] == 'V' || unit[0] == 'v') ? 1 : 2;
    } else {
        read.fileVersion = 1;
        read.resolutionOfTime = 1;
    }
    if (!readPrtName(words, QStringLiteral("the experiment name"), read.experimentName) ||
        !readColour(words, QStringLiteral("the background colour"), read.backgroundColor) ||
        !readColour(words, QStringLiteral("the text colour"), read.textColor) ||
        !readColour(words, QStringLiteral("the time-course colour"), read.timeCourseColor) ||
        !readPrtKeyAndInteger(words, QStringLiteral("the time-course line width"), 0, maxProtocolLineWidth,
                              read.timeCourseThick) ||
        !readColour(words, QStringLiteral("the reference-function colour"), read.referenceFuncColor) ||
        !readPrtKeyAndInteger(words, QStringLiteral("the reference-function line width"), 0, maxProtocolLineWidth,
                              read.referenceFuncThick))
        return false;
    header = read;
    return true;
}

namespace {

bool readConditions(ProtocolWords& words, ProtocolTable& table, PrtBlockStatistics& blocks) {
    int count = 0;
    if (!readPrtKeyAndInteger(words, QStringLiteral("the number of conditions"), 0, maxProtocolConditions, count))
        return false;
    // The count has been checked against maxProtocolConditions, which bounds this allocation. The
    // conditions the table held before are replaced, not extended.
    table.conditions.assign(static_cast<size_t>(count), ProtocolCondition());
    for (int c = 0; c < count; c++) {
        ProtocolCondition& condition = table.conditions[static_cast<size_t>(c)];
        const QString number = QString::number(c + 1);
        if (!readPrtName(words, QStringLiteral("the name of condition %1").arg(number), condition.name))
            return false;
        if (const QString problem = conditionNameProblem(condition.name); !problem.isEmpty()) {
            words.fail(QStringLiteral("the name of condition %1 can not be used. %2").arg(number, problem));
            return false;
        }
        const QString which = QStringLiteral("condition \"%1\"").arg(condition.name);
        int intervals = 0;
        if (!words.integer(QStringLiteral("the number of intervals of %1").arg(which), 0,
                           ProtocolCondition::maxIntervals, intervals))
            return false;
        for (int k = 0; k < intervals; k++) {
            int start = 0;
            int end = 0;
            if (!readPrtInterval(words, which, start, end))
                return false;
            // Volumes count both ends, so an empty volume interval ends one before its start (the
            // run's own protocol stores a baseline closed at once that way); anything shorter
            // would make every later length and predictor negative.
            const long long length = static_cast<long long>(end) - start + (table.resolutionOfTime == 1 ? 1 : 0);
            // In volumes, 5 to 4 has length 0 and passes while 5 to 3 has length -1 and is
            // refused; in ms, 500 to 500 is the shortest that passes. The subtraction is done in
            // long long so that ends far apart can not overflow an int.
            if (length < 0) {
                words.fail(QStringLiteral("the interval %1 to %2 of %3 ends before it starts.")
                               .arg(start)
                               .arg(end)
                               .arg(which));
                return false;
            }
            condition.addInterval(start, end);
            // Statistics are kept for volume protocols only; one in ms leaves the count at 0 and
            // the offset at -1. Intervals 1 to 10 and 21 to 30 give a sum of 20, a count of 2 and
            // an offset of 10.
            if (table.resolutionOfTime == 1) {
                blocks.lengthSum += static_cast<long long>(end) - start + 1;
                blocks.count++;
                if (start == 1)
                    blocks.offset = end;
            }
        }
        std::array<int, 3> colour{};
        if (!readColour(words, QStringLiteral("the colour of %1").arg(which), colour))
            return false;
        condition.r = colour[0];
        condition.g = colour[1];
        condition.b = colour[2];
    }
    return true;
}

// Reads one event in the order formatPrt writes it: start, end, time of response, reaction time,
// buttons, omission, accuracy. The values stay in locals until the last one has been read, so a
// broken event adds nothing to the condition.
bool readResponseEvent(ProtocolWords& words, const QString& which, ProtocolCondition& condition) {
    int start = 0;
    int end = 0;
    int timeOfResponse = 0;
    int rt = 0;
    int omission = 0;
    int accuracy = 0;
    QByteArray key;
    QByteArray buttons;
    if (!readPrtKeyAndInteger(words, QStringLiteral("a response start of %1").arg(which), -maxProtocolTime,
                              maxProtocolTime, start) ||
        !readPrtKeyAndInteger(words, QStringLiteral("a response end of %1").arg(which), -maxProtocolTime,
                              maxProtocolTime, end) ||
        !readPrtKeyAndInteger(words, QStringLiteral("a time of response of %1").arg(which), -maxProtocolTime,
                              maxProtocolTime, timeOfResponse) ||
        !readPrtKeyAndInteger(words, QStringLiteral("a reaction time of %1").arg(which), -maxProtocolTime,
                              maxProtocolTime, rt) ||
        !words.word(QStringLiteral("the buttons key of %1").arg(which), key) ||
        !words.quoted(QStringLiteral("the buttons text of %1").arg(which), ProtocolCondition::maxButtonsLength,
                      buttons) ||
        !readPrtKeyAndInteger(words, QStringLiteral("an omission flag of %1").arg(which), -maxProtocolTime,
                              maxProtocolTime, omission) ||
        !readPrtKeyAndInteger(words, QStringLiteral("an accuracy code of %1").arg(which), -maxProtocolTime,
                              maxProtocolTime, accuracy))
        return false;
    // The interval has to be added first, because the response values are then set on the last
    // event of the condition.
    condition.addInterval(start, end);
    setLastResponseEvent(condition, timeOfResponse, rt, accuracy, omission, QString::fromLatin1(buttons));
    return true;
}

bool readResponseConditions(ProtocolWords& words, ProtocolTable& table) {
    table.responseConditions.clear();
    // A file that ends after its conditions (one written by the protocol editor) has no responses.
    if (words.atEnd())
        return true;
    int count = 0;
    if (!readPrtKeyAndInteger(words, QStringLiteral("the number of response conditions"), 0, maxProtocolConditions,
                              count))
        return false;
    // Unlike the conditions before them, response conditions have neither a name nor a colour in
    // the file, so those fields keep their defaults and messages use the number instead.
    table.responseConditions.assign(static_cast<size_t>(count), ProtocolCondition());
    for (int c = 0; c < count; c++) {
        ProtocolCondition& condition = table.responseConditions[static_cast<size_t>(c)];
        const QString which = QStringLiteral("response condition %1").arg(c + 1);
        int events = 0;
        if (!readPrtKeyAndInteger(words, QStringLiteral("the number of events of %1").arg(which), 0,
                                  ProtocolCondition::maxIntervals, events))
            return false;
        for (int k = 0; k < events; k++) {
            if (!readResponseEvent(words, which, condition))
                return false;
        }
    }
    return true;
}

} // namespace

QByteArray prtColourText(const std::array<int, 3>& colour) {
    return QByteArray::number(colour[0]) + ' ' + QByteArray::number(colour[1]) + ' ' + QByteArray::number(colour[2]);
}

QByteArray formatPrtHeader(const PrtHeader& header, bool emptyLineAfterTextColor) {
    // The placeholder keeps the file readable: with nothing after the key, readPrtName would skip
    // the line end and take the "BackgroundColor:" line as the name.
    const QString experiment = header.experimentName.isEmpty() ? QStringLiteral("<untitled>") : header.experimentName;
    QByteArray out;
    out += "\n";
    out += "FileVersion:        " + QByteArray::number(header.fileVersion) + "\n\n";
    out += QByteArray("ResolutionOfTime:   ") + (header.resolutionOfTime == 1 ? "Volumes" : "msec") + "\n\n";
    out += "Experiment:         " + experiment.toLatin1() + "\n\n";
    out += "BackgroundColor:    " + prtColourText(header.backgroundColor) + "\n";
    out += "TextColor:          " + prtColourText(header.textColor) + "\n";
    if (emptyLineAfterTextColor)
        out += "\n";
    out += "TimeCourseColor:    " + prtColourText(header.timeCourseColor) + "\n";
    out += "TimeCourseThick:    " + QByteArray::number(header.timeCourseThick) + "\n";
    out += "ReferenceFuncColor: " + prtColourText(header.referenceFuncColor) + "\n";
    out += "ReferenceFuncThick: " + QByteArray::number(header.referenceFuncThick) + "\n\n";
    return out;
}

QByteArray formatPrtCondition(const QString& name, std::span<const int> from, std::span<const int> to, int width,
                              const std::array<int, 3>& colour) {
    // The shorter list decides, so lists of different length are neither read past their end nor
    // written with a count that does not match the lines below it.
    const size_t count = std::min(from.size(), to.size());
    QByteArray out = "\n" + name.toLatin1() + "\n" + QByteArray::number(static_cast<qsizetype>(count)) + "\n";
    // With width 4, the interval 1 to 10 becomes "   1   10". The width is a minimum: longer
    // numbers push the line wider, and the blank between them keeps them two words.
    for (size_t k = 0; k < count; k++)
        out += QString::asprintf("%*d %*d\n", width, from[k], width, to[k]).toLatin1();
    out += "Color: " + prtColourText(colour) + "\n";
    return out;
}

bool parsePrt(const QByteArray& text, const PrtReadOptions& options, ProtocolTable& table, PrtBlockStatistics& blocks,
              QString& problem) {
    ProtocolWords words(text);
    ProtocolTable read = table;
    PrtBlockStatistics statistics;
    // Takes the reason from the reader, so it has to run right after the read or fail() that went
    // wrong.
    const auto failed = [&]() {
        problem = words.problem();
        return false;
    };

    const QString experimentBefore = read.experimentName;
    if (!readPrtHeader(words, read))
        return failed();
    // Without keepExperimentName the name in the file is still read, since the reader has to get
    // past it, but the table's earlier name is put back.
    if (!options.keepExperimentName)
        read.experimentName = experimentBefore;

    // Cleared here because the responses may be read into another table below; those of an earlier
    // protocol would otherwise stay beside the new conditions.
    read.responseConditions.clear();
    if (!readConditions(words, read, statistics))
        return failed();
    // The document writes the response section after the conditions; a reader that does not take
    // the responses still reads them, so that nothing else can follow unnoticed.
    ProtocolTable responsesNotTaken;
    if (!readResponseConditions(words, options.readResponses ? read : responsesNotTaken))
        return failed();
    if (!words.atEnd()) {
        QByteArray extra;
        // Takes the surplus word so that the message can quote it, cut to 40 characters, and name
        // its line.
        words.word(QString(), extra);
        words.fail(QStringLiteral("unexpected text \"%1\" after the end of the protocol.")
                       .arg(QString::fromLatin1(extra.left(40))));
        return failed();
    }

    // From here on nothing can fail, so table and blocks change together or not at all.
    table = std::move(read);
    blocks = statistics;
    return true;
}

QByteArray formatPrt(const ProtocolTable& table) {
    QByteArray out = formatPrtHeader(table, true);
    out += "NrOfConditions:  " + QByteArray::number(static_cast<qsizetype>(table.conditions.size())) + "\n";
    for (const ProtocolCondition& condition : table.conditions) {
        // The stored count is limited to what the arrays hold before it becomes the length of the
        // spans, and the count written to the file follows from those spans.
        const auto intervals = static_cast<size_t>(qBound(0, condition.nrOfIntervals, ProtocolCondition::maxIntervals));
        out += formatPrtCondition(condition.name, std::span<const int>(condition.from.data(), intervals),
                                  std::span<const int>(condition.to.data(), intervals), 4,
                                  {condition.r, condition.g, condition.b});
    }
    // Written even when there are no response conditions; readResponseConditions then finds a
    // count of 0 instead of the end of the text.
    out += "\n\nResponseConditions:  " + QByteArray::number(static_cast<qsizetype>(table.responseConditions.size())) +
           "\n";
    for (const ProtocolCondition& condition : table.responseConditions) {
        const int events = qBound(0, condition.nrOfIntervals, ProtocolCondition::maxIntervals);
        out += "NrOfResponseEvents: " + QByteArray::number(events) + "\n";
        for (size_t k = 0; k < static_cast<size_t>(events); k++) {
            out += QString::asprintf("From: %4d  To: %4d\n", condition.from[k], condition.to[k]).toLatin1();
            out += "TimeOfResponse: " + QByteArray::number(condition.timeOfResponse[k]) + "\n";
            out += "RT: " + QByteArray::number(condition.rt[k]) + "\n";
            out += "Buttons: \"" + condition.buttons[k].toLatin1() + "\"\n";
            out += "Omission: " + QByteArray::number(condition.omission[k]) + "\n";
            out += "Accuracy: " + QByteArray::number(condition.accuracy[k]) + "\n\n";
        }
    }
    return out;
}
