/*
 * Covers the table of protocol conditions: finding and adding entries, storing intervals with
 * their responses, parsing colours and mapping intervals to volumes. Refused additions return -1
 * and leave one message in the recording dialog handler, which has to exist before the call. The
 * volume mapping writes the index of a condition in the table, so the order of the conditions
 * carries meaning. Several tests start from stale or marker values to show which outputs a call
 * overwrites and which it leaves alone.
 */
#include "protocol/ProtocolCondition.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

namespace {

// Makes conditions without intervals in the order of the names; a name's position becomes the
// number that the volume vector tests expect.
std::vector<ProtocolCondition> conditionsNamed(const QStringList& names) {
    std::vector<ProtocolCondition> conditions;
    for (const QString& name : names) {
        conditions.emplace_back();
        conditions.back().name = name;
    }
    return conditions;
}

TEST(ProtocolConditions, LookupIsExactAndNewNamesAreAddedOnlyWhenAccepted) {
    RecordingDialogHandler dialogs;
    std::vector<ProtocolCondition> conditions;
    // The last argument permits adding. A name that is missing is appended in grey with no
    // intervals, and its index is returned.
    EXPECT_EQ(findOrAddCondition(conditions, "Rest", true), 0);
    ASSERT_EQ(conditions.size(), 1u);
    EXPECT_EQ(conditions[0].name, "Rest");
    EXPECT_EQ(conditions[0].nrOfIntervals, 0);
    EXPECT_EQ(conditions[0].r, 128);
    EXPECT_EQ(conditions[0].g, 128);
    EXPECT_EQ(conditions[0].b, 128);
    EXPECT_EQ(findOrAddCondition(conditions, "Faces", true), 1);
    EXPECT_EQ(findOrAddCondition(conditions, "Rest", false), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Case matters, so "rest" does not match "Rest". With adding not permitted, the table keeps
    // its size and a warning is raised.
    EXPECT_EQ(findOrAddCondition(conditions, "rest", false), -1);
    EXPECT_EQ(conditions.size(), 2u);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].text, "WARNING: Unexpected condition \"rest\" found!\n\nThis condition was not "
                                        "declared in header and will be ignored.");
}

TEST(ProtocolConditions, NamesThatCanNotBeStoredAreRefused) {
    struct Case {
        const char* label;
        QString name;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"empty", "", "A condition name must not be empty."},
        {"256 characters", QString(256, 'x'), "A condition name has at most 255 characters; this one has 256."},
        {"line break", "Faces\nHouses", "A condition name must not contain a line break."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new handler and table for each case, so the count of one message belongs to this name
        // alone.
        RecordingDialogHandler dialogs;
        std::vector<ProtocolCondition> conditions;
        EXPECT_EQ(findOrAddCondition(conditions, c.name, true), -1);
        EXPECT_TRUE(conditions.empty());
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].text, QString("WARNING: Condition \"%1\" can not be added!").arg(c.name));
        EXPECT_EQ(dialogs.messages[0].informative, c.reason);
    }
    std::vector<ProtocolCondition> conditions;
    // The longest name that fits; one character more is refused above, not shortened.
    EXPECT_EQ(findOrAddCondition(conditions, QString(255, 'x'), true), 0);
}

TEST(ProtocolConditions, TableHoldsAtMostTheConditionLimit) {
    RecordingDialogHandler dialogs;
    std::vector<ProtocolCondition> conditions(maxProtocolConditions);
    for (int c = 0; c < maxProtocolConditions; c++)
        conditions[static_cast<size_t>(c)].name = QString::number(c);
    // Lookup comes before the limit: a full table still finds "999" although adding is permitted.
    // Only a name that is really new meets the limit.
    EXPECT_EQ(findOrAddCondition(conditions, "999", true), 999);
    EXPECT_EQ(findOrAddCondition(conditions, "extra", true), -1);
    EXPECT_EQ(conditions.size(), static_cast<size_t>(maxProtocolConditions));
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].informative, "The protocol already holds 1000 conditions.");
}

