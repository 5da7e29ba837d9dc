// The device commands through the window against the simulated writer: each command's record for a
// pass and for the failures the writer can show, the Auto chain, progress on the bar, what Dump
// Target and Read Options fill, the firmware-update question, and a window that stays live but
// takes no second command while the engine works on a worker thread.
#include "tests/app/shell/shell_test_support.h"

#include "app/support/command_worker.h"
#include "app/support/engine_host_hooks.h"
#include "app/shell/message_log.h"
#include "tests/app/shell/simulated_writer.h"

#include <QProgressBar>
#include <QtTest>

#include <atomic>
#include <thread>

namespace sim = burnix::sim;
using burnix::Language;

namespace {

// What the writer holds before a command, prepared through its state files.
enum class Writer { Blank, Programmed, Locked, NoTarget, WrongChipId, Absent };

// 4096 bytes of i * 7 + 3, cut to 8 bits by the cast; byte 0 is 3, so the image matches neither an
// all-0x00 nor an all-0xFF target.
const QByteArray kImage = [] {
    QByteArray bytes(4096, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}();

// Starts from the part's default writer state, changes it by kind, lets the test adjust it
// further, and saves it for the simulated writer. Absent saves the state unchanged but tells
// useWriter there is no writer.
void prepareWriter(int bodyIndex, Writer writer, const std::function<void(sim::WriterState&)>& adjust = {})
{
    sim::WriterState state = sim::defaultState(bodyIndex);
    switch (writer) {
    // The flash starts with kImage, so Verify of the loaded image passes and Blank Check fails.
    case Writer::Programmed: std::copy(kImage.begin(), kImage.end(), state.target.flash.begin()); break;
    case Writer::Locked: sim::lockTarget(state.target); break;
    case Writer::NoTarget: state.target.present = false; break;
    // Flipping the lowest bit gives a chip ID that differs from the expected one.
    case Writer::WrongChipId: state.target.chipId ^= 1; break;
    case Writer::Blank:
    case Writer::Absent: break;
    }
    if (adjust) adjust(state);
    std::string error;
    QVERIFY2(saveWriter(state, &error), error.c_str());
    useWriter(writer != Writer::Absent);
}

// Loads kImage from a file into area 0 and then clears the log, so the command under test writes
// the log's first record.
void loadImage(CBurnix_APDlg& window, const ScratchDirectory& scratch)
{
    const QString path = scratch.file(QStringLiteral("image.bin"));
    QVERIFY(writeBytes(path, kImage));
    window.LoadFile(path, CBurnix_APDlg::LoadArea{0, true});
    window.OnClearMessage();
}

// The expected text of one finished record after withoutTimes: head, outcome, the fixed tail, then
// CRLF.
QString record(const QString& head, const QString& outcome) { return head + outcome + QStringLiteral("   [t\"]\r\n"); }

// Head of a numbered record for a command started on its own; step gives the head of a step inside
// an Auto chain.
QString numbered(int number, const QString& name) { return CMessageLog::head(number, name); }
QString step(const QString& name) { return CMessageLog::autoStepHead(name); }

// Reads the flagNow boxes in slot order into a string of '0' and '1', so that a whole column
// compares in one QCOMPARE.
QString nowFlags(QWidget& window)
{
    QString flags;
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j)
        flags += child<QCheckBox>(window, QStringLiteral("flagNow%1").arg(j).toLatin1())->isChecked() ? '1' : '0';
    return flags;
}

// The same for the Set column's flagSet boxes.
QString setFlags(QWidget& window)
{
    QString flags;
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j)
        flags += child<QCheckBox>(window, QStringLiteral("flagSet%1").arg(j).toLatin1())->isChecked() ? '1' : '0';
    return flags;
}

