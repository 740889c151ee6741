#pragma once
// The master-file dialog: the settings folder and file, auto-advance and auto-start, the window's
// position and size. Kestrion::slotEditMasterKSRFileSettings fills it and takes it back.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class MasterFileDlg : public QDialog {
    Q_OBJECT

public:
    explicit MasterFileDlg(QWidget* parent);

    QLineEdit* KSRFile = nullptr;
    QPushButton* KSRFileBrowseBtn = nullptr;
    QLineEdit* KSRFolder = nullptr;
    QPushButton* KSRDirectoryBrowseBtn = nullptr;
    QCheckBox* AutoAdvanceRun = nullptr;
    QCheckBox* AutoRunKSRFile = nullptr;
    QLineEdit* ScreenPosX = nullptr;
    QCheckBox* AutoScreenPosX = nullptr;
    QLineEdit* ScreenPosY = nullptr;
    QCheckBox* AutoScreenPosY = nullptr;
    QRadioButton* WindowSize1280Btn = nullptr;
    QRadioButton* WindowSize1024Btn = nullptr;
    QPushButton* QuitBtn = nullptr;
    QPushButton* SaveBtn = nullptr;

public Q_SLOTS:
    // Save: refused, with a message naming the field, while a position that is not centred is no
    // whole number on the desktop.
    void accept() override;
    void toggleAutoHorizontal();
    void toggleAutoVertical();
    void slotBrowseKSRFolder();
    void slotBrowseKSRFile();

private:
    // The text of KSRFolder, or the data folder when it is empty.
    QString startFolder() const;
};
