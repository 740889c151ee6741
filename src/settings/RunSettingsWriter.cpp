/*
 * Turns run settings into the complete text of a settings file, or into one message saying why
 * they cannot be written. formatRunSettingsFile is the way in: it turns away multi-run settings
 * and data types without a table row, then passes the row's type to a RunSettingsFormatter made
 * for that one call. format() appends key after key to a buffer through small helpers, one per
 * kind of value, and the row decides which scanner keys appear. Key order matters, because the
 * reader goes through the keys in a fixed order. A helper that meets an unwritable value records
 * it and carries on, so success is decided at the end.
 */
#include "settings/RunSettingsWriter.h"

#include "core/TextHelpers.h"

// With settingsFolder "/data/run/" (10 characters), "/data/run/a.prt" loses those 10 and becomes
// "./a.prt", and the folder itself becomes "./". "/data/run" without the slash does not start with
// the folder and comes back unchanged. The comparison is case-sensitive.
QString relativeToSettingsFolder(const QString& value, const QString& settingsFolder) {
    // Every string starts with the empty string, so without the isEmpty test an empty folder would
    // put "./" in front of each value, even an absolute path.
    if (settingsFolder.isEmpty() || !value.startsWith(settingsFolder))
        return value;
    return QStringLiteral("./") + value.mid(settingsFolder.length());
}

namespace {

// Holds the text and the first problem of one file. Neither is reset, so a second format() on the
// same object would append to the old text and keep an old refusal; make a new formatter for each
// file.
class RunSettingsFormatter {
public:
    RunSettingsFormatter(const RunSettings& settings, const QString& settingsFilePath)
        : s(settings), settingsFilePath(settingsFilePath), settingsFolder(getDirectoryWithSlash(settingsFilePath)) {}

    bool format(ScannerDataType type, QString& text, SettingsMessage& refusal);

private:
    void blank() { out += QLatin1Char('\n'); }
    void line(const QString& key, const QString& value) { out += settingsLine(key, value, runSettingsKeyWidth); }
    void integer(const QString& key, int value) { line(key, QString::number(value)); }
    void flag(const QString& key, bool value) { line(key, value ? QStringLiteral("1") : QStringLiteral("0")); }
    void number(const QString& key, float value) { line(key, settingsFloatText(value)); }
    void word(const QString& key, const QString& value);
    void quoted(const QString& key, const QString& value);
    // Folder and file values: below the settings folder they are written relative to it.
    void path(const QString& key, const QString& value) {
        // The quoting check runs on the shortened value, which is the text that ends up in the
        // file.
        quoted(key, relativeToSettingsFolder(value, settingsFolder));
    }
    void refuse(const QString& text);

    void dataTypeBlock(ScannerDataType type);
    void geometry();
    void vmrOverlayFiles(ScannerDataType type);
    void srfOverlayFiles();

