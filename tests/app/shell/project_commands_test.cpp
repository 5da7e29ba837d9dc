// The production commands through the window against the simulated writer: the off-line settings
// dialog (its opening, its corrections, edits that stay after Cancel), Read Info, the download and
// what the writer reports after stand-alone cycles, Save ZAV with and without the customer string,
// and Insert ISP-code with its dialog.
#include "tests/app/shell/shell_test_support.h"

#include "app/hexview/hex_edit_base.h"
#include "app/shell/message_log.h"
#include "sim/standalone.h"
#include "tests/app/shell/simulated_writer.h"

#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace sim = burnix::sim;
using burnix::Text;

namespace {

// Each of the 4096 bytes is i*7+3 cut to a char, so index 0 is 3 and index 36 is 255. The
// checksum, size and sparse-download checks all take this data or slices of it.
const QByteArray kImage = [] {
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}();

// Adds every byte as unsigned, keeps the low 16 bits and writes them as four upper-case hex digits
// padded with zeros. A sum of 0x1ABCD shows as "ABCD". Read Info and the PDF form are expected to
// show this form.
QString checkSumOf(const QByteArray& bytes)
{
    uint32_t sum = 0;
    for (char b : bytes) sum += uint8_t(b);
    return QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Eight upper-case hex digits with leading zeros: 0x1A2B gives "00001A2B".
QString hex8(uint32_t value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper(); }

// Builds one expected log entry: the log's own head for the entry number and command name, then
// the outcome, then a fixed tail. Every comparison against it first passes the real log through
// withoutTimes.
QString record(int number, const QString& name, const QString& outcome)
{
    return CMessageLog::head(number, name) + outcome + QStringLiteral("   [t\"]\r\n");
}

// A reason line sits under its entry, indented by seven spaces, and ends in CRLF like the entries.
QString reasonLine(const QString& reason) { return QStringLiteral("       ") + reason + QStringLiteral("\r\n"); }

// The log is cleared after loading, so each check sees only the messages of the command under
// test, starting at entry 0.
void loadImage(CBurnix_APDlg& window, const ScratchDirectory& scratch)
{
    const QString path = scratch.file(QStringLiteral("image.bin"));
    QVERIFY(writeBytes(path, kImage));
    window.LoadFile(path, CBurnix_APDlg::LoadArea{0, true});
    window.OnClearMessage();
}

// A writer with a blank target of the part and an empty off-line store.
void prepareWriter(int bodyIndex)
{
    std::string error;
    // The state is made for the given part index, so the simulated target matches the window's
    // selected part. The error text is shown if the save fails.
    QVERIFY2(saveWriter(sim::defaultState(bodyIndex), &error), error.c_str());
    useWriter(true);
}

// Presses the writer's start key `times` times, as stand-alone production does.
void runStandAloneCycles(int times)
{
    std::string error;
    // The writer is loaded once, cycled in memory and saved once. All cycles therefore share one
    // state, and its counters and serial number advance together. A cycle that does not pass stops
    // the test with its description.
    std::optional<sim::WriterState> state = loadWriter(&error);
    QVERIFY2(state, error.c_str());
    for (int i = 0; i < times; ++i) {
        const sim::CycleResult cycle = sim::runStandAloneCycle(*state);
        QVERIFY2(cycle.outcome == sim::CycleOutcome::Pass, sim::describe(cycle.outcome));
    }
    QVERIFY2(saveWriter(*state, &error), error.c_str());
}

// Types text into a box key by key, as the operator does: the box's filter sees every character.
void type(QLineEdit* box, const QString& text)
{
    // Qt::Key_unknown carries each character as event text. The box receives it as typing, so its
    // validator and filters act on every single character, which setText would bypass.
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void retype(QLineEdit* box, const QString& text)
{
    // Clearing first makes the typed text replace the box's content instead of being inserted at
    // the cursor.
    box->clear();
    type(box, text);
}

QLineEdit* edit(QWidget& dialog, const char* name) { return child<QLineEdit>(dialog, name); }
QString valueOf(QWidget& dialog, const char* name) { return child<QLineEdit>(dialog, name)->text(); }

// What the main record holds for one box of the off-line settings.
QString recordValue(const JobRecord& r, const QString& box)
{
    // The max counter is shown in decimal. The serial number and start address are shown as eight
    // hex digits. Any other name, serialStringEdit included, gives the 12 raw string bytes as
    // upper-case hex, so unused 0xFF bytes show as FF.
    if (box == QLatin1String("maxCounterEdit")) return QString::number(r.maxCounter);
    if (box == QLatin1String("serialNumberEdit")) return hex8(r.serialNumber);
    if (box == QLatin1String("startAddressEdit")) return hex8(r.serialAddress);
    return QByteArray(reinterpret_cast<const char*>(r.serialString), 12).toHex().toUpper();
}

// Opens the off-line settings from the window's button and runs `action` on them.
void withOffLineDialog(CBurnix_APDlg& window, std::function<void(QWidget& dialog)> action)
{
    // The watcher is set before the click, so it is in place when the modal dialog opens during
    // that click.
    whenModal(QStringLiteral("offLineModeDialog"), std::move(action));
    child<QPushButton>(window, "offLineModeButton")->click();
}

void clickButton(QWidget& dialog, const char* name) { child<QPushButton>(dialog, name)->click(); }

// Declines the request form that a saved project offers; `offered` tells whether it was offered.
QPointer<QTimer> declineRequestForm(bool* offered = nullptr)
{
    // The watcher is returned so the caller can delete it if no form appears, and it cannot then
    // catch a later dialog. When given, `offered` is set only if the form opened.
    return whenModal(QStringLiteral("generateFormDialog"), [offered](QWidget& dialog) {
        if (offered) *offered = true;
        clickButton(dialog, "cancelButton");
    });
}

// The project file as the engine reads it back.
JobRecord readProject(const QString& path, int16_t& status)
{
    // Only the status word and path are set; every other field is zeroed. The copy stops one byte
    // short of the buffer, so the path keeps a terminating zero even when it is too long.
    JobRecord project{};
    project.statusWord = &status;
    std::strncpy(project.zavPath, path.toUtf8().constData(), sizeof project.zavPath - 1);
    return project;
}

}  // namespace

class ProjectCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offLineDialogOpens_data();
    void offLineDialogOpens();
    void offLineEditsAreCorrectedAndKept_data();
    void offLineEditsAreCorrectedAndKept();
    void startAddressFollowsAProjectsPart();
    void readInfoFailures_data();
    void readInfoFailures();
    void downloadThenStandAloneCyclesThenReadInfo();
    void downloadWithoutWriter();
    void sparseDownloadStoresErasedGaps();
    void saveZav_data();
    void saveZav();
    void saveZavNeedsABuffer();
    void saveZavWithRequestForm();
    void savePdfNeverWritesOverAProject_data();
    void savePdfNeverWritesOverAProject();
    void insertIspCode_data();
    void insertIspCode();
};

void ProjectCommandsTest::init()
{
    // Messages are silenced and preset answers or file names are forgotten, so nothing left by one
    // test reaches the next. The code page starts as ASCII and the writer starts present.
    UserDialogs::setMessagesSilent(true);
    UserDialogs::forgetPresets();
    qputenv("BURNIX_CODEPAGE", "ASCII");
    useWriter(true);
}

void ProjectCommandsTest::cleanup()
{
    useWriter(true);
    qunsetenv("BURNIX_CODEPAGE");
}

void ProjectCommandsTest::offLineDialogOpens_data()
{
    // The rows cross two conditions: code loaded or not, and serial numbering on or off.
    QTest::addColumn<bool>("withCode");
    QTest::addColumn<bool>("serialOn");

    QTest::newRow("code, serial on") << true << true;
    QTest::newRow("code, serial off") << true << false;
    // The serial boxes follow "Enable Serial Number" even without code: its posted click runs after
    // the opening has disabled them.
    QTest::newRow("no code, serial on") << false << true;
    QTest::newRow("no code, serial off") << false << false;
}

void ProjectCommandsTest::offLineDialogOpens()
{
    QFETCH(bool, withCode);
    QFETCH(bool, serialOn);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    if (withCode) loadImage(window, scratch);
    JobRecord& r = window.record();
    r.maxCounter = 500;
    // With 3 the dialog is expected to show Enable Serial Number checked, and with 2 unchecked.
    // Auto increment shows checked in both.
    r.serialFlags = serialOn ? 3 : 2;
    // Only five bytes are written, and the dialog is expected to show exactly these five.
    std::memcpy(r.serialString, "LOT7-", 5);
    r.serialNumber = 0x1A2B;
    r.serialAddress = 0x1000;

    QVERIFY(child(window, "offLineModeButton")->isEnabled());
    bool looked = false;
    withOffLineDialog(window, [&](QWidget& dialog) {
        looked = true;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Off-Line Mode setting"));
        QCOMPARE(valueOf(dialog, "maxCounterEdit"), QStringLiteral("500"));
        QCOMPARE(valueOf(dialog, "serialStringEdit"), QStringLiteral("LOT7-"));
        QCOMPARE(valueOf(dialog, "serialNumberEdit"), QStringLiteral("00001A2B"));
        QCOMPARE(valueOf(dialog, "startAddressEdit"), QStringLiteral("00001000"));
        // The end address is the start plus 15: 0x1000 + 0xF = 0x100F, the last of 16 bytes.
        QCOMPARE(valueOf(dialog, "endAddressEdit"), QStringLiteral("0000100F"));
        QCOMPARE(child<QCheckBox>(dialog, "enableSerialCheck")->isChecked(), serialOn);
        QVERIFY(child<QCheckBox>(dialog, "autoIncrementCheck")->isChecked());

        // OK, the counter and the serial check are enabled only when code is loaded, since there
        // is nothing to download otherwise.
        QCOMPARE(child(dialog, "okButton")->isEnabled(), withCode);
        QCOMPARE(child(dialog, "maxCounterEdit")->isEnabled(), withCode);
        QCOMPARE(child(dialog, "enableSerialCheck")->isEnabled(), withCode);
        for (const char* name :
             {"autoIncrementCheck", "serialStringEdit", "serialNumberEdit", "startAddressEdit", "endAddressEdit"})
            QVERIFY2(child(dialog, name)->isEnabled() == serialOn, name);
        // Read Info stays enabled in all four rows, since it needs no code.
        QVERIFY(child(dialog, "readInfoButton")->isEnabled());
        if (!withCode) {
            // Enter with no button focused goes to OK, which has nothing to download.
            if (QWidget* focused = dialog.focusWidget()) focused->clearFocus();
            QTest::keyClick(&dialog, Qt::Key_Return);
            // Still visible means Enter did not close the dialog.
            QVERIFY(dialog.isVisible());
        }
        clickButton(dialog, "cancelButton");
    });
    QVERIFY(looked);
    // Opening and cancelling writes nothing to the log.
    QCOMPARE(window.log().text(), QString());
}

void ProjectCommandsTest::offLineEditsAreCorrectedAndKept_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("stored");    // what the main record holds, as recordValue gives it
    QTest::addColumn<QString>("end");       // the End Address box, when the row changes it
    QTest::addColumn<QString>("reopened");  // the box at the next opening
    QTest::addColumn<QByteArray>("codepage");

