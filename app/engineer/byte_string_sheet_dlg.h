#pragma once
// CSheet2Dlg: the byte-string page. Up to eight items of up to 16 bytes each, shown and written in
// block order, and the DUT ID field that every Read fills (shown last byte first).
#include "app/engineer/register_sheet_dlg.h"

class CSheet2Dlg : public CRegisterSheetDlg {
    Q_OBJECT

public:
    CSheet2Dlg(const IniProfile& ini, Engineer::SheetHost host, QWidget* parent,
               std::vector<Engineer::LayoutNote>* notes = nullptr);

    static constexpr int kRows = 8;

    CHexEditBase* dutIdField() const { return m_dutId; }
    QLabel* dutIdStatus() const { return m_dutStatus; }

protected:
    void ReadExtra() override;
    void ShowReadBlock(const QByteArray& block) override;
    void OnSetChanged() override;

private:
    CHexEditBase* m_dutId = nullptr;
    QLabel* m_dutStatus = nullptr;
};