TEST(ProtocolConditions, IntervalsStartWithEmptyResponsesAndStopAtTheRecordLimit) {
    ProtocolCondition condition;
    // Stale values in a slot that is not in use yet; addInterval has to clear them, or the new
    // interval would show an old response.
    condition.omission[0] = 7;
    condition.buttons[0] = "old";
    ASSERT_TRUE(condition.addInterval(12, 15));
    EXPECT_EQ(condition.nrOfIntervals, 1);
    EXPECT_EQ(condition.from[0], 12);
    EXPECT_EQ(condition.to[0], 15);
    EXPECT_EQ(condition.timeOfResponse[0], -1);
    EXPECT_EQ(condition.rt[0], -1);
    EXPECT_EQ(condition.accuracy[0], -1);
    EXPECT_EQ(condition.omission[0], -1);
    EXPECT_TRUE(condition.buttons[0].isEmpty());

    // Starts at 1 because slot 0 is taken, so slot k holds k. After slot 299 the record is full,
    // and the refused interval must change neither the count nor the last entry.
    for (int k = 1; k < ProtocolCondition::maxIntervals; k++)
        ASSERT_TRUE(condition.addInterval(k, k));
    EXPECT_FALSE(condition.addInterval(1000, 1001));
    EXPECT_EQ(condition.nrOfIntervals, 300);
    EXPECT_EQ(condition.from[299], 299);
}

TEST(ProtocolConditions, LastResponseEventGetsTheResponseFields) {
    ProtocolCondition response;
    // With no interval there is nothing to fill: the call succeeds, but the time stays at its
    // initial 0 and does not become 5.
    EXPECT_TRUE(setLastResponseEvent(response, 5, 6, 7, 0, "1"));
    EXPECT_EQ(response.nrOfIntervals, 0);
    EXPECT_EQ(response.timeOfResponse[0], 0);

    response.addInterval(100, 101);
    response.addInterval(200, 201);
    // The values go to the newest interval, index 1, and the earlier one keeps the -1 that
    // addInterval gave it.
    EXPECT_TRUE(setLastResponseEvent(response, 200, 640, 1, 0, "12"));
    EXPECT_EQ(response.timeOfResponse[1], 200);
    EXPECT_EQ(response.rt[1], 640);
    EXPECT_EQ(response.accuracy[1], 1);
    EXPECT_EQ(response.omission[1], 0);
    EXPECT_EQ(response.buttons[1], "12");
    EXPECT_EQ(response.rt[0], -1);

    // The surrounding quotes are removed and the eleven digits cut to ten. The false result
    // reports the shortening, yet the shortened text is stored.
    EXPECT_FALSE(setLastResponseEvent(response, 200, 640, 1, 0, "\"12345678901\""));
    EXPECT_EQ(response.buttons[1], "1234567890");
}

