// The functions the program exports to plug-ins. Each reaches the main window and its functional
// document, checks every index against its bound, and answers in place; invalid requests are
// answered through the return value only.
#include "pluginapi/KestrionPluginApi.h"

#include "app/window/ContrastList.h"
#include "core/DialogHandler.h"
#include "app/window/Kestrion.h"
#include "core/MatrixKernels.h"
#include "app/plugins/PluginDlg.h"
#include "app/plugins/PluginLibraries.h"
#include "app/document/QtMendrelDoc.h"
#include "classify/RealTimeClassifierControl.h"
#include "core/TextHelpers.h"
#include "app/plots/TimeCoursePlotDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QTextEdit>

#include <fftw3.h>

#include <algorithm>
#include <vector>

namespace {

const QString pluginDialogTitle = QStringLiteral("Kestrion Plugin");

// Null without a main window or without a functional document; the exports test for both cases
// through this one result.
QtMendrelDoc* document() {
    const Kestrion* window = getMainWindow();
    return window ? window->functionalDoc : nullptr;
}

bool insideVolume(const QtMendrelDoc& d, int x, int y, int z) {
    return x >= 0 && x < d.ResolutionX && y >= 0 && y < d.ResolutionY && z >= 0 && z < d.NrOfSlices;
}

// x runs fastest, then y, then z. With 64 by 64 slices, voxel (3, 2, 1) has the index (1 * 64 + 2)
// * 64 + 3 = 4227. The cast comes first so that the whole calculation is done in 64 bits.
qint64 voxelIndex(const QtMendrelDoc& d, int x, int y, int z) {
    return (static_cast<qint64>(z) * d.ResolutionY + y) * d.ResolutionX + x;
}

// The number of voxels in one map, and so the distance between maps stored one after another: 64
// by 64 by 30 gives 122880.
qint64 volumeSize(const QtMendrelDoc& d) {
    return static_cast<qint64>(d.ResolutionX) * d.ResolutionY * d.NrOfSlices;
}

bool runActive() {
    const Kestrion* window = getMainWindow();
    return window && window->runActive;
}

// Counted from 0. The value -1 stands for no main window and fails the t < 0 checks of the
// callers.
int currentTimePoint() {
    const Kestrion* window = getMainWindow();
    return window ? window->currentTimePoint : -1;
}

// Null for an index out of range. The plot belongs to the document's list, so callers must not
// delete it.
TimeCoursePlotDlg* roiAt(const QtMendrelDoc& d, int roi) {
    if (roi < 0 || roi >= d.roiPlots.size())
        return nullptr;
    return d.roiPlots[roi];
}

// The exports receive no buffer size, so this one constant is the limit for the texts they hand
// out.
void writeText(const QString& text, char* buffer) {
    copyToPluginBuffer(text, buffer, KESTRION_PLUGIN_STRING_MAX);
}

// A null pointer from a plug-in becomes an empty text; anything else is read as UTF-8.
QString textOf(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// The start folder of the file dialogs: the current folder for an empty text, a text without any '/'
// taken relative to the current folder.
QString startFolder(const char* folder) {
    const QString text = textOf(folder);
    if (text.isEmpty())
        return getCurrentDirWithSlash();
    if (!text.contains(QLatin1Char('/')))
        return joinPath(getCurrentDirWithSlash(), text);
    return text;
}

// The wait cursor of a long operation is taken away while the user answers, and put back.
class CursorPause {
public:
    // Remembers whether there was a cursor to take away, so that the destructor puts one back just
    // in that case and the cursor stack stays balanced.
    CursorPause() : active(QGuiApplication::overrideCursor() != nullptr) {
        if (active)
            QGuiApplication::restoreOverrideCursor();
    }
    ~CursorPause() {
        if (active)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // A copy would have a destructor of its own and set a second wait cursor that nobody removes.
    CursorPause(const CursorPause&) = delete;
    CursorPause& operator=(const CursorPause&) = delete;

private:
    bool active;
};

} // namespace

extern "C" {

// A null pointer skips that part of the version, so a plug-in can ask for just the parts it needs.
void tGetVersionOfKSR(int* major, int* minor, int* sub) {
    if (major)
        *major = 3;
    if (minor)
        *minor = 2;
    if (sub)
        *sub = 5;
}

void tGetKSRPath(char* path) {
    writeText(applicationFolder, path);
}

void tGetPluginsPath(char* path) {
    writeText(pluginFolder, path);
}

void tGetProjectName(char* name) {
    const Kestrion* window = getMainWindow();
    writeText(window ? window->ProjectName : QString(), name);
}

void tGetWatchFolder(char* folder) {
    const Kestrion* window = getMainWindow();
    writeText(window ? window->WatchFolder : QString(), folder);
}

void tGetTargetFolder(char* folder) {
    const Kestrion* window = getMainWindow();
    writeText(window ? window->TargetFolder : QString(), folder);
}

// Falls back to the target folder while no separate feedback folder is set.
void tGetFeedbackFolder(char* folder) {
    const Kestrion* window = getMainWindow();
    if (!window) {
        writeText(QString(), folder);
        return;
    }
    writeText(window->FeedbackTargetFolder.isEmpty() ? window->TargetFolder : window->FeedbackTargetFolder, folder);
}

int tGetExpectedNrOfTimePoints(void) {
    const QtMendrelDoc* d = document();
    return d ? d->NrOfVolumes : 0;
}

// Without a document the outputs stay untouched, so a plug-in should set them beforehand to be
// able to notice this.
void tGetDimsOfFunctionalData(int* x, int* y, int* z) {
    const QtMendrelDoc* d = document();
    if (!d)
        return;
    if (x)
        *x = d->ResolutionX;
    if (y)
        *y = d->ResolutionY;
    if (z)
        *z = d->NrOfSlices;
}

// Turns the index counted from 0 into a count: index 9 gives 10. It is capped at the number of
// volumes, so index 100 of 100 volumes still gives 100. Without a document the answer is -1.
int tGetCurrentTimePoint(void) {
    const QtMendrelDoc* d = document();
    if (!d)
        return -1;
    return std::min(currentTimePoint() + 1, d->NrOfVolumes);
}

// Here t counts from 0, so the newest volume is the result of tGetCurrentTimePoint minus 1.
// Volumes after the current time point are refused. A refused request gives 0, which cannot be
// told from a voxel whose value is 0.
float tGetValueOfVoxelAtTime(int x, int y, int z, int t) {
    const QtMendrelDoc* d = document();
    if (!d || !d->volumeData || t < 0 || t > currentTimePoint() || t >= d->NrOfVolumes || !insideVolume(*d, x, y, z))
        return 0.0f;
    // Scanner samples are unsigned 16-bit values: one above 32767 is not negative.
    return static_cast<float>(d->volumeData[t][voxelIndex(*d, x, y, z)]);
}

// Hands out the document's own array, not a copy, so a plug-in must not free it. The cast makes
// the samples look signed: 40000 reads as -25536 until it is converted back to unsigned short.
short** tGetTimeCourseData(void) {
    QtMendrelDoc* d = document();
    return d ? reinterpret_cast<short**>(d->volumeData) : nullptr;
}

int tGetFullNrOfPredictors(void) {
    const QtMendrelDoc* d = document();
    return d ? d->fullNrOfPredictors : 0;
}

// Answers 0 outside a run, whereas the full number of predictors is available as soon as there is
// a document.
int tGetCurrentNrOfPredictors(void) {
    const QtMendrelDoc* d = document();
    return d && runActive() ? d->currentNrOfPredictors : 0;
}

int tGetNrOfConfoundPredictors(void) {
    const QtMendrelDoc* d = document();
    return d ? d->NrOfConfoundPredictors : 0;
}

// The predictor index has to pass both the document's count and the fixed maximum, and the time
// course of that predictor must exist. As with voxels, t may not lie beyond the current time
// point.
float tGetValueOfDesignMatrix(int predictor, int t) {
    const QtMendrelDoc* d = document();
    if (!d || !runActive() || predictor < 0 || predictor >= d->fullNrOfPredictors ||
        predictor >= QtMendrelDoc::maxPredictors || t < 0 || t > currentTimePoint() || t >= d->NrOfVolumes ||
        !d->predictorTimeCourse[predictor])
        return 0.0f;
    return d->predictorTimeCourse[predictor][t];
}

double tGetBetaOfVoxel(int beta, int x, int y, int z) {
    const QtMendrelDoc* d = document();
    // The bound is the current number of predictors, not the full one, so betas of predictors not
    // yet in use are refused.
    if (!d || !runActive() || !d->betaMaps || beta < 0 || beta >= d->currentNrOfPredictors || !insideVolume(*d, x, y, z))
        return 0.0;
    // The beta maps lie one after another in one block. With 122880 voxels per map, beta 2 starts
    // at 245760. Multiplying by the 64-bit volume size keeps the offset from overflowing.
    return d->betaMaps[beta * volumeSize(*d) + voxelIndex(*d, x, y, z)];
}

// The document's own block, laid out as tGetBetaOfVoxel reads it, and null outside a run.
double* tGetBetaMaps(void) {
    QtMendrelDoc* d = document();
    return d && runActive() ? d->betaMaps : nullptr;
}

int tGetNrOfContrasts(void) {
    const QtMendrelDoc* d = document();
    return d ? d->NrOfContrasts : 0;
}

// Unlike the beta maps, the contrast maps are also handed out when no run is active. The memory
// stays the document's, and the pointer may be null.
float* tGetContrastMaps(void) {
    QtMendrelDoc* d = document();
    return d ? d->mapValues : nullptr;
}

// Uses the same layout as the beta maps, with the contrast in place of the predictor.
float tGetMapValueOfVoxel(int map, int x, int y, int z) {
    const QtMendrelDoc* d = document();
    if (!d || !d->mapValues || map < 0 || map >= d->NrOfContrasts || !insideVolume(*d, x, y, z))
        return 0.0f;
    return d->mapValues[map * volumeSize(*d) + voxelIndex(*d, x, y, z)];
}

int tGetNrOfROIs(void) {
    const QtMendrelDoc* d = document();
    return d ? static_cast<int>(d->roiPlots.size()) : 0;
}

float tGetMeanOfROI(int roi) {
    const QtMendrelDoc* d = document();
    const TimeCoursePlotDlg* plot = d ? roiAt(*d, roi) : nullptr;
    const int t = currentTimePoint();
    // The plot keeps its own number of points and its own list of values, so the time point is
    // checked against both as well as against the document.
    if (!plot || t < 0 || t >= d->NrOfVolumes || t >= plot->nrOfTimePoints || t >= plot->values.size())
        return 0.0f;
    return plot->getValue(0, t);
}

int tGetNrOfVoxelsOfROI(int roi) {
    const QtMendrelDoc* d = document();
    const TimeCoursePlotDlg* plot = d ? roiAt(*d, roi) : nullptr;
    // -1 marks an index out of range, so that 0 can still mean a ROI without voxels.
    return plot ? plot->nrOfVoxels[0] : -1;
}

bool tGetCoordsOfVoxelOfROI(int roi, int voxel, int* x, int* y, int* z) {
    const QtMendrelDoc* d = document();
    const TimeCoursePlotDlg* plot = d ? roiAt(*d, roi) : nullptr;
    // The three coordinate lists are checked one by one besides the voxel count, so a list shorter
    // than the count is not read past its end. On failure the outputs stay untouched.
    if (!plot || voxel < 0 || voxel >= plot->nrOfVoxels[0] || voxel >= plot->voxelX.size() ||
        voxel >= plot->voxelY.size() || voxel >= plot->voxelZ.size())
        return false;
    if (x)
        *x = plot->voxelX[voxel];
    if (y)
        *y = plot->voxelY[voxel];
    if (z)
        *z = plot->voxelZ[voxel];
    return true;
}

// Returns condition betas in the units of the signal and the remaining betas as the plot holds
// them.
float tGetBetaOfROI(int roi, int beta) {
    const QtMendrelDoc* d = document();
    const TimeCoursePlotDlg* plot = d ? roiAt(*d, roi) : nullptr;
    if (!plot || beta < 0 || beta >= d->fullNrOfPredictors || beta >= plot->betas.size())
        return 0.0f;
    // Condition betas are held in percent of the constant, the first confound predictor.
    if (beta < d->NrOfPredictors) {
        // The constant lies directly after the condition predictors; if the plot has no beta for
        // it, the percentage cannot be converted.
        if (d->NrOfPredictors >= plot->betas.size())
            return 0.0f;
        // A beta of 2 percent with a constant of 500 gives 2 * 500 / 100 = 10.
        return plot->betas[beta] * plot->betas[d->NrOfPredictors] / 100.0f;
    }
    return plot->betas[beta];
}

// Looks up the condition of the current volume; -1 means there is no document, no current volume
// or no entry for it.
int tGetCurrentProtocolCondition(void) {
    const QtMendrelDoc* d = document();
    if (!d)
        return -1;
    const int t = currentTimePoint();
    if (t < 0 || t >= d->volumeCondition.size())
        return -1;
    return d->volumeCondition[t];
}

int tGetNumberOfClasses(void) {
    const Kestrion* window = getMainWindow();
    return classifierNumberOfClasses(classifierPredictor(window ? window->realTimeSVMDlg : nullptr));
}

int tGetCurrentClassifierOutput(float* outputs) {
    const Kestrion* window = getMainWindow();
    const RealTimePredictor* predictor = classifierPredictor(window ? window->realTimeSVMDlg : nullptr);
    // A plug-in without a buffer still learns the class.
    std::vector<float> ignored;
    // The scratch buffer takes its size from the predictor's own output values.
    if (!outputs && predictor)
        ignored.resize(predictor->outputValues.size());
    return classifierCurrentOutput(predictor, outputs ? outputs : ignored.data());
}

// Replaces an earlier registration completely. The first map starts with status 3 and the others
// with 0, so n = 3 gives 3, 0, 0. Names stay "no name" until tSetPluginMapName is called.
bool tRegisterMaps(int n) {
    Kestrion* window = getMainWindow();
    // At least one map is required, because the status of map 0 is set below.
    if (!window || n < 1)
        return false;
    window->pluginMapDisplayStatus = QVector<int>(n, 0);
    window->pluginMapDisplayStatus[0] = 3;
    window->pluginMapNames = QStringList();
    for (int i = 0; i < n; i++)
        window->pluginMapNames << QStringLiteral("no name");
    window->pluginMapCount = n;
    // unloadPlugin hides this check box again when the plug-in goes.
    if (auto* toggle = window->findChild<QCheckBox*>(QStringLiteral("TogglePluginMapsOp")))
        toggle->show();
    return true;
}

// Changes the stored name alone; tUpdateMapList brings the list up to date. An index outside the
// registered maps is ignored.
void tSetPluginMapName(int map, const char* name) {
    Kestrion* window = getMainWindow();
    if (window && map >= 0 && map < window->pluginMapNames.size())
        window->pluginMapNames[map] = textOf(name);
}

void tSetDisplayStatusOfMap(int map, int status) {
    Kestrion* window = getMainWindow();
    // A status outside 0 to 3 is moved to the nearer end, so 7 becomes 3 and -1 becomes 0.
    if (window && map >= 0 && map < window->pluginMapCount && map < window->pluginMapDisplayStatus.size())
        window->pluginMapDisplayStatus[map] = std::clamp(status, 0, 3);
}

void tSetPluginMapsThreshold(float threshold) {
    Kestrion* window = getMainWindow();
    if (!window)
        return;
    // Stored even without a document; unloadPlugin puts it back to 2.5.
    window->pluginMapsThreshold = threshold;
    if (window->functionalDoc)
        window->functionalDoc->applyPluginMapsThreshold();
}

void tShowPluginMaps(bool show) {
    Kestrion* window = getMainWindow();
    if (!window)
        return;
    // The flag is set directly, so the setting holds even if the check box is not found.
    window->showPluginMaps = show;
    if (auto* toggle = window->findChild<QCheckBox*>(QStringLiteral("TogglePluginMapsOp")))
        toggle->setChecked(show);
}

// The document's own memory, not a copy; null without a document, so a plug-in has to test it
// before writing.
float* tGetPluginMaps(void) {
    QtMendrelDoc* d = document();
    return d ? d->pluginMaps : nullptr;
}

// Refreshes the list after a plug-in has registered maps or changed their names or status, since
// those calls do not do it themselves.
void tUpdateMapList(void) {
    if (Kestrion* window = getMainWindow(); window && window->contrastListControl)
        window->contrastListControl->updateMapList();
}

void tLogText(const char* text) {
    const Kestrion* window = getMainWindow();
    // Text logged while no log window exists is dropped.
    if (window && window->pluginDlg)
        window->pluginDlg->textView->append(textOf(text));
}

void tMessageBox(const char* text) {
    MessageRequest request;
    request.kind = MessageKind::Information;
    request.title = pluginDialogTitle;
    request.text = textOf(text);
    dialogHandler().showMessage(request);
}

bool tYesNoMessageBox(const char* text) {
    // Lives until the function returns, so the wait cursor comes back after the question has been
    // answered.
    const CursorPause pause;
    MessageRequest request;
    request.kind = MessageKind::Question;
    request.title = pluginDialogTitle;
    request.text = textOf(text);
    return dialogHandler().askYesNo(request);
}

// Cancelling gives min - 1, a value the user cannot enter: limits of 1 and 10 give 0. Limits in
// the wrong order give the same answer without asking, because std::clamp requires min not to
// exceed max.
int tGetIntegerInput(const char* text, int value, int min, int max) {
    if (max < min)
        return min - 1;
    bool ok = false;
    const int entered =
        dialogHandler().askInteger(nullptr, pluginDialogTitle, textOf(text), std::clamp(value, min, max), min, max, &ok);
    return ok ? entered : min - 1;
}

float tGetFloatInput(const char* text, float value, float min, float max) {
    // Written as a negation so that a limit that is not a number is refused too, since comparisons
    // with it are false.
    if (!(max >= min))
        return min - 1.0f;
    bool ok = false;
    // The user can enter three decimals; the start value is first brought into the limits.
    const double entered = dialogHandler().askDouble(nullptr, pluginDialogTitle, textOf(text),
                                                     std::clamp(value, min, max), min, max, 3, &ok);
    return ok ? static_cast<float>(entered) : min - 1.0f;
}

// Cancelling writes an empty text into the buffer, so the return value is what tells it from an
// empty text the user confirmed.
bool tGetTextInput(const char* prompt, const char* defaultText, char* text) {
    bool ok = false;
    const QString entered = dialogHandler().askText(nullptr, pluginDialogTitle, textOf(prompt), textOf(defaultText), &ok);
    writeText(ok ? entered : QString(), text);
    return ok;
}

bool tGetOpenFileName(const char* caption, const char* folder, const char* filter, char* fileName) {
    const QString chosen = dialogHandler().chooseOpenFile(nullptr, textOf(caption), startFolder(folder), textOf(filter));
    // An empty path means that no file was chosen.
    if (chosen.isEmpty()) {
        writeText(QString(), fileName);
        return false;
    }
    // Makes the chosen file's folder the current one for the whole program, so a later dialog
    // without a start folder opens there.
    QDir::setCurrent(getDirectoryWithSlash(chosen));
    writeText(chosen, fileName);
    return true;
}

// Unlike tGetOpenFileName, this leaves the current folder as it is. An empty path is written to
// the buffer when nothing was chosen.
bool tGetSaveFileName(const char* caption, const char* folder, const char* filter, char* fileName) {
    const QString chosen = dialogHandler().chooseSaveFile(nullptr, textOf(caption), startFolder(folder), textOf(filter));
    writeText(chosen, fileName);
    return !chosen.isEmpty();
}

// Memory with the alignment FFTW wants for its fast code paths. It must be given back through
// t_fftwf_free, not through free or delete.
void* t_fftwf_malloc(size_t bytes) {
    return fftwf_malloc(bytes);
}

void t_fftwf_free(void* memory) {
    fftwf_free(memory);
}

// The casts rely on KestrionFftwComplex having the layout of fftwf_complex, a pair of floats. The
// output holds n2 / 2 + 1 complex values in the last dimension, so 64 by 64 by 30 needs 64 * 64 *
// 16 = 65536.
KestrionFftwPlanHandle t_fftwf_plan_dft_r2c_3d(int n0, int n1, int n2, float* in, KestrionFftwComplex* out,
                                               unsigned flags) {
    return reinterpret_cast<KestrionFftwPlanHandle>(
        fftwf_plan_dft_r2c_3d(n0, n1, n2, in, reinterpret_cast<fftwf_complex*>(out), flags));
}

// The inverse is not scaled: a forward and a backward transform multiply the data by n0 * n1 * n2,
// which the plug-in has to divide out.
KestrionFftwPlanHandle t_fftwf_plan_dft_c2r_3d(int n0, int n1, int n2, KestrionFftwComplex* in, float* out,
                                               unsigned flags) {
    return reinterpret_cast<KestrionFftwPlanHandle>(
        fftwf_plan_dft_c2r_3d(n0, n1, n2, reinterpret_cast<fftwf_complex*>(in), out, flags));
}

// Planning can fail and return null, so a null plan is passed over here and in
// t_fftwf_destroy_plan.
void t_fftwf_execute(KestrionFftwPlanHandle plan) {
    if (plan)
        fftwf_execute(reinterpret_cast<fftwf_plan>(plan));
}

void t_fftwf_destroy_plan(KestrionFftwPlanHandle plan) {
    if (plan)
        fftwf_destroy_plan(reinterpret_cast<fftwf_plan>(plan));
}

// Passes its arguments on unchanged, as do the three functions below, so the meaning of the sizes
// and the transpose flags is that of the program's own matrix kernels.
void t_intel_matrix_matrix_mult_f(const float* A, const float* B, float* C, int m, int n, int k, bool transA,
                                  bool transB) {
    intel_matrix_matrix_mult_f(A, B, C, m, n, k, transA, transB);
}

void t_intel_matrix_vector_mult_f(const float* A, const float* x, float* y, int m, int n, bool trans) {
    intel_matrix_vector_mult_f(A, x, y, m, n, trans);
}

void t_intel_matrix_matrix_mult_d(const double* A, const double* B, double* C, int m, int n, int k, bool transA,
                                  bool transB) {
    intel_matrix_matrix_mult_d(A, B, C, m, n, k, transA, transB);
}

void t_intel_matrix_vector_mult_d(const double* A, const double* x, double* y, int m, int n, bool trans) {
    intel_matrix_vector_mult_d(A, x, y, m, n, trans);
}

} // extern "C"
