// The main window: start-up, layout in dialog units, the message log's records and numbering, the
// language switch and Setting.ini, what a part change resets, and the log that neither a stray
// Escape nor a selection in its pane can spoil.
#include "tests/app/shell/shell_test_support.h"

#include "app/support/dialog_units.h"
#include "app/support/ini_profile.h"
#include "app/shell/message_log.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include <cstring>

using burnix::Language;

// Each private slot below runs as one test case. A slot ending in _data supplies the rows for the
// slot of the same name, which picks up each row's values with QFETCH.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void dialogUnitsConvertEveryEdge();
    void controlsSitWhereTheirDialogUnitsSay_data();
    void controlsSitWhereTheirDialogUnitsSay();
    void startsInEnglishWithoutSettingFile();
    void recordFormats();
    void resultTexts();
    void numberingRestartsAfterClearAndPartChangeOnly();
    void languageSwitchRewritesCaptionsButNotRecords();
    void languageChoiceIsKeptInTheOperatorsFile();
    void partChangeResetsWhatBelongsToTheOldPart();
    void seriesChangeSelectsItsFirstPart();
    void escapeAsksBeforeTheLogGoes_data();
    void escapeAsksBeforeTheLogGoes();
    void newRecordsAreNotSelected();
};

void MainWindowTest::dialogUnitsConvertEveryEdge()
{
    const DialogUnits du(6.0, 13.0);  // a typical 96-dpi dialog font
    // Four horizontal dialog units make one average character width: 4 * 6 / 4 = 6 pixels.
    QCOMPARE(du.x(4), 6);
    // Eight vertical units make one character height: 8 * 13 / 8 = 13. The rect check below rounds
    // its top and bottom edges the same way as its left and right: top 53 -> 86.125 -> 86, bottom
    // 67 -> 108.875 -> 109, so the height is 23.
    QCOMPARE(du.y(8), 13);
    // Left 7 -> 10.5 -> 11, right 67 -> 100.5 -> 101: the width follows from the edges.
    QCOMPARE(du.rect(7, 53, 60, 14), QRect(11, 86, 90, 23));
    // Neighbours given edge to edge stay edge to edge, whatever the rounding.
    QCOMPARE(du.rect(7, 53, 60, 14).right() + 1, du.rect(67, 53, 60, 14).left());

    // A DialogUnits built from a font must take its height from QFontMetricsF::height. Its average
    // width is the advance of the 52 letters divided by 52, so multiplying back by 52 must match
    // to within rounding noise.
    QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    const DialogUnits fromFont(font);
    QCOMPARE(fromFont.charHeight(), metrics.height());
    QVERIFY(qAbs(fromFont.averageCharWidth() * 52 -
                 metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"))) <
            1e-6);
}

// Two font sizes prove that places follow the font rather than fixed pixels.
void MainWindowTest::controlsSitWhereTheirDialogUnitsSay_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("small font") << 8;
    QTest::newRow("large font") << 16;
}

