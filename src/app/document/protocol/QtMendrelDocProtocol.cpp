// The document's protocol model and its PRT files: thin wrappers over ProtocolCondition and PrtFile.
#include "app/document/QtMendrelDoc.h"
#include "app/document/protocol/DocumentProtocolCounts.h"

#include "core/FileWaiting.h"
#include "core/MessageBoxes.h"
#include "protocol/PrtFile.h"
#include "core/TextHelpers.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

namespace {

// Moves protocols between the document, the ProtocolTable that the PRT parser and formatter work
// on, and the files. Reading parses into a local table and installs it only on success; writing
// builds a table from the document and formats it. One field list serves both directions. The
// condition lists are the primary data, and NrOfConditions and NrOfResponseConditions must be
// synchronised after each change in their length.
std::array<int, 3> colourOf(const int (&colour)[3]) {
    return {colour[0], colour[1], colour[2]};
}

// Calls visit(document member, table field) for every plain field of the run's protocol table,
// and visitColour(...) for its colours (three ints in the document, an array in the table).
template <typename Doc, typename Table, typename Visit, typename VisitColour>
void forEachProtocolField(Doc& doc, Table& table, Visit visit, VisitColour visitColour) {
    // Each pair serves both reading and writing, so a new table field needs just one line here;
    // without it the value would be neither stored nor restored.
    visit(doc.prtFileVersion, table.fileVersion);
    visit(doc.ResolutionOfTime, table.resolutionOfTime);
    visit(doc.Experiment, table.experimentName);
    visit(doc.TimeCourseThick, table.timeCourseThick);
    visitColour(doc.TimeCourseColor, table.timeCourseColor);
    visit(doc.ReferenceFuncThick, table.referenceFuncThick);
    visitColour(doc.ReferenceFuncColor, table.referenceFuncColor);
    visitColour(doc.BackgroundColor, table.backgroundColor);
    visitColour(doc.TextColor, table.textColor);
    visit(doc.conditions, table.conditions);
    visit(doc.responseConditions, table.responseConditions);
}

// Copies, so the document keeps its conditions while the table is formatted.
ProtocolTable runProtocolTable(const QtMendrelDoc& doc) {
    ProtocolTable table;
    forEachProtocolField(
        doc, table, [](const auto& member, auto& field) { field = member; },
        [](const int(&member)[3], std::array<int, 3>& field) { field = colourOf(member); });
    return table;
}

// The table's condition lists are moved into the document.
void setRunProtocol(QtMendrelDoc& doc, ProtocolTable& table) {
    forEachProtocolField(
        doc, table, [](auto& member, auto& field) { member = std::move(field); },
        [](int(&member)[3], const std::array<int, 3>& field) { setColour(member, field); });
    // Needed because the moved lists bring their own lengths, while the counts still describe the
    // previous protocol.
    syncProtocolCounts(doc);
}

// Gives null for an index outside the list, including the -1 of a condition that was not found.
// The pointer is good only until the list next grows or is cleared.
ProtocolCondition* conditionAt(std::vector<ProtocolCondition>& conditions, int index) {
    if (index < 0 || static_cast<size_t>(index) >= conditions.size())
        return nullptr;
    return &conditions[static_cast<size_t>(index)];
}

} // namespace

// Leaves file names, colours and time resolution alone. The stream readers call it before they
// install header values, since it would otherwise wipe the new conditions and experiment name.
void QtMendrelDoc::resetProtocol() {
    conditions.clear();
    responseConditions.clear();
    syncProtocolCounts(*this);
    hasResponseConditions = false;
    Experiment = QStringLiteral("<untitled>");
}

int QtMendrelDoc::findOrAddCondition(const QString& name) {
    // The leading :: reaches the free function, which this member's own name hides. A negative
    // index means that no condition was found or added, so callers must test it before indexing.
    const int index = ::findOrAddCondition(conditions, name, acceptNewConditions);
    syncProtocolCounts(*this);
    return index;
}

