/*
 * Turns the inputs of one volume into a figure to draw, carrying baseline, levels and maxima
 * between volumes in a state the caller owns. computeNeurofeedback settles the source and the
 * no-feedback state, leaves early for a time course, and otherwise goes from the current value
 * through the baseline and the percent change to the level of one or two thermometers. Curve
 * lookups answer a missing ROI or time point with a default. Calls should follow the run volume by
 * volume, because a held baseline and the averaging history stem from earlier calls.
 * classifierNeurofeedback bypasses these steps and scales a given output directly.
 */
#include "feedback/NeurofeedbackFigure.h"

#include "feedback/NeurofeedbackComputation.h"

#include <algorithm>

namespace {

// A curve sample; 0 outside the curve (a missing ROI window has an empty one).
float sampleOf(const std::vector<float>& curve, int t) {
    return t >= 0 && t < static_cast<int>(curve.size()) ? curve[static_cast<size_t>(t)] : 0.0f;
}

const NeurofeedbackRoi& roiOf(const NeurofeedbackInputs& in, int roi) {
    // Static, so that the returned reference outlives the call; its empty curves make sampleOf
    // return 0.
    static const NeurofeedbackRoi missing;
    return roi >= 0 && roi < static_cast<int>(in.rois.size()) ? in.rois[static_cast<size_t>(roi)] : missing;
}

float rawValue(const NeurofeedbackInputs& in, int roi, int t) {
    return sampleOf(roiOf(in, roi).values, t);
}

float displayedValue(const NeurofeedbackInputs& in, int roi, int t) {
    return sampleOf(roiOf(in, roi).displayed, t);
}

float beta0Of(const NeurofeedbackInputs& in, int roi) {
    return roiOf(in, roi).beta0;
}

std::optional<QString> instructionAt(const NeurofeedbackInputs& in, int t) {
    if (!in.conditionListsSet || !in.showInstruction)
        return std::nullopt;
    const int c = in.conditionOfVolume.value(t, -1);
    // Looks one volume ahead, so a condition that begins at volume 20 is announced at 19. At the
    // last volume the index is held back, next equals c, and nothing is announced.
    const int next = in.conditionOfVolume.value(std::min(t + 1, in.nrOfVolumes - 1), -1);
    if (c == next || next < 0 || next >= in.conditionNames.size())
        return std::nullopt;
    return instructionText(in.conditionNames[next]);
}

// The time course: the chosen ROI window draws its own curve; for the pairs and the three ROIs the
// first window draws their mean up to the current volume.
void setTimeCourse(NeurofeedbackFigure& figure, const NeurofeedbackInputs& in, int t) {
    figure.display = NeurofeedbackDisplayKind::TimeCourse;
    const int s = in.source;
    const bool single = s >= 0 && s <= 2;
    figure.timeCourseRoi = single ? s : 0;
    if (single)
        return;
    figure.drawsMeanCurve = true;
    const RoiPair pair = roiPairOfSource(s);
    // Single sources have returned by now, so what lies outside 3..5 is the mean of the three
    // ROIs, and the pair goes unused.
    const bool triple = s < 3 || s > 5;
    const int points = static_cast<int>(roiOf(in, 0).values.size());
    // The first ROI's curve sets the length; where another curve is shorter, its missing samples
    // enter the mean as 0.
    for (int i = 0; i <= t && i < points; i++)
        figure.meanCurve.push_back(triple ? (rawValue(in, 0, i) + rawValue(in, 1, i) + rawValue(in, 2, i)) / 3.0f
                                          : (rawValue(in, pair.a, i) + rawValue(in, pair.b, i)) * 0.5f);
}

// Says why no baseline formed when the shifts cut the whole baseline block away.
void addBaselineShiftWarning(NeurofeedbackFigure& figure, const NeurofeedbackInputs& in,
                             const NeurofeedbackState& state) {
    // Appends to the list, so it has to run after the regular diagnostics are assigned, which
    // would replace the warning.
    if (state.baselineShiftsTooLong)
        figure.diagnostics << QStringLiteral("No baseline: shifts %1 + %2 leave < %3 volumes of the block")
                                  .arg(in.settings.baselineStartShift)
                                  .arg(in.settings.baselineEndShift)
                                  .arg(fewestBaselineVolumes);
}

} // namespace

bool feedbackShownAt(int currentTime) {
    return currentTime >= firstFeedbackVolume;
}

