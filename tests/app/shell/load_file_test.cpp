// The code buffer: Load File for code files (HEX, binary, areas, mixing, refusals) and projects,
// the area dialog driven as the operator drives it, and Save Buffer.
#include "tests/app/shell/shell_test_support.h"

#include "app/dialogs/select_area_dlg.h"
#include "app/hexview/hex_edit_base.h"

#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <iterator>
#include <sys/resource.h>

namespace {

// Fills `size` bytes with (i*7 + seed) mod 256, so neighbouring bytes differ and a shifted or
// truncated copy fails a comparison; with seed 1 the bytes run 1, 8, 15, … and index 37 gives 260
// & 0xFF = 4.
QByteArray pattern(int size, int seed = 1)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// Mirrors the checksum box: the unsigned sum of all bytes, cut to its low 16 bits and printed as
// four upper-case hex digits; bytes {0x01, 0xFF} sum to 0x100 and give "0100", and an empty array
// gives "0000".
QString checkSumOf(const QByteArray& bytes)
{
    uint32_t sum = 0;
    for (char b : bytes) sum += uint8_t(b);
    return QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Writes a project file with the engine's own SaveZAV, the save dialog answered with `path`.
bool saveProject(const QString& path, int bodyIndex, const QByteArray& code, const char* codeName,
                 std::initializer_list<uint32_t> flags)
{
    // The hook lambda below captures nothing, so the answer path reaches it through this static,
    // which is reassigned on each call.
    static QByteArray chosen;
    chosen = path.toUtf8();
    BurnixHostHooks hooks{};
    hooks.chooseSavePath = [](void*, const char*, char* out, uint32_t capacity) {
        // The copy includes the terminating NUL that QByteArray keeps after its data, so a path
        // needs size + 1 bytes; an equal or larger size is declined with 0 instead of overrunning
        // `out`.
        if (uint32_t(chosen.size()) >= capacity) return 0;
        std::memcpy(out, chosen.constData(), size_t(chosen.size()) + 1);
        return 1;
    };
    // The hooks are installed only around SaveZAV and removed right after it, so later code in the
    // test does not get this save-path answer.
    SetHostHooks(&hooks);
    int16_t status = 0;
    JobRecord record{};
    record.statusWord = &status;
    record.bodyIndex = bodyIndex;
    // SaveZAV takes a writable pointer while `code` is a const reference, so the record points
    // into this local copy, which lives until the save returns.
    QByteArray bytes = code;
    record.codeData = reinterpret_cast<uint8_t*>(bytes.data());
    record.codeLength = uint32_t(bytes.size());
    std::strcpy(record.codeFileName, codeName);
    std::memset(record.customerString, 0xFF, 16);
    record.ispCodeChoice = 0xFF;
    record.autoStepMask = 0x1F;
    int j = 0;
    // Flags fill optionFlags from index 0 in the order given; entries not listed keep the zero
    // from `record{}`, so {0, 1, 0, 1, 0} sets only flags 1 and 3.
    for (uint32_t flag : flags) record.optionFlags[j++] = flag;
    const uint16_t result = SaveZAV(&record);
    SetHostHooks(nullptr);
    return result == BURNIX_PASS;
}

// Answers the area dialog once it is up: IAP with `address` (empty: keep the proposal), or Cancel.
void answerAreaDialog(std::optional<QString> address, bool clear, QString* proposal = nullptr)
{
    // Queued with a zero timeout before the caller clicks Load File, so it runs inside the modal
    // dialog's own event loop, when activeModalWidget is the area dialog.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<CSelectAreaDlg*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("addressEdit"));
        // Read before anything is typed, so `proposal` receives the address the dialog offers on
        // its own.
        if (proposal) *proposal = edit->text();
        if (!address) {
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            return;
        }
        // The address field starts disabled and must become editable only once IAP is chosen; both
        // states are checked around the radio click.
        QVERIFY(!edit->isEnabled());
        dialog->findChild<QRadioButton*>(QStringLiteral("iapRadio"))->click();
        QVERIFY(edit->isEnabled());
        // An empty string keeps the proposed address untouched; otherwise the field is cleared and
        // the text typed key by key, so the dialog's input filtering applies as it does for an
        // operator.
        if (!address->isEmpty()) {
            edit->clear();
            QTest::keyClicks(edit, *address);
        }
        // Clicking toggles the box, so `clear == false` unchecks it and relies on the box starting
        // checked.
        if (!clear) dialog->findChild<QCheckBox*>(QStringLiteral("clearBufferCheck"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
}

}  // namespace

// Each private slot runs as one test in declaration order; Qt's test runner calls codeFiles_data
// first and runs codeFiles once per row it adds, each row on a fresh window and scratch directory.
class LoadFileTest : public QObject {
    Q_OBJECT

private slots:
    void codeFiles_data();
    void codeFiles();
    void secondFileWithoutClearIsMixed();
    void areaDialogAsTheOperatorUsesIt();
    void cancelledDialogs();
    void projectReselectsItsPartAndShowsItsOptions();
    void projectKeepsTheShownPartOfItsProductCode();
    void damagedProjectChangesNothing();
    void saveBufferWritesRawBytesAtomically();
};

// An ELF file whose one loadable segment holds `data` at `address`, as its one section .text; the section
// names and the section header table end the file.
QByteArray elfImage(uint32_t address, const QByteArray& data)
{
    // Layout: a 52-byte ELF header and one 32-byte program header end at 84, where `data` starts;
    // then 20 bytes of section names and three 40-byte section headers (null, .text, .shstrtab).
    // For 1000 data bytes, namesAt is 1084, tableAt 1104, and the file is 1224 bytes.
    const auto namesAt = static_cast<uint32_t>(84 + data.size()), tableAt = namesAt + 20;
    QByteArray f(84, '\0');
    QByteArray tail(20 + 3 * 40, '\0');
    // 17 bytes with the implicit final NUL: ".text" starts at index 1 and ".shstrtab" at index 7,
    // the name offsets written below; the rest of the 20-byte area stays zero.
    const char names[] = "\0.text\0.shstrtab";
    std::copy(std::begin(names), std::end(names), tail.begin());
    const auto putTail = [&](int at, uint32_t value) {
        for (int i = 0; i < 4; ++i) tail[20 + at + i] = static_cast<char>(value >> (8 * i));
    };
    // Section header 1 (.text): name 1, type PROGBITS, flags ALLOC|EXECINSTR, address, file offset
    // 84 and size, each at its ELF32 field offset from that header's start at 40.
    putTail(40, 1), putTail(44, 1), putTail(48, 6), putTail(52, address), putTail(56, 84);
    putTail(60, static_cast<uint32_t>(data.size()));
    // Section header 2 (.shstrtab): name 7, type STRTAB, and its offset and 17-byte size point at
    // the names area.
    putTail(80, 7), putTail(84, 3), putTail(96, namesAt), putTail(100, 17);
    const auto put = [&](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<char>(value >> (8 * i));
    };
    // ELF32 identification: little-endian, version 1; all values below are written low byte first
    // to match.
    f[0] = '\x7F', f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
    // Executable file for machine 40 (ARM), program headers at 52, 52-byte header, 32-byte program
    // header entries, one entry.
    put(16, 2, 2), put(18, 40, 2), put(20, 1, 4), put(28, 52, 4), put(40, 52, 2), put(42, 32, 2), put(44, 1, 2);
    // The one PT_LOAD segment: file offset 84, with virtual and physical address both set to
    // `address`.
    put(52, 1, 4), put(56, 84, 4), put(60, address, 4), put(64, address, 4);
    put(68, static_cast<uint32_t>(data.size()), 4), put(72, static_cast<uint32_t>(data.size()), 4);
    // Section table at tableAt, with 40-byte entries, three of them, and the names in section 2.
    put(32, tableAt, 4), put(46, 40, 2), put(48, 3, 2), put(50, 2, 2);
    return f + data + tail;
}

// S-records of `data` at `address`, 16 bytes a record (S3), with an S7 end.
QByteArray sRecords(uint32_t address, const QByteArray& data)
{
    QByteArray text;
    for (int at = 0; at < data.size(); at += 16) {
        const QByteArray chunk = data.mid(at, 16);
        QByteArray raw;
        // The count byte covers 4 address bytes, the data and 1 checksum byte; a full 16-byte
        // chunk gives 21 (0x15), and the last of 1000 bytes (8 left over) gives 13.
        raw.append(static_cast<char>(chunk.size() + 5));
        for (int shift : {24, 16, 8, 0}) raw.append(static_cast<char>((address + static_cast<uint32_t>(at)) >> shift));
        raw.append(chunk);
        uint32_t sum = 0;
        for (char c : raw) sum += static_cast<uint8_t>(c);
        // The checksum is the one's complement of the low byte of the sum of count, address and
        // data; the char cast keeps only that byte.
        raw.append(static_cast<char>(~sum));
        text += "S3" + raw.toHex().toUpper() + "\r\n";
    }
    // The end record with count 5 and address 0 has checksum ~0x05 = 0xFA.
    return text + "S70500000000FA\r\n";
}

void LoadFileTest::codeFiles_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<QByteArray>("buffer");  // expected; empty with `outcome` != Pass: refused
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reason");  // a piece of the line under a refusal

    const QByteArray data = pattern(1000);
    QByteArray damaged = intelHex(0x08000000, data);
    damaged[damaged.indexOf('\n', damaged.indexOf('\n') + 1) - 2] ^= 1;  // the checksum of line 2
    QTest::newRow("binary") << "TK10-B1"
                            << "a.bin" << data << 0u << data << "Pass"
                            << "";
    // The file's 0x08000000 addresses land at buffer offset 0, so the expected buffer is the plain
    // data.
    QTest::newRow("hex at the flash base folds to 0") << "TK10-B1"
                                                      << "a.HeX" << intelHex(0x08000000, data) << 0u << data << "Pass"
                                                      << "";
    QTest::newRow("hex text under another extension is hex")
        << "TK10-B1"
        << "a.txt" << intelHex(0, data.left(16)) << 0u << data.left(16) << "Pass"
        << "";
    QTest::newRow("S-record") << "TK10-B1"
                              << "a.s19" << sRecords(0x08000000, data) << 0u << data << "Pass"
                              << "";
    QTest::newRow("ELF") << "TK10-B1"
                         << "a.elf" << elfImage(0x08000000, data) << 0u << data << "Pass"
                         << "";
    QTest::newRow("IAP area: 0xFF below the offset")
        << "TK10-B4"
        << "d.bin" << data << 0x3EC00u << QByteArray(0x3EC00, '\xFF') + data << "Pass"
        << "";
    QTest::newRow("ends exactly at the end of flash") << "TK10-B1"
                                                      << "f.bin" << pattern(0x18000) << 0u << pattern(0x18000) << "Pass"
                                                      << "";
    // Flash here is 0x18000 = 98304 bytes; one byte more is refused, and the reason line must name
    // that size.
    QTest::newRow("one byte beyond flash") << "TK10-B1"
                                           << "g.bin" << pattern(0x18001) << 0u << QByteArray() << "File is too large !"
                                           << "98304 bytes of flash";
    // The reason gives the file's last byte address without wrapping at 32 bits: 0x08000000 +
    // 0xFFFFFF00 + 1000 - 1 = 0x1080002E7.
    QTest::newRow("offset beyond flash") << "TK10-B1"
                                         << "h.bin" << data << 0xFFFFFF00u << QByteArray() << "File is too large !"
                                         << "0x1080002E7";
    QTest::newRow("hex data far beyond flash")
        << "TK10-B1"
        << "i.hex" << intelHex(0x20000000, data) << 0u << QByteArray() << "File is too large !"
        << "";
    QTest::newRow("damaged hex") << "TK10-B1"
                                 << "j.hex" << damaged << 0u << QByteArray() << "File is damaged"
                                 << "line 2: checksum mismatch";
    QTest::newRow("ELF segment outside flash")
        << "TK10-B1"
        << "k.elf" << elfImage(0x20000000, data) << 0u << QByteArray() << "Data outside flash"
        << "0x20000000";
    QTest::newRow("empty file") << "TK10-B1"
                                << "e.bin" << QByteArray() << 0u << QByteArray() << "No data in file"
                                << "";
    QTest::newRow("hex without data records")
        << "TK10-B1"
        << "n.hex" << QByteArray(":00000001FF\r\n") << 0u << QByteArray() << "No data in file"
        << "";
    QTest::newRow("text") << "TK10-B1"
                          << "notes.txt" << QByteArray("hello\n") << 0u << QByteArray() << "No data in file"
                          << "";
    // A file of nothing but 0xFF still counts as data and fills the buffer to its full 96 KiB.
    QTest::newRow("all 0xFF, 96 KiB") << "TK10-B1"
                                      << "ff.bin" << QByteArray(0x18000, '\xFF') << 0u << QByteArray(0x18000, '\xFF')
                                      << "Pass"
                                      << "";
}

void LoadFileTest::codeFiles()
{
    QFETCH(QString, part);
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(uint, offset);
    QFETCH(QByteArray, buffer);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);
    ScratchDirectory scratch;
    const QString path = scratch.file(name);
    writeBytes(path, content);
    CBurnix_APDlg window;
    QVERIFY(window.ChooseSeries(QStringLiteral("TK10 Series")));
    QVERIFY(window.ChoosePart(part));
    // Something already in the buffer shows that a refusal leaves it alone.
    const QByteArray before("a\0c", 3);
    writeBytes(scratch.file(QStringLiteral("before.bin")), before);
    window.LoadFile(scratch.file(QStringLiteral("before.bin")), CBurnix_APDlg::LoadArea{});

    window.LoadFile(path, CBurnix_APDlg::LoadArea{offset, true});
    // Record 000 is before.bin, so the line under test is the second; value() returns an empty
    // string past the end, so a missing line fails the comparison instead of crashing.
    const QStringList lines = withoutTimes(window.log().text()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.value(1), QStringLiteral("001 - Load File =>%1   [t\"]").arg(outcome));
    if (outcome != QStringLiteral("Pass")) {
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("       ")) && lines.value(2).contains(reason),
                 qPrintable(lines.value(2)));
        // On any refusal, the buffer, the shown path and the size stay those of before.bin.
        QCOMPARE(window.codeBuffer(), before);
        QVERIFY(boxText(window, "filePathBox").endsWith(QStringLiteral("before.bin")));
        QCOMPARE(boxText(window, "fileSizeBox"), QStringLiteral("3"));
        return;
    }
    // A passing load writes no explanation line under its record.
    QCOMPARE(lines.value(2), QString());
    QCOMPARE(window.codeBuffer(), buffer);
    QCOMPARE(boxText(window, "filePathBox"), path);
    QCOMPARE(boxText(window, "fileSizeBox"), QString::number(buffer.size()));
    QCOMPARE(boxText(window, "checkSumBox"), checkSumOf(buffer));
    // The record keeps only the file name, not the scratch path shown in the path box.
    QCOMPARE(QString::fromUtf8(window.record().codeFileName), name);
    QVERIFY(child(window, "saveBufferButton")->isEnabled());
}

