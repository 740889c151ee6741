#pragma once
// The rules of the run settings editor that need no window: its data-type and in-plane type lists,
// the protocol member a file name goes to, the names Save As completes, the defaults of a new file,
// the automatic slice prefix, and the checks of typed values.

#include "settings/RunSettings.h"

#include <QString>
#include <QStringList>

// The data-type combo's entries, in their order.
QStringList editorDataTypeItems();
// The entry of a DataType value (compared without regard to case), -1 when the editor has none
// (GE_STANFORD, or a name the reader does not know).
int editorDataTypeIndex(const QString& dataType);
// The DataType value written for an entry: the entry's text, except "GE_X_DICOM" for "GE_EXCITE".
QString editorDataTypeName(int index);
// The scanner data type of an entry, null for an index without one.
const ScannerDataTypeRow* editorDataTypeRow(int index);

// The in-plane overlay type combo's entries, in their order.
QStringList editorInplaneTypeItems();
// The entry of an OverlayInplaneDataType value (without regard to case), -1 when none matches.
int editorInplaneTypeIndex(const QString& inplaneType);

enum class ProtocolSource { TDat, RealTime, Stimulation };
// By the suffix, without regard to case: "tdat", "rtp", anything else a stimulation protocol.
ProtocolSource protocolSourceOfFile(const QString& path);
// Makes path the one protocol member of its kind and empties the other two.
void setProtocolSource(RunSettings& settings, const QString& path);
// The member the editor shows: TDatFile, else RealTimeProtocol, else StimulationProtocol, with
// the label of that member ("TDATFile:", ...).
struct ShownProtocolSource {
    QString label;
    QString path;
};
ShownProtocolSource shownProtocolSource(const RunSettings& settings);

// A Save As name: ".ksr" appended unless its suffix already is "ksr" in any case.
QString completedSettingsFileName(const QString& name);
// The slice prefix that follows a project name: the name without its extension, then "-".
QString slicePrefixOfProjectName(const QString& projectName);
// The settings a new file starts with; every other field keeps its value.
void applyNewSettingsFileDefaults(RunSettings& settings, const QString& settingsDirectory);
// The text of a thickness field: at most six significant digits, no trailing zeros.
QString thicknessFieldText(float value);
// The user's guide page on the settings editor, in the program's help collection.
QString settingsEditorHelpPage();

// The values a numeric field accepts.
struct EditorRange {
    double minimum = 0.0;
    double maximum = 0.0;
    bool whole = true;           // integers only
    bool minimumIncluded = true; // false: the value must lie above the minimum
};
// Empty when the text is a number of the range; otherwise the message, naming the setting.
QString editorNumberProblem(const QString& setting, const QString& text, const EditorRange& range);
// The message for a required field left empty.
QString editorEmptyFieldProblem(const QString& setting);
// Empty when the files a run stores under this project name are visible in a folder listing;
// otherwise why they would not be (an empty name, or one whose file part begins with a dot).
QString projectNameProblem(const QString& projectName);
