/*
 * Tests the estimation of one response per trial: a window of volumes around each onset is fitted
 * with a convolved trial predictor, and each trial yields a map of t values, betas or percent
 * betas. Most tests use a synthetic run with known responses at known voxels and pass it through
 * estimateSingleTrials. The numbers are checked against a reference script, against hand-made
 * windows, and between the wide and the portable loops. Further tests cover the settings text, the
 * suggested window length, loading a run from disk and writing the maps to a file while they are
 * made.
 */
#include "classify/SingleTrialEstimation.h"

#include "core/formats/StcFile.h"
#include "support/FileTestSupport.h"
#include "support/FmrTestFiles.h"
#include "support/ReferenceScript.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// A small run: a noise floor around 1000, Face trials adding a response at a few voxels.
struct SyntheticRun {
    // 4 x 3 x 2 gives 24 voxels in each of the 90 volumes.
    int columns = 4, rows = 3, slices = 2, nrOfVolumes = 90;
    // store owns the volumes and pointers refers into them. Values changed in place are seen
    // through pointers, but a copy of the run would still point at the buffers of its source.
    std::vector<std::vector<uint16_t>> store;
    std::vector<const uint16_t*> pointers;
    std::vector<ProtocolCondition> conditions;

    explicit SyntheticRun(unsigned seed = 11) {
        ProtocolCondition rest, face, house;
        rest.name = QStringLiteral("Rest");
        face.name = QStringLiteral("Face");
        house.name = QStringLiteral("House");
        rest.addInterval(1, 5);
        // Face onsets are 6, 22, 38, 54, 70 and 86, and House follows 8 volumes later. The last
        // House trial therefore starts at 94, past the final volume 89, and has no volumes of its
        // own.
        for (int onset = 6; onset + 3 < nrOfVolumes; onset += 16) {
            face.addInterval(onset, onset + 1);
            house.addInterval(onset + 8, onset + 9);
        }
        conditions = {rest, face, house};
        std::mt19937 random(seed);
        std::normal_distribution<double> noise(0.0, 6.0);
        const int voxels = columns * rows * slices;
        store.assign(static_cast<size_t>(nrOfVolumes), std::vector<uint16_t>(static_cast<size_t>(voxels)));
        for (int t = 0; t < nrOfVolumes; t++)
            for (int v = 0; v < voxels; v++) {
                // Baselines rise by 10 per voxel, so a mix-up of voxels changes the raw values.
                double value = 1000.0 + v * 10 + noise(random);
                if (v == 5)
                    value = 40.0; // below the exclusion threshold
                // Every third voxel, 0 to 21, gains 25 at lags 2 to 5 after a Face onset. House
                // trials add nothing anywhere.
                for (int i = 0; i < face.nrOfIntervals; i++) {
                    const int lag = t - face.from[static_cast<size_t>(i)];
                    if (v % 3 == 0 && lag >= 2 && lag <= 5)
                        value += 25.0;
                }
                // Rounded rather than cut off, so the stored noise is not biased downwards. The
                // values stay near 1000, far inside the 16-bit range.
                store[static_cast<size_t>(t)][static_cast<size_t>(v)] = static_cast<uint16_t>(std::lround(value));
            }
        // Taken once the volumes have their final size, since resizing a volume later would leave
        // its pointer dangling.
        for (auto& volume : store)
            pointers.push_back(volume.data());
    }
    // The data set holds a pointer into this run and owns no volumes, so the run has to outlive
    // it.
    TrialDataSet dataSet() const { return TrialDataSet{pointers.data(), nrOfVolumes, columns, rows, slices}; }
};

// The estimation and the expected predictors share this kernel, so a difference between them
// cannot come from the kernel.
HrfKernel volumeKernel() {
    HrfKernel kernel;
    computeHrfKernel(2000, false, HrfParameters{}, kernel);
    return kernel;
}