// The window after a command: the File Path box back, every control live again, no busy cursor.
void verifyIdle(CBurnix_APDlg& window)
{
    QVERIFY(!window.commandRunning());
    // The bar and the file path box take turns; during a command the bar is shown instead, as
    // programMovesTheBar checks.
    QVERIFY(child(window, "progressBar")->isHidden());
    QVERIFY(!child(window, "filePathBox")->isHidden());
    QVERIFY(child(window, "checkIdButton")->isEnabled());
    QVERIFY(child(window, "partList")->isEnabled());
    QVERIFY(child(window, "flagSet0")->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// Runs the Auto dialog: sets its boxes to `mask`, presses Run `runs` times, then closes it.
uint8_t runAutoDialog(CBurnix_APDlg& window, uint8_t mask, int runs, uint8_t* shownMask = nullptr)
{
    uint8_t maskAtClose = 0;
    // The dialog runs modally inside the click at the end, so this work is queued first with a
    // zero timer and runs once the modal loop turns.
    QTimer::singleShot(0, &window, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("autoProcessDialog")) return;
        const struct {
            const char* name;
            uint8_t bit;
        } boxes[] = {{"wholeChipEraseCheck", 0x01}, {"eraseCheck", 0x20},  {"blankCheckCheck", 0x02},
                     {"programCheck", 0x04},        {"verifyCheck", 0x08}, {"writeOptionsCheck", 0x10}};
        uint8_t shown = 0;
        for (const auto& box : boxes) {
            auto* check = child<QCheckBox>(*dialog, box.name);
            // shown holds the boxes as they were when the dialog opened, before any click.
            if (check->isChecked()) shown |= box.bit;
            // Only boxes that differ from mask are clicked, so each change goes through the
            // dialog's own click handling.
            if (check->isChecked() != bool(mask & box.bit)) check->click();
        }
        if (shownMask) *shownMask = shown;
        // Read after the clicks and before any run, so it shows whether the clicks alone already
        // changed the record.
        maskAtClose = window.record().autoStepMask;
        // Each Run press runs one whole chain while the dialog stays open.
        for (int i = 0; i < runs; ++i) child<QPushButton>(*dialog, "runButton")->click();
        dialog->close();
    });
    child<QPushButton>(window, "autoButton")->click();
    return maskAtClose;
}

}  // namespace

// Lets Writer and Language be columns of the data tables read with QFETCH.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(burnix::Language)

class DeviceCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandRecords_data();
    void commandRecords();
    void autoChains_data();
    void autoChains();
    void autoDialogBindsTheMaskAndStaysOpen();
    void everyStatusValueReachesTheSink();
    void programMovesTheBar();
    void sparseFileLeavesItsGapsAlone_data();
    void sparseFileLeavesItsGapsAlone();
    void readOptionsFillsOnlyTheNowColumn();
    void dumpTargetFillsBufferAndNowColumn_data();
    void dumpTargetFillsBufferAndNowColumn();
    void failedDumpKeepsTheBuffer();
    void firmwareUpdateQuestion_data();
    void firmwareUpdateQuestion();
    void hooksCarryTheEngineMessagesToTheGuiThread();
    void windowStaysLiveAndTakesNoSecondCommand();
    void workerThatCannotStartEndsTheCommand();
};

// Each test starts with silent message boxes, no queued answers and a writer present; cleanup puts
// the writer back because Absent rows remove it.
void DeviceCommandsTest::init()
{
    UserDialogs::setMessagesSilent(true);
    UserDialogs::setNextAnswers({});
    useWriter(true);
}

void DeviceCommandsTest::cleanup() { useWriter(true); }

void DeviceCommandsTest::commandRecords_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("check ID") << "checkIdButton" << Writer::Blank << false << "Pass";
    QTest::newRow("check ID, no writer") << "checkIdButton" << Writer::Absent << false << "Connect error";
    QTest::newRow("check ID, another chip") << "checkIdButton" << Writer::WrongChipId << false << "ID fail";
    QTest::newRow("erase") << "eraseButton" << Writer::Programmed << false << "Pass";
    QTest::newRow("erase, locked") << "eraseButton" << Writer::Locked << false << "ID Locked";
    QTest::newRow("blank check") << "blankCheckButton" << Writer::Blank << false << "Pass";
    QTest::newRow("blank check, not blank") << "blankCheckButton" << Writer::Programmed << false << "Fail";
    QTest::newRow("program") << "programButton" << Writer::Blank << true << "Pass";
    QTest::newRow("program, no target") << "programButton" << Writer::NoTarget << true << "DUT no response";
    QTest::newRow("verify") << "verifyButton" << Writer::Programmed << true << "Pass";
    QTest::newRow("verify, difference") << "verifyButton" << Writer::Blank << true << "Fail";
    QTest::newRow("write options") << "writeOptionsButton" << Writer::Blank << false << "Pass";
    QTest::newRow("write options, locked") << "writeOptionsButton" << Writer::Locked << false << "ID Locked";
    QTest::newRow("read options") << "readOptionsButton" << Writer::Blank << false << "Pass";
    QTest::newRow("read options, no writer") << "readOptionsButton" << Writer::Absent << false << "Connect error";
    // A whole-chip erase passes even on a locked target, where Erase, Write Options and Dump
    // Target report ID Locked.
    QTest::newRow("whole-chip erase, locked") << "wholeChipEraseButton" << Writer::Locked << false << "Pass";
    QTest::newRow("whole-chip erase, no target")
        << "wholeChipEraseButton" << Writer::NoTarget << false << "DUT no response";
    QTest::newRow("dump target") << "dumpTargetButton" << Writer::Programmed << false << "Pass";
    QTest::newRow("dump target, locked") << "dumpTargetButton" << Writer::Locked << false << "ID Locked";
}

