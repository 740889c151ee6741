#include "classify/SingleTrialEstimation.h"

#include "core/MatrixKernels.h"
#include "core/SvdLeastSquares.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"
#include "core/formats/FmrFile.h"
#include "core/formats/StcFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The design of one trial window: X (n x p), its transpose and the inverse of XtX, row-major.
struct TrialDesign {
    int n = 0;
    int p = 0;
    std::vector<float> X, Xt, G;
    std::vector<float*> XRows, XtRows, GRows;

    void build(const std::vector<float>& predictor, int columns) {
        n = static_cast<int>(predictor.size());
        p = columns;
        X.assign(static_cast<size_t>(n * p), 0.0f);
        Xt.assign(static_cast<size_t>(p * n), 0.0f);
        G.assign(static_cast<size_t>(p * p), 0.0f);
        std::vector<float> XtX(static_cast<size_t>(p * p), 0.0f);
        std::vector<float*> XtXRows(static_cast<size_t>(p));
        XRows.resize(static_cast<size_t>(n));
        XtRows.resize(static_cast<size_t>(p));
        GRows.resize(static_cast<size_t>(p));
        for (int k = 0; k < n; k++) {
            XRows[static_cast<size_t>(k)] = X.data() + k * p;
            X[static_cast<size_t>(k * p)] = predictor[static_cast<size_t>(k)];
            X[static_cast<size_t>(k * p + 1)] = 1.0f;
            if (p == 3)
                X[static_cast<size_t>(k * p + 2)] = n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0.0f;
        }
        for (int j = 0; j < p; j++) {
            XtRows[static_cast<size_t>(j)] = Xt.data() + j * n;
            GRows[static_cast<size_t>(j)] = G.data() + j * p;
            XtXRows[static_cast<size_t>(j)] = XtX.data() + j * p;
        }
        transposeMatrix(XRows.data(), XtRows.data(), n, p);
        matMul(XtRows.data(), XRows.data(), XtXRows.data(), p, n, p);
        pseudoInverse(XtXRows.data(), GRows.data(), p);
    }
};

// One line of values as the log shows a predictor: " %6g" per value.
QString floatRowLine(const std::vector<float>& values) {
    QString line;
    for (float value : values)
        line += QLatin1Char(' ') + QStringLiteral("%1").arg(double(value), 6, 'g');
    return line;
}

} // namespace

void zNormalizeWindow(std::vector<float>& y) {
    const double n = static_cast<double>(y.size());
    double sum = 0.0, squares = 0.0;
    for (float value : y) {
        sum += value;
        squares += double(value) * value;
    }
    const double mean = sum / n;
    double s = std::sqrt(std::max(0.0, (squares - sum * sum / n) / n));
    if (s < 0.01)
        s = 1.0;
    for (float& value : y)
        value = static_cast<float>((value - mean) / s);
}