    // The part has 256 KiB of flash: the last 16 bytes start at 0003FFF0.
    QTest::newRow("counter above 65535") << "maxCounterEdit"
                                         << "70000"
                                         << "65535"
                                         << "65535"
                                         << ""
                                         << "65535" << QByteArray("ASCII");
    // A number far beyond any integer type still clamps to 65535 instead of wrapping.
    QTest::newRow("counter far above") << "maxCounterEdit"
                                       << "99999999999999999999999"
                                       << "65535"
                                       << "65535"
                                       << ""
                                       << "65535" << QByteArray("ASCII");
    // A cleared box stays empty while the record holds 0, so the next opening shows "0".
    QTest::newRow("counter cleared") << "maxCounterEdit"
                                     << ""
                                     << ""
                                     << "0"
                                     << ""
                                     << "0" << QByteArray("ASCII");
    // A start 5 bytes past the last 16-byte window is pulled back to 0003FFF0, and the end follows
    // at 0003FFFF.
    QTest::newRow("address past flash") << "startAddressEdit"
                                        << "0003FFF5"
                                        << "0003FFF0"
                                        << "0003FFF0"
                                        << "0003FFFF"
                                        << "0003FFF0" << QByteArray("ASCII");
    // A start that does not sit on the boundary moves down: 00001002 becomes 00001000, with the
    // end at 0000100F.
    QTest::newRow("address off a word") << "startAddressEdit"
                                        << "00001002"
                                        << "00001000"
                                        << "00001000"
                                        << "0000100F"
                                        << "00001000" << QByteArray("ASCII");
    // The g and the space are refused as typed, leaving "100". The box shows it unpadded, while
    // the record holds 0x100 and the end becomes 0000010F.
    QTest::newRow("G and blank in address") << "startAddressEdit"
                                            << "1g0 0"
                                            << "100"
                                            << "00000100"
                                            << "0000010F"
                                            << "00000100" << QByteArray("ASCII");
    // Only hex digits are kept, and lower case is shown in upper case: "1G 2a" becomes "12A".
    QTest::newRow("G and blank in number") << "serialNumberEdit"
                                           << "1G 2a"
                                           << "12A"
                                           << "0000012A"
                                           << ""
                                           << "0000012A" << QByteArray("ASCII");
    // The string is stored as code-page bytes, and the unused bytes of the 12 hold 0xFF.
    QTest::newRow("string") << "serialStringEdit"
                            << "LOT 7-A"
                            << "LOT 7-A"
                            << "4C4F5420372D41FFFFFFFFFF"
                            << ""
                            << "LOT 7-A" << QByteArray("ASCII");
    // Clearing the box fills all 12 bytes with 0xFF, and the next opening shows an empty box.
    QTest::newRow("string cleared") << "serialStringEdit"
                                    << ""
                                    << ""
                                    << "FFFFFFFFFFFFFFFFFFFFFFFF"
                                    << ""
                                    << "" << QByteArray("ASCII");
    // Typing stops at 12 characters, the size of the stored string.
    QTest::newRow("string too long") << "serialStringEdit"
                                     << "ABCDEFGHIJKLMN"
                                     << "ABCDEFGHIJKL"
                                     << "4142434445464748494A4B4C"
                                     << ""
                                     << "ABCDEFGHIJKL" << QByteArray("ASCII");
    // The degree sign has no ASCII byte, so it is dropped and "N5" remains.
    QTest::newRow("character the code page lacks") << "serialStringEdit" << QString::fromUtf8("N°5") << "N5"
                                                   << "4E35FFFFFFFFFFFFFFFFFFFF"
                                                   << ""
                                                   << "N5" << QByteArray("ASCII");
    // Six characters of two bytes each fill the string; a seventh would not fit.
    QTest::newRow("double-byte code page")
        << "serialStringEdit" << QString::fromUtf8("中文中文中文中") << "中文中文中文"
        << "D6D0CEC4D6D0CEC4D6D0CEC4"
        << "" << QString::fromUtf8("中文中文中文") << QByteArray("GBK");
}

