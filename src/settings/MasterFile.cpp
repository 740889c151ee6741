/*
 * Writes and reads the text of the master file, and names the folders and the sample file that go
 * with it. formatMasterFile and parseMasterFile mirror each other: the keys stand in one fixed
 * order and are not searched for, so a key added or moved in one must be added or moved in the
 * other. Both return false with a message in problem when they refuse.
 */
#include "settings/MasterFile.h"

#include "core/TextHelpers.h"

#include <QStandardPaths>

namespace {

// Qt only names the folder here and does not create it; the text is empty when the location cannot
// be determined.
QString standardFolder(QStandardPaths::StandardLocation location) {
    QString folder = QStandardPaths::writableLocation(location);
    backslashesToSlashes(folder);
    return folder;
}

void line(QString& out, const QString& key, const QString& value) {
    out += settingsLine(key, value, masterFileKeyWidth);
}

// A centred window stores the word in place of its number, so the coordinate is not kept in the
// file. readPosition recognises the word by its capital 'C'.
QString position(bool centred, int value) {
    return centred ? QStringLiteral("Centered") : QString::number(value);
}

} // namespace

QString masterFileFolderPath() {
    return joinPath(standardFolder(QStandardPaths::AppDataLocation), QStringLiteral("KSR"));
}

QString dataFolderPath() {
    return joinPath(standardFolder(QStandardPaths::DocumentsLocation), QStringLiteral("KSRData"));
}

// The closing '/' matches the form settingsDirectory has after reading.
QString sampleSettingsFolder() {
    return joinPath(dataFolderPath(), QStringLiteral("SampleRun/"));
}

QString sampleSettingsFileName() {
    return QStringLiteral("SampleRun-1.ksr");
}

bool formatMasterFile(const MasterSettings& master, QString& text, QString& problem) {
    // Both values are checked before any output is built, so text is untouched when the result is
    // false.
    for (const QString& value : {master.settingsDirectory, master.settingsFileName}) {
        const QString reason = quotedValueProblem(value);
        if (!reason.isEmpty()) {
            problem = QStringLiteral("ERROR: Can not update \"MasterKSR\" file: the settings file \"%1\" can not be "
                                     "stored in it (%2)!")
                          .arg(value, reason);
            return false;
        }
    }
    QString out = QStringLiteral("\n");
    // Version 2 promises the WindowSize line below: the reader expects that key from this version
    // on.
    line(out, QStringLiteral("FileVersion:"), QStringLiteral("2"));
    out += QLatin1Char('\n');
    line(out, QStringLiteral("KSRSettingsDirectory:"), quotedValue(master.settingsDirectory));
    line(out, QStringLiteral("KSRSettingsFile:"), quotedValue(master.settingsFileName));
    out += QLatin1Char('\n');
    line(out, QStringLiteral("AutoAdvanceRun:"), master.autoAdvanceRun ? QStringLiteral("1") : QStringLiteral("0"));
    line(out, QStringLiteral("AutoStartKSR:"), master.autoStartRun ? QStringLiteral("1") : QStringLiteral("0"));
    out += QLatin1Char('\n');
    line(out, QStringLiteral("WindowSize:"), QString::number(master.windowSizeMode));
    out += QLatin1Char('\n');
    line(out, QStringLiteral("HorizontalWindowPosition:"), position(master.centerHorizontally, master.windowPosX));
    line(out, QStringLiteral("VerticalWindowPosition:"), position(master.centerVertically, master.windowPosY));
    text = out;
    return true;
}

