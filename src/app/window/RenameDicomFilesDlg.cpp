/*
 * Lets the user pick a folder and hands it back as text; no file is touched here. The line edit is
 * the only store: slotBrowseFolder writes the path into it and selectedFolder reads it back. Go
 * closes the dialog as accepted even when no folder was chosen, so the caller has to test for an
 * empty folder as well as for the result.
 */
#include "app/window/RenameDicomFilesDlg.h"

#include "core/DialogHandler.h"
#include "core/TextHelpers.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

RenameDicomFilesDlg::RenameDicomFilesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RenameDicomFilesDlg"));
    setWindowTitle(QStringLiteral("Rename DICOM files"));
    resize(472, 160);
    setSizeGripEnabled(true);

    auto* vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    vertical->setSpacing(6);
    vertical->setContentsMargins(11, 11, 11, 11);

    auto* folderRow = new QHBoxLayout();
    folderRow->setObjectName(QStringLiteral("horizontalLayout"));
    folderRow->setSpacing(6);
    auto* folderLabel = new QLabel(QStringLiteral("Folder:"), this);
    folderLabel->setObjectName(QStringLiteral("FolderLbl"));
    folderEdit = new QLineEdit(this);
    folderEdit->setObjectName(QStringLiteral("SelectedFolderEd"));
    // With typing ruled out, the text can come only from slotBrowseFolder, which keeps the rule
    // that a chosen folder ends in a slash.
    folderEdit->setReadOnly(true);
    folderEdit->setMinimumWidth(200);
    // The colours are fixed so that the path stays black on white under a dark application palette
    // too.
    QPalette editPalette = folderEdit->palette();
    editPalette.setColor(QPalette::Text, Qt::black);
    editPalette.setColor(QPalette::Base, Qt::white);
    folderEdit->setPalette(editPalette);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setObjectName(QStringLiteral("SelectFolderBtn"));
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(folderEdit);
    folderRow->addWidget(browse);
    vertical->addLayout(folderRow);

    auto* note = new QLabel(
        QStringLiteral("Note: The selected folder must contain <b>only</b> DICOM files in order to avoid errors."), this);
    note->setObjectName(QStringLiteral("textLabel2"));
    note->setTextFormat(Qt::RichText);
    note->setAlignment(Qt::AlignTop);
    note->setWordWrap(true);
    vertical->addWidget(note);

    auto* buttonRow = new QHBoxLayout();
    buttonRow->setObjectName(QStringLiteral("hboxLayout"));
    buttonRow->setContentsMargins(11, 11, 11, 11);
    // The expanding spacer takes the spare width and so pushes both buttons to the right edge.
    buttonRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* go = new QPushButton(QStringLiteral("Go"), this);
    go->setObjectName(QStringLiteral("GoBtn"));
    go->setMinimumWidth(81);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(go);
    vertical->addLayout(buttonRow);

    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &RenameDicomFilesDlg::slotBrowseFolder);
}

QString RenameDicomFilesDlg::selectedFolder() const {
    return folderEdit->text();
}

void RenameDicomFilesDlg::slotBrowseFolder() {
    // The search starts in the current directory of the process, not in the folder chosen before.
    QString folder = dialogHandler().chooseFolder(this, QStringLiteral("Select Folder with DICOM Images"),
                                                  addTrailingSlash(QDir::currentPath()));
    if (folder.isEmpty())
        return;
    // Changes the string in place, before the final slash is added, so that one kind of separator
    // is used throughout: C:\scans ends up as C:/scans/.
    backslashesToSlashes(folder);
    folderEdit->setText(addTrailingSlash(folder));
}
