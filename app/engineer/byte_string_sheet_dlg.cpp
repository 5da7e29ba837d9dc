/*
 * Builds the byte-string page: up to eight Set/Now rows of up to 16 bytes each, in block order,
 * plus a read-only DUT ID field. Each Read first fills the ID field through ReadExtra, then fills
 * the Now fields and marks where they differ from Set.
 */
#include "app/engineer/byte_string_sheet_dlg.h"

#include "app/hexview/hex_edit_base.h"

#include <QLabel>
#include <QPushButton>

using namespace Engineer;

namespace {

constexpr int kTemplateHeight = 435;
// Rows are 40 units apart, so eight rows end at 75 + 280 + 18 = 373, inside the 435-unit template.
constexpr int kRowPitch = 40;

}  // namespace

CSheet2Dlg::CSheet2Dlg(const IniProfile& ini, SheetHost host, QWidget* parent, std::vector<LayoutNote>* notes)
    : CRegisterSheetDlg(2, kTemplateHeight, ini, std::move(host), parent, notes)
{
    AddButtons(true);
    AddControl<QLabel>(QStringLiteral("dutIdLabel"), {7, 39, 115, 8})->setText(QStringLiteral("DUT ID : "));
    m_dutId = AddControl<CHexEditBase>(QStringLiteral("dutIdField"), {125, 35, 188, 18}, true);
    m_dutId->setEnabled(false);
    m_dutStatus = AddControl<QLabel>(QStringLiteral("dutIdStatus"), {317, 39, 60, 8});
    // Five bytes wide, the same length ReadDutId returns; the field is disabled, so only a Read
    // fills it.
    ConfigureReadField(*m_dutId, 5);

    for (int r = 0; r < kRows; ++r) {
        const int y = kRowPitch * r;
        AddItemRow(r, {7, 60 + y, 115, 8}, {125, 56 + y, 375, 18}, {125, 75 + y, 375, 18});
    }
    // Sync stays off until OnRead enables it.
    syncButton()->setEnabled(false);
}

void CSheet2Dlg::ReadExtra()
{
    // This runs inside OnRead's busy cursor and log record, before the block is read.
    const QByteArray id = ReadDutId();
    m_dutStatus->setText(QStringLiteral("ID pass"));
    QByteArray shown;
    // The bytes are shown in reverse order: ID 01 02 03 04 05 displays as 05 04 03 02 01.
    for (qsizetype i = id.size() - 1; i >= 0; --i) shown.append(id[i]);
    SetBytes(*m_dutId, shown);
}

void CSheet2Dlg::ShowReadBlock(const QByteArray& block)
{
    for (uint32_t i = 0; i < layout().itemCount(); ++i) {
        const RegisterItem& item = layout().items[i];
        // Unlike on the bit-field pages, the bytes appear exactly as stored in the block.
        SetBytes(*m_rows[i].now, block.mid(item.addrOffset, item.size));
    }
    MarkDifferences();
}

// A Set edit or a Sync only needs the Now highlights redrawn.
void CSheet2Dlg::OnSetChanged() { MarkDifferences(); }
