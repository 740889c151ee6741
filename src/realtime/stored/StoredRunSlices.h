#pragma once
// One slice of every volume of another stored run, for the analyses that read several runs: from
// its per-slice file "<prefix><slice>.stc" when there is one, else from the one-file form that this
// system writes ("<prefix>.stc", the prefix without a trailing '-').

#include "core/formats/StcFile.h"

#include <QString>

#include <cstdint>

// slice is 1-based; images[0 .. volumes-1] receive rows x columns samples each.
StcStatus readStoredRunSlice(const QString& folder, const QString& prefix, int slice, int volumes, int rows,
                             int columns, uint16_t* const* images);
// The message of a failed read of that run's slice.
QString storedRunSliceFailureText(StcStatus status, const QString& folder, const QString& prefix, int slice);
