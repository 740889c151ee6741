/*
 * Holds the editor's rules as plain functions over strings, indexes and RunSettings, without any
 * state of their own. The data-type functions share one filtered row list, so an index from one of
 * them means the same entry in the others. The protocol functions keep the file in one of three
 * members, chosen by suffix, and pick the one to show. The checks return an empty string for an
 * acceptable value and otherwise the message for the user.
 */
#include "settings/SettingsEditorFields.h"

#include "core/TextHelpers.h"

#include <QLocale>

#include <cmath>
#include <iterator>
#include <vector>

namespace {

// The position is the combo index, so "DICOM" is 0 and "SIEMENS_IMA" is 6. Entries must be in
// upper case, because editorInplaneTypeIndex compares them with an upper-cased value.
constexpr const char* inplaneTypes[] = {"DICOM",      "GE_EXCITE_DICOM", "GE_I", "GE_MR", "PHILIPS_ANALYZE_DRIN",
                                        "ANALYZE_NW", "SIEMENS_IMA"};

// The rows the editor offers, in the table's order.
std::vector<const ScannerDataTypeRow*> editorDataTypeRows() {
    // The pointers lead into the table that scannerDataTypes() gives out, so that table must
    // outlive them. Rows without an editorItem are skipped, which makes an index here differ from
    // the row's place in the table.
    std::vector<const ScannerDataTypeRow*> rows;
    for (const ScannerDataTypeRow& row : scannerDataTypes()) {
        if (row.editorItem)
            rows.push_back(&row);
    }
    return rows;
}

} // namespace

QStringList editorDataTypeItems() {
    QStringList items;
    for (const ScannerDataTypeRow* row : editorDataTypeRows())
        items << QString::fromLatin1(row->editorItem);
    return items;
}

// Compares with the row's name, the value stored in the file, and not with the text the combo
// shows. Only the argument is upper-cased, so a table name with small letters would never match.
int editorDataTypeIndex(const QString& dataType) {
    const QString upper = dataType.toUpper();
    const std::vector<const ScannerDataTypeRow*> rows = editorDataTypeRows();
    for (int i = 0; i < int(rows.size()); ++i) {
        if (upper == QLatin1String(rows[i]->name))
            return i;
    }
    return -1;
}

const ScannerDataTypeRow* editorDataTypeRow(int index) {
    const std::vector<const ScannerDataTypeRow*> rows = editorDataTypeRows();
    return index >= 0 && index < int(rows.size()) ? rows[index] : nullptr;
}

// An index outside the list, such as the -1 of editorDataTypeIndex, gives an empty name.
QString editorDataTypeName(int index) {
    const std::vector<const ScannerDataTypeRow*> rows = editorDataTypeRows();
    if (index < 0 || index >= int(rows.size()))
        return QString();
    return QString::fromLatin1(rows[index]->name);
}

QStringList editorInplaneTypeItems() {
    QStringList items;
    for (const char* type : inplaneTypes)
        items << QString::fromLatin1(type);
    return items;
}

int editorInplaneTypeIndex(const QString& inplaneType) {
    const QString upper = inplaneType.toUpper();
    for (int i = 0; i < int(std::size(inplaneTypes)); ++i) {
        if (upper == QLatin1String(inplaneTypes[i]))
            return i;
    }
    return -1;
}

// Looks for the last dot in the whole path, so "run.1/faces" has the suffix "1/faces" and counts
// as a stimulation protocol, as does a path without a dot or an empty one.
ProtocolSource protocolSourceOfFile(const QString& path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    if (suffix == QLatin1String("tdat"))
        return ProtocolSource::TDat;
    if (suffix == QLatin1String("rtp"))
        return ProtocolSource::RealTime;
    return ProtocolSource::Stimulation;
}

// An empty path counts as a stimulation protocol and so clears all three members.
void setProtocolSource(RunSettings& settings, const QString& path) {
    const ProtocolSource source = protocolSourceOfFile(path);
    settings.TDatFile = source == ProtocolSource::TDat ? path : QString();
    settings.RealTimeProtocol = source == ProtocolSource::RealTime ? path : QString();
    settings.StimulationProtocol = source == ProtocolSource::Stimulation ? path : QString();
}

// The order must match the one in which the run settings writer chooses its protocol key;
// otherwise the editor would show a file other than the one saved.
ShownProtocolSource shownProtocolSource(const RunSettings& settings) {
    if (!settings.TDatFile.isEmpty())
        return {QStringLiteral("TDATFile:"), settings.TDatFile};
    if (!settings.RealTimeProtocol.isEmpty())
        return {QStringLiteral("RealTimeProtocol:"), settings.RealTimeProtocol};
    return {QStringLiteral("StimulationProtocol:"), settings.StimulationProtocol};
}

