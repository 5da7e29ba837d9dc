/*
 * Shows each four-byte item of a bit-field page as a row of 32 check boxes beside its Set and Now
 * hex fields, which hold the value most significant byte first. Edits to the Set field reach the
 * boxes through OnSetChanged, and box clicks flow back into every Set field through OnBitClicked;
 * both end in MarkDifferences. ShowReadBlock reverses the block's least-significant-first bytes
 * into the Now fields, and PlaceItem reverses them again when Write composes the block.
 * PaintContent joins each named bit's box to its label, in red where leaderLineRed finds Set and
 * Now disagree.
 */
#include "app/engineer/bit_field_sheet_dlg.h"

#include "app/hexview/hex_edit_base.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

using namespace Engineer;

namespace {

// Canvas height in dialog units, handed to the base class. The last row's lowest label ends at 71
// + 70 + 770 + 8 = 919, which is inside it.
constexpr int kTemplateHeight = 940;
constexpr int kRowPitch = 110;  // dialog units from one item row to the next
constexpr int kItemBytes = 4;

// Bits come in four groups of eight, bit 0 at the right.
int groupOf(int bit) { return bit / 8; }
// For example, bit 13 falls in group 1 at position 5: the second group from the right, and the
// sixth box from that group's right edge.
int inGroup(int bit) { return bit % 8; }

// Value bit of field byte j, bit k: the field shows the register most significant byte first.
int valueBit(int fieldByte, int k) { return 8 * (kItemBytes - 1 - fieldByte) + k; }

// Byte 0 of the field holds bits 24..31, so bit 27 is bit 3 of byte 0. A field too short for the
// byte, such as an empty Now field, gives 0.
bool bitOf(const QByteArray& field, int bit)
{
    const int byte = kItemBytes - 1 - bit / 8;
    return byte < field.size() && (uint8_t(field[byte]) >> (bit % 8) & 1);
}

}  // namespace

// Boxes run right to left, 10 units apart within a group and 132 units between groups. In row 0,
// bit 0 is at x 611, bit 7 at 541, bit 8 at 479 and bit 31 at 145.
DialogRect CBitFieldSheetDlg::boxPlace(int row, int bit)
{
    return {611 - 132 * groupOf(bit) - 10 * inGroup(bit), 56 + kRowPitch * row, 10, 10};
}

// The eight labels of a group share one column just right of the group's boxes and are stacked 10
// units apart. In row 0, bit 0's label is at (623, 71) and bit 7's at (623, 141).
DialogRect CBitFieldSheetDlg::labelPlace(int row, int bit)
{
    return {623 - 132 * groupOf(bit), 71 + 10 * inGroup(bit) + kRowPitch * row, 45, 8};
}

CBitFieldSheetDlg::CBitFieldSheetDlg(int sheet, const IniProfile& ini, SheetHost host, QWidget* parent,
                                     std::vector<LayoutNote>* notes)
    : CRegisterSheetDlg(sheet, kTemplateHeight, ini, std::move(host), parent, notes)
{
    AddButtons(true);
    // The column headings over each row's boxes: the first and last bit of every group.
    const struct {
        const char* text;
        int x;
    } headings[] = {{"bit0", 609},  {"bit7", 539},  {"bit8", 477},  {"bit15", 405},
                    {"bit16", 343}, {"bit23", 273}, {"bit24", 211}, {"bit31", 141}};

    // All eight rows are built in order, even rows without an item, because AddItemRow appends to
    // m_rows and m_bits uses the same row index.
    for (int r = 0; r < kRows; ++r) {
        const int y = kRowPitch * r;
        const bool configured = AddItemRow(r, {7, 60 + y, 55, 8}, {65, 56 + y, 74, 18}, {65, 75 + y, 74, 18});

        BitRow& bits = m_bits[r];
        for (const auto& heading : headings) {
            auto* label =
                AddControl<QLabel>(QStringLiteral("heading%1_%2").arg(r).arg(heading.text), {heading.x, 47 + y, 30, 8});
            label->setText(QString::fromLatin1(heading.text));
            label->setVisible(configured);
        }
        for (int b = 0; b < kBitsPerItem; ++b) {
            bits.boxes[b] = AddControl<QCheckBox>(QStringLiteral("bitBox%1_%2").arg(r).arg(b), boxPlace(r, b));
            connect(bits.boxes[b], &QCheckBox::clicked, this, &CBitFieldSheetDlg::OnBitClicked);
            bits.labels[b] = AddControl<QLabel>(QStringLiteral("bitLabel%1_%2").arg(r).arg(b), labelPlace(r, b));
            bits.boxes[b]->setVisible(configured);
            bits.labels[b]->setVisible(configured);
            if (!configured) continue;
            const RegisterItem& item = layout().items[r];
            // A bit with no name cannot be clicked. Its box still mirrors the Set value, so
            // OnBitClicked writes that bit back unchanged.
            bits.boxes[b]->setEnabled(!item.bitNames[b].isEmpty());
            bits.labels[b]->setText(item.bitNames[b]);
        }
    }
    // ConfigureSetField filled every Set field with 0xFF, so every box starts checked.
    OnSetChanged();
    // Sync copies Now into Set, so it stays off until OnRead enables it.
    syncButton()->setEnabled(false);
}

