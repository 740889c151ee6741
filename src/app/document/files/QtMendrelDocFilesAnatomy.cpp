// The anatomical document's volumes: the settings-named VMRs in the 256 cube, the EPI and in-plane
// VMRs built from the run and stored next to its project.

#include "app/document/QtMendrelDoc.h"

#include "core/formats/AnalyzeVolume.h"
#include "core/formats/AnatomyFromRun.h"
#include "core/DialogHandler.h"
#include "core/FileWaiting.h"
#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/VmrFile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The comparison is exact, so only these two spellings count and a mixed form such as ".Vmr" is
// refused. The ANALYZE types are not included either; loadIntraSessionVMR accepts those with a
// check of its own.
bool isVmrDocument(const QString& type) {
    return type == QLatin1String(".vmr") || type == QLatin1String(".VMR");
}

// Both strings are read as Latin-1, so text passed here must stay within that character set.
void titledInformation(const char* title, const char* text) {
    MessageRequest request;
    request.kind = MessageKind::Information;
    request.title = QString::fromLatin1(title);
    request.text = QString::fromLatin1(text);
    dialogHandler().showMessage(request);
}

// A volume buffer of the given size. Without the memory a box titled boxTitle says so and the
// process ends: the callers cannot go on without the volume.
unsigned char* allocateVolume(qint64 bytes, bool zeroed, const char* boxTitle) {
    // The buffer comes from malloc, so whoever ends up owning it must release it with free, as
    // replaceBuffer does. Mixing in delete[] would be undefined behaviour.
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
    if (!buffer) {
        titledInformation(boxTitle, "Insufficient memory");
        fatalExit();
    }
    // Without zeroing the contents are indeterminate. A caller that passes false has to fill the
    // buffer before anything reads it, or drop it when the read fails.
    if (zeroed)
        std::memset(buffer, 0, static_cast<size_t>(bytes));
    return buffer;
}

// Takes ownership of buffer and releases the volume the member held before. The member may be
// null, since free ignores null, but any other pointer to the old volume dangles after this call.
// Passing the member's own buffer would leave it pointing at freed memory.
void replaceBuffer(unsigned char*& member, unsigned char* buffer) {
    std::free(member);
    member = buffer;
}

// The overlay mode of the document and of the run settings becomes 0, and there is no anatomical
// volume view.
void switchVMROverlayOff(QtMendrelDoc& doc) {
    // The document's own mode is reset even without a main window; the window's copy follows only
    // when there is one.
    doc.OverlayOnVMRMode = 0;
    if (Kestrion* window = getMainWindow()) {
        window->OverlayOnVMRMode = 0;
        window->anatomicalViewMode = -1;
    }
}

// The AC-PC and Talairach volumes: only a 256 cube is taken; any other file leaves a zeroed cube
// with the overlay switched off, so that nothing unread is ever shown.
void loadCubeVMR(QtMendrelDoc& doc, const QString& path, unsigned char*& member) {
    int dimX = 0, dimY = 0, dimZ = 0;
    // The header is tried only for a readable file. This exit comes before the buffer is replaced,
    // so member keeps its earlier content, which may still be null, and only the overlay changes.
    if (!isFileReadable(path) || !readVMRHeader(path, dimX, dimY, dimZ)) {
        switchVMROverlayOff(doc);
        return;
    }
    replaceBuffer(member, allocateVolume(anatomyCubeBytes, true, "Kestrion"));
    const bool cube = dimX == anatomyCubeSize && dimY == anatomyCubeSize && dimZ == anatomyCubeSize;
    // The size test stands first so that a file of another size, say 256 x 256 x 128, is never
    // read into the cube. A read that fails midway may already have written some voxels, which is
    // why the whole cube is cleared again below.
    if (!cube || !readVMRFile(path, dimX, dimY, dimZ, member, false)) {
        std::memset(member, 0, static_cast<size_t>(anatomyCubeBytes));
        switchVMROverlayOff(doc);
    }
}

} // namespace

// Chooses the loader for the session volume by the suffix of the file named in the window's
// settings. Documents of a type other than VMR or ANALYZE are left untouched.
void QtMendrelDoc::loadIntraSessionVMR() {
    if (projectType != QLatin1String(".vmr") && projectType != QLatin1String(".VMR") &&
        projectType != QLatin1String(".img") && projectType != QLatin1String(".IMG"))
        return;
    const Kestrion* window = getMainWindow();
    const QString path = window ? window->IntraSessionVMRFile : QString();
    if (!isFileReadable(path)) {
        switchVMROverlayOff(*this);
        return;
    }
    // The suffix is compared in lower case and without its dot, so "Head.VMR" takes the VMR path.
    // Every other suffix is handed to the ANALYZE loader, which reports files it cannot use.
    if (getFileSuffixLower(path) == QLatin1String("vmr"))
        loadVMRIntoCube(path);
    else
        loadAnalyzeSessionVolume(path);
}

