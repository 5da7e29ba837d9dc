// The production dialogs on their own: Read Info's option rows for every kind of value descriptor
// and for a record that names no part, nothing in it editable, and every dialog laid out from its
// dialog units and captioned from the text table in either language.
#include "app/dialogs/customer_setting_dlg.h"
#include "app/dialogs/insert_isp_dlg.h"
#include "app/dialogs/off_line_mode_dlg.h"
#include "app/dialogs/read_info_dlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>
#include <span>
#include <vector>

using burnix::Language;

namespace {

// A part whose value rows show every way a value is written.
BodyInfo samplePart()
{
    // Value-initialised, so every field not set below stays zero.
    BodyInfo part{};
    part.partName = "SAMPLE-1";
    part.seriesBit = 1;
    part.flashSize = 0x40000;
    part.pageSize = 1024;
    part.valueItems[0] = {"ISP-memory", "ISP-IAP-SET01", 0};
    part.valueItems[1] = {"IAP-memory", "ISP-IAP-SET02", 0};
    // With this list a stored 1 is expected to show "LDROM", its second entry, and a stored 5,
    // beyond the two entries, to show as the number "5".
    part.valueItems[2] = {"BOOT_MS", "APROM,LDROM", 0};
    // An "NA" slot is expected to give an empty label and an empty value, whatever the record
    // stores there (sampleInfo puts 9 in it).
    part.valueItems[3] = {"NA", "NA", 0};
    // "NA" option names are expected to leave their label blank and their box unchecked although
    // sampleInfo sets every flag to 1. The part's names, not the flags alone, decide what is
    // ticked.
    const char* names[BURNIX_OPTION_SLOTS] = {"LOCK", "NA", "WDT_EN", "NA", "NA", "NA", "NA", "BOR"};
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) part.optionItems[j] = {names[j], 0, "", 0};
    return part;
}

// A stored 3 in slots 0 and 1 is what readInfoValueRows expects to read back as "3 k" and "1.5 k".
// readInfoValueRows overwrites slot 2 for each data row.
JobRecord sampleInfo(int bodyIndex)
{
    JobRecord info{};
    info.bodyIndex = bodyIndex;
    info.valueOptions[0] = 3;
    info.valueOptions[1] = 3;
    info.valueOptions[2] = 1;
    info.valueOptions[3] = 9;
    // Every flag is set, so any unchecked box in a dialog comes from the part's option names or
    // from there being no part.
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) info.optionFlags[j] = 1;
    return info;
}

// findChild returns null when no child has the name. labelText and boxText use the result
// directly, so they must be given names the dialog is known to create.
template <typename T = QWidget>
T* child(QWidget& dialog, const QString& name)
{
    return dialog.findChild<T*>(name);
}

QString labelText(QWidget& dialog, const QString& name) { return child<QLabel>(dialog, name)->text(); }
QString boxText(QWidget& dialog, const QString& name) { return child<QLineEdit>(dialog, name)->text(); }

}  // namespace

// Lets Language serve as a QTest data column in layoutAndCaptions_data.
Q_DECLARE_METATYPE(burnix::Language)

class ProductionDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void readInfoValueRows_data();
    void readInfoValueRows();
    void readInfoWithoutAKnownPart_data();
    void readInfoWithoutAKnownPart();
    void readInfoIsReadOnly();
    void layoutAndCaptions_data();
    void layoutAndCaptions();
};

void ProductionDialogsTest::readInfoValueRows_data()
{
    // "value" is the number stored into value slot 2. "labels" and "values" are the expected texts
    // of the four slots, in slot order.
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("values");

    // Slots 0..3: whole KiB, half KiB, a list, none.
    QTest::newRow("in the list") << 1 << QStringList{"ISP-memory : ", "IAP-memory : ", "BOOT_MS : ", ""}
                                 << QStringList{"3 k", "1.5 k", "LDROM", ""};
    // 5 lies beyond the two entries of "APROM,LDROM", so the third box shows the number itself.
    QTest::newRow("past the list") << 5 << QStringList{"ISP-memory : ", "IAP-memory : ", "BOOT_MS : ", ""}
                                   << QStringList{"3 k", "1.5 k", "5", ""};
}

