// The document's ROI analyses across runs: a ROI's time course in another run of a multi-run
// project, read from that run's slice time courses, and the event-related averages of a ROI.

#include "app/document/QtMendrelDoc.h"

#include "app/plots/Plot2DDlg.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/StcFile.h"
#include "plots/EventRelatedAveraging.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace {

// Computes ROI time courses for whole runs and turns them into event-related average curves.
// prepareEventRelatedAveraging fills the owner window with curve names, trial onsets and run
// files; computeEventRelatedAverages reads these back, gets one time course per run, averages them
// and fills the owner's plot. For a run of a multi-run project, setRunROIVoxels has to store the
// voxels before computeRunROITimeCourse sums them, and the result stays in runTimeCourse until the
// next call. One slice of one run is kept in the slice cache between voxels and calls. The first
// condition gets no curve: curve c belongs to condition c + 1.
const char* const otherSessionText = "\n\nMulti-run operations are only possible for files within one session and with "
                                     "the same number and position of slices.";

// The conditions the averaging takes its curves from: the run's protocol, or in a multi-run
// analysis the conditions of all runs.
struct AveragingCondition {
    QString name;
    int r = 0, g = 0, b = 0;
    // Parallel lists with one entry per interval. In a multi-run analysis run is an index into the
    // main window's mergeFMRFiles; for a single run it is 0.
    std::vector<int> from, to, run;
    int dropped = 0; // trials beyond the record's room (multi-run): they make too many
};

// Brings both sources into one shape. Preparing and computing each call it and match curves to
// conditions by position, so the order of the list must stay the same between the two.
std::vector<AveragingCondition> averagingConditions(const QtMendrelDoc& doc, bool multiRun) {
    std::vector<AveragingCondition> list;
    if (multiRun) {
        for (const MultiRunCondition& c : doc.multiRunConditions) {
            // The values follow the order of the struct's members, so a change of that order has
            // to be made here and in the single-run branch too.
            AveragingCondition a{c.name, c.r, c.g, c.b, {}, {}, {}, c.intervalsDropped};
            for (int i = 0; i < c.nrOfIntervals; i++) {
                a.from.push_back(c.from[static_cast<std::size_t>(i)]);
                a.to.push_back(c.to[static_cast<std::size_t>(i)]);
                a.run.push_back(c.run[static_cast<std::size_t>(i)]);
            }
            list.push_back(std::move(a));
        }
    } else {
        // NrOfConditions is kept apart from the vector, so both limit the loop.
        for (int k = 0; k < doc.NrOfConditions && k < static_cast<int>(doc.conditions.size()); k++) {
            const ProtocolCondition& c = doc.conditions[static_cast<std::size_t>(k)];
            AveragingCondition a{c.name, c.r, c.g, c.b, {}, {}, {}, 0};
            for (int i = 0; i < c.nrOfIntervals; i++) {
                a.from.push_back(c.from[static_cast<std::size_t>(i)]);
                a.to.push_back(c.to[static_cast<std::size_t>(i)]);
                a.run.push_back(0);
            }
            list.push_back(std::move(a));
        }
    }
    return list;
}

bool multiRunAnalysis() {
    const Kestrion* window = getMainWindow();
    return window && window->multiRun;
}

} // namespace

// Stores the voxels as a flat list of x, y and zero-based slice: voxels (10, 20) and (11, 20) on
// slice 5 become 10, 20, 4, 11, 20, 4. A null ROI leaves the list empty, though it still counts as
// set.
void QtMendrelDoc::setRunROIVoxels(TimeCoursePlotDlg* roi) {
    multiRunVoxelListSet = 1;
    multiRunVoxels.clear();
    multiRunNrOfVoxels = 0;
    if (!roi)
        return;
    const int n =
        std::min<int>({roi->nrOfVoxels[0], static_cast<int>(roi->voxelX.size()), static_cast<int>(roi->voxelY.size())});
    // Every voxel is taken on the ROI's own slice.
    const int slice = roi->fromSlice[0] - 1;
    for (int i = 0; i < std::max(n, 0); i++)
        multiRunVoxels << roi->voxelX[i] << roi->voxelY[i] << slice;
    multiRunNrOfVoxels = std::max(n, 0);
}