void QtMendrelDoc::loadACPCVMR() {
    const Kestrion* window = getMainWindow();
    loadCubeVMR(*this, window ? window->ACPCVMRFile : QString(), acpcVMRVolume);
}

void QtMendrelDoc::loadTalairachVMR() {
    const Kestrion* window = getMainWindow();
    loadCubeVMR(*this, window ? window->TalairachVMRFile : QString(), talairachVMRVolume);
}

// Fills the session cube from a VMR of up to 256 voxels a side. A full cube is read straight into
// place, while a smaller volume goes through a temporary buffer and is then positioned inside the
// cube.
void QtMendrelDoc::loadVMRIntoCube(const QString& path) {
    int dimX = 0, dimY = 0, dimZ = 0;
    if (!readVMRHeader(path, dimX, dimY, dimZ))
        return;
    // From here on the previous session volume is gone. Each later exit leaves either the loaded
    // data or an all-zero cube, never a mixture of old and new voxels.
    replaceBuffer(intraSessionVMRVolume, allocateVolume(anatomyCubeBytes, true, "Kestrion"));
    if (dimX == anatomyCubeSize && dimY == anatomyCubeSize && dimZ == anatomyCubeSize) {
        // A volume that already fills the cube is not shifted, so offsets left by a smaller volume
        // have to be reset.
        vmrPadOffset[0] = vmrPadOffset[1] = vmrPadOffset[2] = 0;
        if (!readVMRFile(path, dimX, dimY, dimZ, intraSessionVMRVolume, false))
            std::memset(intraSessionVMRVolume, 0, static_cast<size_t>(anatomyCubeBytes));
        return;
    }
    // The cube has already been replaced at this point, so an oversized file leaves it empty after
    // the message.
    if (!fitsAnatomyCube(dimX, dimY, dimZ)) {
        titledInformation("Kestrion", "Dims > 256 found - this is not yet supported!");
        return;
    }
    // The first factor is widened before multiplying, so the whole product is computed in 64 bits.
    const qint64 count = static_cast<qint64>(dimX) * dimY * dimZ;
    unsigned char* voxels = allocateVolume(count, false, "Kestrion");
    // The temporary voxels are used only after a successful read, so the buffer needs no zeroing.
    // The offsets are stored together with the placed volume and describe its position in the
    // cube.
    if (readVMRFile(path, dimX, dimY, dimZ, voxels, false)) {
        placeInAnatomyCube(voxels, dimX, dimY, dimZ, intraSessionVMRVolume);
        anatomyCubeOffsets(dimX, dimY, dimZ, vmrPadOffset);
    }
    std::free(voxels);
}

// Loads a 16-bit ANALYZE image as the session volume in three stages: the header gives the
// geometry, the samples are reduced to bytes using the document's intensity statistics, and the
// bytes are placed in the cube.
void QtMendrelDoc::loadAnalyzeSessionVolume(const QString& path) {
    // ANALYZE keeps the header in a file of its own beside the image, so "head.img" is read
    // together with "head.hdr".
    const QString headerPath = removeFileExtension(path) + QStringLiteral(".hdr");
    AnalyzeGeometry geometry;
    const AnalyzeStatus headerStatus = readAnalyzeGeometry(headerPath, geometry);
    if (headerStatus == AnalyzeStatus::OpenFailed) {
        warningMessageBox(QStringLiteral("Can not open ANALYZE file !"));
        return;
    }
    if (headerStatus == AnalyzeStatus::Damaged) {
        warningMessageBox(QStringLiteral("ERROR: The ANALYZE header \"%1\" is damaged or incomplete!").arg(headerPath));
        return;
    }
    const int* d = geometry.dims;
    // The size is checked before the buffer is replaced, so an oversized image leaves the earlier
    // session volume in place. loadVMRIntoCube differs here, because it replaces the cube first.
    if (!fitsAnatomyCube(d[0], d[1], d[2])) {
        titledInformation("Kestrion", "Dims > 256 found - this is not yet supported!");
        return;
    }
    // Once the header is accepted the old volume is dropped. If the image then cannot be read, the
    // cube stays zeroed.
    replaceBuffer(intraSessionVMRVolume, allocateVolume(anatomyCubeBytes, true, "Kestrion"));
    std::vector<uint16_t> samples;
    const AnalyzeStatus imageStatus = readAnalyzeSamples(path, geometry, samples);
    if (imageStatus == AnalyzeStatus::OpenFailed) {
        warningMessageBox(QStringLiteral("ERROR: Can not open session VMR file: \"%1\" !").arg(path));
        return;
    }
    if (imageStatus == AnalyzeStatus::Damaged) {
        warningMessageBox(
            QStringLiteral("ERROR: The ANALYZE image \"%1\" does not hold the 16-bit samples its header states!")
                .arg(path));
        return;
    }
    // This must precede the conversion, which takes its limits from centralBlockMin,
    // centralBlockMax and centralBlockMedian.
    calcCentralBlockIntensityStats(samples.data(), d[0], d[1], d[2]);
    std::vector<unsigned char> bytes(samples.size());
    analyzeSamplesToBytes(samples.data(), geometry.sampleCount(), centralBlockMin, centralBlockMax, centralBlockMedian,
                          bytes.data());
    placeInAnatomyCube(bytes.data(), d[0], d[1], d[2], intraSessionVMRVolume);
}

