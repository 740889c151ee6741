// The main window's volumes of interest: reading and writing VOI files, and VOIs from ROI labels.

#include "app/window/Kestrion.h"

#include "core/MessageBoxes.h"
#include "app/document/QtMendrelDoc.h"
#include "core/TextHelpers.h"
#include "core/TextWords.h"

#include <QDir>

namespace {

constexpr int talairachSpace = 3;

} // namespace

// True means the file could be read, which includes a file with zero VOIs: the user gets a
// message, but the caller goes on.
bool Kestrion::readVOIFile(const QString& fileName) {
    QString text;
    if (!readLatin1TextFile(fileName, text)) {
        warningMessageBox(QString::fromLatin1(voiOpenFailedMessage).arg(fileName));
        return false;
    }
    const QString folder = getDirectoryWithSlash(fileName);
    // The current folder changes before the text is parsed, so it stays changed even when the file
    // is then refused.
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
    // The volume offset is passed only when an anatomical document is loaded; otherwise the parser
    // gets a null pointer.
    switch (parseVoiFile(text, fileName, anatomicalDoc ? anatomicalDoc->vmrPadOffset : nullptr, voiSet)) {
    case VoiReadStatus::Read:
        return true;
    case VoiReadStatus::NoVOIs:
        informationMessageBox(QStringLiteral("Problem reading file"),
                              QStringLiteral("Value of \"Number of VOIs\" equals \"0\" - empty file?"), this);
        return true;
    case VoiReadStatus::NewerVersion:
        warningMessageBox(QString::fromLatin1(voiNewerVersionMessage));
        return false;
    case VoiReadStatus::Damaged:
        warningMessageBox(QString::fromLatin1(voiDamagedMessage).arg(fileName));
        return false;
    case VoiReadStatus::OutsideVolume:
        warningMessageBox(QString::fromLatin1(voiOutsideVolumeMessage).arg(fileName));
        return false;
    }
    // Reached only by a status that has no case above, and treated as a failure.
    return false;
}

void Kestrion::writeVOIFile(const QString& fileName) {
    if (fileName.isEmpty())
        return;
    const QByteArray text = formatVoiFile(voiSet, anatomicalDoc ? anatomicalDoc->vmrPadOffset : nullptr);
    if (writeFileOrWarn(fileName, text, QString::fromLatin1(voiOpenFailedMessage).arg(fileName),
                        QStringLiteral("ERROR: Can not write Volume-Of-Interest (.VOI) file: %1").arg(fileName)) !=
        FileWriteStatus::Written)
        return;
    // File name and modified mark change only after a complete write, so a failed save leaves the
    // set marked as it was.
    voiSet.currentVOIFile = fileName;
    voiSet.modified = 0;
}

// Collects the voxels that carry the label and appends them as one VOI. Without a functional
// volume it does nothing, and a label without voxels adds no empty VOI.
void Kestrion::addVOIFromROI(QtMendrelDoc* document, const QString& name, int label) {
    if (!document || !document->functionalVolume3D)
        return;
    // A set that starts now takes its space from the overlay mode.
    const bool talairach =
        voiSet.NrOfVOIs == 0 ? OverlayOnVMRMode == talairachSpace : voiSet.referenceSpace == talairachSpace;
    const QVector<int> coordinates = labelVoxelCoordinates(
        document->functionalVolume3D, document->ResolutionX, document->ResolutionY, document->DimZ, label, talairach,
        document->talairachLandmarks[0], !document->radiologicalConvention);
    if (coordinates.isEmpty()) {
        informationMessageBox(QStringLiteral("ERROR: No voxels found !"));
        return;
    }
    // The count before the append is the new VOI's index, so the first one takes colour 0.
    appendVOI(voiSet, name, coordinates, roiColorOf(voiSet.NrOfVOIs), OverlayOnVMRMode);
}

// The leading :: in the body is needed: without it the name would mean this member, which takes no
// argument.
void Kestrion::resetVOIColors() {
    ::resetVOIColors(voiSet);
}
