/*
 * Grows and searches the condition tables of a protocol, parses colour texts and turns intervals
 * into one condition index per volume. The find-or-add functions look a name up first and hand a
 * missing one to appendCondition, which checks the name and the table size before the table grows.
 * They return an index or -1, so the result must be tested before it is used as an index.
 * addInterval opens a new slot and setLastResponseEvent fills the response fields of the newest
 * slot, so they have to be called in that order.
 */
#include "protocol/ProtocolCondition.h"

#include "core/MessageBoxes.h"

#include <new>

namespace {

// Never returns, which is why appendCondition can carry on after its catch block without a result
// for this case.
[[noreturn]] void insufficientMemory() {
    warningMessageBox(QStringLiteral("FATAL ERROR: Insufficient memory!"));
    fatalExit();
}

// A new condition goes to the end, so existing indices stay valid. Growing the vector can move its
// records, however: references and pointers into it taken before the call must not be used
// afterwards.
int appendCondition(std::vector<ProtocolCondition>& conditions, const QString& name) {
    if (const QString problem = conditionNameProblem(name); !problem.isEmpty()) {
        warningMessageBox(QStringLiteral("WARNING: Condition \"%1\" can not be added!").arg(name), problem);
        return -1;
    }
    // With 999 conditions one more is accepted, with 1000 none, so the highest index is 999.
    if (conditions.size() >= static_cast<size_t>(maxProtocolConditions)) {
        warningMessageBox(QStringLiteral("WARNING: Condition \"%1\" can not be added!").arg(name),
                          QStringLiteral("The protocol already holds %1 conditions.").arg(maxProtocolConditions));
        return -1;
    }
    try {
        conditions.emplace_back();
    } catch (const std::bad_alloc&) {
        insufficientMemory();
    }
    conditions.back().name = name;
    return static_cast<int>(conditions.size()) - 1;
}

// A whole number from 0 to 255, as a colour component.
bool colourValue(const QString& text, int& value) {
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (!ok || parsed < 0 || parsed > 255)
        return false;
    // Written only after the range check, so a refused text leaves the caller's number as it was.
    value = parsed;
    return true;
}

} // namespace

bool ProtocolCondition::addInterval(int start, int end) {
    // The count is a public field, so both ends are checked before it becomes an array index. The
    // last slot that can be filled is 299.
    if (nrOfIntervals < 0 || nrOfIntervals >= maxIntervals)
        return false;
    const auto k = static_cast<size_t>(nrOfIntervals);
    from[k] = start;
    to[k] = end;
    timeOfResponse[k] = -1;
    rt[k] = -1;
    accuracy[k] = -1;
    omission[k] = -1;
    buttons[k].clear();
    // Counted last: k was the first free slot, and from here on nrOfIntervals - 1 is the newest
    // interval, which setLastResponseEvent relies on.
    nrOfIntervals++;
    return true;
}

QString conditionNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("A condition name must not be empty.");
    if (name.length() > ProtocolCondition::maxNameLength)
        return QStringLiteral("A condition name has at most %1 characters; this one has %2.")
            .arg(ProtocolCondition::maxNameLength)
            .arg(name.length());
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return QStringLiteral("A condition name must not contain a line break.");
    return QString();
}

int findCondition(const std::vector<ProtocolCondition>& conditions, const QString& name) {
    // A linear search from the front, so if a name occurs twice the lower index is returned.
    for (size_t c = 0; c < conditions.size(); c++) {
        if (conditions[c].name == name)
            return static_cast<int>(c);
    }
    return -1;
}

int findOrAddCondition(std::vector<ProtocolCondition>& conditions, const QString& name, bool acceptNewConditions) {
    // The lookup comes first, so a known name is found even when the table is full or new
    // conditions are not accepted.
    if (const int index = findCondition(conditions, name); index >= 0)
        return index;
    if (!acceptNewConditions) {
        warningMessageBox(QStringLiteral("WARNING: Unexpected condition \"%1\" found!\n\nThis condition was not "
                                         "declared in header and will be ignored.")
                              .arg(name));
        return -1;
    }
    return appendCondition(conditions, name);
}

int findOrAddResponseCondition(std::vector<ProtocolCondition>& responseConditions, const QString& name) {
    if (const int index = findCondition(responseConditions, name); index >= 0)
        return index;
    return appendCondition(responseConditions, name);
}

bool setLastResponseEvent(ProtocolCondition& condition, int timeOfResponse, int rt, int accuracy, int omission,
                          const QString& buttons) {
    // A count of 0 would give slot -1 below. The result is true here as well, so true alone does
    // not prove that an event was stored.
    if (condition.nrOfIntervals <= 0 || condition.nrOfIntervals > ProtocolCondition::maxIntervals)
        return true;
    QString stored = buttons;
    // Quotes are removed before the cut so that they do not use up any of the ten characters: ten
    // digits between quotes are all kept, yet the result is false because the text changed.
    stored.remove(QLatin1Char('"'));
    stored.truncate(ProtocolCondition::maxButtonsLength);
    const auto k = static_cast<size_t>(condition.nrOfIntervals - 1);
    condition.timeOfResponse[k] = timeOfResponse;
    condition.rt[k] = rt;
    condition.accuracy[k] = accuracy;
    condition.omission[k] = omission;
    condition.buttons[k] = stored;
    return stored == buttons;
}

