/*
 * Runs IncrementalGlm volume by volume over synthetic data and compares its betas, residual sums
 * and t maps with other ways of reaching them: a reference script, a refit at the last volume,
 * other update walks and thread counts, and refits without running sums. SyntheticRun makes the
 * predictors, samples and mask. GlmRun refers to such a run, owns the buffers the model writes,
 * and feeds it one volume per step, starting at 0. Tests steer a run by changing inclusion,
 * selected or the synthetic data between steps. The thread count outlives a test, so tests that
 * set it put it back.
 */
#include "realtime/model/IncrementalGlm.h"

#include "core/StageThreads.h"
#include "realtime/model/ConfoundPredictors.h"
#include "realtime/model/GlmUpdateWalk.h"
#include "realtime/model/RoiValues.h"
#include "realtime/model/TaskPredictors.h"
#include "support/ReferenceScript.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Intervals = std::vector<std::pair<int, int>>; // 1-based volumes, inclusive

// A synthetic run: task predictors from volume intervals (TR 2000 ms), confounds, and voxels that
// follow the design with noise. Some voxels lie outside the mask, some have a baseline above
// 32767 (unsigned samples).
struct SyntheticRun {
    VolumeGeometry geometry{6, 6, 4};
    int volumes = 50;
    int taskPredictors = 0;
    int confounds = 0;
    std::vector<std::vector<float>> predictors;
    // Points into the buffers of predictors, as volumePointers does into data. Values may be
    // changed in place between steps and the model sees them, but the inner vectors must not be
    // resized, and a copy of the struct would point into its source.
    std::vector<const float*> predictorPointers;
    std::vector<std::vector<unsigned short>> data;
    std::vector<const unsigned short*> volumePointers;
    std::vector<unsigned char> mask;

    SyntheticRun(const std::vector<Intervals>& tasks, int drifts, VolumeGeometry shape = {6, 6, 4},
                 int volumeCount = 50) {
        geometry = shape;
        volumes = volumeCount;
        taskPredictors = static_cast<int>(tasks.size());
        confounds = 1 + drifts;
        HrfKernel kernel;
        computeHrfKernel(2000, false, HrfParameters(), kernel);
        std::vector<float> scratch(static_cast<size_t>(volumes));
        for (const Intervals& intervals : tasks) {
            std::vector<float> predictor(static_cast<size_t>(volumes), 0.0f);
            // All intervals of a task go into one boxcar, which is convolved once afterwards;
            // scratch is working space of one value per volume.
            for (const auto& [first, last] : intervals)
                writeVolumeBoxcar(&first, &last, 1, 1.0f, predictor.data(), volumes);
            convolveVolumeTimeCourse(predictor.data(), volumes, kernel, scratch.data());
            predictors.push_back(predictor);
        }
        // Confounds follow the task predictors, so column taskPredictors is the constant and, if
        // there are drifts, taskPredictors + 1 is the first of them.
        for (int j = 0; j < confounds; j++) {
            std::vector<float> confound(static_cast<size_t>(volumes));
            fillConfoundPredictor(j, confounds, volumes, confound.data());
            predictors.push_back(confound);
        }
        for (const auto& p : predictors)
            predictorPointers.push_back(p.data());

        const long long voxels = geometry.voxels();
        data.assign(static_cast<size_t>(volumes), std::vector<unsigned short>(static_cast<size_t>(voxels)));
        mask.assign(static_cast<size_t>(voxels), 0);
        for (long long v = 0; v < voxels; v++) {
            mask[static_cast<size_t>(v)] = v % 9 != 4;
            // Seeding per voxel ties the noise to the voxel number, so the draws of a voxel do not
            // depend on the other voxels or on the shape. The distribution is made anew as well,
            // since it may hold back a value from its last draw.
            std::mt19937 random(static_cast<unsigned>(v + 1));
            std::normal_distribution<double> noise(0.0, 12.0);
            // Voxels 0, 11, 22 and so on sit at 40000, which would turn negative in a signed
            // 16-bit sample. The others start between 600 and 920.
            const double baseline = v % 11 == 0 ? 40000.0 : 600.0 + 20.0 * static_cast<double>(v % 17);
            for (int t = 0; t < volumes; t++) {
                double y = baseline + noise(random);
                // The effect size runs over -18, -9, 0, 9, 18 from voxel to voxel and is shifted
                // by 3 voxels for each further task, so effects of both signs and none at all
                // occur. Voxel 0 gets -18 for task 0 and +9 for task 1.
                for (int p = 0; p < taskPredictors; p++)
                    y += static_cast<double>((v + 3 * p) % 5 - 2) * 9.0 * predictors[static_cast<size_t>(p)][t];
                if (confounds > 1)
                    y += static_cast<double>(v % 7 - 3) * 4.0 * predictors[static_cast<size_t>(taskPredictors + 1)][t];
                // Clamped before the cast, because converting a value outside 0 to 65535 to
                // unsigned short would wrap around.
                data[static_cast<size_t>(t)][static_cast<size_t>(v)] =
                    static_cast<unsigned short>(std::clamp(std::lround(y), 0L, 65535L));
            }
        }
        for (const auto& volume : data)
            volumePointers.push_back(volume.data());
    }

    int fullPredictors() const { return taskPredictors + confounds; }
};

