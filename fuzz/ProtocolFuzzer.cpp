// The protocol readers over any text: the PRT file (the document's reader, with and without the
// response section, and the protocol editor's), the TDAT event stream and the real-time protocol
// stream, each header followed by its lines as the run reads them, and the condition of every
// volume that the run builds from the result. A PRT file the program writes from what it read
// must read back.

#include "protocol/EditorProtocol.h"
#include "FuzzSupport.h"
#include "protocol/PrtFile.h"
#include "protocol/RtpStream.h"
#include "protocol/TdatStream.h"

#include <QBuffer>

#include <cstdlib>

namespace {

constexpr float runTr = 2000.0f;
constexpr int runVolumes = 200;

void volumeConditions(const std::vector<ProtocolCondition>& conditions, int resolutionOfTime) {
    QVector<int> conditionPerVolume(runVolumes, 0);
    buildVolumeConditionVector(conditions, resolutionOfTime, runTr, runVolumes, conditionPerVolume);
}

// A written file that its own reader refuses would lose the protocol on the next load.
void requireReadBack(bool readBack) {
    if (!readBack)
        std::abort();
}

void readPrt(const QByteArray& text) {
    for (const bool readResponses : {false, true}) {
        ProtocolTable table;
        PrtBlockStatistics blocks;
        QString problem;
        if (!parsePrt(text, PrtReadOptions{readResponses, true}, table, blocks, problem))
            continue;
        volumeConditions(table.conditions, table.resolutionOfTime);
        ProtocolTable again;
        requireReadBack(parsePrt(formatPrt(table), PrtReadOptions{}, again, blocks, problem));
    }

    EditorProtocol protocol;
    QString problem;
    if (!parseEditorPrt(text, protocol, problem))
        return;
    isProtocolOK(protocol.conditions, protocol.resolutionOfTime);
    maxIntervalTimePoint(protocol.conditions, protocol.resolutionOfTime, static_cast<int>(runTr));
    EditorProtocol again;
    requireReadBack(parseEditorPrt(formatEditorPrt(protocol), again, problem));
    if (protocol.resolutionOfTime == 1)
        convertIntervalsToMilliseconds(protocol.conditions, static_cast<int>(runTr));
    else
        convertIntervalsToVolumes(protocol.conditions, runTr);
}

// The lines after the header, one call per line as the run's timer reads a growing file.
template <typename ReadOneLine> void readLines(QBuffer& device, ReadOneLine readOneLine) {
    while (!device.atEnd()) {
        const qint64 before = device.pos();
        if (readOneLine() || device.pos() == before)
            return;
    }
}

void readTdat(const QByteArray& text) {
    for (const bool acceptNewConditions : {true, false}) {
        TdatHeader header;
        QString problem;
        if (parseTdatHeader(text, acceptNewConditions, header, problem) != TdatHeaderResult::Read)
            continue;
        std::vector<ConditionColor> colours;
        splitConditionColors(header.analysisOptions, colours, problem);

        TdatEventState state;
        state.currentWord = header.currentWord;
        state.previousWord = header.previousWord;
        state.eventPrefix = header.eventPrefix.value_or(QString());
        state.headerScanPending = header.endedOnScan;
        std::vector<ProtocolCondition> conditions = std::move(header.conditions);
        std::vector<ProtocolCondition> responseConditions;
        int timeOfLastScan = 0;
        TdatTargets targets{conditions, responseConditions, header.acceptNewConditions,
                            header.responseWindow.value_or(false), timeOfLastScan};
        QBuffer device;
        device.setData(text);
        device.open(QIODevice::ReadOnly);
        device.seek(header.eventsOffset);
        readLines(device, [&] {
            readNewTdatEvents(device, state, targets);
            return false;
        });
        volumeConditions(conditions, 2);
    }
}

void readRtp(const QByteArray& text) {
    RtpHeader header;
    QString problem;
    if (parseRtpHeader(text, header, problem) != RtpHeaderResult::Read)
        return;
    RtpStreamState state;
    startRtpStream(header, state);
    std::vector<ProtocolCondition> conditions = std::move(header.conditions);
    int timeOfLastScan = 0;
    RtpTargets targets{conditions, header.resolutionOfTime, runTr, runVolumes, timeOfLastScan};
    QBuffer device;
    device.setData(text);
    device.open(QIODevice::ReadOnly);
    device.seek(header.linesOffset);
    readLines(device, [&] { return readRtpScanBlock(device, state, targets); });
    volumeConditions(conditions, header.resolutionOfTime);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = inputBytes(data, size);
    readPrt(text);
    readTdat(text);
    readRtp(text);
    return 0;
}
