#pragma once
// The stored run that the data-file seeds describe and the fuzz target reads them for: a 4 x 3 x 2
// grid, six volumes, two predictors.

#include "core/VolumeGrid.h"

namespace fuzzrun {

inline constexpr VolumeGrid grid{4, 3, 2};
inline constexpr int volumes = 6;
inline constexpr int predictors = 2;

} // namespace fuzzrun
