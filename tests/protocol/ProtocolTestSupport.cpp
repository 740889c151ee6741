/*
 * Supplies the protocol tests with a known table, the bytes of stored test files, small file and
 * text changes, and comparisons that report the field that differs. goldenRunProtocol is the
 * in-memory counterpart of the stored golden file, so a change to one needs the same change to the
 * other. The comparing helpers use fatal assertions on sizes before they index; such a failure
 * leaves just the helper, and the calling test goes on.
 */
#include "ProtocolTestSupport.h"

#include <QFile>

// The two conditions alternate in blocks of 10 volumes and together cover 1 to 50 without a gap.
// The response condition gets no name here.
ProtocolTable goldenRunProtocol() {
    ProtocolTable table;
    table.experimentName = "Faces and houses";
    table.conditions.resize(2);
    ProtocolCondition& rest = table.conditions[0];
    rest.name = "Rest";
    rest.addInterval(1, 10);
    rest.addInterval(21, 30);
    rest.addInterval(41, 50);
    rest.r = rest.g = rest.b = 160;
    ProtocolCondition& faces = table.conditions[1];
    faces.name = "Faces";
    faces.addInterval(11, 20);
    faces.addInterval(31, 40);
    faces.r = 255;
    faces.g = 80;
    faces.b = 40;
    table.responseConditions.resize(1);
    ProtocolCondition& responses = table.responseConditions[0];
    responses.addInterval(12, 13);
    // Works on the interval added just before, so each call has to follow its own addInterval. The
    // second event is an omission, with -1 as reaction time and no button.
    setLastResponseEvent(responses, 12, 640, 1, 0, "1");
    responses.addInterval(33, 34);
    setLastResponseEvent(responses, 33, -1, 0, 1, "");
    return table;
}

QByteArray readTestData(const QString& name) {
    QFile file(QStringLiteral(KESTRION_SOURCE_DIR "/tests/protocol/data/") + name);
    // A fatal assertion can't be used in a function that returns a value. If the file doesn't
    // open, the test is marked as failed and the caller gets an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

void expectSameConditions(const std::vector<ProtocolCondition>& actual, const std::vector<ProtocolCondition>& expected,
                          bool withResponses) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t c = 0; c < actual.size(); c++) {
        SCOPED_TRACE(c);
        const ProtocolCondition& a = actual[c];
        const ProtocolCondition& e = expected[c];
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.r, e.r);
        EXPECT_EQ(a.g, e.g);
        EXPECT_EQ(a.b, e.b);
        // Has to hold before the loop, which indexes both conditions with the count of one of
        // them.
        ASSERT_EQ(a.nrOfIntervals, e.nrOfIntervals);
        for (size_t k = 0; k < static_cast<size_t>(a.nrOfIntervals); k++) {
            EXPECT_EQ(a.from[k], e.from[k]) << k;
            EXPECT_EQ(a.to[k], e.to[k]) << k;
            if (withResponses) {
                EXPECT_EQ(a.timeOfResponse[k], e.timeOfResponse[k]) << k;
                EXPECT_EQ(a.rt[k], e.rt[k]) << k;
                EXPECT_EQ(a.accuracy[k], e.accuracy[k]) << k;
                EXPECT_EQ(a.omission[k], e.omission[k]) << k;
                EXPECT_EQ(a.buttons[k], e.buttons[k]) << k;
            }
        }
    }
}

void expectSameTable(const ProtocolTable& actual, const ProtocolTable& expected, bool withResponses) {
    EXPECT_EQ(actual.fileVersion, expected.fileVersion);
    EXPECT_EQ(actual.resolutionOfTime, expected.resolutionOfTime);
    EXPECT_EQ(actual.experimentName, expected.experimentName);
    EXPECT_EQ(actual.timeCourseThick, expected.timeCourseThick);
    EXPECT_EQ(actual.timeCourseColor, expected.timeCourseColor);
    EXPECT_EQ(actual.referenceFuncThick, expected.referenceFuncThick);
    EXPECT_EQ(actual.referenceFuncColor, expected.referenceFuncColor);
    EXPECT_EQ(actual.backgroundColor, expected.backgroundColor);
    EXPECT_EQ(actual.textColor, expected.textColor);
    expectSameConditions(actual.conditions, expected.conditions, withResponses);
    if (withResponses)
        expectSameConditions(actual.responseConditions, expected.responseConditions, true);
}

void appendToFile(const QString& path, const QByteArray& bytes) {
    // The file is closed when this object goes out of scope, so the bytes are written out by the
    // time the function returns. Tests that follow a growing file depend on that.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray withCrLf(const QByteArray& text) {
    QByteArray converted = text;
    // Expects plain line feeds; a text that already has CR LF would end up with two carriage
    // returns.
    converted.replace("\n", "\r\n");
    return converted;
}

void expectIntervals(const ProtocolCondition& condition, const std::vector<std::pair<int, int>>& intervals) {
    ASSERT_EQ(condition.nrOfIntervals, static_cast<int>(intervals.size())) << condition.name.toStdString();
    for (size_t k = 0; k < intervals.size(); k++) {
        EXPECT_EQ(condition.from[k], intervals[k].first) << k;
        EXPECT_EQ(condition.to[k], intervals[k].second) << k;
    }
}
