/*
 * Builds a modal form for the settings file, its folder, the automatic run options and the
 * window's place and size, and checks the typed positions before it closes. The code here neither
 * fills the fields from stored settings nor writes them anywhere; the values stay in the widgets.
 * The two browse slots share a starting folder and write back into the file and folder fields.
 * Saving passes through the overridden accept, which keeps the dialog open until each position
 * that is not centred lies on the desktop.
 */
#include "app/window/MasterFileDlg.h"

#include "app/window/Kestrion.h"
#include "core/DialogHandler.h"
#include "core/MessageBoxes.h"
#include "core/TextHelpers.h"
#include "settings/SettingsEditorFields.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Black on white in all three groups, so the fields look alike whatever the desktop colours are,
// and also when a centred box has disabled them.
void setMasterLineEditColours(QLineEdit* edit) {
    QPalette palette = edit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, QColor(255, 255, 255));
        palette.setColor(group, QPalette::Text, QColor(0, 0, 0));
    }
    edit->setPalette(palette);
}

// The parent given here owns the field and deletes it; the object name lets the field be found by
// name.
QLineEdit* masterLineEdit(QWidget* parent, const QString& name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QLabel* masterLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

// Creates the widgets from top to bottom and connects them at the end. No box or radio button is
// checked here, so the starting state has to be set after construction.
MasterFileDlg::MasterFileDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MasterFileDlg"));
    resize(344, 362);
    setSizeGripEnabled(true);
    setWindowTitle(QStringLiteral(" MasterKSR File"));

    auto* vboxLayout = new QVBoxLayout(this);
    auto* gridLayout = new QGridLayout;
    KSRFile = masterLineEdit(this, QStringLiteral("KSRFile"));
    KSRFileBrowseBtn = new QPushButton(QStringLiteral("Browse..."), this);
    KSRFileBrowseBtn->setObjectName(QStringLiteral("KSRFileBrowseBtn"));
    KSRFolder = masterLineEdit(this, QStringLiteral("KSRFolder"));
    // The folder can not be typed; within this dialog it changes through the two browse slots,
    // which take it from a chosen path.
    KSRFolder->setReadOnly(true);
    KSRDirectoryBrowseBtn = new QPushButton(QStringLiteral("Browse..."), this);
    KSRDirectoryBrowseBtn->setObjectName(QStringLiteral("KSRDirectoryBrowseBtn"));
    gridLayout->addWidget(masterLabel(this, QStringLiteral("KSRFileLbl"), QStringLiteral("KSR file:")), 0, 0);
    gridLayout->addWidget(KSRFile, 0, 1);
    gridLayout->addWidget(KSRFileBrowseBtn, 0, 2);
    gridLayout->addWidget(masterLabel(this, QStringLiteral("KSRFolderLbl"), QStringLiteral("KSR files directory:")), 1,
                          0);
    gridLayout->addWidget(KSRFolder, 1, 1);
    gridLayout->addWidget(KSRDirectoryBrowseBtn, 1, 2);
    vboxLayout->addLayout(gridLayout);
    vboxLayout->addSpacing(9);

    auto* selection = new QGroupBox(QStringLiteral("KSR auto-selection and auto-start options"), this);
    selection->setObjectName(QStringLiteral("KSRSelectionAndLaunchOptionsGrpBx"));
    auto* vboxLayout1 = new QVBoxLayout(selection);
    AutoAdvanceRun = new QCheckBox(QStringLiteral("Automatically advance to new run"), selection);
    AutoAdvanceRun->setObjectName(QStringLiteral("AutoAdvanceRun"));
    AutoRunKSRFile = new QCheckBox(QStringLiteral("Automatically start current KSR file"), selection);
    AutoRunKSRFile->setObjectName(QStringLiteral("AutoRunKSRFile"));
    vboxLayout1->addWidget(AutoAdvanceRun);
    vboxLayout1->addWidget(AutoRunKSRFile);
    vboxLayout->addWidget(selection);

    auto* position = new QGroupBox(QStringLiteral("KSR screen position"), this);
    position->setObjectName(QStringLiteral("ScreenPositionGrpBx"));
    auto* gridLayout1 = new QGridLayout(position);
    ScreenPosX = masterLineEdit(position, QStringLiteral("ScreenPosX"));
    ScreenPosX->setMaximumWidth(55);
    AutoScreenPosX = new QCheckBox(QStringLiteral("Centered"), position);
    AutoScreenPosX->setObjectName(QStringLiteral("AutoScreenPosX"));
    ScreenPosY = masterLineEdit(position, QStringLiteral("ScreenPosY"));
    ScreenPosY->setMaximumWidth(55);
    AutoScreenPosY = new QCheckBox(QStringLiteral("Centered"), position);
    AutoScreenPosY->setObjectName(QStringLiteral("AutoScreenPosY"));
    gridLayout1->addItem(new QSpacerItem(10, 10), 0, 0);
    // Spans columns 1 and 2, while in the row below the spacer spans columns 0 and 1 and the label
    // sits in column 2. Either way the number field lands in column 3 and the box in column 4, so
    // both rows line up.
    gridLayout1->addWidget(
        masterLabel(position, QStringLiteral("HorizontalLbl"), QStringLiteral("Horizontal position, left:")), 0, 1, 1,
        2);
    gridLayout1->addWidget(ScreenPosX, 0, 3);
    gridLayout1->addWidget(AutoScreenPosX, 0, 4);
    gridLayout1->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding), 0, 5);
    gridLayout1->addItem(new QSpacerItem(10, 10), 1, 0, 1, 2);
    gridLayout1->addWidget(
        masterLabel(position, QStringLiteral("VerticalLbl"), QStringLiteral("Vertical position, top:")), 1, 2);
    gridLayout1->addWidget(ScreenPosY, 1, 3);
    gridLayout1->addWidget(AutoScreenPosY, 1, 4);
    gridLayout1->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding), 1, 5);
    vboxLayout->addWidget(position);

    auto* size = new QGroupBox(QStringLiteral("Window size"), this);
    size->setObjectName(QStringLiteral("WindowSizeGrpBx"));
    auto* hboxLayout = new QHBoxLayout(size);
    // Radio buttons with the same parent exclude each other, so the group box is enough and no
    // button group is needed.
    WindowSize1280Btn = new QRadioButton(QStringLiteral("1280 x 1024"), size);
    WindowSize1280Btn->setObjectName(QStringLiteral("WindowSize1280Btn"));
    WindowSize1024Btn = new QRadioButton(QStringLiteral("1024 x 768"), size);
    WindowSize1024Btn->setObjectName(QStringLiteral("WindowSize1024Btn"));
    hboxLayout->addWidget(WindowSize1280Btn);
    hboxLayout->addWidget(WindowSize1024Btn);
    vboxLayout->addWidget(size);
    vboxLayout->addSpacing(6);

    auto* hboxLayout1 = new QHBoxLayout;
    hboxLayout1->addStretch();
    QuitBtn = new QPushButton(QStringLiteral("Quit"), this);
    QuitBtn->setObjectName(QStringLiteral("QuitBtn"));
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    hboxLayout1->addWidget(QuitBtn);
    hboxLayout1->addWidget(SaveBtn);
    vboxLayout->addLayout(hboxLayout1);

    // Has to follow the creation of all four fields, which are spread over the groups above.
    for (QLineEdit* edit : {KSRFile, KSRFolder, ScreenPosX, ScreenPosY})
        setMasterLineEditColours(edit);

    // accept is virtual, so this connection reaches the override below and its checks, although it
    // names the base class.
    connect(SaveBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(QuitBtn, &QPushButton::clicked, this, &QDialog::reject);
    // clicked is sent for the user's clicks and not for setChecked. Code that checks these boxes
    // itself must also call the toggle slot, or the number field keeps its old enabled state.
    connect(AutoScreenPosX, &QCheckBox::clicked, this, &MasterFileDlg::toggleAutoHorizontal);
    connect(AutoScreenPosY, &QCheckBox::clicked, this, &MasterFileDlg::toggleAutoVertical);
    connect(KSRDirectoryBrowseBtn, &QPushButton::clicked, this, &MasterFileDlg::slotBrowseKSRFolder);
    connect(KSRFileBrowseBtn, &QPushButton::clicked, this, &MasterFileDlg::slotBrowseKSRFile);
}

