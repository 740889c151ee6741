/*
 * Exercises the editable protocol from interval arithmetic to its text form. Small builders create
 * conditions, which are then checked for overlap, converted between volumes and milliseconds,
 * formatted as PRT text and parsed back. The unit matters throughout: volume intervals count from
 * 1 and include their end, whereas millisecond intervals start at 0 and may touch. The conversion
 * functions change intervals in place and know nothing of the protocol's resolutionOfTime, so a
 * caller has to keep the two in step. Parsing reports failure through a return value and a problem
 * text, and the protocol passed in must then stay as it was.
 */
#include "protocol/EditorProtocol.h"
#include "support/FileTestSupport.h"
#include "support/ProtocolTestSupport.h"
#include "protocol/PrtFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a condition through addInterval, so its from and to lists grow together. The default
// colour has three different parts, which would expose swapped channels.
EditorCondition condition(const QString& name, std::vector<std::pair<int, int>> intervals,
                          std::array<int, 3> colour = {1, 2, 3}) {
    EditorCondition c;
    c.name = name;
    for (const auto& [from, to] : intervals)
        c.addInterval(from, to);
    c.r = colour[0];
    c.g = colour[1];
    c.b = colour[2];
    return c;
}

// Pairs the parallel from and to lists so that one comparison covers both. It reads to[k] for
// every from[k], so to must be at least as long as from.
std::vector<std::pair<int, int>> intervalsOf(const EditorCondition& c) {
    std::vector<std::pair<int, int>> list;
    for (size_t k = 0; k < c.from.size(); k++)
        list.emplace_back(c.from[k], c.to[k]);
    return list;
}

// Three conditions, one name with blanks, intervals in volumes.
EditorProtocol threeConditionProtocol() {
    // The unit is left at its default, which is volumes. The two blanks in the experiment name
    // show whether a reader collapses inner blanks, and the end 1234 fills the four-character
    // column completely.
    EditorProtocol p;
    p.experimentName = QStringLiteral("Motor imagery  run 2");
    p.conditions.push_back(condition(QStringLiteral("Rest"), {{1, 10}, {31, 40}}, {195, 195, 195}));
    p.conditions.push_back(condition(QStringLiteral("Left hand tapping"), {{11, 20}}, {75, 255, 165}));
    p.conditions.push_back(condition(QStringLiteral("Right_2"), {{21, 30}, {41, 1234}}, {40, 150, 255}));
    return p;
}

// Volumes are inclusive, so 1-10 and 10-20 collide in volume 10. Milliseconds mark moments, so an
// interval may start at 3000 where another ends, but an end of 3001 overlaps. Intervals of one
// condition are compared with each other too, and the order of the list must not matter: in the
// last failing case 3-3 comes after 20-30 yet still hits 1-5 of the first condition.
TEST(EditorProtocol, OverlapCheck) {
    struct Case {
        const char* name;
        int resolution;
        std::vector<EditorCondition> conditions;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"no conditions", 1, {}, true},
        {"volumes sharing one volume", 1, {condition("A", {{1, 10}}), condition("B", {{10, 20}})}, false},
        {"volumes side by side", 1, {condition("A", {{1, 10}}), condition("B", {{11, 20}})}, true},
        {"milliseconds touching ends", 2, {condition("A", {{0, 3000}}), condition("B", {{3000, 6000}})}, true},
        {"milliseconds one past the end", 2, {condition("A", {{0, 3001}}), condition("B", {{3000, 6000}})}, false},
        {"same condition overlapping", 1, {condition("A", {{1, 10}, {5, 6}})}, false},
        {"later interval containing an earlier one",
         2,
         {condition("A", {{100, 200}}), condition("B", {{0, 50}, {50, 5000}})},
         false},
        {"third condition against the first",
         1,
         {condition("A", {{1, 5}}), condition("B", {{6, 9}}), condition("C", {{20, 30}, {3, 3}})},
         false},
        {"one-volume intervals apart", 1, {condition("A", {{4, 4}}), condition("B", {{5, 5}})}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isProtocolOK(c.conditions, c.resolution), c.ok) << c.name;
}

