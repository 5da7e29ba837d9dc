// The options panel: rows built from a part's descriptors (both option layouts of the catalogue and
// value rows of every kind), the ISP/IAP limit, the record kept in step, ShowRecordOptions.
#include "app/shell/options_panel.h"

#include "tests/app/shell/shell_test_support.h"

#include <QGroupBox>
#include <QLabel>
#include <QtTest>

namespace {

// Builds a part with four given value rows and all eight option rows named NA. An NA name marks a
// row the part lacks. A value row is given as name, description and default index.
BodyInfo partWithValues(BodyValueItem a, BodyValueItem b, BodyValueItem c = {"NA", "NA", 0},
                        BodyValueItem d = {"NA", "NA", 0})
{
    BodyInfo part{};
    part.partName = "TEST";
    part.seriesBit = 1;
    part.flashSize = 0x40000;
    part.valueItems[0] = a;
    part.valueItems[1] = b;
    part.valueItems[2] = c;
    part.valueItems[3] = d;
    for (auto& option : part.optionItems) option = {"NA", 0, "NA", 0};
    return part;
}

// Collects the list's entries in display order.
QStringList entries(QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// Members initialize in declaration order, so host and record exist before the panel that gets
// references to them. The helpers find the panel's widgets by object name and row index.
struct Panel {
    QWidget host;
    JobRecord record{};
    COptionsPanel panel{&host, DialogUnits(6, 13), record};
    QComboBox* list(int k) { return child<QComboBox>(host, qPrintable(QStringLiteral("valueSet%1").arg(k))); }
    QLineEdit* now(int k) { return child<QLineEdit>(host, qPrintable(QStringLiteral("valueNow%1").arg(k))); }
    QCheckBox* set(int j) { return child<QCheckBox>(host, qPrintable(QStringLiteral("flagSet%1").arg(j))); }
    QCheckBox* nowFlag(int j) { return child<QCheckBox>(host, qPrintable(QStringLiteral("flagNow%1").arg(j))); }
    QLabel* name(int j) { return child<QLabel>(host, qPrintable(QStringLiteral("flagName%1").arg(j))); }
    QGroupBox* group(int k) { return child<QGroupBox>(host, qPrintable(QStringLiteral("valueGroup%1").arg(k))); }
};

}  // namespace

class OptionsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void flagRowsOfBothLayouts_data();
    void flagRowsOfBothLayouts();
    void valueRowsFromTheirDescriptors();
    void ispChoiceLimitsIap();
    void showRecordOptionsInBothColumns();
    void operatorChoicesReachTheRecord();
};

// Rows for both option layouts in the catalogue: entry 0 of TK10 with seven flags and entry 4 of
// TK60 with five. An empty name is an absent row.
void OptionsPanelTest::flagRowsOfBothLayouts_data()
{
    QTest::addColumn<int>("bodyIndex");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("TK10") << 0 << QStringList{"LOCK",    "SRAM_DIS", "SMEM_DIS", "WR_PROT",
                                              "IWDG_EN", "RST_STOP", "RST_STBY", ""};
    QTest::newRow("TK60") << 4 << QStringList{"RDP", "WR_PROT", "WDG_SW", "nRST_STOP", "nRST_STDBY", "", "", ""};
}

