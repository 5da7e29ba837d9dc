/*
 * Edits the off-line download's counter limit and serial-number scheme directly in the caller's
 * record. Each box's change handler converts, clamps and stores on every keystroke, rewriting the
 * box under a signal blocker when it corrects a value. The constructor fills the boxes through
 * those same handlers, so stale values are corrected on opening. Read Info calls the caller's
 * reader into m_info with the whole dialog disabled and shows the result in CReadInfoDlg; done
 * refuses to close during that call.
 */
#include "app/dialogs/off_line_mode_dlg.h"

#include "app/dialogs/read_info_dlg.h"
#include "app/support/hex_digits_validator.h"
#include "app/support/record_fields.h"
#include "common/codepage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

using burnix::Text;

namespace {

constexpr uint32_t kMaxCounterLimit = 65535;

// Eight upper-case hex digits, for example 0x1A2B gives "00001A2B".
QString hex8(uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

// The serial string's character filter: only text that the file code page can hold within the
// string's bytes gets in; a character that cannot is refused with the error beep.
class SerialStringValidator : public QValidator {
public:
    SerialStringValidator(size_t capacity, QObject* parent) : QValidator(parent), m_capacity(capacity) {}

    // Converts the whole text. A character the code page lacks, or a result longer than the
    // capacity, makes the edit Invalid, so QLineEdit rejects that keystroke.
    State validate(QString& input, int&) const override
    {
        const auto bytes = burnix::toFileCodepage(input.toStdString());
        if (bytes && bytes->size() <= m_capacity) return Acceptable;
        QApplication::beep();
        return Invalid;
    }

private:
    size_t m_capacity;
};

}  // namespace

// parts[record.bodyIndex] is read at once, so bodyIndex must already name one of the parts.
COffLineModeDlg::COffLineModeDlg(JobRecord& record, const BodyInfo* parts, int partCount, bool bufferEmpty,
                                 burnix::Language language, ReadInfo readInfo, QWidget* parent)
    : CTemplateDlg(language, parent),
      m_record(record),
      m_parts(parts),
      m_partCount(partCount),
      m_flashSize(parts[record.bodyIndex].flashSize),
      m_bufferEmpty(bufferEmpty),
      m_readInfo(std::move(readInfo))
{
    // -1 until a read fills it in.
    m_info.bodyIndex = -1;
    // The engine reports status through this pointer into the dialog's own word.
    m_info.statusWord = &m_infoStatus;

    setObjectName(QStringLiteral("offLineModeDialog"));
    AddCaption(this, Text::OffLineModeSetting);
    setFixedSize(units().size(181, 183));

    // Frames and fixed texts first: the boxes they hold are drawn above them.
    AddCaption(AddControl<QGroupBox>(this, "maxCounterGroup", {7, 7, 167, 37}), Text::MaxCounter);
    AddCaption(AddControl<QGroupBox>(this, "serialNumberGroup", {7, 48, 167, 105}), Text::SerialNumber);
    AddCaption(AddControl<QLabel>(this, "stringLabel", {19, 89, 68, 8}), Text::String);
    AddCaption(AddControl<QLabel>(this, "numberLabel", {95, 89, 68, 8}), Text::Number);
    AddCaption(AddControl<QLabel>(this, "startAddressLabel", {19, 120, 68, 8}), Text::StartAddress);
    AddCaption(AddControl<QLabel>(this, "endAddressLabel", {95, 120, 68, 8}), Text::EndAddress);
    for (const auto& [name, place] : {std::pair{"numberPrefixLabel", DialogRect{93, 99, 70, 14}},
                                      std::pair{"startAddressPrefixLabel", DialogRect{18, 128, 70, 14}},
                                      std::pair{"endAddressPrefixLabel", DialogRect{93, 128, 70, 14}}}) {
        auto* prefix = AddControl<QLabel>(this, name, place);
        prefix->setText(QStringLiteral("0x"));
        prefix->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    m_maxCounter = AddControl<QLineEdit>(this, "maxCounterEdit", {17, 20, 146, 14});
    m_maxCounter->setAlignment(Qt::AlignCenter);
    // Digits only; values above the limit are corrected in onMaxCounterChanged.
    m_maxCounter->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    m_enableSerial =
        AddCaption(AddControl<QCheckBox>(this, "enableSerialCheck", {17, 61, 145, 10}), Text::EnableSerialNumber);
    m_autoIncrement =
        AddCaption(AddControl<QCheckBox>(this, "autoIncrementCheck", {17, 75, 145, 10}), Text::AutoIncrementNumber);
    m_serialString = AddControl<QLineEdit>(this, "serialStringEdit", {17, 99, 70, 14});
    // Limits characters only; SerialStringValidator does the real byte count.
    m_serialString->setMaxLength(sizeof m_record.serialString);
    m_serialString->setValidator(new SerialStringValidator(sizeof m_record.serialString, this));
    m_serialNumber = AddControl<QLineEdit>(this, "serialNumberEdit", {103, 100, 59, 12});
    m_startAddress = AddControl<QLineEdit>(this, "startAddressEdit", {28, 129, 59, 12});
    for (QLineEdit* hex : {m_serialNumber, m_startAddress}) {
        hex->setMaxLength(8);
        hex->setValidator(new HexDigitsValidator(hex));
    }
    m_endAddress = AddControl<QLineEdit>(this, "endAddressEdit", {103, 129, 59, 12});
    m_endAddress->setReadOnly(true);

    auto* readInfoButton =
        AddCaption(AddControl<QPushButton>(this, "readInfoButton", {8, 162, 50, 14}), Text::ReadInfo);
    readInfoButton->setAutoDefault(false);
    m_ok = AddCaption(AddControl<QPushButton>(this, "okButton", {66, 162, 50, 14}), Text::Ok);
    m_ok->setDefault(true);
    auto* cancel = AddCaption(AddControl<QPushButton>(this, "cancelButton", {124, 162, 50, 14}), Text::Cancel);
    cancel->setAutoDefault(false);

    connect(m_enableSerial, &QCheckBox::clicked, this, &COffLineModeDlg::onEnableSerialClicked);
    connect(m_autoIncrement, &QCheckBox::clicked, this, [this](bool checked) {
        // Bit 2 of serialFlags is auto-increment; the other bits are kept.
        m_record.serialFlags = static_cast<uint8_t>(checked ? m_record.serialFlags | 2 : m_record.serialFlags & ~2);
    });
    connect(m_maxCounter, &QLineEdit::textChanged, this, &COffLineModeDlg::onMaxCounterChanged);
    connect(m_serialString, &QLineEdit::textChanged, this, &COffLineModeDlg::onSerialStringChanged);
    connect(m_serialNumber, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_record.serialNumber = text.toUInt(nullptr, 16); });
    connect(m_startAddress, &QLineEdit::textChanged, this, &COffLineModeDlg::onStartAddressChanged);
    connect(readInfoButton, &QPushButton::clicked, this, &COffLineModeDlg::onReadInfo);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Nothing to download without code.
    for (QWidget* control :
         {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_maxCounter), static_cast<QWidget*>(m_enableSerial),
          static_cast<QWidget*>(m_autoIncrement), static_cast<QWidget*>(m_serialString),
          static_cast<QWidget*>(m_serialNumber), static_cast<QWidget*>(m_startAddress)})
        control->setEnabled(!m_bufferEmpty);

