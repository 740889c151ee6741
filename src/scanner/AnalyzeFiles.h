#pragma once
// ANALYZE 7.5 files: the 348-byte header of a .hdr file, the names of a run's numbered .img
// volume files, and the in-plane turns of Philips DRIN slices.

#include <QByteArray>
#include <QString>

#include <cstdint>

// The header's fields in their order; every number is read with its own width and byte order.
struct AnalyzeHeader {
    // header key
    int32_t sizeof_hdr = 0;
    char data_type[10] = {};
    char db_name[18] = {};
    int32_t extents = 0;
    int16_t session_error = 0;
    char regular = 0;
    char hkey_un0 = 0;
    // image dimension
    int16_t dim[8] = {};
    char vox_units[4] = {};
    char cal_units[8] = {};
    int16_t unused1 = 0;
    int16_t datatype = 0;
    int16_t bitpix = 0;
    int16_t dim_un0 = 0;
    float pixdim[8] = {};
    float vox_offset = 0;
    float funused1 = 0;
    float funused2 = 0;
    float funused3 = 0;
    float cal_max = 0;
    float cal_min = 0;
    float compressed = 0;
    float verified = 0;
    int32_t glmax = 0;
    int32_t glmin = 0;
    // data history
    char descrip[80] = {};
    char aux_file[24] = {};
    char orient = 0;
    char originator[10] = {};
    char generated[10] = {};
    char scannum[10] = {};
    char patient_id[10] = {};
    char exp_date[10] = {};
    char exp_time[10] = {};
    char hist_un0[3] = {};
    int32_t views = 0;
    int32_t vols_added = 0;
    int32_t start_field = 0;
    int32_t field_skip = 0;
    int32_t omax = 0;
    int32_t omin = 0;
    int32_t smax = 0;
    int32_t smin = 0;
};

constexpr int analyzeHeaderBytes = 348;

// Parses the header bytes of the file at path; an empty result on success, else why not (the
// header is then left as it was). byteOrderName becomes "BigEndian" when the first four bytes
// read 348 or 384 as a big-endian number, else "LittleEndian".
QString parseAnalyzeHeader(const QByteArray& bytes, const QString& path, QString& byteOrderName, AnalyzeHeader& header);
// Reads the header of the file; a file that does not open gets "Can not open ANALYZE file !", a
// short one the parser's message, each in a warning box. False after a warning.
bool readAnalyzeHeader(const QString& fileName, QString& byteOrderName, AnalyzeHeader& header);

// The name of ANALYZE volume number imageNr: prefix, the number (five digits with leading zeros
// below 1000, plain from 1000 on), ".img".
QString analyzeVolumeFileName(const QString& prefix, int imageNr);

// The in-plane turn of a Philips DRIN slice: 1 turns it by 180 degrees, 2 reverses its rows;
// other values copy it. source and destination are columns x rows samples and must not overlap.
void transformAnalyzeSlice(const uint16_t* source, uint16_t* destination, int columns, int rows, int transformation);
