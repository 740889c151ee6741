/*
 * Checks the table that ties each scanner data type to its names, its reader, its initial texts
 * and the way its geometry and headers are treated. A stored name is looked up without regard to
 * case and leads to a row, or to null when it is unknown; older spellings are found only when the
 * caller asks for them. The same row can be reached by its type, and the tests compare addresses
 * to show that both ways end at one table entry. The expected values are written out again here,
 * so a new or changed row needs its cases changed too.
 */
#include "scanner/ScannerDataTypes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Turns the row pointer into an optional reader, so that an unknown name compares equal to an
// expected nullopt and a null row is never dereferenced.
std::optional<ScannerVolumeRead> readerNamed(const QString& name, bool acceptOldNames) {
    const ScannerDataTypeRow* row = scannerDataTypeNamed(name, acceptOldNames);
    return row ? std::optional<ScannerVolumeRead>(row->read) : std::nullopt;
}

} // namespace

TEST(ScannerDataTypes, ReaderFollowsTheDataTypeWithoutRegardToCase) {
    struct Case {
        const char* name;
        std::optional<ScannerVolumeRead> read;
    };
    // Upper and lower case are mixed on purpose. The whole name has to match: ANALYZE is not taken
    // for ANALYZE_NW, and the trailing space in "DICOM " is not trimmed. Two types can share a
    // reader, as both Analyze types do.
    const std::vector<Case> cases = {
        {"DICOM", ScannerVolumeRead::Dicom},
        {"dicom", ScannerVolumeRead::Dicom},
        {"Siemens_Dicom_Mosaic", ScannerVolumeRead::DicomMosaic},
        {"SIEMENS_IMA", ScannerVolumeRead::SiemensIma},
        {"SiemensIma", ScannerVolumeRead::SiemensIma},
        {"SIEMENSPIXELDATA", std::nullopt},
        {"GE_I", ScannerVolumeRead::GeI},
        {"ge_stanford", ScannerVolumeRead::GeStanford},
        {"GE_MR", std::nullopt},
        {"ANALYZE_NW", ScannerVolumeRead::Analyze},
        {"Philips_Analyze_DRIN", ScannerVolumeRead::Analyze},
        {"PHILIPS_REC", ScannerVolumeRead::PhilipsRec},
        {"PHILIPSRECDATA", ScannerVolumeRead::PhilipsRec},
        {"2dseq_mpi", ScannerVolumeRead::TwoDSeq},
        {"GE_X_DICOM", ScannerVolumeRead::GeXDicom},
        {"ge_hdxt_dicom", ScannerVolumeRead::GeHdxtDicom},
        {"GE_EXCITE_DICOM", std::nullopt}, // in-plane images only
        {"GE_EXCITE", std::nullopt},       // the editor's entry, never a stored name
        {"ANALYZE", std::nullopt},
        {"DICOM ", std::nullopt},
        {"", std::nullopt},
    };
    // Old names are accepted here, which SiemensIma and PHILIPSRECDATA need to be found.
    for (const Case& c : cases)
        EXPECT_EQ(readerNamed(c.name, true), c.read) << c.name;
}

