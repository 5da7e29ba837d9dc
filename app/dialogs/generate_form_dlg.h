#pragma once
// CGenerateFormDlg: asks after a project is saved whether its request form is wanted, and takes the
// addressee, the sender and the order's part number. OK needs a part number; the three boxes start
// empty at every opening, and only OK stores them into the record.
#include "app/support/template_dlg.h"

#include <burnix/engine.h>

class QLineEdit;

class CGenerateFormDlg : public CTemplateDlg {
    Q_OBJECT

public:
    // `record` must outlive the dialog.
    CGenerateFormDlg(JobRecord& record, burnix::Language language, QWidget* parent = nullptr);

    void accept() override;

private:
    JobRecord& m_record;
    QLineEdit* m_to;
    QLineEdit* m_from;
    QLineEdit* m_partNo;
};