void CBitFieldSheetDlg::OnSetChanged()
{
    for (uint32_t i = 0; i < layout().itemCount(); ++i) {
        // Field byte j, bit k maps to box valueBit(j, k). With Set bytes 80 00 00 01, only the
        // boxes for bits 31 and 0 are checked.
        const QByteArray value = m_rows[i].set->data();
        for (int j = 0; j < value.size() && j < kItemBytes; ++j)
            for (int k = 0; k < 8; ++k) m_bits[i].boxes[valueBit(j, k)]->setChecked(uint8_t(value[j]) >> k & 1);
    }
    repaint();
    MarkDifferences();
}

void CBitFieldSheetDlg::OnBitClicked()
{
    for (uint32_t i = 0; i < layout().itemCount(); ++i) {
        // The value starts as 0xFF at the field's length; only the first four bytes are rebuilt
        // from the boxes.
        QByteArray value(int(m_rows[i].set->GetLength()), char(0xFF));
        for (int j = 0; j < value.size() && j < kItemBytes; ++j) {
            uint8_t byte = 0;
            for (int k = 0; k < 8; ++k)
                if (m_bits[i].boxes[valueBit(j, k)]->isChecked()) byte |= uint8_t(1u << k);
            value[j] = char(byte);
        }
        SetBytes(*m_rows[i].set, value);
    }
    repaint();
    MarkDifferences();
}

void CBitFieldSheetDlg::ShowReadBlock(const QByteArray& block)
{
    for (uint32_t i = 0; i < layout().itemCount(); ++i) {
        const RegisterItem& item = layout().items[i];
        QByteArray value;
        // Reading offsets 3 down to 0 turns block bytes 78 56 34 12 into the Now display 12 34 56
        // 78. The layout reader keeps addrOffset + 4 within the read size.
        for (int j = kItemBytes - 1; j >= 0; --j) value.append(block[item.addrOffset + j]);
        SetBytes(*m_rows[i].now, value.left(item.size));
    }
    // OnRead sets hasRead before calling this, so the leader lines can turn red on this repaint.
    OnSetChanged();
}

// This undoes ShowReadBlock's order: Set 12 34 56 78 is stored as 78 56 34 12, with field byte 0
// at addrOffset + 3.
void CBitFieldSheetDlg::PlaceItem(QByteArray& block, const RegisterItem& item, const QByteArray& value) const
{
    // The register is stored least significant byte first.
    for (int j = 0; j < value.size() && j < kItemBytes; ++j) block[item.addrOffset + kItemBytes - 1 - j] = value[j];
}

bool CBitFieldSheetDlg::leaderLineRed(int item, int bit) const
{
    // A line is red only after a Read and only while the Now field holds bytes. A bit lying past a
    // short field counts as 0.
    return hasRead() && bitOf(m_rows[item].set->data(), bit) != bitOf(m_rows[item].now->data(), bit) &&
           !m_rows[item].now->data().isEmpty();
}

void CBitFieldSheetDlg::PaintContent(QPainter& painter)
{
    const QPen normal(palette().color(QPalette::WindowText), 1);
    const QPen red(QColor(255, 0, 0), 2);
    for (uint32_t i = 0; i < layout().itemCount(); ++i) {
        const RegisterItem& item = layout().items[i];
        for (int b = 0; b < kBitsPerItem; ++b) {
            if (item.bitNames[b].isEmpty()) continue;
            // From under the bit's box down to the middle of its label, then right to the label.
            const QRect box = units().rect(boxPlace(int(i), b));
            const QRect label = units().rect(labelPlace(int(i), b));
            const QPoint start(box.center().x(), box.bottom() + 2);
            const QPoint corner(start.x(), label.center().y());
            const QPoint end(label.left() - 2, corner.y());
            painter.setPen(leaderLineRed(int(i), b) ? red : normal);
            painter.drawPolyline(QList<QPoint>{start, corner, end});
        }
    }
}