// weights has one entry for each column of the full model, task predictors first, then confounds.
// selected is 0 for a contrast that is off; another value comes back in usable once the columns
// the contrast needs are in the model.
struct Contrast {
    std::vector<int> weights;
    int selected;
};

// Drives an IncrementalGlm over a synthetic run and records every computed state for the
// reference script.
struct GlmRun {
    // Held by reference: the synthetic run must outlive this object, and changes a test makes to
    // it reach the next step.
    const SyntheticRun& run;
    std::vector<Contrast> contrasts;
    std::vector<int> firstOnsets, onsetOrder, inclusion;
    std::vector<int> weights, selected, usable;
    std::vector<double> betas;
    std::vector<float> maps;
    IncrementalGlm glm;
    QStringList lines;
    std::vector<GlmStepResult> results;
    std::vector<std::vector<int>> usableAtStep;
    bool conjunction = false;
    bool recordSteps = true; // the states for the reference script

    GlmRun(const SyntheticRun& synthetic, std::vector<Contrast> contrastList, bool fromProtocol = true,
           bool runningSums = true)
        : run(synthetic), contrasts(std::move(contrastList)) {
        const int t = run.taskPredictors;
        firstOnsets.assign(static_cast<size_t>(t), 0);
        onsetOrder.assign(static_cast<size_t>(t), 0);
        // The -1 stays when the entries are not taken from the protocol; no fit of a task model
        // then falls due until a test writes a volume there.
        inclusion.assign(static_cast<size_t>(t), -1);
        findFirstOnsets(run.predictorPointers.data(), t, run.volumes, firstOnsets.data(), onsetOrder.data());
        if (fromProtocol)
            inclusionVolumesFromOnsets(firstOnsets.data(), onsetOrder.data(), t, 0, inclusion.data());
        for (const Contrast& c : contrasts) {
            weights.insert(weights.end(), c.weights.begin(), c.weights.end());
            selected.push_back(c.selected);
        }
        // -7 marks entries the model has not written yet; ModelGrowsAtTheRefitVolumes reads it to
        // see that no step before the first fit touched them.
        usable.assign(contrasts.size(), -7);
        const long long voxels = run.geometry.voxels();
        // One slot more for each voxel than the model has columns, stored slot after slot: slot j
        // of voxel v is at j * voxels + v. The zeros are what unmaskedVoxelsUntouched looks for
        // later.
        betas.assign(static_cast<size_t>((run.fullPredictors() + 1) * voxels), 0.0);
        // Room for one map even without contrasts, so that step gets a real buffer.
        maps.assign(static_cast<size_t>(std::max<size_t>(contrasts.size(), 1) * voxels), 0.0f);
        IncrementalGlm::Limits limits;
        limits.voxels = voxels;
        limits.nrOfVolumes = run.volumes;
        limits.maxColumns = run.fullPredictors();
        limits.maxContrasts = 1; // the contrast rows grow when more become usable
        limits.runningSums = runningSums;
        // step takes no betas argument, so the model writes through the pointer given here and
        // betas must not be resized afterwards. EXPECT is used because the ASSERT macros return
        // from the function, which does not work in a constructor.
        EXPECT_TRUE(glm.allocate(limits, betas.data()));
        writeInputs();
    }

    // Called once from the constructor, so the script sees the predictors, mask and samples as
    // they were then; later changes to the run do not reach these lines.
    void writeInputs() {
        lines << QString("design %1 %2").arg(run.volumes).arg(run.fullPredictors());
        for (int t = 0; t < run.volumes; t++) {
            QString row;
            // Nine significant digits bring a float back exactly; record writes the double betas
            // with 17 for the same reason.
            for (const auto& p : run.predictors)
                row += QString::asprintf(" %.9g", static_cast<double>(p[static_cast<size_t>(t)]));
            lines << row;
        }
        QStringList voxelLines;
        for (long long v = 0; v < run.geometry.voxels(); v++) {
            if (!run.mask[static_cast<size_t>(v)])
                continue;
            QString row = QString::number(v);
            for (int t = 0; t < run.volumes; t++)
                row += ' ' + QString::number(run.data[static_cast<size_t>(t)][static_cast<size_t>(v)]);
            voxelLines << row;
        }
        lines << QString("data %1 %2").arg(voxelLines.size()).arg(run.volumes);
        lines << voxelLines;
    }

    // The inputs are put together from the members on every call, so edits to inclusion, selected
    // or conjunction between steps are passed on. The result and the usable flags are appended on
    // each call, and results[n] belongs to volume n only if the steps start at 0 and leave none
    // out.
    GlmStepResult step(int n) {
        GlmDesignInput design;
        design.predictors = run.predictorPointers.data();
        design.taskPredictors = run.taskPredictors;
        design.confoundPredictors = run.confounds;
        design.firstOnsets = firstOnsets.data();
        design.inclusionVolumes = inclusion.data();
        design.nrOfInclusionVolumes = static_cast<int>(inclusion.size());
        GlmContrastInput input;
        input.weights = weights.data();
        input.weightCount = static_cast<long long>(weights.size());
        input.selected = selected.data();
        input.nrOfContrasts = static_cast<int>(contrasts.size());
        input.usable = usable.data();
        input.conjunction = conjunction;
        GlmVoxelInput voxels;
        voxels.volumes = run.volumePointers.data();
        voxels.mask = run.mask.data();
        const GlmStepResult result = glm.step(n, design, input, voxels, maps.data());
        results.push_back(result);
        usableAtStep.push_back(usable);
        if (result.mapsComputed && recordSteps)
            record(n);
        return result;
    }