// The convolved trial predictor of a window, as the estimation builds it.
std::vector<float> trialPredictor(int pre, int d, int n, const HrfKernel& kernel) {
    std::vector<float> predictor(static_cast<size_t>(n), 0.0f), scratch(static_cast<size_t>(n));
    // The boxcar is 1 from the onset position to the end of the trial, both included, and is cut
    // at the window's end. With pre 2, d 1 and n 10, positions 2 and 3 are set; with n 3 just
    // position 2 is left.
    for (int k = pre; k <= std::min(n - 1, pre + d); k++)
        predictor[static_cast<size_t>(k)] = 1.0f;
    // Convolves in place; scratch gives the routine n values of working space.
    convolveVolumeTimeCourse(predictor.data(), n, kernel, scratch.data());
    return predictor;
}

} // namespace

TEST(SingleTrialEstimation, EstimatesMatchStatsmodelsForEveryOption) {
    struct Case {
        const char* name;
        TrialEstimate estimate;
        bool zNormalization;
        bool linearTrend;
        bool useTrialDuration;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {"t values, z-normalised", TrialEstimate::TValues, true, false, false, "t"},
        {"t values with trend", TrialEstimate::TValues, true, true, false, "t"},
        {"t values raw, trial duration", TrialEstimate::TValues, false, false, true, "t"},
        {"betas, z-normalised", TrialEstimate::Betas, true, false, false, "beta"},
        {"betas raw with trend", TrialEstimate::Betas, false, true, false, "beta"},
        {"percent betas", TrialEstimate::PercentBetas, true, false, false, "percent"},
    };
    const SyntheticRun run;
    const HrfKernel kernel = volumeKernel();
    QTemporaryDir dir;
    const QString casesPath = dir.filePath(QStringLiteral("trials.txt"));
    QFile file(casesPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    // Nine significant digits are enough to restore a float exactly, so the script compares the
    // values the estimation used and not rounded ones.
    out.setRealNumberPrecision(9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleTrialOptions options;
        options.preOnset = 2;
        options.postOnset = 7;
        options.estimate = c.estimate;
        options.zNormalization = c.zNormalization;
        options.linearTrend = c.linearTrend;
        options.useTrialDuration = c.useTrialDuration;
        // 1 and 2 are places in the condition list, Face and House; Rest at place 0 gets no maps.
        const SingleTrialResult result = estimateSingleTrials(run.dataSet(), run.conditions, {1, 2}, options, kernel);
        ASSERT_TRUE(result.ok) << result.text.toStdString();
        const int faces = run.conditions[1].nrOfIntervals, houses = run.conditions[2].nrOfIntervals;
        // Maps come condition by condition, the Face trials first, so the first House map stands
        // at index faces.
        ASSERT_EQ(result.maps.maps.size(), static_cast<size_t>(faces + houses));
        EXPECT_EQ(result.maps.names.first(), QStringLiteral("Face_Trial-1"));
        EXPECT_EQ(result.maps.names[faces], QStringLiteral("House_Trial-1"));
        EXPECT_EQ(result.maps.names.last(), QStringLiteral("House_Trial-%1").arg(houses));
        // Every trial lasts one volume: one design, logged once (boxcar and convolved predictor).
        EXPECT_EQ(result.log.size(), 2);
        // Takes an early and a middle Face trial, the first House trial and the last one, whose
        // window lies wholly past the data.
        for (int m : {0, 2, faces, faces + houses - 1}) {
            const ProtocolCondition& condition = run.conditions[m < faces ? 1 : 2];
            const int interval = m < faces ? m : m - faces;
            const int onset = condition.from[static_cast<size_t>(interval)];
            const int d = condition.to[static_cast<size_t>(interval)] - onset;
            // The onset itself adds the 1: 2 + 7 + 1 = 10 positions. With the trial duration, d =
            // 1 makes it 11.
            const int n = options.preOnset + options.postOnset + (c.useTrialDuration ? d : 0) + 1;
            const std::vector<float> predictor = trialPredictor(options.preOnset, d, n, kernel);
            // Voxels 0 and 3 carry the planted Face response, 7 and 23 hold noise alone.
            for (int voxel : {0, 3, 7, 23}) {
                // One line per fit: the kind, the two switches, n, then n predictor values, n raw
                // intensities and the estimate. The script refits from the raw values, so
                // normalisation and trend are part of what is checked.
                out << "trial " << c.kind << ' ' << (c.zNormalization ? 1 : 0) << ' ' << (c.linearTrend ? 1 : 0) << ' '
                    << n;
                for (float value : predictor)
                    out << ' ' << value;
                for (int k = 0; k < n; k++) {
                    // Positions outside the run repeat its nearest volume. Face onset 6 reads
                    // volumes 4 to 13 when n is 10, while for the House onset 94 every position
                    // lands on volume 89.
                    const int t = std::clamp(onset - options.preOnset + k, 0, run.nrOfVolumes - 1);
                    out << ' ' << run.store[static_cast<size_t>(t)][static_cast<size_t>(voxel)];
                }
                out << ' ' << result.maps.maps[static_cast<size_t>(m)][static_cast<size_t>(voxel)] << '\n';
            }
            // Below the intensity threshold: 0 in every map.
            EXPECT_EQ(result.maps.maps[static_cast<size_t>(m)][5], 0.0f);
        }
    }
    // Closing writes out the buffered lines, so it has to happen before the script reads the file.
    file.close();
    const ReferenceResult reference =
        runReferenceScript(QStringLiteral("tests/classify/reference/check_single_trial.py"), {casesPath});
    EXPECT_EQ(reference.exitCode, 0) << reference.output.toStdString();
}

TEST(SingleTrialEstimation, PlantedResponsesGiveTheLargestTValues) {
    const SyntheticRun run;
    const SingleTrialResult result =
        estimateSingleTrials(run.dataSet(), run.conditions, {1}, SingleTrialOptions{}, volumeKernel());
    ASSERT_TRUE(result.ok);
    // Sums of t values over the Face maps, split into the 8 voxels with a response and the 16
    // without.
    double planted = 0.0, other = 0.0;
    for (const std::vector<float>& map : result.maps.maps)
        for (int v = 0; v < 24; v++)
            (v % 3 == 0 ? planted : other) += map[static_cast<size_t>(v)];
    // Dividing by the voxel counts makes the two groups comparable. The sums run over six maps, so
    // the margin of 3 asks for an average lead of 0.5 in t per map.
    EXPECT_GT(planted / 8, 3.0 + other / 16);
}

TEST(SingleTrialEstimation, EdgeWindowsAndRefusals) {
    SyntheticRun run;
    const HrfKernel kernel = volumeKernel();
    // A window reaching past the last volume repeats the last volume.
    ProtocolCondition late;
    late.name = QStringLiteral("Late");
    // The onset is volume 88. With no pre-onset and 4 volumes after it, the window asks for 88 to
    // 92 and gets 88, 89, 89, 89, 89.
    late.addInterval(run.nrOfVolumes - 2, run.nrOfVolumes - 2);
    std::vector<ProtocolCondition> conditions = {run.conditions[0], late};
    SingleTrialOptions betas;
    betas.estimate = TrialEstimate::Betas;
    betas.zNormalization = false;
    betas.preOnset = 0;
    betas.postOnset = 4;
    // A flat run leaves the one value changed below as the sole source of a response. The writes
    // go into the existing buffers, so the run's pointers stay valid.
    for (auto& volume : run.store)
        std::fill(volume.begin(), volume.end(), uint16_t(500));
    run.store.back()[0] = 900; // the value the missing positions repeat
    SingleTrialResult result = estimateSingleTrials(run.dataSet(), conditions, {1}, betas, kernel);
    ASSERT_TRUE(result.ok);
    // Voxel 0 reads 500 and then 900 four times. Had the missing positions been filled with 500,
    // the rise would be a single volume.
    EXPECT_GT(result.maps.maps[0][0], 1.0f);
    EXPECT_NEAR(result.maps.maps[0][1], 0.0f, 0.01f); // constant window: no trial response

    // Constant window with z normalisation: s = 1, all zeros, t value 0.
    SingleTrialOptions tValues;
    // Uses the Face trials of the flattened run; the first window ends well before the changed
    // last volume.
    result = estimateSingleTrials(run.dataSet(), run.conditions, {1}, tValues, kernel);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.maps.maps[0][1], 0.0f);

    // n = 2: no normalisation, noted once per trial.
    SingleTrialOptions tiny;
    tiny.estimate = TrialEstimate::Betas;
    tiny.preOnset = 0;
    tiny.postOnset = 1;
    // 0 + 1 + 1 gives a window of 2 positions, below the 3 that normalisation needs. The
    // estimation still succeeds; the skipped step is merely logged.
    result = estimateSingleTrials(run.dataSet(), run.conditions, {1}, tiny, kernel);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.log.count(QStringLiteral("z normalization skipped - less than 3 data points")),
              run.conditions[1].nrOfIntervals);

    // A window as long as the data set is refused at the first trial, nothing kept.
    SingleTrialOptions tooLong;
    // 90 volumes after the onset plus the onset itself already exceed the 90 volumes of the run.
    tooLong.postOnset = run.nrOfVolumes;
    result = estimateSingleTrials(run.dataSet(), run.conditions, {1, 2}, tooLong, kernel);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, QStringLiteral("Can not estimate all trials!"));
    EXPECT_EQ(result.informativeText,
              QStringLiteral("Not enough data points available - reduce post-onset value and try again."));
    // No partial list of maps comes back with a refusal.
    EXPECT_TRUE(result.maps.maps.empty());
}