void ProjectCommandsTest::offLineEditsAreCorrectedAndKept()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, stored);
    QFETCH(QString, end);
    QFETCH(QString, reopened);
    QFETCH(QByteArray, codepage);
    // The code page is set before the window is created, so the window uses it. cleanup unsets it
    // afterwards.
    qputenv("BURNIX_CODEPAGE", codepage);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // The rows assume this part's 256 KiB of flash.
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B4")));
    loadImage(window, scratch);
    window.record().serialFlags = 1;
    // A starting count of 7 is set here, and every counter row replaces it.
    window.record().maxCounter = 7;
    const QByteArray name = box.toLatin1();

    withOffLineDialog(window, [&](QWidget& dialog) {
        retype(edit(dialog, name), typed);
        QCOMPARE(valueOf(dialog, name), shown);
        // The record already holds the edit while the dialog is open, before OK or Cancel.
        QCOMPARE(recordValue(window.record(), box), stored);
        if (!end.isEmpty()) QCOMPARE(valueOf(dialog, "endAddressEdit"), end);
        clickButton(dialog, "cancelButton");
    });
    // Cancel logs nothing and keeps the edit; the next opening starts from it.
    QCOMPARE(window.log().text(), QString());
    QCOMPARE(recordValue(window.record(), box), stored);
    QString next;
    withOffLineDialog(window, [&](QWidget& dialog) {
        // The reopened dialog fills its boxes from the record, which still holds the edit.
        next = valueOf(dialog, name);
        clickButton(dialog, "cancelButton");
    });
    QCOMPARE(next, reopened);
}