void ProductionDialogsTest::readInfoValueRows()
{
    QFETCH(int, value);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, values);
    const BodyInfo part = samplePart();
    JobRecord info = sampleInfo(0);
    info.valueOptions[2] = uint32_t(value);
    // The 1 is the number of parts behind &part. readInfoWithoutAKnownPart relies on it to make
    // body index 1 fall past the catalogue.
    CReadInfoDlg dialog(info, &part, 1, Language::English);

    QCOMPARE(boxText(dialog, "infoPartNoValue"), QStringLiteral("SAMPLE-1"));
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        QCOMPARE(labelText(dialog, QStringLiteral("infoValueLabel%1").arg(k)), labels[k]);
        QCOMPARE(boxText(dialog, QStringLiteral("infoValue%1").arg(k)), values[k]);
    }
    // Expected option labels: "NA" names come out as empty strings, and the next check requires a
    // box to be ticked exactly when its label is non-empty.
    const QStringList optionNames{"LOCK", "", "WDT_EN", "", "", "", "", "BOR"};
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        QCOMPARE(labelText(dialog, QStringLiteral("infoOptionLabel%1").arg(j)), optionNames[j]);
        QCOMPARE(child<QCheckBox>(dialog, QStringLiteral("infoOption%1").arg(j))->isChecked(),
                 !optionNames[j].isEmpty());
    }
}

void ProductionDialogsTest::readInfoWithoutAKnownPart_data()
{
    QTest::addColumn<int>("bodyIndex");
    // -1 and 1 both name no entry in a one-part catalogue, one from below and one from above.
    QTest::newRow("none") << -1;
    QTest::newRow("past the catalogue") << 1;
}

void ProductionDialogsTest::readInfoWithoutAKnownPart()
{
    QFETCH(int, bodyIndex);
    const BodyInfo part = samplePart();
    JobRecord info = sampleInfo(bodyIndex);
    // Size and counter come from the record alone. They are set here to show they still appear
    // when the part is unknown.
    info.codeLength = 4096;
    info.currentCounter = 2;
    // The unknown-part caption comes from the text table, so each language is compared with its
    // own entry.
    for (Language language : {Language::English, Language::Chinese}) {
        CReadInfoDlg dialog(info, &part, 1, language);
        QCOMPARE(boxText(dialog, "infoPartNoValue"),
                 QString::fromUtf8(burnix::TextOf(burnix::Text::UnknownPart, language)));
        // The rest of the block is still shown.
        QCOMPARE(boxText(dialog, "infoSizeValue"), QStringLiteral("4096"));
        QCOMPARE(boxText(dialog, "infoCurrentCounterValue"), QStringLiteral("2"));
        // With no part, every value row and option row is blank and no box is ticked, even though
        // sampleInfo sets all flags.
        for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
            QCOMPARE(labelText(dialog, QStringLiteral("infoValueLabel%1").arg(k)), QString());
            QCOMPARE(boxText(dialog, QStringLiteral("infoValue%1").arg(k)), QString());
        }
        for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
            QCOMPARE(labelText(dialog, QStringLiteral("infoOptionLabel%1").arg(j)), QString());
            QVERIFY(!child<QCheckBox>(dialog, QStringLiteral("infoOption%1").arg(j))->isChecked());
        }
    }
}

void ProductionDialogsTest::readInfoIsReadOnly()
{
    const BodyInfo part = samplePart();
    CReadInfoDlg dialog(sampleInfo(0), &part, 1, Language::English);
    const auto boxes = dialog.findChildren<QLineEdit*>();
    // The lower bound keeps the loop below from passing on an empty list.
    QVERIFY(boxes.size() >= 15);
    for (QLineEdit* box : boxes) QVERIFY2(box->isReadOnly(), qPrintable(box->objectName()));
    for (QCheckBox* check : dialog.findChildren<QCheckBox*>())
        QVERIFY2(!check->isEnabled(), qPrintable(check->objectName()));
    // The dialog has no push buttons at all, only fields to read.
    QVERIFY(dialog.findChildren<QPushButton*>().isEmpty());
}

void ProductionDialogsTest::layoutAndCaptions_data()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("English") << Language::English;
    QTest::newRow("Chinese") << Language::Chinese;
}