void DeviceCommandsTest::commandRecords()
{
    QFETCH(QString, button);
    QFETCH(Writer, writer);
    QFETCH(bool, withImage);
    QFETCH(QString, outcome);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    if (withImage) loadImage(window, scratch);
    prepareWriter(window.record().bodyIndex, writer);

    auto* pressed = child<QPushButton>(window, button.toLatin1());
    QVERIFY(pressed->isEnabled());
    pressed->click();
    // The log must hold exactly one record, named with the button's own text.
    QCOMPARE(withoutTimes(window.log().text()), record(numbered(0, pressed->text()), outcome));
    verifyIdle(window);
    QCOMPARE(window.record().codeData, nullptr);  // the code copy is gone with the command
}

void DeviceCommandsTest::autoChains_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QStringList>("steps");  // "<name>=<outcome>", in the order they ran

    // 0x1F selects WholeChip Erase, Blank Check, Program, Verify and Write Options; 0x3F adds
    // Erase, 0x20, which runs right after the whole-chip erase.
    QTest::newRow("default mask") << 0x1F << Writer::Locked
                                  << QStringList{"WholeChip Erase=Pass", "Blank Check=Pass", "Program=Pass",
                                                 "Verify=Pass", "Write Options=Pass"};
    QTest::newRow("every step") << 0x3F << Writer::Programmed
                                << QStringList{"WholeChip Erase=Pass", "Erase=Pass",  "Blank Check=Pass",
                                               "Program=Pass",         "Verify=Pass", "Write Options=Pass"};
    // 0x1E leaves out WholeChip Erase, so the programmed target is not blank and the chain stops
    // at its first step.
    QTest::newRow("failing blank check ends the chain")
        << 0x1E << Writer::Programmed << QStringList{"Blank Check=Fail"};
    // A missing target fails the first step, and no later step runs.
    QTest::newRow("failing first step") << 0x1F << Writer::NoTarget << QStringList{"WholeChip Erase=DUT no response"};
    // Mask 0 logs only the Start and End lines.
    QTest::newRow("no steps") << 0x00 << Writer::Blank << QStringList{};
}

void DeviceCommandsTest::autoChains()
{
    QFETCH(int, mask);
    QFETCH(Writer, writer);
    QFETCH(QStringList, steps);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    prepareWriter(window.record().bodyIndex, writer);

    runAutoDialog(window, static_cast<uint8_t>(mask), 1);
    // Expected log: the Start line, one record for each step that ran in its order, then the End
    // line.
    QString expected = QStringLiteral("000 - Auto ======>Start\n");
    for (const QString& entry : steps) {
        const QStringList parts = entry.split(QLatin1Char('='));
        expected += record(step(parts[0]), parts[1]);
    }
    expected += QStringLiteral("         Auto ======>End\n");
    QCOMPARE(withoutTimes(window.log().text()), expected);
    verifyIdle(window);

    // The chain numbered only its Start line; the next command goes on from there.
    window.OnCheckId();
    QVERIFY(withoutTimes(window.log().text()).startsWith(expected + numbered(1, "Check ID")));
}

