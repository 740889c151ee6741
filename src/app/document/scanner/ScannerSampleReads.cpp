/*
 * Waits for sample files, reads them slice by slice and copies the 16-bit samples into a volume,
 * byte-swapped on request. Reading does not wait by itself, so a successful wait has to come
 * first; for a list of one-slice files the two are paired here. The volume's address is fetched
 * only after the read, because the document may have changed during the wait. A failure returns
 * false and leaves the slices already copied in place.
 */
#include "app/document/scanner/ScannerSampleReads.h"

#include "scanner/AnalyzeFiles.h"
#include "core/ByteOrder.h"
#include "app/window/Kestrion.h"
#include "core/MessageBoxes.h"

bool dataSwapsSamples() {
    const Kestrion* window = getMainWindow();
    return window && window->dataByteOrder != window->machineByteOrder;
}

// readyPath may be null and is written only on success. An empty message means a failure without a
// warning.
bool waitForSamples(const HeaderlessFileRequest& request, QString* readyPath) {
    const HeaderlessFile file = waitForHeaderlessFile(request);
    if (file.state == HeaderlessFileState::Ready) {
        if (readyPath)
            *readyPath = file.path;
        return true;
    }
    const QString message = headerlessFileMessage(file, request);
    if (!message.isEmpty())
        warningMessageBox(message, QString());
    return false;
}

bool readSlice(const SliceRead& read, std::vector<char>& bytes, const SampleDestination& destination) {
    bytes.resize(static_cast<std::size_t>(read.sliceSamples) * 2);
    // With a 6144-byte header and 64 x 64 slices, slice 2 starts at byte 6144 + 2 x 4096 x 2 =
    // 22528.
    if (!readFileBytes(read.path, read.headerBytes + read.fileSlice * read.sliceSamples * 2, read.sliceSamples * 2,
                       bytes.data())) {
        warningMessageBox(read.openFailure, QString());
        return false;
    }
    unsigned short* volume = destination();
    if (!volume)
        return false;
    unsigned short* slice = volume + read.target * read.sliceSamples;
    // Transformations 1 and 2 go from one array to another, so the samples are swapped into a
    // buffer of their own first.
    if (read.transformation == 1 || read.transformation == 2) {
        std::vector<uint16_t> turned(static_cast<std::size_t>(read.sliceSamples));
        byteorder::copySamples16(turned.data(), bytes.data(), turned.size(), read.swap);
        transformAnalyzeSlice(turned.data(), slice, read.columns, read.rows, read.transformation);
    } else {
        byteorder::copySamples16(slice, bytes.data(), static_cast<std::size_t>(read.sliceSamples), read.swap);
    }
    return true;
}

bool readSliceFiles(const SliceFiles& files, const SampleDestination& destination) {
    if (files.sliceSamples <= 0)
        return false;
    HeaderlessFileRequest request;
    request.readyBytes = files.headerBytes + 2 * files.sliceSamples;
    request.headerBytes = files.headerBytes;
    request.exactSize = files.exactSize;
    request.pollMs = files.pollMs;
    request.settleMs = files.settleMs;
    request.timeOutMs = files.timeOutMs;
    SliceRead read;
    read.headerBytes = files.headerBytes;
    read.sliceSamples = files.sliceSamples;
    read.swap = files.swap;
    std::vector<char> bytes;
    for (int s = 0; s < files.paths.size(); s++) {
        request.path = files.paths[s];
        if (!waitForSamples(request))
            return false;
        read.path = request.path;
        // The place in the list, not the file name, decides the slice.
        read.target = s;
        if (!readSlice(read, bytes, destination))
            return false;
    }
    return true;
}
