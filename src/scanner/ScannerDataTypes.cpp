/*
 * Holds the table with one row per scanner data type and the lookups made in it. Rows are found by
 * comparing type or name, not by position, because the table's order differs from that of the
 * enum. Assertions at compile time check that the table is complete, free of duplicates and
 * consistent in its name keys, and the lookups build on that. ScannerDataTypeTexts copies one text
 * column of the table into strings that can be edited, and these are indexed by enum value.
 */
#include "scanner/ScannerDataTypes.h"

#include <iterator>

namespace {

using Keys = ScannerFileKeys;
using Read = ScannerVolumeRead;
using Check = ScannerHeaderCheck;
using Positions = ScannerPositionSource;

// clang-format off
constexpr ScannerDataTypeRow dataTypeRows[] = {
    // type                                name                    old name          editor entry
    //   file keys              read              header check        positions
    //   first file              delimiter first file chooser       geometry FoV    ImgTr  mosaic Siemens
    {ScannerDataType::GeHdxtDicom,        "GE_HDXT_DICOM",        nullptr,          "GE_HDXT_DICOM",
        Keys::WatchFolderOnly, Read::GeHdxtDicom, Check::MrdcHdxt,    Positions::FileHeaders,
        nullptr,                 nullptr,  nullptr,             nullptr,  false, false, false, false, false},
    {ScannerDataType::GeXDicom,           "GE_X_DICOM",           nullptr,          "GE_EXCITE",
        Keys::GeNumbers,       Read::GeXDicom,    Check::MrdcExcite,  Positions::None,
        nullptr,                 nullptr,  nullptr,             nullptr,  false, false, false, false, false},
    {ScannerDataType::GeI,                "GE_I",                 nullptr,          "GE_I",
        Keys::GeNumbers,       Read::GeI,         Check::GeIFile,     Positions::None,
        nullptr,                 nullptr,  nullptr,             nullptr,  false, false, false, false, false},
    {ScannerDataType::GeStanford,         "GE_STANFORD",          nullptr,          nullptr,
        Keys::PFile,           Read::GeStanford,  Check::GePFile,     Positions::None,
        nullptr,                 nullptr,  nullptr,             nullptr,  false, false, false, false, false},
    {ScannerDataType::PhilipsRec,         "PHILIPS_REC",          "PHILIPSRECDATA", "PHILIPS_REC",
        Keys::FirstFile,       Read::PhilipsRec,  Check::None,        Positions::None,
        "untitled.rec",          nullptr,  "Select REC File",   "*.rec",  true,  true,  false, false, false},
    {ScannerDataType::PhilipsAnalyzeDrin, "PHILIPS_ANALYZE_DRIN", nullptr,          "PHILIPS_ANALYZE_DRIN",
        Keys::AnalyzeFile,     Read::Analyze,     Check::None,        Positions::SettingsPosFile,
        "untitled.img",          nullptr,  "Select IMG File",   "*.img",  true,  true,  true,  false, false},
    {ScannerDataType::AnalyzeNw,          "ANALYZE_NW",           nullptr,          "ANALYZE_NW",
        Keys::AnalyzeFile,     Read::Analyze,     Check::None,        Positions::RunPosFile,
        "untitled.img",          nullptr,  "Select IMG File",   "*.img",  true,  true,  false, false, false},
    {ScannerDataType::Dicom,              "DICOM",                nullptr,          "DICOM",
        Keys::DicomNames,      Read::Dicom,       Check::None,        Positions::None,
        "",                      "-",      nullptr,             nullptr,  true,  false, false, false, false},
    {ScannerDataType::SiemensIma,         "SIEMENS_IMA",          "SIEMENSIMA",     "SIEMENS_IMA",
        Keys::SiemensNumbers,  Read::SiemensIma,  Check::SiemensIma,  Positions::None,
        nullptr,                 nullptr,  nullptr,             nullptr,  false, false, false, false, true},
    {ScannerDataType::SiemensDicomMosaic, "SIEMENS_DICOM_MOSAIC", nullptr,          "SIEMENS_DICOM_MOSAIC",
        Keys::DicomNames,      Read::DicomMosaic, Check::DicomMosaic, Positions::FileHeaders,
        "001_000004_000001.dcm", "_",      nullptr,             nullptr,  true,  false, false, true,  false},
    {ScannerDataType::Seq2dseqMpi,        "2DSEQ_MPI",            nullptr,          "2DSEQ_MPI",
        Keys::FirstFile,       Read::TwoDSeq,     Check::None,        Positions::None,
        "",                      nullptr,  "Select 2DSEQ File", "*.*",    true,  true,  false, false, false},
};
// clang-format on

constexpr bool everyTypeOnce() {
    // As many different values as there are rows, all below the number of rows, must use each
    // value from 0 to 10 exactly once.
    for (std::size_t i = 0; i < std::size(dataTypeRows); ++i) {
        // The same bound keeps a type usable as an index into the array of ScannerDataTypeTexts.
        if (static_cast<std::size_t>(dataTypeRows[i].type) >= std::size(dataTypeRows))
            return false;
        // Comparing with the earlier rows alone looks at each pair once.
        for (std::size_t j = 0; j < i; ++j) {
            if (dataTypeRows[j].type == dataTypeRows[i].type)
                return false;
        }
    }
    return true;
}
// Ties the constant that sizes the array in ScannerDataTypeTexts to the table, so a new type needs
// its enum value, its row and a higher count together; otherwise the build stops.
static_assert(std::size(dataTypeRows) == scannerDataTypeCount, "one row per scanner data type");
static_assert(everyTypeOnce(), "each scanner data type has exactly one row");

// The blocks that name their first file have a FirstFileName key; those that name files by number
// fields also a DicomNameDelimiter.
constexpr bool nameKeysAgreeWithFileKeys() {
    // In these columns null and "" differ: null means that the block has no such key, "" that the
    // key exists and starts out empty. The DICOM row's empty first file name therefore passes.
    for (const ScannerDataTypeRow& row : dataTypeRows) {
        const bool firstFile =
            row.fileKeys == Keys::FirstFile || row.fileKeys == Keys::AnalyzeFile || row.fileKeys == Keys::DicomNames;
        // Comparing for inequality catches both mistakes, a key without an initial value and an
        // initial value without its key.
        if (firstFile != (row.firstFileName != nullptr) ||
            (row.fileKeys == Keys::DicomNames) != (row.nameDelimiter != nullptr))
            return false;
    }
    return true;
}
static_assert(nameKeysAgreeWithFileKeys(), "a first-file or delimiter value only where the block has that key");

} // namespace