    void runAll() {
        for (int n = 0; n < run.volumes; n++)
            step(n);
    }

    // Writes one block: the volume, the model size, its column numbers and the count of usable
    // contrasts, then the weights of each usable contrast, then a line for each masked voxel. A
    // voxel line holds the betas, the slot after them, and one value from each usable map.
    void record(int n) {
        const int m = glm.modelSize();
        QString head = QString("step %1 %2").arg(n).arg(m);
        for (int j = 0; j < m; j++)
            head += ' ' + QString::number(glm.modelColumn(j));
        lines << head + ' ' + QString::number(glm.usableContrasts());
        for (size_t c = 0; c < contrasts.size(); c++) {
            if (usable[c] <= 0)
                continue;
            QString row = "contrast";
            for (int w : contrasts[c].weights)
                row += ' ' + QString::number(w);
            lines << row;
        }
        const long long voxels = run.geometry.voxels();
        for (long long v = 0; v < voxels; v++) {
            if (!run.mask[static_cast<size_t>(v)])
                continue;
            QString row = QString("voxel %1").arg(v);
            for (int j = 0; j <= m; j++)
                row += QString::asprintf(" %.17g", betas[static_cast<size_t>(j * voxels + v)]);
            for (int r = 0; r < glm.usableContrasts(); r++)
                row += QString::asprintf(" %.9g", static_cast<double>(maps[static_cast<size_t>(r * voxels + v)]));
            lines << row;
        }
    }

    // The script runs while dir is still alive, since the temporary directory and the file in it
    // are removed when dir is destroyed on return. A file that cannot be written gives exit code
    // -1, so the caller's check for 0 fails and shows the message.
    ReferenceResult checkWithReference() const {
        QTemporaryDir dir;
        const QString path = dir.filePath("glm.txt");
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
            return {-1, "cannot write " + path};
        file.write(lines.join('\n').toLatin1() + '\n');
        file.close();
        return runReferenceScript("tests/realtime/model/reference/check_incremental_glm.py", {path});
    }

    // Both buffers start at 0, so a value other than 0 outside the mask means the model wrote
    // there. The slots and maps of columns and contrasts that are not in the model yet are looked
    // at too.
    bool unmaskedVoxelsUntouched() const {
        const long long voxels = run.geometry.voxels();
        for (long long v = 0; v < voxels; v++) {
            if (run.mask[static_cast<size_t>(v)])
                continue;
            for (int j = 0; j <= run.fullPredictors(); j++)
                if (betas[static_cast<size_t>(j * voxels + v)] != 0.0)
                    return false;
            for (size_t r = 0; r < contrasts.size(); r++)
                if (maps[r * static_cast<size_t>(voxels) + static_cast<size_t>(v)] != 0.0f)
                    return false;
        }
        return true;
    }
};

TEST(Onsets, FirstOnsetsAndRefitVolumes) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> predictors;
        std::vector<int> firstOnsets;
        std::vector<int> order;
        std::vector<int> inclusion; // empty entries 0
    };
    const std::vector<float> quiet(30, 0.0f);
    // A step that lasts from volume to the end of the run, so the onset is exactly that volume.
    auto onsetAt = [&](int volume, float value) {
        std::vector<float> p = quiet;
        std::fill(p.begin() + volume, p.end(), value);
        return p;
    };
    // order lists the predictors by onset and ends in -1 for those without one, and inclusion
    // follows the same order: with onsets 25 and 14, predictor 1 comes first at 14 and predictor 0
    // second at 25. Entries that would coincide are moved one volume apart, as 20 and 20 become 20
    // and 21.
    const std::vector<Case> cases = {
        {"same onset enters at consecutive volumes", {onsetAt(20, 1), onsetAt(20, 1)}, {20, 20}, {0, 1}, {20, 21}},
        {"early onsets wait for volume 11", {onsetAt(3, 1), onsetAt(2, 1)}, {3, 2}, {1, 0}, {11, 12}},
        {"ordered by onset", {onsetAt(25, 1), onsetAt(14, 1)}, {25, 14}, {1, 0}, {14, 25}},
        {"0.1 is no onset, -0.2 is", {onsetAt(5, 0.1f), onsetAt(17, -0.2f)}, {noOnsetVolume, 17}, {1, -1}, {17, 0}},
        {"no onset at all", {quiet, quiet}, {noOnsetVolume, noOnsetVolume}, {-1, -1}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<const float*> pointers;
        for (const auto& p : c.predictors)
            pointers.push_back(p.data());
        std::vector<int> first(2), order(2), inclusion(2);
        findFirstOnsets(pointers.data(), 2, 30, first.data(), order.data());
        EXPECT_EQ(first, c.firstOnsets) << c.name;
        EXPECT_EQ(order, c.order) << c.name;
        inclusionVolumesFromOnsets(first.data(), order.data(), 2, 0, inclusion.data());
        EXPECT_EQ(inclusion, c.inclusion) << c.name;
    }
}

