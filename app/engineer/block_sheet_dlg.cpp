/*
 * Builds the block page: one large editable hex field, showing addresses and characters, for the
 * page's single item. There is no Now field and no Sync button. A Read copies the item's bytes
 * into the field, and Write puts them back through the base class's in-order PlaceItem.
 */
#include "app/engineer/block_sheet_dlg.h"

#include "app/hexview/hex_edit_base.h"

#include <QLabel>
#include <QPushButton>

using namespace Engineer;

namespace {

constexpr int kTemplateHeight = 435;

}  // namespace

CSheet3Dlg::CSheet3Dlg(const IniProfile& ini, SheetHost host, QWidget* parent, std::vector<LayoutNote>* notes)
    : CRegisterSheetDlg(3, kTemplateHeight, ini, std::move(host), parent, notes)
{
    // Without Sync, OnRead enables Write instead; until the first Read, Write stays disabled.
    AddButtons(false);
    // The row is built by hand instead of with AddItemRow because it needs only a label and one
    // field.
    Row row;
    row.label = AddControl<QLabel>(QStringLiteral("itemLabel0"), {7, 39, 115, 8});
    row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.set = AddControl<CHexEditBase>(QStringLiteral("setField0"), {125, 35, 400, 85}, true);
    // The row is pushed even when there is no item, so blockField and the base class always find a
    // field at m_rows.front().
    m_rows.push_back(row);
    if (layout().itemCount() >= 1) {
        ShowItemName(*row.label, layout().items.front().name);
        row.set->ShowAddress(true);
        row.set->SetAddressDigits(6);
        row.set->ShowAscii(true);
        row.set->SetBytesPerRow(16, false);
        row.set->SetAddressColors(Qt::white, Qt::black);
        row.set->SetHexColors(Qt::white, Qt::black);
        row.set->SetAsciiColors(Qt::white, Qt::black);
        row.set->SetBackgroundColor(Qt::white);
        row.set->SetReadOnly(false);
        // The field starts empty rather than filled with 0xFF. Until a Read, composeBlock
        // therefore leaves the item's bytes at 0xFF.
        row.set->SetData(nullptr, 0);
    } else {
        row.label->clear();
    }
    row.set->setEnabled(layout().itemCount() != 0);
    writeButton()->setEnabled(false);
}

void CSheet3Dlg::ShowReadBlock(const QByteArray& block)
{
    // With no item, nothing is shown; OnRead still writes the dump file.
    if (layout().itemCount() == 0) return;
    const RegisterItem& item = layout().items.front();
    // The layout reader keeps addrOffset + size within the read size, so mid returns the item's
    // full length.
    const QByteArray value = block.mid(item.addrOffset, item.size);
    SetBytes(*blockField(), value);
}
