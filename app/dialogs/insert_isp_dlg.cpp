/*
 * Picks the loader that Insert ISP-code places: the part's default loader, or a file the operator
 * selects. The Load File button follows the user-defined radio button. accept writes the choice
 * and the path into the record only when the choice can be stored, and otherwise keeps the dialog
 * open.
 */
#include "app/dialogs/insert_isp_dlg.h"

#include "app/support/record_fields.h"
#include "app/support/user_dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Loader files, as the operator picks them; the descriptions are shown as they stand.
const QList<UserDialogs::FileFilter> kIspFilters = {
    {QStringLiteral("Inter Hex/Binary (*.hex; *.bin)"), {QStringLiteral("*.hex"), QStringLiteral("*.bin")}},
    {QStringLiteral("All Files (*.*)"), {QStringLiteral("*")}},
};

// Text stored as the loader path when the default loader is chosen.
const QString kDefaultIsp = QStringLiteral("Default ISP");

}  // namespace

CInsertISPDlg::CInsertISPDlg(JobRecord& record, burnix::Language language, QWidget* parent)
    : CTemplateDlg(language, parent), m_record(record)
{
    using burnix::Text;
    setObjectName(QStringLiteral("insertIspDialog"));
    AddCaption(this, Text::InsertIspCode);
    setFixedSize(units().size(189, 84));

    m_default = AddCaption(AddControl<QRadioButton>(this, "defaultIspRadio", {7, 7, 175, 10}), Text::DefaultIspCode);
    m_default->setChecked(true);
    auto* user = AddCaption(AddControl<QRadioButton>(this, "userIspRadio", {7, 23, 175, 10}), Text::UserIspCode);
    m_path = AddControl<QLineEdit>(this, "ispPathBox", {7, 39, 120, 14});
    // Read-only, so a path can only come from the file picker.
    m_path->setReadOnly(true);
    m_loadFile = AddCaption(AddControl<QPushButton>(this, "ispLoadFileButton", {132, 39, 50, 14}), Text::LoadFile);
    m_loadFile->setAutoDefault(false);
    m_loadFile->setEnabled(false);
    // Load File turns on with the user-defined option and off again when Default is picked. The
    // two radio buttons are exclusive.
    connect(user, &QRadioButton::toggled, m_loadFile, &QPushButton::setEnabled);
    connect(m_loadFile, &QPushButton::clicked, this, &CInsertISPDlg::onLoadFile);

    auto* ok = AddCaption(AddControl<QPushButton>(this, "okButton", {40, 62, 50, 14}), Text::Ok);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = AddCaption(AddControl<QPushButton>(this, "cancelButton", {98, 62, 50, 14}), Text::Cancel);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CInsertISPDlg::onLoadFile()
{
    const QString path = UserDialogs::getOpenFileName(this, TextOf(burnix::Text::LoadFile), kIspFilters);
    // A cancelled picker returns an empty path, and the path chosen before is kept.
    if (!path.isEmpty()) m_path->setText(path);
}

void CInsertISPDlg::accept()
{
    if (m_default->isChecked()) {
        m_record.ispCodeChoice = 0;
        setRecordText(m_record.ispCodePath, kDefaultIsp);
    } else {
        // No file chosen yet (or a path the record cannot hold): the dialog stays open.
        if (m_path->text().isEmpty() || !setRecordText(m_record.ispCodePath, m_path->text())) return;
        m_record.ispCodeChoice = 1;
    }
    QDialog::accept();
}