TEST(IncrementalGlm, EqualsLeastSquaresAndStatsmodelsAtEveryVolume) {
    struct Case {
        const char* name;
        std::vector<Intervals> tasks;
        int drifts;
        std::vector<Contrast> contrasts;
    };
    const std::vector<Case> cases = {
        {"two predictors entering at their onsets",
         {{{20, 27}, {36, 43}}, {{30, 34}, {44, 48}}},
         1,
         {{{1, 0, 0, 0}, 1}, {{-1, 1, 0, 0}, 3}, {{0, 1, 0, 0}, 0}}},
        {"confounds alone from volume 0", {}, 1, {{{0, 0}, 1}}},
        {"one predictor, constant only", {{{12, 18}, {30, 36}}}, 0, {{{1, 0}, 2}}},
    };
    for (const Case& c : cases) {
        SyntheticRun run(c.tasks, c.drifts);
        GlmRun glm(run, c.contrasts);
        glm.runAll();
        // Checked apart from the script, which is given the masked voxels alone and could not
        // notice a write elsewhere.
        EXPECT_TRUE(glm.unmaskedVoxelsUntouched()) << c.name;
        const ReferenceResult result = glm.checkWithReference();
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output.toStdString();
    }
}

// The recursive update walks the volume in blocks of mask runs, several model columns at a time,
// split over the stage threads. After the last refit, every analysed voxel's update must agree with
// a refit of all volumes so far, and the result must be the same to the bit for any number of threads.
TEST(IncrementalGlm, UpdatesOverBlocksAndThreadsAgreeWithARefit) {
    struct Case {
        const char* name;
        std::vector<Intervals> tasks;
        int drifts;
        VolumeGeometry shape;
        std::vector<Contrast> contrasts;
        int threads;
    };
    const std::vector<Intervals> fiveTasks = {
        {{5, 9}, {25, 29}}, {{8, 12}, {30, 34}}, {{11, 15}, {36, 40}}, {{14, 18}, {41, 44}}, {{17, 21}, {45, 48}}};
    const std::vector<Case> cases = {
        {"seven columns over many blocks, one thread",
         fiveTasks,
         1,
         {24, 20, 6},
         {{{1, 0, 0, 0, 0, 0, 0}, 1}, {{0, -1, 1, 0, 0, 0, 0}, 3}},
         1},
        {"seven columns over many blocks, three threads",
         fiveTasks,
         1,
         {24, 20, 6},
         {{{1, 0, 0, 0, 0, 0, 0}, 1}, {{0, -1, 1, 0, 0, 0, 0}, 3}},
         3},
        {"four columns, more threads than blocks",
         {{{20, 27}, {36, 43}}, {{30, 34}, {44, 48}}},
         1,
         {17, 9, 5},
         {{{1, 0, 0, 0}, 1}},
         8},
    };
    // The setting is shared with the other tests; it is read here to be put back.
    const int previousThreads = stageThreads();
    for (const Case& c : cases) {
        const SyntheticRun run(c.tasks, c.drifts, c.shape);
        const int last = run.volumes - 1;

        setStageThreads(1);
        GlmRun single(run, c.contrasts);
        single.recordSteps = false;
        single.runAll();
        setStageThreads(c.threads);
        GlmRun threaded(run, c.contrasts);
        threaded.recordSteps = false;
        threaded.runAll();
        // The same run refitted at its last volume: its last inclusion entry moved there.
        GlmRun refitted(run, c.contrasts);
        refitted.recordSteps = false;
        // The task that enters last now does so at the last volume. Both runs then end with the
        // same columns over the same volumes, one by updates and one by a refit.
        refitted.inclusion.back() = last;
        refitted.runAll();
        // Comes before the assertions: a failed ASSERT returns from the test and would leave the
        // thread count of this case in force for later tests.
        setStageThreads(previousThreads);

        // If both runs had refitted at the last volume, or neither, the comparison below would not
        // set an update against a refit.
        ASSERT_TRUE(refitted.results.back().refitted) << c.name;
        ASSERT_FALSE(threaded.results.back().refitted) << c.name;
        // memcmp compares bits, so sums that round differently because they were added in another
        // order already fail.
        EXPECT_EQ(std::memcmp(threaded.betas.data(), single.betas.data(), threaded.betas.size() * sizeof(double)), 0)
            << c.name << ": the betas depend on the number of threads";
        EXPECT_EQ(std::memcmp(threaded.maps.data(), single.maps.data(), threaded.maps.size() * sizeof(float)), 0)
            << c.name << ": the maps depend on the number of threads";
        EXPECT_TRUE(threaded.unmaskedVoxelsUntouched()) << c.name;

        const long long voxels = run.geometry.voxels();
        int wrong = 0;
        // Stops after the voxel in which the fifth difference is found, to keep the failure output
        // short.
        for (long long v = 0; v < voxels && wrong < 5; v++) {
            if (!run.mask[static_cast<size_t>(v)])
                continue;
            for (int j = 0; j <= run.fullPredictors(); j++) {
                const double updated = threaded.betas[static_cast<size_t>(j * voxels + v)];
                const double reference = refitted.betas[static_cast<size_t>(j * voxels + v)];
                // The limit is relative for references above 1 and absolute below: 40000 allows
                // 0.04, 0.5 allows 0.000001.
                if (std::fabs(updated - reference) > 1e-6 * std::max(1.0, std::fabs(reference))) {
                    ADD_FAILURE() << c.name << ": voxel " << v << " slot " << j << ": " << updated << " after updates, "
                                  << reference << " refitted";
                    wrong++;
                }
            }
            for (size_t r = 0; r < c.contrasts.size(); r++) {
                const float updated = threaded.maps[r * static_cast<size_t>(voxels) + static_cast<size_t>(v)];
                const float reference = refitted.maps[r * static_cast<size_t>(voxels) + static_cast<size_t>(v)];
                if (std::fabs(updated - reference) > 1e-3f * std::max(1.0f, std::fabs(reference))) {
                    ADD_FAILURE() << c.name << ": voxel " << v << " map " << r << ": " << updated << " after updates, "
                                  << reference << " refitted";
                    wrong++;
                }
            }
        }
    }
}

