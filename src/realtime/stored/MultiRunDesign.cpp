/*
 * Builds design matrices from the protocols of one or several runs. buildMultiRunDesign gathers
 * the condition names of all runs first, so that every run gets the same predictors in the same
 * order, then turns the intervals into response curves by volume or by millisecond.
 * buildRunOwnDesign takes the same path for a single run and adds confound predictors.
 * combineStudyDesigns stacks designs already parsed from files, and formatMdmFile writes the list
 * of studies as text. Run designs are stored column by column, the combined matrix row by row.
 */
#include "realtime/stored/MultiRunDesign.h"

#include "core/TextWords.h"
#include "realtime/model/ConfoundPredictors.h"

#include <algorithm>
#include <cmath>

// A full condition refuses the interval and counts it. buildMultiRunDesign ignores the result, so
// intervalsDropped is where a loss shows.
bool MultiRunCondition::addInterval(int start, int end, int runIndex) {
    if (nrOfIntervals >= maxIntervals) {
        intervalsDropped++;
        return false;
    }
    from[static_cast<std::size_t>(nrOfIntervals)] = start;
    to[static_cast<std::size_t>(nrOfIntervals)] = end;
    run[static_cast<std::size_t>(nrOfIntervals)] = runIndex;
    nrOfIntervals++;
    return true;
}

// Names keep the order of first appearance and differ by case: the runs (Rest, Face) and (Rest,
// House, face) give Rest, Face, House, face. The order matters, as buildMultiRunDesign gives the
// first name no predictor.
QStringList distinctConditionNames(const std::vector<QStringList>& runConditionNames) {
    QStringList names;
    for (const QStringList& run : runConditionNames)
        for (const QString& name : run)
            if (!names.contains(name, Qt::CaseSensitive))
                names.append(name);
    return names;
}

// Samples x * x * exp(-x), starting 2.5 s after the event with a time constant of 1.25 s, one
// sample per volume or per millisecond. At 2000 ms per volume the delay is 1.25 samples, the time
// constant 0.625 and the length 2 * 11 + 1 = 23; sample 2 has x = 1.2. By millisecond the length
// is 18001.
std::vector<float> multiRunResponseKernel(int stepMs, bool millisecondResolution) {
    const double step = millisecondResolution ? 1.0 : std::max(stepMs, 1);
    const double span = millisecondResolution ? 5000.0 : 6.0;
    const double delay = 2.5 * 1000.0 / step;
    const double timeConstant = 1.25 * 1000.0 / step;
    const int length = 2 * static_cast<int>(std::floor(span * 1.8 + 0.5)) + 1;
    std::vector<double> samples(static_cast<std::size_t>(length), 0.0);
    double sum = 0.0;
    for (int i = 0; i < length; i++) {
        const double x = (i - delay) / timeConstant;
        // Before the delay x is negative and the formula would give large positive values, so
        // those samples stay 0. Sample 0 is therefore 0 in both modes.
        if (x >= 0.0)
            samples[static_cast<std::size_t>(i)] = x * x * std::exp(-x);
        sum += samples[static_cast<std::size_t>(i)];
    }
    std::vector<float> kernel(samples.size());
    // Scaled to a sum of 1, so a long block of height 1 levels off at about 1. If no sample lies
    // after the delay the sum is 0, and the kernel stays 0 instead of dividing by it.
    for (std::size_t i = 0; i < samples.size(); i++)
        kernel[i] = sum > 0.0 ? static_cast<float>(samples[i] / sum) : 0.0f;
    return kernel;
}

// Intervals count volumes from 1 and include both ends: 11 to 20 sets the indexes 10 to 19. Parts
// outside the run are cut off, so with n = 100 an interval 95 to 120 sets 94 to 99.
void setVolumeBoxcar(float* column, int n, const int* from, const int* to, int nrOfIntervals, float value) {
    for (int k = 0; k < nrOfIntervals; k++)
        for (int t = std::max(from[k], 1) - 1; t <= std::min(to[k], n) - 1; t++)
            column[t] = value;
}

