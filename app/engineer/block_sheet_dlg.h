#pragma once
// CSheet3Dlg: the block page. One item in one large hex field with addresses and characters; the
// field stays empty until a Read fills it, and Write is offered only from then on.
#include "app/engineer/register_sheet_dlg.h"

class CSheet3Dlg : public CRegisterSheetDlg {
    Q_OBJECT

public:
    CSheet3Dlg(const IniProfile& ini, Engineer::SheetHost host, QWidget* parent,
               std::vector<Engineer::LayoutNote>* notes = nullptr);

    CHexEditBase* blockField() const { return m_rows.front().set; }

protected:
    void ShowReadBlock(const QByteArray& block) override;
    void OnSetChanged() override {}
};
