// The scanner simulator's head phantom as the document's mosaic reader takes it: tissue contrast
// as in a T2*-weighted EPI, activation of the planted size in the blobs and nowhere else, a noise
// level of a real scanner, and a head that drifts by less than a millimetre. The manifest says
// where the simulator put the tissues and the blobs and how it moved the head; the samples read
// here must show it.
#include "app/document/scanner/ScannerRunFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <vector>

// Named, so that the unity build keeps these apart from the other runs' helpers.
namespace headphantom {

constexpr int columns = 32, rows = 32, slices = 10, runVolumes = 48;
constexpr double pixelMm = 3.0;
enum Tissue { Air, Scalp, Skull, Csf, Grey, White, TissueCount };

struct VoxelIndex {
    int x, y, z;
};

// The least-squares fit of a time course to a constant, a linear trend and the response: the
// response's share of the constant in percent, and the residuals' standard deviation.
struct ResponseFit {
    double percent = 0;
    double residualSd = 0;
    double mean = 0;
};

ResponseFit fitResponse(const std::vector<double>& series, const std::vector<double>& response) {
    const int n = int(series.size());
    // Normal equations of the three regressors, solved by Cramer's rule.
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (int t = 0; t < n; t++) {
        const std::array<double, 3> row{1.0, double(t), response[t]};
        for (int i = 0; i < 3; i++) {
            b[i] += row[i] * series[t];
            for (int j = 0; j < 3; j++)
                a[i][j] += row[i] * row[j];
        }
    }
    const auto det = [](const std::array<std::array<double, 3>, 3>& m) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    std::array<double, 3> beta{};
    for (int k = 0; k < 3; k++) {
        auto m = a;
        for (int i = 0; i < 3; i++)
            m[i][k] = b[i];
        beta[k] = det(m) / det(a);
    }
    ResponseFit fit;
    double squares = 0, sum = 0;
    for (int t = 0; t < n; t++) {
        const double residual = series[t] - beta[0] - beta[1] * t - beta[2] * response[t];
        squares += residual * residual;
        sum += series[t];
    }
    fit.mean = sum / n;
    fit.percent = 100.0 * beta[2] / (beta[0] + beta[1] * 0.5 * (n - 1));
    fit.residualSd = std::sqrt(squares / (n - 3));
    return fit;
}

class HeadPhantomRun : public ScannerRun {
protected:
    // One run serves the three checks: writing it costs seconds.
    void writeAndRead() {
        const QStringList sums = simulate({"--kind",           "mosaic",
                                           "--mosaic-columns", "128",
                                           "--mosaic-rows",    "128",
                                           "--columns",        "32",
                                           "--rows",           "32",
                                           "--slices",         "10",
                                           "--volumes",        QString::number(runVolumes),
                                           "--phantom",        "head",
                                           "--seed",           "3",
                                           "--task-onsets",    "8,24,40",
                                           "--task-volumes",   "8"});
        ASSERT_EQ(sums.size(), runVolumes);
        QFile file(manifestPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        truth = QJsonDocument::fromJson(file.readAll()).object().value("head").toObject();
        ASSERT_FALSE(truth.isEmpty());
        prepare(columns, rows, slices, runVolumes);
        doc.MosaicResolutionX = doc.MosaicResolutionY = 128;
        ASSERT_TRUE(doc.readFirstDicomMosaicVolume());
        for (int v = 0; v < runVolumes; v++) {
            ASSERT_TRUE(doc.readNextDicomMosaicVolume(v, v));
            ASSERT_EQ(md5(doc.volumeData[v]), sums.value(v)) << v;
        }
        for (const QJsonValue value : truth.value("response").toArray())
            response.push_back(value.toDouble());
        ASSERT_EQ(int(response.size()), runVolumes);
    }

    double sample(int volume, const VoxelIndex& at) const {
        return doc.volumeData[volume][(at.z * rows + at.y) * columns + at.x];
    }
    // The summed time course of a voxel and its six neighbours.
    std::vector<double> crossSeries(const VoxelIndex& centre) const {
        const VoxelIndex cross[] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        std::vector<double> series(runVolumes, 0.0);
        for (int v = 0; v < runVolumes; v++)
            for (const VoxelIndex& step : cross)
                series[v] += sample(v, {centre.x + step.x, centre.y + step.y, centre.z + step.z});
        return series;
    }

    void expectEpiTissueContrast() const;
    void expectBlobsAtTheirSizeOverRealisticNoise() const;
    void expectSubMillimetreDrift() const;

    QJsonObject truth;
    std::vector<double> response;
};

void HeadPhantomRun::expectEpiTissueContrast() const {
    const QString tissues = truth.value("tissues").toString();
    ASSERT_EQ(tissues.size(), columns * rows * slices);
    std::array<double, TissueCount> sum{};
    std::array<int, TissueCount> count{};
    for (int i = 0; i < tissues.size(); i++) {
        const int tissue = tissues[i].digitValue();
        ASSERT_TRUE(tissue >= 0 && tissue < TissueCount) << i;
        sum[tissue] += doc.volumeData[0][i];
        count[tissue]++;
    }
    std::array<double, TissueCount> mean{};
    for (int t = 0; t < TissueCount; t++) {
        ASSERT_GT(count[t], 100) << "tissue " << t; // every tissue is there, in more than a few voxels
        mean[t] = sum[t] / count[t];
    }
    EXPECT_GT(mean[Csf], mean[Grey]);
    EXPECT_GT(mean[Grey] / mean[White], 1.15);
    EXPECT_LT(mean[Grey] / mean[White], 1.6);
    EXPECT_LT(mean[Skull], 0.8 * mean[Scalp]);
    EXPECT_LT(mean[Air], 0.1 * mean[White]);
    EXPECT_GT(mean[Air], 0.0); // the magnitude image's noise floor
}

void HeadPhantomRun::expectBlobsAtTheirSizeOverRealisticNoise() const {
    const QJsonArray blobs = truth.value("blobs").toArray();
    ASSERT_EQ(blobs.size(), 3);
    for (const QJsonValue value : blobs) {
        const QJsonArray voxel = value.toObject().value("voxel").toArray();
        const VoxelIndex blob{voxel[0].toInt(), voxel[1].toInt(), voxel[2].toInt()};
        const double percent = value.toObject().value("percent").toDouble();
        SCOPED_TRACE(testing::Message() << "blob at " << blob.x << ", " << blob.y << ", " << blob.z);
        EXPECT_GE(percent, 1.0);
        EXPECT_LE(percent, 4.0);
        // The cross around the centre takes in the blob's fall-off: about 0.6 to 0.75 of its peak.
        const ResponseFit inBlob = fitResponse(crossSeries(blob), response);
        EXPECT_GT(inBlob.percent, 0.4 * percent);
        EXPECT_LT(inBlob.percent, 1.0 * percent);
        // The same place on the other side of the head has no blob near it.
        const ResponseFit mirrored = fitResponse(crossSeries({blob.x, rows - 1 - blob.y, blob.z}), response);
        EXPECT_LT(std::abs(mirrored.percent), 1.0);
        // One voxel's temporal signal-to-noise ratio, as in cortex at 3 T.
        const ResponseFit centre = fitResponse(
            [&] {
                std::vector<double> series;
                for (int v = 0; v < runVolumes; v++)
                    series.push_back(sample(v, blob));
                return series;
            }(),
            response);
        EXPECT_GT(centre.mean / centre.residualSd, 30.0);
        EXPECT_LT(centre.mean / centre.residualSd, 120.0);
    }
}

void HeadPhantomRun::expectSubMillimetreDrift() const {
    // The centre of the image's intensity moves with the head: in the slices' plane by the motion's
    // translation (the turns are about the grid's centre, near the head's).
    const auto centreOfMass = [&](int volume) {
        double total = 0, x = 0, y = 0;
        for (int z = 0; z < slices; z++)
            for (int row = 0; row < rows; row++)
                for (int column = 0; column < columns; column++) {
                    const double value = sample(volume, {column, row, z});
                    total += value;
                    x += value * column;
                    y += value * row;
                }
        return std::array<double, 2>{x / total * pixelMm, y / total * pixelMm};
    };
    const QJsonArray motion = truth.value("motion").toArray();
    ASSERT_EQ(motion.size(), runVolumes);
    const QJsonArray first = motion.first().toArray(), last = motion.last().toArray();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(first[i].toDouble(), 0.0) << i;
        EXPECT_LT(std::abs(last[i].toDouble()), 1.0) << i; // sub-millimetre, sub-degree
    }
    const std::array<double, 2> start = centreOfMass(0), end = centreOfMass(runVolumes - 1);
    for (int axis = 0; axis < 2; axis++) {
        const double planted = last[axis].toDouble(), seen = end[axis] - start[axis];
        EXPECT_GT(std::abs(planted), 0.2) << axis;
        EXPECT_NEAR(seen, planted, 0.35 * std::abs(planted)) << axis;
    }
}

TEST_F(HeadPhantomRun, LooksLikeAnFmriRun) {
    writeAndRead();
    if (HasFatalFailure())
        return;
    {
        SCOPED_TRACE("tissue contrast");
        expectEpiTissueContrast();
    }
    {
        SCOPED_TRACE("activation and noise");
        expectBlobsAtTheirSizeOverRealisticNoise();
    }
    {
        SCOPED_TRACE("head motion");
        expectSubMillimetreDrift();
    }
}

} // namespace headphantom