    // The boxes are filled through their change handlers, as typing would fill them: a start
    // address left from a part with more flash is corrected at once.
    m_maxCounter->setText(QString::number(m_record.maxCounter));
    m_serialString->setText(
        QString::fromStdString(burnix::fromFileCodepage(paddedBytes(m_record.serialString).toStdString())));
    m_serialNumber->setText(hex8(m_record.serialNumber));
    m_startAddress->setText(hex8(m_record.serialAddress));
    // setChecked does not emit clicked, so the flag bits are not rewritten here.
    m_enableSerial->setChecked(m_record.serialFlags & 1);
    m_autoIncrement->setChecked(m_record.serialFlags & 2);
    // Once the dialog runs, the serial controls follow "Enable Serial Number".
    QMetaObject::invokeMethod(this, &COffLineModeDlg::onEnableSerialClicked, Qt::QueuedConnection);
}

void COffLineModeDlg::onEnableSerialClicked()
{
    const bool enabled = m_enableSerial->isChecked();
    // Bit 1 of serialFlags is enable; the other bits are kept.
    m_record.serialFlags = static_cast<uint8_t>(enabled ? m_record.serialFlags | 1 : m_record.serialFlags & ~1);
    for (QWidget* control : {static_cast<QWidget*>(m_autoIncrement), static_cast<QWidget*>(m_serialString),
                             static_cast<QWidget*>(m_serialNumber), static_cast<QWidget*>(m_startAddress),
                             static_cast<QWidget*>(m_endAddress)})
        control->setEnabled(enabled);
}

