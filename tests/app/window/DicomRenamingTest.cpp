/*
 * Checks that DICOM files are renamed after the patient, series, acquisition and instance values
 * of their headers. A Python script writes small fixture files into a temporary folder, the main
 * window renames them there, and the tests compare the folder's listing and the recorded messages
 * with what they expect. The name-building function and the folder dialog are also tested by
 * themselves. Tests that go through the main window's renaming save the process's current folder
 * first and put it back afterwards, so later tests do not start from a temporary folder.
 */
#include "support/ClusterTestSupport.h"
#include "scanner/DicomRenaming.h"
#include "support/FileTestSupport.h"
#include "support/RecordingDialogHandler.h"
#include "support/ReferenceScript.h"
#include "app/window/RenameDicomFilesDlg.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Writes the fixture files with pydicom ("file|patient|series|acquisition|instance|flags").
void writeFixtures(const QString& folder, const QStringList& specs) {
    const ReferenceResult made =
        runReferenceScript(QStringLiteral("tests/app/window/reference/make_rename_fixtures.py"), QStringList{folder} + specs);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
}

// Hidden and system entries are included so that dot files and links cannot drop out of the
// comparison unnoticed. Subfolders are left out, and the order is by name.
QStringList filesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(DicomRenaming, FilesAreNamedAfterTheirHeaders) {
    struct Case {
        const char* name;
        const char* spec;
        const char* expected; // the file's name afterwards
    };
    // For the first case, patient PAT01, series 4, acquisition 1 and instance 127 give
    // PAT01-0004-0001-0127.dcm. The last three cases lack a usable value, so the files keep their
    // names and no message appears.
    const std::vector<Case> cases = {
        {"numbers padded to four digits", "a.dcm|PAT01|4|1|127|", "PAT01-0004-0001-0127.dcm"},
        {"five digits stay", "b.dcm|PAT02|4|1|12345|", "PAT02-0004-0001-12345.dcm"},
        {"big-endian file", "c.dcm|BIG|2|3|4|big", "BIG-0002-0003-0004.dcm"},
        {"odd-length name padded with a blank", "d.dcm|SUBJ1|5|1|12|", "SUBJ1-0005-0001-0012.dcm"},
        {"patient name that climbs out", "e.dcm|../x|6|1|3|", ".._x-0006-0001-0003.dcm"},
        {"no series number", "f.dcm|NOSERIES||1|1|", "f.dcm"},
        {"no patient name", "g.dcm||1|1|1|", "g.dcm"},
        {"instance after the pixel data", "h.dcm|LATE|1|1|9|late", "h.dcm"},
    };
    QTemporaryDir dir;
    QStringList specs;
    for (const Case& c : cases)
        specs << QString::fromLatin1(c.spec);
    writeFixtures(dir.path(), specs);
    const QString keep = QDir::currentPath();
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    main.window.renameDICOMFiles(dir.path()); // a folder without its closing '/'
    QDir::setCurrent(keep);

    const QStringList after = filesOf(dir.path());
    for (const Case& c : cases)
        EXPECT_TRUE(after.contains(QString::fromLatin1(c.expected))) << c.name << ": " << after.join(' ').toStdString();
    // An equal count shows that no file was lost by being renamed over another.
    EXPECT_EQ(after.size(), static_cast<qsizetype>(cases.size()));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST(DicomRenaming, CollisionsOtherFilesAndFoldersAreLeftAlone) {
    QTemporaryDir dir;
    // Both x files lead to DUP-0001-0001-0001.dcm. The first takes the name and x2.dcm keeps its
    // own, which is the one file the closing message counts. The hidden file has a complete header
    // and is still left alone.
    writeFixtures(dir.path(), {"x1.dcm|DUP|1|1|1|", "x2.dcm|DUP|1|1|1|", ".hidden.dcm|HID|1|1|1|"});
    ASSERT_TRUE(writeBytes(dir.filePath("notes.txt"), "not an image"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    writeFixtures(dir.filePath("sub"), {"s.dcm|SUB|1|1|1|"});
    // The link leads to a valid DICOM file, so it would be renamed if links were followed.
    ASSERT_TRUE(QFile::link(dir.filePath("sub/s.dcm"), dir.filePath("link.dcm")));

    const QString keep = QDir::currentPath();
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;
    main.window.renameDICOMFiles(dir.path() + '/');
    QDir::setCurrent(keep);

    EXPECT_EQ(filesOf(dir.path()),
              (QStringList{".hidden.dcm", "DUP-0001-0001-0001.dcm", "link.dcm", "notes.txt", "x2.dcm"}));
    EXPECT_EQ(filesOf(dir.filePath("sub")), QStringList{"s.dcm"});
    EXPECT_EQ(QFile::symLinkTarget(dir.filePath("link.dcm")), dir.filePath("sub/s.dcm"));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("ERROR: File \"%1\" is not a DICOM file!").arg(dir.filePath("notes.txt")),
                           "INFO: 1 file(s) kept their names: another file of the folder already has the new name."}));
}