// Averages the voxels stored by setRunROIVoxels at each volume of the given run. True means that
// runTimeCourse holds one value per volume; if no voxel lies inside the volume, these values are
// all 0.
bool QtMendrelDoc::computeRunROITimeCourse(const QString& fmrFile) {
    // A project without a protocol still has its time courses; an unreadable one has shown its message.
    readFMRHeader(fmrFile);
    // Success is judged by what the header reading left behind: a different path or a negative
    // version means that this file's header is not the one held.
    if (referenceFMRInfo.path != fmrFile || referenceFMRInfo.FileVersion < 0)
        return false;
    const ReferenceFMRInfo& run = referenceFMRInfo;
    // The voxel positions are used unchanged in the other run, so slices, columns and rows have to
    // agree; otherwise an index would point to another place or outside the slice.
    if (run.NrOfSlices != NrOfSlices) {
        warningMessageBox(QStringLiteral("ERROR: Different number of slices of functional data files!") +
                          QLatin1String(otherSessionText));
        return false;
    }
    if (run.ResolutionX != ResolutionX || run.ResolutionY != ResolutionY) {
        warningMessageBox(QStringLiteral("ERROR: Different number of columns and/or rows of functional data files!") +
                          QLatin1String(otherSessionText));
        return false;
    }
    const int volumes = run.NrOfVolumes;
    if (volumes < 1) {
        warningMessageBox(QStringLiteral("ERROR: The FMR file \"%1\" states no volumes!").arg(fmrFile));
        return false;
    }
    const qint64 sliceSamples = static_cast<qint64>(ResolutionX) * ResolutionY;
    std::vector<float> sums(static_cast<std::size_t>(volumes), 0.0f);
    int counted = 0;
    for (int i = 0; i < multiRunNrOfVoxels; i++) {
        const int x = multiRunVoxels.value(3 * i);
        const int y = multiRunVoxels.value(3 * i + 1);
        const int z = multiRunVoxels.value(3 * i + 2);
        // Skipped voxels do not raise counted, so the mean is taken over the voxels that were
        // really summed.
        if (x < 0 || x >= ResolutionX || y < 0 || y >= ResolutionY || z < 0 || z >= NrOfSlices)
            continue;
        // The cache fits only if slice, run and number of volumes all agree. sliceCacheSlice
        // counts from 1, so z = 4 matches a cached 5. Voxels that share a slice therefore cost one
        // file read.
        if (z != sliceCacheSlice - 1 || sliceCacheRun != fmrFile || sliceCacheCount != volumes || !sliceCache) {
            // This has to come before the new count is set, because it frees as many volumes as
            // the old count states.
            freeSliceCache();
            sliceCache = static_cast<unsigned short**>(std::calloc(static_cast<std::size_t>(volumes), sizeof(void*)));
            if (!sliceCache) {
                criticalMessageBox(QStringLiteral("ERROR: Insufficient memory for creating slice time courses!"));
                fatalExit();
            }
            // Set before the volumes are allocated, so that freeSliceCache covers the whole table;
            // entries not yet filled are null from calloc, and free accepts null.
            sliceCacheCount = volumes;
            for (int t = 0; t < volumes; t++) {
                sliceCache[t] = static_cast<unsigned short*>(std::malloc(static_cast<std::size_t>(sliceSamples) * 2));
                if (!sliceCache[t]) {
                    criticalMessageBox(QStringLiteral("ERROR: Insufficient memory for creating slice time courses!"));
                    fatalExit();
                }
            }
            const QString folder = getDirectory(fmrFile);
            QString stc;
            const StcStatus status =
                readStoredRunSlice(folder, run.Prefix, z + 1, volumes, ResolutionY, ResolutionX, sliceCache, &stc);
            if (status != StcStatus::Ok) {
                freeSliceCache();
                warningMessageBox(storedRunSliceFailureText(status, stc));
                return false;
            }
            // The cache is labelled only after the read succeeded. Until then the slice is -1 from
            // freeSliceCache, so buffers without valid data are never taken for a match.
            sliceCacheSlice = z + 1;
            sliceCacheRun = fmrFile;
        }
        // Samples lie row by row: with 64 columns, x = 10 and y = 20 give index 20 * 64 + 10 =
        // 1290.
        for (int t = 0; t < volumes; t++)
            sums[static_cast<std::size_t>(t)] +=
                static_cast<float>(sliceCache[t][static_cast<qint64>(y) * ResolutionX + x]);
        counted++;
    }
    // The old result goes first and its length drops to 0, so a failed allocation leaves a null
    // pointer with length 0 rather than a stale course.
    std::free(runTimeCourse);
    runTimeCourseLength = 0;
    runTimeCourse = static_cast<float*>(std::malloc(static_cast<std::size_t>(volumes) * sizeof(float)));
    if (!runTimeCourse) {
        warningMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
        return false;
    }
    for (int t = 0; t < volumes; t++)
        runTimeCourse[t] = counted > 0 ? sums[static_cast<std::size_t>(t)] / static_cast<float>(counted) : 0.0f;
    runTimeCourseLength = volumes;
    return true;
}

