#pragma once
// The dialog of "VMR-VMR Coregistration...": the intra-session VMR (source), the AC-PC VMR (target)
// and the name of the transformation file it writes; GO accepts usable names, Cancel rejects.

#include <QDialog>

class IntraToACPCAlignmentDlg : public QDialog {
    Q_OBJECT

public:
    explicit IntraToACPCAlignmentDlg(QWidget* parent = nullptr);
    ~IntraToACPCAlignmentDlg() override;
    // GO: names that cannot be used are refused with a message naming the field and the file; the
    // dialog stays open with what was typed.
    void accept() override;

public Q_SLOTS:
    // A file chooser starting in the folder of the current setting (or the settings folder); a
    // chosen name replaces the field's text, a cancelled chooser changes nothing.
    void browseIntraSessionFile();
    void browseACPCFile();
};
