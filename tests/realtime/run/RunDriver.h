#pragma once
// What the main window's Record does for a new run, written once for the tests that drive whole
// runs: the run preparation, the design and contrasts of the run start, then the real-time loop.

#include <functional>

class Kestrion;
class QtMendrelDoc;

// Makes functional the window's functional document and prepares it from the window's settings
// file. When the preparation refuses the run, runActive is cleared and false returned. Otherwise
// the predictor names, confounds and contrasts are set up as the run start does (contrast file,
// else the automatic contrasts of the settings' level; contrasts a real-time protocol left over
// the conditions are expanded), beforeLoop runs (the user's ROIs, say), and the loop runs the
// run to its end.
bool runRealTimeAnalysis(Kestrion& window, QtMendrelDoc& functional, const std::function<void()>& beforeLoop = {});