SingleTrialResult estimateSingleTrials(const TrialDataSet& data, const std::vector<ProtocolCondition>& conditions,
                                       const std::vector<int>& selectedConditions, const SingleTrialOptions& options,
                                       const HrfKernel& hrf) {
    SingleTrialResult result;
    TrialMaps& out = result.maps;
    out.columns = data.columns;
    out.rows = data.rows;
    out.slices = data.slices;
    if (!data.volumes || data.nrOfVolumes < 1 || data.columns < 1 || data.rows < 1 || data.slices < 1) {
        result.text = QStringLiteral("The data set holds no volumes.");
        return result;
    }
    const size_t voxels =
        static_cast<size_t>(data.columns) * static_cast<size_t>(data.rows) * static_cast<size_t>(data.slices);
    const int pre = std::max(0, options.preOnset);
    const bool tValues = options.estimate == TrialEstimate::TValues;
    const bool percent = options.estimate == TrialEstimate::PercentBetas;
    const bool zNormalize = options.zNormalization && !percent;
    const float threshold = static_cast<float>(options.excludeBelow);

    TrialDesign design;
    int previousDuration = -1;
    std::vector<float> y, Xty, b, scratch;
    for (int c : selectedConditions) {
        if (c < 0 || c >= static_cast<int>(conditions.size()))
            continue;
        const ProtocolCondition& condition = conditions[static_cast<size_t>(c)];
        const int intervals = std::clamp(condition.nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int i = 0; i < intervals; i++) {
            const int onset = condition.from[static_cast<size_t>(i)];
            const int d = condition.to[static_cast<size_t>(i)] - onset;
            const int post = std::max(0, options.postOnset) + (options.useTrialDuration ? std::max(d, 0) : 0);
            const int n = pre + post + 1;
            if (n >= data.nrOfVolumes) {
                result.text = QStringLiteral("Can not estimate all trials!");
                result.informativeText =
                    QStringLiteral("Not enough data points available - reduce post-onset value and try again.");
                out.maps.clear();
                out.names.clear();
                return result;
            }
            if (d != previousDuration || design.n != n) {
                std::vector<float> predictor(static_cast<size_t>(n), 0.0f);
                const int last = std::min(n - 1, pre + std::max(d, 0));
                for (int k = std::min(pre, n - 1); k <= last; k++)
                    predictor[static_cast<size_t>(k)] = 1.0f;
                result.log << floatRowLine(predictor);
                scratch.assign(static_cast<size_t>(n), 0.0f);
                convolveVolumeTimeCourse(predictor.data(), n, hrf, scratch.data());
                result.log << floatRowLine(predictor);
                design.build(predictor, options.designColumns());
                previousDuration = d;
                y.assign(static_cast<size_t>(n), 0.0f);
                Xty.assign(static_cast<size_t>(design.p), 0.0f);
                b.assign(static_cast<size_t>(design.p), 0.0f);
            }
            const int p = design.p;
            // Window position k reads volume onset - pre + k, held to the data set's first and last.
            std::vector<const uint16_t*> window(static_cast<size_t>(n));
            for (int k = 0; k < n; k++)
                window[static_cast<size_t>(k)] = data.volumes[std::clamp(onset - pre + k, 0, data.nrOfVolumes - 1)];
            std::vector<float> map(voxels, 0.0f);
            bool skippedNoted = false;
            for (size_t v = 0; v < voxels; v++) {
                const float first = static_cast<float>(data.volumes[0][v]);
                if (threshold > first)
                    continue;
                for (int k = 0; k < n; k++)
                    y[static_cast<size_t>(k)] = static_cast<float>(window[static_cast<size_t>(k)][v]);
                if (zNormalize) {
                    if (n > 2) {
                        zNormalizeWindow(y);
                    } else if (!skippedNoted) {
                        result.log << QStringLiteral("z normalization skipped - less than 3 data points");
                        skippedNoted = true;
                    }
                }
                matVecMul(design.XtRows.data(), y.data(), Xty.data(), p, n);
                matVecMul(design.GRows.data(), Xty.data(), b.data(), p, p);
                float estimate = b[0];
                if (tValues) {
                    if (n <= p) {
                        // No residual degree of freedom: no t value exists.
                        estimate = 0.0f;
                    } else {
                        // The residual sum of squares taken directly: SSy - SSf of the fitted values
                        // cancels to noise in float when raw intensities (about 1000) are fitted.
                        double sumY = 0.0, sumY2 = 0.0;
                        for (float value : y) {
                            sumY += value;
                            sumY2 += double(value) * value;
                        }
                        double residual = 0.0;
                        for (int k = 0; k < n; k++) {
                            double fitted = 0.0;
                            for (int j = 0; j < p; j++)
                                fitted += double(design.X[static_cast<size_t>(k * p + j)]) * b[static_cast<size_t>(j)];
                            const double e = y[static_cast<size_t>(k)] - fitted;
                            residual += e * e;
                        }
                        // A window without variance has no response; its t value would be rounding
                        // noise over rounding noise.
                        const bool constant = sumY2 - sumY * sumY / n <= 1e-12 * sumY2;
                        const float r = static_cast<float>(residual / (n - p));
                        const float se = std::sqrt(std::max(0.0f, r * design.G[0]));
                        estimate = constant || se < 0.000001f ? 0.0f : b[0] / se;
                    }
                } else if (percent && b[0] > 0.0f) {
                    estimate = b[1] != 0.0f ? b[0] / b[1] * 100.0f : 0.0f;
                }
                map[v] = estimate;
            }
            out.maps.push_back(std::move(map));
            out.names << condition.name + QStringLiteral("_Trial-") + QString::number(i + 1);
        }
    }
    result.ok = true;
    return result;
}

SingleTrialGlmSettings singleTrialSettingsOf(const SingleTrialOptions& options) {
    SingleTrialGlmSettings settings;
    settings.standardTwoGamma = true;
    settings.conditionDurationForTrialWindow = options.useTrialDuration;
    settings.addedLinearPredictor = options.linearTrend;
    settings.preOnset = options.preOnset;
    settings.postOnset = options.postOnset;
    settings.tValues = options.estimate == TrialEstimate::TValues;
    settings.betaValues = options.estimate == TrialEstimate::Betas;
    settings.percentValues = options.estimate == TrialEstimate::PercentBetas;
    settings.zNormalized = options.zNormalization;
    settings.intensityExclusionCriterion = options.excludeBelow;
    return settings;
}

