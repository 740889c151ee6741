/*
 * Gets protocol conditions from a file in two ways: through the PRT parser, with failures returned
 * as a message, or through a temporary protocol editor that yields just the names.
 */
#include "app/neurofeedback/NeurofeedbackProtocol.h"

#include "protocol/PrtFile.h"
#include "app/protocol-editor/StimulationProtocolDlg.h"

#include <QFile>

// The message pointer must not be null, since each failure writes through it.
bool readVolumeProtocolConditions(const QString& path, std::vector<ProtocolCondition>& conditions, QString* message) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("ERROR: Can not open protocol file: \"%1\" !").arg(path);
        return false;
    }
    ProtocolTable table;
    PrtBlockStatistics blocks;
    QString problem;
    if (!parsePrt(file.readAll(), PrtReadOptions{}, table, blocks, problem)) {
        *message = QStringLiteral("ERROR: Can not read protocol file: \"%1\" (%2)!").arg(path, problem);
        return false;
    }
    if (table.resolutionOfTime != 1) {
        *message = QStringLiteral("This is a millisecond protocol - only volume-based protocols supported.");
        return false;
    }
    // Moved out only after all checks have passed, so a failure leaves the caller's list as it
    // was.
    conditions = std::move(table.conditions);
    return true;
}

QStringList protocolEditorConditionNames(const QString& path) {
    auto* editor = new StimulationProtocolDlg;
    editor->fileName = path;
    editor->loadStimulationProtocol();
    QStringList names;
    for (const EditorCondition& condition : editor->conditions())
        names << condition.name;
    // Deletion waits for the event loop, so the names are collected first.
    editor->deleteLater();
    return names;
}