int QtMendrelDoc::findOrAddResponseCondition(const QString& name) {
    const int index = ::findOrAddResponseCondition(responseConditions, name);
    syncProtocolCounts(*this);
    return index;
}

bool QtMendrelDoc::addConditionInterval(int condition, int from, int to) {
    ProtocolCondition* record = conditionAt(conditions, condition);
    // An index without a condition gives false, the same answer as an interval that the condition
    // itself refuses.
    return record && record->addInterval(from, to);
}

bool QtMendrelDoc::addResponseInterval(int responseCondition, int from, int to) {
    ProtocolCondition* record = conditionAt(responseConditions, responseCondition);
    return record && record->addInterval(from, to);
}

void QtMendrelDoc::setLastResponseEvent(int responseCondition, int timeOfResponse, int rt, int accuracy, int omission,
                                        const QString& buttons) {
    if (ProtocolCondition* record = conditionAt(responseConditions, responseCondition))
        ::setLastResponseEvent(*record, timeOfResponse, rt, accuracy, omission, buttons);
}

void QtMendrelDoc::parseConditionColors(const QString& text) {
    std::vector<ConditionColor> entries;
    QString problem;
    // Entries split off before a problem are still applied below; the result only decides about
    // the warning.
    const bool complete = splitConditionColors(text, entries, problem);
    for (const ConditionColor& entry : entries) {
        const int index = findOrAddCondition(entry.name);
        if (index < 0)
            return;
        // Fetched anew for each entry, because adding a condition can move the list's elements and
        // leave an older reference dangling.
        ProtocolCondition& condition = conditions[static_cast<size_t>(index)];
        condition.r = entry.r;
        condition.g = entry.g;
        condition.b = entry.b;
    }
    if (!complete)
        warningMessageBox(QStringLiteral("WARNING: Invalid condition colours ignored!"), problem);
}

void QtMendrelDoc::buildVolumeConditionVector() {
    // The vector is rebuilt on every call, and only then is the flag looked at. With the two tests
    // swapped, the first report of an invalid TR would stop all later rebuilding.
    if (::buildVolumeConditionVector(conditions, ResolutionOfTime, TR, NrOfVolumes, volumeCondition) ||
        invalidTRReported)
        return;
    invalidTRReported = true;
    warningMessageBox(QStringLiteral("ERROR: Invalid repetition time (TR) of %1 ms!").arg(static_cast<double>(TR)),
                      QStringLiteral("The protocol's times in milliseconds can not be converted to volumes; every "
                                     "volume keeps the first condition."));
}

// A file that can not be opened clears ProtocolFile, whereas one that opens but does not parse
// keeps its name and leaves the current protocol in place.
bool QtMendrelDoc::readPRTFile() {
    if (!isFileReadable(ProtocolFile)) {
        warningMessageBox(projectType == QLatin1String(".vmr")
                              ? QStringLiteral("ERROR: Unable to open protocol file!")
                              : QStringLiteral("ERROR: Unable to open referenced protocol file > %1 < for reading!")
                                    .arg(ProtocolFile));
        ProtocolFile.clear();
        return false;
    }
    QFile file(ProtocolFile);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("ERROR: Unable to open protocol file!"));
        ProtocolFile.clear();
        return false;
    }
    PrtReadOptions options;
    // Response conditions are taken from the file only when a finished run is loaded again.
    options.readResponses = reloadingStoredRun;
    PrtBlockStatistics blocks;
    QString problem;
    try {
        ProtocolTable table;
        if (!parsePrt(file.readAll(), options, table, blocks, problem)) {
            warningMessageBox(QStringLiteral("ERROR: Invalid protocol file > %1 <!").arg(ProtocolFile), problem);
            return false;
        }
        setRunProtocol(*this, table);
    } catch (const std::bad_alloc&) {
        warningMessageBox(QStringLiteral("FATAL ERROR: Insufficient memory!"));
        fatalExit();
    }
    // A negative offset stands for no value and keeps the present segmentOffset.
    if (blocks.offset >= 0)
        segmentOffset = blocks.offset;
    if (reloadingStoredRun) {
        hasResponseConditions = !responseConditions.empty();
        // Twice the mean block length, with the mean rounded to a whole number first: a sum of 47
        // over 4 blocks is 11.75, rounds to 12 and gives 24. The count test also prevents a
        // division by zero.
        if (blocks.count > 0)
            segmentSize = 2 * static_cast<int>(static_cast<double>(blocks.lengthSum) / blocks.count + 0.5);
    }
    return true;
}

