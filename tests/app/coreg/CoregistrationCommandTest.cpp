// "VMR-VMR Coregistration..." as a person runs it: the menu entry, the dialog with its browse
// buttons, the registration's progress dialog and what the command leaves behind.

#include "app/coreg/DocumentRegistration.h"
#include "app/coreg/IntraToACPCAlignmentDlg.h"
#include "app/document/QtMendrelDoc.h"
#include "app/views/QtMendrelView.h"
#include "app/window/Kestrion.h"
#include "core/formats/Coregistration.h"
#include "core/formats/TransformFiles.h"
#include "core/formats/VmrFile.h"
#include "coreg/RegistrationHost.h"
#include "coreg/RegistrationMessages.h"
#include "support/ClusterTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// The button that ends the alignment dialog.
enum class DialogAnswer { Cancel, Go };
// AbortedAtOnce leaves the registration in place and aborts it through its progress dialog;
// ForcedFailure puts a replacement in its place that reports errors and returns false.
enum class Registration { AbortedAtOnce, ForcedFailure };

// A file that cannot be opened gives an empty array, so a missing file fails the comparison of
// contents instead of stopping the test.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An anatomy of n^3 voxels: a smaller intra-session one lies in the middle of the 256 cube once
// loaded; the AC-PC one must be the cube itself.
QString writeVmr(const QString& path, int n, int seed) {
    // The grey values run from 20 to 219 and depend on the seed: voxel 0 is 21 with seed 1 and 25
    // with seed 5. The same seed and size give the same volume.
    std::vector<unsigned char> voxels(static_cast<size_t>(n) * n * n);
    for (size_t i = 0; i < voxels.size(); i++)
        voxels[i] = static_cast<unsigned char>(20 + (i * 7 + static_cast<size_t>(seed)) % 200);
    // EXPECT is used because the function returns a value, and a fatal ASSERT works only in
    // functions returning void.
    EXPECT_EQ(writeVmrFile(path, n, n, n, voxels.data(), false, 0, nullptr, nullptr), VmrStatus::Ok);
    return path;
}

// Answers the alignment dialog once it is shown: both files through the browse buttons, then
// GO or Cancel. With KESTRION_SNAPSHOT_DIR set, saves a picture of the dialog as a person sees it.
void answerAlignmentDialog(Kestrion& window, RecordingDialogHandler& dialogs, const QString& source,
                           const QString& target, DialogAnswer answer, QStringList& seen) {
    // The timer fires once the event loop runs, which happens inside the dialog that the command
    // opens. This function must therefore be called before the action is triggered. The strings
    // are captured by value; window, dialogs and seen are references and must outlive the command.
    QTimer::singleShot(0, [&window, &dialogs, source, target, answer, &seen] {
        auto* dialog = window.findChild<IntraToACPCAlignmentDlg*>(QStringLiteral("IntraToACPCAlignmentDlg"));
        // Without a dialog there is nothing to click, so the failure is recorded and the null
        // pointer is not used.
        if (!dialog) {
            ADD_FAILURE() << "the alignment dialog is not shown";
            return;
        }
        // Title and proposed result name are read before anything is changed. Together with the
        // two names read after browsing, seen ends up with four entries in a fixed order.
        seen << dialog->windowTitle() << dialog->findChild<QLineEdit*>("VMR2VMRTransformationFileEd")->text();
        // The file answers are taken in order, so the source must come first here and its browse
        // button must be clicked first.
        dialogs.fileAnswers << source << target;
        dialog->findChild<QPushButton*>("BrowseIntraSessionVMRBtn")->click();
        dialog->findChild<QPushButton*>("BrowseACPCVMRBtn")->click();
        // Reading the fields back shows that the browse buttons put the chosen names where the
        // user sees them.
        seen << dialog->findChild<QLineEdit*>("IntraSessionVMREd")->text()
             << dialog->findChild<QLineEdit*>("ACPCVMREd")->text();
        if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR"))
            dialog->grab().save(qEnvironmentVariable("KESTRION_SNAPSHOT_DIR") + "/coregistration-dialog.png");
        // This click must come last: it ends the dialog and lets the command carry on.
        dialog->findChild<QPushButton*>(answer == DialogAnswer::Go ? "GoBtn" : "CancelBtn")->click();
    });
}

