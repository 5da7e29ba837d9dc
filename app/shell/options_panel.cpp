/*
 * Builds the H/W Option panel's controls at fixed dialog-unit places and fills them from one
 * BodyInfo part. Each value row's list comes from its item's description: either comma-separated
 * entries, or, for ISP/IAP memory rows, a kilobyte scale sized from flashSize. Each choice the
 * operator makes in the Set column is written into the shared JobRecord. An ISP memory choice
 * rebuilds the IAP list so that the two together fit the flash. A flag can also enable or disable
 * the value list that its reserved word names. Until SetUpForPart has run, limitIapToIsp and
 * ShowRecordOptions do nothing and no flag governs a list.
 */
#include "app/shell/options_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// An item name that marks a row the part does not have; such rows stay empty and disabled.
const QString kNotAvailable = QStringLiteral("NA");
const QString kIspMemory = QStringLiteral("ISP-memory");
const QString kIapMemory = QStringLiteral("IAP-memory");
// Descriptions picking the memory scale: this one steps by 1 k over flashSize / 1024, the next by
// 0.5 k over flashSize / 512.
const QString kWholeKiB = QStringLiteral("ISP-IAP-SET01");
const QString kHalfKiB = QStringLiteral("ISP-IAP-SET02");

// Places of the four value rows (group boxes) and of the first flag row, in dialog units.
constexpr int kValueGroupX[BURNIX_VALUE_SLOTS] = {15, 151, 15, 151};
// Rows 0 and 1 share the upper line and rows 2 and 3 the lower one, giving a two-by-two grid.
constexpr int kValueGroupY[BURNIX_VALUE_SLOTS] = {231, 231, 278, 278};
constexpr int kFlagTop = 220;
// Each flag row lies 12 units below the one before it.
constexpr int kFlagStep = 12;

// A null pointer reads as an empty string.
QString textOf(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

// The object name of a row's control: its stem and the row's number.
QString numberedName(const char* stem, int row) { return QString::fromLatin1(stem) + QString::number(row); }

// Memory rows are recognised by their item name alone.
bool isMemoryRow(const QString& name) { return name == kIspMemory || name == kIapMemory; }

// The comma-separated description, at most 255 characters of it, as list entries.
QStringList listPieces(const QString& description) { return description.left(255).split(QLatin1Char(',')); }

}  // namespace

COptionsPanel::COptionsPanel(QWidget* host, const DialogUnits& du, JobRecord& record) : QObject(host), m_record(record)
{
    m_group = placeControl<QGroupBox>(host, du, "hwOptionGroup", kFrame);

    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        const int gx = kValueGroupX[k];
        const int gy = kValueGroupY[k];
        // Gives object names such as "valueSet2".
        const auto name = [k](const char* stem) { return numberedName(stem, k); };
        m_valueGroups[k] = placeControl<QGroupBox>(host, du, name("valueGroup"), {gx, gy, 129, 44});
        m_valueSetLabels[k] = placeControl<QLabel>(host, du, name("valueSetLabel"), {gx + 7, gy + 14, 22, 8});
        m_valueLists[k] = placeControl<QComboBox>(host, du, name("valueSet"), {gx + 30, gy + 11, 92, 13});
        m_valueLists[k]->setMaxVisibleItems(20);
        m_valueNowLabels[k] = placeControl<QLabel>(host, du, name("valueNowLabel"), {gx + 7, gy + 29, 22, 8});
        m_valueNow[k] = placeControl<QLineEdit>(host, du, name("valueNow"), {gx + 30, gy + 27, 92, 12});
        m_valueNow[k]->setReadOnly(true);
        // Read-only and click-focus only, so Tab skips the Now column, in keeping with tabStops.
        m_valueNow[k]->setFocusPolicy(Qt::ClickFocus);
        // activated fires only on the operator's choice, not on setCurrentIndex, which is why
        // SetUpForPart calls onValueSelected itself.
        connect(m_valueLists[k], &QComboBox::activated, this, [this, k] { onValueSelected(k); });
    }

    m_setHead = placeControl<QLabel>(host, du, "setHead", {280, 212, 18, 8});
    m_nowHead = placeControl<QLabel>(host, du, "nowHead", {299, 212, 18, 8});
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        const int y = kFlagTop + j * kFlagStep;
        const auto name = [j](const char* stem) { return numberedName(stem, j); };
        m_flagSet[j] = placeControl<QCheckBox>(host, du, name("flagSet"), {288, y, 10, 10});
        m_flagNow[j] = placeControl<QCheckBox>(host, du, name("flagNow"), {300, y, 10, 10});
        // The Now column is for display only.
        m_flagNow[j]->setEnabled(false);
        m_flagNames[j] = placeControl<QLabel>(host, du, name("flagName"), {312, y + 1, 60, 8});
        // clicked likewise fires only for the operator, not for setChecked.
        connect(m_flagSet[j], &QCheckBox::clicked, this, [this, j] { onFlagClicked(j); });
    }
}