double maxPSCAsShown(double value) {
    // The spin box rounds through its text with the given decimals, then bounds the value.
    return std::clamp(QString::number(value, 'f', maxPSCDecimals).toDouble(), lowestMaxPSC, highestMaxPSC);
}

RoiPair roiPairOfSource(int source) {
    // Source 3 is ROIs 0 and 1, source 4 is 0 and 2, source 5 is 1 and 2. In each pair a is below
    // b, which lets callers test b alone against the number of ROIs.
    return {source == 5 ? 1 : 0, source == 3 ? 1 : 2};
}

bool usesConditionLists(int source, int nrOfROIs, bool timeCourse, int noFeedbackCondition) {
    const bool single = source >= 0 && source <= 2 && source < nrOfROIs;
    // The one case without condition lists is the time course of a pair or of the three ROIs while
    // no no-feedback condition is set.
    return noFeedbackCondition >= 0 || single || !timeCourse;
}

NeurofeedbackFigure computeNeurofeedback(const NeurofeedbackInputs& in, NeurofeedbackState& state) {
    NeurofeedbackFigure figure;
    figure.baselineDisplayLevel = std::clamp(in.baselineDisplayLevel, 0, 10);
    const int volumes = in.nrOfVolumes;
    // A run of another length starts with empty histories; within a run they persist, as
    // averagedChange reads back earlier volumes.
    if (static_cast<int>(state.pscHistory.size()) != volumes) {
        state.pscHistory.assign(static_cast<size_t>(std::max(volumes, 0)), 0.0f);
        state.pscHistory2.assign(static_cast<size_t>(std::max(volumes, 0)), 0.0f);
    }
    const int s = in.source;
    // A baseline held from another source was measured on other ROIs, so after a change the held
    // values below become 0.
    const bool sourceChanged = s != state.lastSourceMode;
    state.lastSourceMode = s;
    // A time past the end shows the last volume. Without volumes t is -1, which the curve lookups
    // answer with 0.
    const int t = std::min(in.currentTime, volumes - 1);
    const int nrOfROIs = in.nrOfROIs;

    // Settled before the early returns, so the state is up to date for a time course as well.
    state.noFeedbackNow = nrOfROIs > 0 && in.settings.noFeedbackCondition >= 0 &&
                          noFeedbackAt(in.conditionOfVolume, t, in.settings.noFeedbackCondition,
                                       in.settings.noFeedbackStartShift, in.settings.noFeedbackStopShift);

    const bool single = s >= 0 && s <= 2 && s < nrOfROIs;
    const bool pair = !single && s >= 3 && s <= 5;
    const RoiPair roiPair = pair ? roiPairOfSource(s) : RoiPair{};
    const int a = roiPair.a, b = roiPair.b;
    const bool twoThermometers = pair && in.settings.visualizeMultipleROIs;
    // The value the single display shows: one ROI, or the mean of the pair's or the three ROIs'.
    auto valueAt = [&](int time) -> float {
        if (single)
            return displayedValue(in, s, time);
        // A pair whose second ROI does not exist yields 0 rather than half of the first ROI's
        // value, which would pass for a real mean.
        if (pair)
            return b < nrOfROIs ? (displayedValue(in, a, time) + displayedValue(in, b, time)) * 0.5f : 0.0f;
        return nrOfROIs >= 3
                   ? (displayedValue(in, 0, time) + displayedValue(in, 1, time) + displayedValue(in, 2, time)) / 3.0f
                   : 0.0f;
    };

    if (single) {
        // Needed here although the levels step sets it again, because a time course returns before
        // getting there.
        state.currentTargetLevel = in.targetLevels1.value(t);
        if (in.timeCourse) {
            setTimeCourse(figure, in, t);
            return figure;
        }
        state.currentValue = rawValue(in, s, t);
    } else {
        if (in.timeCourse) {
            setTimeCourse(figure, in, t);
            return figure;
        }
        if (twoThermometers) {
            state.currentValue = displayedValue(in, a, t);
            state.currentValue2 = b < nrOfROIs ? displayedValue(in, b, t) : 0.0f;
        } else {
            state.currentValue = valueAt(t);
        }
    }

    // Baseline.
    const float held1 = sourceChanged ? 0.0f : state.baseline;
    const float held2 = sourceChanged ? 0.0f : state.baseline2;
    if (in.baselineFromRoiGlm) {
        state.baseline = state.baseline2 = 0.0f;
        state.baselineShiftsTooLong = false;
        // Early volumes and a GLM without confound predictors leave the baseline at 0, which the
        // level steps below take as no baseline.
        if (t > 5 && in.nrOfConfoundPredictors >= 1) {
            if (twoThermometers) {
                state.baseline = beta0Of(in, a);
                state.baseline2 = beta0Of(in, b);
            } else if (single) {
                state.baseline = beta0Of(in, s);
            } else if (pair) {
                state.baseline2 = beta0Of(in, b);
                state.baseline = (beta0Of(in, a) + beta0Of(in, b)) * 0.5f;
            } else {
                state.baseline = (beta0Of(in, 0) + beta0Of(in, 1) + beta0Of(in, 2)) / 3.0f;
            }
        }
    } else {
        if (sourceChanged)
            state.baseline = state.baseline2 = 0.0f;
        const BaselineDecision decision =
            protocolBaseline(in.conditionOfVolume, t, in.settings.baselineCondition, in.settings.baselineStartShift,
                             in.settings.baselineEndShift);
        // Hold keeps the flag along with the baseline, so the warning stays up until a later step
        // decides anew, not just for the one volume where the block ended.
        if (sourceChanged || decision.step != BaselineStep::Hold)
            state.baselineShiftsTooLong = baselineWindowTooShort(decision);
        switch (decision.step) {
        // Where the single thermometer is shown, current value and baseline are the same number
        // here, so this volume's change is 0 and the display starts out at its baseline line.
        case BaselineStep::CurrentValue:
            if (twoThermometers) {
                state.baseline = rawValue(in, a, t);
                state.baseline2 = rawValue(in, b, t);
            } else {
                state.baseline = single ? rawValue(in, s, t) : valueAt(t);
            }
            break;
        case BaselineStep::Hold:
            state.baseline = held1;
            state.baseline2 = held2;
            break;
        case BaselineStep::None:
            state.baseline = state.baseline2 = 0.0f;
            break;
        // Reached at one volume per block, after which Hold carries the mean on. If no call is
        // made for that volume, the older baseline stays in use until the next block ends.
        case BaselineStep::Window:
            if (twoThermometers) {
                state.baseline = static_cast<float>(
                    baselineWindowMean(decision, [&](int j) { return double(displayedValue(in, a, j)); }));
                state.baseline2 = static_cast<float>(
                    baselineWindowMean(decision, [&](int j) { return double(displayedValue(in, b, j)); }));
            } else {
                state.baseline =
                    static_cast<float>(baselineWindowMean(decision, [&](int j) { return double(valueAt(j)); }));
                state.baseline2 = state.baseline;
            }
            break;
        }
    }

    // Levels.
    const int n = levelScale(in.baselineDisplayLevel);
    // Hides the fills but not the computation: levels and histories go on during no-feedback
    // periods, so the display resumes with current numbers.
    const bool showFills = !in.noOutputToSubject && !state.noFeedbackNow;
    state.currentTargetLevel = in.targetLevels1.value(t);
    figure.instruction = instructionAt(in, t);
    if (twoThermometers) {
        figure.display = NeurofeedbackDisplayKind::TwoThermometers;
        // Each thermometer: its ROI's change against its own baseline, scaled by its own Max PSC.
        auto levelOf = [&](int side, int roi, float value, float base, std::vector<float>& history, int& level) {
            // Without a positive baseline, NaN included, the level, the history and the maximum of
            // this side stay as they were.
            if (!(base > 0.0f))
                return;
            const float p = averagedChange(value, base, history, t, in.nrOfAveragedValues);
            // A change of 0.01 against a maximum of 2 fills half the scale: 1 / 2 x 10 boxes is
            // level 5.
            level = roundHalfUp(static_cast<double>(p) * 100.0 / static_cast<float>(in.maxPSCShown[side]) * n);
            // Comes after the level, so a new maximum does not alter the level of this volume;
            // raisedMaxPSC hands it to the caller.
            if (in.raiseMaxima && p * 100.0f > state.maxPSC[roi]) {
                state.maxPSC[roi] = p * 100.0f;
                figure.raisedMaxPSC[side] = state.maxPSC[roi];
            }
        };
        levelOf(0, a, state.currentValue, state.baseline, state.pscHistory, state.feedbackLevel);
        levelOf(1, b, state.currentValue2, state.baseline2, state.pscHistory2, state.feedbackLevel2);
        Thermometer first;
        first.level = state.feedbackLevel;
        first.target = state.currentTargetLevel;
        first.showFills = showFills;
        // Copied once showFills is set, so both thermometers hide their fills together; level and
        // target are then replaced by the second side's own.
        Thermometer second = first;
        second.level = state.feedbackLevel2;
        second.target = in.targetLevels2.value(t);
        figure.thermometers = {first, second};
        if (in.settings.showDiagnostics)
            figure.diagnostics = {QStringLiteral("Baselines: %1 %2").arg(state.baseline).arg(state.baseline2),
                                  QStringLiteral("CurValues: %1 %2").arg(state.currentValue).arg(state.currentValue2),
                                  QStringLiteral("FbLevels:  %1 %2").arg(state.feedbackLevel).arg(state.feedbackLevel2),
                                  QStringLiteral("TrgLevels: %1 %2").arg(state.currentTargetLevel).arg(second.target)};
        if (in.settings.showDiagnostics)
            addBaselineShiftWarning(figure, in, state);
        return figure;
    }

    figure.display = NeurofeedbackDisplayKind::Thermometer;
    // Unlike the two-thermometer case, a missing baseline resets the level to 0 instead of keeping
    // the last one.
    if (!(state.baseline > 0.0f)) {
        state.feedbackLevel = state.feedbackLevel2 = 0;
        state.feedbackValue = 0.0f;
    } else {
        const float p = averagedChange(state.currentValue, state.baseline, state.pscHistory, t, in.nrOfAveragedValues);
        double maximum = in.maxPSCShown[0];
        if (in.raiseMaxima) {
            const float P = p * 100.0f;
            bool raised = false;
            if (single) {
                if (P > state.maxPSC[s]) {
                    state.maxPSC[s] = P;
                    raised = true;
                }
            } else if (pair) {
                // The display shows the mean of both ROIs, so its change is held against the mean
                // of their maxima, and both then take the new one.
                if (P > (state.maxPSC[a] + state.maxPSC[b]) * 0.5f) {
                    state.maxPSC[a] = state.maxPSC[b] = P;
                    raised = true;
                }
            } else if (P > (state.maxPSC[0] + state.maxPSC[1] + state.maxPSC[2]) / 3.0f) {
                state.maxPSC[0] = state.maxPSC[1] = state.maxPSC[2] = P;
                raised = true;
            }
            if (raised) {
                figure.raisedMaxPSC[0] = P;
                // The raised maximum already applies to this volume, rounded and bounded as the
                // spin box will show it, so level and displayed maximum agree. Unless that alters
                // P, the value becomes 1 and the level n.
                maximum = maxPSCAsShown(P);
            }
        }
        // The maximum is never below 0.1, so the division is safe.
        state.feedbackValue = p * 100.0f / static_cast<float>(maximum);
        // A value of 102 on a baseline of 100 is a change of 2 percent; with a maximum of 4 that
        // is 0.5, and with n = 10 level 5. Values below the baseline give negative levels.
        state.feedbackLevel = roundHalfUp(static_cast<double>(n) * state.feedbackValue);
    }
    Thermometer thermometer;
    thermometer.level = state.feedbackLevel;
    thermometer.target = state.currentTargetLevel;
    thermometer.showFills = showFills;
    figure.thermometers = {thermometer};
    if (in.settings.showDiagnostics)
        figure.diagnostics = {QStringLiteral("Baseline: %1").arg(state.baseline),
                              QStringLiteral("CurValue: %1").arg(state.currentValue),
                              QStringLiteral("FbLevel:  %1").arg(state.feedbackLevel),
                              QStringLiteral("TrgLevel: %1").arg(state.currentTargetLevel)};
    if (in.settings.showDiagnostics)
        addBaselineShiftWarning(figure, in, state);
    return figure;
}

NeurofeedbackFigure classifierNeurofeedback(float output, double maxPSCShown, int baselineDisplayLevel,
                                            bool noOutputToSubject, NeurofeedbackState& state) {
    NeurofeedbackFigure figure;
    figure.display = NeurofeedbackDisplayKind::Classifier;
    figure.baselineDisplayLevel = std::clamp(baselineDisplayLevel, 0, 10);
    // There is no baseline or history here, and the caller must pass a non-zero maximum. An output
    // of 1 with maximum 2 and display level 5 gives 0.5 x 5 = 2.5, so level 3. Of the state, this
    // one field is written.
    state.feedbackLevel = roundHalfUp(output / maxPSCShown * levelScale(baselineDisplayLevel));
    Thermometer thermometer;
    thermometer.level = state.feedbackLevel;
    thermometer.showFills = !noOutputToSubject;
    // No target level is computed for a classifier output, so the marker is switched off.
    thermometer.showTarget = false;
    figure.thermometers = {thermometer};
    return figure;
}
