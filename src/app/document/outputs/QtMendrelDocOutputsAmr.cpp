// The document's AMR file: the grey slice images of the functional slices or the in-plane anatomy.

#include "app/document/QtMendrelDoc.h"

#include "realtime/outputs/AmrFile.h"
#include "core/MessageBoxes.h"
#include "realtime/outputs/OutputsText.h"
#include "app/views/QtMendrelView.h"

#include <QFile>

#include <algorithm>

namespace {

// Converts between the document's slice images and the bytes of an AMR file, along with the grey
// and map colour tables that all views share. Saving builds the whole file in memory before
// writing it, and reading parses into local copies before anything shown is replaced. A failure in
// either direction therefore leaves the images and the shared tables as they were; only
// LoadAMRFile records it.
AmrColorTables tablesFromViews() {
    AmrColorTables t;
    std::copy(std::begin(viewColorTables.greyRed), std::end(viewColorTables.greyRed), t.greyRed);
    std::copy(std::begin(viewColorTables.greyGreen), std::end(viewColorTables.greyGreen), t.greyGreen);
    std::copy(std::begin(viewColorTables.greyBlue), std::end(viewColorTables.greyBlue), t.greyBlue);
    std::copy(std::begin(viewColorTables.mapRed), std::end(viewColorTables.mapRed), t.mapRed);
    std::copy(std::begin(viewColorTables.mapGreen), std::end(viewColorTables.mapGreen), t.mapGreen);
    std::copy(std::begin(viewColorTables.mapBlue), std::end(viewColorTables.mapBlue), t.mapBlue);
    return t;
}

void tablesToViews(const AmrColorTables& t) {
    std::copy(std::begin(t.greyRed), std::end(t.greyRed), viewColorTables.greyRed);
    std::copy(std::begin(t.greyGreen), std::end(t.greyGreen), viewColorTables.greyGreen);
    std::copy(std::begin(t.greyBlue), std::end(t.greyBlue), viewColorTables.greyBlue);
    std::copy(std::begin(t.mapRed), std::end(t.mapRed), viewColorTables.mapRed);
    std::copy(std::begin(t.mapGreen), std::end(t.mapGreen), viewColorTables.mapGreen);
    std::copy(std::begin(t.mapBlue), std::end(t.mapBlue), viewColorTables.mapBlue);
}

} // namespace

void QtMendrelDoc::saveAMRFile(bool inplane) {
    const QString name = amrFileName(fmrFileName, inplane);
    const QString path = TargetFolder + name;
    // The project file names the functional AMR file only when it was written.
    if (!inplane)
        LoadAMRFile = QStringLiteral("<none>");
    // Nothing is on disk yet, so a missing or unencodable image ends the save without touching an
    // earlier file.
    const AmrBuild build = buildAmrFile(inplane ? inplanePixmaps : slicePixmaps, NrOfSlices, tablesFromViews());
    if (build.status == AmrBuildStatus::MissingImage) {
        // Slices count from 0 in the code and from 1 in the message: index 0 is reported as image
        // 1.
        warningMessageBox(
            QStringLiteral("ERROR: Can not save .AMR file - slice image %1 is missing!").arg(build.slice + 1));
        return;
    }
    if (build.status == AmrBuildStatus::EncodeFailed) {
        warningMessageBox(
            QStringLiteral("ERROR: Can not save .AMR file - slice image %1 can not be encoded!").arg(build.slice + 1));
        return;
    }
    QString reason;
    const FileWriteStatus result = writeFileAtomicallyStatus(path, build.bytes, &reason);
    if (result == FileWriteStatus::OpenFailed) {
        warningMessageBox(QStringLiteral("ERROR: Can not open .AMR file for saving !"));
        return;
    }
    if (result == FileWriteStatus::WriteFailed) {
        warningMessageBox(QStringLiteral("ERROR: Can not write .AMR file \"%1\" (%2) - the file is left as it was!")
                              .arg(path, reason));
        return;
    }
    // Reached only after a complete write; the failure paths above return before it.
    LoadAMRFile = name;
}

void QtMendrelDoc::readAMRFile(const QString& path, bool inplane) {
    QFile file(path);
    // A file that can not be opened is treated like an empty one, with no message of its own. A
    // negative image count becomes 0 below.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    const int count = std::max(amrImageCount(bytes), 0);
    // Only a functional project has a slice count to match. With 20 slices, a file of 25 images
    // brings a warning and is still read in full, while one of 15 is refused.
    if (projectType == QLatin1String(".fmr")) {
        if (count > NrOfSlices)
            warningMessageBox(QStringLiteral("WARNING: Greater number of .AMR slices than .FMR volume size !"));
        if (count < NrOfSlices) {
            warningMessageBox(QStringLiteral("ERROR: Too few slices in .AMR file"));
            LoadAMRFile = QString();
            return;
        }
    }
    // The parser works on a copy of the current tables, so a damaged file can not leave the views
    // with half-replaced colours.
    AmrColorTables tables = tablesFromViews();
    AmrRead read = parseAmrFile(bytes, count, tables);
    if (read.status == AmrReadStatus::Damaged) {
        warningMessageBox(QStringLiteral("ERROR: The .AMR file \"%1\" is damaged - slice image %2 can not be read!")
                              .arg(path)
                              .arg(read.slice + 1));
        LoadAMRFile = QString();
        return;
    }
    // Tables and images are replaced together, after the last check that can refuse the file.
    tablesToViews(tables);
    (inplane ? inplanePixmaps : slicePixmaps) = read.images;
}