TEST(ScannerDataTypes, OldNamesAreTakenOnlyWhenAskedAndSpellingsOnlyExactly) {
    struct Case {
        const char* name;
        std::optional<ScannerDataType> withOldNames;
        std::optional<ScannerDataType> withoutOldNames;
        // Whether the name is a spelling of SiemensIma in exactly the right case, a stricter
        // question than the lookup.
        bool exactSiemensIma;
    };
    // SIEMENSIMA is an old name and yet an exact spelling, while siemens_ima is found by both
    // lookups but is not exact. GE_I is written exactly, but as the name of another type it gives
    // false.
    const std::vector<Case> cases = {
        {"SIEMENS_IMA", ScannerDataType::SiemensIma, ScannerDataType::SiemensIma, true},
        {"siemens_ima", ScannerDataType::SiemensIma, ScannerDataType::SiemensIma, false},
        {"SIEMENSIMA", ScannerDataType::SiemensIma, std::nullopt, true},
        {"SiemensIma", ScannerDataType::SiemensIma, std::nullopt, false},
        {"PhilipsRecData", ScannerDataType::PhilipsRec, std::nullopt, false},
        {"philips_rec", ScannerDataType::PhilipsRec, ScannerDataType::PhilipsRec, false},
        {"GE_I", ScannerDataType::GeI, ScannerDataType::GeI, false},
    };
    for (const Case& c : cases) {
        const ScannerDataTypeRow* with = scannerDataTypeNamed(c.name, true);
        const ScannerDataTypeRow* without = scannerDataTypeNamed(c.name, false);
        // A missing row becomes nullopt, so a name that should be unknown is compared without
        // touching a null pointer.
        EXPECT_EQ(with ? std::optional(with->type) : std::nullopt, c.withOldNames) << c.name;
        EXPECT_EQ(without ? std::optional(without->type) : std::nullopt, c.withoutOldNames) << c.name;
        EXPECT_EQ(isExactScannerDataTypeName(c.name, ScannerDataType::SiemensIma), c.exactSiemensIma) << c.name;
    }
}

TEST(ScannerDataTypes, EachTypeHasOneRowWithItsNamesAndInitialTexts) {
    struct Case {
        ScannerDataType type;
        const char* name;
        // The text the settings editor shows, which can differ from the stored name: GE_X_DICOM
        // appears as GE_EXCITE. Null means that the editor does not offer the type.
        const char* editorItem;
        const char* firstFileName; // the initial FirstFileName; null: the block has none
        const char* nameDelimiter; // the initial DicomNameDelimiter; null: the block has none
    };
    // In the settings editor's order; GE_STANFORD is read and written but not offered.
    const std::vector<Case> cases = {
        {ScannerDataType::GeHdxtDicom, "GE_HDXT_DICOM", "GE_HDXT_DICOM", nullptr, nullptr},
        {ScannerDataType::GeXDicom, "GE_X_DICOM", "GE_EXCITE", nullptr, nullptr},
        {ScannerDataType::GeI, "GE_I", "GE_I", nullptr, nullptr},
        {ScannerDataType::GeStanford, "GE_STANFORD", nullptr, nullptr, nullptr},
        {ScannerDataType::PhilipsRec, "PHILIPS_REC", "PHILIPS_REC", "untitled.rec", nullptr},
        {ScannerDataType::PhilipsAnalyzeDrin, "PHILIPS_ANALYZE_DRIN", "PHILIPS_ANALYZE_DRIN", "untitled.img", nullptr},
        {ScannerDataType::AnalyzeNw, "ANALYZE_NW", "ANALYZE_NW", "untitled.img", nullptr},
        {ScannerDataType::Dicom, "DICOM", "DICOM", "", "-"},
        {ScannerDataType::SiemensIma, "SIEMENS_IMA", "SIEMENS_IMA", nullptr, nullptr},
        {ScannerDataType::SiemensDicomMosaic, "SIEMENS_DICOM_MOSAIC", "SIEMENS_DICOM_MOSAIC", "001_000004_000001.dcm",
         "_"},
        {ScannerDataType::Seq2dseqMpi, "2DSEQ_MPI", "2DSEQ_MPI", "", nullptr},
    };
    // The pointer to member chooses which column of the rows supplies the initial texts, so one
    // class serves both the file names and the delimiters.
    const ScannerDataTypeTexts firstFiles(&ScannerDataTypeRow::firstFileName);
    const ScannerDataTypeTexts delimiters(&ScannerDataTypeRow::nameDelimiter);
    // This has to stop the test on a mismatch, because the loop uses the same index for the cases
    // and the table.
    ASSERT_EQ(scannerDataTypes().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ScannerDataTypeRow& row = scannerDataTypes()[i];
        const Case& c = cases[i];
        EXPECT_EQ(row.type, c.type) << c.name;
        EXPECT_STREQ(row.name, c.name);
        // Null on one side only fails here; the texts themselves are compared only where both
        // sides have one.
        EXPECT_EQ(row.editorItem == nullptr, c.editorItem == nullptr) << c.name;
        if (row.editorItem && c.editorItem) {
            EXPECT_STREQ(row.editorItem, c.editorItem);
        }
        // Compares addresses, not contents: the lookup by type must return the table's own row and
        // not a copy.
        EXPECT_EQ(&scannerDataTypeRow(c.type), &row) << c.name;
        // Each type's texts start as its row gives them, in its own place.
        EXPECT_EQ(row.firstFileName == nullptr, c.firstFileName == nullptr) << c.name;
        // Null and an empty text are different in the row: DICOM has a first file name that starts
        // empty, GE_I has none at all.
        EXPECT_EQ(row.nameDelimiter == nullptr, c.nameDelimiter == nullptr) << c.name;
        // In the texts the difference is gone, since a type without an initial text starts with an
        // empty string.
        EXPECT_EQ(firstFiles[c.type], QString::fromLatin1(c.firstFileName ? c.firstFileName : "")) << c.name;
        EXPECT_EQ(delimiters[c.type], QString::fromLatin1(c.nameDelimiter ? c.nameDelimiter : "")) << c.name;
        // The lower-case name is looked up with old names switched off, so each row's own name has
        // to count as a current one.
        EXPECT_EQ(scannerDataTypeNamed(QString::fromLatin1(c.name).toLower(), false), &row) << c.name;
    }
}

