/*
 * Edits, checks and converts a protocol held as conditions with parallel lists of interval starts
 * and ends, and moves it to and from PRT text. With time unit 1 the numbers are volumes counted
 * from 1, the end included; otherwise they are milliseconds, the end being the moment the interval
 * stops. The conversions rewrite the times in place but do not touch resolutionOfTime, so the
 * caller must keep the two in step for the overlap check, the latest time point and the writer.
 */
#include "protocol/EditorProtocol.h"

#include "protocol/ProtocolText.h"
#include "protocol/PrtFile.h"
#include "protocol/PrtReading.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

void EditorCondition::addInterval(int start, int end) {
    from.push_back(start);
    to.push_back(end);
}

// Both lists lose the same index, which keeps each start paired with its end; later intervals move
// down by one.
bool EditorCondition::removeInterval(int index) {
    if (index < 0 || index >= nrOfIntervals())
        return false;
    from.erase(from.begin() + index);
    to.erase(to.begin() + index);
    return true;
}

void EditorCondition::setName(const QString& text) {
    // Cutting after the conversion makes the limit count stored bytes, one per Latin-1 character.
    name = QString::fromLatin1(text.toLatin1().left(maxNameLength));
}

EditorProtocol::EditorProtocol() {
    experimentName.clear();
    timeCourseThick = 2;
    timeCourseColor = {255, 255, 30};
    referenceFuncThick = 2;
    referenceFuncColor = {30, 200, 30};
    backgroundColor = {0, 0, 0};
    textColor = {255, 255, 255};
}

std::array<int, 3> newConditionColor(int index) {
    static constexpr std::array<std::array<int, 3>, 10> colours{{{195, 195, 195},
                                                                 {75, 255, 165},
                                                                 {40, 150, 255},
                                                                 {68, 84, 107},
                                                                 {122, 107, 79},
                                                                 {117, 58, 68},
                                                                 {72, 130, 72},
                                                                 {34, 42, 107},
                                                                 {120, 130, 20},
                                                                 {117, 40, 68}}};
    // An index outside the table takes the nearest entry, so conditions from the tenth on share
    // the last colour.
    return colours[static_cast<size_t>(std::clamp(index, 0, 9))];
}

QString untitledConditionName() {
    return QStringLiteral("<untitled>");
}

bool isProtocolOK(const std::vector<EditorCondition>& conditions, int resolutionOfTime) {
    std::vector<TimeInterval> seen;
    for (const EditorCondition& condition : conditions) {
        for (int k = 0; k < condition.nrOfIntervals(); k++) {
            const int f = condition.from[static_cast<size_t>(k)];
            const int t = condition.to[static_cast<size_t>(k)];
            // Each interval is compared with those before it, across conditions, so neither needs
            // sorting; the work grows with the square of the interval count.
            for (const TimeInterval& earlier : seen) {
                // Volumes 1..10 and 10..20 collide because both contain volume 10, while 0..20000
                // and 20000..40000 ms only meet at a boundary and pass.
                const bool overlap = resolutionOfTime == 1 ? (f <= earlier.to && t >= earlier.from)
                                                           : (f < earlier.to && t > earlier.from);
                if (overlap)
                    return false;
            }
            seen.push_back({f, t});
        }
    }
    return true;
}

namespace {

// The wide parameter lets callers form a product without int overflow and have it limited before
// it is narrowed.
int limitedTime(long long value) {
    return static_cast<int>(std::clamp<long long>(value, -maxProtocolTime, maxProtocolTime));
}

} // namespace

bool convertIntervalsToVolumes(std::vector<EditorCondition>& conditions, float tr) {
    // The negated comparison also rejects NaN, which a test for tr <= 0 would let through.
    if (!(tr > 0.0f))
        return false;
    for (EditorCondition& condition : conditions) {
        for (size_t k = 0; k < condition.from.size(); k++) {
            // Adding 1 turns elapsed repetitions into a 1-based volume: at TR 2000, 20000..40000
            // ms becomes 11..20.
            const int newFrom = static_cast<int>(static_cast<float>(condition.from[k]) / tr + 0.5f) + 1;
            int newTo = static_cast<int>(static_cast<float>(condition.to[k]) / tr + 0.5f);
            // At TR 2000, 500..900 ms rounds to start 1 and end 0; raising the end keeps the
            // interval one volume long.
            if (newTo < newFrom)
                newTo = newFrom;
            condition.from[k] = newFrom;
            condition.to[k] = newTo;
        }
    }
    return true;
}

bool convertIntervalsToMilliseconds(std::vector<EditorCondition>& conditions, int tr) {
    if (tr <= 0)
        return false;
    for (EditorCondition& condition : conditions) {
        for (size_t k = 0; k < condition.from.size(); k++) {
            // A volume starts where the previous one ends, hence from - 1: 11..20 at TR 2000 gives
            // 20000..40000 ms.
            condition.from[k] = limitedTime((static_cast<long long>(condition.from[k]) - 1) * tr);
            condition.to[k] = limitedTime(static_cast<long long>(condition.to[k]) * tr);
        }
    }
    return true;
}

