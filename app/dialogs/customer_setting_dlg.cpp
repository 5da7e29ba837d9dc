/*
 * Edits a project's 16-byte customer string in place. Each keystroke rewrites the caller's array
 * through setPaddedBytes, and OK only closes the dialog.
 */
#include "app/dialogs/customer_setting_dlg.h"

#include "app/support/record_fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

CCustomerSettingDlg::CCustomerSettingDlg(uint8_t (&customerString)[16], burnix::Language language, QWidget* parent)
    : CTemplateDlg(language, parent), m_string(customerString)
{
    using burnix::Text;
    setObjectName(QStringLiteral("customerSettingDialog"));
    AddCaption(this, Text::CustomerString);
    setFixedSize(units().size(180, 52));

    auto* label = AddCaption(AddControl<QLabel>(this, "customerStringLabel", {7, 10, 76, 8}), Text::CustomerString,
                             CaptionForm::Label);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* edit = AddControl<QLineEdit>(this, "customerStringEdit", {86, 8, 87, 14});
    // Sixteen characters, one per byte. The validator lets through only "!" to "~", each of which
    // is a single Latin-1 byte.
    edit->setMaxLength(16);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[!-~]*")), edit));
    // One character per byte, as the project file holds them.
    edit->setText(QString::fromLatin1(paddedBytes(m_string)));
    // textEdited rather than textChanged, so the setText above does not rewrite the array when the
    // dialog opens.
    connect(edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { setPaddedBytes(m_string, text.toLatin1()); });

    auto* ok = AddCaption(AddControl<QPushButton>(this, "okButton", {65, 30, 50, 14}), Text::Ok);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