// Each case runs the whole command on its own folder and window, then checks the messages, the
// files, the documents and the names the window remembers. The cases differ in how far the command
// gets: stopped at the question, cancelled in the dialog, aborted during the registration, or
// failed.
TEST(CoregistrationCommand, DialogAnswersAbortAndFailure) {
    struct Case {
        const char* name;
        bool analysisOpen;
        bool closeAnalysis; // the answer to the question
        DialogAnswer answer;
        Registration registration;
        bool recorded; // transformation file and settings written
        QStringList messages;
    };
    // An abort and a failure are different outcomes: the aborted registration still records its
    // transformation and settings, while the failed one writes neither.
    const std::vector<Case> cases = {
        {"cancel", false, false, DialogAnswer::Cancel, Registration::AbortedAtOnce, false, {}},
        {"open analysis kept",
         true,
         false,
         DialogAnswer::Go,
         Registration::AbortedAtOnce,
         false,
         {"This function will close the current analysis. You can reload it after completing VMR-VMR alignment.\n\n "
          "Do you want to continue?"}},
        {"aborted alignment goes on",
         true,
         true,
         DialogAnswer::Go,
         Registration::AbortedAtOnce,
         true,
         {"This function will close the current analysis. You can reload it after completing VMR-VMR alignment.\n\n "
          "Do you want to continue?"}},
        {"failed alignment writes nothing",
         false,
         false,
         DialogAnswer::Go,
         Registration::ForcedFailure,
         false,
         {"ERROR - Optimization failed (Marquardt)", "ERROR - Unable to compute the backward transformation"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The target gets a subfolder of its own, so the test can tell whether the result goes to
        // the folder of the target or to that of the source.
        ASSERT_TRUE(QDir(dir.path()).mkpath("acpc"));
        const QString source = writeVmr(dir.filePath("session.vmr"), 16, 1);
        const QString target = writeVmr(dir.filePath("acpc/head.vmr"), 256, 5);
        // The dialog shows the bare file name; the command is expected to place the file beside
        // the target anatomy.
        const QString trf = dir.filePath("acpc/IntraSession-To-ACPC.trf");
        // The variable belongs to the whole process, so it is changed just for initVars and put
        // back right after it.
        const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8()); // no plug-ins of this machine
        ScopedMainWindow main;
        Kestrion& w = main.window;
        w.settingsDirectory = dir.path() + '/';
        w.initVars();
        // A tick of the state timer writes its own text into the information pane. The timer is
        // stopped so that no tick interferes while the dialogs run the event loop.
        w.stateTimer->stop();
        qputenv("XDG_DATA_HOME", previousDataHome);
        ASSERT_TRUE(w.coregistrationAction->isEnabled());
        // The destructor closes the analysis however the iteration ends, including the continue
        // below and a failed ASSERT. It is declared after the main window and is therefore
        // destroyed before it.
        struct CloseAnalysis {
            Kestrion& window;
            ~CloseAnalysis() { window.closeAnalysis(); }
        } closeAtEnd{w};
        // This file does not exist yet, so finding it afterwards proves that the command wrote it.
        w.settingsFilePath = dir.filePath("run-1.ksr");
        w.OverlayOnVMRMode = 2;
        // Recognisable old names show afterwards whether the command replaced them or left them
        // alone.
        w.IntraSessionVMRFile = QStringLiteral("old-session.vmr");
        w.ACPCVMRFile = QStringLiteral("old-acpc.vmr");
        // With a functional document open the command asks before it closes it; the cases without
        // one expect no question.
        if (c.analysisOpen) {
            w.functionalDoc = new QtMendrelDoc;
            w.functionalDoc->projectType = QStringLiteral(".fmr");
        }
        RecordingDialogHandler dialogs;
        // The answer is queued in every case, also where no question is asked; the expected
        // message lists show whether it was needed.
        dialogs.yesNoAnswers << c.closeAnalysis;
        // The replacement exists only in the failure case. Being declared outside the branch, it
        // stays in force until the end of the iteration and so covers the trigger below.
        std::optional<ScopedRegistrationCall> forced;
        if (c.registration == Registration::AbortedAtOnce) {
            dialogs.abortProgressAtStep = 1; // at the first value the progress dialog shows
        } else {
            // The replacement reports two errors before it returns false, and both must reach the
            // user in this order.
            forced.emplace([](uint8_t*, uint8_t*, int, int, int, bool, int, int, int, int, bool) {
                registrationFailure("ERROR - Optimization failed (Marquardt)");
                registrationFailure("ERROR - Unable to compute the backward transformation");
                return false;
            });
        }
        QStringList seen;
        // The dialog stays away only if an open analysis is kept. In that case no answer may be
        // scheduled, because the timer would later find no dialog and record a failure.
        const bool dialogShown = !c.analysisOpen || c.closeAnalysis;
        if (dialogShown)
            answerAlignmentDialog(w, dialogs, source, target, c.answer, seen);
        // The trigger returns after the command has finished, dialogs included, so the checks
        // below see its final state.
        w.coregistrationAction->trigger();
        w.stateTimer->stop();

        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        // The transformation file and the settings file go together: either both are written or
        // neither is.
        EXPECT_EQ(QFile::exists(trf), c.recorded) << c.name;
        EXPECT_EQ(QFile::exists(w.settingsFilePath), c.recorded) << c.name;
        // The search looks for the object itself, so a dialog that was merely hidden would still
        // be found.
        EXPECT_EQ(w.findChild<IntraToACPCAlignmentDlg*>(), nullptr)
            << c.name << ": the dialog lives only during the command";
        if (dialogShown) {
            EXPECT_EQ(seen, (QStringList{"VMR - VMR Coregistration", "IntraSession-To-ACPC.trf", source, target}))
                << c.name;
            // The captions also confirm the order of the browse buttons: the source chooser first,
            // then the target chooser.
            EXPECT_EQ(dialogs.chooserCaptions, (QStringList{"Open File", "Open VMR File"})) << c.name;
        }
        // Answering no leaves everything as it was: the functional document stays open and no
        // anatomy is loaded.
        if (c.analysisOpen && !c.closeAnalysis) {
            EXPECT_NE(w.functionalDoc, nullptr) << c.name;
            EXPECT_EQ(w.anatomicalDoc, nullptr) << c.name;
        }
        // The registration is reached only through GO in a dialog that was shown; the window then
        // stays in coregistration mode even if the alignment was aborted or failed.
        const bool ran = dialogShown && c.answer == DialogAnswer::Go;
        EXPECT_EQ(w.vmrCoregistrationMode, ran) << c.name;
        if (!ran) {
            EXPECT_TRUE(dialogs.progresses.isEmpty()) << c.name;
            EXPECT_EQ(w.IntraSessionVMRFile, "old-session.vmr") << c.name;
            continue;
        }
        // The checks that follow use the document, so a missing one has to end the test here.
        ASSERT_NE(w.anatomicalDoc, nullptr) << c.name;
        EXPECT_EQ(w.functionalDoc, nullptr) << c.name;
        // The cursor starts in the middle of the 256 cube: 256 / 2 = 128.
        EXPECT_EQ(w.anatomicalDoc->cursorX, 128.0f) << c.name;
        EXPECT_EQ(w.anatomicalDoc->DimZ, 256) << c.name;
        // Of the cases that get this far, the aborted one is recorded and the failed one is not,
        // so this flag separates the two.
        if (c.recorded) {
            // The abort left the transform as last stored (none yet: the identity), and the command went on.
            ASSERT_EQ(dialogs.progresses.size(), 1) << c.name;
            EXPECT_EQ(dialogs.progresses[0].buttonText, " Abort alignment ") << c.name;
            EXPECT_TRUE(dialogs.progresses[0].aborted) << c.name;
            EXPECT_TRUE(w.infoPane->toPlainText().startsWith(
                "VMR-VMR coregistration of \"" + source + "\" (source) to \"" + target +
                "\" (target) was aborted; the transformation found until then was used."))
                << w.infoPane->toPlainText().toStdString();
            // The expected text is built from the identity matrix with the same conversion and the
            // same formatter, so the file must match byte for byte, the two file names included.
            EXPECT_EQ(fileBytes(trf).toStdString(),
                      formatTrfFile(viewTransformFromRegistration(C3dMatrix()), source, target).toStdString())
                << c.name;
            // The settings file names them relative to its folder.
            const QByteArray settings = fileBytes(w.settingsFilePath);
            EXPECT_TRUE(settings.contains("ACPCTransformationFile:           \"./acpc/IntraSession-To-ACPC.trf\"\n"))
                << c.name << settings.toStdString();
            EXPECT_TRUE(settings.contains("ACPCVMRFile:                      \"./acpc/head.vmr\"\n")) << c.name;
            // The window keeps the full paths, although the settings file stores them in relative
            // form.
            EXPECT_EQ(w.ACPCTransformationFile, trf) << c.name;
            EXPECT_EQ(w.IntraSessionVMRFile, source) << c.name;
            EXPECT_EQ(w.ACPCVMRFile, target) << c.name;
        } else {
            // Nothing resampled: the source still lies in the middle of the cube as loaded.
            const size_t centre = (static_cast<size_t>(120) * 256 + 120) * 256 + 120;
            // A cube of 16 centred in 256 starts at (256 - 16) / 2 = 120 on each axis. Voxel (120,
            // 120, 120) is thus the first one of the source, and seed 1 gives it 20 + (0 * 7 + 1)
            // % 200 = 21.
            EXPECT_EQ(w.anatomicalDoc->intraSessionVMRVolume[centre], 21) << c.name;
            // Element 3 holds the shift along the first axis; zero means that no shift was applied
            // to the view.
            EXPECT_EQ(w.anatomicalView->vmrTransformMatrix.m[3], 0.0f) << c.name;
            EXPECT_EQ(w.IntraSessionVMRFile, "old-session.vmr") << c.name;
            EXPECT_EQ(w.ACPCVMRFile, "old-acpc.vmr") << c.name;
            EXPECT_TRUE(w.ACPCTransformationFile.isEmpty()) << c.name;
        }
    }
}

// A coregistration command on a fresh main window whose settings live in dir.
struct CommandWindow {
    // The same preparation as in the first test, packed up so that each case can have its own
    // window. The folder is passed in and must outlive this object.
    explicit CommandWindow(const QTemporaryDir& dir) {
        const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8()); // no plug-ins of this machine
        main.window.settingsDirectory = dir.path() + '/';
        main.window.initVars();
        main.window.stateTimer->stop();
        qputenv("XDG_DATA_HOME", previousDataHome);
        main.window.settingsFilePath = dir.filePath("run-1.ksr");
        main.window.OverlayOnVMRMode = 2;
    }
    // The analysis is closed while the window still exists, since members are destroyed after the
    // body of the destructor.
    ~CommandWindow() { main.window.closeAnalysis(); }
    ScopedMainWindow main;
    // The reference must be declared after main: members are initialised in the order of their
    // declaration.
    Kestrion& w = main.window;
};