int maxIntervalTimePoint(const std::vector<EditorCondition>& conditions, int resolutionOfTime, int tr) {
    int latest = 0;
    for (const EditorCondition& condition : conditions) {
        for (int end : condition.to)
            latest = std::max(latest, end);
    }
    // The division truncates, so 41999 ms at TR 2000 counts as 20. A TR below 1 leaves the result
    // in milliseconds.
    if (resolutionOfTime == 2 && tr >= 1)
        latest /= tr;
    return latest;
}

std::vector<TimeInterval> intervalsFromSelection(const QVector<float>& selectedPoints, int count, int resolutionOfTime,
                                                 int tr) {
    std::vector<TimeInterval> intervals;
    const int n = std::min(count, static_cast<int>(selectedPoints.size()));
    // Takes 0-based points, both included. Points 4..6 give volumes 5..7, or 8000..14000 ms at TR
    // 2000, where the end is the close of the last point.
    const auto add = [&](int first, int last) {
        if (resolutionOfTime == 1)
            intervals.push_back({first + 1, last + 1});
        else
            intervals.push_back({limitedTime(static_cast<long long>(first) * tr),
                                 limitedTime((static_cast<long long>(last) + 1) * tr)});
    };
    int runStart = -1;
    for (int i = 0; i < n; i++) {
        const float value = selectedPoints[i];
        // NaN fails both comparisons, so it ends a run like other unselected values.
        const bool selected = value >= 0.0f && value <= 1.0f;
        if (selected && runStart < 0)
            runStart = i;
        if (!selected && runStart >= 0) {
            add(runStart, i - 1);
            runStart = -1;
        }
    }
    // A run that reaches the last point has no unselected point after it to close it in the loop.
    if (runStart >= 0)
        add(runStart, n - 1);
    return intervals;
}

VolumeAndOffset splitMilliseconds(int time, int tr) {
    if (tr < 1)
        return {0, time};
    // At TR 2000, 4500 gives 2 and 500, and -500 gives 0 and -500; composeMilliseconds rebuilds
    // the time from either pair.
    return {time / tr, time % tr};
}

int composeMilliseconds(int volume, int offset, int tr) {
    return limitedTime(static_cast<long long>(volume) * tr + offset);
}

QByteArray formatEditorPrt(const EditorProtocol& protocol) {
    // Copying just the header part lets the version be set without changing the caller's protocol.
    PrtHeader header = protocol;
    header.fileVersion = 2;
    QByteArray out = formatPrtHeader(header, false);
    out += "NrOfConditions:  " + QByteArray::number(static_cast<qsizetype>(protocol.conditions.size())) + "\n";
    const int width = protocol.resolutionOfTime == 1 ? 4 : 8;
    for (const EditorCondition& condition : protocol.conditions)
        out += formatPrtCondition(condition.name, condition.from, condition.to, width,
                                  {condition.r, condition.g, condition.b});
    return out;
}

// Takes words strictly in file order: header, condition count, then per condition its name,
// interval count, intervals and colour. The first read that fails ends the parse and passes the
// reader's reason on in problem.
bool parseEditorPrt(const QByteArray& text, EditorProtocol& protocol, QString& problem) {
    ProtocolWords words(text);
    EditorProtocol read;
    const auto failed = [&]() {
        problem = words.problem();
        return false;
    };
    if (!readPrtHeader(words, read))
        return failed();
    read.experimentName = trimLine(read.experimentName);

    // Records are appended as they are read, so a count larger than the file can hold allocates
    // nothing: the file simply ends first.
    int count = 0;
    if (!readPrtKeyAndInteger(words, QStringLiteral("the number of conditions"), 0, std::numeric_limits<int>::max(),
                              count))
        return failed();
    for (int c = 0; c < count; c++) {
        EditorCondition condition;
        QString name;
        if (!readPrtName(words, QStringLiteral("the name of condition %1").arg(c + 1), name))
            return failed();
        // The name is set before the intervals are read so that later messages can quote it as
        // trimmed and cut.
        condition.setName(trimLine(name));
        const QString which = QStringLiteral("condition \"%1\"").arg(condition.name);
        int intervals = 0;
        if (!words.integer(QStringLiteral("the number of intervals of %1").arg(which), 0,
                           std::numeric_limits<int>::max(), intervals))
            return failed();
        for (int k = 0; k < intervals; k++) {
            int start = 0;
            int end = 0;
            if (!readPrtInterval(words, which, start, end))
                return failed();
            condition.addInterval(start, end);
        }
        std::array<int, 3> colour{};
        if (!readColour(words, QStringLiteral("the colour of %1").arg(which), colour))
            return failed();
        condition.r = colour[0];
        condition.g = colour[1];
        condition.b = colour[2];
        read.conditions.push_back(std::move(condition));
    }
    // Only a complete read gets here; replacing the caller's protocol in this one step is what
    // leaves it unchanged after a failure above.
    protocol = std::move(read);
    return true;
}