    // A reference, not a copy: the settings must outlive the formatter and stay unchanged while
    // format() runs.
    const RunSettings& s;
    const QString settingsFilePath;
    // Must end in '/': a bare "/data/run" would also match "/data/run2/a.prt" and cut that path in
    // the middle of a folder name.
    const QString settingsFolder;
    QString out;
    // Once set it stays set, and format() then gives out problem instead of the text.
    bool refused = false;
    SettingsMessage problem;
};

// Keeps the first problem and drops later ones, so the user is told about the value that comes
// first in the file. It does not stop the formatting; the callers still append their line, which
// format() discards.
void RunSettingsFormatter::refuse(const QString& text) {
    if (refused)
        return;
    refused = true;
    problem = {false, false, text};
}

// For values written without quotes. An empty value would leave the key with nothing behind it,
// and one with a space, such as "a b", would read as two words; both are refused, as is a leading
// ';'.
void RunSettingsFormatter::word(const QString& key, const QString& value) {
    bool oneWord = !value.isEmpty() && !value.startsWith(QLatin1Char(';'));
    for (const QChar c : value)
        oneWord = oneWord && !c.isSpace();
    if (!oneWord)
        refuse(QStringLiteral("ERROR: The value of \"%1\" must be one word; the settings file \"%2\" is not written.")
                   .arg(key, settingsFilePath));
    line(key, value);
}

// quotedValueProblem gives an empty reason for a value that can be quoted. The three texts go into
// one arg() call because it replaces all places in a single pass, so a "%3" inside a file path is
// not taken for a placeholder.
void RunSettingsFormatter::quoted(const QString& key, const QString& value) {
    const QString reason = quotedValueProblem(value);
    if (!reason.isEmpty())
        refuse(QStringLiteral("ERROR: The value of \"%1\" can not be written to the settings file \"%2\": %3.")
                   .arg(key, settingsFilePath, reason));
    line(key, quotedValue(value));
}

void RunSettingsFormatter::geometry() {
    integer(QStringLiteral("InplaneFoVX:"), s.InplaneFoVX);
    integer(QStringLiteral("InplaneFoVY:"), s.InplaneFoVY);
    number(QStringLiteral("SliceThickness:"), s.SliceThickness);
    number(QStringLiteral("GapThickness:"), s.GapThickness);
}

// Writes the keys that identify the scanner's files, chosen by the row's fileKeys. A new
// ScannerFileKeys value needs a case here, since there is no default and its keys would be left
// out silently. First file names and name delimiters are stored per type, so the entry of the type
// being written is used and those of other types do not reach the file.
void RunSettingsFormatter::dataTypeBlock(ScannerDataType type) {
    const ScannerDataTypeRow& row = scannerDataTypeRow(type);
    switch (row.fileKeys) {
    case ScannerFileKeys::SiemensNumbers:
        integer(QStringLiteral("SiemensPatientID:"), s.SiemensPatientID);
        integer(QStringLiteral("SiemensFirstStudyNr:"), s.SiemensFirstStudyNr);
        // The same member as under "GEFirstImageNr:" below; the two scanner families differ in the
        // key, not in where the number is kept.
        integer(QStringLiteral("SiemensFirstImageNr:"), s.firstImageNr);
        break;
    case ScannerFileKeys::GeNumbers:
        integer(QStringLiteral("GESeriesNr:"), s.GESeriesNr);
        integer(QStringLiteral("GEFirstImageNr:"), s.firstImageNr);
        break;
    case ScannerFileKeys::WatchFolderOnly:
        break;
    case ScannerFileKeys::PFile:
        quoted(QStringLiteral("PFileHeader:"), s.PFileHeader);
        integer(QStringLiteral("SliceTimeLooping:"), s.SliceTimeLooping);
        break;
    case ScannerFileKeys::FirstFile:
    case ScannerFileKeys::AnalyzeFile:
        quoted(QStringLiteral("FirstFileName:"), s.firstFileNames[type]);
        geometry();
        if (row.imageTransformation)
            integer(QStringLiteral("ImageTransformation:"), s.ImageTransformation);
        break;
    case ScannerFileKeys::DicomNames:
        quoted(QStringLiteral("FirstFileName:"), s.firstFileNames[type]);
        quoted(QStringLiteral("DicomNameDelimiter:"), s.nameDelimiters[type]);
        quoted(QStringLiteral("DicomNameExtension:"), s.DicomNameExtension);
        integer(QStringLiteral("DicomFirstVolumeNr:"), s.DicomFirstVolumeNr);
        integer(QStringLiteral("DicomFirstImageNr:"), s.DicomFirstImageNr);
        geometry();
        break;
    }
}

// The file list grows with the mode, and the order differs: mode 1 puts the VMR file before the
// FMR position file, modes 2 and 3 put the FMR position file straight after the VMR one. Mode 3
// for a type without a settings position file gives FMRVMRAlignVMRPosFile, ACPCTransformationFile,
// TalairachCerebrumBorderFile and TalairachVMRFile. Outside 1 to 3 no file key is written.
void RunSettingsFormatter::vmrOverlayFiles(ScannerDataType type) {
    const bool functionalPositions = scannerDataTypeRow(type).positions == ScannerPositionSource::SettingsPosFile;
    if (s.OverlayOnVMRMode < 1 || s.OverlayOnVMRMode > 3)
        return;
    path(QStringLiteral("FMRVMRAlignVMRPosFile:"), s.FMRVMRAlignVMRPosFile);
    if (s.OverlayOnVMRMode == 1) {
        path(QStringLiteral("IntraSessionVMRFile:"), s.IntraSessionVMRFile);
        if (functionalPositions)
            path(QStringLiteral("FMRVMRAlignFMRPosFile:"), s.FMRVMRAlignFMRPosFile);
        return;
    }
    if (functionalPositions)
        path(QStringLiteral("FMRVMRAlignFMRPosFile:"), s.FMRVMRAlignFMRPosFile);
    path(QStringLiteral("ACPCTransformationFile:"), s.ACPCTransformationFile);
    if (s.OverlayOnVMRMode == 2) {
        path(QStringLiteral("ACPCVMRFile:"), s.ACPCVMRFile);
        return;
    }
    path(QStringLiteral("TalairachCerebrumBorderFile:"), s.TalairachCerebrumBorderFile);
    path(QStringLiteral("TalairachVMRFile:"), s.TalairachVMRFile);
}

// SRFFile serves both modes: it is the one surface of mode 1 and the left one of mode 2, where its
// key becomes "SRFFileLH:". Other modes write no surface file.
void RunSettingsFormatter::srfOverlayFiles() {
    if (s.OverlayOnSRFMode == 1) {
        quoted(QStringLiteral("SRFFile:"), s.SRFFile);
    } else if (s.OverlayOnSRFMode == 2) {
        path(QStringLiteral("SRFFileLH:"), s.SRFFile);
        path(QStringLiteral("SRFFileRH:"), s.SRFFileRH);
    }
}

bool RunSettingsFormatter::format(ScannerDataType type, QString& text, SettingsMessage& refusal) {
    blank();
    // A fixed 4, whatever settings.FileVersion holds, because the keys below are laid out for that
    // version.
    integer(QStringLiteral("FileVersion:"), 4);
    blank();
    integer(QStringLiteral("MergeType:"), 0);
    blank();
    quoted(QStringLiteral("Title:"), s.title);
    blank();
    quoted(QStringLiteral("ParadigmHelpFile:"), s.ParadigmHelpFile);
    word(QStringLiteral("IFISfMRIAnalysisTests:"), s.IFISfMRIAnalysisTests);
    word(QStringLiteral("IFISfMRIAnalysisOptions:"), s.IFISfMRIAnalysisOptions);
    blank();
    // Byte order 2 gives 1; any other value gives 0.
    integer(QStringLiteral("RawDataBigEndian:"), s.dataByteOrder == 2 ? 1 : 0);
    blank();
    flag(QStringLiteral("ShowGODlgAfterPreparation:"), s.ShowGODlgAfterPreparation);
    blank();
    path(QStringLiteral("WatchFolder:"), s.WatchFolder);
    path(QStringLiteral("TargetFolder:"), s.TargetFolder);
    blank();
    // Written without the check in word(), since formatRunSettingsFile has already found this name
    // in the data type table.
    line(QStringLiteral("DataType:"), s.DataType);
    blank();
    dataTypeBlock(type);
    blank();
    // Division drops the part below a second: 2500 ms is written as 2, and 999 ms as 0.
    integer(QStringLiteral("TimeOutSeconds:"), s.timeOutMs / 1000);
    blank();
    integer(QStringLiteral("MatrixSizeX:"), s.MatrixSizeX);
    integer(QStringLiteral("MatrixSizeY:"), s.MatrixSizeY);
    blank();
    const ScannerDataTypeRow& row = scannerDataTypeRow(type);
    if (row.mosaicResolution) {
        integer(QStringLiteral("MosaicResolutionX:"), s.MosaicResolutionX);
        integer(QStringLiteral("MosaicResolutionY:"), s.MosaicResolutionY);
        blank();
    }
    if (row.siemensMosaicKeys) {
        flag(QStringLiteral("SiemensMosaicSequence:"), s.SiemensMosaicSequence);
        integer(QStringLiteral("SiemensMosaicResolution:"), s.SiemensMosaicResolution);
        blank();
        flag(QStringLiteral("SiemensFixedRunNumber:"), s.SiemensFixedRunNumber);
        blank();
    }
    integer(QStringLiteral("NrOfVolumes:"), s.NrOfVolumes);
    integer(QStringLiteral("NrOfVolumesToSkip:"), s.NrOfVolumesToSkip);
    blank();
    integer(QStringLiteral("NrOfSlices:"), s.NrOfSlices);
    blank();
    quoted(QStringLiteral("SlicePrefix:"), s.SlicePrefix);
    quoted(QStringLiteral("ProjectName:"), s.ProjectName);
    blank();
    number(QStringLiteral("TR:"), s.TR);
    number(QStringLiteral("InterSliceTime:"), s.InterSliceTime);
    blank();
    path(QStringLiteral("ROIColorsFile:"), s.ROIColorsFile);
    blank();
    integer(QStringLiteral("MultiSliceROISelection:"), s.MultiSliceROISelection);
    blank();
    number(QStringLiteral("Threshold:"), s.Threshold);
    integer(QStringLiteral("ClusterSizePixels:"), s.ClusterSizePixels);
    blank();
    integer(QStringLiteral("NrOfColumns:"), s.NrOfColumns);
    integer(QStringLiteral("NrOfRows:"), s.NrOfRows);
    blank();
    flag(QStringLiteral("ForceTRDelay:"), s.forceTRDelay);
    blank();
    // One protocol key is written, the first non-empty of TDatFile, RealTimeProtocol and
    // StimulationProtocol, the order in which shownProtocolSource picks the one to show. If
    // several are set, the others do not reach the file. With none set, "StimulationProtocol:" is
    // still written, with an empty value.
    if (!s.TDatFile.isEmpty()) {
        path(QStringLiteral("TDatFile:"), s.TDatFile);
        blank();
    } else if (!s.RealTimeProtocol.isEmpty()) {
        path(QStringLiteral("RealTimeProtocol:"), s.RealTimeProtocol);
    } else {
        path(QStringLiteral("StimulationProtocol:"), s.StimulationProtocol);
    }
    path(QStringLiteral("ContrastFile:"), s.ContrastFile);
    blank();
    integer(QStringLiteral("AutoContrastGenerationLevel:"), s.AutoContrastGenerationLevel);
    blank();
    integer(QStringLiteral("DriftConfoundPredictors:"), s.DriftConfoundPredictors);
    blank();
    flag(QStringLiteral("MotionCorrection:"), s.MotionCorrection);
    blank();
    flag(QStringLiteral("SpatialGaussianSmoothing:"), s.SpatialGaussianSmoothing);
    number(QStringLiteral("SpatialSmoothingFWHM:"), s.SpatialSmoothingFWHM);
    blank();
    flag(QStringLiteral("OverlayInplaneData:"), s.OverlayInplaneData);
    // The in-plane details are left out when the overlay is off, so values still held in the
    // settings are not saved then. The smoothing width above is different: it is written even with
    // smoothing off.
    if (s.OverlayInplaneData) {
        path(QStringLiteral("OverlayInplaneFolder:"), s.OverlayInplaneFolder);
        word(QStringLiteral("OverlayInplaneDataType:"), s.OverlayInplaneDataType);
        quoted(QStringLiteral("OverlayInplaneFirstFileName:"), s.OverlayInplaneFirstFileName);
        integer(QStringLiteral("OverlayInplaneMatrixSizeX:"), s.OverlayInplaneMatrixSizeX);
        integer(QStringLiteral("OverlayInplaneMatrixSizeY:"), s.OverlayInplaneMatrixSizeY);
    }
    blank();
    integer(QStringLiteral("FlipSliceOrderInVolumeView:"), s.FlipSliceOrderInVolumeView);
    blank();
    flag(QStringLiteral("IntraSessionMotionCorrection:"), s.intraSessionMotionCorrection);
    if (s.intraSessionMotionCorrection)
        path(QStringLiteral("IntraSessionMotionCorrectionFile:"), s.IntraSessionMotionCorrectionFile);
    blank();
    // The mode is written as it stands, even outside 1 to 3; vmrOverlayFiles then adds nothing
    // after it.
    integer(QStringLiteral("OverlayOnVMRMode:"), s.OverlayOnVMRMode);
    vmrOverlayFiles(type);
    blank();
    integer(QStringLiteral("OverlayOnSRFMode:"), s.OverlayOnSRFMode);
    srfOverlayFiles();
    blank();
    path(QStringLiteral("FeedbackTargetFolder:"), s.FeedbackTargetFolder);

    // On refusal text is left untouched, so a caller never receives a partly valid file; on
    // success refusal is left untouched. Every value has been checked by now, because refuse()
    // does not end the run.
    if (refused) {
        refusal = problem;
        return false;
    }
    text = out;
    return true;
}

} // namespace

bool formatRunSettingsFile(const RunSettings& settings, const QString& settingsFilePath, QString& text,
                           SettingsMessage& refusal) {
    // Tested before the data type, so multi-run settings get this message even if their data type
    // is unknown too.
    if (settings.multiRun) {
        refusal = {false, false,
                   QStringLiteral("ERROR: \"%1\" is a multi-run settings file; writing it would lose its list of "
                                  "runs, so it is left unchanged.")
                       .arg(settingsFilePath)};
        return false;
    }
    // The row must exist before a formatter is made: its type selects the keys and indexes the
    // per-type names.
    const ScannerDataTypeRow* row = scannerDataTypeNamed(settings.DataType, false);
    if (!row) {
        refusal = {true, false,
                   QStringLiteral("ERROR: Data type \"%1\" not supported!\n\nCheck settings file: \"%2\".")
                       .arg(settings.DataType, settingsFilePath)};
        return false;
    }
    return RunSettingsFormatter(settings, settingsFilePath).format(row->type, text, refusal);
}