std::vector<int> trialOnsets(const std::vector<ProtocolCondition>& conditions, int nrOfVolumes) {
    std::set<int> onsets;
    for (size_t c = 1; c < conditions.size(); c++) {
        const int intervals = std::clamp(conditions[c].nrOfIntervals, 0, ProtocolCondition::maxIntervals);
        for (int i = 0; i < intervals; i++) {
            const int start = conditions[c].from[static_cast<size_t>(i)];
            if (start >= 0 && start < nrOfVolumes + 1)
                onsets.insert(start);
        }
    }
    return std::vector<int>(onsets.begin(), onsets.end());
}

TrialWindowSuggestion suggestTrialWindow(const std::vector<std::vector<int>>& onsetsPerDataSet, int preOnset) {
    TrialWindowSuggestion suggestion;
    for (const std::vector<int>& onsets : onsetsPerDataSet)
        for (size_t i = 1; i < onsets.size(); i++)
            suggestion.histogram[onsets[i] - onsets[i - 1]]++;
    int highest = 0;
    for (auto it = suggestion.histogram.cbegin(); it != suggestion.histogram.cend(); ++it) {
        suggestion.smallestDistance = std::min(suggestion.smallestDistance, it.key());
        if (it.value() > highest) {
            highest = it.value();
            suggestion.mostFrequentDistance = it.key();
        }
    }
    suggestion.postOnset = std::clamp(suggestion.smallestDistance - preOnset - 1, 0, 999);
    return suggestion;
}

ClassificationFileResult loadTrialDataStore(const QString& fmrPath, TrialDataStore& store) {
    QString text;
    if (!readLatin1TextFile(fmrPath, text))
        return {ClassificationFileStatus::OpenFailed, QStringLiteral("Can not open the FMR file \"%1\"!").arg(fmrPath)};
    ReferenceFMRInfo header;
    if (parseFmrHeader(text, header).status != FmrHeaderStatus::Read)
        return {ClassificationFileStatus::Invalid,
                QStringLiteral("The FMR file \"%1\" has no readable header!").arg(fmrPath)};
    // A run of 64x64x30 voxels holds 4000 volumes in about 1 GB: larger values are damage.
    constexpr int maxVolumes = 100000, maxSide = 4096, maxSlices = 1024;
    const qint64 samples = qint64(header.NrOfVolumes) * header.NrOfSlices * header.ResolutionX * header.ResolutionY;
    if (header.NrOfVolumes < 1 || header.NrOfSlices < 1 || header.ResolutionX < 1 || header.ResolutionY < 1 ||
        header.NrOfVolumes > maxVolumes || header.ResolutionX > maxSide || header.ResolutionY > maxSide ||
        header.NrOfSlices > maxSlices || samples > (qint64(1) << 31))
        return {ClassificationFileStatus::Invalid,
                QStringLiteral("The FMR file \"%1\" states dimensions no data set can have!").arg(fmrPath)};
    const QString stcPath =
        QFileInfo(fmrPath).path() + QLatin1Char('/') + fmrStoredPrefix(header.Prefix) + QStringLiteral(".stc");
    const size_t voxels =
        static_cast<size_t>(header.NrOfSlices) * static_cast<size_t>(header.ResolutionX) * header.ResolutionY;
    std::vector<std::vector<uint16_t>> volumes(static_cast<size_t>(header.NrOfVolumes), std::vector<uint16_t>(voxels));
    std::vector<uint16_t*> targets;
    for (auto& volume : volumes)
        targets.push_back(volume.data());
    const StcStatus status = readStcFile(stcPath, targets.data(), header.NrOfSlices, header.NrOfVolumes,
                                         header.ResolutionY, header.ResolutionX);
    if (status != StcStatus::Ok)
        return {status == StcStatus::OpenFailed ? ClassificationFileStatus::OpenFailed
                                                : ClassificationFileStatus::Invalid,
                QStringLiteral("Can not read the time course data \"%1\" of %2 volumes!")
                    .arg(stcPath)
                    .arg(header.NrOfVolumes)};
    store.fmrPath = fmrPath;
    store.nrOfVolumes = header.NrOfVolumes;
    store.columns = header.ResolutionX;
    store.rows = header.ResolutionY;
    store.slices = header.NrOfSlices;
    store.protocolFile = header.ProtocolFile;
    store.volumes = std::move(volumes);
    store.pointers.clear();
    for (const auto& volume : store.volumes)
        store.pointers.push_back(volume.data());
    return {};
}

QString trialMapsFilePath(const QString& fmrPath) {
    return removeFileExtension(fmrPath) + QStringLiteral("_Trials.fmp");
}