void DeviceCommandsTest::autoDialogBindsTheMaskAndStaysOpen()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    prepareWriter(window.record().bodyIndex, Writer::Blank);

    uint8_t shown = 0;
    // The part's default steps show on opening; each click changes the mask at once, and what
    // the dialog leaves stays after it closes.
    QCOMPARE(runAutoDialog(window, 0x22, 2, &shown), uint8_t(0x22));
    // 0x1F is what the part sets before the test changes anything.
    QCOMPARE(shown, uint8_t(0x1F));
    // 0x22 is Erase, 0x20, plus Blank Check, 0x02, and it is kept after the dialog closes.
    QCOMPARE(window.record().autoStepMask, uint8_t(0x22));
    // Two runs from one opening: two whole chains.
    const QString chain = QStringLiteral("%1 - Auto ======>Start\n") + record(step("Erase"), "Pass") +
                          record(step("Blank Check"), "Pass") + QStringLiteral("         Auto ======>End\n");
    // The two Run presses number their chains 000 and 001.
    QCOMPARE(withoutTimes(window.log().text()), chain.arg("000") + chain.arg("001"));
    // Opening the dialog again with no runs shows 0x22, the mask left by the first opening.
    runAutoDialog(window, 0x22, 0, &shown);
    QCOMPARE(shown, uint8_t(0x22));
}

void DeviceCommandsTest::everyStatusValueReachesTheSink()
{
    // The export moves the status word on only once the sink has seen its value, so no poll can miss
    // one: 0, 10, 55, 100, then the code.
    int16_t status = 0;
    JobRecord record{};
    record.statusWord = &status;
    std::atomic<int> seen{0};
    QList<int> values;
    // The export handed to the worker: after each store it waits until the sink has seen that
    // value, so a value the worker skipped would hang the test instead of passing it.
    const auto exported = [&](JobRecord* job) -> uint16_t {
        // atomic_ref makes the stores to the plain int16_t status word atomic while another thread
        // reads it.
        std::atomic_ref<int16_t> word(*job->statusWord);
        for (int16_t value : {int16_t{10}, int16_t{55}, int16_t{100}}) {
            word.store(value);
            while (seen.load() != value) std::this_thread::yield();
        }
        // Neither the starting 0 nor the final code reaches the sink, so values holds just 10, 55
        // and 100.
        word.store(BURNIX_PASS);
        return BURNIX_PASS;
    };
    // The third argument is the sink: it records each percent and then releases the export by
    // storing that percent in seen.
    const auto code = CommandWorker::run(exported, record, [&](int percent) {
        values.append(percent);
        seen.store(percent);
    });
    QCOMPARE(code, std::optional<uint16_t>(BURNIX_PASS));
    QCOMPARE(values, (QList<int>{10, 55, 100}));

    // No thread to start: the export never runs and no code comes back.
    bool ran = false;
    CommandWorker::failNextStart();
    QCOMPARE(CommandWorker::run(
                 [&](JobRecord*) -> uint16_t {
                     ran = true;
                     return BURNIX_PASS;
                 },
                 record),
             std::nullopt);
    QVERIFY(!ran);
}

void DeviceCommandsTest::programMovesTheBar()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    // With the timing model each report takes as long as on the wire, so the stream is watchable.
    prepareWriter(window.record().bodyIndex, Writer::Blank, [](sim::WriterState& state) {
        state.timing.enabled = true;
        // Slows each report so that several progress values arrive before the command ends.
        state.timing.setFeatureUs = 5000;
    });

    auto* bar = child<QProgressBar>(window, "progressBar");
    QList<int> values;
    bool barInPlace = true;
    connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        if (value < 0) return;  // the reset before the command
        values.append(value);
        // Every value must arrive while the bar is shown in place of the file path box.
        barInPlace = barInPlace && !bar->isHidden() && child(window, "filePathBox")->isHidden();
    });
    child<QPushButton>(window, "programButton")->click();

    QCOMPARE(withoutTimes(window.log().text()), record(numbered(0, "Program"), "Pass"));
    QVERIFY(barInPlace);
    // At least three values, in rising order, starting above 0 and ending at 100.
    QVERIFY2(values.size() >= 3, qPrintable(QStringLiteral("%1 values").arg(values.size())));
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QVERIFY(values.first() > 0);
    QCOMPARE(values.last(), 100);
    verifyIdle(window);
}

