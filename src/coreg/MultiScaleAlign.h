#pragma once
// The body of the registration: option checks, the start transformation, the masks, then either a
// translation between the centres of gravity or the coarse-to-fine Marquardt-Levenberg fit over the
// image pyramids, storing the transformation after every optimised level.

#include "coreg/RegistrationParameters.h"

class Progress;

// 0 for success, when there is nothing to fit and after the user aborted; 1 after a reported failure.
// progress may be null (no progress, no abort).
int multiScaleAlign(RegistrationParameters* parameters, Progress* progress);