TEST(ScannerDataTypes, GeometryPositionsAndHeaderChecksFollowTheFormat) {
    struct Case {
        ScannerDataType type;
        bool geometryInSettings;
        bool pixelSizeFromFoV;
        ScannerHeaderCheck headerCheck;
        ScannerPositionSource positions;
    };
    using Check = ScannerHeaderCheck;
    using Positions = ScannerPositionSource;
    // Rows are fetched by type here, so the order of these cases is free. The pixel size comes
    // from the field of view only in types whose geometry is in the settings. The types without
    // such geometry each have a header check; among the others only SiemensDicomMosaic has one.
    const std::vector<Case> cases = {
        {ScannerDataType::SiemensIma, false, false, Check::SiemensIma, Positions::None},
        {ScannerDataType::GeHdxtDicom, false, false, Check::MrdcHdxt, Positions::FileHeaders},
        {ScannerDataType::GeI, false, false, Check::GeIFile, Positions::None},
        {ScannerDataType::GeXDicom, false, false, Check::MrdcExcite, Positions::None},
        {ScannerDataType::GeStanford, false, false, Check::GePFile, Positions::None},
        {ScannerDataType::PhilipsRec, true, true, Check::None, Positions::None},
        {ScannerDataType::PhilipsAnalyzeDrin, true, true, Check::None, Positions::SettingsPosFile},
        {ScannerDataType::AnalyzeNw, true, true, Check::None, Positions::RunPosFile},
        {ScannerDataType::Dicom, true, false, Check::None, Positions::None},
        {ScannerDataType::SiemensDicomMosaic, true, false, Check::DicomMosaic, Positions::FileHeaders},
        {ScannerDataType::Seq2dseqMpi, true, true, Check::None, Positions::None},
    };
    for (const Case& c : cases) {
        const ScannerDataTypeRow& row = scannerDataTypeRow(c.type);
        EXPECT_EQ(row.geometryInSettings, c.geometryInSettings) << row.name;
        EXPECT_EQ(row.pixelSizeFromFoV, c.pixelSizeFromFoV) << row.name;
        EXPECT_EQ(row.headerCheck, c.headerCheck) << row.name;
        EXPECT_EQ(row.positions, c.positions) << row.name;
        // Only the two Siemens types have keys of their own after the matrix size.
        EXPECT_EQ(row.mosaicResolution, c.type == ScannerDataType::SiemensDicomMosaic) << row.name;
        EXPECT_EQ(row.siemensMosaicKeys, c.type == ScannerDataType::SiemensIma) << row.name;
        // PhilipsAnalyzeDrin alone has this flag; comparing with the type checks the false value
        // in the other rows as well.
        EXPECT_EQ(row.imageTransformation, c.type == ScannerDataType::PhilipsAnalyzeDrin) << row.name;
    }
}
