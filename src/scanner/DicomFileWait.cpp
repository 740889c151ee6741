#include "scanner/DicomFileWait.h"

#include "core/FileWaiting.h"

#include <QElapsedTimer>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest path in UTF-16 units that the readers take (the system's PATH_MAX in bytes).
constexpr qsizetype longestPath = 4096;

// The path in the file system's encoding, in a buffer of the calling thread: reading a run's files
// allocates nothing for their names. Null for a path that is too long or holds a NUL character.
const char* nativePath(const QString& path) {
    thread_local std::array<char, 3 * longestPath + 1> text;
    if (path.isEmpty() || path.size() > longestPath || path.contains(QChar(0)))
        return nullptr;
    QStringEncoder encoder(QStringEncoder::Utf8); // what Qt uses for file names on Linux
    if (encoder.requiredSpace(path.size()) >= static_cast<qsizetype>(text.size()))
        return nullptr;
    char* end = encoder.appendToBuffer(text.data(), path);
    *end = '\0';
    return text.data();
}

// The size of the regular file at path; -1 when there is none (or it is not a regular file).
qint64 regularFileSize(const QString& path) {
    const char* native = nativePath(path);
    struct stat status {};
    if (!native || ::stat(native, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<qint64>(status.st_size);
}

// Reads up to count bytes from offset into target (fewer at the file's end); -1 when it fails.
qint64 readAt(int descriptor, char* target, qint64 count, qint64 offset) {
    for (;;) {
        const ssize_t part = ::pread(descriptor, target, static_cast<size_t>(count), offset);
        if (part < 0 && errno == EINTR)
            continue;
        return part;
    }
}

// One look at a path: the file read into the buffer and classified, whether anything is there (a
// regular file, also one that does not open; anything else counts as absent) and its size.
struct FileLook {
    DicomFile file;
    bool there = false;
    qint64 size = -1; // bytes of the regular file; -1 when none was read
};

// The file is opened and read at once, without a stat of its path first, and read as far as the
// buffer's capacity without an fstat: a file that ends within the buffer needs no size. Only a
// file that fills the buffer is measured and read on, and a file that does not hold a complete
// image is checked to be a regular file (a device or folder of that name is no scanner file), so
// the files of a run cost an open, a pread and a close each. O_NONBLOCK keeps a FIFO of the
// file's name from blocking the open.
FileLook lookAt(const QString& path, qint64 pixelBytes, QByteArray& buffer) {
    FileLook look;
    DicomFile& file = look.file;
    file.path = path;
    file.state = DicomFileState::OpenFailed;
    const char* native = nativePath(path);
    if (!native)
        return look;
    const int descriptor = ::open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // There but not to be opened (yet), told apart from not there by the path's status.
        struct stat status {};
        look.there = errno != ENOENT && ::stat(native, &status) == 0 && S_ISREG(status.st_mode);
        return look;
    }
    const auto regularSize = [descriptor] {
        struct stat status {};
        return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<qint64>(status.st_size)
                                                                            : qint64(-1);
    };
    qint64 got = 0;
    qint64 size = -1;
    bool measured = false;
    try {
        // What is there now: a file that the exporter is still writing may hold less than it did,
        // which its classification tells, and the wait reads it again.
        const qint64 capacity = buffer.capacity();
        if (capacity > 0) {
            buffer.resize(static_cast<qsizetype>(capacity));
            got = std::max<qint64>(0, readAt(descriptor, buffer.data(), capacity, 0));
        }
        if (got == capacity) {
            // An empty buffer, or a file that fills it: its size says how far to read.
            size = regularSize();
            measured = true;
            if (size > got) {
                buffer.resize(static_cast<qsizetype>(got));
                // Only a larger file reallocates; resizing within the capacity keeps the block. The
                // files of a run differ by a few header bytes (numbers grow in length), so growth
                // leaves room for that.
                if (size > buffer.capacity())
                    buffer.reserve(static_cast<qsizetype>(size + size / 8));
                buffer.resize(static_cast<qsizetype>(size));
                while (got < size) {
                    const qint64 part = readAt(descriptor, buffer.data() + got, size - got, got);
                    if (part <= 0)
                        break;
                    got += part;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        look.size = measured ? size : regularSize();
        ::close(descriptor);
        buffer.resize(0);
        look.there = look.size >= 0;
        file.state = look.there ? DicomFileState::NoMemory : DicomFileState::OpenFailed;
        return look;
    }
    buffer.resize(static_cast<qsizetype>(got));
    file.bytes = QByteArray::fromRawData(buffer.constData(), buffer.size());
    classifyDicomFile(file, pixelBytes);
    if (!measured && file.state != DicomFileState::Complete) {
        size = regularSize();
        measured = true;
    }
    ::close(descriptor);
    if (measured && size < 0) {
        file.bytes.clear();
        file.refusal.clear();
        file.state = DicomFileState::OpenFailed;
        return look;
    }
    look.there = true;
    look.size = measured ? size : got;
    return look;
}

} // namespace

DicomFile loadDicomFile(const QString& path, qint64 pixelBytes, QByteArray& buffer) {
    return lookAt(path, pixelBytes, buffer).file;
}

void classifyDicomFile(DicomFile& file, qint64 pixelBytes) {
    const char* data = file.bytes.constData();
    const qint64 size = file.bytes.size();
    file.image = inspectDicomImage(data, size);
    file.byteOrderFromSyntax = file.image.byteOrderFromSyntax;
    file.pixels = PixelDataLocation();
    file.pixelBytesPresent = 0;
    // Whether the pixel-data tag shows anywhere, which tells a cut-off file from one that has
    // none: searched only for a file whose walk stopped short, not through every complete image.
    const auto tagInFile = [&] {
        PixelTagMatch match;
        return nextPixelDataTag(data, size, 0, match) >= 0;
    };
    switch (file.image.walk) {
    case DicomImageWalk::Refused:
        file.state = DicomFileState::Refused;
        file.refusal = file.image.refusal.arg(file.path);
        return;
    case DicomImageWalk::EndOfData:
        file.state = tagInFile() ? DicomFileState::Truncated : DicomFileState::NoPixelData;
        return;
    case DicomImageWalk::Malformed:
        file.state = tagInFile() ? DicomFileState::Malformed : DicomFileState::NoPixelData;
        return;
    case DicomImageWalk::PixelData:
        break;
    }
    file.pixels.found = true;
    file.pixels.offset = file.image.pixelOffset;
    file.pixels.byteOrder = file.image.byteOrder;
    // An image smaller than the run's slice or mosaic is complete as it is: reading on would take
    // the bytes of whatever follows it.
    if (qint64(file.image.pixelLength) < pixelBytes) {
        file.state = DicomFileState::Refused;
        file.refusal = QStringLiteral("ERROR: The pixel data of file \"%1\" hold %2 bytes, fewer than the %3 bytes "
                                      "that the run's image size needs!")
                           .arg(file.path, QString::number(file.image.pixelLength), QString::number(pixelBytes));
        return;
    }
    file.pixelBytesPresent = size - file.pixels.offset;
    file.state = file.pixelBytesPresent >= pixelBytes ? DicomFileState::Complete : DicomFileState::Truncated;
}

DicomFile loadDicomFile(const QString& path, qint64 pixelBytes) {
    QByteArray own;
    DicomFile file = loadDicomFile(path, pixelBytes, own);
    file.bytes = std::move(own);
    return file;
}

DicomFile waitForDicomFile(const DicomFileRequest& request, QByteArray& buffer) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    // A file that is complete at the first look was written before the wait began; the settle wait
    // is for files that appear while the reader waits. Skipping it there keeps a backlog of slice
    // files (a reader that is behind the scanner) from costing the settle time once per file.
    bool firstPass = true;
    // One expected file is usually there by the first look: it is opened and read at once, with no
    // stat of its own (see lookAt). Of several candidates most are not there, and a stat finds
    // that sooner than an open does.
    const bool openAtOnce = request.candidates.size() == 1;
    for (;;) {
        DicomFile seen;
        QString present; // a candidate that exists, though too small to be read yet
        for (const QString& path : request.candidates) {
            DicomFile file;
            if (firstPass && openAtOnce) {
                FileLook look = lookAt(path, request.pixelBytes, buffer);
                if (!look.there)
                    continue;
                if (look.file.state != DicomFileState::OpenFailed && look.size < request.readyBytes) {
                    if (present.isEmpty())
                        present = path;
                    if (look.file.state == DicomFileState::Refused)
                        return look.file;
                    continue;
                }
                file = std::move(look.file);
            } else {
                const qint64 size = regularFileSize(path);
                if (size < request.readyBytes) {
                    if (size >= 0) {
                        if (present.isEmpty())
                            present = path;
                        DicomFile early = loadDicomFile(path, request.pixelBytes, buffer);
                        if (early.state == DicomFileState::Refused)
                            return early;
                    }
                    continue;
                }
                if (request.settleMs > 0 && !firstPass)
                    waitMsec(request.settleMs);
                file = loadDicomFile(path, request.pixelBytes, buffer);
            }
            if (file.state == DicomFileState::OpenFailed) {
                // There, but not to be opened yet: polled on like a file still too small.
                if (present.isEmpty())
                    present = path;
                continue;
            }
            if (file.state != DicomFileState::NoPixelData && file.state != DicomFileState::Truncated &&
                file.state != DicomFileState::Malformed)
                return file;
            file.bytes.clear();
            seen = file;
        }
        // Checked from the second pass on: a first pass slowed by a busy machine must not use up a
        // short time-out before the files had one poll interval to arrive. A negative time-out
        // asks for one look only.
        if ((!firstPass || request.timeOutMs < 0) && stopwatch.elapsed() > request.timeOutMs) {
            // A file that stayed too small is reported for what it holds, not as one that never came.
            if (seen.state == DicomFileState::Missing && !present.isEmpty()) {
                seen = loadDicomFile(present, request.pixelBytes, buffer);
                seen.bytes.clear();
            }
            return seen;
        }
        firstPass = false;
        waitMsec(request.pollMs);
    }
}

QString dicomFileMessage(const DicomFile& file, qint64 pixelBytes, bool mosaic) {
    switch (file.state) {
    case DicomFileState::Complete:
    case DicomFileState::Missing:
        return QString();
    case DicomFileState::OpenFailed:
        return QStringLiteral("ERROR: Can not open file !");
    case DicomFileState::NoMemory:
        return (mosaic ? QStringLiteral("ERROR: Could not allocate memory to read DICOM MOSAIC file:")
                       : QStringLiteral("ERROR: Could not allocate memory to read DICOM file:")) +
               file.path + QStringLiteral(" !");
    case DicomFileState::NoPixelData:
        if (mosaic)
            return QStringLiteral("ERROR: This file (\"%1\") is not a DICOM or ACR-NEMA file: Header does not "
                                  "contain \"begin-of-data\" key (7FE0,0010) !")
                .arg(file.path);
        return QStringLiteral("ERROR: This file is not a DICOM or ACR-NEMA file: Header does not contain "
                              "\"begin-of-data\" key (7FE0,0010) !");
    case DicomFileState::Truncated:
        if (!file.pixels.found)
            return QStringLiteral("ERROR: The file \"%1\" ends before its pixel data !").arg(file.path);
        return QStringLiteral("ERROR: The pixel data of file \"%1\" end after %2 of %3 bytes !")
            .arg(file.path)
            .arg(file.pixelBytesPresent)
            .arg(pixelBytes);
    case DicomFileState::Malformed:
        return QStringLiteral("ERROR: The elements of file \"%1\" do not lead to its pixel data (7FE0,0010): it can "
                              "not be read as DICOM !")
            .arg(file.path);
    case DicomFileState::Refused:
        return file.refusal;
    }
    return QString();
}