void LoadFileTest::secondFileWithoutClearIsMixed()
{
    ScratchDirectory scratch;
    writeBytes(scratch.file(QStringLiteral("a.bin")), pattern(1000));
    writeBytes(scratch.file(QStringLiteral("b.bin")), QByteArray(16, '\x02'));
    CBurnix_APDlg window;
    window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{});
    window.LoadFile(scratch.file(QStringLiteral("b.bin")), CBurnix_APDlg::LoadArea{0x1000, false});
    // b.bin at 0x1000 without clearing extends the buffer: 1000 bytes of a.bin, then 0x1000 - 1000
    // = 3096 bytes of 0xFF fill, then 16 bytes of 0x02, 0x1010 bytes in all.
    const QByteArray expected = pattern(1000) + QByteArray(0x1000 - 1000, '\xFF') + QByteArray(16, '\x02');
    QCOMPARE(window.codeBuffer(), expected);
    QCOMPARE(boxText(window, "filePathBox"), QStringLiteral("Mixed file"));
    QCOMPARE(boxText(window, "checkSumBox"), checkSumOf(expected));
    // Both files' bytes are named, the fill between them is not.
    const auto* view = child<CHexEditBase>(window, "hexView");
    // Ranges are half-open: [0, 1000) and [0x1000, 0x1010).
    burnix::NamedBytes named;
    named.add(0, 1000);
    named.add(0x1000, 0x1010);
    QVERIFY(view->named() == named);
    // Inside the buffer: it keeps its length.
    window.LoadFile(scratch.file(QStringLiteral("b.bin")), CBurnix_APDlg::LoadArea{0, false});
    QCOMPARE(window.codeBuffer().size(), expected.size());
    QCOMPARE(window.codeBuffer().left(16), QByteArray(16, '\x02'));
    QCOMPARE(window.codeBuffer().mid(16), expected.mid(16));
    QVERIFY(view->named() == named);
    // A file loaded into a cleared buffer names only its own bytes: a HEX file with a gap.
    writeBytes(scratch.file(QStringLiteral("c.hex")), intelHex({{0x10, pattern(16)}, {0x40, pattern(16)}}));
    window.LoadFile(scratch.file(QStringLiteral("c.hex")), CBurnix_APDlg::LoadArea{0, true});
    named = {};
    named.add(0x10, 0x20);
    named.add(0x40, 0x50);
    QVERIFY(view->named() == named);
}

