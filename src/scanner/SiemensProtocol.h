#pragma once
// The measurement protocol that Siemens files carry as text lines "key = value": the repetition
// and echo times, the centres of the first and the last slice and the slice order. The file's
// structure is not parsed; its lines are searched for a few keys.

#include <QByteArray>
#include <QString>

// The values the protocol may change, in and out: what the text lacks keeps its value.
struct SiemensProtocolValues {
    float tr = 0;             // ms
    float interSliceTime = 0; // ms
    float te = 0;             // ms
    float slice1Center[3] = {0, 0, 0};
    float sliceNCenter[3] = {0, 0, 0};
    int sliceAcquisitionOrder = 0; // 1 ascending, 2 descending, 3 interleaved, 5 interleaved (even count)
    bool sliceAcquisitionOrderVerified = false;
};

// Scans the text of a whole file, the whole slice array wherever the times stand. Slice1Center is
// the position of slice 0, SliceNCenter that of slice nrOfSlices - 1 (coordinates the text leaves
// out are 0). True only when the slice array holds exactly nrOfSlices slices; the caller then
// takes the positions, else it derives them from the header. The slice centres are set to 0 first.
// A value that makes no sense (a time that is no number, not above 0 or not below a day, an echo
// time below 0, a centre that is no number or beyond 10 m, a slice count that is no count) refuses
// the text: false, values unchanged, and problem (when given) holds the line.
bool parseSiemensProtocol(const QByteArray& fileBytes, int nrOfSlices, SiemensProtocolValues& values,
                          QString* problem = nullptr);

// Reads the file and parses it. A file that does not open shows "ERROR: File "<name>" not found !"
// and gives false with values unchanged; a refused text shows
// "ERROR: Can not use protocol line "<line>" of file "<name>"!" and gives false with values unchanged.
bool readSiemensProtocolFile(const QString& fileName, int nrOfSlices, SiemensProtocolValues& values);
