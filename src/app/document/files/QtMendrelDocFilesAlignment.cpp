// Where the functional slices lie on the anatomy: POS files, the FMR-to-VMR matrices of the views,
// the TRF and TAL files, and the steps of the anatomy-to-anatomy coregistration.

#include "app/document/QtMendrelDoc.h"
#include "scanner/ScannerDataTypes.h"

#include "app/coreg/DocumentRegistration.h"
#include "app/views/QtCOpenGLView.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"
#include "core/formats/Coregistration.h"
#include "core/formats/SlicePositions.h"
#include "core/formats/TransformFiles.h"
#include "core/formats/VmrFile.h"

#include <cstdlib>

namespace {

// Both POS readers go through here, and the warning tells a file that could not be opened from one
// that could not be parsed. Parsing writes straight into positions, so a caller that must keep its
// old values on failure passes a copy.
bool readPositions(const QString& path, SlicePositionInfo& positions) {
    QString text;
    if (!readLatin1TextFile(path, text)) {
        warningMessageBox(QString::fromLatin1(posOpenFailedMessage).arg(path));
        return false;
    }
    if (!parsePosFile(text, positions)) {
        warningMessageBox(QString::fromLatin1(posDamagedMessage).arg(path));
        return false;
    }
    return true;
}

} // namespace

bool QtMendrelDoc::readPOSFile(const QString& path) {
    // A damaged file leaves the positions held as they were.
    SlicePositionInfo positions = slicePositions;
    if (!readPositions(path, positions))
        return false;
    slicePositions = positions;
    return true;
}

// Fills the anatomical half of the pair that computeCoordinateSystems combines.
// setupFMRVMRAlignment does not read this file itself, so the anatomical document needs these
// positions beforehand.
bool QtMendrelDoc::readVMRPosFile() {
    const Kestrion* window = getMainWindow();
    return readPositions(window ? window->FMRVMRAlignVMRPosFile : QString(), vmrSlicePositions);
}

// Uses the view's current vmrTransformMatrix, so that has to be in place first, and a later change
// to it needs another call. Both view matrices stay untouched if no FMR-to-VMR matrix can be
// formed.
bool QtMendrelDoc::computeCoordinateSystems() {
    C3dMatrix fmrToVmr;
    if (!view || !fmrToVmrMatrix(vmrSlicePositions, slicePositions, fmrToVmr))
        return false;
    view->fmrToVMRMatrix = fmrToVmr;
    view->anatomyToFunctionalMatrix = anatomyToFunctionalMatrix(view->vmrTransformMatrix, fmrToVmr);
    return true;
}

// Called on the functional document, but the positions and matrices it sets belong to the
// anatomical document and its view. The scanner's data type decides where the functional slice
// positions come from.
bool QtMendrelDoc::setupFMRVMRAlignment() {
    Kestrion* window = getMainWindow();
    QtMendrelDoc* anatomy = window ? window->anatomicalDoc : nullptr;
    const ScannerDataTypeRow* row = scannerDataTypeNamed(DataType, false);
    const ScannerPositionSource positions = row ? row->positions : ScannerPositionSource::None;
    if (positions == ScannerPositionSource::None || OverlayOnVMRMode == 0 || !anatomy)
        return false;
    if (positions == ScannerPositionSource::RunPosFile) {
        if (!anatomy->readPOSFile(joinPath(WatchFolder, analyzeFilePrefix + QStringLiteral("00001.pos"))))
            return false;
    } else if (positions == ScannerPositionSource::SettingsPosFile) {
        if (!anatomy->readPOSFile(window->FMRVMRAlignFMRPosFile))
            return false;
    } else {
        // Here the positions are already held by this document, and they are handed over only once
        // marked as verified.
        if (slicePositions.posInfosVerified == 0)
            return false;
        anatomy->slicePositions = slicePositions;
    }
    // This also fails when the anatomical document has no view, which is why the view can be used
    // below without another check.
    if (!anatomy->computeCoordinateSystems())
        return false;
    QtMendrelView* anatomyView = anatomy->view;
    // The matrix is converted in place using this document's voxel sizes. That works on repeated
    // runs because computeCoordinateSystems has just rebuilt it; without that step the conversion
    // would be applied on top of itself.
    anatomyView->anatomyToFunctionalMatrix = anatomyToFunctionalVoxels(
        anatomyView->anatomyToFunctionalMatrix, InplaneResolutionX, InplaneResolutionY, sliceDistance);
    if (window->surfaceView)
        window->surfaceView->anatomyToFunctionalMatrix = anatomyView->anatomyToFunctionalMatrix;
    return true;
}

