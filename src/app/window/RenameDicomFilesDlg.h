#pragma once
// The folder dialog of "Rename DICOM Files...": the folder line edit, Browse..., Cancel and Go.

#include <QDialog>

class QLineEdit;

class RenameDicomFilesDlg : public QDialog {
    Q_OBJECT

public:
    explicit RenameDicomFilesDlg(QWidget* parent = nullptr);

    // The chosen folder, ending in '/'; empty until one was chosen.
    QString selectedFolder() const;

public Q_SLOTS:
    // Asks for a folder through the dialog handler; cancelling changes nothing.
    void slotBrowseFolder();

private:
    QLineEdit* folderEdit = nullptr;
};