void LoadFileTest::areaDialogAsTheOperatorUsesIt()
{
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("d.bin"));
    writeBytes(path, pattern(64));
    CBurnix_APDlg window;
    QVERIFY(window.ChoosePart(QStringLiteral("TK10-B4")));

    QString proposal;
    answerAreaDialog(QString(), true, &proposal);  // IAP at the proposed address
    UserDialogs::setNextOpenFileName(path);
    child<QPushButton>(window, "loadFileButton")->click();
    // For TK10-B4 the dialog proposes the IAP area as eight hex digits, the same 0x3EC00 used in
    // the codeFiles IAP row.
    QCOMPARE(proposal, QStringLiteral("0003EC00"));
    // The clear box stays checked, so the buffer is the 0x3EC00 bytes below the area followed by
    // the 64-byte file.
    QTRY_COMPARE(window.codeBuffer().size(), 0x3EC00 + 64);
    QCOMPARE(window.codeBuffer().mid(0x3EC00), pattern(64));

    // Only hex digits are taken, shown in upper case.
    answerAreaDialog(QStringLiteral("1g-z0 0"), false);
    UserDialogs::setNextOpenFileName(path);
    child<QPushButton>(window, "loadFileButton")->click();
    QTRY_COMPARE(boxText(window, "filePathBox"), QStringLiteral("Mixed file"));
    QCOMPARE(window.codeBuffer().mid(0x100, 64), pattern(64));
    QCOMPARE(window.codeBuffer().size(), 0x3EC00 + 64);
}