TEST(EditorProtocol, TimeUnitConversions) {
    struct Case {
        const char* name;
        int tr;
        std::vector<std::pair<int, int>> volumes;
        std::vector<std::pair<int, int>> milliseconds;
    };
    // The start of a volume interval moves to the beginning of its repetition and the end to the
    // close of its own. With TR 2000, volumes 3-5 become (3 - 1) * 2000 = 4000 to 5 * 2000 =
    // 10000.
    const std::vector<Case> cases = {
        {"TR 2000", 2000, {{3, 5}, {1, 1}}, {{4000, 10000}, {0, 2000}}},
        {"TR 1500", 1500, {{10, 20}}, {{13500, 30000}}},
    };
    for (const Case& c : cases) {
        std::vector<EditorCondition> conditions{condition("A", c.volumes)};
        ASSERT_TRUE(convertIntervalsToMilliseconds(conditions, c.tr)) << c.name;
        EXPECT_EQ(intervalsOf(conditions[0]), c.milliseconds) << c.name;
        // Works on the milliseconds left by the call above, so this step proves that the way back
        // restores the original volumes.
        ASSERT_TRUE(convertIntervalsToVolumes(conditions, static_cast<float>(c.tr))) << c.name;
        EXPECT_EQ(intervalsOf(conditions[0]), c.volumes) << c.name;
    }

    // Within one repetition the end is raised to the start.
    std::vector<EditorCondition> shortInterval{condition("A", {{4500, 4600}})};
    ASSERT_TRUE(convertIntervalsToVolumes(shortInterval, 2000.0f));
    EXPECT_EQ(intervalsOf(shortInterval[0]), (std::vector<std::pair<int, int>>{{3, 3}}));

    // Without a TR above 0 nothing is converted.
    for (int tr : {0, -2000}) {
        std::vector<EditorCondition> kept{condition("A", {{4000, 10000}})};
        EXPECT_FALSE(convertIntervalsToVolumes(kept, static_cast<float>(tr)));
        EXPECT_FALSE(convertIntervalsToMilliseconds(kept, tr));
        EXPECT_EQ(intervalsOf(kept[0]), (std::vector<std::pair<int, int>>{{4000, 10000}}));
    }
}