TEST(SingleTrialEstimation, PercentBetasKeepNegativeBetas) {
    SyntheticRun run;
    // A dip after every Face onset at voxel 0.
    for (int i = 0; i < run.conditions[1].nrOfIntervals; i++)
        for (int lag = 2; lag <= 5; lag++) {
            // The dip of 60 outweighs the planted rise of 25, so voxel 0 ends up about 35 below
            // its baseline. The last Face trial is cut off at the end of the run.
            const int t = run.conditions[1].from[static_cast<size_t>(i)] + lag;
            if (t < run.nrOfVolumes)
                run.store[static_cast<size_t>(t)][0] -= 60;
        }
    SingleTrialOptions options;
    options.estimate = TrialEstimate::PercentBetas;
    // Keeps the default normalisation setting, whereas the beta run below switches it off.
    const SingleTrialResult percent = estimateSingleTrials(run.dataSet(), run.conditions, {1}, options, volumeKernel());
    options.estimate = TrialEstimate::Betas;
    options.zNormalization = false;
    const SingleTrialResult betas = estimateSingleTrials(run.dataSet(), run.conditions, {1}, options, volumeKernel());
    ASSERT_TRUE(percent.ok && betas.ok);
    EXPECT_LT(betas.maps.maps[0][0], 0.0f);
    // A negative beta passes through unchanged, neither set to zero nor turned into a percentage,
    // and equals the raw beta in spite of the different normalisation setting. Voxel 3 has no dip
    // and stays positive.
    EXPECT_FLOAT_EQ(percent.maps.maps[0][0], betas.maps.maps[0][0]);
    EXPECT_GT(percent.maps.maps[0][3], 0.0f);
}