void MainWindowTest::controlsSitWhereTheirDialogUnitsSay()
{
    QFETCH(int, pointSize);
    ScratchDirectory scratch;
    // The application font is enlarged only while the window is built and is restored at once, so
    // later tests keep the usual font.
    const QFont saved = QApplication::font();
    QFont font = saved;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    CBurnix_APDlg window;
    QApplication::setFont(saved);

    // Expected places are computed from the window's own font, so they hold for whichever point
    // size the row gave.
    const DialogUnits du(window.font());
    QWidget* client = child(window, "client");
    QCOMPARE(client->size(), du.size(574, 339));
    // Expected rectangles in dialog units, keyed by object name. filePathBox and progressBar share
    // one place; the progress bar starts hidden, as checked at the end.
    const struct {
        const char* name;
        QRect place;
    } controls[] = {
        {"banner", du.rect(7, 7, 561, 41)},
        {"loadFileButton", du.rect(7, 53, 60, 14)},
        {"clearMessageButton", du.rect(7, 173, 60, 14)},
        {"autoButton", du.rect(507, 173, 60, 14)},
        {"seriesList", du.rect(115, 53, 92, 13)},
        {"hexView", du.rect(87, 82, 400, 83)},
        {"filePathBox", du.rect(124, 168, 191, 14)},
        {"progressBar", du.rect(124, 168, 191, 14)},
        {"checkSumBox", du.rect(447, 168, 40, 14)},
        {"wholeChipEraseButton", du.rect(152, 210, 60, 14)},
        {"valueGroup3", du.rect(151, 278, 129, 44)},
        {"flagSet7", du.rect(288, 304, 10, 10)},
        {"flagNow0", du.rect(300, 220, 10, 10)},
        {"messagePane", du.rect(385, 206, 176, 118)},
    };
    for (const auto& control : controls) {
        // QVERIFY2 stops with the control's name before a missing widget could be dereferenced.
        QWidget* widget = child(window, control.name);
        QVERIFY2(widget, control.name);
        QCOMPARE(widget->geometry(), control.place);
    }
    // The commands that need no code are ready (Off-Line Mode opens its settings and Read Info
    // without one); those that use the code wait for a buffer.
    for (const char* name : {"checkIdButton", "eraseButton", "blankCheckButton", "writeOptionsButton",
                             "readOptionsButton", "wholeChipEraseButton", "dumpTargetButton", "offLineModeButton"}) {
        QVERIFY2(child(window, name)->isEnabled(), name);
    }
    for (const char* name : {"programButton", "verifyButton", "autoButton", "saveZavButton", "saveBufferButton"}) {
        QVERIFY2(!child(window, name)->isEnabled(), name);
    }
    // The ISP insert and engineer buttons are not offered at start.
    QVERIFY(child(window, "insertIspButton")->isHidden());
    QVERIFY(child(window, "engineerButton")->isHidden());
    QVERIFY(child(window, "progressBar")->isHidden());
}

void MainWindowTest::startsInEnglishWithoutSettingFile()
{
    ScratchDirectory scratch;
    // The scratch directory holds no Setting.ini, so every caption must be English and start-up
    // must not create the file.
    CBurnix_APDlg window;
    QCOMPARE(window.windowTitle(), QStringLiteral("vantrox Burnix v1.2.0.0"));
    QVERIFY(child<QAction>(window, "englishAction")->isChecked());
    QVERIFY(!child<QAction>(window, "chineseAction")->isChecked());
    QCOMPARE(child<QPushButton>(window, "loadFileButton")->text(), QStringLiteral("Load File"));
    QCOMPARE(child<QLabel>(window, "partNoLabel")->text(), QStringLiteral("PartNo : "));
    QCOMPARE(child<QGroupBox>(window, "hwOptionGroup")->title(), QStringLiteral("H/W Option"));
    QCOMPARE(child<QComboBox>(window, "seriesList")->currentText(), QStringLiteral("TK10 Series"));
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK10-B1"));
    // TK10-B1, the first part of the first series, is catalogue entry 0.
    QCOMPARE(window.record().bodyIndex, 0);
    QVERIFY(!child(window, "saveBufferButton")->isEnabled());
    QVERIFY(child(window, "loadFileButton")->isEnabled());
    QVERIFY(!QFile::exists(scratch.file(QStringLiteral("Setting.ini"))));  // nothing written at start
}

