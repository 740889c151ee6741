/*
 * Builds protocol tables and file texts for tests and compares protocols field by field through
 * GoogleTest. expectSameTable() passes its condition lists on to expectSameConditions(), and
 * expectEditorPrtReadsBack() checks one file twice, with parsePrt() and with a reference script
 * that gets a JSON description of the expected content. Counts are checked with ASSERT before
 * elements are indexed. A failed ASSERT leaves only the helper it stands in, so a caller that must
 * stop has to check for fatal failures itself.
 */
#include "support/ProtocolTestSupport.h"

#include "protocol/EditorProtocol.h"
#include "protocol/PrtFile.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The two conditions cover 1 to 50 without gap or overlap: Rest has 1-10, 21-30 and 41-50, Faces
// has 11-20 and 31-40. Fields not set here keep the defaults of ProtocolTable.
ProtocolTable goldenRunProtocol() {
    ProtocolTable table;
    table.experimentName = "Faces and houses";
    // Both conditions are created before references to them are taken; growing the vector later
    // could leave those references dangling.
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
    // The call names no interval, so it has to follow the addInterval it belongs to. The two
    // events differ in each argument, which makes values swapped between them visible.
    setLastResponseEvent(responses, 12, 640, 1, 0, "1");
    responses.addInterval(33, 34);
    setLastResponseEvent(responses, 33, -1, 0, 1, "");
    return table;
}

