// The window's production record ([Setting] ProductionLog=PATH): one line per device command, one
// for a whole Auto chain, and no unit programmed while the record cannot be written.
#include "tests/app/shell/shell_test_support.h"

#include "app/support/ini_profile.h"
#include "store/production_store.h"
#include "tests/app/shell/simulated_writer.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Each of the 2048 bytes is i*5+1 cut to a char. Index 0 gives 1, and index 51 gives 256, which
// wraps to 0. Because the bytes vary, the SHA-256 check below depends on every byte of the file
// reaching the record.
const QByteArray kImage = [] {
    QByteArray bytes(2048, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 5 + 1);
    return bytes;
}();

// Reads a JSON Lines record. The file is split at each newline and empty pieces, such as the one
// after the final newline, are skipped. Each remaining line becomes an object. A line that fails
// to parse becomes an empty object rather than being dropped, so it still counts in the totals
// checked below.
QList<QJsonObject> recordLines(const QString& path)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : readBytes(path).split('\n'))
        if (!line.isEmpty()) lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

// Saves the simulated writer in its default state for part index 0 and switches it on, so each
// test starts from a blank target. A failed save stops the test with the error text.
void blankWriter()
{
    std::string error;
    QVERIFY2(saveWriter(burnix::sim::defaultState(0), &error), error.c_str());
    useWriter(true);
}

}  // namespace

class ProductionLogTest : public QObject {
    Q_OBJECT

private slots:
    void everyCommandLeavesOneLine();
    void noUnitWithoutItsRecord();
    void theRecordFileFromTheSettingsPlace();
    void aStoreTakesTheRecordsWithTheirLot();
    void theWindowAndBurnixKeepTheSameRecord();
};

// Program, Check ID and a three-step Auto chain must give exactly three lines. The whole chain is
// written once, as "auto", not once per step.
void ProductionLogTest::everyCommandLeavesOneLine()
{
    ScratchDirectory scratch;
    blankWriter();
    const QString log = scratch.file(QStringLiteral("prod.jsonl"));
    // The settings file gives an absolute path, so the record lands in the scratch folder wherever
    // the test runs.
    QVERIFY(writeBytes(scratch.file(kSettingFile), "[Setting]\r\nProductionLog=" + log.toUtf8() + "\r\n"));
    QVERIFY(writeBytes(scratch.file(QStringLiteral("image.bin")), kImage));
    CBurnix_APDlg window;
    // An image is loaded so that Program has bytes to send and the record can carry the file's
    // name, length and hash.
    window.LoadFile(scratch.file(QStringLiteral("image.bin")), CBurnix_APDlg::LoadArea{0, true});

    child<QPushButton>(window, "programButton")->click();
    child<QPushButton>(window, "checkIdButton")->click();
    // The mask picks three steps, yet the chain still leaves only the single "auto" line checked
    // below.
    window.record().autoStepMask = BURNIX_STEP_WHOLE_CHIP_ERASE | BURNIX_STEP_PROGRAM | BURNIX_STEP_VERIFY;
    window.RunAuto();

    const QList<QJsonObject> lines = recordLines(log);
    QCOMPARE(lines.size(), 3);
    // One vocabulary with the burnix program: its command names.
    QCOMPARE(lines[0]["command"].toString(), QStringLiteral("program"));
    QCOMPARE(lines[0]["result"].toInt(), BURNIX_PASS);
    // The serial comes from the simulated writer that blankWriter saved.
    QCOMPARE(lines[0]["writerSerial"].toString(), QStringLiteral("SIM0001"));
    // Only the file name is kept, not the full scratch path the image was loaded from.
    QCOMPARE(lines[0]["imageFile"].toString(), QStringLiteral("image.bin"));
    QCOMPARE(lines[0]["imageSha256"].toString(),
             QString::fromLatin1(QCryptographicHash::hash(kImage, QCryptographicHash::Sha256).toHex()));
    // Only the prefix is checked, so the test holds whatever version follows the name and space.
    QVERIFY(lines[0]["programVersion"].toString().startsWith(QStringLiteral("Burnix_AP ")));
    QCOMPARE(lines[1]["command"].toString(), QStringLiteral("check-id"));
    // Check ID sends no image, so its line records a length of 0.
    QCOMPARE(lines[1]["imageLength"].toInt(), 0);
    QCOMPARE(lines[2]["command"].toString(), QStringLiteral("auto"));
    QCOMPARE(lines[2]["result"].toInt(), BURNIX_PASS);

    // A chain that stops: its one record names the step and the reason.
    useWriter(false);
    // With no writer the chain stops at its first step. The one new line puts that step's name
    // before the reason in "detail".
    window.RunAuto();
    const QList<QJsonObject> after = recordLines(log);
    QCOMPARE(after.size(), 4);
    QCOMPARE(after[3]["result"].toInt(), BURNIX_NO_WRITER);
    QVERIFY2(after[3]["detail"].toString() == QStringLiteral("whole-chip-erase: BURNIX_WRITER=none: no writer is used"),
             qPrintable(after[3]["detail"].toString()));
    // The writer is switched back on so that later tests find it present.
    useWriter(true);
}