void MainWindowTest::recordFormats()
{
    QPlainTextEdit pane;
    CMessageLog log(&pane);
    uint32_t now = 0;
    // The lambda reads now by reference, so the test sets the tick count each record sees and
    // elapsed times are exact.
    log.setTickSource([&now] { return now; });

    for (int i = 0; i < 7; ++i) log.BeginRecord(QStringLiteral("Check ID"));
    log.Clear();
    // Clear leaves no text at all, not even a line end.
    QCOMPARE(log.text(), QString());
    for (int i = 0; i < 7; ++i) log.BeginRecord(QStringLiteral("Check ID"));
    log.Clear();
    // The eighth record since the last clear reads 007 - a Program that passed after 3125 ms.
    for (int i = 0; i < 7; ++i) log.BeginRecord(QStringLiteral("Erase"));
    log.Clear();
    // An empty AppendLog takes no number: the seven Erase records after it are 000 to 006, so
    // Program gets 007.
    log.AppendLog(QString());
    for (int i = 0; i < 7; ++i) {
        const uint32_t start = log.BeginRecord(QStringLiteral("Erase"));
        log.EndRecord(start);
    }
    const QString before = log.text();
    now = 0xFFFFF000u;  // the tick counter wraps during this command
    const uint32_t start = log.BeginRecord(QStringLiteral("Program"));
    log.AppendLog(QStringLiteral("Pass"));
    now = 0xFFFFF000u + 3125u;
    log.EndRecord(start);
    // text() keeps CRLF line ends. The elapsed 3125 ms is shown as seconds with three decimals and
    // a double-quote mark, after three blanks.
    QCOMPARE(log.text().mid(before.size()), QStringLiteral("007 - Program =>Pass   [3.125\"]\r\n"));
    // The pane shows the same record with its line end as a bare newline.
    QVERIFY(pane.toPlainText().endsWith(QStringLiteral("007 - Program =>Pass   [3.125\"]\n")));

    // Auto steps: seven blanks, no number, the counter left alone.
    log.setAutoRunning(true);
    // An Auto step (second argument true) gets seven blanks in place of its number. The counter
    // still reads 8, the number the next numbered record takes.
    log.BeginRecord(QStringLiteral("Verify"), true);
    QVERIFY(log.text().endsWith(QStringLiteral("       Verify =>")));
    QCOMPARE(log.counter(), 8);
    // Only records flagged as Auto steps go unnumbered; Auto running alone does not suppress the
    // number.
    log.BeginRecord(QStringLiteral("Check ID"));  // not an Auto step: numbered all the same
    QVERIFY(log.text().endsWith(QStringLiteral("008 - Check ID =>")));
    log.setAutoRunning(false);

    // Numbers past 999 keep all their digits.
    QCOMPARE(CMessageLog::head(1000, QStringLiteral("Erase")), QStringLiteral("1000 - Erase =>"));
    // The elapsed time is end minus start modulo 2^32: 1 - 0xFFFFFFFF wraps to 2 ms, shown as
    // 0.002.
    QCOMPARE(CMessageLog::timeSuffix(0xFFFFFFFFu, 1u), QStringLiteral("   [0.002\"]\r\n"));
}

void MainWindowTest::resultTexts()
{
    QPlainTextEdit pane;
    CMessageLog log(&pane);
    const struct {
        uint16_t code;
        const char* english;
        const char* chinese;
    } cases[] = {
        {103, "HID W/R error", "HID装置读写错误"},
        {104, "HID W/R error", "HID装置读写错误"},
        {113, "Cancel", "取消"},
        {118, "ZAV PartNo not support !", "ZAV芯片型号不支援"},
        {123, "DUT no response", "蕊片无反应"},
        {102, "Fail", "失败"},
        {119, "Fail", "失败"},
        {121, "Fail", "失败"},
        {0, "Fail", "失败"},
        {124, "Writer busy", "烧录器忙"},
        {125, "Record failed", "记录失败"},
        {126, "Interrupted", "已中断"},
        {127, "Fail", "失败"},
    };
    for (const auto& c : cases) {
        // The log is cleared before each report, so text() must be exactly the result text, with
        // no record head or line end.
        log.Clear();
        log.ReportResult(c.code, Language::English);
        QCOMPARE(log.text(), QString::fromUtf8(c.english));
        log.Clear();
        log.ReportResult(c.code, Language::Chinese);
        QCOMPARE(log.text(), QString::fromUtf8(c.chinese));
    }
}

void MainWindowTest::numberingRestartsAfterClearAndPartChangeOnly()
{
    ScratchDirectory scratch;
    writeBytes(scratch.file(QStringLiteral("a.bin")), QByteArray(16, '\x11'));
    CBurnix_APDlg window;
    // LoadArea{} loads with default area settings; every call adds one Load File record.
    const auto load = [&] { window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{}); };
    load();
    load();
    // withoutTimes leaves t where the elapsed seconds were, as the expected text shows, so the
    // compare does not depend on speed.
    QCOMPARE(withoutTimes(window.log().text()),
             QStringLiteral("000 - Load File =>Pass   [t\"]\r\n001 - Load File =>Pass   [t\"]\r\n"));

    // After the switch new records use Chinese words, but the count goes on at 002.
    window.SetLanguage(Language::Chinese);  // no effect on the numbering
    load();
    QVERIFY(withoutTimes(window.log().text()).endsWith(QStringLiteral("002 - 打开文件 =>成功   [t\"]\r\n")));

    // The Clear Message button empties the log and restarts numbering at 000.
    child<QPushButton>(window, "clearMessageButton")->click();
    QCOMPARE(window.log().text(), QString());
    load();
    QVERIFY(window.log().text().startsWith(QStringLiteral("000 - ")));

    // Picking the part already selected returns true and touches nothing: the record and the
    // 16-byte buffer survive.
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B1")));  // the part already selected: nothing resets
    QVERIFY(window.log().text().startsWith(QStringLiteral("000 - ")));
    QCOMPARE(window.codeBuffer().size(), 16);

    // Queues one Yes for the question a part change asks while an image is loaded; after it, the
    // log and buffer are both emptied.
    UserDialogs::setNextAnswers({true});  // the image goes
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B2")));
    QCOMPARE(window.log().text(), QString());
    QCOMPARE(window.codeBuffer().size(), 0);
    load();
    QVERIFY(window.log().text().startsWith(QStringLiteral("000 - ")));
}

