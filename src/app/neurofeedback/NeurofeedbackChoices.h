#pragma once
// What the user chose in the neurofeedback window. The window is rebuilt for every run; the main
// window keeps the last one's choices for the session and the next window takes them back instead of
// its defaults. The Max PSC values are not among them: they come with each run's ROI file.

#include "feedback/FeedbackDisplays.h"
#include "feedback/NeurofeedbackFigure.h"

#include <optional>

struct NeurofeedbackChoices {
    // Baseline condition, multi-ROI mode, diagnostic lines; the shift fields are those below.
    NeurofeedbackSettings settings;
    // Shifts the user set; the ones left unset follow each run's repetition time.
    std::optional<int> baselineStartShift;
    std::optional<int> baselineEndShift;
    bool noFeedbackChosen = false; // the options dialog was accepted: its condition and shifts stay
    FeedbackType feedbackType = FeedbackType::Thermometer;
    int source = -1; // 0-6 as the window's ROI options, -1 none chosen
    bool noOutputToSubject = false;
    int averagedValues = 3;
    bool setToMaxMeasured = false;
    bool baselineFromRoiGlm = false;
    int baselineDisplayLevel = 0;
    bool showInstruction = true;
};