TEST(SingleTrialEstimation, SettingsFileRecordsTheOptions) {
    SingleTrialOptions options;
    options.preOnset = 3;
    options.postOnset = 9;
    options.useTrialDuration = true;
    options.linearTrend = true;
    options.estimate = TrialEstimate::PercentBetas;
    options.excludeBelow = 250;
    // The text ends with a line break, so splitting leaves an empty last entry, which is taken off
    // before the 13 lines are counted.
    QStringList lines = singleTrialGlmSettingsText(singleTrialSettingsOf(options)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), 13);
    // 3, 9 and 250 are the pre-onset, post-onset and exclusion values set above; they differ from
    // their neighbours, so a swapped line would be noticed.
    const QList<int> values = {1, 1, 1, 3, 9, 0, 0, 1, 1, 250};
    // The first three of the 13 lines are not compared here; the ten values start at line index 3.
    for (int i = 0; i < 10; i++) {
        const QString& line = lines[3 + i];
        // The key padded to 33 columns, then the whole-number value.
        EXPECT_TRUE(line.left(33).trimmed().endsWith(QLatin1Char(':')) && line[32] == QLatin1Char(' '))
            << line.toStdString();
        EXPECT_EQ(line.mid(33), QString::number(values[i])) << line.toStdString();
    }
}