void OptionsPanelTest::flagRowsOfBothLayouts()
{
    QFETCH(int, bodyIndex);
    QFETCH(QStringList, names);
    BodyInfo* catalogue = nullptr;
    // GetBodyInfo returns the entry count and points catalogue at the entries; the count must
    // reach past the row's index.
    QVERIFY(GetBodyInfo(&catalogue) > bodyIndex);
    const BodyInfo& part = catalogue[bodyIndex];
    Panel p;
    // Every flag starts at 7, so the test proves SetUpForPart overwrites all eight, with absent
    // rows set to 0.
    std::fill(std::begin(p.record.optionFlags), std::end(p.record.optionFlags), 7u);
    p.panel.SetUpForPart(part);
    for (int j = 0; j < 8; ++j) {
        const bool present = !names[j].isEmpty();
        QCOMPARE(p.name(j)->text(), names[j]);
        QCOMPARE(p.set(j)->isEnabled(), present);
        QCOMPARE(p.name(j)->isEnabled(), present);
        const QString tip = present ? QString::fromUtf8(part.optionItems[j].description) : QString();
        QCOMPARE(p.set(j)->toolTip(), tip);
        QCOMPARE(p.name(j)->toolTip(), tip);
        // The part's defaults, in the boxes and in the record at once.
        QCOMPARE(p.set(j)->isChecked(), present && part.optionItems[j].defaultFlag != 0);
        QCOMPARE(p.record.optionFlags[j], present ? part.optionItems[j].defaultFlag : 0u);
        // The Now column only displays values and is never editable.
        QVERIFY(!p.nowFlag(j)->isEnabled());
    }
    QCOMPARE(p.set(0)->toolTip(), QStringLiteral("Lock device"));
    for (int k = 0; k < 4; ++k) {  // the delivered catalogue has no value rows
        QCOMPARE(p.group(k)->title(), QStringLiteral("NA"));
        QVERIFY(!p.group(k)->isEnabled());
        QVERIFY(!p.list(k)->isEnabled());
        QCOMPARE(p.record.valueOptions[k], 0u);
    }
}

void OptionsPanelTest::valueRowsFromTheirDescriptors()
{
    Panel p;
    // SPEED is split at commas. ISP-IAP-SET01 gives whole KiB and ISP-IAP-SET02 half KiB. ODD has
    // an empty description.
    p.panel.SetUpForPart(partWithValues({"SPEED", "Low,Mid,High", 2}, {"ISP-memory", "ISP-IAP-SET01", 4},
                                        {"IAP-memory", "ISP-IAP-SET02", 1}, {"ODD", "", 0}));
    QCOMPARE(p.group(0)->title(), QStringLiteral("SPEED"));
    QVERIFY(p.list(0)->isEnabled());
    QCOMPARE(entries(p.list(0)), QStringList({"Low", "Mid", "High"}));
    // The default index 2 selects the third piece, High.
    QCOMPARE(p.list(0)->currentText(), QStringLiteral("High"));
    QCOMPARE(p.record.valueOptions[0], 2u);

    // 257 entries, 0 k through 256 k: the 256 KiB of the part's 0x40000-byte flash.
    QCOMPARE(p.list(1)->count(), 257);  // 0 k ... 256 k
    QCOMPARE(p.list(1)->itemText(256), QStringLiteral("256 k"));
    QCOMPARE(p.record.valueOptions[1], 4u);
    // The IAP list counts half KiB, limited by the ISP default's index of 4.
    QCOMPARE(p.list(2)->itemText(0), QStringLiteral("0.0 k"));
    QCOMPARE(p.list(2)->itemText(1), QStringLiteral("0.5 k"));
    // That makes 509 entries.
    QCOMPARE(p.list(2)->count(), 512 - 4 + 1);
    QCOMPARE(p.record.valueOptions[2], 1u);
    QCOMPARE(p.list(3)->count(), 1);  // an empty description gives one empty piece, as the list has it
}

void OptionsPanelTest::ispChoiceLimitsIap()
{
    Panel p;
    // Both lists use whole KiB here, so the ISP/IAP arithmetic is direct.
    p.panel.SetUpForPart(partWithValues({"ISP-memory", "ISP-IAP-SET01", 0}, {"IAP-memory", "ISP-IAP-SET01", 0}));
    QCOMPARE(p.list(1)->count(), 257);
    p.list(1)->setCurrentIndex(200);
    // setCurrentIndex does not emit activated, which only user choices do, so the test emits it
    // for the panel to react.
    emit p.list(1)->activated(200);
    QCOMPARE(p.record.valueOptions[1], 200u);

    // 64 k of ISP leaves 192 k for IAP; the larger IAP choice comes down to 192 k.
    p.list(0)->setCurrentIndex(64);
    emit p.list(0)->activated(64);
    QCOMPARE(p.record.valueOptions[0], 64u);
    // 256 - 64 = 192, so the IAP list has 193 entries. The 200 chosen earlier no longer fits and
    // drops to the last one.
    QCOMPARE(p.list(1)->count(), 193);
    QCOMPARE(p.list(1)->currentText(), QStringLiteral("192 k"));
    QCOMPARE(p.record.valueOptions[1], 192u);

    // A smaller choice that still fits is kept.
    p.list(1)->setCurrentIndex(10);
    emit p.list(1)->activated(10);
    p.list(0)->setCurrentIndex(100);
    emit p.list(0)->activated(100);
    // 256 - 100 = 156 gives 157 entries; the choice of 10 still fits and stays.
    QCOMPARE(p.list(1)->count(), 157);
    QCOMPARE(p.record.valueOptions[1], 10u);
}