void convolveVolumeColumn(float* column, int n, const std::vector<float>& kernel) {
    // The sums need their own buffer, because the column is still being read as input while later
    // volumes receive their shares.
    std::vector<float> output(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    const int length = static_cast<int>(kernel.size());
    for (int t = 0; t < n; t++) {
        const float v = column[t];
        if (v <= 0.0f)
            continue;
        // Each volume spreads its response forward in time; what would fall behind the end of the
        // run is dropped.
        for (int s = t; s < std::min(t + length, n); s++)
            output[static_cast<std::size_t>(s)] += v * kernel[static_cast<std::size_t>(s - t)];
    }
    std::copy(output.begin(), output.end(), column);
}

void addMsecEvents(std::vector<MultiRunMsecEvent>& events, int predictor, const QString& name, const int* from,
                   const int* to, int nrOfIntervals, float value) {
    // Heights are kept as whole thousandths, 1.0 as 1000, and convolveMsecEvents divides by 1000
    // again. Adding 0.5 rounds correctly for values that are not negative.
    const int height = static_cast<int>(value * 1000.0f + 0.5f);
    for (int k = 0; k < nrOfIntervals; k++) {
        auto same = events.end();
        if (from[k] != 0)
            same = std::find_if(events.begin(), events.end(),
                                [&](const MultiRunMsecEvent& e) { return e.predictor == predictor && e.end == to[k]; });
        if (same != events.end())
            same->height = height;
        else
            events.push_back(MultiRunMsecEvent{from[k], to[k], name, height, predictor});
    }
}

void convolveMsecEvents(const std::vector<MultiRunMsecEvent>& events, int predictor, int trMs, int n,
                        const std::vector<float>& kernel, float* column) {
    if (trMs <= 0 || n <= 0)
        return;
    // One sample per millisecond of the run: 300 volumes at 2000 ms need 600000 floats.
    const qint64 width = static_cast<qint64>(n) * trMs;
    std::vector<float> input(static_cast<std::size_t>(width), 0.0f);
    for (const MultiRunMsecEvent& e : events) {
        if (e.predictor != predictor)
            continue;
        // Here times count from 0 and the end is excluded, unlike the volume intervals.
        // Overlapping events of a predictor overwrite each other, they do not add up.
        for (qint64 t = std::max(e.start, 0); t < std::min<qint64>(e.end, width); t++)
            input[static_cast<std::size_t>(t)] = static_cast<float>(e.height) / 1000.0f;
    }
    // Only the samples at volume starts are kept, so only those are accumulated.
    std::vector<float> atVolume(static_cast<std::size_t>(n), 0.0f);
    const qint64 length = static_cast<qint64>(kernel.size());
    for (qint64 t = 0; t < width; t++) {
        const float x = input[static_cast<std::size_t>(t)];
        if (x <= 0.0f)
            continue;
        // c runs over the volume starts after t that the kernel still reaches. For t = 2500 and a
        // volume time of 2000 ms the first is (1 + 1) * 2000 = 4000, which takes kernel sample
        // 1500. A t exactly on a volume start skips that volume, which costs nothing as kernel
        // sample 0 is 0.
        for (qint64 c = (t / trMs + 1) * trMs; c <= t + length - 1 && c < width; c += trMs)
            atVolume[static_cast<std::size_t>(c / trMs)] += x * kernel[static_cast<std::size_t>(c - t)];
    }
    std::copy(atVolume.begin(), atVolume.end(), column);
}

MultiRunDesignSet buildMultiRunDesign(const std::vector<MultiRunProtocol>& runs) {
    MultiRunDesignSet set;
    std::vector<QStringList> names;
    for (const MultiRunProtocol& run : runs) {
        QStringList runNames;
        for (const ProtocolCondition& c : run.conditions)
            runNames.append(c.name);
        names.push_back(runNames);
    }
    set.conditionNames = distinctConditionNames(names);
    const int conditionCount = static_cast<int>(set.conditionNames.size());
    // The first name serves as the baseline: it gets a condition record but no column, so
    // condition k belongs to predictor k - 1.
    const int predictors = std::max(conditionCount - 1, 0);
    set.conditions.assign(static_cast<std::size_t>(conditionCount), MultiRunCondition{});
    for (std::size_t r = 0; r < runs.size(); r++) {
        const MultiRunProtocol& run = runs[r];
        const int volumes = std::max(run.volumes, 0);
        // Predictor p starts at p * volumes. The zeros remain for a condition that this run does
        // not have, which keeps the columns aligned across runs.
        std::vector<float> design(static_cast<std::size_t>(predictors) * static_cast<std::size_t>(volumes), 0.0f);
        std::vector<MultiRunMsecEvent> events;
        const bool msec = run.resolutionOfTime != 1;
        const int trMs = static_cast<int>(run.tr);
        // Computed per run, because runs may differ in volume time and in resolution of time.
        const std::vector<float> kernel = multiRunResponseKernel(trMs, msec);
        for (int k = 0; k < conditionCount; k++) {
            const auto c = std::find_if(run.conditions.begin(), run.conditions.end(),
                                        [&](const ProtocolCondition& pc) { return pc.name == set.conditionNames[k]; });
            if (c == run.conditions.end())
                continue;
            if (k > 0) {
                float* column = &design[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(volumes)];
                if (msec) {
                    // events collects the whole run, so the predictor index is what separates this
                    // condition from the earlier ones. The events must be added before the
                    // convolution reads them.
                    addMsecEvents(events, k - 1, c->name, c->from.data(), c->to.data(), c->nrOfIntervals, 1.0f);
                    convolveMsecEvents(events, k - 1, trMs, volumes, kernel, column);
                } else {
                    setVolumeBoxcar(column, volumes, c->from.data(), c->to.data(), c->nrOfIntervals, 1.0f);
                    convolveVolumeColumn(column, volumes, kernel);
                }
            }
            // One record per condition is shared by all runs. Intervals accumulate with their run
            // index, while the colour is that of the last run containing the condition.
            MultiRunCondition& record = set.conditions[static_cast<std::size_t>(k)];
            record.name = c->name;
            record.r = c->r;
            record.g = c->g;
            record.b = c->b;
            for (int i = 0; i < c->nrOfIntervals; i++)
                record.addInterval(c->from[static_cast<std::size_t>(i)], c->to[static_cast<std::size_t>(i)],
                                   static_cast<int>(r));
        }
        set.runDesigns.push_back(std::move(design));
        set.runMsecEvents.push_back(std::move(events));
    }
    return set;
}

// Returns an empty design when no confound is asked for or when the task predictors leave no room
// for at least one.
RunOwnDesign buildRunOwnDesign(const MultiRunProtocol& run, int nrOfConfounds) {
    RunOwnDesign design;
    MultiRunDesignSet set = buildMultiRunDesign({run});
    const int volumes = std::max(run.volumes, 0);
    const int tasks = std::max(static_cast<int>(set.conditionNames.size()) - 1, 0);
    if (nrOfConfounds < 1 || tasks + 1 > maxDesignPredictors)
        return design;
    design.nrOfVolumes = volumes;
    design.nrOfTaskPredictors = tasks;
    // One confound is always counted; the other nrOfConfounds - 1 are limited to what
    // driftPredictorsThatFit allows beside the tasks.
    design.nrOfConfoundPredictors = 1 + driftPredictorsThatFit(tasks, nrOfConfounds - 1);
    design.conditions = std::move(set.conditions);
    // The set was built from one run, so front exists. The reference stays valid because only
    // set.conditions was moved out.
    const std::vector<float>& columns = set.runDesigns.front();
    for (int p = 0; p < tasks; p++) {
        const auto first = columns.begin() + static_cast<std::ptrdiff_t>(p) * volumes;
        design.predictors.emplace_back(first, first + volumes);
    }
    // Confounds follow the task predictors, so predictor tasks + j is confound j.
    for (int j = 0; j < design.nrOfConfoundPredictors; j++) {
        std::vector<float> confound(static_cast<std::size_t>(volumes));
        fillConfoundPredictor(j, design.nrOfConfoundPredictors, volumes, confound.data());
        design.predictors.push_back(std::move(confound));
    }
    return design;
}

QByteArray formatMdmFile(bool zTransformation, bool separatePredictors, const QStringList& dataFiles,
                         const QStringList& designFiles) {
    auto line = [](const char* key, int value) {
        return keyLine(QByteArray(key), 21, QByteArray::number(value)) + '\n';
    };
    QByteArray text;
    text += line("FileVersion:", 1);
    text += line("zTransformation:", zTransformation ? 1 : 0);
    text += line("SeparatePredictors:", separatePredictors ? 1 : 0);
    text += '\n';
    // Data and design files are paired by index; entries without a partner are left out, and the
    // count written matches the lines that follow.
    const int studies = static_cast<int>(std::min(dataFiles.size(), designFiles.size()));
    text += line("NrOfStudies:", studies);
    for (int i = 0; i < studies; i++)
        text += '"' + dataFiles[i].toLatin1() + "\" \"" + designFiles[i].toLatin1() + "\"\n";
    return text;
}

// Stacks the studies in time, shares the predictor columns and gives each study a constant column
// of its own. Two studies of 100 and 120 volumes with 3 predictors give 220 rows and 5 columns.
// All checks come before the matrix is allocated, and combined changes only with Ok.
CombinedDesignStatus combineStudyDesigns(const std::vector<DesignMatrixData>& designs,
                                         const std::vector<int>& studyVolumes, CombinedDesign& combined) {
    const int studies = static_cast<int>(designs.size());
    if (studies == 0 || studyVolumes.size() != designs.size())
        return CombinedDesignStatus::NoStudies;
    const int predictors = designs.front().nrOfPredictors;
    qint64 total = 0;
    for (int i = 0; i < studies; i++) {
        if (designs[static_cast<std::size_t>(i)].nrOfPredictors != predictors)
            return CombinedDesignStatus::PredictorsDiffer;
        if (designs[static_cast<std::size_t>(i)].nrOfDataPoints != studyVolumes[static_cast<std::size_t>(i)])
            return CombinedDesignStatus::TimePointsDiffer;
        total += studyVolumes[static_cast<std::size_t>(i)];
    }
    CombinedDesign c;
    c.nrOfTimePoints = static_cast<int>(total);
    c.nrOfColumns = predictors + studies;
    c.matrix.assign(static_cast<std::size_t>(total) * static_cast<std::size_t>(c.nrOfColumns), 0.0f);
    c.names = designs.front().names;
    int firstRow = 0;
    for (int i = 0; i < studies; i++) {
        const DesignMatrixData& d = designs[static_cast<std::size_t>(i)];
        // Different names are reported in namesDiffer but do not stop the combination: columns are
        // matched by position and carry the first study's names. Designs without names, as from
        // version 1 files, are not compared.
        if (i > 0 && !c.names.isEmpty() && !d.names.isEmpty())
            for (int p = 0; p < predictors; p++)
                if (d.names.value(p) != c.names.value(p))
                    c.namesDiffer = true;
        for (int t = 0; t < d.nrOfDataPoints; t++) {
            float* row = &c.matrix[static_cast<std::size_t>(firstRow + t) * static_cast<std::size_t>(c.nrOfColumns)];
            for (int p = 0; p < predictors; p++)
                row[p] = d.values[static_cast<std::size_t>(t) * static_cast<std::size_t>(predictors) +
                                  static_cast<std::size_t>(p)];
            // The constant is 1 in the rows of study i and 0 elsewhere: in the example above, rows
            // 100 to 219 have their 1 in column 4.
            row[predictors + i] = 1.0f;
        }
        firstRow += d.nrOfDataPoints;
    }
    combined = std::move(c);
    return CombinedDesignStatus::Ok;
}
