#pragma once
// Fixtures of the tests that drive the document and the main window.

#include "app/document/QtMendrelDoc.h"
#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"

#include <QDir>
#include <QString>

// The program's main window for the duration of a test; getMainWindow() returns it meanwhile.
struct ScopedMainWindow {
    Kestrion window;
    ~ScopedMainWindow() { registerMainWindow(nullptr, nullptr); }
};

// The current folder for the duration of a test.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder) : previous(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(previous); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString previous;
};

// The samples of a run filled in code: sample i of volume v is first + volumeStep v + sampleStep i.
struct RunSamples {
    int first = 1000;
    int volumeStep = 10;
    int sampleStep = 1;
};

// A functional document stored as run1.fmr in folder, holding a run of S slices of R x C and V volumes.
inline void fillRun(QtMendrelDoc& doc, const QString& folder, int slices, int rows, int columns, int volumes,
                    RunSamples samples = {}) {
    doc.projectType = QStringLiteral(".fmr");
    doc.TargetFolder = folder + QLatin1Char('/');
    doc.fmrFileName = QStringLiteral("run1.fmr");
    doc.fmrFilePath = doc.TargetFolder + doc.fmrFileName;
    doc.NrOfSlices = slices;
    doc.ResolutionY = rows;
    doc.ResolutionX = columns;
    doc.NrOfVolumes = volumes;
    doc.allocateVolumes();
    const int count = slices * rows * columns;
    for (int v = 0; v < volumes; v++)
        for (int i = 0; i < count; i++)
            doc.volumeData[v][i] =
                static_cast<unsigned short>(samples.first + samples.volumeStep * v + samples.sampleStep * i);
}