void OptionsPanelTest::showRecordOptionsInBothColumns()
{
    Panel p;
    BodyInfo part = partWithValues({"SPEED", "Low,Mid,High", 0}, {"ISP-memory", "ISP-IAP-SET02", 0},
                                   {"IAP-memory", "ISP-IAP-SET01", 0});
    part.optionItems[0] = {"LOCK", 0, "Lock device", 0};
    part.optionItems[1] = {"WDG", 0, "Watchdog", 1};
    p.panel.SetUpForPart(part);
    // A copy kept to prove that showing a record writes nothing into the panel's record.
    const JobRecord before = p.record;

    JobRecord shown{};
    shown.valueOptions[0] = 7;  // no such piece
    shown.valueOptions[1] = 3;
    shown.valueOptions[2] = 12;
    shown.optionFlags[0] = 1;
    shown.optionFlags[1] = 0;
    p.panel.ShowRecordOptions(shown, COptionsPanel::Column::Now);
    QCOMPARE(p.now(0)->text(), QString());
    // Row 1 counts half KiB, so 3 reads 1.5 k; row 2 counts whole KiB, so 12 reads 12 k.
    QCOMPARE(p.now(1)->text(), QStringLiteral("1.5 k"));
    QCOMPARE(p.now(2)->text(), QStringLiteral("12 k"));
    QVERIFY(p.nowFlag(0)->isChecked());
    QVERIFY(!p.nowFlag(1)->isChecked());
    QVERIFY(!p.set(0)->isChecked());  // the "Set" column is not touched
    QVERIFY(p.set(1)->isChecked());

    shown.valueOptions[0] = 1;
    // The Set column moves the lists and set boxes instead of the Now boxes.
    p.panel.ShowRecordOptions(shown, COptionsPanel::Column::Set);
    QCOMPARE(p.list(0)->currentText(), QStringLiteral("Mid"));
    QCOMPARE(p.list(2)->currentText(), QStringLiteral("12 k"));
    QVERIFY(p.set(0)->isChecked());
    QVERIFY(!p.set(1)->isChecked());
    // Compares the whole record byte for byte.
    QCOMPARE(std::memcmp(&before, &p.record, sizeof before), 0);  // showing writes nothing

    // ClearNowColumn empties the Now texts and unchecks the Now flags.
    p.panel.ClearNowColumn();
    QCOMPARE(p.now(1)->text(), QString());
    QVERIFY(!p.nowFlag(0)->isChecked());
}

void OptionsPanelTest::operatorChoicesReachTheRecord()
{
    Panel p;
    BodyInfo part = partWithValues({"SPEED", "Low,Mid,High", 0}, {"NA", "NA", 0});
    // The 1 after the name makes this flag govern the SPEED list; with the default 0 the list
    // starts disabled.
    part.optionItems[2] = {"GATE", 1, "Enables the speed list", 0};  // governs value list 1030
    p.panel.SetUpForPart(part);
    // The host must be shown for the mouse clicks to land.
    p.host.show();
    QVERIFY(!p.list(0)->isEnabled());
    // The click lands two pixels in from the left at mid-height, on the box's indicator. It
    // updates the record flag and the list's enabled state together.
    QTest::mouseClick(p.set(2), Qt::LeftButton, {}, QPoint(2, p.set(2)->height() / 2));
    QCOMPARE(p.record.optionFlags[2], 1u);
    QVERIFY(p.list(0)->isEnabled());
    QTest::mouseClick(p.set(2), Qt::LeftButton, {}, QPoint(2, p.set(2)->height() / 2));
    QCOMPARE(p.record.optionFlags[2], 0u);
    QVERIFY(!p.list(0)->isEnabled());
}

// QTEST_MAIN supplies main with a QApplication. The moc include is needed for the Q_OBJECT class
// declared here.
QTEST_MAIN(OptionsPanelTest)
#include "options_panel_test.moc"
