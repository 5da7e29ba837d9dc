/*
 * Builds a fixed-size, read-only dialog from a job record and the catalogue entry it names. Each
 * field becomes a label beside a read-only line edit, and the serial and option flags become
 * disabled check boxes, all placed in dialog units. The part is looked up by the record's
 * bodyIndex. When that index matches no entry, the part row shows the unknown-part text and the
 * option slots stay blank, though their controls are still made. Every control is created and
 * filled in the constructor and not touched afterwards.
 */
#include "app/dialogs/read_info_dlg.h"

#include "app/shell/options_panel.h"
#include "app/support/record_fields.h"
#include "common/codepage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using burnix::Text;

namespace {

// A slot whose catalogue name equals this text is unused, and its label and box are left blank.
const QString kNotAvailable = QStringLiteral("NA");

// Eight uppercase hex digits after a lowercase prefix, since toUpper applies to the digits only:
// 255 gives "0x000000FF".
QString hex8(uint32_t value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// A null pointer from the catalogue or the record becomes an empty string.
QString textOf(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

}  // namespace

CReadInfoDlg::CReadInfoDlg(const JobRecord& info, const BodyInfo* parts, int partCount, burnix::Language language,
                           QWidget* parent)
    : CTemplateDlg(language, parent)
{
    setObjectName(QStringLiteral("readInfoDialog"));
    AddCaption(this, Text::ReadInfo);
    setFixedSize(units().size(485, 324));
    // Null when the record's index is negative or not below partCount, so every later use of part
    // checks it first.
    const BodyInfo* part = info.bodyIndex >= 0 && info.bodyIndex < partCount ? &parts[info.bodyIndex] : nullptr;

    // Frames first: the rows they hold are drawn above them.
    AddCaption(AddControl<QGroupBox>(this, "infoStoCodeGroup", {7, 24, 231, 65}), Text::StoCode);
    AddCaption(AddControl<QGroupBox>(this, "infoSerialNumberGroup", {7, 93, 231, 115}), Text::SerialNumber);
    AddCaption(AddControl<QGroupBox>(this, "infoMaxCounterGroup", {7, 212, 231, 49}), Text::MaxCounter);
    AddCaption(AddControl<QGroupBox>(this, "infoHwOptionGroup", {246, 7, 232, 309}), Text::HwOption);
    AddControl<QGroupBox>(this, "infoTrimGroup", {7, 266, 231, 49})->setTitle(QStringLiteral("Trim Frequency"));

    // A row at the left: a right-aligned label 60 units wide at x 20 and its value box at x 80.
    const auto row = [this](const char* name, int y, Text caption, CaptionForm form, const QString& value) {
        // Controls are named from `name` with a Label or Value suffix, so "infoSize" gives
        // infoSizeLabel and infoSizeValue.
        auto* label =
            AddCaption(AddControl<QLabel>(this, QStringLiteral("%1Label").arg(QLatin1String(name)), {20, y, 60, 8}),
                       caption, form);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The box starts two units above the label and is 14 units tall against the label's 8, so
        // the label's line falls inside the box.
        auto* box =
            AddControl<QLineEdit>(this, QStringLiteral("%1Value").arg(QLatin1String(name)), {80, y - 2, 150, 14});
        box->setReadOnly(true);
        box->setText(value);
    };
    row("infoPartNo", 9, Text::PartNo, CaptionForm::Plain, part ? textOf(part->partName) : TextOf(Text::UnknownPart));
    row("infoStartAddress", 37, Text::StartAddress, CaptionForm::Label, hex8(info.imageAddress));
    row("infoSize", 53, Text::Size, CaptionForm::Label, QString::number(info.codeLength));
    // At least four hex digits, without the prefix the addresses carry; a larger checksum shows
    // all its digits.
    row("infoCheckSum", 69, Text::CheckSum, CaptionForm::Plain,
        QStringLiteral("%1").arg(info.imageChecksum, 4, 16, QLatin1Char('0')).toUpper());
    row("infoAddress", 140, Text::Address, CaptionForm::Label, hex8(info.serialAddress));
    // The serial string's bytes, padded by paddedBytes, are converted from the file codepage
    // before display.
    row("infoString", 156, Text::String, CaptionForm::Label,
        QString::fromStdString(burnix::fromFileCodepage(paddedBytes(info.serialString).toStdString())));
    row("infoNumber", 172, Text::Number, CaptionForm::Label, hex8(info.serialNumber));
    row("infoCurrentNumber", 188, Text::CurrentNumber, CaptionForm::Label, hex8(info.currentNumber));
    row("infoMaxCounter", 226, Text::MaxCounter, CaptionForm::Label, QString::number(info.maxCounter));
    row("infoCurrentCounter", 242, Text::CurrentCounter, CaptionForm::Label, QString::number(info.currentCounter));

    // The two serial flags: a disabled check box and its label beside it.
    const auto flag = [this](const char* name, int y, Text caption, bool set) {
        auto* box = AddControl<QCheckBox>(this, QStringLiteral("%1Check").arg(QLatin1String(name)), {26, y, 10, 10});
        box->setChecked(set);
        box->setEnabled(false);
        AddCaption(AddControl<QLabel>(this, QStringLiteral("%1Label").arg(QLatin1String(name)), {38, y + 1, 150, 8}),
                   caption);
    };
    // Bit 0 of serialFlags drives the enable box and bit 1 the auto-increment box; other bits are
    // not shown.
    flag("infoEnableSerial", 108, Text::EnableSerialNumber, info.serialFlags & 1);
    flag("infoAutoIncrement", 124, Text::AutoIncrementNumber, info.serialFlags & 2);

    // The option values and flags under the part's own names; a slot named "NA" shows nothing.
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        // Both controls are made for every slot, so the layout is the same whatever part is shown;
        // slot k sits 16 units below slot k-1, so slot 2's label is at y 54.
        auto* label = AddControl<QLabel>(this, QStringLiteral("infoValueLabel%1").arg(k), {256, 22 + 16 * k, 60, 8});
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* box = AddControl<QLineEdit>(this, QStringLiteral("infoValue%1").arg(k), {317, 20 + 16 * k, 150, 14});
        box->setReadOnly(true);
        // Without a part, or for a slot named "NA", the label and the box stay empty.
        if (!part || textOf(part->valueItems[k].name) == kNotAvailable) continue;
        const BodyValueItem& item = part->valueItems[k];
        const uint32_t value = info.valueOptions[k];
        label->setText(QStringLiteral("%1 : ").arg(textOf(item.name)));
        // A value the item has no text for shows as its decimal number.
        box->setText(COptionsPanel::valueText(item, value, QString::number(value)));
    }
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        // Flag rows step 13 units down from y 125, so flag 3 sits at y 164.
        auto* box = AddControl<QCheckBox>(this, QStringLiteral("infoOption%1").arg(j), {269, 125 + 13 * j, 10, 10});
        box->setEnabled(false);
        auto* label = AddControl<QLabel>(this, QStringLiteral("infoOptionLabel%1").arg(j), {281, 126 + 13 * j, 80, 8});
        if (!part || textOf(part->optionItems[j].name) == kNotAvailable) continue;
        label->setText(textOf(part->optionItems[j].name));
        // Any nonzero flag value counts as set.
        box->setChecked(info.optionFlags[j] != 0);
    }

    // The trim settings are the writer's own: their rows are there, their values are not shown.
    AddControl<QCheckBox>(this, "infoTrimCheck", {26, 280, 10, 10})->setEnabled(false);
    AddControl<QLabel>(this, "infoTrimCheckLabel", {38, 281, 150, 8})->setText(QStringLiteral("Enable Trim Frequency"));
    auto* trimIndex = AddControl<QLabel>(this, "infoTrimIndexLabel", {20, 296, 60, 8});
    trimIndex->setText(QStringLiteral("Trim Index : "));
    trimIndex->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddControl<QLineEdit>(this, "infoTrimIndexValue", {80, 294, 150, 14})->setReadOnly(true);
}
