// The document's motion parameter file: written at the end of a motion-corrected run, read back
// when the finished run is loaded again.
#include "app/document/QtMendrelDoc.h"

#include "core/MessageBoxes.h"
#include "scanner/preprocessing/MotionFiles.h"

#include <algorithm>

// Passes the document's six motion series to the motion file writer and fills them again from the
// reader. Both directions list the arrays in the same order, translations X, Y, Z and then
// rotations X, Y, Z, and that order alone ties a series to its parameter. Testing
// motionTranslationX stands for all six arrays, so they must be allocated together. Loading reads
// into a temporary first and touches the document's arrays only after a complete read.
void QtMendrelDoc::saveMotionCorrectionParameters() {
    if (motionTranslationX == nullptr)
        return;
    const float* const series[MotionParameterCount] = {motionTranslationX, motionTranslationY, motionTranslationZ,
                                                       motionRotationX,    motionRotationY,    motionRotationZ};
    if (!writeMotionParameterFile(motionParameterFilePath(fmrFilePath), series, NrOfVolumes))
        warningMessageBox(QStringLiteral("ERROR: Can not open .rtc file for saving motion correction parameters !"),
                          QString());
}

bool QtMendrelDoc::loadMotionCorrectionParameters() {
    MotionParameterSeries values;
    const MotionFileStatus status = readMotionParameterFile(motionParameterFilePath(fmrFilePath), NrOfVolumes, values);
    QString message;
    switch (status) {
    case MotionFileStatus::Ok:
        break;
    case MotionFileStatus::CannotOpen:
        message = QStringLiteral("ERROR: Can not open .rtc file for loading motion correction parameters !");
        break;
    case MotionFileStatus::UnsupportedVersion:
        message = QStringLiteral("ERROR: RTC file version not supported !");
        break;
    case MotionFileStatus::NotDesignMatrix:
        message = QStringLiteral("ERROR: RTC does not contain a design matrix definition !");
        break;
    case MotionFileStatus::WrongPredictorCount:
        message = QStringLiteral("ERROR: RTC must contain 6 predictors (3 translations and 3 rotations).");
        break;
    // A file for another number of volumes is turned down without a message; the caller sees only
    // the false result.
    case MotionFileStatus::WrongVolumeCount:
        break;
    case MotionFileStatus::Incomplete:
        message = QStringLiteral("ERROR: RTC file does not contain six valid numbers for every volume !");
        break;
    }
    if (status == MotionFileStatus::Ok) {
        // Allocated only after a good read, so a refused file leaves existing arrays as they were.
        allocMotionCorrectionParameters();
        if (motionTranslationX != nullptr) {
            float* const series[MotionParameterCount] = {motionTranslationX, motionTranslationY, motionTranslationZ,
                                                         motionRotationX,    motionRotationY,    motionRotationZ};
            for (int p = 0; p < MotionParameterCount; p++)
                std::copy(values[p].begin(), values[p].end(), series[p]);
            return true;
        }
        message = QStringLiteral("ERROR: Insufficient memory for creating volume for motion correction!");
    }
    if (!message.isEmpty())
        warningMessageBox(message, QString());
    // Every failure ends here, with or without a message, so that the document does not claim
    // motion parameters it could not load.
    MotionCorrection = false;
    return false;
}
