#pragma once
// The pieces every PRT reader and writer shares (the document's and the protocol editor's). A
// reader relies on the order of the items, never on their keys; each read fails with the word
// reader's problem text.

#include "protocol/ProtocolCondition.h"
#include "protocol/ProtocolText.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <span>

// Version, time unit, experiment name (its first word and the rest of that line) and display
// values; header is unchanged on failure.
bool readPrtHeader(ProtocolWords& words, PrtHeader& header);
// The next word followed directly by the rest of its line (without the line end).
bool readPrtName(ProtocolWords& words, const QString& what, QString& name);
bool readPrtKeyAndInteger(ProtocolWords& words, const QString& what, int min, int max, int& value);
// One interval's start and end.
bool readPrtInterval(ProtocolWords& words, const QString& which, int& start, int& end);

QByteArray prtColourText(const std::array<int, 3>& colour);
// The lines before "NrOfConditions:" (the editor's layout has no empty line after TextColor).
QByteArray formatPrtHeader(const PrtHeader& header, bool emptyLineAfterTextColor);
// One condition: empty line, name, interval count, the intervals (each number right-justified in
// at least width characters, one blank between) and its "Color: " line.
QByteArray formatPrtCondition(const QString& name, std::span<const int> from, std::span<const int> to, int width,
                              const std::array<int, 3>& colour);
