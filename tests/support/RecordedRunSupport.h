#pragma once
// What the tests of Record share: the simulated run's size, its stimulation protocol, a plug-in
// that calls back before each volume, and the statsmodels check of the standard GLM a run ends with.

#include "app/document/QtMendrelDoc.h"
#include "settings/RunSettingsWriter.h"
#include "support/FileTestSupport.h"
#include "support/ReferenceScript.h"
#include "support/ScannerSimulator.h"
#include "support/TaskProtocolText.h"
#include "support/TestPlugin.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>

namespace recordedrun {

constexpr int columns = 8, rows = 8, slices = 5, runVolumes = 16;

// Rest, a task block over volumes 7-11 (1-based), rest again.
inline const QByteArray taskProtocol = restAndTaskPrtText("Task run", {{1, 6}, {12, 16}}, "Task", {{7, 11}});

// The scanner simulator's task phantom: its first volumes written, its noise seed and the 0-based
// volume at which its task response starts. The default is the run of taskProtocol.
struct SimulatedTaskRun {
    int volumes = runVolumes;
    int seed = 3;
    int taskOnset = 6;
};

// The run written into the watch folder; false with the simulator's output in *output when it fails.
inline bool writeSimulatedRun(const QString& watchFolder, QString* output, const SimulatedTaskRun& run = {}) {
    return runScannerSimulator(
        taskPhantomArguments({columns, rows, slices, run.volumes, run.seed, QString::number(run.taskOnset)},
                             watchFolder),
        output);
}

// The settings file of the run, written as the program writes it.
inline void writeRunSettingsFile(const RunSettings& settings, const QString& path) {
    QString text;
    SettingsMessage refusal;
    ASSERT_TRUE(formatRunSettingsFile(settings, path, text, refusal)) << refusal.text.toStdString();
    ASSERT_TRUE(writeBytes(path, text.toUtf8()));
}

// The info pane's text with its line breaks as '\n'.
inline QString paneLines(const QTextEdit* pane) {
    return pane->toPlainText().replace(QRegularExpression(QStringLiteral("[\\x{2028}]")), "\n");
}

// Calls back before each volume of the run.
class VolumeHook : public TestPlugin {
public:
    explicit VolumeHook(std::function<void()> hook) : hook(std::move(hook)) {}
    void before() override { hook(); }

private:
    std::function<void()> hook;
};

// The document's design, volumes, mask, GLM layers and t maps of the selected contrasts, over its
// NrOfVolumes time points, written to dumpPath in the layout of check_standard_glm.py, which refits
// every voxel with statsmodels.
inline void checkStandardGlmWithReference(const QtMendrelDoc& doc, const QString& dumpPath) {
    const int n = doc.NrOfVolumes, p = doc.glmNrOfPredictors;
    const qint64 voxels = qint64(columns) * rows * slices;
    ASSERT_EQ(doc.glmNrOfTimePoints, n);
    ASSERT_EQ(p, doc.fullNrOfPredictors);
    ASSERT_FALSE(doc.serialCorrelationCorrected); // the script expects 2P + 3 layers
    ASSERT_NE(doc.glmValues, nullptr);
    ASSERT_NE(doc.mapValues, nullptr);
    QVector<int> selected;
    for (int c = 0; c < doc.NrOfContrasts; c++)
        if (doc.contrastSelected.value(c) > 0)
            selected.append(c);
    ASSERT_FALSE(selected.isEmpty());

    QFile file(dumpPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << qint32(n) << qint32(p) << qint32(columns) << qint32(rows) << qint32(slices) << qint32(selected.size())
        << qint32(doc.intensityMask ? 1 : 0);
    for (int t = 0; t < n; t++)
        for (int i = 0; i < p; i++) {
            ASSERT_NE(doc.predictorTimeCourse[i], nullptr);
            out << doc.predictorTimeCourse[i][t];
        }
    for (int t = 0; t < n; t++)
        for (qint64 v = 0; v < voxels; v++)
            out << quint16(doc.volumeData[t][v]);
    if (doc.intensityMask)
        for (qint64 v = 0; v < voxels; v++)
            out << quint8(doc.intensityMask[v]);
    for (qint64 i = 0; i < (2 * p + 3) * voxels; i++)
        out << doc.glmValues[i];
    for (int c : selected)
        for (int i = 0; i < p; i++)
            out << float(doc.contrastWeights[c * p + i]);
    for (qint64 i = 0; i < selected.size() * voxels; i++)
        out << doc.mapValues[i];
    ASSERT_EQ(out.status(), QDataStream::Ok);
    file.close();
    const ReferenceResult result =
        runReferenceScript(QStringLiteral("tests/realtime/stored/reference/check_standard_glm.py"), {dumpPath});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

} // namespace recordedrun
