// The document's condition streams that stimulus software appends to during a run: TDAT event
// files and real-time protocol files. Thin wrappers over TdatStream and RtpStream.
#include "app/document/QtMendrelDoc.h"
#include "app/document/protocol/DocumentProtocolCounts.h"

#include "app/window/Kestrion.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "protocol/RtpStream.h"
#include "protocol/TdatStream.h"

#include <QFileInfo>

namespace {

// Calls visit(document member, state field) for every field of the event file's reading state.
template <typename Doc, typename State, typename Visit> void forEachTdatField(Doc& doc, State& state, Visit visit) {
    // These fields carry the reading position from one call to the next. One missing here would
    // start from its default at every read and be forgotten afterwards. The names differ in
    // places: tdatOpenCondition pairs with lastEventCondition.
    visit(doc.tdatCurrentWord, state.currentWord);
    visit(doc.tdatPreviousWord, state.previousWord);
    visit(doc.tdatEventPrefix, state.eventPrefix);
    visit(doc.tdatEventConditionName, state.eventConditionName);
    visit(doc.tdatFirstEvent, state.firstEventPending);
    visit(doc.tdatTimeOrigin, state.timeOrigin);
    visit(doc.tdatOpenCondition, state.lastEventCondition);
    visit(doc.tdatHeaderScanPending, state.headerScanPending);
    // The real-time protocol's list uses this same document flag, so both kinds of stream share
    // one report of the interval limit.
    visit(doc.intervalLimitReported, state.intervalLimitReported);
    visit(doc.buttonsLimitReported, state.buttonsLimitReported);
}

// Takes a snapshot for one reading step; the reader changes the copy, and setTdatState must bring
// it back.
TdatEventState tdatState(const QtMendrelDoc& doc) {
    TdatEventState state;
    forEachTdatField(doc, state, [](const auto& member, auto& field) { field = member; });
    return state;
}

void setTdatState(QtMendrelDoc& doc, const TdatEventState& state) {
    forEachTdatField(doc, state, [](auto& member, const auto& field) { member = field; });
}

// The same for the real-time protocol's reading state.
template <typename Doc, typename State, typename Visit> void forEachRtpField(Doc& doc, State& state, Visit visit) {
    visit(doc.rtpBaselineOffset, state.baselineOffset);
    visit(doc.rtpComplete, state.streamEnded);
    visit(doc.rtpFirstStateList, state.firstStateList);
    visit(doc.rtpBaselineNow, state.baselineNow);
    visit(doc.rtpBaselineWas, state.baselineWas);
    visit(doc.rtpCurrentValues, state.currentValues);
    visit(doc.rtpPreviousValues, state.previousValues);
    visit(doc.rtpPredictorAmplitudes, state.onsetValues);
    visit(doc.intervalLimitReported, state.intervalLimitReported);
}

// Works as tdatState does, and needs setRtpState after the step in the same way.
RtpStreamState rtpState(const QtMendrelDoc& doc) {
    RtpStreamState state;
    forEachRtpField(doc, state, [](const auto& member, auto& field) { field = member; });
    return state;
}

void setRtpState(QtMendrelDoc& doc, const RtpStreamState& state) {
    forEachRtpField(doc, state, [](auto& member, const auto& field) { member = field; });
}

} // namespace