// The pointer to member chooses the column. With firstFileName, the PhilipsRec text starts as
// "untitled.rec", while the SiemensIma text, null in the table, stays empty.
ScannerDataTypeTexts::ScannerDataTypeTexts(const char* ScannerDataTypeRow::*initial) {
    for (const ScannerDataTypeRow& row : dataTypeRows) {
        if (const char* text = row.*initial)
            (*this)[row.type] = QString::fromLatin1(text);
    }
}

// The span refers to the constant table itself, so it stays valid for the whole run of the program
// and copies nothing.
std::span<const ScannerDataTypeRow> scannerDataTypes() {
    return dataTypeRows;
}

// The enum value must not be used as a row index: SiemensIma has the value 0, but row 0 belongs to
// GeHdxtDicom.
const ScannerDataTypeRow& scannerDataTypeRow(ScannerDataType type) {
    for (const ScannerDataTypeRow& row : dataTypeRows) {
        if (row.type == type)
            return row;
    }
    // A number cast to ScannerDataType that matches no enumerator would end here and get the
    // GE_HDXT_DICOM row, so such a number has to be checked before the call.
    return dataTypeRows[0]; // unreachable: every type has a row
}

// The pointer returned refers into the constant table: it stays valid, and the caller must not
// delete it.
const ScannerDataTypeRow* scannerDataTypeNamed(const QString& name, bool acceptOldNames) {
    // Only the value asked for is converted, so names and old names in the table have to be
    // written in capitals; a row with a small letter in its name would not be found.
    const QString upper = name.toUpper();
    for (const ScannerDataTypeRow& row : dataTypeRows) {
        // The test for a null oldName matters for an empty value, which would otherwise equal the
        // empty text made from the null pointer and match the first row without an old name.
        if (upper == QLatin1String(row.name) || (acceptOldNames && row.oldName && upper == QLatin1String(row.oldName)))
            return &row;
    }
    return nullptr;
}

// Unlike scannerDataTypeNamed, this does not convert the case: "siemens_ima" finds its row there
// but gives false here, while "SIEMENS_IMA" and "SIEMENSIMA" give true for SiemensIma.
bool isExactScannerDataTypeName(const QString& name, ScannerDataType type) {
    const ScannerDataTypeRow& row = scannerDataTypeRow(type);
    return name == QLatin1String(row.name) || (row.oldName && name == QLatin1String(row.oldName));
}