// Only interval ends count: the reversed interval 151-120 does not lift the result above 150. In
// milliseconds the latest end is divided by the TR, so 301000 / 2000 = 150.5 gives 150. Without a
// TR no division is possible and the end comes back in milliseconds.
TEST(EditorProtocol, LatestIntervalEnd) {
    struct Case {
        const char* name;
        int resolution;
        int tr;
        std::vector<EditorCondition> conditions;
        int expected;
    };
    const std::vector<Case> cases = {
        {"no intervals", 1, 2000, {condition("A", {})}, 0},
        {"volumes", 1, 2000, {condition("A", {{1, 150}}), condition("B", {{151, 120}})}, 150},
        {"milliseconds", 2, 2000, {condition("A", {{0, 4000}}), condition("B", {{299000, 301000}})}, 150},
        {"milliseconds without TR", 2, 0, {condition("A", {{0, 4000}})}, 4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(maxIntervalTimePoint(c.conditions, c.resolution, c.tr), c.expected) << c.name;
}

TEST(EditorProtocol, IntervalsFromSelectedPoints) {
    // Builds a selection of n values where -1 stands for unselected and 0.5 for selected. Indexes
    // count from 0 and must be below n.
    const auto points = [](std::initializer_list<int> selected, int n) {
        QVector<float> values(n, -1.0f);
        for (int i : selected)
            values[i] = 0.5f;
        return values;
    };
    struct Case {
        const char* name;
        QVector<float> points;
        int resolution;
        std::vector<TimeInterval> expected;
    };
    // Both limits of the selected range and a value just outside each: indexes 1 and 2 hold 0 and
    // 1 and form volumes 2-3, while 1.5 and -0.01 stay out.
    QVector<float> bounds(6, -1.0f);
    bounds[1] = 0.0f;
    bounds[2] = 1.0f;
    bounds[3] = 1.5f;
    bounds[4] = -0.01f;
    // A run of selected indexes becomes one interval. Indexes 2 to 4 are volumes 3-5, or 2 * 2000
    // = 4000 to 5 * 2000 = 10000 milliseconds. A run reaching the last point has no unselected
    // value after it and must still be closed, as index 9 of 10 shows.
    const std::vector<Case> cases = {
        {"volumes", points({2, 3, 4, 9}, 10), 1, {{3, 5}, {10, 10}}},
        {"milliseconds", points({2, 3, 4, 9}, 10), 2, {{4000, 10000}, {18000, 20000}}},
        {"nothing selected", points({}, 10), 1, {}},
        {"everything", points({0, 1, 2}, 3), 1, {{1, 3}}},
        {"0 and 1 count as selected", bounds, 1, {{2, 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intervalsFromSelection(c.points, static_cast<int>(c.points.size()), c.resolution, 2000), c.expected)
            << c.name;
}

TEST(EditorProtocol, NewConditionColoursAndNames) {
    // Indexes 9 and 10 expect the same colour: past the end of the palette the last entry is
    // repeated instead of starting over.
    const std::vector<std::array<int, 3>> expected = {{195, 195, 195}, {75, 255, 165}, {40, 150, 255}, {68, 84, 107},
                                                      {122, 107, 79},  {117, 58, 68},  {72, 130, 72},  {34, 42, 107},
                                                      {120, 130, 20},  {117, 40, 68},  {117, 40, 68}};
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(newConditionColor(static_cast<int>(i)), expected[i]) << "index " << i;

    EditorCondition c;
    // An overlong name is shortened to its first 255 characters, without an error.
    c.setName(QString(300, QLatin1Char('x')));
    EXPECT_EQ(c.name, QString(255, QLatin1Char('x')));
}

TEST(EditorProtocol, MillisecondsAsVolumeAndOffset) {
    struct Case {
        const char* name;
        int time;
        int tr;
        int volume;
        int offset;
    };
    // The volume here is the number of whole repetitions before the time, so it counts from 0,
    // unlike the volumes of an interval. 10500 at TR 2000 gives 5 with 500 left over. Without a TR
    // the volume is 0 and the whole time becomes the offset.
    const std::vector<Case> cases = {
        {"start on a volume", 4000, 2000, 2, 0},
        {"half a repetition in", 10500, 2000, 5, 500},
        {"within the first repetition", 700, 2000, 0, 700},
        {"no TR", 700, 0, 0, 700},
    };
    for (const Case& c : cases) {
        const VolumeAndOffset parts = splitMilliseconds(c.time, c.tr);
        EXPECT_EQ(parts.volume, c.volume) << c.name;
        EXPECT_EQ(parts.offset, c.offset) << c.name;
        // Composing multiplies the volume by the TR and adds the offset, so the way back is
        // checked only where there is a TR.
        if (c.tr > 0) {
            EXPECT_EQ(composeMilliseconds(parts.volume, parts.offset, c.tr), c.time) << c.name;
        }
    }
}

TEST(EditorProtocol, EditorLayoutInVolumesAndMilliseconds) {
    EditorProtocol p;
    // The reversed interval 12345-7 is written as it stands; formatting neither sorts nor rejects.
    // Its five digits also overflow the column.
    p.conditions.push_back(condition(QStringLiteral("Rest"), {{1, 10}, {12345, 7}}, {195, 195, 195}));
    // The expected header for default settings; an empty experiment name appears as <untitled>.
    const QByteArray head = "\n"
                            "FileVersion:        2\n\n"
                            "ResolutionOfTime:   Volumes\n\n"
                            "Experiment:         <untitled>\n\n"
                            "BackgroundColor:    0 0 0\n"
                            "TextColor:          255 255 255\n"
                            "TimeCourseColor:    255 255 30\n"
                            "TimeCourseThick:    2\n"
                            "ReferenceFuncColor: 30 200 30\n"
                            "ReferenceFuncThick: 2\n\n"
                            "NrOfConditions:  1\n";
    // Numbers are right-aligned to at least four characters with a blank between them. 12345 is
    // wider and pushes its line to the right instead of being cut.
    EXPECT_EQ(formatEditorPrt(p), head + "\nRest\n2\n   1   10\n12345    7\nColor: 195 195 195\n");

    p.resolutionOfTime = 2;
    // The written version does not follow this field: the expected header still says 2.
    p.fileVersion = 1;
    // Both lists are replaced with two entries each, since they have to stay equally long. In
    // milliseconds the columns are eight wide, and the nine-digit values run over them uncut.
    p.conditions[0].from = {0, 123456789};
    p.conditions[0].to = {3000, 123459999};
    QByteArray msecHead = head;
    msecHead.replace("Volumes", "msec");
    EXPECT_EQ(formatEditorPrt(p), msecHead + "\nRest\n2\n       0     3000\n123456789 123459999\nColor: 195 195 195\n");
}

TEST(EditorProtocol, RoundTripThroughBothReaders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EditorProtocol volumes = threeConditionProtocol();
    EditorProtocol milliseconds = threeConditionProtocol();
    // Converting the intervals does not touch the unit, so it is set separately; otherwise
    // millisecond values would be written under a Volumes header.
    milliseconds.resolutionOfTime = 2;
    ASSERT_TRUE(convertIntervalsToMilliseconds(milliseconds.conditions, 2000));
    for (const EditorProtocol* p : {&volumes, &milliseconds}) {
        const QString path = dir.filePath(p->resolutionOfTime == 1 ? "volumes.prt" : "msec.prt");
        ASSERT_TRUE(writeBytes(path, formatEditorPrt(*p)));
        // Compares the file through the support helper first; parseEditorPrt then reads the same
        // bytes, so both readers have to agree on one text.
        expectEditorPrtReadsBack(path, *p);

        EditorProtocol read;
        QString problem;
        ASSERT_TRUE(parseEditorPrt(readBytes(path), read, problem)) << problem.toStdString();
        EXPECT_EQ(read.fileVersion, 2);
        EXPECT_EQ(read.resolutionOfTime, p->resolutionOfTime);
        EXPECT_EQ(read.experimentName, p->experimentName);
        ASSERT_EQ(read.conditions.size(), p->conditions.size());
        for (size_t c = 0; c < read.conditions.size(); c++) {
            EXPECT_EQ(read.conditions[c].name, p->conditions[c].name);
            EXPECT_EQ(intervalsOf(read.conditions[c]), intervalsOf(p->conditions[c]));
            EXPECT_EQ(read.conditions[c].b, p->conditions[c].b);
        }
    }
}

TEST(EditorProtocol, ReaderTakesDocumentFilesOldFilesAndLongConditions) {
    // A stored run's file: the response section after the conditions is not read.
    EditorProtocol fromDocument;
    QString problem;
    ASSERT_TRUE(parseEditorPrt(readTestData("RunProtocol.prt"), fromDocument, problem)) << problem.toStdString();
    const ProtocolTable golden = goldenRunProtocol();
    ASSERT_EQ(fromDocument.conditions.size(), golden.conditions.size());
    for (size_t c = 0; c < golden.conditions.size(); c++) {
        EXPECT_EQ(fromDocument.conditions[c].name, golden.conditions[c].name);
        ASSERT_EQ(fromDocument.conditions[c].nrOfIntervals(), golden.conditions[c].nrOfIntervals);
        // The golden table's interval count gives the index of its last filled entry, whereas the
        // editor's list ends with its last interval.
        EXPECT_EQ(fromDocument.conditions[c].to.back(),
                  golden.conditions[c].to[static_cast<size_t>(golden.conditions[c].nrOfIntervals - 1)]);
    }

    // Without a version line: volumes, version 1; names lose leading blanks and CR.
    const QByteArray old = "Experiment:   old one\r\nBackgroundColor: 1 2 3\nTextColor: 4 5 6\nTimeCourseColor: 7 8 9\n"
                           "TimeCourseThick: 4\nReferenceFuncColor: 10 11 12\nReferenceFuncThick: 5\n"
                           "NrOfConditions: 1\n\n  Baseline rest\r\n1\n3 4\nColor: 9 9 9\n";
    EditorProtocol read;
    // Set to milliseconds beforehand so that the expected 1 proves the reader sets the unit itself
    // when the file has no such line.
    read.resolutionOfTime = 2;
    ASSERT_TRUE(parseEditorPrt(old, read, problem)) << problem.toStdString();
    EXPECT_EQ(read.fileVersion, 1);
    EXPECT_EQ(read.resolutionOfTime, 1);
    EXPECT_EQ(read.experimentName, QStringLiteral("old one"));
    EXPECT_EQ(read.conditions[0].name, QStringLiteral("Baseline rest"));
    EXPECT_EQ(read.backgroundColor, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(read.referenceFuncThick, 5);

    // More intervals than the document's records hold.
    EditorProtocol many;
    EditorCondition big = condition(QStringLiteral("Many"), {});
    // Single volumes 1, 3, 5 up to 899, which never overlap; 450 of them exceed the 300 that
    // ProtocolCondition accepts.
    for (int k = 0; k < 450; k++)
        big.addInterval(2 * k + 1, 2 * k + 1);
    many.conditions.push_back(big);
    EditorProtocol manyRead;
    ASSERT_TRUE(parseEditorPrt(formatEditorPrt(many), manyRead, problem)) << problem.toStdString();
    EXPECT_EQ(intervalsOf(manyRead.conditions[0]), intervalsOf(big));
}

TEST(EditorProtocol, AFileThatDoesNotFitLeavesTheProtocol) {
    const QByteArray good = formatEditorPrt(threeConditionProtocol());
    struct Case {
        const char* name;
        QByteArray text;
        QString problem;
    };
    // Each faulty text is a valid one with a single replacement. The search strings have to match
    // the formatter's spacing exactly, because a replacement that finds nothing leaves a good
    // file, which would parse.
    QByteArray badColour = good;
    badColour.replace("Color: 75 255 165", "Color: 75 256 165");
    QByteArray badCount = good;
    badCount.replace("NrOfConditions:  3", "NrOfConditions:  4");
    QByteArray badInterval = good;
    badInterval.replace("  11   20", "  11  2x0");
    const std::vector<Case> cases = {
        {"empty file", "", "The file ends before the first key."},
        {"colour out of range", badColour,
         "Line 26: expected a value of the colour of condition \"Left hand tapping\" (a whole number from 0 to 255), "
         "found \"256\"."},
        {"more conditions announced than written", badCount, "The file ends before the name of condition 4."},
        {"interval end not a number", badInterval,
         "Line 25: expected an interval end of condition \"Left hand tapping\" (a whole number from -1000000000 to "
         "1000000000), found \"2x0\"."},
    };
    for (const Case& c : cases) {
        EditorProtocol held = threeConditionProtocol();
        // A marker value the file does not contain. The last three faults lie after the version
        // line, so a reader that stored values while reading would already have overwritten it.
        held.fileVersion = 77;
        QString problem;
        EXPECT_FALSE(parseEditorPrt(c.text, held, problem)) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
        EXPECT_EQ(held.fileVersion, 77) << c.name;
        ASSERT_EQ(held.conditions.size(), 3u) << c.name;
        EXPECT_EQ(intervalsOf(held.conditions[2]), intervalsOf(threeConditionProtocol().conditions[2])) << c.name;
    }
}

} // namespace