TEST(ProtocolConditions, ParseRGBSetsThePartsThatHaveTheirDelimiter) {
    struct Case {
        const char* label;
        QString text;
        bool valid;
        int r, g, b;
    };
    // The variables start at 1, 2, 3, so an untouched part stays recognisable. One comma is enough
    // to set red and green, while a lone number sets nothing and still counts as valid. An invalid
    // text changes no part at all: "10,256,0" leaves red at 1 although its 10 is in range.
    const std::vector<Case> cases = {
        {"three values", "255,40,0", true, 255, 40, 0},  {"two values leave blue", "10,20", true, 10, 20, 3},
        {"one value sets nothing", "10", true, 1, 2, 3}, {"empty sets nothing", "", true, 1, 2, 3},
        {"value above 255", "10,256,0", false, 1, 2, 3}, {"negative value", "-1,0,0", false, 1, 2, 3},
        {"not a number", "10,green,0", false, 1, 2, 3},  {"four values", "1,2,3,4", false, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int r = 1, g = 2, b = 3;
        EXPECT_EQ(parseRGB(c.text, r, g, b), c.valid);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST(ProtocolConditions, ConditionColourListsSplitIntoEntries) {
    std::vector<ConditionColor> entries;
    QString problem;
    ASSERT_TRUE(splitConditionColors("Rest:100,100,100;Faces:255,0,10;", entries, problem));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Rest");
    EXPECT_EQ(entries[1].name, "Faces");
    EXPECT_EQ(entries[1].r, 255);
    EXPECT_EQ(entries[1].g, 0);
    EXPECT_EQ(entries[1].b, 10);

    entries.clear();
    // The last entry may omit its closing semicolon.
    ASSERT_TRUE(splitConditionColors("Rest:1,2,3", entries, problem));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].b, 3);

    entries.clear();
    EXPECT_TRUE(splitConditionColors("", entries, problem));
    EXPECT_TRUE(entries.empty());

    entries.clear();
    EXPECT_FALSE(splitConditionColors("Rest:1,2,3;Faces:9,9;", entries, problem));
    // Entries read before the faulty one remain in the list, so after a failure it can be partly
    // filled.
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(problem, "The condition colour entry \"Faces:9,9;\" is incomplete; expected name:r,g,b;.");

    entries.clear();
    EXPECT_FALSE(splitConditionColors("Rest:1,2,300;", entries, problem));
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(problem, "The colour of the condition colour entry \"Rest:1,2,300\" is not three whole numbers from 0 to "
                       "255.");
}

TEST(VolumeConditionVector, MarksTheVolumesOfEachConditionsIntervals) {
    struct Interval {
        int condition, from, to;
    };
    struct Case {
        const char* label;
        int resolutionOfTime;
        float tr;
        int volumes;
        std::vector<Interval> intervals;
        QVector<int> expected;
    };
    // Volumes count from 1 and the vector from 0, so 2-3 marks elements 1 and 2; uncovered volumes
    // hold 0. On overlap the higher table index wins, whatever order the intervals were added in.
    // Milliseconds are divided by the TR and rounded: 4999 / 2000 gives 2, 5000 / 2000 = 2.5 gives
    // 3, and 9000 / 2000 = 4.5 gives 5. A start of 0 rounds to volume 0 and is cut to 1.
    const std::vector<Case> cases = {
        {"volume intervals", 1, 2000.0f, 8, {{1, 2, 3}, {2, 6, 6}}, {0, 1, 1, 0, 0, 2, 0, 0}},
        {"later condition wins", 1, 2000.0f, 5, {{2, 2, 4}, {1, 3, 3}}, {0, 2, 2, 2, 0}},
        {"cut at both ends", 1, 2000.0f, 4, {{1, -5, 1}, {2, 4, 99}}, {1, 0, 0, 2}},
        {"milliseconds 0-3999 with TR 2000", 2, 2000.0f, 4, {{1, 0, 3999}}, {1, 1, 0, 0}},
        {"milliseconds round half up", 2, 2000.0f, 6, {{1, 4999, 5000}, {2, 9000, 1000000}}, {0, 1, 1, 0, 2, 2}},
        {"fractional TR truncated", 2, 1500.9f, 4, {{1, 3000, 3000}}, {0, 1, 0, 0}},
        {"no volumes", 1, 2000.0f, 0, {{1, 1, 4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<ProtocolCondition> conditions = conditionsNamed({"Rest", "A", "B"});
        for (const Interval& interval : c.intervals)
            conditions[static_cast<size_t>(interval.condition)].addInterval(interval.from, interval.to);
        // Old content of the wrong length; the result has to replace it, even with an empty vector
        // when there are no volumes.
        QVector<int> perVolume{9, 9};
        EXPECT_TRUE(buildVolumeConditionVector(conditions, c.resolutionOfTime, c.tr, c.volumes, perVolume));
        EXPECT_EQ(perVolume, c.expected);
    }
}

TEST(VolumeConditionVector, MillisecondsAreNotConvertedWithoutAUsableTR) {
    std::vector<ProtocolCondition> conditions = conditionsNamed({"Rest", "A"});
    conditions[1].addInterval(0, 3999);
    // The TR is used as a whole number, so 0.99 becomes 0, and 3e9 is beyond the range of a 32-bit
    // int.
    for (const float tr : {0.0f, 0.99f, -2000.0f, 3e9f}) {
        SCOPED_TRACE(tr);
        QVector<int> perVolume;
        EXPECT_FALSE(buildVolumeConditionVector(conditions, 2, tr, 3, perVolume));
        // Even on failure the vector has one zero per volume, so a caller can index it.
        EXPECT_EQ(perVolume, QVector<int>({0, 0, 0}));
    }
    QVector<int> perVolume;
    // Volume intervals need no TR. The same 0-3999 is now read as volumes and cut to 1-3.
    EXPECT_TRUE(buildVolumeConditionVector(conditions, 1, 0.0f, 3, perVolume));
    EXPECT_EQ(perVolume, QVector<int>({1, 1, 1}));
}

} // namespace