TEST(SingleTrialEstimation, SuggestsThePostOnsetFromTheSmallestInterval) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> onsets;
        int pre, post, smallest, mostFrequent;
    };
    // The suggested window just fits between two trials: post = smallest distance - pre - 1.
    // Onsets 10, 20, 28, 40 lie 10, 8 and 12 apart, so with pre 2 the result is 8 - 2 - 1 = 5.
    // These distances occur once each, and the smallest is then reported as the most frequent. A
    // single trial has no distance and yields 999 with the marker values 1000000 and 0. In the
    // last case, mixing the two data sets would wrongly give a distance of 1.
    const std::vector<Case> cases = {
        {"onsets 10 20 28 40", {{10, 20, 28, 40}}, 2, 5, 8, 8},
        {"single trial", {{12}}, 2, 999, 1000000, 0},
        {"10 three times, 8 once", {{0, 10, 20, 30, 38}}, 1, 6, 8, 10},
        {"distances within one data set only", {{5, 15}, {4, 14}}, 0, 9, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrialWindowSuggestion s = suggestTrialWindow(c.onsets, c.pre);
        EXPECT_EQ(s.postOnset, c.post);
        EXPECT_EQ(s.smallestDistance, c.smallest);
        EXPECT_EQ(s.mostFrequentDistance, c.mostFrequent);
    }
    // None of these conditions has a name, so Rest can be recognised by its first place alone.
    ProtocolCondition rest, a, b;
    rest.addInterval(1, 9);
    a.addInterval(20, 22);
    a.addInterval(10, 12);
    b.addInterval(28, 30);
    b.addInterval(40, 41);
    b.addInterval(60, 61); // beyond a 50-volume run
    // The onsets of both conditions are merged and sorted, although a lists 20 before 10. Onset 1
    // of Rest and onset 60 are left out.
    EXPECT_EQ(trialOnsets({rest, a, b}, 50), (std::vector<int>{10, 20, 28, 40}));
}

TEST(SingleTrialEstimation, LoadsADataSetIntoItsOwnBuffer) {
    const SyntheticRun run;
    QTemporaryDir dir;
    FmrProjectFields fields = fmrTestRun();
    // The header has to state the dimensions of the run, because they determine how the plain
    // values of the time course file are split into volumes. The prefix matches the name of the
    // .stc file written below.
    fields.NrOfVolumes = run.nrOfVolumes;
    fields.NrOfSlices = run.slices;
    fields.ResolutionX = run.columns;
    fields.ResolutionY = run.rows;
    fields.Prefix = QStringLiteral("faces");
    const QString fmr = dir.filePath(QStringLiteral("faces.fmr"));
    ASSERT_TRUE(writeBytes(fmr, formatFmrFile(fields)));
    std::vector<const uint16_t*> volumes(run.pointers.begin(), run.pointers.end());
    const QString stc = dir.filePath(QStringLiteral("faces.stc"));
    ASSERT_EQ(writeStcFile(stc, volumes.data(), run.slices, run.nrOfVolumes, run.rows, run.columns, {}, nullptr),
              StcStatus::Ok);

    EXPECT_EQ(trialMapsFilePath(fmr), dir.filePath(QStringLiteral("faces_Trials.fmp")));
    TrialDataStore store;
    ASSERT_TRUE(loadTrialDataStore(fmr, store).ok());
    EXPECT_EQ(store.protocolFile, QStringLiteral("stim.prt"));
    // Equality of the whole store shows that volume, slice and row order survive the trip through
    // the file.
    ASSERT_EQ(store.volumes, run.store);
    const HrfKernel kernel = volumeKernel();
    const SingleTrialResult fromFile =
        estimateSingleTrials(store.dataSet(), run.conditions, {1, 2}, SingleTrialOptions{}, kernel);
    const SingleTrialResult fromMemory =
        estimateSingleTrials(run.dataSet(), run.conditions, {1, 2}, SingleTrialOptions{}, kernel);
    // The same volumes must give equal maps whether they come from the file or from memory, so no
    // tolerance is used.
    EXPECT_EQ(fromFile.maps.maps, fromMemory.maps.maps);

    struct Case {
        const char* name;
        QByteArray fmrText;
        qint64 stcBytes; // -1: keep the written file
        QString message;
    };
    FmrProjectFields huge = fields;
    // The time course file stays intact in this case; the expected message shows that the header
    // is rejected for its dimensions and not for missing data.
    huge.NrOfVolumes = 2000000;
    // 90 x 2 x 3 x 4 values of 2 bytes are 4320 bytes; the short file lacks exactly one value.
    const qint64 whole = qint64(run.nrOfVolumes) * run.slices * run.rows * run.columns * 2;
    const std::vector<Case> cases = {
        {"short time course file", formatFmrFile(fields), whole - 2,
         QStringLiteral("Can not read the time course data \"%1\" of 90 volumes!").arg(stc)},
        {"impossible volume count", formatFmrFile(huge), -1,
         QStringLiteral("The FMR file \"%1\" states dimensions no data set can have!").arg(fmr)},
        {"no header", QByteArray("nothing here\n"), -1,
         QStringLiteral("The FMR file \"%1\" has no readable header!").arg(fmr)},
    };
    // Kept in memory because the first case shortens the file on disk and the later ones need it
    // whole again.
    const QByteArray stcBytes = readBytes(stc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(fmr, c.fmrText));
        ASSERT_TRUE(writeBytes(stc, c.stcBytes < 0 ? stcBytes : stcBytes.left(c.stcBytes)));
        // Each case loads into a fresh copy that already holds a run, so a load that cleared or
        // overwrote it before failing would be noticed.
        TrialDataStore kept = store;
        const ClassificationFileResult result = loadTrialDataStore(fmr, kept);
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(kept.volumes, store.volumes); // nothing held is lost
    }
}