// Takes the words strictly in sequence. Since a refusal can leave master partly changed, a caller
// that needs the old values must parse into a copy.
bool parseMasterFile(const QString& words, const QString& masterFilePath, MasterSettings& master, QString& problem) {
    TextWords in(words);
    auto key = [&](const QString& word, const QString& expected) {
        if (settingsKeyMatches(word, expected))
            return true;
        problem = expectedTokenMessage(expected, word, masterFilePath);
        return false;
    };
    // A value that is no whole number refuses the file, as in the run settings file, instead of
    // reading as 0.
    auto badNumber = [&](const QString& expected, const QString& valueWord) {
        // chopped(1) drops the colon, so "WindowSize:" is reported as "WindowSize".
        problem = QStringLiteral("ERROR: Problem reading \"%1\" value (%2). Check respective entry in master file!")
                      .arg(expected.chopped(1), valueWord);
        return false;
    };
    // Both words are taken before either is judged, and the key is judged first: a misplaced line
    // is reported as a wrong key, not as a bad number. The target changes only when both are
    // right.
    auto readInt = [&](const QString& expected, int& target) {
        const QString word = in.next();
        const QString valueWord = in.next();
        bool isNumber = false;
        const int value = valueWord.toInt(&isNumber, 10);
        if (!key(word, expected))
            return false;
        if (!isNumber)
            return badNumber(expected, valueWord);
        target = value;
        return true;
    };
    // Unlike readInt, this fills the target before the key is checked, so a wrong key still leaves
    // the new text in it.
    auto readQuotedPath = [&](const QString& expected, QString& target) {
        const QString word = in.next();
        in.quotedPrefix(target, maxQuotedLength);
        backslashesToSlashes(target);
        return key(word, expected);
    };
    // "Centered" sets centred and leaves value alone; "40" gives 40 and clears centred. A capital
    // 'A' at the start also means centred, but the test is case-sensitive: "centered" is tried as
    // a number and refused.
    auto readPosition = [&](const QString& expected, bool& centred, int& value) {
        const QString word = in.next();
        const QString text = in.next();
        centred = true;
        if (!key(word, expected))
            return false;
        if (!text.startsWith(QLatin1Char('C')) && !text.startsWith(QLatin1Char('A'))) {
            bool isNumber = false;
            const int number = text.toInt(&isNumber, 10);
            if (!isNumber)
                return badNumber(expected, text);
            value = number;
            centred = false;
        }
        return true;
    };

    int version = 0;
    if (!readInt(QStringLiteral("FileVersion:"), version))
        return false;
    // Two keys are accepted for the folder. Any other word is reported against
    // KSRSettingsDirectory.
    const QString folderKey = in.next();
    const QString expectedFolderKey = settingsKeyMatches(folderKey, QStringLiteral("KSRWatchDirectory:"))
                                          ? QStringLiteral("KSRWatchDirectory:")
                                          : QStringLiteral("KSRSettingsDirectory:");
    in.quotedPrefix(master.settingsDirectory, maxQuotedLength);
    backslashesToSlashes(master.settingsDirectory);
    // "C:\runs" ends up as "C:/runs/". An empty folder stays empty, because a lone '/' would name
    // the root.
    if (!master.settingsDirectory.isEmpty() && !master.settingsDirectory.endsWith(QLatin1Char('/')))
        master.settingsDirectory += QLatin1Char('/');
    if (!key(folderKey, expectedFolderKey) ||
        !readQuotedPath(QStringLiteral("KSRSettingsFile:"), master.settingsFileName))
        return false;
    int autoAdvance = 0;
    int autoStart = 0;
    const bool flagsOk =
        readInt(QStringLiteral("AutoAdvanceRun:"), autoAdvance) && readInt(QStringLiteral("AutoStartKSR:"), autoStart);
    // The flags are assigned before the failure is returned: if AutoAdvanceRun is 1 and
    // AutoStartKSR is damaged, they end as true and false.
    master.autoAdvanceRun = autoAdvance != 0;
    master.autoStartRun = autoStart != 0;
    if (!flagsOk)
        return false;
    // A version 1 file has no WindowSize key. Reading one anyway would use up the words of the
    // horizontal position.
    master.windowSizeMode = 2;
    if (version >= 2 && !readInt(QStringLiteral("WindowSize:"), master.windowSizeMode))
        return false;
    return readPosition(QStringLiteral("HorizontalWindowPosition:"), master.centerHorizontally, master.windowPosX) &&
           readPosition(QStringLiteral("VerticalWindowPosition:"), master.centerVertically, master.windowPosY);
}

// A 1280 wide window on 0..1919 starts at 959 - 640 = 319. On 0..1023 the sum is 511 - 640 = -129,
// so it starts at 0.
int centeredWindowPosition(int screenFirst, int screenLast, int windowExtent) {
    const int start = (screenFirst + screenLast) / 2 - windowExtent / 2;
    return start < 1 ? 0 : start;
}
