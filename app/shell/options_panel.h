#pragma once
// The options panel inside "H/W Option": the selected part's value options (drop-down lists) and
// option flags (check boxes) in two columns, "Set" (what Write Options will use; the panel keeps
// the JobRecord's valueOptions and optionFlags in step with it) and "Now" (what was last read from
// the target). Which rows exist, their names, tooltips, choices and defaults come from the part's
// BodyInfo entry alone.
#include "app/support/dialog_units.h"
#include "common/texts.h"

#include <burnix/engine.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

class COptionsPanel : public QObject {
    Q_OBJECT

public:
    enum class Column { Set, Now };

    // The "H/W Option" frame, in dialog units: the panel's rows and the option commands lie inside.
    static constexpr DialogRect kFrame{7, 195, 368, 136};

    // Creates the panel's controls on `host` at their dialog-unit places; `record` receives the
    // "Set" column's values.
    COptionsPanel(QWidget* host, const DialogUnits& units, JobRecord& record);

    // Rebuilds the rows for a part and puts its defaults into the record.
    void SetUpForPart(const BodyInfo& part);
    // Shows a record's values and flags in one column, without touching the record.
    void ShowRecordOptions(const JobRecord& record, Column column);
    void ClearNowColumn();
    // While a command runs the "Set" column is locked: the engine reads the record it feeds.
    // Unlocking gives every control back the state it had.
    void SetLocked(bool locked);
    void ApplyLanguage(burnix::Language language);
    // The controls the operator sets, in the order Tab reaches them: the value lists row by row,
    // then the "Set" flags. The "Now" column only shows and takes no Tab stop.
    QList<QWidget*> tabStops() const;

    // The choices of a value row, as its list shows them ("NA" rows and unknown kinds: none).
    static QStringList choicesOf(const BodyValueItem& item, uint32_t flashSize);
    // The text of one value of a row, as the "Now" column shows it; `unlisted` for a value that
    // has no entry in the row's list.
    static QString valueText(const BodyValueItem& item, uint32_t value, const QString& unlisted = {});

private:
    void onValueSelected(int row);
    void onFlagClicked(int row);
    void limitIapToIsp(int ispIndex);
    static QStringList memoryChoices(const QString& description, int lastIndex);

    JobRecord& m_record;
    BodyInfo m_part{};
    bool m_hasPart = false;
    QGroupBox* m_group;
    QLabel* m_setHead;
    QLabel* m_nowHead;
    std::array<QGroupBox*, BURNIX_VALUE_SLOTS> m_valueGroups{};
    std::array<QLabel*, BURNIX_VALUE_SLOTS> m_valueSetLabels{};
    std::array<QLabel*, BURNIX_VALUE_SLOTS> m_valueNowLabels{};
    std::array<QComboBox*, BURNIX_VALUE_SLOTS> m_valueLists{};
    std::array<QLineEdit*, BURNIX_VALUE_SLOTS> m_valueNow{};
    std::array<QCheckBox*, BURNIX_OPTION_SLOTS> m_flagSet{};
    std::array<QCheckBox*, BURNIX_OPTION_SLOTS> m_flagNow{};
    std::array<QLabel*, BURNIX_OPTION_SLOTS> m_flagNames{};
    bool m_locked = false;
    std::array<bool, BURNIX_VALUE_SLOTS> m_valueListsEnabled{};
    std::array<bool, BURNIX_OPTION_SLOTS> m_flagSetEnabled{};
};