void COptionsPanel::ApplyLanguage(burnix::Language language)
{
    const QString set = QString::fromUtf8(burnix::TextOf(burnix::Text::Set, language));
    const QString now = QString::fromUtf8(burnix::TextOf(burnix::Text::Now, language));
    m_group->setTitle(QString::fromUtf8(burnix::TextOf(burnix::Text::HwOption, language)));
    m_setHead->setText(set);
    m_nowHead->setText(now);
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        m_valueSetLabels[k]->setText(set);
        m_valueNowLabels[k]->setText(now);
    }
}

QList<QWidget*> COptionsPanel::tabStops() const
{
    // Value lists first, in row order, then the Set flags.
    QList<QWidget*> stops(m_valueLists.begin(), m_valueLists.end());
    stops.append(QList<QWidget*>(m_flagSet.begin(), m_flagSet.end()));
    return stops;
}

// Gives lastIndex + 1 entries starting at 0; for example, flashSize 4096 gives "0 k".."4 k" on the
// whole scale and "0.0 k".."4.0 k" on the half scale (lastIndex 8). A negative lastIndex gives an
// empty list.
QStringList COptionsPanel::memoryChoices(const QString& description, int lastIndex)
{
    QStringList choices;
    for (int n = 0; n <= lastIndex; ++n) {
        if (description == kWholeKiB)
            choices << QStringLiteral("%1 k").arg(n);
        else
            choices << QStringLiteral("%1 k").arg(0.5 * n, 0, 'f', 1);
    }
    return choices;
}

QStringList COptionsPanel::choicesOf(const BodyValueItem& item, uint32_t flashSize)
{
    const QString name = textOf(item.name);
    const QString description = textOf(item.description);
    if (name == kNotAvailable) return {};
    if (!isMemoryRow(name)) return listPieces(description);
    if (description == kWholeKiB) return memoryChoices(description, static_cast<int>(flashSize / 1024));
    if (description == kHalfKiB) return memoryChoices(description, static_cast<int>(flashSize / 512));
    // A memory row with any other description has no choices.
    return {};
}

// Memory values are formatted directly, with no bound check: half scale value 3 gives "1.5 k". A
// memory row of any other kind falls through to the list lookup.
QString COptionsPanel::valueText(const BodyValueItem& item, uint32_t value, const QString& unlisted)
{
    const QString name = textOf(item.name);
    const QString description = textOf(item.description);
    if (isMemoryRow(name)) {
        if (description == kWholeKiB) return QStringLiteral("%1 k").arg(value);
        if (description == kHalfKiB) return QStringLiteral("%1 k").arg(0.5 * value, 0, 'f', 1);
    }
    const QStringList pieces = listPieces(description);
    // Values past the list's end show `unlisted`.
    return value < static_cast<uint32_t>(pieces.size()) ? pieces[static_cast<qsizetype>(value)] : unlisted;
}

void COptionsPanel::SetUpForPart(const BodyInfo& part)
{
    // A copy is kept for limitIapToIsp, onFlagClicked and ShowRecordOptions.
    m_part = part;
    m_hasPart = true;
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        const BodyValueItem& item = part.valueItems[k];
        const QString name = textOf(item.name);
        const bool available = name != kNotAvailable;
        // Every row's record value is reset, NA rows included, so nothing from the previous part
        // lingers.
        m_record.valueOptions[k] = 0;
        QComboBox* list = m_valueLists[k];
        list->clear();
        m_valueGroups[k]->setTitle(available ? name : kNotAvailable);
        for (QWidget* control :
             {static_cast<QWidget*>(m_valueGroups[k]), static_cast<QWidget*>(list),
              static_cast<QWidget*>(m_valueSetLabels[k]), static_cast<QWidget*>(m_valueNowLabels[k])})
            control->setEnabled(available);
        if (!available) continue;
        list->addItems(choicesOf(item, part.flashSize));
        // A default past the list's end selects nothing (-1); onValueSelected then stores 0.
        const int index = item.value < static_cast<uint32_t>(list->count()) ? static_cast<int>(item.value) : -1;
        list->setCurrentIndex(index);
    }
    // The selections take effect once every list is filled, in row order, so that an ISP row
    // limits an IAP row below it just as it limits one above it.
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k)
        if (textOf(part.valueItems[k].name) != kNotAvailable) onValueSelected(k);

    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        const BodyOptionItem& item = part.optionItems[j];
        const QString name = textOf(item.name);
        QCheckBox* box = m_flagSet[j];
        // Flags are reset in the record and on screen first; NA rows keep this cleared state.
        m_record.optionFlags[j] = 0;
        box->setChecked(false);
        if (name == kNotAvailable) {
            box->setEnabled(false);
            m_flagNames[j]->setEnabled(false);
            m_flagNames[j]->clear();
            box->setToolTip(QString());
            m_flagNames[j]->setToolTip(QString());
            continue;
        }
        box->setEnabled(true);
        box->setChecked(item.defaultFlag != 0);
        m_flagNames[j]->setEnabled(true);
        m_flagNames[j]->setText(name);
        box->setToolTip(textOf(item.description));
        m_flagNames[j]->setToolTip(textOf(item.description));
        // Stores the default in the record and applies any list it governs. This runs after the
        // value rows, so an unchecked governing flag leaves its list disabled.
        onFlagClicked(j);
    }
}