void DeviceCommandsTest::sparseFileLeavesItsGapsAlone_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<QString>("part");
    QTest::newRow("TK10, erased 0x00") << "TK10 Series"
                                       << "TK10-B1";
    QTest::newRow("TK60, erased 0xFF") << "TK60 Series"
                                       << "TK60-A1";
}

// A boot block programmed earlier and calibration bytes in the gap between the file's two blocks: the
// buffer's fill over them never reaches the chip, and Verify compares only what the file gives, by
// button and in an Auto chain alike.
void DeviceCommandsTest::sparseFileLeavesItsGapsAlone()
{
    QFETCH(QString, series);
    QFETCH(QString, part);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    QVERIFY(window.ChooseSeries(series));
    QVERIFY(window.ChoosePart(part));
    // Layout: boot at 0x000 to 0x3FF is already on the chip, the file's blocks are at 0x400 to
    // 0x7FF and 0x1000 to 0x13FF, and calibration is at 0xC00 to 0xCFF inside the gap 0x800 to
    // 0xFFF.
    const QByteArray boot = kImage.left(0x400);
    const QByteArray calibration(0x100, '\x3C');
    const QByteArray low = kImage.mid(0x400, 0x400);
    const QByteArray high = kImage.mid(0x800, 0x400);
    prepareWriter(window.record().bodyIndex, Writer::Blank, [&](sim::WriterState& state) {
        std::copy(boot.begin(), boot.end(), state.target.flash.begin());
        std::copy(calibration.begin(), calibration.end(), state.target.flash.begin() + 0xC00);
    });
    const QString path = scratch.file(QStringLiteral("sparse.hex"));
    QVERIFY(writeBytes(path, intelHex({{0x400, low}, {0x1000, high}})));
    window.LoadFile(path, CBurnix_APDlg::LoadArea{0, true});
    // The buffer runs from 0 to the end of the last block, 0x1000 + 0x400 = 0x1400, with fill
    // between the blocks.
    QCOMPARE(window.codeBuffer().size(), 0x1400);
    window.OnClearMessage();

    child<QPushButton>(window, "programButton")->click();
    child<QPushButton>(window, "verifyButton")->click();
    QCOMPARE(withoutTimes(window.log().text()),
             record(numbered(0, "Program"), "Pass") + record(numbered(1, "Verify"), "Pass"));
    window.OnClearMessage();
    runAutoDialog(window, 0x0C, 1);  // Program and Verify
    QCOMPARE(withoutTimes(window.log().text()), QStringLiteral("000 - Auto ======>Start\n") +
                                                    record(step("Program"), "Pass") + record(step("Verify"), "Pass") +
                                                    QStringLiteral("         Auto ======>End\n"));

    std::string error;
    const std::optional<sim::WriterState> state = loadWriter(&error);
    QVERIFY2(state, error.c_str());
    const QByteArray flash(reinterpret_cast<const char*>(state->target.flash.data()), 0x1400);
    // Boot and calibration must be unchanged and the two blocks written, after both the button run
    // and the Auto chain.
    QCOMPARE(flash.left(0x400), boot);
    QCOMPARE(flash.mid(0x400, 0x400), low);
    QCOMPARE(flash.mid(0xC00, 0x100), calibration);
    QCOMPARE(flash.mid(0x1000), high);
}

void DeviceCommandsTest::readOptionsFillsOnlyTheNowColumn()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    prepareWriter(window.record().bodyIndex, Writer::Blank);

    // Write the options with one flag turned over, then turn it back: the target now differs from
    // the "Set" column.
    auto* flag = child<QCheckBox>(window, "flagSet1");
    flag->click();
    window.OnWriteOptions();
    const QString written = setFlags(window);
    flag->click();
    const QString chosen = setFlags(window);
    const JobRecord before = window.record();

    window.OnReadOptions();
    QCOMPARE(withoutTimes(window.log().text()),
             record(numbered(0, "Write Options"), "Pass") + record(numbered(1, "Read Options"), "Pass"));
    // The Now column shows what the target holds, the Set column keeps the user's choice, and the
    // record's option flags are untouched.
    QCOMPARE(nowFlags(window), written);
    QCOMPARE(setFlags(window), chosen);
    QVERIFY(std::equal(std::begin(before.optionFlags), std::end(before.optionFlags), window.record().optionFlags));
    // Read Options loads no code: the buffer and path stay empty and Program stays disabled.
    QVERIFY(window.codeBuffer().isEmpty());
    QVERIFY(boxText(window, "filePathBox").isEmpty());
    QVERIFY(!child(window, "programButton")->isEnabled());
}

