#include "app/dialogs/select_area_dlg.h"

#include "app/shell/dialog_units.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

namespace {

// Hexadecimal digits only; what is typed appears in upper case.
class HexDigitsValidator : public QRegularExpressionValidator {
public:
    explicit HexDigitsValidator(QObject* parent)
        : QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), parent)
    {
    }
    State validate(QString& input, int& pos) const override
    {
        input = input.toUpper();
        return QRegularExpressionValidator::validate(input, pos);
    }
};

}  // namespace

CSelectAreaDlg::CSelectAreaDlg(uint32_t flashSize, burnix::Language language, QWidget* parent) : QDialog(parent)
{
    using burnix::Text;
    const auto text = [language](Text t) { return QString::fromUtf8(burnix::TextOf(t, language)); };
    const DialogUnits du(font());
    setObjectName(QStringLiteral("selectAreaDialog"));
    setWindowTitle(text(Text::SelectInsertArea));
    setFixedSize(du.size(186, 92));

    m_ap = new QRadioButton(text(Text::ApCode), this);
    m_ap->setObjectName(QStringLiteral("apRadio"));
    m_ap->setGeometry(du.rect(14, 12, 80, 10));
    m_ap->setChecked(true);
    m_iap = new QRadioButton(text(Text::IapData), this);
    m_iap->setObjectName(QStringLiteral("iapRadio"));
    m_iap->setGeometry(du.rect(14, 28, 80, 10));

    auto* label = new QLabel(text(Text::AddressHex), this);
    label->setObjectName(QStringLiteral("addressLabel"));
    label->setGeometry(du.rect(26, 44, 50, 8));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_address = new QLineEdit(QStringLiteral("%1").arg(flashSize - 0x1400u, 8, 16, QLatin1Char('0')).toUpper(), this);
    m_address->setObjectName(QStringLiteral("addressEdit"));
    m_address->setGeometry(du.rect(78, 42, 50, 12));
    m_address->setValidator(new HexDigitsValidator(m_address));
    m_address->setMaxLength(8);  // the address is a 32-bit number
    m_address->setEnabled(false);
    connect(m_iap, &QRadioButton::toggled, m_address, &QLineEdit::setEnabled);

    m_clear = new QCheckBox(text(Text::ClearBuffer), this);
    m_clear->setObjectName(QStringLiteral("clearBufferCheck"));
    m_clear->setGeometry(du.rect(14, 62, 100, 10));
    m_clear->setChecked(true);

    auto* ok = new QPushButton(text(Text::Ok), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(du.rect(129, 8, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(text(Text::Cancel), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setGeometry(du.rect(129, 26, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CSelectAreaDlg::accept()
{
    m_loadOffset = m_ap->isChecked() ? 0 : m_address->text().toUInt(nullptr, 16);
    m_clearBuffer = m_clear->isChecked();
    QDialog::accept();
}