// Opens the event file, waits for its header and replaces the document's protocol by it. Until the
// header has been accepted the old protocol stays as it was. On success the file remains open at
// the first event for readNewTDATEvents; a refused header closes it.
bool QtMendrelDoc::readTDATHeader(const QString& fileName) {
    tdatFile.close();
    tdatFile.setFileName(fileName);
    // Unbuffered, because the file keeps growing while it is open and each read should go to the
    // file itself, not to data fetched earlier.
    if (!tdatFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        const MainWindowServices* services = getMainWindowServices();
        warningMessageBox(QStringLiteral("ERROR: Can not open .tdat file !\n\nSet the \"WatchFolder\" in the \"%1\" "
                                         "file and start again.\n")
                              .arg(services ? services->currentSettingsFilePath() : QString()));
        return false;
    }
    TdatHeader header;
    QString problem;
    const QByteArray text = readTdatTextWhenBegun(tdatFile, timeOutMs);
    if (tdatTextIsEmpty(text)) {
        warningMessageBox(QStringLiteral("ERROR: Invalid header in .tdat file: \"%1\" !").arg(fileName),
                          QStringLiteral("The file holds no header after waiting %1 ms.").arg(timeOutMs));
        tdatFile.close();
        return false;
    }
    switch (parseTdatHeader(text, acceptNewConditions, header, problem)) {
    case TdatHeaderResult::TableError:
        criticalMessageBox(problem);
        fatalExit();
    case TdatHeaderResult::Refused:
        warningMessageBox(QStringLiteral("ERROR: Invalid header in .tdat file: \"%1\" !").arg(fileName), problem);
        tdatFile.close();
        return false;
    case TdatHeaderResult::Read:
        break;
    }

    // Has to precede the header values: it sets Experiment and hasResponseConditions to defaults,
    // which then stand when the header says nothing about them.
    resetProtocol();
    ResolutionOfTime = 2;
    conditions = std::move(header.conditions);
    syncProtocolCounts(*this);
    acceptNewConditions = header.acceptNewConditions;
    // Optional entries overwrite only when present. A header without a volume duration keeps the
    // TR the document already has.
    if (header.volumeDurationMs)
        TR = static_cast<float>(*header.volumeDurationMs);
    if (header.runCondition)
        Experiment = *header.runCondition;
    if (header.motionCorrection)
        showMotionCorrectionPlots = *header.motionCorrection;
    if (header.responseWindow)
        hasResponseConditions = *header.responseWindow;
    // Without a condition table the value names and colours from before stay in use.
    if (header.conditionTableRead) {
        NrOfValues = static_cast<int>(header.valueNames.size());
        contrastValueNames = header.valueNames;
        valueColorR = header.valueColorR;
        valueColorG = header.valueColorG;
        valueColorB = header.valueColorB;
    }
    // The five lists run in parallel, one index per contrast. They are cleared and filled together
    // so that a second header neither adds to the first nor shifts the indexes.
    tdatContrastNames.clear();
    tdatContrastColorR.clear();
    tdatContrastColorG.clear();
    tdatContrastColorB.clear();
    tdatContrastValues.clear();
    for (const TdatContrast& contrast : header.contrasts) {
        tdatContrastNames.append(contrast.name);
        tdatContrastColorR.append(contrast.r);
        tdatContrastColorG.append(contrast.g);
        tdatContrastColorB.append(contrast.b);
        tdatContrastValues.append(contrast.values);
    }

    // The header's last words and prefix are handed on, so the event reader continues where the
    // header parser stopped.
    tdatCurrentWord = header.currentWord;
    tdatPreviousWord = header.previousWord;
    tdatEventPrefix = header.eventPrefix.value_or(QString());
    tdatEventConditionName.clear();
    tdatFirstEvent = true;
    tdatTimeOrigin = 0;
    // -1 means that no event has opened a condition yet; 0 would already name the first one.
    tdatOpenCondition = -1;
    tdatHeaderScanPending = header.endedOnScan;
    intervalLimitReported = false;
    buttonsLimitReported = false;

    Kestrion* mainWindow = getMainWindow();
    if (mainWindow && header.fileVersion)
        mainWindow->tdatFileVersion = *header.fileVersion;
    // The header's version counts first, then the one the main window remembers, then -1. An
    // unknown version therefore passes the test below like an old one, while version 5 skips it.
    const int version = header.fileVersion.value_or(mainWindow ? mainWindow->tdatFileVersion : -1);
    if (version < 5)
        parseConditionColors(header.analysisOptions);

    // The header text may reach into the events, so reading resumes at the offset the parser
    // reports.
    tdatFile.seek(header.eventsOffset);
    return true;
}