void ProjectCommandsTest::startAddressFollowsAProjectsPart()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    // The project is saved while the default part is selected, and the request form that follows
    // is declined.
    UserDialogs::setNextSaveFileName(scratch.file(QStringLiteral("small.zav")));
    QPointer<QTimer> declined = declineRequestForm();
    window.OnSaveZav();
    // Deleting the watcher keeps it from catching a dialog later in the test.
    delete declined;
    // On the part with 256 KiB the serial number sits at its last 16 bytes; the project is for a
    // part with 96 KiB, and loading it keeps the off-line settings on screen.
    UserDialogs::setNextAnswers({true});  // the image goes
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B4")));
    // 256 KiB is 0x40000, and 0x40000 − 0x10 = 0x3FFF0, the start of the last 16 bytes.
    QCOMPARE(window.record().serialAddress, 0x3FFF0u);
    window.LoadFile(scratch.file(QStringLiteral("small.zav")));
    // Loading the project switches the part list to the part the project was saved for.
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK10-B1"));

    QString shown;
    withOffLineDialog(window, [&](QWidget& dialog) {
        shown = valueOf(dialog, "startAddressEdit") + " " + valueOf(dialog, "endAddressEdit");
        clickButton(dialog, "cancelButton");
    });
    // 96 KiB is 0x18000, and 0x18000 − 0x10 = 0x17FF0, with the end at 0x17FFF. The start follows
    // the loaded project's part, not the one chosen before.
    QCOMPARE(shown, QStringLiteral("00017FF0 00017FFF"));
    QCOMPARE(window.record().serialAddress, 0x17FF0u);
}

void ProjectCommandsTest::readInfoFailures_data()
{
    QTest::addColumn<bool>("writer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reason");

    // A present writer with an empty off-line store gives "Info is empty" and no reason line. No
    // writer gives "Connect error" with its reason.
    QTest::newRow("empty store") << true << "Info is empty"
                                 << "";
    QTest::newRow("no writer") << false << "Connect error"
                               << "BURNIX_WRITER=none: no writer is used";
}

void ProjectCommandsTest::readInfoFailures()
{
    QFETCH(bool, writer);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // The writer is prepared for the window's own part and then, for the second row, switched off.
    prepareWriter(window.record().bodyIndex);
    useWriter(writer);
    // The copy is kept to prove that a failed Read Info changes nothing in the record.
    const JobRecord before = window.record();

    bool infoShown = false;
    // This watcher is for an info dialog that must never open; `infoShown` would show it if it
    // did.
    QPointer<QTimer> watch = whenModal(QStringLiteral("readInfoDialog"), [&](QWidget& info) {
        infoShown = true;
        info.close();
    });
    withOffLineDialog(window, [&](QWidget& dialog) {
        clickButton(dialog, "readInfoButton");
        // After the failure the settings dialog stays open and usable.
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.isEnabled());
        clickButton(dialog, "cancelButton");
    });
    delete watch;
    QVERIFY(!infoShown);
    QCOMPARE(withoutTimes(window.log().text()),
             record(0, "Read Info", outcome) + (reason.isEmpty() ? QString() : reasonLine(reason)));
    QCOMPARE(window.record().bodyIndex, before.bodyIndex);
    QCOMPARE(window.record().codeLength, before.codeLength);
}