// Checks the horizontal and then the vertical position, and closes the dialog only when both pass.
void MasterFileDlg::accept() {
    // Stand-by range for the case that there is no screen: a rectangle of width and height 1 at
    // the origin has right and bottom 0, so only position 0 is in range.
    QRect desktop(0, 0, 1, 1);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        desktop = screen->virtualGeometry();
    const struct {
        QCheckBox* centred;
        QLineEdit* field;
        const char* name;
        int first, last;
    } positions[] = {{AutoScreenPosX, ScreenPosX, "Horizontal position, left", desktop.left(), desktop.right()},
                     {AutoScreenPosY, ScreenPosY, "Vertical position, top", desktop.top(), desktop.bottom()}};
    for (const auto& position : positions) {
        // A centred direction does not use its number, so whatever stands in the disabled field is
        // not checked.
        if (position.centred->isChecked())
            continue;
        // An empty result means the number is fine; otherwise the text is the message to show,
        // which names the field by its label.
        const QString problem = editorNumberProblem(QLatin1String(position.name), position.field->text(),
                                                    EditorRange{double(position.first), double(position.last)});
        if (!problem.isEmpty()) {
            warningMessageBox(problem);
            // The wrong entry is selected so that typing replaces it. Returning without the base
            // class call keeps the dialog open, and a problem in the second field shows up only
            // once the first is right.
            position.field->setFocus();
            position.field->selectAll();
            return;
        }
    }
    QDialog::accept();
}

// The field is only disabled and keeps its number, which is there again when centring is switched
// off.
void MasterFileDlg::toggleAutoHorizontal() {
    ScreenPosX->setEnabled(!AutoScreenPosX->isChecked());
}

void MasterFileDlg::toggleAutoVertical() {
    ScreenPosY->setEnabled(!AutoScreenPosY->isChecked());
}

// Both browse dialogs open in the folder shown in the form, or in dataFolder while none is shown.
QString MasterFileDlg::startFolder() const {
    return KSRFolder->text().isEmpty() ? dataFolder : KSRFolder->text();
}

void MasterFileDlg::slotBrowseKSRFolder() {
    QString folder = dialogHandler().chooseFolder(this, QStringLiteral("Select KSR Directory"), startFolder());
    // A cancelled dialog leaves the folder as it was.
    if (folder.isEmpty())
        return;
    // The folder is shown with a closing slash: "/data/ksr" becomes "/data/ksr/", and a root
    // folder, which already ends in one, does not get a second.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    KSRFolder->setText(folder);
}

void MasterFileDlg::slotBrowseKSRFile() {
    const QString file =
        dialogHandler().chooseOpenFile(this, QStringLiteral("Select KSR File"), startFolder(), QStringLiteral("*.ksr"));
    if (file.isEmpty())
        return;
    // The chosen path is split over two fields, so picking a file also replaces a folder chosen
    // earlier, and the next browse starts where this file lies.
    KSRFile->setText(getFileName(file));
    KSRFolder->setText(getDirectory(file));
}