// The estimates of one window model on sixteen lanes and on the portable loops: the same bits, on
// windows of raw intensities, a constant one and one whose deviation is below 0.01.
TEST(SingleTrialEstimation, WideAndPortableLoopsGiveTheSameBits) {
    if (!__builtin_cpu_supports("avx512f"))
        GTEST_SKIP() << "no sixteen-lane vectors on this processor: both calls take the portable loops";
    struct Case {
        const char* name;
        int n;
        bool linearTrend;
        TrialEstimate estimate;
        bool zNormalize;
    };
    const std::vector<Case> cases = {
        {"t values, z-normalised", 8, false, TrialEstimate::TValues, true},
        {"t values raw with trend", 11, true, TrialEstimate::TValues, false},
        {"t values of three positions", 3, false, TrialEstimate::TValues, true},
        {"betas with trend, z-normalised", 9, true, TrialEstimate::Betas, true},
        {"percent betas raw", 8, false, TrialEstimate::PercentBetas, false},
    };
    const HrfKernel kernel = volumeKernel();
    // 300 = 256 + 44, and 44 leaves 12 voxels after two vectors of sixteen.
    constexpr int voxels = 300; // more than one chunk of 256, and a tail shorter than a vector
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One model serves both calls, so a difference can only come from the loops and not from
        // the design.
        const TrialWindowModel model(trialPredictor(2, 1, c.n, kernel), c.linearTrend);
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 40.0f);
        // Stored position by position: voxel v at position k is at k x 300 + v, so neighbouring
        // voxels can share a vector.
        std::vector<float> windows(static_cast<size_t>(c.n) * voxels);
        for (int k = 0; k < c.n; k++)
            for (int v = 0; v < voxels; v++) {
                // Rounded to whole numbers like scanner intensities, with a baseline that differs
                // from voxel to voxel.
                float value = std::round(20000.0f + 10.0f * v + noise(random));
                if (v == 7)
                    value = 1234.0f; // constant
                if (v == 8)
                    value = 1234.0f + (k % 2) * 0.001f; // deviation below 0.01
                windows[static_cast<size_t>(k) * voxels + v] = value;
            }
        // The estimation may change the windows it is given, as normalisation does, so each call
        // needs its own copy of the same input.
        std::vector<float> wideWindows = windows, wide(voxels), portable(voxels);
        model.estimate(wideWindows.data(), voxels, voxels, c.estimate, c.zNormalize, wide.data());
        // The same call with the loops forced to the portable ones; the call above chooses for
        // itself.
        model.estimate(windows.data(), voxels, voxels, c.estimate, c.zNormalize, portable.data(),
                       TrialWindowModel::Lanes::Portable);
        // Comparing bytes is stricter than comparing floats: it tells 0 from -0 and would accept a
        // NaN if both sides hold the same one.
        EXPECT_EQ(std::memcmp(wide.data(), portable.data(), sizeof(float) * voxels), 0);
        // The windows left behind must match too, so the normalisation steps are compared and not
        // just the final estimates.
        EXPECT_EQ(std::memcmp(wideWindows.data(), windows.data(), sizeof(float) * windows.size()), 0);
        if (c.estimate == TrialEstimate::TValues) {
            EXPECT_EQ(portable[7], 0.0f); // no variance, no response
        }
    }
}