void ProjectCommandsTest::downloadThenStandAloneCyclesThenReadInfo()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    const int part = window.record().bodyIndex;
    prepareWriter(part);

    withOffLineDialog(window, [&](QWidget& dialog) {
        // The box holds a max counter of 3, the two clicks leave serial numbering and auto
        // increment checked, and the string "SN-" and number 0x100 are typed in before OK
        // downloads.
        retype(edit(dialog, "maxCounterEdit"), QStringLiteral("3"));
        child<QCheckBox>(dialog, "enableSerialCheck")->click();
        child<QCheckBox>(dialog, "autoIncrementCheck")->click();
        retype(edit(dialog, "serialStringEdit"), QStringLiteral("SN-"));
        retype(edit(dialog, "serialNumberEdit"), QStringLiteral("00000100"));
        clickButton(dialog, "okButton");
    });
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Off-Line Mode", "Pass"));
    // After the download the record holds no code pointer and the progress bar is hidden.
    QCOMPARE(window.record().codeData, nullptr);
    QVERIFY(child(window, "progressBar")->isHidden());

    // Two passing stand-alone cycles leave the writer's counter at 2 and its current serial number
    // at 0x100 + 2 = 0x102.
    runStandAloneCycles(2);

    BodyInfo* parts = nullptr;
    // The catalogue is indexed by the record's bodyIndex.
    GetBodyInfo(&parts);
    const BodyInfo& info = parts[part];
    const JobRecord before = window.record();
    QStringList shown;
    withOffLineDialog(window, [&](QWidget& dialog) {
        whenModal(QStringLiteral("readInfoDialog"), [&](QWidget& readInfo) {
            QCOMPARE(readInfo.windowTitle(), QStringLiteral("Read Info"));
            for (const char* name : {"infoPartNoValue", "infoStartAddressValue", "infoSizeValue", "infoCheckSumValue",
                                     "infoAddressValue", "infoStringValue", "infoNumberValue", "infoCurrentNumberValue",
                                     "infoMaxCounterValue", "infoCurrentCounterValue"})
                shown << valueOf(readInfo, name);
            QVERIFY(child<QCheckBox>(readInfo, "infoEnableSerialCheck")->isChecked());
            QVERIFY(child<QCheckBox>(readInfo, "infoAutoIncrementCheck")->isChecked());
            QCOMPARE(child<QLabel>(readInfo, "infoCurrentCounterLabel")->text(), QStringLiteral("Current counter : "));
            // A slot named "NA" shows an empty label and an unchecked box. Any other slot shows
            // its name, and its box follows the window's option flag.
            for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
                const QString name = QString::fromUtf8(info.optionItems[j].name);
                const auto* label = readInfo.findChild<QLabel*>(QStringLiteral("infoOptionLabel%1").arg(j));
                QCOMPARE(label->text(), name == QLatin1String("NA") ? QString() : name);
                const auto* check = readInfo.findChild<QCheckBox*>(QStringLiteral("infoOption%1").arg(j));
                QCOMPARE(check->isChecked(), name != QLatin1String("NA") && before.optionFlags[j] != 0);
            }
            readInfo.close();
        });
        clickButton(dialog, "readInfoButton");
        clickButton(dialog, "cancelButton");
    });
    // The serial address shown is the part's flash size minus 16, the default start for the last
    // 16 bytes.
    const QString flashEnd = hex8(info.flashSize - 16);
    QCOMPARE(shown, (QStringList{QString::fromUtf8(info.partName), "0x00000000", "4096", checkSumOf(kImage),
                                 "0x" + flashEnd, "SN-", "0x00000100", "0x00000102", "3", "2"}));
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Off-Line Mode", "Pass") + record(1, "Read Info", "Pass"));
    // What the writer holds never reaches the main record.
    QCOMPARE(window.record().maxCounter, before.maxCounter);
    QCOMPARE(window.record().currentCounter, before.currentCounter);
    QCOMPARE(window.record().codeLength, before.codeLength);
}

void ProjectCommandsTest::downloadWithoutWriter()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    useWriter(false);
    // The path is saved to show that a failed download leaves the file box unchanged.
    const QString path = boxText(window, "filePathBox");

    withOffLineDialog(window, [&](QWidget& dialog) { clickButton(dialog, "okButton"); });
    QCOMPARE(withoutTimes(window.log().text()),
             record(0, "Off-Line Mode", "Connect error") + reasonLine("BURNIX_WRITER=none: no writer is used"));
    // The code buffer still holds the loaded image after the failure.
    QCOMPARE(window.codeBuffer(), kImage);
    QCOMPARE(boxText(window, "filePathBox"), path);
    QVERIFY(child(window, "offLineModeButton")->isEnabled());
}

// The writer keeps the bytes Program would send: where the file names nothing, the part's erased value
// (0x00 on a TK10) rather than the buffer's 0xFF fill, so that stand-alone units keep what lies there.
void ProjectCommandsTest::sparseDownloadStoresErasedGaps()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    QVERIFY(window.ChooseSeries(QStringLiteral("TK10 Series")));
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B1")));
    const QString path = scratch.file(QStringLiteral("sparse.hex"));
    // Two 256-byte blocks go at 0x100 and 0x400, with nothing named below 0x100 or between 0x200
    // and 0x3FF.
    QVERIFY(writeBytes(path, intelHex({{0x100, kImage.left(0x100)}, {0x400, kImage.mid(0x100, 0x100)}})));
    window.LoadFile(path, CBurnix_APDlg::LoadArea{0, true});
    window.OnClearMessage();
    prepareWriter(window.record().bodyIndex);

    withOffLineDialog(window, [&](QWidget& dialog) { clickButton(dialog, "okButton"); });
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Off-Line Mode", "Pass"));
    std::string error;
    const std::optional<sim::WriterState> state = loadWriter(&error);
    QVERIFY2(state, error.c_str());
    const QByteArray stored(reinterpret_cast<const char*>(state->offLine.image.data()),
                            qsizetype(state->offLine.image.size()));
    const QByteArray gap(0x100, '\0');
    // The stored image covers 0x000 to 0x4FF. It holds zeros up to 0x0FF, the first block, zeros
    // from 0x200 to 0x3FF, then the second block, and it ends after the last named byte.
    QCOMPARE(stored, gap + kImage.left(0x100) + gap + gap + kImage.mid(0x100, 0x100));
}

