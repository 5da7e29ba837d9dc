#pragma once
// CBitFieldSheetDlg: a register page of up to eight 32-bit items, each shown as its Set and Now
// values (most significant byte first) over a row of 32 bit boxes with the bits' labels, each label
// joined to its box by a leader line that turns red once a Read shows the bit differs. Sheets 0 and
// 1 are both of this kind; only their section differs.
#include "app/engineer/register_sheet_dlg.h"

#include <array>

class QCheckBox;

class CBitFieldSheetDlg : public CRegisterSheetDlg {
    Q_OBJECT

public:
    CBitFieldSheetDlg(int sheet, const IniProfile& ini, Engineer::SheetHost host, QWidget* parent,
                      std::vector<Engineer::LayoutNote>* notes = nullptr);

    static constexpr int kRows = 8;

    QCheckBox* bitBox(int row, int bit) const { return m_bits[row].boxes[bit]; }
    QLabel* bitLabel(int row, int bit) const { return m_bits[row].labels[bit]; }
    // The bit box was clicked: every item's Set value is rebuilt from its boxes.
    void OnBitClicked();
    // Whether the leader line of the item's bit is drawn in red: after a Read, for a bit whose Set
    // and Now values differ.
    bool leaderLineRed(int item, int bit) const;

protected:
    void ShowReadBlock(const QByteArray& block) override;
    void PlaceItem(QByteArray& block, const Engineer::RegisterItem& item, const QByteArray& value) const override;
    void OnSetChanged() override;
    void PaintContent(QPainter& painter) override;

private:
    struct BitRow {
        std::array<QCheckBox*, Engineer::kBitsPerItem> boxes{};
        std::array<QLabel*, Engineer::kBitsPerItem> labels{};
    };
    // A bit's box and label rectangles in the template.
    static DialogRect boxPlace(int row, int bit);
    static DialogRect labelPlace(int row, int bit);

    std::array<BitRow, kRows> m_bits;
};

// The two bit-field pages of the window.
class CSheet0Dlg : public CBitFieldSheetDlg {
public:
    CSheet0Dlg(const IniProfile& ini, Engineer::SheetHost host, QWidget* parent,
               std::vector<Engineer::LayoutNote>* notes = nullptr)
        : CBitFieldSheetDlg(0, ini, std::move(host), parent, notes)
    {
    }
};

class CSheet1Dlg : public CBitFieldSheetDlg {
public:
    CSheet1Dlg(const IniProfile& ini, Engineer::SheetHost host, QWidget* parent,
               std::vector<Engineer::LayoutNote>* notes = nullptr)
        : CBitFieldSheetDlg(1, ini, std::move(host), parent, notes)
    {
    }
};
