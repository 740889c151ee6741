#pragma once
// The fit file (twenty "$name = value" lines, angles in degrees) and the information boxes that
// report a transformation and its summary measures.

#include "coreg/FitVariables.h"

int exportFitFile(const FitVariables* fit, const char* path);
// Fields are assigned as they are read: after a failure those read so far have changed.
int importFitFile(FitVariables* fit, const char* path);
int showFitVariables(const FitVariables* fit);
int showSummaryVariables(const FitVariables* fit, double err, double snr);
