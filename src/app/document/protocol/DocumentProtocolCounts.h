#pragma once
// Small steps that both the protocol-file and the stream operations of the document take.

#include "app/document/QtMendrelDoc.h"

#include <algorithm>
#include <array>

// The document's condition counts follow its condition lists.
inline void syncProtocolCounts(QtMendrelDoc& doc) {
    doc.NrOfConditions = static_cast<int>(doc.conditions.size());
    doc.NrOfResponseConditions = static_cast<int>(doc.responseConditions.size());
}

inline void setColour(int (&colour)[3], const std::array<int, 3>& value) {
    std::copy(value.begin(), value.end(), colour);
}