bool QtMendrelDoc::loadVMRToBuffer(const QString& path, bool inplane) {
    if (!isVmrDocument(projectType))
        return false;
    // The upper-case spelling is normalised here, before the file is even opened, so the type
    // changes even when loading fails.
    projectType = QStringLiteral(".vmr");
    VmrHeader header;
    VmrStatus status = readVmrHeader(path, header);
    unsigned char* voxels = nullptr;
    if (status == VmrStatus::Ok) {
        // The buffer is sized from the header, so it is allocated only once the header has been
        // accepted. When the header fails, voxels stays null and the free in the damaged case does
        // nothing.
        voxels = allocateVolume(header.voxelCount(), false, "Kestrion");
        status = readVmrVoxels(path, header, voxels);
    }
    switch (status) {
    case VmrStatus::Ok:
        break;
    case VmrStatus::OpenFailed:
        warningMessageBox(QStringLiteral("Can not open specified VMR file !"));
        return false;
    case VmrStatus::NewerVersion:
        informationMessageBox(QString::fromLatin1(vmrNewerVersionMessage));
        return false;
    case VmrStatus::Damaged:
    case VmrStatus::WriteFailed:
        std::free(voxels);
        warningMessageBox(QString::fromLatin1(vmrDamagedMessage).arg(path));
        return false;
    }
    // The form and the header value are kept because saveVMRFile writes them back. The value is
    // taken over only for the leading-zero form; otherwise the earlier one remains.
    vmrLeadingZeroForm = header.form == VmrForm::LeadingZero;
    if (vmrLeadingZeroForm)
        vmrHeaderValue = static_cast<float>(header.headerValue);
    ResolutionX = header.dimX;
    ResolutionY = header.dimY;
    DimZ = header.dimZ;
    // The conditional yields the member itself, not a copy of its pointer, so replaceBuffer frees
    // and reassigns the chosen volume. The document owns voxels from here.
    replaceBuffer(inplane ? inplaneVMRVolume : vmrVolume, voxels);
    NrOfColumns = 2;
    NrOfRows = 2;
    return true;
}

// Writes one of the two volumes with the document's current dimensions, which both volumes share.
// A volume that was never loaded or created is skipped without a message.
void QtMendrelDoc::saveVMRFile(const QString& path, bool inplane) {
    if (!isVmrDocument(projectType))
        return;
    const unsigned char* voxels = inplane ? inplaneVMRVolume : vmrVolume;
    if (!voxels)
        return;
    const qint64 count = static_cast<qint64>(ResolutionX) * ResolutionY * DimZ;
    // The second block is passed on only if it has exactly one byte per voxel. For 256 x 256 x 256
    // that means 16,777,216 bytes; a block of any other size is left out of the file.
    const auto* second =
        vmrSecondBlock.size() == count ? reinterpret_cast<const unsigned char*>(vmrSecondBlock.constData()) : nullptr;
    QString error;
    const VmrStatus status = writeVmrFile(path, ResolutionX, ResolutionY, DimZ, voxels, vmrLeadingZeroForm,
                                          static_cast<int>(vmrHeaderValue), second, &error);
    if (status == VmrStatus::OpenFailed)
        warningMessageBox(QStringLiteral("ERROR: Can not open .VMR file for saving !"));
    else if (status != VmrStatus::Ok)
        warningMessageBox(QStringLiteral("ERROR: Can not write .VMR file \"%1\" !").arg(path), error);
}