// Also clears the label of the cache. The slice value -1 can match no voxel, since z is at least 0
// when it is compared. With no cache present it only resets the fields.
void QtMendrelDoc::freeSliceCache() {
    if (sliceCache) {
        for (int t = 0; t < sliceCacheCount; t++)
            std::free(sliceCache[t]);
        std::free(sliceCache);
    }
    sliceCache = nullptr;
    sliceCacheCount = 0;
    sliceCacheSlice = -1;
    sliceCacheRun.clear();
}

void QtMendrelDoc::copyROITimeCourse(TimeCoursePlotDlg* roi, float* values) {
    const Kestrion* window = getMainWindow();
    if (!roi || !values || !window)
        return;
    // currentTimePoint counts from 0, so point 9 means that 10 values exist. Entries of values
    // past the count are left alone, which is why the caller fills the buffer with zeros first; it
    // must have room for NrOfVolumes values.
    const int count = std::min({NrOfVolumes, window->currentTimePoint + 1, roi->nrOfTimePoints});
    for (int t = 0; t < count; t++)
        values[t] = storedSampleValue(roi->getValue(0, t));
}

// Fills the owner with what computeEventRelatedAverages needs and must succeed before that is
// called. The early exits leave the owner unchanged, but too many trials in a later curve stop it
// after the curves before it are filled.
bool QtMendrelDoc::prepareEventRelatedAveraging(TimeCoursePlotDlg* owner) {
    if (!owner || !owner->averagingPlot) {
        warningMessageBox(QStringLiteral("INTERNAL ERROR: Plot dialog not available!"));
        return false;
    }
    const Kestrion* window = getMainWindow();
    const bool multi = multiRunAnalysis();
    const std::vector<AveragingCondition> list = averagingConditions(*this, multi);
    // Two conditions are the minimum because the first gets no curve. The second must have an
    // interval, since its first one sets the averaging window for all curves.
    if (list.size() < 2 || list[1].from.empty() || !window)
        return false;
    const bool volumeProtocol = ResolutionOfTime == 1;
    const AveragingWindow w = averagingWindow(TR, list[1].from[0], list[1].to[0], volumeProtocol);
    if (w.points() < 1)
        return false;

    // Five conditions give four curves, unless the window's maximum is lower.
    const int curves = std::min(static_cast<int>(list.size()) - 1, TimeCoursePlotDlg::maxAveragingCurves);
    owner->nrOfAveragingCurves = curves;
    owner->averagingCurveNames.clear();
    for (int c = 0; c < curves; c++) {
        const AveragingCondition& condition = list[static_cast<std::size_t>(c) + 1];
        owner->averagingCurveNames.append(condition.name);
        QVector<int>& onsets = owner->averagingTrialOnsets[c];
        QStringList& runFiles = owner->averagingRunFiles[c];
        QVector<int>& firstTrials = owner->averagingRunFirstTrial[c];
        onsets.clear();
        runFiles.clear();
        firstTrials.clear();
        for (std::size_t i = 0; i < condition.from.size(); i++) {
            // In a multi-run analysis each trial gets its own run file and first-trial entry, so
            // the three lists stay parallel and the computation can look up the file by trial
            // number.
            if (multi) {
                onsets.append(condition.from[i]);
                runFiles.append(window->mergeFMRFiles.value(condition.run[i]));
                firstTrials.append(static_cast<int>(i));
                continue;
            }
            // During a run only the onsets reached so far are trials.
            const long long reached =
                volumeProtocol ? window->currentTimePoint : static_cast<long long>(window->currentTimePoint * TR);
            // An onset just reached already counts. In a protocol not counted in volumes the time
            // is point times TR: point 10 with a TR of 2000 gives 20000, so an onset at 20000 is a
            // trial and one at 20001 is not yet.
            if (reached >= condition.from[i])
                onsets.append(condition.from[i]);
        }
        // A single run needs one entry only: all its trials come from the same file, starting with
        // trial 0.
        if (!multi) {
            runFiles.append(fmrFilePath);
            firstTrials.append(0);
        }
        // Trials already dropped from the condition are added back in, so a list that was cut to
        // fit still leads to the message.
        if (onsets.size() + condition.dropped > TimeCoursePlotDlg::maxAveragingTrials) {
            warningMessageBox(QStringLiteral("ERROR: Too many trigger points!"));
            return false;
        }
        owner->averagingTrialCount[c] = static_cast<int>(onsets.size());
        owner->averagingPointCount[c] = w.points();
    }
    owner->averagingMode = 3.0f;
    owner->averagingResolution = ResolutionOfTime;
    owner->averagingTimeUnit = -1;
    owner->averagingType = window->averagingType;
    owner->averagingBaselineFrom = 0;
    owner->averagingBaselineTo = 0;
    owner->averagingStandardError = true;
    return true;
}

