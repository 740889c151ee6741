#pragma once
// A main window with a finished functional run in memory (small synthetic volumes in a temporary
// target folder) for the tests of the windows that work on a run after it has ended.

#include "app/document/QtMendrelDoc.h"
#include "app/plots/TimeCoursePlotDlg.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "support/ClusterTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

// Saves a picture of the window for a person to look at, when KESTRION_SHOTS_DIR names a folder.
inline void saveShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("KESTRION_SHOTS_DIR");
    if (!folder.isEmpty())
        widget.grab().save(QDir(folder).filePath(name));
}

class FinishedRunWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        ASSERT_TRUE(QDir(dir.path()).mkpath("target"));
        window = new Kestrion;
        window->settingsDirectory = dir.path() + '/';
        window->initVars();
        window->stateTimer->stop();
        folder = std::make_unique<CurrentFolder>(dir.path());
    }
    void TearDown() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->parentWidget() == nullptr && top->isVisible())
                top->close();
        window->closeAnalysis();
        delete window;
        folder.reset();
        qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // A run of 2 x 2 voxels per slice: every voxel a slow drift, a block response and a ripple.
    QtMendrelDoc* attachRun(int slices, int volumes, float tr, float interSliceTime) {
        auto* doc = new QtMendrelDoc;
        window->functionalDoc = doc;
        doc->projectType = QStringLiteral(".fmr");
        doc->ResolutionX = 2;
        doc->ResolutionY = 2;
        doc->NrOfSlices = slices;
        doc->NrOfVolumes = volumes;
        doc->TR = tr;
        doc->InterSliceTime = interSliceTime;
        doc->TargetFolder = dir.filePath("target") + '/';
        doc->fmrFileName = QStringLiteral("run1.fmr");
        doc->fmrFilePath = doc->TargetFolder + doc->fmrFileName;
        doc->Prefix = QStringLiteral("run1-");
        doc->allocateVolumes();
        const int voxels = 4 * slices;
        for (int t = 0; t < volumes; ++t)
            for (int v = 0; v < voxels; ++v)
                doc->volumeData[t][v] = static_cast<unsigned short>(
                    std::lround(800.0 + 10.0 * v + 1.5 * t + 30.0 * ((t / 5) % 2) + 12.0 * std::sin(0.9 * t + v)));
        window->functionalView = new QtMendrelView(doc, window);
        window->currentTimePoint = volumes - 1;
        return doc;
    }

    std::vector<std::vector<unsigned short>> volumesOf(const QtMendrelDoc& doc) const {
        std::vector<std::vector<unsigned short>> copy;
        const int voxels = doc.ResolutionX * doc.ResolutionY * doc.NrOfSlices;
        for (int t = 0; t < doc.NrOfVolumes; ++t)
            copy.emplace_back(doc.volumeData[t], doc.volumeData[t] + voxels);
        return copy;
    }

    QTemporaryDir dir;
    QByteArray previousDataHome;
    RecordingDialogHandler dialogs;
    Kestrion* window = nullptr;
    std::unique_ptr<CurrentFolder> folder;
};