void ProjectCommandsTest::saveZav_data()
{
    QTest::addColumn<bool>("customerStringPart");
    QTest::addColumn<QString>("typed");       // into the customer string box
    QTest::addColumn<bool>("closeCustomer");  // the customer string dialog closed without OK
    QTest::addColumn<QString>("saveAs");      // the save dialog's answer ("" cancels)
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("file");         // the file written, "" none
    QTest::addColumn<QByteArray>("customer");  // the record's customer string afterwards

    // Sixteen 0xFF bytes are what the record holds when no customer string is set.
    const QByteArray none(16, '\xFF');
    QTest::newRow("no customer string") << false << "" << false << "project.zav"
                                        << "Pass"
                                        << "project.zav" << none;
    // A name typed without an extension is saved with .zav added.
    QTest::newRow("name without extension") << false << "" << false << "line3"
                                            << "Pass"
                                            << "line3.zav" << none;
    // An empty answer cancels the save, so no file is written and no form is offered.
    QTest::newRow("save dialog cancelled") << false << "" << false << ""
                                           << "Cancel"
                                           << "" << none;
    // The space and the 0x7F are refused as typed, leaving "ABC~", with the other 12 bytes at
    // 0xFF.
    QTest::newRow("customer string") << true << "AB C~\x7f" << false << "project.zav"
                                     << "Pass"
                                     << "project.zav" << QByteArray("ABC~").append(12, '\xFF');
    // Closing the customer dialog cancels the save, but the typed "XY" is still in the record
    // afterwards.
    QTest::newRow("customer string dialog closed") << true << "XY" << true << "project.zav"
                                                   << "Cancel"
                                                   << "" << QByteArray("XY").append(14, '\xFF');
}

void ProjectCommandsTest::saveZav()
{
    QFETCH(bool, customerStringPart);
    QFETCH(QString, typed);
    QFETCH(bool, closeCustomer);
    QFETCH(QString, saveAs);
    QFETCH(QString, outcome);
    QFETCH(QString, file);
    QFETCH(QByteArray, customer);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // Save ZAV stays disabled until there is code to save.
    QVERIFY(!child(window, "saveZavButton")->isEnabled());
    loadImage(window, scratch);
    QVERIFY(child(window, "saveZavButton")->isEnabled());
    // No part of the catalogue asks for a customer string today; the window reads the flag from the
    // catalogue entries it was given, so one entry is made to ask for it.
    BodyInfo* parts = nullptr;
    GetBodyInfo(&parts);
    BodyInfo& part = parts[window.record().bodyIndex];
    part.customerStringFlag = customerStringPart ? 1 : 0;

    bool asked = false;
    QPointer<QTimer> watch = whenModal(QStringLiteral("customerSettingDialog"), [&](QWidget& dialog) {
        asked = true;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Customer string"));
        QCOMPARE(child<QLabel>(dialog, "customerStringLabel")->text(), QStringLiteral("Customer string : "));
        type(edit(dialog, "customerStringEdit"), typed);
        if (closeCustomer)
            dialog.close();
        else
            clickButton(dialog, "okButton");
    });
    // A saved project offers its request form; here it is declined.
    bool formOffered = false;
    QPointer<QTimer> formWatch = declineRequestForm(&formOffered);
    // An empty answer is passed as a null name, which the save dialog treats as cancelled.
    if (!saveAs.isNull()) UserDialogs::setNextSaveFileName(saveAs.isEmpty() ? QString() : scratch.file(saveAs));
    child<QPushButton>(window, "saveZavButton")->click();
    // The watchers are deleted so that an unused one cannot catch a later dialog.
    delete watch;
    delete formWatch;
    // The shared catalogue entry is put back for later tests.
    part.customerStringFlag = 0;

    QCOMPARE(asked, customerStringPart);
    // The request form is offered only when a file was actually written.
    QCOMPARE(formOffered, !file.isEmpty());
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Save ZAV", outcome));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(window.record().customerString), 16), customer);
    QCOMPARE(window.record().codeData, nullptr);
    // The scratch folder holds only the expected project, or no .zav file at all when the save was
    // cancelled.
    QCOMPARE(QDir(scratch.file({})).entryList({"*.zav"}), file.isEmpty() ? QStringList() : QStringList{file});
    if (file.isEmpty()) return;

    QCOMPARE(QString::fromUtf8(window.record().zavPath), file);
    int16_t status = 0;
    // The file is read back through the engine's footer reader, to check what the project file
    // itself holds.
    JobRecord project = readProject(scratch.file(file), status);
    QCOMPARE(LoadZAVFooter(&project), uint16_t(BURNIX_PASS));
    QCOMPARE(project.bodyIndex, window.record().bodyIndex);
    QCOMPARE(project.codeLength, uint32_t(kImage.size()));
    QCOMPARE(QString::fromUtf8(project.codeFileName), QStringLiteral("image.bin"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(project.customerString), 16), customer);
    QCOMPARE(project.autoStepMask, window.record().autoStepMask);
}

void ProjectCommandsTest::saveZavNeedsABuffer()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // A save name is ready, yet with no code loaded the command refuses before asking for it. No
    // file appears.
    UserDialogs::setNextSaveFileName(scratch.file(QStringLiteral("never.zav")));
    window.OnSaveZav();
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Save ZAV", "Buffer is empty"));
    QVERIFY(!QFile::exists(scratch.file(QStringLiteral("never.zav"))));
}

