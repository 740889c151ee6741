/*
 * Builds the coregistration dialog in code and checks its three file names before it closes. The
 * widgets are not kept as members: the helpers give each one an object name, and the browse slots
 * and accept find the edits again by that name. A browse slot passes the main window's current
 * setting to browseInto, which turns it into a start folder and writes the chosen file into the
 * edit. GO reaches accept, which closes the dialog only when coregistrationInputProblem returns no
 * text.
 */
#include "app/coreg/IntraToACPCAlignmentDlg.h"

#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MainWindowAccess.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "core/formats/Coregistration.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QLabel* alignmentLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::Alignment(255));
    return label;
}

// The object name is the key by which browseInto and accept look the edit up, so it must be
// changed in both places together. A minimum width of 0 leaves the width to the layout.
QLineEdit* alignmentEdit(QWidget* parent, const char* name, int minimumWidth) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (minimumWidth > 0)
        edit->setMinimumWidth(minimumWidth);
    return edit;
}

QPushButton* alignmentButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

// The chooser starts in the folder of the setting, or in the settings folder while it is empty.
void browseInto(QWidget* dialog, const char* editName, const QString& setting, const QString& caption,
                const QString& filter) {
    const Kestrion* window = getMainWindow();
    // Without a main window and with an empty setting the folder stays empty, and the chooser
    // decides where it starts.
    QString folder = getDirectoryWithSlash(setting);
    if (folder.isEmpty() && window)
        folder = getDirectory(window->settingsDirectory);
    const QString chosen = dialogHandler().chooseOpenFile(dialog, caption, folder, filter);
    // The result of findChild is used untested, so editName must name a QLineEdit that the
    // constructor made.
    if (!chosen.isEmpty())
        dialog->findChild<QLineEdit*>(QString::fromLatin1(editName))->setText(chosen);
}

} // namespace

IntraToACPCAlignmentDlg::IntraToACPCAlignmentDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IntraToACPCAlignmentDlg"));
    setWindowTitle(QStringLiteral("VMR - VMR Coregistration"));
    resize(504, 156);
    setSizeGripEnabled(true);

    auto* vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("vboxLayout"));
    vertical->setSpacing(6);
    vertical->setContentsMargins(9, 9, 9, 9);

    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(alignmentLabel(this, "IntraSessionVMRFileLbl", "Intra-session VMR (Source):"), 0, 0);
    grid->addWidget(alignmentEdit(this, "IntraSessionVMREd", 250), 0, 1);
    QPushButton* browseSource = alignmentButton(this, "BrowseIntraSessionVMRBtn", "Browse...");
    grid->addWidget(browseSource, 0, 2);
    grid->addWidget(alignmentLabel(this, "label", "AC-PC VMR (Target):"), 1, 0);
    grid->addWidget(alignmentEdit(this, "ACPCVMREd", 250), 1, 1);
    QPushButton* browseTarget = alignmentButton(this, "BrowseACPCVMRBtn", "Browse...");
    grid->addWidget(browseTarget, 1, 2);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // The separator spans all three grid columns, between the two inputs and the result.
    grid->addWidget(line, 2, 0, 1, 3);
    grid->addWidget(alignmentLabel(this, "VMR2VMRTransformationFileLbl", "Transformation file (Result):"), 3, 0);
    grid->addWidget(alignmentEdit(this, "VMR2VMRTransformationFileEd", 0), 3, 1);
    vertical->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("hboxLayout"));
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The expanding spacer takes the spare width and keeps both buttons at the right edge.
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QPushButton* cancel = alignmentButton(this, "CancelBtn", "Cancel");
    QPushButton* go = alignmentButton(this, "GoBtn", "GO");
    buttons->addWidget(cancel);
    buttons->addWidget(go);
    vertical->addLayout(buttons);

    // accept is virtual, so this connection runs the checking override below although it names
    // QDialog::accept.
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browseSource, &QPushButton::clicked, this, &IntraToACPCAlignmentDlg::browseIntraSessionFile);
    connect(browseTarget, &QPushButton::clicked, this, &IntraToACPCAlignmentDlg::browseACPCFile);
}

IntraToACPCAlignmentDlg::~IntraToACPCAlignmentDlg() = default;

void IntraToACPCAlignmentDlg::browseIntraSessionFile() {
    const Kestrion* window = getMainWindow();
    // The setting only supplies the start folder; the chosen file goes into the edit and the main
    // window's setting is not changed here.
    browseInto(this, "IntraSessionVMREd", window ? window->IntraSessionVMRFile : QString(), QStringLiteral("Open File"),
               QStringLiteral("Intrasession 3D anatomical files (*.vmr *.img)"));
}

void IntraToACPCAlignmentDlg::browseACPCFile() {
    const Kestrion* window = getMainWindow();
    browseInto(this, "ACPCVMREd", window ? window->ACPCVMRFile : QString(), QStringLiteral("Open VMR File"),
               QStringLiteral("*.vmr"));
}

void IntraToACPCAlignmentDlg::accept() {
    // Reads the edits at the moment of the click, so typed names count as much as browsed ones.
    const auto text = [this](const char* name) { return findChild<QLineEdit*>(QLatin1String(name))->text(); };
    const QString problem =
        coregistrationInputProblem(text("IntraSessionVMREd"), text("ACPCVMREd"), text("VMR2VMRTransformationFileEd"));
    if (!problem.isEmpty()) {
        warningMessageBox(problem);
        return;
    }
    // Only the base version closes the dialog and makes exec return Accepted.
    QDialog::accept();
}
