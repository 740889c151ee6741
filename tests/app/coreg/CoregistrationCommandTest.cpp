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
#include "coreg/RegistrationMessages.h"
#include "support/ClusterTestSupport.h"
#include "support/RecordingDialogHandler.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

enum class DialogAnswer { Cancel, Go };
enum class Registration { AbortedAtOnce, ForcedFailure };

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An anatomy of n^3 voxels: a smaller intra-session one lies in the middle of the 256 cube once
// loaded; the AC-PC one must be the cube itself.
QString writeVmr(const QString& path, int n, int seed) {
    std::vector<unsigned char> voxels(static_cast<size_t>(n) * n * n);
    for (size_t i = 0; i < voxels.size(); i++)
        voxels[i] = static_cast<unsigned char>(20 + (i * 7 + static_cast<size_t>(seed)) % 200);
    EXPECT_EQ(writeVmrFile(path, n, n, n, voxels.data(), false, 0, nullptr, nullptr), VmrStatus::Ok);
    return path;
}

// Answers the alignment dialog once it is shown: both files through the browse buttons, then
// GO or Cancel. With KESTRION_SNAPSHOT_DIR set, saves a picture of the dialog as a person sees it.
void answerAlignmentDialog(Kestrion& window, RecordingDialogHandler& dialogs, const QString& source,
                           const QString& target, DialogAnswer answer, QStringList& seen) {
    QTimer::singleShot(0, [&window, &dialogs, source, target, answer, &seen] {
        auto* dialog = window.findChild<IntraToACPCAlignmentDlg*>(QStringLiteral("IntraToACPCAlignmentDlg"));
        if (!dialog) {
            ADD_FAILURE() << "the alignment dialog is not shown";
            return;
        }
        seen << dialog->windowTitle() << dialog->findChild<QLineEdit*>("VMR2VMRTransformationFileEd")->text();
        dialogs.fileAnswers << source << target;
        dialog->findChild<QPushButton*>("BrowseIntraSessionVMRBtn")->click();
        dialog->findChild<QPushButton*>("BrowseACPCVMRBtn")->click();
        seen << dialog->findChild<QLineEdit*>("IntraSessionVMREd")->text()
             << dialog->findChild<QLineEdit*>("ACPCVMREd")->text();
        if (qEnvironmentVariableIsSet("KESTRION_SNAPSHOT_DIR"))
            dialog->grab().save(qEnvironmentVariable("KESTRION_SNAPSHOT_DIR") + "/coregistration-dialog.png");
        dialog->findChild<QPushButton*>(answer == DialogAnswer::Go ? "GoBtn" : "CancelBtn")->click();
    });
}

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
        ASSERT_TRUE(QDir(dir.path()).mkpath("acpc"));
        const QString source = writeVmr(dir.filePath("session.vmr"), 16, 1);
        const QString target = writeVmr(dir.filePath("acpc/head.vmr"), 256, 5);
        const QString trf = dir.filePath("acpc/IntraSession-To-ACPC.trf");
        const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8()); // no plug-ins of this machine
        ScopedMainWindow main;
        Kestrion& w = main.window;
        w.settingsDirectory = dir.path() + '/';
        w.initVars();
        w.stateTimer->stop();
        qputenv("XDG_DATA_HOME", previousDataHome);
        ASSERT_TRUE(w.coregistrationAction->isEnabled());
        struct CloseAnalysis {
            Kestrion& window;
            ~CloseAnalysis() { window.closeAnalysis(); }
        } closeAtEnd{w};
        w.settingsFilePath = dir.filePath("run-1.ksr");
        w.OverlayOnVMRMode = 2;
        w.IntraSessionVMRFile = QStringLiteral("old-session.vmr");
        w.ACPCVMRFile = QStringLiteral("old-acpc.vmr");
        if (c.analysisOpen) {
            w.functionalDoc = new QtMendrelDoc;
            w.functionalDoc->projectType = QStringLiteral(".fmr");
        }
        RecordingDialogHandler dialogs;
        dialogs.yesNoAnswers << c.closeAnalysis;
        std::optional<ScopedRegistrationCall> forced;
        if (c.registration == Registration::AbortedAtOnce) {
            dialogs.abortProgressAtStep = 1; // at the first value the progress dialog shows
        } else {
            forced.emplace([](uint8_t*, uint8_t*, int, int, int, bool, int, int, int, int, bool) {
                registrationFailure("ERROR - Optimization failed (Marquardt)");
                registrationFailure("ERROR - Unable to compute the backward transformation");
                return false;
            });
        }
        QStringList seen;
        const bool dialogShown = !c.analysisOpen || c.closeAnalysis;
        if (dialogShown)
            answerAlignmentDialog(w, dialogs, source, target, c.answer, seen);
        w.coregistrationAction->trigger();
        w.stateTimer->stop();

        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        EXPECT_EQ(QFile::exists(trf), c.recorded) << c.name;
        EXPECT_EQ(QFile::exists(w.settingsFilePath), c.recorded) << c.name;
        EXPECT_EQ(w.findChild<IntraToACPCAlignmentDlg*>(), nullptr)
            << c.name << ": the dialog lives only during the command";
        if (dialogShown) {
            EXPECT_EQ(seen, (QStringList{"VMR - VMR Coregistration", "IntraSession-To-ACPC.trf", source, target}))
                << c.name;
            EXPECT_EQ(dialogs.chooserCaptions, (QStringList{"Open File", "Open VMR File"})) << c.name;
        }
        if (c.analysisOpen && !c.closeAnalysis) {
            EXPECT_NE(w.functionalDoc, nullptr) << c.name;
            EXPECT_EQ(w.anatomicalDoc, nullptr) << c.name;
        }
        const bool ran = dialogShown && c.answer == DialogAnswer::Go;
        EXPECT_EQ(w.vmrCoregistrationMode, ran) << c.name;
        if (!ran) {
            EXPECT_TRUE(dialogs.progresses.isEmpty()) << c.name;
            EXPECT_EQ(w.IntraSessionVMRFile, "old-session.vmr") << c.name;
            continue;
        }
        ASSERT_NE(w.anatomicalDoc, nullptr) << c.name;
        EXPECT_EQ(w.functionalDoc, nullptr) << c.name;
        EXPECT_EQ(w.anatomicalDoc->cursorX, 128.0f) << c.name;
        EXPECT_EQ(w.anatomicalDoc->DimZ, 256) << c.name;
        if (c.recorded) {
            // The abort left the transform as last stored (none yet: the identity), and the command went on.
            ASSERT_EQ(dialogs.progresses.size(), 1) << c.name;
            EXPECT_EQ(dialogs.progresses[0].buttonText, " Abort alignment ") << c.name;
            EXPECT_TRUE(dialogs.progresses[0].aborted) << c.name;
            EXPECT_EQ(fileBytes(trf).toStdString(),
                      formatTrfFile(viewTransformFromRegistration(C3dMatrix()), source, target).toStdString())
                << c.name;
            // The settings file names them relative to its folder.
            const QByteArray settings = fileBytes(w.settingsFilePath);
            EXPECT_TRUE(settings.contains("ACPCTransformationFile:           \"./acpc/IntraSession-To-ACPC.trf\"\n"))
                << c.name << settings.toStdString();
            EXPECT_TRUE(settings.contains("ACPCVMRFile:                      \"./acpc/head.vmr\"\n")) << c.name;
            EXPECT_EQ(w.ACPCTransformationFile, trf) << c.name;
            EXPECT_EQ(w.IntraSessionVMRFile, source) << c.name;
            EXPECT_EQ(w.ACPCVMRFile, target) << c.name;
        } else {
            // Nothing resampled: the source still lies in the middle of the cube as loaded.
            const size_t centre = (static_cast<size_t>(120) * 256 + 120) * 256 + 120;
            EXPECT_EQ(w.anatomicalDoc->intraSessionVMRVolume[centre], 21) << c.name;
            EXPECT_EQ(w.anatomicalView->vmrTransformMatrix.m[3], 0.0f) << c.name;
            EXPECT_EQ(w.IntraSessionVMRFile, "old-session.vmr") << c.name;
            EXPECT_EQ(w.ACPCVMRFile, "old-acpc.vmr") << c.name;
            EXPECT_TRUE(w.ACPCTransformationFile.isEmpty()) << c.name;
        }
    }
}

} // namespace