bool parseRGB(const QString& text, int& r, int& g, int& b) {
    const qsizetype firstComma = text.indexOf(QLatin1Char(','));
    if (firstComma < 0)
        return true;
    const qsizetype secondComma = text.indexOf(QLatin1Char(','), firstComma + 1);
    // The parts are parsed into copies of the current values. A bad blue part therefore leaves red
    // and green untouched too, and a part that is not given is written back with its old value.
    int newR = r;
    int newG = g;
    int newB = b;
    if (!colourValue(text.left(firstComma), newR))
        return false;
    // For "10,20" the first comma is at 2 and there is no second, so green runs to the end at 5,
    // mid(3, 2) gives "20" and b keeps its value.
    const qsizetype greenEnd = secondComma < 0 ? text.length() : secondComma;
    if (!colourValue(text.mid(firstComma + 1, greenEnd - firstComma - 1), newG))
        return false;
    if (secondComma >= 0 && !colourValue(text.mid(secondComma + 1), newB))
        return false;
    r = newR;
    g = newG;
    b = newB;
    return true;
}

bool splitConditionColors(const QString& text, std::vector<ConditionColor>& entries, QString& problem) {
    // Entries are appended to what the caller passes in. For "A:1,2,3;B:4,5,6" the first entry has
    // its colon at 1, commas at 3 and 5 and its semicolon at 7, so the next one starts at 8.
    qsizetype position = 0;
    while (position < text.length()) {
        const qsizetype colon = text.indexOf(QLatin1Char(':'), position);
        // Each delimiter is searched only if the one before it was found, so a single test of
        // greenEnd covers all three.
        const qsizetype redEnd = colon < 0 ? -1 : text.indexOf(QLatin1Char(','), colon + 1);
        const qsizetype greenEnd = redEnd < 0 ? -1 : text.indexOf(QLatin1Char(','), redEnd + 1);
        if (greenEnd < 0) {
            problem = QStringLiteral("The condition colour entry \"%1\" is incomplete; expected name:r,g,b;.")
                          .arg(text.mid(position));
            return false;
        }
        qsizetype blueEnd = text.indexOf(QLatin1Char(';'), greenEnd + 1);
        if (blueEnd < 0)
            blueEnd = text.length();
        ConditionColor entry;
        entry.name = text.mid(position, colon - position);
        const QString entryText = text.mid(position, blueEnd - position);
        // The comma search does not stop at a semicolon. In "A:1,2;B:3,4,5" the green part of A
        // becomes "2;B:3", and it is this number check that refuses the entry.
        if (!colourValue(text.mid(colon + 1, redEnd - colon - 1), entry.r) ||
            !colourValue(text.mid(redEnd + 1, greenEnd - redEnd - 1), entry.g) ||
            !colourValue(text.mid(greenEnd + 1, blueEnd - greenEnd - 1), entry.b)) {
            problem = QStringLiteral("The colour of the condition colour entry \"%1\" is not three whole numbers "
                                     "from 0 to 255.")
                          .arg(entryText);
            return false;
        }
        entries.push_back(entry);
        position = blueEnd + 1;
    }
    return true;
}

int msecToVolume(int timeMs, int trMs) {
    // trMs must not be 0. With a TR of 2000, 2600 ms gives 1 + int(0.3 + 0.5) = 1 and 3000 ms
    // gives 1 + int(0.5 + 0.5) = 2. Times below half a TR give 0, which buildVolumeConditionVector
    // raises to 1.
    const int whole = timeMs / trMs;
    const int remainder = timeMs % trMs;
    return whole + static_cast<int>(static_cast<double>(remainder) / trMs + 0.5);
}

bool buildVolumeConditionVector(const std::vector<ProtocolCondition>& conditions, int resolutionOfTime, float tr,
                                int nrOfVolumes, QVector<int>& conditionPerVolume) {
    const int count = nrOfVolumes > 0 ? nrOfVolumes : 0;
    // Filled before the TR is checked, so the output has its full length even when the result is
    // false.
    conditionPerVolume = QVector<int>(count, 0);
    const bool milliseconds = resolutionOfTime == 2;
    // Written as a negated range so that a NaN, for which every comparison is false, is refused
    // too. It also guarantees that trMs is at least 1 for the divisions in msecToVolume.
    if (milliseconds && !(tr >= 1.0f && tr <= static_cast<float>(maxProtocolTime)))
        return false;
    const int trMs = milliseconds ? static_cast<int>(tr) : 1;
    for (size_t c = 0; c < conditions.size(); c++) {
        const ProtocolCondition& condition = conditions[c];
        const int intervals = qBound(0, condition.nrOfIntervals, ProtocolCondition::maxIntervals);
        for (int k = 0; k < intervals; k++) {
            int first = condition.from[static_cast<size_t>(k)];
            int last = condition.to[static_cast<size_t>(k)];
            if (milliseconds) {
                first = msecToVolume(first, trMs);
                last = msecToVolume(last, trMs);
            }
            // qMax keeps the upper limit from falling below the lower one when there are no
            // volumes; v <= count then stops the loop from writing. With a TR of 2000, an interval
            // from 3000 to 8000 ms becomes volumes 2 to 4, stored at elements 1 to 3.
            first = qBound(1, first, qMax(count, 1));
            last = qBound(1, last, qMax(count, 1));
            for (int v = first; v <= last && v <= count; v++)
                conditionPerVolume[v - 1] = static_cast<int>(c);
        }
    }
    return true;
}