void MainWindowTest::languageSwitchRewritesCaptionsButNotRecords()
{
    ScratchDirectory scratch;
    const QString settings = scratch.file(QStringLiteral("Setting.ini"));
    // UpdateTips is a key the window must leave alone when it writes Language.
    writeBytes(settings, "[Setting]\r\nUpdateTips=0\r\n");
    writeBytes(scratch.file(QStringLiteral("a.bin")), QByteArray(4, '\0'));
    {
        // The window is destroyed at the end of this block, before the file is read back.
        CBurnix_APDlg window;
        window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{});
        child<QAction>(window, "chineseAction")->trigger();
        QCOMPARE(window.language(), Language::Chinese);
        QVERIFY(child<QAction>(window, "chineseAction")->isChecked());
        QVERIFY(!child<QAction>(window, "englishAction")->isChecked());
        QCOMPARE(window.windowTitle(), QStringLiteral("凡卓科技 Burnix v1.2.0.0"));
        QCOMPARE(child<QPushButton>(window, "loadFileButton")->text(), QStringLiteral("打开文件"));
        QCOMPARE(child<QLabel>(window, "checkSumLabel")->text(), QStringLiteral("检验和 : "));
        QCOMPARE(child<QGroupBox>(window, "messageGroup")->title(), QStringLiteral("消息框"));
        QCOMPARE(child<QLabel>(window, "valueSetLabel0")->text(), QStringLiteral("设置"));
        // Records already written stay in the language they were made in.
        QVERIFY(window.log().text().startsWith(QStringLiteral("000 - Load File =>Pass")));
    }
    // Section and key are looked up regardless of case. The default 7 is neither 0 nor 1, so a
    // missing key fails the compare.
    QCOMPARE(IniProfile(settings).readInt(QStringLiteral("setting"), QStringLiteral("LANGUAGE"), 7), 1);
    QCOMPARE(IniProfile(settings).readInt(QStringLiteral("Setting"), QStringLiteral("UpdateTips"), 7), 0);

    CBurnix_APDlg next;  // the next start comes up in Chinese
    QCOMPARE(next.language(), Language::Chinese);
    QCOMPARE(child<QPushButton>(next, "saveBufferButton")->text(), QStringLiteral("保存数据"));
    child<QAction>(next, "englishAction")->trigger();
    // Switching back writes 0 at once, without waiting for the window to close.
    QCOMPARE(IniProfile(settings).readInt(QStringLiteral("Setting"), QStringLiteral("Language"), 7), 0);
    QCOMPARE(child<QPushButton>(next, "saveBufferButton")->text(), QStringLiteral("Save Buffer"));
}