void DeviceCommandsTest::dumpTargetFillsBufferAndNowColumn_data()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("English") << Language::English;
    QTest::newRow("Chinese") << Language::Chinese;
}

void DeviceCommandsTest::dumpTargetFillsBufferAndNowColumn()
{
    QFETCH(Language, language);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    window.SetLanguage(language);
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B2")));  // 128 KiB of flash
    QByteArray flash;
    prepareWriter(window.record().bodyIndex, Writer::Programmed, [&](sim::WriterState& state) {
        // Setting the last byte means the dump must reach the very end of the 131072 bytes for the
        // comparison to pass.
        state.target.flash.back() = 0x5A;
        flash = QByteArray(reinterpret_cast<const char*>(state.target.flash.data()),
                           static_cast<qsizetype>(state.target.flash.size()));
    });
    // The target's flags differ from the "Set" column in one row.
    auto* flag = child<QCheckBox>(window, "flagSet2");
    flag->click();
    window.OnWriteOptions();
    const QString written = setFlags(window);
    flag->click();
    const QString chosen = setFlags(window);
    const JobRecord before = window.record();
    window.OnClearMessage();

    child<QPushButton>(window, "dumpTargetButton")->click();
    // Names and outcome come through TextOf, so both language rows expect their own words.
    QCOMPARE(withoutTimes(window.log().text()),
             record(numbered(0, window.TextOf(burnix::Text::DumpTarget)), window.TextOf(burnix::Text::Pass)));
    QCOMPARE(window.codeBuffer().size(), 131072);
    QCOMPARE(window.codeBuffer(), flash);
    // The path box reads Dump Target in English in both language rows.
    QCOMPARE(boxText(window, "filePathBox"), QStringLiteral("Dump Target"));
    QCOMPARE(boxText(window, "fileSizeBox"), QStringLiteral("131072"));
    QVERIFY(!boxText(window, "checkSumBox").isEmpty());
    QCOMPARE(nowFlags(window), written);
    QCOMPARE(setFlags(window), chosen);
    // Nothing of the window's record changes.
    QVERIFY(std::equal(std::begin(before.optionFlags), std::end(before.optionFlags), window.record().optionFlags));
    QCOMPARE(QString::fromUtf8(window.record().codeFileName), QString::fromUtf8(before.codeFileName));
    QCOMPARE(window.record().codeLength, before.codeLength);
    // With the dumped buffer in place, the commands that need code are enabled.
    for (const char* name : {"programButton", "verifyButton", "autoButton", "saveBufferButton"})
        QVERIFY2(child(window, name)->isEnabled(), name);
}

void DeviceCommandsTest::failedDumpKeepsTheBuffer()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    loadImage(window, scratch);
    const QString path = boxText(window, "filePathBox");
    prepareWriter(window.record().bodyIndex, Writer::Absent);

    // With no writer the dump fails, and the loaded image, its path and an all-clear Now column
    // all remain.
    window.OnDumpTarget();
    QCOMPARE(withoutTimes(window.log().text()), record(numbered(0, "Dump Target"), "Connect error"));
    QCOMPARE(window.codeBuffer(), kImage);
    QCOMPARE(boxText(window, "filePathBox"), path);
    QCOMPARE(nowFlags(window), QStringLiteral("00000000"));
}