void LoadFileTest::cancelledDialogs()
{
    ScratchDirectory scratch;
    const QString path = scratch.file(QStringLiteral("a.bin"));
    writeBytes(path, pattern(10));
    CBurnix_APDlg window;
    // An empty name means the file dialog was cancelled: no record is started, and the counter is
    // not used.
    UserDialogs::setNextOpenFileName(QString());  // the file dialog: nothing logged at all
    child<QPushButton>(window, "loadFileButton")->click();
    QCOMPARE(window.log().text(), QString());

    answerAreaDialog(std::nullopt, true);
    UserDialogs::setNextOpenFileName(path);
    child<QPushButton>(window, "loadFileButton")->click();
    // Cancelling the area dialog does take a record, number 000, and loads nothing.
    QCOMPARE(withoutTimes(window.log().text()), QStringLiteral("000 - Load File =>Cancel   [t\"]\r\n"));
    QCOMPARE(window.codeBuffer().size(), 0);

    // A missing file gets the next number, 001, and a reason line indented by seven spaces.
    window.LoadFile(scratch.file(QStringLiteral("missing.bin")), CBurnix_APDlg::LoadArea{});
    QVERIFY(withoutTimes(window.log().text())
                .endsWith(QStringLiteral("001 - Load File =>Open file error   [t\"]\r\n"
                                         "       cannot open: No such file or directory\r\n")));
}

