/*
 * Maps a data type to the settings member that holds its first file name or its name delimiter.
 * The const and non-const forms return pointers or references into the settings passed in, so they
 * are valid only as long as that object lives.
 */
#include "settings/RunSettings.h"

namespace {

// One body for the const and the non-const settings.
template <class Settings> auto firstFileMember(Settings& s, ScannerDataType type) -> decltype(&s.dicomFirstFileName) {
    switch (type) {
    case ScannerDataType::PhilipsRec:
        return &s.philipsRECFirstFileName;
    case ScannerDataType::PhilipsAnalyzeDrin:
        return &s.philipsAnalyzeFirstFileName;
    case ScannerDataType::AnalyzeNw:
        return &s.analyzeNWFirstFileName;
    case ScannerDataType::Dicom:
        return &s.dicomFirstFileName;
    case ScannerDataType::SiemensDicomMosaic:
        return &s.mosaicFirstFileName;
    case ScannerDataType::Seq2dseqMpi:
        return &s.seq2dseqFirstFileName;
    // These types have no first file member, so callers must test for nullptr before using the
    // result.
    case ScannerDataType::SiemensIma:
    case ScannerDataType::GeHdxtDicom:
    case ScannerDataType::GeI:
    case ScannerDataType::GeXDicom:
    case ScannerDataType::GeStanford:
        break;
    }
    return nullptr;
}

} // namespace

QString* firstFileNameOf(RunSettings& s, ScannerDataType type) {
    return firstFileMember(s, type);
}

const QString* firstFileNameOf(const RunSettings& s, ScannerDataType type) {
    return firstFileMember(s, type);
}

// Unlike the first file name, there is a result for every type: all but SiemensDicomMosaic share
// DicomNameDelimiter.
QString& dicomNameDelimiterOf(RunSettings& s, ScannerDataType type) {
    return type == ScannerDataType::SiemensDicomMosaic ? s.mosaicNameDelimiter : s.DicomNameDelimiter;
}

const QString& dicomNameDelimiterOf(const RunSettings& s, ScannerDataType type) {
    return type == ScannerDataType::SiemensDicomMosaic ? s.mosaicNameDelimiter : s.DicomNameDelimiter;
}