// A model of few columns is updated in one walk over the state, a larger one in blocks of mask runs,
// each with the processor's vector kernel or the portable one. Every walk must give the betas,
// residual sums and maps of the portable block walk to the bit at every volume: over runs of every
// length (vector tails), column groups of every size, flat voxels (no t), a contrast of zero
// variance, conjunctions and threads.
TEST(IncrementalGlm, OneWalkUpdateEqualsTheBlockWalkToTheBit) {
    struct Case {
        const char* name;
        std::vector<Intervals> tasks;
        int drifts;
        std::vector<Contrast> contrasts;
        bool conjunction;
        int threads;
        int volumes = 50;
    };
    const Intervals a = {{5, 9}, {25, 29}}, b = {{8, 12}, {30, 34}}, c = {{11, 15}, {36, 40}}, d = {{14, 18}, {41, 44}},
                    e = {{17, 21}, {45, 48}}, f = {{19, 23}, {38, 42}};
    // Tasks of two blocks each, at starts of their own, for runs of 100 volumes.
    const auto manyTasks = [](int count) {
        std::vector<Intervals> tasks;
        for (int i = 0; i < count; i++) {
            // The second blocks start at distinct volumes for up to 50 tasks, as 17 and 50 share
            // no factor: 45, 62, 79, 46 and so on. The latest possible end is 94 + 4 = 98, within
            // the 100 volumes of these cases.
            const int first = 3 + i, second = 45 + (i * 17) % 50;
            tasks.push_back({{first, first + 2 + i % 3}, {second, second + 1 + i % 4}});
        }
        return tasks;
    };
    // Weights -1, 0 and 1 in turn over every column of the model.
    const auto everyColumn = [](int columns) {
        std::vector<int> weights(static_cast<size_t>(columns));
        for (int j = 0; j < columns; j++)
            weights[static_cast<size_t>(j)] = j % 3 - 1;
        return weights;
    };
    const std::vector<Case> cases = {
        {"constant alone, no map", {}, 0, {}, false, 1},
        {"two columns, one map", {a}, 0, {{{1, 0}, 1}}, false, 1},
        {"four columns, a contrast of zero variance and a negative one",
         {a, b},
         1,
         {{{1, 0, 0, 0}, 1}, {{0, 0, 0, 0}, 1}, {{1, -1, 0, 0}, 2}},
         false,
         1},
        {"four columns, conjunction over three threads", {a, b}, 1, {{{1, 0, 0, 0}, 1}, {{0, 1, 0, 0}, 1}}, true, 3},
        {"seven columns, three maps",
         {a, b, c, d, e},
         1,
         {{{1, 0, 0, 0, 0, 0, 0}, 1}, {{0, -1, 1, 0, 0, 0, 0}, 3}, {{1, 1, 1, 1, 1, 0, 0}, 1}},
         false,
         1},
        {"eight columns, the largest one walk", {a, b, c, d, e, f}, 1, {{{0, 0, 0, 0, 0, 1, 0, 0}, 1}}, false, 1},
        {"nine columns, blocks for every walk", {a, b, c, d, e, f}, 2, {{{0, 0, 0, 0, 0, 1, 0, 0, 0}, 1}}, false, 1},
        {"seventeen columns in blocks, a last group of one", manyTasks(15), 1, {{everyColumn(17), 1}}, false, 1, 100},
        {"thirty-two columns in blocks over two threads",
         manyTasks(30),
         1,
         {{everyColumn(32), 1}, {everyColumn(32), 2}},
         false,
         2,
         100},
    };
    // Index w in the failure messages counts this list: 0 is the portable single walk, 1 is best,
    // which is tried only where the kernel uses vectors.
    std::vector<IncrementalGlm::UpdateWalk> walks = {IncrementalGlm::UpdateWalk::oneWalkPortable};
    if (glmUpdateKernelUsesVectors())
        walks.push_back(IncrementalGlm::UpdateWalk::best);
    const int previousThreads = stageThreads();
    for (const Case& c : cases) {
        // Not const: the mask and some samples are overwritten below, in place, so the pointers in
        // the run stay valid. That happens before the GlmRun objects are built, as their
        // constructors write out the data.
        SyntheticRun run(c.tasks, c.drifts, {29, 7, 5}, c.volumes);
        // Runs of the mask of every length from 1 to 20, and some voxels flat over the whole run.
        std::mt19937 random(3);
        std::uniform_int_distribution<int> length(1, 20);
        size_t v = 0;
        // inside flips after each run, so stretches outside and inside the mask take turns, the
        // first one outside. The test on v in the inner loop cuts the last run at the end of the
        // volume.
        for (bool inside = false; v < run.mask.size(); inside = !inside)
            for (int k = length(random); k > 0 && v < run.mask.size(); k--)
                run.mask[v++] = inside;
        // A constant 700 leaves no variation to explain, so the t value expected for these voxels
        // at the end is 0.
        for (size_t flat = 0; flat < run.mask.size(); flat += 13)
            for (auto& volume : run.data)
                volume[flat] = 700;

        setStageThreads(c.threads);
        GlmRun blocks(run, c.contrasts);
        blocks.glm.setUpdateWalk(IncrementalGlm::UpdateWalk::blocks);
        std::vector<std::unique_ptr<GlmRun>> others;
        for (const auto walk : walks) {
            others.push_back(std::make_unique<GlmRun>(run, c.contrasts));
            others.back()->glm.setUpdateWalk(walk);
        }
        blocks.conjunction = c.conjunction;
        blocks.recordSteps = false;
        for (auto& other : others) {
            other->conjunction = c.conjunction;
            other->recordSteps = false;
        }
        // Counts the volumes handled by the recursive update rather than by a refit. The check
        // after the loop wants more than 20, as a run of refits alone would say little about the
        // update walks.
        int updates = 0;
        bool same = true;
        // Ends at the first difference: the updates build on the state before them, so later
        // volumes would only repeat the failure.
        for (int n = 0; n < run.volumes && same; n++) {
            const GlmStepResult reference = blocks.step(n);
            updates += reference.mapsComputed && !reference.refitted;
            for (size_t w = 0; w < others.size() && same; w++) {
                GlmRun& other = *others[w];
                other.step(n);
                same = std::memcmp(other.betas.data(), blocks.betas.data(), blocks.betas.size() * sizeof(double)) == 0;
                EXPECT_TRUE(same) << c.name << ", walk " << w << ": the betas or residual sums differ at volume " << n;
                if (same) {
                    same = std::memcmp(other.maps.data(), blocks.maps.data(), blocks.maps.size() * sizeof(float)) == 0;
                    EXPECT_TRUE(same) << c.name << ", walk " << w << ": the maps differ at volume " << n;
                }
            }
        }
        setStageThreads(previousThreads);
        EXPECT_GT(updates, 20) << c.name;
        // Without contrasts no map is filled, so that case is left out of these checks.
        if (!c.contrasts.empty()) {
            // The maps hold t values, and the flat voxels none.
            EXPECT_NE(std::count(blocks.maps.begin(), blocks.maps.end(), 0.0f),
                      static_cast<long long>(blocks.maps.size()))
                << c.name;
            // An index without an offset reads map 0, which in the conjunction case is the
            // combined map.
            for (size_t flat = 0; flat < run.mask.size(); flat += 13)
                EXPECT_EQ(blocks.maps[flat], 0.0f) << c.name << ", voxel " << flat;
        }
    }
}