void LoadFileTest::projectReselectsItsPartAndShowsItsOptions()
{
    ScratchDirectory scratch;
    const QString project = scratch.file(QStringLiteral("job.ZAV"));
    const QByteArray code = pattern(3000, 5);
    // TK60-A2: not the first part of its series; WR_PROT and nRST_STOP set.
    QVERIFY(saveProject(project, 5, code, "firmware.hex", {0, 1, 0, 1, 0}));

    CBurnix_APDlg window;
    writeBytes(scratch.file(QStringLiteral("a.bin")), pattern(10));
    window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{});
    const int questions = UserDialogs::questionCount();
    window.LoadFile(project);
    // questionCount counts the yes/no questions asked; it stays the same because the project
    // brings its own part.
    QCOMPARE(UserDialogs::questionCount(), questions);  // the project brings its part: nothing to ask
    QCOMPARE(child<QComboBox>(window, "seriesList")->currentText(), QStringLiteral("TK60 Series"));
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK60-A2"));
    QCOMPARE(window.record().bodyIndex, 5);
    QCOMPARE(window.codeBuffer(), code);
    QCOMPARE(boxText(window, "filePathBox"), QStringLiteral("firmware.hex"));
    QCOMPARE(boxText(window, "fileSizeBox"), QStringLiteral("3000"));
    QCOMPARE(boxText(window, "checkSumBox"), checkSumOf(code));
    QCOMPARE(QString::fromUtf8(window.record().zavPath), project);
    // All eight flag entries and their check boxes must follow the project: only flags 1 and 3 are
    // on.
    for (int j = 0; j < 8; ++j) {
        const uint32_t expected = (j == 1 || j == 3) ? 1 : 0;
        QCOMPARE(window.record().optionFlags[j], expected);
        QCOMPARE(child<QCheckBox>(window, qPrintable(QStringLiteral("flagSet%1").arg(j)))->isChecked(), expected == 1);
    }
    // The part changes cleared the pane after this record's head: only its outcome is left.
    QCOMPARE(withoutTimes(window.log().text()), QStringLiteral("Pass   [t\"]\r\n"));

    // Loaded again on its own part, which is not its series' first: the series change resets once more.
    window.LoadFile(project);
    QCOMPARE(withoutTimes(window.log().text()), QStringLiteral("Pass   [t\"]\r\n"));
    QCOMPARE(window.codeBuffer(), code);

    // On the first part of its series, already selected: the record stays whole.
    const QString first = scratch.file(QStringLiteral("first.zav"));
    QVERIFY(saveProject(first, 4, code.left(100), "a.bin", {}));
    // Answers the question that the part change below asks about the loaded image.
    UserDialogs::setNextAnswers({true});  // the image goes
    QVERIFY(window.ChoosePart(QStringLiteral("TK60-A1")));
    window.LoadFile(first);
    // On the first part of its series, which is already selected, nothing is cleared and the full
    // record, numbered 000, stays.
    QCOMPARE(withoutTimes(window.log().text()), QStringLiteral("000 - Load File =>Pass   [t\"]\r\n"));

    // The first part of the other series: the panel is rebuilt for it although the project named it.
    const QString tk10 = scratch.file(QStringLiteral("tk10.zav"));
    // bodyIndex 0 is TK10-B1, and flag 0 is set; the flag labels must change to the TK10 names.
    QVERIFY(saveProject(tk10, 0, code.left(100), "b.bin", {1}));
    window.LoadFile(tk10);
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK10-B1"));
    QCOMPARE(window.record().bodyIndex, 0);
    QCOMPARE(child<QLabel>(window, "flagName0")->text(), QStringLiteral("LOCK"));
    QCOMPARE(child<QLabel>(window, "flagName6")->text(), QStringLiteral("RST_STBY"));
    QVERIFY(child<QCheckBox>(window, "flagSet0")->isChecked());
    QCOMPARE(window.codeBuffer(), code.left(100));
}