void DeviceCommandsTest::firmwareUpdateQuestion_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void DeviceCommandsTest::firmwareUpdateQuestion()
{
    QFETCH(bool, answer);
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    window.SetLanguage(Language::Chinese);  // the engine's questions stay English
    prepareWriter(window.record().bodyIndex, Writer::Blank, [](sim::WriterState& state) {
        // The writer reports this main version, which makes Check ID ask about an update; zero
        // boot times keep the test from waiting.
        state.mainVersion = 0x80070000;
        state.loaderBootMs = 0;
        state.normalBootMs = 0;
    });
    const int asked = UserDialogs::questionCount();
    UserDialogs::setNextAnswers({answer});

    window.OnCheckId();
    // Exactly one question, in the engine's English words.
    QCOMPARE(UserDialogs::questionCount(), asked + 1);
    QCOMPARE(UserDialogs::lastMessage(), QStringLiteral("Unmatched FW version, Do you want to update ?"));
    // Yes lets Check ID pass; No logs the user-cancel text in the window's language.
    const QString expected =
        answer ? window.TextOf(burnix::Text::Pass) : window.TextOf(burnix::Text::UpdateFwUserCancel);
    QCOMPARE(withoutTimes(window.log().text()), record(numbered(0, window.TextOf(burnix::Text::CheckId)), expected));
    verifyIdle(window);
}

void DeviceCommandsTest::hooksCarryTheEngineMessagesToTheGuiThread()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    CEngineHostHooks hooks(&window);
    UserDialogs::setNextAnswers({true});
    std::atomic<int> answer{-1};
    std::atomic<bool> done{false};
    const QString error = QStringLiteral("Update FW has a serious error,\n Please remove HW immediately !");
    // The hooks are called from a plain thread; QTRY_VERIFY keeps the event loop turning, so the
    // GUI thread can show the dialogs they hand over.
    std::thread engine([&] {
        answer = hooks.AskYesNo(QStringLiteral("Unmatched sub MCU FW version, Do you want to update ?")) ? 1 : 0;
        hooks.ShowError(error);
        done = true;
    });
    QTRY_VERIFY(done.load());
    engine.join();
    // Dialogs refuse to appear off the GUI thread (they would answer No): a Yes proves the hand-over.
    QCOMPARE(answer.load(), 1);
    QCOMPARE(UserDialogs::lastMessage(), error);
}

void DeviceCommandsTest::windowStaysLiveAndTakesNoSecondCommand()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    // Shown so that close and repaint act on a real window.
    window.show();
    prepareWriter(window.record().bodyIndex, Writer::Blank, [](sim::WriterState& state) {
        state.timing.enabled = true;
        state.timing.getFeatureUs = 5000;
    });

    // Looked at from the first progress value on, i.e. while the engine is surely at work.
    bool looked = false;
    auto* bar = child<QProgressBar>(window, "progressBar");
    connect(bar, &QProgressBar::valueChanged, &window, [&](int value) {
        // Only the first positive value runs the checks; the reset and later values are skipped.
        if (value <= 0 || looked) return;
        looked = true;
        QVERIFY(window.commandRunning());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        for (const char* name : {"checkIdButton", "blankCheckButton", "loadFileButton", "clearMessageButton",
                                 "seriesList", "partList", "flagSet0", "readOptionsButton"})
            QVERIFY2(!child(window, name)->isEnabled(), name);
        window.OnCheckId();  // refused: one command at a time
        window.OnDumpTarget();
        window.close();  // refused, and the log says why: the engine still writes into the window's record
        QVERIFY(window.isVisible());
        // The event loop turns: the window repaints.
        window.repaint();
    });
    window.OnBlankCheck();

    QVERIFY(looked);
    // The refused OnCheckId and OnDumpTarget log nothing; the refused close adds the one extra
    // line.
    QCOMPARE(withoutTimes(window.log().text()),
             record(numbered(0, "Blank Check"), "Pass") +
                 QStringLiteral("       The program can be closed when the command has ended\r\n"));
    verifyIdle(window);
    QVERIFY(child(window, "flagSet0")->isEnabled());
}

void DeviceCommandsTest::workerThatCannotStartEndsTheCommand()
{
    ScratchDirectory scratch;
    CBurnix_APDlg window;
    prepareWriter(window.record().bodyIndex, Writer::Blank);
    // The worker's thread fails to start, so Blank Check logs Fail and the window still returns to
    // idle.
    CommandWorker::failNextStart();
    window.OnBlankCheck();
    QCOMPARE(withoutTimes(window.log().text()), record(numbered(0, "Blank Check"), "Fail"));
    verifyIdle(window);
}

QTEST_MAIN(DeviceCommandsTest)
#include "device_commands_test.moc"