// GO with names that cannot be used says why, naming the field and the file, and the dialog stays
// open with what was typed; nothing is loaded, run or written. Cancel then ends the command.
TEST(CoregistrationCommand, GoRefusesNamesThatCannotBeUsed) {
    // The files are shared by the cases; each case gets a new window.
    QTemporaryDir dir;
    const QString source = writeVmr(dir.filePath("session.vmr"), 16, 1);
    const QString target = writeVmr(dir.filePath("head.vmr"), 256, 5);
    const QString fmr = dir.filePath("run.fmr");
    // An empty file is created so that the name exists. The refusal is then about the kind of file
    // and not about a missing one.
    QFile(fmr).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        QString source, target, result, message;
    };
    // With both fields empty only the source is reported, so the first problem found is the one
    // the user sees. The last two cases each have a single fault.
    const std::vector<Case> cases = {
        {"empty fields", "", "", "IntraSession-To-ACPC.trf", "Please name the Intra-session VMR (Source) file."},
        {"an fmr as source", fmr, target, "IntraSession-To-ACPC.trf",
         "The Intra-session VMR (Source) file \"" + fmr +
             "\" is not an anatomy: choose a .vmr or an ANALYZE .img file."},
        {"no result name", source, target, "", "Please name the Transformation file (Result)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandWindow command(dir);
        Kestrion& w = command.w;
        w.IntraSessionVMRFile = QStringLiteral("old-session.vmr");
        RecordingDialogHandler dialogs;
        QStringList shownAgain;
        // Capturing by reference works because the trigger below does not return before the dialog
        // has been answered, and the captured variables live until the end of the iteration.
        QTimer::singleShot(0, [&] {
            auto* dialog = w.findChild<IntraToACPCAlignmentDlg*>(QStringLiteral("IntraToACPCAlignmentDlg"));
            ASSERT_NE(dialog, nullptr);
            // The names are typed into the fields, which avoids the file choosers and allows names
            // that a chooser would not offer.
            dialog->findChild<QLineEdit*>("IntraSessionVMREd")->setText(c.source);
            dialog->findChild<QLineEdit*>("ACPCVMREd")->setText(c.target);
            dialog->findChild<QLineEdit*>("VMR2VMRTransformationFileEd")->setText(c.result);
            // The answer to the dialog as it comes back after the refusal.
            QTimer::singleShot(0, [&w, &shownAgain] {
                auto* again = w.findChild<IntraToACPCAlignmentDlg*>(QStringLiteral("IntraToACPCAlignmentDlg"));
                // The object may still exist while it is hidden, so its visibility has to be
                // checked as well.
                if (!again || !again->isVisible()) {
                    ADD_FAILURE() << "the dialog is not shown again";
                    return;
                }
                shownAgain << again->findChild<QLineEdit*>("IntraSessionVMREd")->text()
                           << again->findChild<QLineEdit*>("VMR2VMRTransformationFileEd")->text();
                // Cancel ends the dialog for good; without it the command would keep waiting and
                // the trigger would not return.
                again->findChild<QPushButton*>("CancelBtn")->click();
            });
            // The second timer has to be queued before this click, so that it is already waiting
            // when the dialog comes back after the warning.
            dialog->findChild<QPushButton*>("GoBtn")->click();
        });
        w.coregistrationAction->trigger();
        EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
        // What was typed must survive the refusal. In the last case the result field stays empty
        // and is not refilled with the proposed name.
        EXPECT_EQ(shownAgain, (QStringList{c.source, c.result}));
        EXPECT_TRUE(dialogs.progresses.isEmpty());
        EXPECT_EQ(w.anatomicalDoc, nullptr);
        EXPECT_FALSE(w.vmrCoregistrationMode);
        EXPECT_EQ(w.IntraSessionVMRFile, "old-session.vmr");
        EXPECT_FALSE(QFile::exists(dir.filePath("IntraSession-To-ACPC.trf")));
        EXPECT_FALSE(QFile::exists(w.settingsFilePath));
    }
}