void COffLineModeDlg::onMaxCounterChanged(const QString& text)
{
    bool ok = true;
    // An empty box stores 0. Non-digits cannot get in, so ok fails only on a number too large for
    // 64 bits, which is clamped too. For example, "70000" becomes 65535 with a beep.
    qulonglong value = text.isEmpty() ? 0 : text.toULongLong(&ok);
    if (!ok || value > kMaxCounterLimit) {
        value = kMaxCounterLimit;
        // Blocks the box's signals so that the corrected text does not call this handler again.
        const QSignalBlocker quiet(m_maxCounter);
        m_maxCounter->setText(QString::number(value));
        QApplication::beep();
    }
    m_record.maxCounter = static_cast<uint16_t>(value);
}

void COffLineModeDlg::onSerialStringChanged(const QString& text)
{
    // The filter lets in only text the code page holds; should the record's own bytes not read
    // back as such, they stay as they are.
    const auto bytes = burnix::toFileCodepage(text.toStdString(), sizeof m_record.serialString);
    if (bytes) setPaddedBytes(m_record.serialString, QByteArray::fromStdString(*bytes));
}

// The 16 serial bytes lie within flash and, once all eight digits are typed, start on a 4-byte
// boundary.
void COffLineModeDlg::onStartAddressChanged(const QString& text)
{
    uint32_t value = text.toUInt(nullptr, 16);  // an empty box reads as 0
    QString shown = text;
    // For example, with 0x10000 bytes of flash the last start is 0xFFF0, and "0001FFFF" is shown
    // as 0000FFF0.
    const uint32_t last = m_flashSize - 16;
    if (value > last) {
        value = last;
        shown = hex8(value);
        QApplication::beep();
    }
    // Alignment is enforced only on eight digits, so "103" stays 0x103 while typing; "00000103"
    // becomes 00000100.
    if (shown.size() == 8 && value % 4 != 0) {
        value &= ~3u;
        shown = hex8(value);
        QApplication::beep();
    }
    if (shown != text) {
        const QSignalBlocker quiet(m_startAddress);
        m_startAddress->setText(shown);
    }
    m_record.serialAddress = value;
    // The end address covers the 16 serial bytes, for example 0x100 ends at 0x10F.
    m_endAddress->setText(hex8(value + 15));
}

void COffLineModeDlg::onReadInfo()
{
    if (m_reading || !m_readInfo) return;
    m_reading = true;
    // Disables the whole dialog so that no edit or button reaches the record while the reader
    // runs.
    setEnabled(false);
    const uint16_t code = m_readInfo(m_info);
    setEnabled(true);
    m_reading = false;
    if (code != BURNIX_PASS) return;  // the log says why
    // Shows the writer's project read into m_info, never the main record.
    CReadInfoDlg info(m_info, m_parts, m_partCount, language(), this);
    info.exec();
}

void COffLineModeDlg::accept()
{
    // OK is disabled with an empty buffer, but Enter could still reach here, so the guard is
    // repeated.
    if (m_bufferEmpty) return;
    QDialog::accept();
}

void COffLineModeDlg::done(int result)
{
    if (m_reading) return;  // the engine still writes into the dialog's record
    QDialog::done(result);
}