// Fills only the analysis copy of the conditions, with its count, version and time resolution. The
// run's own protocol and ProtocolFile stay untouched, and the table's colours and response
// conditions are dropped.
bool QtMendrelDoc::readAnalysisProtocol(const QString& fileName) {
    QString path = fileName;
    if (!isFileReadable(path)) {
        // Second try with the name that getFileName extracts, for a stored path that does not
        // exist here.
        path = getFileName(fileName);
        if (!isFileReadable(path)) {
            warningMessageBox(
                QStringLiteral("Unable to open referenced protocol file > %1 < for reading!").arg(fileName));
            return false;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warningMessageBox(QStringLiteral("Can not open protocol file: \"%1\" !").arg(path));
        return false;
    }
    PrtReadOptions options;
    options.keepExperimentName = false;
    PrtBlockStatistics blocks;
    QString problem;
    try {
        ProtocolTable table;
        if (!parsePrt(file.readAll(), options, table, blocks, problem)) {
            warningMessageBox(QStringLiteral("ERROR: Invalid protocol file > %1 <!").arg(path), problem);
            return false;
        }
        analysisConditions = std::move(table.conditions);
        analysisNrOfConditions = static_cast<int>(analysisConditions.size());
        analysisFileVersion = table.fileVersion;
        analysisResolutionOfTime = table.resolutionOfTime;
    } catch (const std::bad_alloc&) {
        criticalMessageBox(QStringLiteral("Insufficient memory!"), QStringLiteral("Kestrion needs to close..."));
        fatalExit();
    }
    return true;
}

void QtMendrelDoc::writePRTFile() {
    // The stored name of an untitled experiment; it stays empty when no file could be made.
    const bool untitled = Experiment.isEmpty();
    if (untitled)
        Experiment = QStringLiteral("<untitled>");
    const FileWriteStatus status =
        writeFileOrWarn(ProtocolFile, formatPrt(runProtocolTable(*this)), QStringLiteral("ERROR: Unable to open protocol file!"),
                        QStringLiteral("ERROR: Unable to write protocol file > %1 <!").arg(ProtocolFile));
    // Without a file the document must not go on naming one. A failure while writing, in contrast,
    // keeps ProtocolFile and the experiment name.
    if (status == FileWriteStatus::OpenFailed) {
        ProtocolFile.clear();
        if (untitled)
            Experiment.clear();
    }
}

void QtMendrelDoc::saveProtocolOfRun() {
    QString name;
    // Stream sources come first: their conditions were collected during the run, so the new file
    // is named after the run and not after a PRT file.
    if (namesFile(TDatFile) || namesFile(RealTimeProtocol)) {
        const qsizetype dot = fmrFileName.lastIndexOf(QLatin1Char('.'));
        // Only the last dot counts, so "run.01.fmr" becomes "run.01.prt". A name without a dot
        // falls back to the fixed one.
        name = dot < 0 ? QStringLiteral("realtime.prt") : fmrFileName.left(dot) + QStringLiteral(".prt");
    } else if (namesFile(ProtocolFile)) {
        name = getFileName(ProtocolFile);
    } else {
        // A run without any protocol source has no protocol to store.
        return;
    }
    // The parts are joined as they are, so TargetFolder must end with a separator. From here on
    // the document refers to the file in the target folder and no longer to its source.
    ProtocolFile = TargetFolder + name;
    writePRTFile();
}