// The file names come from the functional document's project, but the voxels come from this
// document. The in-plane file is written only while the functional document overlays in-plane
// data.
void QtMendrelDoc::saveEPIAndInplaneVMRs() {
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc* functional = window ? window->functionalDoc : nullptr;
    if (!functional)
        return;
    saveVMRFile(runVmrFilePath(functional->fmrFilePath, false), false);
    if (functional->OverlayInplaneData)
        saveVMRFile(runVmrFilePath(functional->fmrFilePath, true), true);
}

// Counterpart of saveEPIAndInplaneVMRs, using the same file names. The in-plane volume is loaded
// last, so its dimensions are the ones the document keeps when both loads succeed.
void QtMendrelDoc::loadEPIAndInplaneVMRs() {
    const Kestrion* window = getMainWindow();
    QtMendrelDoc* functional = window ? window->functionalDoc : nullptr;
    if (!functional)
        return;
    const QString epi = runVmrFilePath(functional->fmrFilePath, false);
    if (isFileReadable(epi))
        loadVMRToBuffer(epi, false);
    // A missing in-plane file switches the overlay off in the functional document, which is why
    // the pointer to it is not const here.
    if (functional->OverlayInplaneData) {
        const QString inplane = runVmrFilePath(functional->fmrFilePath, true);
        if (isFileReadable(inplane))
            loadVMRToBuffer(inplane, true);
        else
            functional->OverlayInplaneData = false;
    }
}

void QtMendrelDoc::createEPIVMR(bool fromSecondVolume) {
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc* f = window ? window->functionalDoc : nullptr;
    if (!isVmrDocument(projectType) || !f)
        return;
    SliceStackSource source;
    // Either volume has the same slice geometry; only the samples and the intensity limits depend
    // on fromSecondVolume.
    source.samples = fromSecondVolume ? f->secondVolume : f->firstVolume;
    if (!source.samples)
        return;
    source.columns = f->ResolutionX;
    source.rows = f->ResolutionY;
    source.slices = f->NrOfSlices;
    source.pixelWidth = f->InplaneResolutionX;
    source.pixelHeight = f->InplaneResolutionY;
    source.sliceDistance = f->sliceDistance;
    // The window of the displayed slices, or the full range of the contrast-adjusted copy.
    source.low = static_cast<float>(fromSecondVolume ? f->volumeMin : f->intensityMin);
    source.high = static_cast<float>(fromSecondVolume ? f->volumeMax : f->intensityMax);
    source.mirrorSlices = f->FlipSliceOrderInVolumeView != 0;
    // The dimensions describe the finished cube, not the slices, so that saveVMRFile later writes
    // the right number of voxels.
    ResolutionX = ResolutionY = DimZ = anatomyCubeSize;
    unsigned char* cube = allocateVolume(anatomyCubeBytes, false, "Mendrel");
    buildAnatomyCubeFromSlices(source, cube);
    // The new cube is swapped in only after it has been built, so the old volume stays intact
    // until then.
    replaceBuffer(vmrVolume, cube);
    NrOfColumns = 2;
    NrOfRows = 2;
}

void QtMendrelDoc::createInplaneVMR() {
    const Kestrion* window = getMainWindow();
    const QtMendrelDoc* f = window ? window->functionalDoc : nullptr;
    // The matrix sizes are divisors for the pixel size below, so zero or negative values have to
    // be refused here.
    if (!isVmrDocument(projectType) || !f || !f->firstVolume || f->OverlayInplaneMatrixSizeX <= 0 ||
        f->OverlayInplaneMatrixSizeY <= 0)
        return;
    SliceStackSource source;
    source.samples = f->firstVolume;
    source.columns = f->OverlayInplaneMatrixSizeX;
    source.rows = f->OverlayInplaneMatrixSizeY;
    source.slices = f->NrOfSlices;
    // The in-plane matrix covers the same field of view as the functional one, so the pixel size
    // is that extent divided by the new count. With 64 columns of 3 mm the extent is 192 mm, and
    // 256 in-plane columns give 0.75 mm each.
    source.pixelWidth = static_cast<float>(f->ResolutionX) * f->InplaneResolutionX / static_cast<float>(source.columns);
    source.pixelHeight = static_cast<float>(f->ResolutionY) * f->InplaneResolutionY / static_cast<float>(source.rows);
    source.sliceDistance = f->sliceDistance;
    source.low = static_cast<float>(f->intensityMin);
    source.high = static_cast<float>(f->intensityMax);
    ResolutionX = ResolutionY = DimZ = anatomyCubeSize;
    unsigned char* cube = allocateVolume(anatomyCubeBytes, false, "Mendrel");
    buildAnatomyCubeFromSlices(source, cube);
    replaceBuffer(inplaneVMRVolume, cube);
    NrOfColumns = 2;
    NrOfRows = 2;
}