// The record points into a folder that does not exist, so it cannot be opened. Program must then
// refuse before anything reaches the writer.
void ProductionLogTest::noUnitWithoutItsRecord()
{
    ScratchDirectory scratch;
    blankWriter();
    QVERIFY(writeBytes(
        scratch.file(kSettingFile),
        "[Setting]\r\nProductionLog=" + scratch.file(QStringLiteral("no/such/folder/p.jsonl")).toUtf8() + "\r\n"));
    QVERIFY(writeBytes(scratch.file(QStringLiteral("image.bin")), kImage));
    CBurnix_APDlg window;
    window.LoadFile(scratch.file(QStringLiteral("image.bin")), CBurnix_APDlg::LoadArea{0, true});
    // The log is cleared so the later check sees only what Program wrote.
    window.OnClearMessage();

    child<QPushButton>(window, "programButton")->click();
    QVERIFY2(window.log().text().contains(QStringLiteral("cannot write production record")),
             qPrintable(window.log().text()));
    std::string error;
    const auto state = loadWriter(&error);
    QVERIFY(state);
    // The simulated target's flash is still all zero bytes, as blankWriter left it, which shows
    // that no unit was programmed.
    QVERIFY(std::all_of(state->target.flash.begin(), state->target.flash.end(), [](uint8_t b) { return b == 0; }));
}

// Without a file named, the record goes to the state folder; a relative name is taken from the
// folder of the settings file that gives it, wherever the program is started.
void ProductionLogTest::theRecordFileFromTheSettingsPlace()
{
    // The first case writes no settings file and expects the default name in the state folder. The
    // other two put a Setting.ini with the relative name logs/p.jsonl in two different folders.
    const struct {
        const char* settingsFolder;  // in the scratch directory; none: no settings file
        const char* record;          // where the record is expected
    } cases[] = {{nullptr, "state/burnix/ProductionLog.jsonl"},
                 {"config/burnix", "config/burnix/logs/p.jsonl"},
                 {"etc/burnix", "etc/burnix/logs/p.jsonl"}};
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        blankWriter();
        if (c.settingsFolder) {
            const QString folder = scratch.file(QString::fromLatin1(c.settingsFolder));
            // The logs folder is made first, because a record whose folder is missing stops
            // programming, as noUnitWithoutItsRecord shows.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/logs")));
            QVERIFY(writeBytes(folder + QStringLiteral("/Setting.ini"), "[Setting]\nProductionLog=logs/p.jsonl\n"));
        }
        QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("elsewhere"))));
        // Work starts from an unrelated folder. A relative name resolved against it would land
        // under elsewhere/, and the expected file would then hold no line.
        QDir::setCurrent(scratch.file(QStringLiteral("elsewhere")));
        QVERIFY(writeBytes(scratch.file(QStringLiteral("image.bin")), kImage));
        CBurnix_APDlg window;
        window.LoadFile(scratch.file(QStringLiteral("image.bin")), CBurnix_APDlg::LoadArea{0, true});
        child<QPushButton>(window, "programButton")->click();
        // The single Program click must give exactly one line at the expected place.
        QVERIFY2(recordLines(scratch.file(QString::fromLatin1(c.record))).size() == 1, c.record);
    }
}