void QtMendrelDoc::readNewTDATEvents() {
    if (!tdatFile.isOpen())
        return;
    // State is copied out, advanced by the reader and copied back, so the next call continues with
    // the words and the open condition of this one. The counts follow last, when the lists have
    // their new lengths.
    TdatEventState state = tdatState(*this);
    TdatTargets targets{conditions, responseConditions, acceptNewConditions, hasResponseConditions, timeOfLastScan};
    readNewTdatEvents(tdatFile, state, targets);
    setTdatState(*this, state);
    syncProtocolCounts(*this);
}

bool QtMendrelDoc::readRTPFile(const QString& fileName) {
    // Tested before the old file is closed, so a wrong name leaves a stream that is already open
    // undisturbed.
    if (!QFileInfo::exists(fileName)) {
        warningMessageBox(QStringLiteral("ERROR: Specified RTP file: \"%1\" not found!").arg(fileName));
        return false;
    }
    rtpFile.close();
    rtpFile.setFileName(fileName);
    // Only read: the stimulus program owns the file and goes on appending to it.
    if (!rtpFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        warningMessageBox(QStringLiteral("ERROR: Can not open RTP file: \"%1\" !\n\nCheck the \"WatchFolder\" and "
                                         "start again.\n")
                              .arg(fileName));
        return false;
    }
    RtpHeader header;
    QString problem;
    switch (parseRtpHeader(rtpFile.readAll(), header, problem)) {
    case RtpHeaderResult::UnexpectedTimeUnit:
        warningMessageBox(problem);
        rtpFile.close();
        return false;
    case RtpHeaderResult::Refused:
        warningMessageBox(QStringLiteral("ERROR: Invalid header in RTP file: \"%1\" !").arg(fileName), problem);
        rtpFile.close();
        return false;
    case RtpHeaderResult::Read:
        break;
    }

    // A fresh state replaces every listed field, so nothing from an earlier stream, such as its
    // end mark or previous values, reaches this one.
    RtpStreamState state;
    startRtpStream(header, state);
    setRtpState(*this, state);

    resetProtocol();
    ResolutionOfTime = header.resolutionOfTime;
    conditions = std::move(header.conditions);
    syncProtocolCounts(*this);
    rtpConditionNames = header.conditionNames;
    // Reads the offset that setRtpState has just stored, and so must stay after it.
    if (Kestrion* mainWindow = getMainWindow(); mainWindow && rtpBaselineOffset == 1)
        mainWindow->baselinePosInProtocol = 1;
    // The header has named the conditions, so later lookups by name may not add others.
    acceptNewConditions = false;

    rtpContrastFileRequested = header.contrasts == HeaderContrasts::ContrastFile;
    // Contrasts from a file and explicit contrasts both give level 0; they are told apart by the
    // request flag above and the entries taken below.
    rtpAutomaticContrastLevel = header.contrasts == HeaderContrasts::Automatic1   ? 1
                                : header.contrasts == HeaderContrasts::Automatic2 ? 2
                                                                                  : 0;
    if (header.contrasts == HeaderContrasts::Explicit) {
        takeContrastEntries(*this, header.contrastSet);
        contrastsPending = true;
    }
    // The contrast preparation sets the value count again.
    NrOfValues = 0;

    setColour(BackgroundColor, header.backgroundColor);
    setColour(TextColor, header.textColor);
    setColour(TimeCourseColor, header.timeCourseColor);
    TimeCourseThick = header.timeCourseThick;

    // The whole file was read for the header, which left the position at the end. Going back lets
    // the scan blocks that were already written be read too.
    rtpFile.seek(header.linesOffset);
    return true;
}

void QtMendrelDoc::readRTPScanBlock() {
    // Does nothing once the stream has ended or when no file is open, so it can be called for
    // every volume.
    if (rtpComplete || !rtpFile.isOpen())
        return;
    RtpStreamState state = rtpState(*this);
    RtpTargets targets{conditions, ResolutionOfTime, TR, NrOfVolumes, timeOfLastScan};
    const bool ended = ::readRtpScanBlock(rtpFile, state, targets);
    setRtpState(*this, state);
    // Closed only after the state is stored, so rtpComplete reflects the last block as well.
    if (ended)
        rtpFile.close();
}
