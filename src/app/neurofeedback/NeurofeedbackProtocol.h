#pragma once
// The conditions of a volume-based protocol file, read for the neurofeedback windows when no run
// document holds them (the "StimulationProtocol" run setting).

#include "protocol/ProtocolCondition.h"

#include <QString>
#include <QStringList>

#include <vector>

// False with the message to show when the file can not be opened, does not parse or is a
// millisecond protocol; conditions is then unchanged.
bool readVolumeProtocolConditions(const QString& path, std::vector<ProtocolCondition>& conditions, QString* message);

// The condition names that the protocol editor's reader takes from the file (its own messages
// when it can not), through a hidden editor that is released afterwards.
QStringList protocolEditorConditionNames(const QString& path);
