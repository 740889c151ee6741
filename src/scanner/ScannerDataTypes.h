#pragma once
// The scanner data types: one row each, holding everything the rest of the program asks of a type
// (its names in settings files and in the settings editor, the keys that name its files, how a
// volume is read, which header the preparation checks for slice geometry, how the slice positions
// of the VMR alignment are found). A new format is one reader and one row here.

#include <QString>

#include <array>
#include <cstddef>
#include <span>

enum class ScannerDataType {
    SiemensIma,
    GeHdxtDicom,
    GeI,
    GeXDicom,
    GeStanford,
    PhilipsRec,
    PhilipsAnalyzeDrin,
    AnalyzeNw,
    Dicom,
    SiemensDicomMosaic,
    Seq2dseqMpi
};
constexpr std::size_t scannerDataTypeCount = 11; // checked against the rows beside the table

// The keys of the settings file's data-type block, which name and find the run's files.
enum class ScannerFileKeys {
    SiemensNumbers,  // SiemensPatientID, SiemensFirstStudyNr, SiemensFirstImageNr
    GeNumbers,       // GESeriesNr, GEFirstImageNr
    WatchFolderOnly, // the files are found by the watch folder's exam and series rule
    PFile,           // PFileHeader, SliceTimeLooping
    FirstFile,       // FirstFileName, then the slice geometry
    AnalyzeFile,     // FirstFileName ending in a five-digit volume number and ".img", then the geometry
    DicomNames,      // FirstFileName, DicomNameDelimiter, DicomNameExtension, the first volume and image
                     // numbers, then the geometry
};

// The document's reader of the run's volumes.
enum class ScannerVolumeRead {
    Dicom,
    DicomMosaic,
    Analyze,
    PhilipsRec,
    TwoDSeq,
    SiemensIma, // mosaics or single slices by the run's SiemensMosaicSequence
    GeI,
    GeStanford,
    GeXDicom,
    GeHdxtDicom
};

// The header of the run's first file that the preparation reads for the slice geometry.
enum class ScannerHeaderCheck {
    None,        // the geometry comes from the settings file
    SiemensIma,  // the first IMA file's header
    GeIFile,     // the first expected I-file's header
    GePFile,     // the P-file's header
    DicomMosaic, // the first mosaic file's DICOM header and Siemens protocol
    MrdcHdxt,    // the HDxt series' first file
    MrdcExcite,  // the first GE Excite file
};

// Where the FMR-to-VMR alignment finds the run's slice positions.
enum class ScannerPositionSource {
    None,
    RunPosFile,      // the ".pos" file beside the first ANALYZE volume
    SettingsPosFile, // FMRVMRAlignFMRPosFile of the settings file
    FileHeaders,     // the positions read from the run's DICOM headers
};

struct ScannerDataTypeRow {
    ScannerDataType type;
    const char* name;       // as the settings files write it
    const char* oldName;    // an older name still read, or null
    const char* editorItem; // the settings editor's entry, or null when the editor does not offer the type
    ScannerFileKeys fileKeys;
    ScannerVolumeRead read;
    ScannerHeaderCheck headerCheck;
    ScannerPositionSource positions;
    const char* firstFileName; // FirstFileName's initial value, or null when the block names no first file
    const char* nameDelimiter; // DicomNameDelimiter's initial value, or null when the block has none
    // The settings editor's chooser of the first file: its caption and filter, or null where the
    // type's page has no Browse button.
    const char* firstFileCaption;
    const char* firstFileFilter;
    bool geometryInSettings;  // the block holds InplaneFoVX, InplaneFoVY, SliceThickness, GapThickness
    bool pixelSizeFromFoV;    // pixel size = field of view / matrix size
    bool imageTransformation; // ImageTransformation follows the geometry (from file version 4)
    bool mosaicResolution;    // MosaicResolutionX and MosaicResolutionY follow the matrix size
    bool siemensMosaicKeys;   // SiemensMosaicSequence, SiemensMosaicResolution, SiemensFixedRunNumber
};

// One text per data type, such as the first file the type's block names. Each type keeps its own,
// so that switching the type in the settings editor loses nothing.
class ScannerDataTypeTexts {
public:
    ScannerDataTypeTexts() = default;
    // Each type's text starts as the row's value (empty where the row has none).
    explicit ScannerDataTypeTexts(const char* ScannerDataTypeRow::*initial);

    QString& operator[](ScannerDataType type) { return texts[static_cast<std::size_t>(type)]; }
    const QString& operator[](ScannerDataType type) const { return texts[static_cast<std::size_t>(type)]; }
    bool operator==(const ScannerDataTypeTexts&) const = default;

private:
    std::array<QString, scannerDataTypeCount> texts;
};

// Every type, in the settings editor's order.
std::span<const ScannerDataTypeRow> scannerDataTypes();
const ScannerDataTypeRow& scannerDataTypeRow(ScannerDataType type);
// The row of a DataType value, compared without regard to case; null when none matches. With old
// names, SIEMENSIMA and PHILIPSRECDATA are taken too.
const ScannerDataTypeRow* scannerDataTypeNamed(const QString& name, bool acceptOldNames);
// Whether the value is the type's name or old name written exactly so (some numbering rules take
// only these spellings).
bool isExactScannerDataTypeName(const QString& name, ScannerDataType type);