// The file is found from the source directory compiled in as a string literal, not from the
// current folder, which tests may change. EXPECT is used because ASSERT cannot return from a
// function with a result; when opening fails, the test is marked as failed and the caller gets an
// empty array.
QByteArray readTestData(const QString& name) {
    QFile file(QStringLiteral(KESTRION_SOURCE_DIR "/tests/protocol/data/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

void expectSameConditions(const std::vector<ProtocolCondition>& actual, const std::vector<ProtocolCondition>& expected,
                          bool withResponses) {
    // Fatal, because the loop counts by actual and indexes expected with the same number.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t c = 0; c < actual.size(); c++) {
        // Adds the condition's index to the messages of failures below, which themselves stream
        // only the interval index.
        SCOPED_TRACE(c);
        const ProtocolCondition& a = actual[c];
        const ProtocolCondition& e = expected[c];
        EXPECT_EQ(a.name, e.name);
        EXPECT_EQ(a.r, e.r);
        EXPECT_EQ(a.g, e.g);
        EXPECT_EQ(a.b, e.b);
        // The interval lists run in parallel and are indexed up to this count, so a difference
        // ends the comparison here.
        ASSERT_EQ(a.nrOfIntervals, e.nrOfIntervals);
        for (size_t k = 0; k < static_cast<size_t>(a.nrOfIntervals); k++) {
            EXPECT_EQ(a.from[k], e.from[k]) << k;
            EXPECT_EQ(a.to[k], e.to[k]) << k;
            // Without responses these lists are not touched, so they may differ or be empty.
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
    // A fatal mismatch inside this call does not stop this function; the response conditions are
    // still compared.
    expectSameConditions(actual.conditions, expected.conditions, withResponses);
    if (withResponses)
        expectSameConditions(actual.responseConditions, expected.responseConditions, true);
}

// Append mode keeps the existing content and creates the file if it is absent.
void appendToFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray facesRunTdatHeader(bool withContrastTable) {
    QByteArray header = "HEADER TDATFILEVERSION 5\n"
                        "HEADER SCANNERVOLUMEDURATION 2000\n"
                        "HEADER RUNCONDITION FacesRun\n"
                        "HEADER FMRIANALYSISOPTIONS Rest:10,10,10;\n"
                        "HEADER MOTIONCORRECTION 1\n"
                        "HEADER RESPONSEWINDOWFORMAT 0\n"
                        "HEADER FMRIANALYSISTESTS glm:Stim\n"
                        "HEADER CONDITIONTABLEBEGIN 1\n"
                        "Nr Name Colour Model\n"
                        "HEADER CONDITIONTABLE CONDITION 1 Rest x 100,100,100 YES\n"
                        "HEADER CONDITIONTABLE CONDITION 2 Faces x 255,0,0 YES\n"
                        "HEADER CONDITIONTABLE CONDITIONTABLEEND\n";
    // The contrast table goes between the condition table and the run start. Its weights, -1 for
    // Rest and 1 for Faces, refer to conditions by the names declared above.
    if (withContrastTable)
        header += "HEADER CONTRASTTABLEBEGIN 1\n"
                  "Nr Name Colour Weights\n"
                  "HEADER CONTRASTTABLE CONTRAST 1 FacesVsRest 0,255,0 w w -1 Rest 1 Faces\n"
                  "HEADER CONTRASTTABLE CONTRASTTABLEEND\n";
    // The run start closes the header in both variants, so event lines can be appended directly.
    return header + "0 SCAN RUNSTART\n";
}

// Expects bare line feeds: a text that already has Windows line ends would get a second carriage
// return.
QByteArray withCrLf(const QByteArray& text) {
    QByteArray converted = text;
    converted.replace("\n", "\r\n");
    return converted;
}

void expectIntervals(const ProtocolCondition& condition, const std::vector<std::pair<int, int>>& intervals) {
    // Checked first, since the loop indexes the condition's lists by the length of intervals.
    ASSERT_EQ(condition.nrOfIntervals, static_cast<int>(intervals.size())) << condition.name.toStdString();
    for (size_t k = 0; k < intervals.size(); k++) {
        EXPECT_EQ(condition.from[k], intervals[k].first) << k;
        EXPECT_EQ(condition.to[k], intervals[k].second) << k;
    }
}

namespace {

QJsonArray colourJson(int r, int g, int b) {
    return QJsonArray{r, g, b};
}

// Forwards to the overload above, so colours held as arrays and as separate r, g and b values get
// the same JSON form, a list of three numbers.
QJsonArray colourJson(const std::array<int, 3>& colour) {
    return colourJson(colour[0], colour[1], colour[2]);
}

} // namespace

// The file at path must already be written from protocol. Besides reading it, the function leaves
// a JSON file next to it, so the folder has to be writable.
void expectEditorPrtReadsBack(const QString& path, const EditorProtocol& protocol) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray text = file.readAll();

    ProtocolTable table;
    PrtBlockStatistics blocks;
    QString problem;
    ASSERT_TRUE(parsePrt(text, PrtReadOptions(), table, blocks, problem)) << problem.toStdString();
    // The version is a fixed expectation, here and in the JSON below; it is not taken from
    // protocol.
    EXPECT_EQ(table.fileVersion, 2);
    EXPECT_EQ(table.resolutionOfTime, protocol.resolutionOfTime);
    EXPECT_EQ(table.experimentName, protocol.experimentName);
    EXPECT_EQ(table.backgroundColor, protocol.backgroundColor);
    EXPECT_EQ(table.textColor, protocol.textColor);
    EXPECT_EQ(table.timeCourseColor, protocol.timeCourseColor);
    EXPECT_EQ(table.timeCourseThick, protocol.timeCourseThick);
    EXPECT_EQ(table.referenceFuncColor, protocol.referenceFuncColor);
    EXPECT_EQ(table.referenceFuncThick, protocol.referenceFuncThick);
    ASSERT_EQ(table.conditions.size(), protocol.conditions.size());
    for (size_t c = 0; c < protocol.conditions.size(); c++) {
        const EditorCondition& expected = protocol.conditions[c];
        const ProtocolCondition& read = table.conditions[c];
        EXPECT_EQ(read.name, expected.name) << "condition " << c;
        // Has to hold before the loop, which indexes the lists that were read by the expected
        // number of intervals.
        ASSERT_EQ(read.nrOfIntervals, expected.nrOfIntervals()) << "condition " << c;
        for (size_t k = 0; k < expected.from.size(); k++) {
            EXPECT_EQ(read.from[k], expected.from[k]) << "condition " << c << " interval " << k;
            EXPECT_EQ(read.to[k], expected.to[k]) << "condition " << c << " interval " << k;
        }
        // The parentheses around each array keep the macro from splitting its arguments at the
        // commas inside the braces.
        EXPECT_EQ((std::array<int, 3>{read.r, read.g, read.b}),
                  (std::array<int, 3>{expected.r, expected.g, expected.b}));
    }

    // The description is built from protocol and not from the table just parsed. An error that the
    // writer and parsePrt() share would pass the checks above, but the script can still notice it.
    QJsonObject description;
    description["fileVersion"] = 2;
    description["resolutionOfTime"] = protocol.resolutionOfTime;
    description["experimentName"] = protocol.experimentName;
    description["backgroundColor"] = colourJson(protocol.backgroundColor);
    description["textColor"] = colourJson(protocol.textColor);
    description["timeCourseColor"] = colourJson(protocol.timeCourseColor);
    description["timeCourseThick"] = protocol.timeCourseThick;
    description["referenceFuncColor"] = colourJson(protocol.referenceFuncColor);
    description["referenceFuncThick"] = protocol.referenceFuncThick;
    QJsonArray conditions;
    // Conditions and intervals keep their order, and an interval becomes a pair such as [11, 20].
    for (const EditorCondition& condition : protocol.conditions) {
        QJsonArray intervals;
        for (size_t k = 0; k < condition.from.size(); k++)
            intervals.append(QJsonArray{condition.from[k], condition.to[k]});
        conditions.append(QJsonObject{{"name", condition.name},
                                      {"intervals", intervals},
                                      {"color", colourJson(condition.r, condition.g, condition.b)}});
    }
    description["conditions"] = conditions;
    // The suffix is appended to the whole name: run.prt gives run.prt.json.
    const QString jsonPath = path + QStringLiteral(".json");
    QFile json(jsonPath);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(description).toJson());
    // Closing flushes the buffered bytes; the script is another reader of the file and could
    // otherwise find it incomplete.
    json.close();
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/protocol/reference/check_editor_prt.py"), {path, jsonPath});
    // The script's output becomes the failure message, so its own account of the difference
    // appears in the test log.
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}
