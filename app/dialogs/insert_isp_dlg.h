#pragma once
// CInsertISPDlg: which loader Insert ISP-code places at the top of flash, the part's default one or
// one from a file the operator picks. OK writes the choice into the record (ispCodeChoice 0 and
// "Default ISP", or 1 and the file's full path); OK with "User-defined ISP code" but no file keeps
// the dialog open. Cancel changes nothing.
#include "app/support/template_dlg.h"

#include <burnix/engine.h>

class QLineEdit;
class QPushButton;
class QRadioButton;

class CInsertISPDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // `record` must outlive the dialog.
    CInsertISPDlg(JobRecord& record, burnix::Language language, QWidget* parent = nullptr);

    void accept() override;

private:
    void onLoadFile();

    JobRecord& m_record;
    QRadioButton* m_default;
    QLineEdit* m_path;
    QPushButton* m_loadFile;
};