void ProjectCommandsTest::saveZavWithRequestForm()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    const JobRecord& r = window.record();

    UserDialogs::setNextSaveFileName(scratch.file(QStringLiteral("line3.zav")));
    // The request form is filled in, three boxes typed key by key, and accepted.
    QPointer<QTimer> question = whenModal(QStringLiteral("generateFormDialog"), [&](QWidget& dialog) {
        type(edit(dialog, "toEdit"), QStringLiteral("Alice"));
        type(edit(dialog, "fromEdit"), QStringLiteral("Bob"));
        type(edit(dialog, "partNoEdit"), QStringLiteral("PN-7"));
        clickButton(dialog, "okButton");
    });
    bool viewed = false;
    QPointer<QTimer> view = whenModal(QStringLiteral("zavViewDialog"), [&](QWidget& dialog) {
        viewed = true;
        QVERIFY(child(dialog, "formPreview"));
        // The name has no extension, and the PDF is expected to appear as form.pdf.
        UserDialogs::setNextSaveFileName(scratch.file(QStringLiteral("form")));
        clickButton(dialog, "savePdfButton");
        dialog.close();
    });
    child<QPushButton>(window, "saveZavButton")->click();
    delete question;
    delete view;

    QVERIFY(viewed);
    // The PDF result follows as an indented line under the same Save ZAV entry.
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Save ZAV", "Pass") + "       Save PDF => Pass\r\n");
    QCOMPARE(QString::fromUtf8(r.formTo), QStringLiteral("Alice"));
    QCOMPARE(QString::fromUtf8(r.formFrom), QStringLiteral("Bob"));
    QCOMPARE(QString::fromUtf8(r.formPartNo), QStringLiteral("PN-7"));

    // The PDF holds every field of the project just saved.
    const QString pdf = scratch.file(QStringLiteral("form.pdf"));
    QVERIFY(readBytes(pdf).startsWith("%PDF-"));
    // pdftotext turns the PDF into text on standard output, with -layout keeping each field on its
    // line, so every field can be searched for.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY2(pdftotext.waitForFinished(20000) && pdftotext.exitCode() == 0, "pdftotext (poppler-utils) is needed");
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    const auto hex = [](uint32_t value, int digits) {
        return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
    };
    const QStringList fields = {QStringLiteral("Alice"),
                                QStringLiteral("Bob"),
                                QStringLiteral("PN-7"),
                                QString::fromUtf8(window.selectedPart()->partName),
                                QStringLiteral("line3.zav"),
                                QStringLiteral("image.bin"),
                                QString::fromUtf8(r.ispCodePath),
                                QString::number(kImage.size()),
                                QStringLiteral("0x") + checkSumOf(kImage),
                                QStringLiteral("%1/%2/%3 %4:%5:%6")
                                    .arg(r.saveTime[0] + 2000)
                                    .arg(r.saveTime[1], 2, 10, QLatin1Char('0'))
                                    .arg(r.saveTime[2], 2, 10, QLatin1Char('0'))
                                    .arg(r.saveTime[3], 2, 10, QLatin1Char('0'))
                                    .arg(r.saveTime[4], 2, 10, QLatin1Char('0'))
                                    .arg(r.saveTime[5], 2, 10, QLatin1Char('0')),
                                QStringLiteral("%1-%2-%3-%4")
                                    .arg(hex(r.randomKey >> 24, 2), hex(r.randomKey >> 16 & 0xFF, 2),
                                         hex(r.randomKey >> 8 & 0xFF, 2), hex(r.randomKey & 0xFF, 2)),
                                hex(r.customerId, 2),
                                QStringLiteral("%1-%2").arg(hex(r.atpgKey >> 8, 2), hex(r.atpgKey & 0xFF, 2))};
    for (const QString& field : fields) QVERIFY2(text.contains(field), qPrintable(field + " missing in\n" + text));
}

void ProjectCommandsTest::savePdfNeverWritesOverAProject_data()
{
    QTest::addColumn<QString>("pdf");     // as chosen in the Save PDF dialog
    QTest::addColumn<QString>("reason");  // the log's reason line after the path
    // Any .zav name is refused, whatever its case. A link to the project is followed, and the
    // refusal then names the project it reaches.
    QTest::newRow("the project") << "line3.zav"
                                 << ": a .zav file is a project; the form is saved as a PDF";
    QTest::newRow("another project") << "other.zav"
                                     << ": a .zav file is a project; the form is saved as a PDF";
    QTest::newRow("the project, upper case") << "LINE3.ZAV"
                                             << ": a .zav file is a project; the form is saved as a PDF";
    QTest::newRow("a link to the project") << "link.pdf"
                                           << ": this is the project line3.zav";
    QTest::newRow("a hard link to the project") << "hard.pdf"
                                                << ": this is the project line3.zav";
}

// The form's PDF never takes a project's place: the refusal and its reason follow the record of the
// save, which passed and still stands, and every file stays as it was.
void ProjectCommandsTest::savePdfNeverWritesOverAProject()
{
    QFETCH(QString, pdf);
    QFETCH(QString, reason);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    const QString project = scratch.file(QStringLiteral("line3.zav"));
    const QString other = scratch.file(QStringLiteral("other.zav"));
    // A second project with known content shows that it stays untouched too.
    QVERIFY(writeBytes(other, "another project"));

    UserDialogs::setNextSaveFileName(project);
    QByteArray saved;
    QPointer<QTimer> question = whenModal(QStringLiteral("generateFormDialog"), [&](QWidget& dialog) {
        type(edit(dialog, "partNoEdit"), QStringLiteral("PN-7"));
        clickButton(dialog, "okButton");
    });
    QPointer<QTimer> view = whenModal(QStringLiteral("zavViewDialog"), [&](QWidget& dialog) {
        // Inside the view dialog the project has already been written. Its bytes are captured
        // here, and both links are made to it, before Save PDF is tried.
        saved = readBytes(project);
        QVERIFY(QFile::link(project, scratch.file(QStringLiteral("link.pdf"))));
        std::error_code error;
        // The hard link gives the project a second name with no link of its own to follow. Any
        // error stops the test.
        std::filesystem::create_hard_link(QFile::encodeName(project).toStdString(),
                                          QFile::encodeName(scratch.file(QStringLiteral("hard.pdf"))).toStdString(),
                                          error);
        QVERIFY(!error);
        UserDialogs::setNextSaveFileName(scratch.file(pdf));
        clickButton(dialog, "savePdfButton");
        dialog.close();
    });
    child<QPushButton>(window, "saveZavButton")->click();
    delete question;
    delete view;

    // Save ZAV still shows Pass. The PDF line shows the save error, and the next line shows the
    // chosen path followed by the reason.
    QCOMPARE(withoutTimes(window.log().text()), record(0, "Save ZAV", "Pass") +
                                                    "       Save PDF => Save file error\r\n       " +
                                                    scratch.file(pdf) + reason + "\r\n");
    // The saved project holds more than the image, so it cannot be a stray or empty file.
    QVERIFY(saved.size() > kImage.size());
    QCOMPARE(readBytes(project), saved);
    QCOMPARE(readBytes(other), QByteArray("another project"));
    QVERIFY(QFileInfo(scratch.file(QStringLiteral("link.pdf"))).isSymLink());
    // Hidden files are listed too, so no PDF or temporary file may remain, and both links must
    // still be present.
    QCOMPARE(QDir(scratch.file({})).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"hard.pdf", "image.bin", "line3.zav", "link.pdf", "other.zav"}));
}

