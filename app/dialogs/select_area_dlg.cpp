/*
 * Builds a small dialog choosing where a code file is loaded. The AP button means offset 0, while
 * the IAP button enables a hex address field. On OK, accept turns the choice into loadOffset and
 * clearBuffer.
 */
#include "app/dialogs/select_area_dlg.h"

#include "app/support/hex_digits_validator.h"
#include "common/code_file.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CSelectAreaDlg::CSelectAreaDlg(uint32_t flashSize, burnix::Language language, QWidget* parent)
    : CTemplateDlg(language, parent)
{
    using burnix::Text;
    setObjectName(QStringLiteral("selectAreaDialog"));
    AddCaption(this, Text::SelectInsertArea);
    setFixedSize(units().size(186, 92));

    m_ap = AddCaption(AddControl<QRadioButton>(this, "apRadio", {14, 12, 80, 10}), Text::ApCode);
    m_ap->setChecked(true);
    m_iap = AddCaption(AddControl<QRadioButton>(this, "iapRadio", {14, 28, 80, 10}), Text::IapData);

    auto* label = AddCaption(AddControl<QLabel>(this, "addressLabel", {26, 44, 50, 8}), Text::AddressHex);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_address = AddControl<QLineEdit>(this, "addressEdit", {78, 42, 50, 12});
    // The proposed address comes from defaultIapAddress for this flash size, shown as eight
    // uppercase hex digits: 0x1F000 shows as "0001F000".
    m_address->setText(
        QStringLiteral("%1").arg(burnix::defaultIapAddress(flashSize), 8, 16, QLatin1Char('0')).toUpper());
    m_address->setValidator(new HexDigitsValidator(m_address));
    m_address->setMaxLength(8);  // the address is a 32-bit number
    m_address->setEnabled(false);
    // The field follows the IAP button, enabled only while it is checked.
    connect(m_iap, &QRadioButton::toggled, m_address, &QLineEdit::setEnabled);

    m_clear = AddCaption(AddControl<QCheckBox>(this, "clearBufferCheck", {14, 62, 100, 10}), Text::ClearBuffer);
    m_clear->setChecked(true);

    auto* ok = AddCaption(AddControl<QPushButton>(this, "okButton", {129, 8, 50, 14}), Text::Ok);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = AddCaption(AddControl<QPushButton>(this, "cancelButton", {129, 26, 50, 14}), Text::Cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CSelectAreaDlg::accept()
{
    // The validator and the eight-digit limit keep the text within 32 bits; "1FC00" gives 0x1FC00,
    // and an empty field gives 0, because toUInt returns 0 when conversion fails.
    m_loadOffset = m_ap->isChecked() ? 0 : m_address->text().toUInt(nullptr, 16);
    m_clearBuffer = m_clear->isChecked();
    QDialog::accept();
}