// The information pane ends the command with what was aligned to what, the motion found, the fit
// and the files written; a failure says that nothing was written.
TEST(CoregistrationCommand, EndReportInTheInformationPane) {
    // Both anatomies are written with the same size and seed. They are identical, so with an
    // identity transform the fit must come out perfect.
    QTemporaryDir dir;
    const QString source = writeVmr(dir.filePath("session.vmr"), 256, 5);
    const QString target = writeVmr(dir.filePath("head.vmr"), 256, 5);
    const QString trf = dir.filePath("IntraSession-To-ACPC.trf");
    // A = Rx(5) Ry(-7) Rz(10) degrees, stored as [A^T | d] with d = (2, -3, 4).
    const double r = 3.141592653589793 / 180.0, a = 5 * r, b = -7 * r, c = 10 * r;
    const double m[3][3] = {
        {std::cos(b) * std::cos(c), -std::cos(b) * std::sin(c), std::sin(b)},
        {std::cos(a) * std::sin(c) + std::sin(a) * std::sin(b) * std::cos(c),
         std::cos(a) * std::cos(c) - std::sin(a) * std::sin(b) * std::sin(c), -std::sin(a) * std::cos(b)},
        {std::sin(a) * std::sin(c) - std::cos(a) * std::sin(b) * std::cos(c),
         std::sin(a) * std::cos(c) + std::cos(a) * std::sin(b) * std::sin(c), std::cos(a) * std::cos(b)}};
    // The flat array holds row i, column j at 4 * i + j, and reading m[j][i] stores the transpose.
    // For example, sin(b) from m[0][2] ends up in element 8.
    C3dMatrix turned;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            turned.m[4 * i + j] = static_cast<float>(m[j][i]);
    // Elements 3, 7 and 11 form the last column and hold d. The report gives the shift with the
    // opposite sign: (2, -3, 4) appears as (-2, 3, -4).
    turned.m[3] = 2.0f;
    turned.m[7] = -3.0f;
    turned.m[11] = 4.0f;
    const QString head = "VMR-VMR coregistration of \"" + source + "\" (source) to \"" + target + "\" (target) ";
    struct Case {
        const char* name;
        C3dMatrix stored;
        bool fails;
        QStringList lines;
    };
    // Only the leading lines of the pane are compared, so a case lists as many as it can predict.
    // The identical volumes give the full report, with 255 * 255 * 255 = 16581375 voxels in the
    // fit; the turned case stops before the fit.
    const std::vector<Case> cases = {
        {"identical volumes",
         C3dMatrix(),
         false,
         {head + "finished.", "", "Shift of the source against the target (x, y, z): 0.000, 0.000, 0.000 mm",
          "Rotation about x, y, z: 0.000, 0.000, 0.000 degrees",
          "Fit where both hold tissue (16581375 voxels): correlation 1.0000, root mean square difference 0.00 grey "
          "levels",
          "", "Transformation written to \"" + trf + "\"",
          "Its name was stored in the run settings \"" + dir.filePath("run-1.ksr") + "\""}},
        {"turned and shifted",
         turned,
         false,
         {head + "finished.", "", "Shift of the source against the target (x, y, z): -2.000, 3.000, -4.000 mm",
          "Rotation about x, y, z: 5.000, -7.000, 10.000 degrees"}},
        {"failed", C3dMatrix(), true, {head + "failed; nothing was written."}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        // The folder is shared, so the file of an earlier case has to go. Otherwise the failed
        // case would find it and appear to have written something.
        QFile::remove(trf);
        CommandWindow command(dir);
        Kestrion& w = command.w;
        RecordingDialogHandler dialogs;
        const C3dMatrix stored = cs.stored;
        const bool fails = cs.fails;
        // The replacement hands the prepared matrix to the host in place of a computed one, which
        // makes the reported motion predictable. The failing case stores its matrix too, so a
        // stored matrix alone must not lead to a file.
        ScopedRegistrationCall forced(
            [stored, fails](uint8_t*, uint8_t*, int, int, int, bool, int, int, int, int, bool) {
                registrationHost()->storeRegistrationMatrix(stored);
                if (fails)
                    registrationFailure("ERROR - Optimization failed (Marquardt)");
                return !fails;
            });
        QStringList seen;
        answerAlignmentDialog(w, dialogs, source, target, DialogAnswer::Go, seen);
        w.coregistrationAction->trigger();
        const QStringList pane = w.infoPane->toPlainText().split('\n');
        // Too short a pane ends the test here and prints its whole text, with bars in place of
        // line breaks.
        ASSERT_GE(pane.size(), cs.lines.size()) << pane.join('|').toStdString();
        EXPECT_EQ(pane.mid(0, cs.lines.size()), cs.lines);
        EXPECT_EQ(QFile::exists(trf), !cs.fails);
        // The state timer's next tick keeps the report above its own text.
        w.timerCheckState(true);
        const QStringList ticked = w.infoPane->toPlainText().split('\n');
        EXPECT_EQ(ticked.mid(0, cs.lines.size()), cs.lines);
        // The tick must have added lines of its own; otherwise the check that the report is kept
        // would prove nothing.
        EXPECT_GT(ticked.size(), pane.size()) << ticked.join('|').toStdString();
    }
}

} // namespace