TEST(DicomRenaming, AnEmptyOrMissingFolderIsReported) {
    QTemporaryDir dir;
    const QString keep = QDir::currentPath();
    ScopedMainWindow main;
    for (const QString& folder : {dir.path() + '/', QString(), dir.filePath("missing/")}) {
        // A new handler for each folder, so that each must produce exactly one message of its own.
        RecordingDialogHandler dialogs;
        main.window.renameDICOMFiles(folder);
        EXPECT_EQ(dialogs.texts(), QStringList{"INFO: Could not find files in selected directory!"})
            << folder.toStdString();
    }
    QDir::setCurrent(keep);
}

TEST(DicomRenaming, NamesFromOutsideFilesStayInsideTheFolder) {
    struct Case {
        const char* patient;
        const char* expected;
    };
    // Slashes, backslashes and inner blanks become underscores, and a trailing blank is dropped.
    // An empty result means that no name can be made, as for ".", ".." and blank names, while
    // "..." is an ordinary name once the numbers follow it.
    const std::vector<Case> cases = {
        {"PAT01", "PAT01-0001-0002-0003.dcm"},
        {"DOE^JOHN", "DOE^JOHN-0001-0002-0003.dcm"},
        {"a/b\\c d", "a_b_c_d-0001-0002-0003.dcm"},
        {".", ""},
        {"..", ""},
        {"...", "...-0001-0002-0003.dcm"},
        {"PAD ", "PAD-0001-0002-0003.dcm"},
        {" ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const DicomRenamingFields fields{1, 2, 3, QString::fromLatin1(c.patient)};
        EXPECT_EQ(dicomRenamingFileName(fields), QString::fromLatin1(c.expected)) << c.patient;
    }
    // The patient part is cut from 300 to 64 characters; with the 19 characters of numbers and
    // extension the name is 83 long.
    const QString longName = dicomRenamingFileName(DicomRenamingFields{1, 2, 3, QString(300, QLatin1Char('A'))});
    EXPECT_EQ(longName, QString(64, QLatin1Char('A')) + "-0001-0002-0003.dcm");
}

TEST(DicomRenaming, TheDialogTakesTheChosenFolderAndCancelRenamesNothing) {
    QTemporaryDir dir;
    writeFixtures(dir.path(), {"a.dcm|PAT01|4|1|127|"});
    ScopedMainWindow main;
    RecordingDialogHandler dialogs;

    RenameDicomFilesDlg dialog;
    auto* browse = dialog.findChild<QPushButton*>("SelectFolderBtn");
    auto* edit = dialog.findChild<QLineEdit*>("SelectedFolderEd");
    ASSERT_TRUE(browse && edit);
    // One answer is queued, with backslashes, for two clicks. The first must turn them into
    // slashes and add the closing one; the second finds no answer left and counts as cancelled.
    dialogs.fileAnswers << QString(dir.path()).replace('/', '\\');
    browse->click();
    EXPECT_EQ(dialogs.chooserCaptions, QStringList{"Select Folder with DICOM Images"});
    EXPECT_EQ(edit->text(), dir.path() + '/');
    browse->click(); // cancelled: the folder stays
    EXPECT_EQ(edit->text(), dir.path() + '/');

    const QString keep = QDir::currentPath();
    // Queued before the dialog opens, because slotRenameDICOMFiles() does not return until the
    // dialog is closed. The timer fires inside the dialog's own event loop and presses Cancel
    // there.
    QTimer::singleShot(0, [&main] {
        auto* shown = main.window.findChild<RenameDicomFilesDlg*>("RenameDicomFilesDlg");
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->windowTitle(), " Rename DICOM Files");
        shown->findChild<QPushButton*>("CancelBtn")->click();
    });
    main.window.slotRenameDICOMFiles();
    QDir::setCurrent(keep);
    EXPECT_EQ(filesOf(dir.path()), QStringList{"a.dcm"});
}

} // namespace