void ProductionDialogsTest::layoutAndCaptions()
{
    QFETCH(Language, language);
    const bool zh = language == Language::Chinese;
    const BodyInfo part = samplePart();
    JobRecord record{};
    record.bodyIndex = 0;
    std::fill(std::begin(record.customerString), std::end(record.customerString), 0xFF);
    std::fill(std::begin(record.serialString), std::end(record.serialString), 0xFF);

    // Held through the QDialog base so one loop checks them all. The push order must match
    // expected[], which is indexed by the same d.
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<COffLineModeDlg>(record, &part, 1, false, language, nullptr));
    dialogs.push_back(std::make_unique<CReadInfoDlg>(sampleInfo(0), &part, 1, language));
    dialogs.push_back(std::make_unique<CInsertISPDlg>(record, language));
    dialogs.push_back(std::make_unique<CCustomerSettingDlg>(record.customerString, language));

    // Per dialog: its size, then controls with their rectangles (dialog units) and captions.
    const struct Control {
        const char* name;
        // Position and size in dialog units. DialogUnits::rect turns them into pixels using the
        // dialog's own font.
        DialogRect place;
        // A null english means the control has no caption to compare (edit and value boxes,
        // checkboxes, option labels). Only its geometry is checked.
        const char* english;
        const char* chinese;
    } offLine[] = {{"maxCounterGroup", {7, 7, 167, 37}, "Max Counter", "最大次数"},
                   {"enableSerialCheck", {17, 61, 145, 10}, "Enable Serial Number", "启用序列号"},
                   {"startAddressEdit", {28, 129, 59, 12}, nullptr, nullptr},
                   {"endAddressLabel", {95, 120, 68, 8}, "End Address", "结束地址"},
                   {"readInfoButton", {8, 162, 50, 14}, "Read Info", "读取设置"},
                   {"cancelButton", {124, 162, 50, 14}, "Cancel", "取消"}},
      readInfo[] = {{"infoPartNoLabel", {20, 9, 60, 8}, "PartNo : ", "芯片型号 : "},
                    {"infoPartNoValue", {80, 7, 150, 14}, nullptr, nullptr},
                    {"infoStoCodeGroup", {7, 24, 231, 65}, "STO code", "STO代码"},
                    {"infoSizeLabel", {20, 53, 60, 8}, "Size : ", "大小 : "},
                    {"infoCurrentNumberLabel", {20, 188, 60, 8}, "Current Number : ", "当前数字 : "},
                    {"infoHwOptionGroup", {246, 7, 232, 309}, "H/W Option", "硬件选项"},
                    {"infoValue3", {317, 68, 150, 14}, nullptr, nullptr},
                    {"infoOption7", {269, 216, 10, 10}, nullptr, nullptr},
                    {"infoOptionLabel7", {281, 217, 80, 8}, nullptr, nullptr}},
      insertIsp[] = {{"defaultIspRadio", {7, 7, 175, 10}, "vantrox default ISP code", "凡卓提供的ISP代码"},
                     {"ispPathBox", {7, 39, 120, 14}, nullptr, nullptr},
                     {"ispLoadFileButton", {132, 39, 50, 14}, "Load File", "打开文件"},
                     {"okButton", {40, 62, 50, 14}, "OK", "确定"}},
      customer[] = {{"customerStringLabel", {7, 10, 76, 8}, "Customer string : ", "自定义字符串 : "}};
    // One entry per dialog, in push order. The size is in dialog units, and the two strings are
    // the window title in each language.
    const struct {
        QSize size;
        const char* english;
        const char* chinese;
        std::span<const Control> controls;
    } expected[] = {{{181, 183}, "Off-Line Mode setting", "脱机模式设置", offLine},
                    {{485, 324}, "Read Info", "读取设置", readInfo},
                    {{189, 84}, "Insert ISP-code", "插入ISP代码", insertIsp},
                    {{180, 52}, "Customer string", "自定义字符串", customer}};

    for (size_t d = 0; d < dialogs.size(); ++d) {
        QDialog& dialog = *dialogs[d];
        // Units are derived from the dialog's font, so the expected pixel sizes follow whatever
        // font the platform gives it.
        const DialogUnits du(dialog.font());
        QCOMPARE(dialog.size(), du.size(expected[d].size.width(), expected[d].size.height()));
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8(zh ? expected[d].chinese : expected[d].english));
        for (const Control& control : expected[d].controls) {
            QWidget* widget = child(dialog, QString::fromLatin1(control.name));
            // A null widget fails here, reporting the control's name, before geometry() would be
            // called on it.
            QVERIFY2(widget, control.name);
            QCOMPARE(widget->geometry(), du.rect(control.place));
            if (!control.english) continue;
            const QString caption = QString::fromUtf8(zh ? control.chinese : control.english);
            // Captions sit in different properties by widget kind: a group box's title, a label's
            // text, otherwise the button text. The casts are tried in that order.
            if (auto* frame = qobject_cast<QGroupBox*>(widget))
                QCOMPARE(frame->title(), caption);
            else if (auto* label = qobject_cast<QLabel*>(widget))
                QCOMPARE(label->text(), caption);
            else
                QCOMPARE(qobject_cast<QAbstractButton*>(widget)->text(), caption);
        }
    }
}

// QTEST_MAIN supplies main() with an application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ProductionDialogsTest)
#include "production_dialogs_test.moc"