// A project for the TK60-A4 reads back as the A2, the first part of its product code: with a part
// of that code on screen the shown one stays; with any other part the project brings the A2.
void LoadFileTest::projectKeepsTheShownPartOfItsProductCode()
{
    ScratchDirectory scratch;
    const QString project = scratch.file(QStringLiteral("a4.zav"));
    const QByteArray code = pattern(2000, 3);
    QVERIFY(saveProject(project, 7, code, "firmware.hex", {0, 1, 0, 1, 0}));
    // Each pair is the part on screen and the part expected after loading; TK60-A1 and TK10-B3 are
    // outside the A4's product code, so A2 comes back.
    const std::pair<const char*, const char*> cases[] = {
        {"TK60-A4", "TK60-A4"}, {"TK60-A6", "TK60-A6"}, {"TK60-A1", "TK60-A2"}, {"TK10-B3", "TK60-A2"}};
    for (const auto& [shown, kept] : cases) {
        // A new window for each case, so no case sees another's part or buffer.
        CBurnix_APDlg window;
        const QString part = QString::fromUtf8(shown);
        QVERIFY(window.ChooseSeries(part.left(4) + QStringLiteral(" Series")));
        QVERIFY(window.ChoosePart(part));
        window.LoadFile(project);
        QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QString::fromUtf8(kept));
        QCOMPARE(QString::fromUtf8(window.selectedPart()->partName), QString::fromUtf8(kept));
        QCOMPARE(window.codeBuffer(), code);
        QCOMPARE(window.record().optionFlags[1], 1u);
        QCOMPARE(window.record().optionFlags[3], 1u);
        QVERIFY(child<QCheckBox>(window, "flagSet3")->isChecked());
    }
}