// Started from any folder: the choice goes to the operator's own Setting.ini, every other byte of
// it as it was (a GBK file name too); a file that cannot be written is said in the log.
void MainWindowTest::languageChoiceIsKeptInTheOperatorsFile()
{
    ScratchDirectory scratch;
    QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("config/burnix"))));
    const QString settings = scratch.file(QStringLiteral("config/burnix/Setting.ini"));
    // The non-ASCII bytes must come back byte for byte; only Language=0 may change, to Language=1.
    const QByteArray before(
        "[Setting]\r\nProductionLog=\xB2\xE2\xCA\xD4.jsonl\r\n; \xD7\xA2\xCA\xCD\r\nLanguage=0\r\n");
    writeBytes(settings, before);
    {
        CBurnix_APDlg window;
        child<QAction>(window, "chineseAction")->trigger();
        QCOMPARE(readBytes(settings), QByteArray(before).replace("Language=0", "Language=1"));
        // No copy of the setting is written next to the program's working folder.
        QVERIFY(!QFile::exists(scratch.file(kSettingFile)));
    }
    // A fresh window reads the saved choice back.
    QCOMPARE(CBurnix_APDlg().language(), Language::Chinese);

    // A folder that cannot be made: its parent is a file.
    writeBytes(scratch.file(QStringLiteral("plain")), "x");
    // The config home lies under a plain file, so the burnix folder cannot be created and saving
    // must fail.
    qputenv("XDG_CONFIG_HOME", scratch.file(QStringLiteral("plain/config")).toLocal8Bit());
    CBurnix_APDlg window;
    child<QAction>(window, "chineseAction")->trigger();
    QCOMPARE(window.language(), Language::Chinese);  // for this session all the same
    const QString log = window.log().text();
    // The log must name the unsaved path in the session's language and give the reason.
    QVERIFY2(log.contains(QStringLiteral("设置未保存到 ") +
                          scratch.file(QStringLiteral("plain/config/burnix/Setting.ini"))) &&
                 log.contains(QStringLiteral("Cannot make folder")),
             qPrintable(log));
}

void MainWindowTest::partChangeResetsWhatBelongsToTheOldPart()
{
    ScratchDirectory scratch;
    writeBytes(scratch.file(QStringLiteral("a.bin")), QByteArray(100, '\x05'));
    CBurnix_APDlg window;
    window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{});
    QVERIFY(child(window, "saveBufferButton")->isEnabled());
    // A reference, so the checks after the change read the same record object.
    JobRecord& record = window.record();
    // Each field below gets a non-default value, so every reset afterwards can be seen.
    std::strcpy(record.zavPath, "old.zav");
    std::strcpy(record.ispCodePath, "isp.bin");
    std::strcpy(record.formTo, "Line 3");
    record.customerString[0] = 'A';
    record.ispCodeChoice = 1;
    record.serialFlags = 3;
    record.serialString[0] = 'S';
    record.serialNumber = 42;
    record.maxCounter = 500;
    record.autoStepMask = 0x3F;
    record.optionFlags[0] = 1;
    child<QLineEdit>(window, "valueNow0")->setText(QStringLiteral("x"));
    child<QCheckBox>(window, "flagNow2")->setChecked(true);

    UserDialogs::setNextAnswers({true});  // the image goes
    // One queued Yes answers whichever of the two changes asks about dropping the image.
    QVERIFY(window.ChooseSeries(QStringLiteral("TK60 Series")));
    QVERIFY(window.ChoosePart(QStringLiteral("TK60-A3")));
    // TK60 parts start at entry 4 (see the series test), so the third part, TK60-A3, is entry 6.
    QCOMPARE(window.record().bodyIndex, 6);
    QCOMPARE(record.zavPath[0], '\0');
    QCOMPARE(record.codeFileName[0], '\0');
    QCOMPARE(record.ispCodePath[0], '\0');
    QCOMPARE(QString::fromUtf8(record.formTo), QStringLiteral("Line 3"));  // the form texts stay
    // The customer and serial strings are filled with 0xFF, not zeros.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(record.customerString), 16), QByteArray(16, '\xFF'));
    QCOMPARE(QByteArray(reinterpret_cast<char*>(record.serialString), 12), QByteArray(12, '\xFF'));
    QCOMPARE(record.ispCodeChoice, uint8_t(0xFF));
    QCOMPARE(record.serialFlags, uint8_t(0));
    // The serial goes in the new part's last 16 bytes of flash.
    QCOMPARE(record.serialAddress, window.selectedPart()->flashSize - 16);
    QCOMPARE(record.serialNumber, 0u);
    QCOMPARE(record.maxCounter, uint16_t(0));
    QCOMPARE(record.autoStepMask, uint8_t(0x1F));
    // Option flags take the new part's defaults.
    for (int j = 0; j < 8; ++j) QCOMPARE(record.optionFlags[j], window.selectedPart()->optionItems[j].defaultFlag);

    QCOMPARE(window.codeBuffer().size(), 0);
    QCOMPARE(boxText(window, "filePathBox"), QString());
    QCOMPARE(boxText(window, "fileSizeBox"), QString());
    QCOMPARE(boxText(window, "checkSumBox"), QString());
    // The panel's Now column is cleared along with the file boxes.
    QCOMPARE(boxText(window, "valueNow0"), QString());
    QVERIFY(!child<QCheckBox>(window, "flagNow2")->isChecked());
    QVERIFY(!child(window, "saveBufferButton")->isEnabled());
    QCOMPARE(window.log().text(), QString());
}

