#include "app/dialogs/generate_form_dlg.h"

#include "app/support/record_fields.h"
#include "app/support/user_dialogs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The record's text fields hold UTF-8: this many characters always fit, whatever their script.
constexpr int kMaxCharacters = (BURNIX_NAME_MAX - 1) / 4;

}  // namespace

CGenerateFormDlg::CGenerateFormDlg(JobRecord& record, burnix::Language language, QWidget* parent)
    : CTemplateDlg(language, parent), m_record(record)
{
    using burnix::Text;
    setObjectName(QStringLiteral("generateFormDialog"));
    setWindowTitle(QString());
    setFixedSize(units().size(227, 138));

    auto* question =
        AddCaption(AddControl<QLabel>(this, "formQuestionText", {7, 15, 213, 34}), Text::RequestFormQuestion);
    question->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    question->setWordWrap(true);

    // Builds a right-aligned caption and a length-limited box. The label sits 3 units below the
    // box's top so that its 8-unit text centres against the 14-unit box.
    const auto row = [this](const char* labelName, const char* editName, int y, Text caption) {
        auto* label = AddCaption(AddControl<QLabel>(this, labelName, {14, y + 3, 41, 8}), caption);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = AddControl<QLineEdit>(this, editName, {57, y, 134, 14});
        edit->setMaxLength(kMaxCharacters);
        return edit;
    };
    m_to = row("toLabel", "toEdit", 56, Text::To);
    m_from = row("fromLabel", "fromEdit", 74, Text::From);
    m_partNo = row("partNoLabel", "partNoEdit", 92, Text::PartNoForm);

    auto* ok = AddCaption(AddControl<QPushButton>(this, "okButton", {51, 117, 50, 14}), Text::Ok);
    ok->setDefault(true);
    // Connected to this class's own accept, so the part-number check runs before the dialog
    // closes.
    connect(ok, &QPushButton::clicked, this, &CGenerateFormDlg::accept);
    auto* cancel = AddCaption(AddControl<QPushButton>(this, "cancelButton", {126, 117, 50, 14}), Text::Cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CGenerateFormDlg::accept()
{
    // Only the part number is required; To and From may stay empty. On failure nothing is written
    // to the record.
    if (m_partNo->text().isEmpty()) {
        UserDialogs::showMessage(this, QMessageBox::Warning, QString(), TextOf(burnix::Text::PartNoIsEmpty));
        m_partNo->setFocus();
        return;
    }
    // All three fields are written only here, so Cancel leaves the record as it was.
    setRecordText(m_record.formPartNo, m_partNo->text());
    setRecordText(m_record.formTo, m_to->text());
    setRecordText(m_record.formFrom, m_from->text());
    QDialog::accept();
}
