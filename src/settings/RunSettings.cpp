#include "settings/RunSettings.h"

namespace {

struct DataTypeName {
    const char* name;
    ScannerDataType type;
    bool alias;
};

// In the order in which the reader compares them.
constexpr DataTypeName dataTypeNames[] = {
    {"SIEMENSIMA", ScannerDataType::SiemensIma, true},
    {"SIEMENS_IMA", ScannerDataType::SiemensIma, false},
    {"GE_HDXT_DICOM", ScannerDataType::GeHdxtDicom, false},
    {"GE_I", ScannerDataType::GeI, false},
    {"GE_X_DICOM", ScannerDataType::GeXDicom, false},
    {"GE_STANFORD", ScannerDataType::GeStanford, false},
    {"PHILIPSRECDATA", ScannerDataType::PhilipsRec, true},
    {"PHILIPS_REC", ScannerDataType::PhilipsRec, false},
    {"PHILIPS_ANALYZE_DRIN", ScannerDataType::PhilipsAnalyzeDrin, false},
    {"ANALYZE_NW", ScannerDataType::AnalyzeNw, false},
    {"DICOM", ScannerDataType::Dicom, false},
    {"SIEMENS_DICOM_MOSAIC", ScannerDataType::SiemensDicomMosaic, false},
    {"2DSEQ_MPI", ScannerDataType::Seq2dseqMpi, false},
};

} // namespace

std::optional<ScannerDataType> scannerDataTypeFromName(const QString& name, bool acceptAliases) {
    const QString upper = name.toUpper();
    for (const DataTypeName& entry : dataTypeNames) {
        if ((acceptAliases || !entry.alias) && upper == QLatin1String(entry.name))
            return entry.type;
    }
    return std::nullopt;
}

QString canonicalDataTypeName(ScannerDataType type) {
    for (const DataTypeName& entry : dataTypeNames) {
        if (entry.type == type && !entry.alias)
            return QString::fromLatin1(entry.name);
    }
    return QString();
}

bool dataTypeHasGeometry(ScannerDataType type) {
    switch (type) {
    case ScannerDataType::PhilipsRec:
    case ScannerDataType::PhilipsAnalyzeDrin:
    case ScannerDataType::AnalyzeNw:
    case ScannerDataType::Dicom:
    case ScannerDataType::SiemensDicomMosaic:
    case ScannerDataType::Seq2dseqMpi:
        return true;
    default:
        return false;
    }
}

bool dataTypeHasPixelSizeFromFoV(ScannerDataType type) {
    switch (type) {
    case ScannerDataType::PhilipsRec:
    case ScannerDataType::PhilipsAnalyzeDrin:
    case ScannerDataType::AnalyzeNw:
    case ScannerDataType::Seq2dseqMpi:
        return true;
    default:
        return false;
    }
}