TEST(IncrementalGlm, ModelGrowsAtTheRefitVolumes) {
    SyntheticRun run({{{20, 27}, {36, 43}}, {{30, 34}, {44, 48}}}, 1);
    GlmRun glm(run, {{{1, 0, 0, 0}, 1}, {{-1, 1, 0, 0}, 3}, {{0, 1, 0, 0}, 0}});
    ASSERT_EQ(glm.inclusion.size(), 2u);
    const int first = glm.inclusion[0];
    const int second = glm.inclusion[1];
    ASSERT_LT(first, second);
    glm.runAll();
    for (int n = 0; n < run.volumes; n++) {
        const GlmStepResult& r = glm.results[static_cast<size_t>(n)];
        // Refits come only at the two entry volumes and the volumes after them are updates: maps
        // are computed from first onward, while the contrasts are set up again only when the model
        // has grown.
        EXPECT_EQ(r.refitted, n == first || n == second) << "volume " << n;
        EXPECT_EQ(r.mapsComputed, n >= first) << "volume " << n;
        EXPECT_EQ(r.contrastsSetUp, n == first || n == second) << "volume " << n;
        // With two entries the inclusion index stays at 1 after the first refit: both refits mark t maps.
        EXPECT_EQ(r.tMaps, n == first || n == second) << "volume " << n;
    }
    // Before the first fit nothing is computed at all.
    EXPECT_EQ(glm.usableAtStep[static_cast<size_t>(first - 1)], (std::vector<int>{-7, -7, -7}));
    // B - A waits for B; the unselected contrast stays 0.
    EXPECT_EQ(glm.usableAtStep[static_cast<size_t>(first)], (std::vector<int>{1, 0, 0}));
    // A usable entry repeats the selection value of its contrast, here 3, and not just a 1.
    EXPECT_EQ(glm.usableAtStep[static_cast<size_t>(second)], (std::vector<int>{1, 3, 0}));
    EXPECT_EQ(glm.glm.modelSize(), 4);
    EXPECT_EQ(glm.glm.lastRefitVolume(), second);
}