void MainWindowTest::seriesChangeSelectsItsFirstPart()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    auto* parts = child<QComboBox>(window, "partList");
    QVERIFY(window.ChooseSeries(QStringLiteral("TK60 Series")));
    QStringList names;
    for (int i = 0; i < parts->count(); ++i) names << parts->itemText(i);
    // A series change fills the part list with that series' parts in catalogue order and selects
    // the first.
    QCOMPARE(names, QStringList({"TK60-A1", "TK60-A2", "TK60-A3", "TK60-A4", "TK60-A5", "TK60-A6"}));
    QCOMPARE(parts->currentText(), QStringLiteral("TK60-A1"));
    QCOMPARE(window.record().bodyIndex, 4);
    QVERIFY(window.ChooseSeries(QStringLiteral("TK10 Series")));
    // TK10 Series has four parts and starts at entry 0.
    QCOMPARE(parts->count(), 4);
    QCOMPARE(window.record().bodyIndex, 0);
}

void MainWindowTest::escapeAsksBeforeTheLogGoes_data()
{
    QTest::addColumn<bool>("records");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("closes");
    QTest::newRow("records, No") << true << false << false;
    QTest::newRow("records, Yes") << true << true << true;
    // With the pane cleared there is nothing to lose, so Escape closes without asking.
    QTest::newRow("pane cleared") << false << false << true;
}

void MainWindowTest::escapeAsksBeforeTheLogGoes()
{
    QFETCH(bool, records);
    QFETCH(bool, yes);
    QFETCH(bool, closes);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // The window must be shown and active for the Escape key press to reach it.
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.OnCheckId();  // the buffer stays empty: nothing else would ask
    if (!records) window.OnClearMessage();
    const QString log = window.log().text();

    // Message boxes must really appear for whenModal to find and answer the question box.
    UserDialogs::setMessagesSilent(false);
    QStringList asked;
    QPointer<QTimer> watch = whenModal(QStringLiteral("questionBox"), [&](QWidget& shown) {
        auto& box = static_cast<QMessageBox&>(shown);
        asked << box.text();
        // No is the default button, so pressing Enter alone keeps the window.
        QCOMPARE(box.defaultButton(), box.button(QMessageBox::No));
        box.button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // Escape is sent to a button, not the window, to show that focus on a child does not bypass
    // the question.
    QTest::keyClick(child(window, "loadFileButton"), Qt::Key_Escape);
    UserDialogs::setMessagesSilent(true);
    delete watch;

    QCOMPARE(asked, records ? QStringList{QStringLiteral("The message pane holds this session's records. "
                                                         "Close the program?")}
                            : QStringList{});
    QCOMPARE(!window.isVisible(), closes);
    // Whether the window closes or stays, the log text is unchanged.
    QCOMPARE(window.log().text(), log);
}

void MainWindowTest::newRecordsAreNotSelected()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    window.show();
    auto* pane = child<QPlainTextEdit>(window, "messagePane");
    // Twelve records fill more lines than the pane shows, so the scroll position matters.
    for (int i = 0; i < 12; ++i) window.OnCheckId();  // more lines than the pane shows
    pane->setFocus();
    QTest::keySequence(pane, QKeySequence::SelectAll);
    const QString selected = pane->textCursor().selectedText();
    QVERIFY(!selected.isEmpty());

    window.OnCheckId();
    QCOMPARE(pane->textCursor().selectedText(), selected);  // the new record is not taken in
    // selectedText marks line breaks with U+2029; they are turned into newlines before being
    // compared with the pane's plain text.
    QVERIFY(pane->toPlainText().startsWith(QString(selected).replace(QChar::ParagraphSeparator, QLatin1Char('\n'))));
    // The newest record is still appended at the end.
    QVERIFY(pane->toPlainText().endsWith(QStringLiteral("\"]\n")));
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());  // the last line shows

    // With the keyboard back at the end and nothing selected, the next record is not selected either.
    pane->moveCursor(QTextCursor::End);
    window.OnCheckId();
    // A cursor left at the end does not widen into a selection when a record is appended.
    QVERIFY(!pane->textCursor().hasSelection());
}

// QTEST_MAIN supplies main with a QApplication and runs every slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