void COptionsPanel::onValueSelected(int row)
{
    // A list with nothing selected leaves 0 in the record rather than an index of -1.
    m_record.valueOptions[row] = static_cast<uint32_t>(std::max(0, m_valueLists[row]->currentIndex()));
    // The ISP row is found by the group title, which SetUpForPart set to the item name.
    if (m_valueGroups[row]->title() == kIspMemory) limitIapToIsp(m_valueLists[row]->currentIndex());
}

// ISP and IAP memory share the flash: the IAP list offers only what the ISP choice leaves.
void COptionsPanel::limitIapToIsp(int ispIndex)
{
    // No part yet means there is no IAP row to find.
    if (!m_hasPart) return;
    int iapRow = -1;
    // Only the first IAP row is limited.
    for (int k = 0; k < BURNIX_VALUE_SLOTS && iapRow < 0; ++k)
        if (textOf(m_part.valueItems[k].name) == kIapMemory) iapRow = k;
    if (iapRow < 0) return;

    QComboBox* iap = m_valueLists[iapRow];
    // The IAP choice made before the rebuild; an empty selection counts as 0.
    int remembered = std::max(0, iap->currentIndex());
    const QString description = textOf(m_part.valueItems[iapRow].description);
    // An unselected ISP list counts as taking no memory.
    const int n = std::max(0, ispIndex);
    int lastIndex;
    // Example: flashSize 8192 on the whole scale with ISP index 3 gives lastIndex 8 - 3 = 5, so
    // the IAP list offers "0 k".."5 k", and an earlier IAP index of 7 drops to 5.
    if (description == kWholeKiB)
        lastIndex = static_cast<int>(m_part.flashSize / 1024) - n;
    else if (description == kHalfKiB)
        lastIndex = static_cast<int>(m_part.flashSize / 512) - n;
    else
        lastIndex = -1;
    iap->clear();
    if (description == kWholeKiB || description == kHalfKiB) {
        iap->addItems(memoryChoices(description, lastIndex));
        remembered = std::min(remembered, lastIndex);
    }
    iap->setCurrentIndex(remembered);
    // Writes the rebuilt IAP selection into the record; the IAP row's title is not ISP, so this
    // call does not recurse.
    onValueSelected(iapRow);
}

void COptionsPanel::onFlagClicked(int row)
{
    const bool checked = m_flagSet[row]->isChecked();
    m_record.optionFlags[row] = checked ? 1 : 0;
    // A flag may govern one of the value lists (its reserved word names the list, 1 = the first).
    const uint32_t governed = m_hasPart ? m_part.optionItems[row].reserved : 0;
    if (governed >= 1 && governed <= BURNIX_VALUE_SLOTS) m_valueLists[governed - 1]->setEnabled(checked);
}

void COptionsPanel::ShowRecordOptions(const JobRecord& record, Column column)
{
    if (!m_hasPart) return;
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        const BodyValueItem& item = m_part.valueItems[k];
        if (textOf(item.name) == kNotAvailable) continue;
        if (column == Column::Set) {
            // Signals are blocked while the index is set, and the IAP list is not rebuilt here.
            const QSignalBlocker quiet(m_valueLists[k]);
            const uint32_t value = record.valueOptions[k];
            m_valueLists[k]->setCurrentIndex(value < uint32_t(m_valueLists[k]->count()) ? int(value) : -1);
        } else {
            // With the default empty `unlisted`, an out-of-list value shows blank.
            m_valueNow[k]->setText(valueText(item, record.valueOptions[k]));
        }
    }
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        if (textOf(m_part.optionItems[j].name) == kNotAvailable) continue;
        // Flags are written only into the chosen column's boxes.
        QCheckBox* box = column == Column::Set ? m_flagSet[j] : m_flagNow[j];
        const QSignalBlocker quiet(box);
        box->setChecked(record.optionFlags[j] != 0);
    }
}

void COptionsPanel::ClearNowColumn()
{
    for (QLineEdit* box : m_valueNow) box->clear();
    for (QCheckBox* box : m_flagNow) box->setChecked(false);
}

void COptionsPanel::SetLocked(bool locked)
{
    // Without this check, a second lock would save the already disabled states and unlocking could
    // never enable them again.
    if (locked == m_locked) return;
    m_locked = locked;
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        // States are saved only when locking; unlocking restores them, which also brings back any
        // enabling done by governing flags.
        if (locked) m_valueListsEnabled[k] = m_valueLists[k]->isEnabled();
        m_valueLists[k]->setEnabled(!locked && m_valueListsEnabled[k]);
    }
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        if (locked) m_flagSetEnabled[j] = m_flagSet[j]->isEnabled();
        m_flagSet[j]->setEnabled(!locked && m_flagSetEnabled[j]);
    }
}