// "run.KSR" stays as it is, while "run.v2" becomes "run.v2.ksr": another suffix is kept, not
// replaced.
QString completedSettingsFileName(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0 && name.mid(dot + 1).toLower() == QLatin1String("ksr"))
        return name;
    return name + QStringLiteral(".ksr");
}

QString slicePrefixOfProjectName(const QString& projectName) {
    return removeFileExtension(projectName) + QLatin1Char('-');
}

void applyNewSettingsFileDefaults(RunSettings& s, const QString& settingsDirectory) {
    s.FileVersion = 1;
    // Must be cleared, since formatRunSettingsFile refuses multi-run settings and the new file
    // could not be saved.
    s.multiRun = false;
    s.title = QStringLiteral("untitled");
    s.ParadigmHelpFile.clear();
    s.IFISfMRIAnalysisTests = QStringLiteral("tdat");
    s.IFISfMRIAnalysisOptions = QStringLiteral("tdat");
    s.dataByteOrder = 1;
    s.WatchFolder = settingsDirectory;
    s.TargetFolder = settingsDirectory;
    s.FeedbackTargetFolder = settingsDirectory;
    s.DicomFirstVolumeNr = 1;
    s.DicomFirstImageNr = 1;
    s.SiemensPatientID = 1;
    s.SiemensFirstStudyNr = 1;
    s.firstImageNr = 1;
    // A real-time protocol stays: the editor and the writer prefer it to the other two.
    if (!s.TDatFile.isEmpty()) {
        s.TDatFile = QStringLiteral("untitled.tdat");
        s.StimulationProtocol.clear();
    } else {
        s.StimulationProtocol = QStringLiteral("untitled.prt");
        s.TDatFile.clear();
    }
    // The prefix that slicePrefixOfProjectName gives for the project name below; change the two
    // together.
    s.SlicePrefix = QStringLiteral("untitled-");
    s.ProjectName = QStringLiteral("untitled");
}

// Six digits hide the float's rounding: 3.3f is about 3.29999995 as a double and is shown as
// "3.3".
QString thicknessFieldText(float value) {
    return QString::asprintf("%g", static_cast<double>(value));
}

QString settingsEditorHelpPage() {
    return QStringLiteral("qthelp://org.kestrion.usersguide/doc/settings.html");
}

namespace {

// Ten digits let a limit such as 2147483647 appear in full; with the default of six it would read
// 2.14748e+09.
QString rangeNumberText(double value) {
    return QString::number(value, 'g', 10);
}

QString rangeText(const EditorRange& range) {
    const QString kind = range.whole ? QStringLiteral("a whole number") : QStringLiteral("a number");
    if (!range.minimumIncluded)
        return QStringLiteral("%1 above %2 and at most %3")
            .arg(kind, rangeNumberText(range.minimum), rangeNumberText(range.maximum));
    return QStringLiteral("%1 from %2 to %3").arg(kind, rangeNumberText(range.minimum), rangeNumberText(range.maximum));
}

} // namespace

// Surrounding spaces are ignored, and the C locale makes '.' the decimal sign whatever the
// system's language. For a number above 0 and at most 10, "0.5" gives an empty result, while "0"
// and "11" give the message.
QString editorNumberProblem(const QString& setting, const QString& text, const EditorRange& range) {
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return QStringLiteral("ERROR: \"%1\" is empty: enter %2.").arg(setting, rangeText(range));
    bool isNumber = false;
    double value = 0.0;
    if (range.whole)
        value = static_cast<double>(QLocale::c().toLongLong(typed, &isNumber));
    else
        value = QLocale::c().toDouble(typed, &isNumber);
    const bool aboveMinimum = range.minimumIncluded ? value >= range.minimum : value > range.minimum;
    if (isNumber && std::isfinite(value) && aboveMinimum && value <= range.maximum)
        return QString();
    return QStringLiteral("ERROR: \"%1\" must be %2, not \"%3\".").arg(setting, rangeText(range), typed);
}

QString editorEmptyFieldProblem(const QString& setting) {
    return QStringLiteral("ERROR: \"%1\" must not be empty.").arg(setting);
}

QString projectNameProblem(const QString& projectName) {
    // The folder part is removed first, so "/data/.faces" is judged as ".faces" and refused, while
    // a dot in a folder name does no harm. A name of spaces alone counts as empty.
    const QString name = getFileName(projectName).trimmed();
    if (name.isEmpty())
        return QStringLiteral("ERROR: \"ProjectName\" is empty: the run's files would be named \".fmr\", \".stc\", "
                              "\".glm\" and so on, and a folder listing hides such names. Give the run a project "
                              "name.");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("ERROR: \"ProjectName\" \"%1\" begins with a dot: the run's files would begin with it "
                              "too, and a folder listing hides such names. Give the run a name that begins with "
                              "another character.")
            .arg(name);
    return QString();
}