bool QtMendrelDoc::readACPCTransformationFile() {
    const Kestrion* window = getMainWindow();
    const QString path = window ? window->ACPCTransformationFile : QString();
    QString text;
    if (!view || !readLatin1TextFile(path, text))
        return false;
    TrfContent content;
    const TrfStatus status = parseTrfFile(text, content);
    // Only a damaged file brings up a warning; any other status but Read returns false silently,
    // as does a file that cannot be read.
    if (status == TrfStatus::Damaged)
        warningMessageBox(QString::fromLatin1(trfDamagedMessage).arg(path));
    if (status != TrfStatus::Read)
        return false;
    // Both matrices are replaced together, and only after a complete read, so a failure leaves the
    // view's earlier pair in place.
    view->secondaryTransformMatrix = content.secondary;
    view->vmrTransformMatrix = content.transform;
    return true;
}

bool QtMendrelDoc::saveVMRTransformationFile() {
    const Kestrion* window = getMainWindow();
    if (!window || !view)
        return false;
    const QString path = window->vmrTransformationFileName;
    QString error;
    const QByteArray text =
        formatTrfFile(view->vmrTransformMatrix, window->vmrAlignmentSourceFile, window->vmrAlignmentTargetFile);
    if (!writeFileAtomically(path, text, &error)) {
        warningMessageBox(QString::fromLatin1(trfWriteFailedMessage).arg(path), error);
        return false;
    }
    return true;
}

bool QtMendrelDoc::readTalairachFile() {
    const Kestrion* window = getMainWindow();
    const QString path = window ? window->TalairachCerebrumBorderFile : QString();
    QString text;
    if (!readLatin1TextFile(path, text)) {
        warningMessageBox(QString::fromLatin1(talOpenFailedMessage).arg(path));
        return false;
    }
    if (!parseTalFile(text, talairachLandmarks)) {
        warningMessageBox(QString::fromLatin1(talDamagedMessage).arg(path));
        return false;
    }
    // The functional document gets its own copy of the eight points with three coordinates each,
    // and only after a successful parse.
    if (QtMendrelDoc* functional = window ? window->functionalDoc : nullptr)
        for (int p = 0; p < 8; p++)
            for (int c = 0; c < 3; c++)
                functional->talairachLandmarks[p][c] = talairachLandmarks[p][c];
    return true;
}

// The optional aborted flag is cleared first, so every early return reports a plain failure and
// not a user's abort.
bool QtMendrelDoc::coregisterVMRToVMR(bool* aborted) {
    if (aborted)
        *aborted = false;
    // The cube size is passed for all three dimensions below, so both in-plane sizes must match
    // it: 256 x 240 passes the first test but is refused by the second.
    if (ResolutionX != anatomyCubeSize || ResolutionY != ResolutionX) {
        informationMessageBox(
            QStringLiteral("INFO - At present, the alignment routine only supports VMRs with 256 x 256 slices."));
        return false;
    }
    if (!view || !intraSessionVMRVolume || !acpcVMRVolume)
        return false;
    {
        // The registration stores its matrix with this document; a failure has shown its messages
        // and leaves the view's transform as it was, so the caller resamples and writes nothing.
        DocumentRegistrationHost host(*this);
        const bool done = registrationCall()(intraSessionVMRVolume, acpcVMRVolume, anatomyCubeSize, anatomyCubeSize,
                                             anatomyCubeSize, true, 4, 2, 3, 0, false);
        // Copied before the failure return, because host ceases to exist at the end of this block.
        if (aborted)
            *aborted = host.aborted;
        if (!done)
            return false;
    }
    view->vmrTransformMatrix = viewTransformFromRegistration(registrationMatrix);
    return true;
}

// Replaces the volume but leaves the view's transform as it is, so a second call would apply the
// same transform to data already resampled.
void QtMendrelDoc::resampleVMRWithViewMatrix() {
    if (!view || !intraSessionVMRVolume)
        return;
    // A separate buffer keeps the source voxels intact while they are being read, and if
    // allocation fails the old volume stays in use.
    auto* resampled = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(anatomyCubeBytes)));
    if (!resampled) {
        criticalMessageBox(QStringLiteral("ERROR - Insufficient memory for temporary VMR data!"));
        return;
    }
    // The intra-session volume is always held as the 256 cube.
    resampleAnatomyCube(intraSessionVMRVolume, anatomyCubeSize, anatomyCubeSize, anatomyCubeSize,
                        view->vmrTransformMatrix, resampled);
    // The document owns this volume through malloc and free, and pointers to the old one taken
    // earlier are invalid from here on.
    std::free(intraSessionVMRVolume);
    intraSessionVMRVolume = resampled;
}