// A sqlite: URL under ProductionRecord sends records to a store, and ProductionLot stamps each
// record with the lot.
void ProductionLogTest::aStoreTakesTheRecordsWithTheirLot()
{
    ScratchDirectory scratch;
    blankWriter();
    const QString url = QStringLiteral("sqlite:") + scratch.file(QStringLiteral("line.db"));
    QVERIFY(writeBytes(scratch.file(kSettingFile),
                       "[Setting]\r\nProductionRecord=" + url.toUtf8() + "\r\nProductionLot=LOT9\r\n"));
    CBurnix_APDlg window;
    // Check ID needs no image, so nothing is loaded before it.
    child<QPushButton>(window, "checkIdButton")->click();

    std::vector<burnix::ProductionRecord> records;
    // The same URL is opened for reading. scan is given an empty first argument and a callback
    // that copies every record it passes.
    burnix::openProductionStore(url.toStdString(), burnix::StoreAccess::Read)
        ->scan({}, [&](const burnix::ProductionRecord& record) { records.push_back(record); });
    QCOMPARE(records.size(), size_t{1});
    QCOMPARE(records[0].command, std::string("check-id"));
    QCOMPARE(records[0].lot, std::string("LOT9"));
    QCOMPARE(records[0].result, uint16_t{BURNIX_PASS});
}

// The same units from the window and from the burnix program: every field of their records is the
// same but the time, the program and the duration.
void ProductionLogTest::theWindowAndBurnixKeepTheSameRecord()
{
    // The same two units run through the window and through the command-line program, each writing
    // its own record file, so the two can be compared field by field.
    ScratchDirectory scratch;
    const QString windowLog = scratch.file(QStringLiteral("window.jsonl"));
    const QString cliLog = scratch.file(QStringLiteral("burnix.jsonl"));
    QVERIFY(writeBytes(scratch.file(kSettingFile), "[Setting]\r\nProductionLog=" + windowLog.toUtf8() + "\r\n"));
    QVERIFY(writeBytes(scratch.file(QStringLiteral("image.bin")), kImage));
    CBurnix_APDlg window;
    window.LoadFile(scratch.file(QStringLiteral("image.bin")), CBurnix_APDlg::LoadArea{0, true});
    window.record().autoStepMask = BURNIX_STEP_WHOLE_CHIP_ERASE | BURNIX_STEP_PROGRAM | BURNIX_STEP_VERIFY;

    // Runs the command-line auto with the same three steps as the window's mask. It starts in the
    // scratch folder so that "image.bin" resolves there, and waits up to 60 seconds.
    const auto burnixAuto = [&] {
        QProcess burnix;
        burnix.setWorkingDirectory(scratch.file(QStringLiteral(".")));
        burnix.start(QStringLiteral(BURNIX_CLI_PATH),
                     {QStringLiteral("--log"), cliLog, QStringLiteral("auto"), QStringLiteral("image.bin"),
                      QStringLiteral("--steps"), QStringLiteral("whole-chip-erase,program,verify")});
        QVERIFY(burnix.waitForFinished(60000));
    };
    // A passing unit, then one that finds no writer.
    for (const bool present : {true, false}) {
        blankWriter();
        useWriter(present);
        window.RunAuto();
        blankWriter();
        useWriter(present);
        burnixAuto();
    }
    useWriter(true);

    // Lines that fromJsonLine does not accept are skipped, which also drops the empty piece after
    // the last newline.
    const auto read = [](const QString& path) {
        std::vector<burnix::ProductionRecord> records;
        for (const QByteArray& line : readBytes(path).split('\n'))
            if (auto record = burnix::fromJsonLine(line.toStdString())) records.push_back(*record);
        return records;
    };
    std::vector<burnix::ProductionRecord> fromWindow = read(windowLog);
    std::vector<burnix::ProductionRecord> fromBurnix = read(cliLog);
    QCOMPARE(fromWindow.size(), size_t{2});
    QCOMPARE(fromBurnix.size(), size_t{2});
    // The window's records follow the loop order: a pass, then no writer.
    QCOMPARE(fromWindow[0].result, uint16_t{BURNIX_PASS});
    QCOMPARE(fromWindow[1].result, uint16_t{BURNIX_NO_WRITER});
    // Time, program version and duration differ between the two runs, so they are cleared on both
    // sides. Every other field, written out again with toJsonLine, must then match exactly.
    for (size_t i = 0; i < 2; ++i) {
        for (auto* record : {&fromWindow[i], &fromBurnix[i]}) {
            record->time.clear();
            record->programVersion.clear();
            record->durationMs = 0;
        }
        QCOMPARE(QString::fromStdString(burnix::toJsonLine(fromWindow[i])),
                 QString::fromStdString(burnix::toJsonLine(fromBurnix[i])));
    }
}

// QTEST_MAIN supplies a main that creates the application and runs each private slot in turn.
QTEST_MAIN(ProductionLogTest)
#include "production_log_test.moc"