void ProjectCommandsTest::insertIspCode_data()
{
    QTest::addColumn<QString>("choice");  // "cancel", "default", or the user file's name
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reason");  // how the reason line starts; "" none

    // Cancel logs "Cancel" and no reason line.
    QTest::newRow("cancelled") << "cancel" << 4096 << "Cancel"
                               << "";
    // No part of the catalogue has an ISP area yet.
    QTest::newRow("default loader") << "default" << 4096 << "Not support PartNo"
                                    << "";
    // A user file that does not exist gives "Open file error", with a reason line that starts with
    // the quoted words.
    QTest::newRow("user file missing") << "missing.hex" << 4096 << "Open file error"
                                       << "ISP code file ";
    // 0x18001 is 98305 bytes, one more than the part's 98304 (96 KiB), which makes the buffer too
    // large.
    QTest::newRow("buffer longer than flash") << "default" << 0x18001 << "File is too large !"
                                              << "the code buffer holds 98305 bytes; the TK10-B1 has 98304 bytes";
}

void ProjectCommandsTest::insertIspCode()
{
    QFETCH(QString, choice);
    QFETCH(int, bufferSize);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    // The image is padded with 0x5A up to the row's size. At 4096 it equals the image unchanged.
    const QByteArray buffer = QByteArray(kImage).leftJustified(bufferSize, '\x5A');
    auto* hexView = child<CHexEditBase>(window, "hexView");
    // The hex view receives the buffer, so the command sees its size, and the end of the test
    // compares against it.
    hexView->SetData(reinterpret_cast<const uint8_t*>(buffer.constData()), uint32_t(buffer.size()));
    const QString path = boxText(window, "filePathBox");
    // The button is hidden, so the command is called directly.
    QVERIFY(child(window, "insertIspButton")->isHidden());

    whenModal(QStringLiteral("insertIspDialog"), [&](QWidget& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Insert ISP-code"));
        QVERIFY(child<QRadioButton>(dialog, "defaultIspRadio")->isChecked());
        auto* loadFile = child<QPushButton>(dialog, "ispLoadFileButton");
        QVERIFY(!loadFile->isEnabled());
        // Cancel and the default loader leave at once through the dialog's buttons. A user file
        // first needs the user radio, which enables Load File.
        if (choice == QLatin1String("cancel")) return clickButton(dialog, "cancelButton");
        if (choice == QLatin1String("default")) return clickButton(dialog, "okButton");
        child<QRadioButton>(dialog, "userIspRadio")->click();
        QVERIFY(loadFile->isEnabled());
        // No file chosen yet: OK keeps the dialog open and changes nothing.
        clickButton(dialog, "okButton");
        QVERIFY(dialog.isVisible());
        // The record's choice stays at 0xFF, the same value the end of the test expects.
        QCOMPARE(window.record().ispCodeChoice, uint8_t(0xFF));
        UserDialogs::setNextOpenFileName(scratch.file(choice));
        loadFile->click();
        // The path box shows the file name that Load File received.
        QCOMPARE(valueOf(dialog, "ispPathBox"), scratch.file(choice));
        clickButton(dialog, "okButton");
    });
    window.OnInsertIspCode();

    const QString log = withoutTimes(window.log().text());
    // The log must start with the entry. What follows must be nothing, or a seven-space indented
    // reason that begins as the row gives.
    QVERIFY2(log.startsWith(record(0, "Insert ISP-code", outcome)), qPrintable(log));
    const QString rest = log.mid(record(0, "Insert ISP-code", outcome).size());
    if (reason.isEmpty())
        QCOMPARE(rest, QString());
    else
        QVERIFY2(rest.startsWith(QStringLiteral("       ") + reason), qPrintable(rest));
    // Nothing of the record, the buffer or the boxes changed.
    QCOMPARE(window.codeBuffer(), buffer);
    QCOMPARE(boxText(window, "filePathBox"), path);
    QCOMPARE(window.record().ispCodeChoice, uint8_t(0xFF));
    QCOMPARE(QString::fromUtf8(window.record().ispCodePath), QString());
    QCOMPARE(window.record().codeData, nullptr);
}

// QTEST_MAIN supplies a main that runs each private slot, with init and cleanup around each one.
QTEST_MAIN(ProjectCommandsTest)
#include "project_commands_test.moc"