// Takes trials and options from the owner and the voxels from roi, and writes into the owner's
// plot. Each return of false comes before the plot or largestPointCount is changed.
bool QtMendrelDoc::computeEventRelatedAverages(TimeCoursePlotDlg* owner, TimeCoursePlotDlg* roi,
                                               int& largestPointCount) {
    Plot2DDlg* plot = owner ? owner->averagingPlot.data() : nullptr;
    if (!plot) {
        warningMessageBox(QStringLiteral("INTERNAL ERROR: Plot dialog not available!"));
        return false;
    }
    const Kestrion* window = getMainWindow();
    if (!roi || !window)
        return false;
    const bool multi = multiRunAnalysis();
    const bool volumeProtocol = ResolutionOfTime == 1;
    const std::vector<AveragingCondition> list = averagingConditions(*this, multi);
    // The owner's count dates from the preparation, so the plot's curves and the present
    // conditions limit it again before arrays are indexed by curve.
    const int curves = std::min({owner->nrOfAveragingCurves, plot->nrOfCurves, static_cast<int>(list.size()) - 1});
    if (curves < 1)
        return false;

    // The time course of every run the trials refer to, each computed once; a run that cannot be
    // read has none, and its trials count as missing.
    std::vector<std::vector<float>> timeCourses;
    std::vector<AveragingRun> runs;
    QStringList runFiles;
    std::vector<std::vector<AveragingTrial>> trials(static_cast<std::size_t>(curves));
    // Done once ahead of the loop, because each call of computeRunROITimeCourse below reads the
    // same voxel list.
    if (multi && projectType == QLatin1String(".fmr"))
        setRunROIVoxels(roi);
    for (int c = 0; c < curves; c++) {
        for (int k = 0; k < owner->averagingTrialCount[c] && k < owner->averagingTrialOnsets[c].size(); k++) {
            const QString file = multi ? owner->averagingRunFiles[c].value(k) : fmrFilePath;
            // The position in runFiles is the run number given to the trials. runFiles,
            // timeCourses and runs grow together, so one index fits all three.
            int run = static_cast<int>(runFiles.indexOf(file));
            if (run < 0) {
                run = static_cast<int>(runFiles.size());
                runFiles.append(file);
                timeCourses.emplace_back();
                AveragingRun entry;
                if (!multi) {
                    // Starts at zero because copyROITimeCourse writes only the points reached so
                    // far; available tells the averaging how many of them count.
                    timeCourses.back().assign(static_cast<std::size_t>(std::max(NrOfVolumes, 0)), 0.0f);
                    copyROITimeCourse(roi, timeCourses.back().data());
                    entry.available = std::min(window->currentTimePoint + 1, NrOfVolumes);
                    entry.trMs = TR;
                } else if (projectType == QLatin1String(".fmr") && computeRunROITimeCourse(file)) {
                    // The values are copied because the next run's call frees runTimeCourse. The
                    // TR is taken here for the same reason: referenceFMRInfo then describes the
                    // next run.
                    timeCourses.back().assign(runTimeCourse, runTimeCourse + runTimeCourseLength);
                    entry.available = runTimeCourseLength;
                    entry.trMs = referenceFMRInfo.TR;
                }
                // The pointer stays valid while timeCourses grows, since moving an inner vector
                // keeps its buffer. The inner vector itself must not be resized after this.
                entry.timeCourse = timeCourses.back().empty() ? nullptr : timeCourses.back().data();
                runs.push_back(entry);
            }
            trials[static_cast<std::size_t>(c)].push_back({owner->averagingTrialOnsets[c][k], run});
        }
    }
    const AveragingCondition& second = list[1];
    // Built from the same interval as in the preparation, so it gives the point count stored
    // there. front() relies on the check made there that this condition has an interval.
    const AveragingWindow w = averagingWindow(TR, second.from.front(), second.to.front(), volumeProtocol);
    AveragingOptions options;
    options.volumeProtocol = volumeProtocol;
    options.baselinePerTrial = owner->averagingType == 3;
    options.baselineFrom = owner->averagingBaselineFrom;
    options.baselineTo = owner->averagingBaselineTo;
    options.standardError = owner->averagingStandardError;
    const std::vector<AveragedCurve> averaged = averageEventRelatedCurves(trials, runs, w, options);

    const int points = w.points();
    // The tables are made once and kept. calloc leaves their entries null, which the realloc below
    // treats as a first allocation.
    if (!plot->curveValues)
        plot->curveValues =
            static_cast<float**>(std::calloc(static_cast<std::size_t>(plot->nrOfCurves), sizeof(float*)));
    if (!plot->curveErrors)
        plot->curveErrors =
            static_cast<float**>(std::calloc(static_cast<std::size_t>(plot->nrOfCurves), sizeof(float*)));
    if (!plot->curveValues || !plot->curveErrors) {
        criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
        fatalExit();
    }
    plot->backgroundColorR = plot->backgroundColorG = plot->backgroundColorB = 0;
    plot->textColorR = 255;
    plot->textColorG = 255;
    plot->textColorB = 217;
    plot->curveNames.clear();
    // At least 1, because it is a divisor below and a TR under 1 would become 0.
    const int step = std::max(static_cast<int>(TR), 1);
    for (int c = 0; c < curves; c++) {
        const AveragingCondition& condition = list[static_cast<std::size_t>(c) + 1];
        for (float** arrays : {plot->curveValues, plot->curveErrors}) {
            // Buffers of an earlier computation are resized to the new number of points; their old
            // values are overwritten below.
            auto* grown =
                static_cast<float*>(std::realloc(arrays[c], static_cast<std::size_t>(points) * sizeof(float)));
            if (!grown) {
                criticalMessageBox(QStringLiteral("ERROR: Insufficient memory!"));
                fatalExit();
            }
            arrays[c] = grown;
        }
        const AveragedCurve& curve = averaged[static_cast<std::size_t>(c)];
        std::copy(curve.means.begin(), curve.means.end(), plot->curveValues[c]);
        std::copy(curve.errors.begin(), curve.errors.end(), plot->curveErrors[c]);
        plot->nrOfPoints[c] = points;
        plot->curveNames.append(QString::asprintf("Curve %i: ", c + 1) + condition.name);
        plot->lineWidth[c] = 3;
        plot->errorBarWidth[c] = 2;
        plot->lineColorR[c] = plot->errorBarColorR[c] = condition.r;
        plot->lineColorG[c] = plot->errorBarColorG[c] = condition.g;
        plot->lineColorB[c] = plot->errorBarColorB[c] = condition.b;
        // Before the onset, the condition's first interval, and the rest of the window.
        const int conditionPoints =
            condition.from.empty()
                ? 0
                : averagingWindow(TR, condition.from.front(), condition.to.front(), volumeProtocol).conditionPoints;
        const int conditionMs = conditionPoints * step;
        CurveSegments& s = plot->segments[c];
        s.nrOfSegments = 3;
        s.segmentStart[0] = -w.pre;
        s.segmentLength[0] = w.pre;
        s.segmentStart[1] = w.pre + 1;
        s.segmentLength[1] = conditionPoints;
        // The last segment starts where the condition ends. With w.pre = 3, 5 condition points and
        // a step of 2000, conditionMs is 10000, the quotient rounds to 5 and the start is 3 + 1 +
        // 5 = 9; the middle segment starts at 4.
        s.segmentStart[2] = w.pre + 1 + static_cast<int>(static_cast<float>(conditionMs) / step + 0.5f);
        s.segmentLength[2] = w.post;
        for (int i : {0, 2}) {
            s.segmentColorR[i] = s.segmentColorG[i] = s.segmentColorB[i] = 192;
        }
        s.segmentColorR[1] = condition.r;
        s.segmentColorG[1] = condition.g;
        s.segmentColorB[1] = condition.b;
    }
    plot->nrOfPointsTotal = points * curves;
    largestPointCount = points;
    // All curves are made visible only until the plot is marked ready; later computations keep the
    // visibility as it is.
    if (!owner->averagingPlotReady)
        plot->curveVisible.fill(1);
    return true;
}