TEST(IncrementalGlm, RankDeficientStartIsRefittedUntilTheDesignHasFullRank) {
    SyntheticRun run({}, 1);
    GlmRun glm(run, {});
    glm.runAll();
    // At volume 0 there is one row for two columns. Volume 1 adds the second row, which settles
    // both, so volume 2 is an update and no longer a refit.
    EXPECT_TRUE(glm.results[0].refitted && glm.results[0].tMaps);
    EXPECT_TRUE(glm.results[1].refitted); // one volume cannot determine constant and trend
    EXPECT_FALSE(glm.results[2].refitted);
    EXPECT_TRUE(glm.results[2].mapsComputed);
    EXPECT_EQ(glm.glm.modelSize(), 2);
}

TEST(IncrementalGlm, EntriesSetDuringTheRunTriggerTheirRefit) {
    SyntheticRun run({{{18, 25}, {34, 41}}}, 1);
    GlmRun glm(run, {{{1, 0, 0}, 1}}, false);
    const int onset = glm.firstOnsets[0];
    ASSERT_GT(onset, 12);
    for (int n = 0; n < run.volumes; n++) {
        // Written two volumes ahead of the refit. step passes inclusion anew on each call, so the
        // model meets the entry before its volume is reached.
        if (n == onset - 2)
            glm.inclusion[0] = onset; // the stream delivered the condition
        glm.step(n);
    }
    for (int n = 0; n < onset; n++)
        EXPECT_FALSE(glm.results[static_cast<size_t>(n)].mapsComputed) << "volume " << n;
    EXPECT_TRUE(glm.results[static_cast<size_t>(onset)].refitted);
    EXPECT_TRUE(glm.results[static_cast<size_t>(onset)].tMaps);
    const ReferenceResult result = glm.checkWithReference();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST(IncrementalGlm, ContrastsChangedDuringTheRunAreSetUpAtEveryVolume) {
    SyntheticRun run({{{15, 22}, {30, 37}}}, 1);
    GlmRun glm(run, {{{1, 0, 0}, 1}, {{-1, 0, 0}, 0}});
    const int refit = glm.inclusion[0];
    for (int n = 0; n < run.volumes; n++) {
        // Five volumes past the refit, where no new set-up of the contrasts is due by itself.
        if (n == refit + 5)
            glm.selected[1] = 2;
        glm.step(n);
    }
    // Without the changed flag the new selection is not seen.
    EXPECT_EQ(glm.usableAtStep.back(), (std::vector<int>{1, 0}));

    GlmRun changed(run, {{{1, 0, 0}, 1}, {{-1, 0, 0}, 0}});
    for (int n = 0; n < refit + 5; n++)
        changed.step(n);
    changed.selected[1] = 2;
    // The input is built by hand because GlmRun::step leaves changedDuringRun at its default. This
    // step is therefore missing from results and usableAtStep.
    GlmDesignInput design;
    design.predictors = run.predictorPointers.data();
    design.taskPredictors = run.taskPredictors;
    design.confoundPredictors = run.confounds;
    design.firstOnsets = changed.firstOnsets.data();
    design.inclusionVolumes = changed.inclusion.data();
    design.nrOfInclusionVolumes = 1;
    GlmContrastInput input;
    input.weights = changed.weights.data();
    input.weightCount = static_cast<long long>(changed.weights.size());
    input.selected = changed.selected.data();
    input.nrOfContrasts = 2;
    input.usable = changed.usable.data();
    input.changedDuringRun = true;
    GlmVoxelInput voxels{run.volumePointers.data(), run.mask.data()};
    const GlmStepResult r = changed.glm.step(refit + 5, design, input, voxels, changed.maps.data());
    EXPECT_TRUE(r.contrastsSetUp);
    EXPECT_EQ(changed.usable, (std::vector<int>{1, 2}));
    EXPECT_EQ(changed.glm.usableContrasts(), 2);
    // The second map is the negated first.
    const long long voxelCount = run.geometry.voxels();
    for (long long v = 0; v < voxelCount; v++)
        EXPECT_FLOAT_EQ(changed.maps[static_cast<size_t>(voxelCount + v)], -changed.maps[static_cast<size_t>(v)]);
}

TEST(IncrementalGlm, ConjunctionKeepsTheWeakerValueOfTheSameSign) {
    SyntheticRun run({{{12, 19}, {33, 40}}, {{22, 29}, {43, 48}}}, 1);
    const std::vector<Contrast> contrasts = {{{1, 0, 0, 0}, 1}, {{0, 1, 0, 0}, 1}, {{1, 1, 0, 0}, 1}};
    GlmRun separate(run, contrasts);
    GlmRun conjunction(run, contrasts);
    conjunction.conjunction = true;
    separate.runAll();
    conjunction.runAll();
    const size_t voxels = static_cast<size_t>(run.geometry.voxels());
    int positive = 0, negative = 0, mixed = 0;
    for (size_t v = 0; v < voxels; v++) {
        if (!run.mask[v])
            continue;
        // separate holds the three maps one after another, and in the conjunction run the first
        // map is the combined one: 2.1, 3.4 and 4.0 give 2.1, while -2, -3 and -5 give -2, and 2,
        // -1 and 1 give 0.
        const float a = separate.maps[v], b = separate.maps[voxels + v], c = separate.maps[2 * voxels + v];
        float expected = 0.0f;
        if (a > 0 && b > 0 && c > 0) {
            expected = std::min({a, b, c});
            positive++;
        } else if (a < 0 && b < 0 && c < 0) {
            expected = std::max({a, b, c});
            negative++;
        } else {
            mixed++;
        }
        EXPECT_FLOAT_EQ(conjunction.maps[v], expected) << "voxel " << v;
        EXPECT_FLOAT_EQ(conjunction.maps[voxels + v], b) << "voxel " << v;
    }
    // Each branch above has to be met by some voxel, or part of the rule would go untested.
    EXPECT_GT(positive, 0);
    EXPECT_GT(negative, 0);
    EXPECT_GT(mixed, 0);
}

// The refits take the sums kept as the run goes on (whole chunks of volumes, a part of the voxels
// each volume) and add only the later volumes. Their betas, residual sums and maps must be those of
// refits that read every volume, to the bit, wherever the refit falls in the chunks; a predictor
// changed at a summed volume or a changed mask must make the refit read every volume again.
TEST(IncrementalGlm, RefitsFromTheRunningSumsEqualRefitsFromAllVolumes) {
    struct Case {
        const char* name;
        std::vector<int> inclusion;
        int changeAt;     // the volume before whose step the input changes; -1: none
        bool changeMask;  // else predictor 0 at volume 3
        bool summedAtEnd; // the running sums still hold after the last volume
    };
    // In the two cases with a change, the refit at 47 comes before it and can use the sums; the
    // refit at 90 comes after it and has to read all volumes again, so no sums are held at the
    // end.
    const std::vector<Case> cases = {
        {"refits inside a chunk's parts, at a chunk's end and late", {20, 47, 90}, -1, false, true},
        {"a predictor changed at a summed volume", {20, 47, 90}, 60, false, false},
        {"the mask changed", {20, 47, 90}, 60, true, false},
        {"refits before the first chunk is summed and just after", {11, 12, 33}, -1, false, true},
    };
    const std::vector<Intervals> tasks = {{{6, 10}, {40, 45}}, {{9, 13}, {55, 60}}, {{12, 16}, {70, 76}}};
    const std::vector<Contrast> contrasts = {{{1, 0, 0, 0, 0}, 1}, {{0, -1, 1, 0, 0}, 3}};
    for (const Case& c : cases) {
        SyntheticRun run(tasks, 1, {16, 12, 6}, 100);
        GlmRun summed(run, contrasts);
        // This run keeps no sums and serves as the reference. Both runs refer to the same
        // synthetic data, so an input changed below reaches both and their results must stay
        // equal.
        GlmRun direct(run, contrasts, true, false);
        summed.recordSteps = direct.recordSteps = false;
        // Replaces the entries the constructor derived from the onsets; three tasks need three
        // volumes.
        summed.inclusion = direct.inclusion = c.inclusion;
        bool fromSums = false;
        for (int n = 0; n < run.volumes; n++) {
            if (n == c.changeAt) {
                // Volume 3 lies far behind volume 60, so its sums are already taken. Voxel 1000
                // was in the mask, as 1000 % 9 is 1, and leaves it here.
                if (c.changeMask)
                    run.mask[1000] = !run.mask[1000];
                else
                    run.predictors[0][3] += 0.25f;
            }
            // Read before the step, since the step may add to the sums or drop them.
            const int before = summed.glm.volumesSummed();
            const GlmStepResult result = summed.step(n);
            direct.step(n);
            // A refit counts only if sums were there before the step and are still held after it,
            // which rules out one that had to throw them away.
            fromSums |= result.refitted && before > 0 && summed.glm.volumesSummed() > 0;
            // ASSERT rather than EXPECT: once the states differ, the volumes that follow would
            // mostly fail as well.
            ASSERT_EQ(std::memcmp(summed.betas.data(), direct.betas.data(), summed.betas.size() * sizeof(double)), 0)
                << c.name << ": betas or residual sums differ after volume " << n;
            ASSERT_EQ(std::memcmp(summed.maps.data(), direct.maps.data(), summed.maps.size() * sizeof(float)), 0)
                << c.name << ": maps differ after volume " << n;
        }
        EXPECT_TRUE(direct.results[static_cast<size_t>(c.inclusion.back())].refitted) << c.name;
        EXPECT_EQ(direct.glm.volumesSummed(), 0) << c.name;
        EXPECT_EQ(summed.glm.volumesSummed() > 0, c.summedAtEnd) << c.name;
        EXPECT_TRUE(fromSums) << c.name << ": no refit took the running sums";
    }
}

TEST(IncrementalGlm, RefusesStepsOutsideItsLimits) {
    SyntheticRun run({}, 0);
    GlmRun glm(run, {});
    // Valid volumes are 0 to 49; 50 and -1 must come back as a result whose flags are false.
    EXPECT_FALSE(glm.step(run.volumes).mapsComputed);
    EXPECT_FALSE(glm.step(-1).refitted);
    IncrementalGlm unallocated;
    // One voxel with one column needs two slots, the beta and the extra one after it.
    double betas[2] = {0, 0};
    IncrementalGlm::Limits limits;
    limits.voxels = 1;
    limits.nrOfVolumes = 1;
    // Here the buffer is valid and the limits are not; with the null pointer below it is the other
    // way round, so each refusal has one cause.
    limits.maxColumns = 0;
    EXPECT_FALSE(unallocated.allocate(limits, betas));
    limits.maxColumns = 1;
    EXPECT_FALSE(unallocated.allocate(limits, nullptr));
}

} // namespace