// The dialog writes each map into the data set's FMP file as it is made: the same file as the
// maps kept and then written; a refused estimation or a file that cannot be opened leaves the file
// that is there as it was.
TEST(SingleTrialEstimation, MapsWrittenAsTheyAreMadeGiveTheFileOfTheKeptMaps) {
    const SyntheticRun run;
    const HrfKernel kernel = volumeKernel();
    QTemporaryDir dir;
    SingleTrialOptions options;
    // The reference result: all maps held in memory and written in one go afterwards.
    const SingleTrialResult kept = estimateSingleTrials(run.dataSet(), run.conditions, {1, 2}, options, kernel);
    ASSERT_TRUE(kept.ok);
    const QString keptPath = dir.filePath(QStringLiteral("kept.fmp"));
    ASSERT_TRUE(writeFMPFile(keptPath, kept.maps).ok());

    const QString streamedPath = dir.filePath(QStringLiteral("run_Trials.fmp"));
    ClassificationFileResult written;
    // Two outcomes come back: the returned result tells about the estimation, written about the
    // file.
    const SingleTrialResult streamed =
        writeSingleTrialMaps(run.dataSet(), run.conditions, {1, 2}, options, kernel, streamedPath, written);
    ASSERT_TRUE(streamed.ok);
    ASSERT_TRUE(written.ok()) << written.message.toStdString();
    EXPECT_EQ(streamed.maps.names, kept.maps.names);
    EXPECT_EQ(streamed.log, kept.log);
    // A byte comparison covers the header and names as well as the map values.
    EXPECT_EQ(readBytes(streamedPath), readBytes(keptPath));

    struct Case {
        const char* name;
        QString path;
        int postOnset;
        bool estimated;
        QString message; // of the file; empty: the estimation was refused
    };
    // The two cases fail at different points. The first is refused by the estimation while aiming
    // at the existing file; in the second the estimation itself counts as successful and just the
    // file reports an error.
    const std::vector<Case> cases = {
        {"window longer than the data set", streamedPath, run.nrOfVolumes, false, {}},
        {"folder missing", dir.filePath(QStringLiteral("missing/run_Trials.fmp")), 5, true,
         QStringLiteral("Can not open specified file for saving map data !")},
    };
    // The bytes of the good file, against which each failure below is compared.
    const QByteArray before = readBytes(streamedPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleTrialOptions changed = options;
        changed.postOnset = c.postOnset;
        ClassificationFileResult result;
        const SingleTrialResult estimated =
            writeSingleTrialMaps(run.dataSet(), run.conditions, {1, 2}, changed, kernel, c.path, result);
        EXPECT_EQ(estimated.ok, c.estimated);
        if (c.message.isEmpty()) {
            EXPECT_EQ(estimated.text, QStringLiteral("Can not estimate all trials!"));
        } else {
            EXPECT_EQ(result.message, c.message);
        }
        // Also checked for the missing folder, where the existing file was not the target and must
        // not change either.
        EXPECT_EQ(readBytes(streamedPath), before);
    }

    // A writer that did not receive every announced map keeps the file that is there.
    FmpFileWriter shortWriter(streamedPath);
    // open announces the names of all 12 maps, 6 Face and 6 House, and a single one is appended,
    // so commit finds 11 missing.
    ASSERT_TRUE(shortWriter.open(run.columns, run.rows, run.slices, kept.maps.names).ok());
    shortWriter.append(kept.maps.maps[0].data());
    const ClassificationFileResult incomplete = shortWriter.commit();
    EXPECT_FALSE(incomplete.ok());
    EXPECT_EQ(incomplete.message,
              QStringLiteral("The map file \"%1\" did not receive all of its %2 maps - nothing was saved.")
                  .arg(streamedPath)
                  .arg(kept.maps.names.size()));
    // The target is replaced by a complete commit, not by open or append, so the earlier file is
    // still there byte for byte.
    EXPECT_EQ(readBytes(streamedPath), before);
}