void LoadFileTest::damagedProjectChangesNothing()
{
    ScratchDirectory scratch;
    const QString project = scratch.file(QStringLiteral("job.zav"));
    QVERIFY(saveProject(project, 5, pattern(3000), "firmware.hex", {1}));
    QByteArray bytes = readBytes(project);
    // Byte 10 is inside the saved code; a one-bit flip is enough to fail the checksum check.
    bytes[10] = char(bytes[10] ^ 0x01);  // one code byte: the footer's code checksum no longer holds
    writeBytes(project, bytes);

    CBurnix_APDlg window;
    writeBytes(scratch.file(QStringLiteral("a.bin")), pattern(10));
    window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{});
    // A copy of the whole record; memcmp below compares it byte for byte, padding included, so any
    // field the failed load touched would show.
    const JobRecord before = window.record();
    window.LoadFile(project);
    QVERIFY(withoutTimes(window.log().text())
                .endsWith(QStringLiteral("001 - Load File =>ZAV buffer checksum error   [t\"]\r\n")));
    QCOMPARE(std::memcmp(&before, &window.record(), sizeof before), 0);
    QCOMPARE(child<QComboBox>(window, "partList")->currentText(), QStringLiteral("TK10-B1"));
    QCOMPARE(window.codeBuffer(), pattern(10));

    // A missing project gives record 002, Open file error, and also leaves the record unchanged.
    window.LoadFile(scratch.file(QStringLiteral("none.zav")));
    QVERIFY(
        withoutTimes(window.log().text()).endsWith(QStringLiteral("002 - Load File =>Open file error   [t\"]\r\n")));
    QCOMPARE(std::memcmp(&before, &window.record(), sizeof before), 0);
}

void LoadFileTest::saveBufferWritesRawBytesAtomically()
{
    ScratchDirectory scratch;
    const QByteArray data = pattern(1000);
    writeBytes(scratch.file(QStringLiteral("a.bin")), data);
    CBurnix_APDlg window;
    // Offset 0x10 with clearing gives a 1016-byte buffer: 16 fill bytes, then the 1000 data bytes.
    window.LoadFile(scratch.file(QStringLiteral("a.bin")), CBurnix_APDlg::LoadArea{0x10, true});
    const QByteArray buffer = window.codeBuffer();

    UserDialogs::setNextSaveFileName(QString());  // cancelled: nothing logged
    child<QPushButton>(window, "saveBufferButton")->click();
    // Only the load's record exists; a cancelled save dialog adds none.
    QCOMPARE(window.log().counter(), 1);

    const QString out = scratch.file(QStringLiteral("out.hex"));  // binary whatever the name
    UserDialogs::setNextSaveFileName(out);
    child<QPushButton>(window, "saveBufferButton")->click();
    QCOMPARE(readBytes(out), buffer);
    QVERIFY(withoutTimes(window.log().text()).endsWith(QStringLiteral("001 - Save Buffer =>Pass   [t\"]\r\n")));

    // A write that fails half-way leaves the old file as it was.
    writeBytes(out, "old");
    // With the file-size limit exceeded, the kernel would send SIGXFSZ, whose default action ends
    // the process; ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // 512 bytes is less than the 1016-byte buffer, so the save fails part-way through writing.
    small.rlim_cur = 512;
    setrlimit(RLIMIT_FSIZE, &small);
    UserDialogs::setNextSaveFileName(out);
    child<QPushButton>(window, "saveBufferButton")->click();
    // The limit is restored right after the click, before the checks and before the scratch
    // directory is removed.
    setrlimit(RLIMIT_FSIZE, &saved);
    QCOMPARE(readBytes(out), QByteArray("old"));
    QVERIFY(
        withoutTimes(window.log().text()).endsWith(QStringLiteral("002 - Save Buffer =>Save file error   [t\"]\r\n")));
    // Only a.bin and out.hex remain, so the failed save left no temporary file behind.
    QCOMPARE(QDir(scratch.file(QString())).entryList(QDir::Files).size(), 2);  // no temporary left
}

// Creates the application the widgets need and runs every slot; the .moc include supplies the
// meta-object for the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(LoadFileTest)
#include "load_file_test.moc"
