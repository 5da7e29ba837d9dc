// The register pages: what they show after opening, how Set values, bit boxes and the difference
// marks follow each other, what Read, Write and Sync do, the records they log and the dump file.
#include "app/engineer/bit_field_sheet_dlg.h"
#include "app/engineer/block_sheet_dlg.h"
#include "app/engineer/byte_string_sheet_dlg.h"
#include "app/hexview/hex_edit_base.h"
#include "app/shell/message_log.h"
#include "app/support/ini_profile.h"
#include "app/shell/shell_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>

#include <memory>

using namespace Engineer;

namespace {

// One item CTRL at offset 4 of an 8-byte block, labelled on bits 0, 1, 28, 29, 30 and 31.
const QByteArray kOneItem =
    "[Sheet0]\nName=regs\nReadOfBytes=8\nWriteOfBytes=8\nItemCount=1\n"
    "Item00_Name=CTRL\nItem00_AddrOffset=4\nItem00_Size=4\n"
    "Item00_Bit00=EN\nItem00_Bit01=IE\nItem00_Bit28=M0\nItem00_Bit29=M1\n"
    "Item00_Bit30=M2\nItem00_Bit31=M3\n";
// The bits named in kOneItem; the tests expect only these boxes to be enabled and only these
// labels to carry text.
const int kLabelledBits[] = {0, 1, 28, 29, 30, 31};

// Each int is cut to a char, so 0xFF becomes the byte 0xFF. This lets the expected field contents
// be written out as short lists.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int value : values) out.append(char(value));
    return out;
}

// A page in a scratch working directory, logging into a pane of its own.
class Page {
public:
    // The layout is written before any sheet exists, because open hands IniProfile(kLayoutFile) to
    // each sheet's constructor. The log's tick source is pinned to 0 so records do not depend on
    // elapsed time.
    explicit Page(const QByteArray& ini)
    {
        writeBytes(m_dir.file(kLayoutFile), ini);
        m_log.setTickSource([] { return 0u; });
    }
    template <typename Sheet, typename... Args>
    std::unique_ptr<Sheet> open(Args... args)
    {
        // The caller's arguments come first, then the profile, the host and a null parent. The
        // page is sized and shown so that painted state such as marks and leader lines can be
        // grabbed; a window that never appears only warns, and the test goes on.
        auto sheet = std::make_unique<Sheet>(args..., IniProfile(kLayoutFile), host(), nullptr);
        sheet->resize(1000, 700);
        sheet->show();
        if (!QTest::qWaitForWindowExposed(sheet.get())) qWarning("page not shown");
        return sheet;
    }
    SheetHost host()
    {
        // The lambda reads `language` each time it is called, so setting it after opening changes
        // the records logged from then on, which chineseLogTexts relies on.
        return {&m_log, [this] { return language; }};
    }
    QString log() const { return m_log.text(); }
    QString file(const QString& name) const { return m_dir.file(name); }

    // Changing this after a sheet is opened takes effect on the next logged record.
    burnix::Language language = burnix::Language::English;

private:
    // The scratch directory is built before the constructor body writes the layout file into it.
    ScratchDirectory m_dir;
    // The pane is declared before m_log, so it exists when m_log takes its address and outlives
    // the log on destruction.
    QPlainTextEdit m_pane;
    CMessageLog m_log{&m_pane};
};

// The pixels of a field as it shows now.
QImage shown(CHexEditBase& field)
{
    // Repainting at once makes the grab show the current marks rather than the last painted frame.
    field.repaint();
    return field.viewport()->grab().toImage();
}

// Whether the pixels of byte `index` (one row, no address column) differ between two images.
bool byteDiffers(CHexEditBase& field, const QImage& a, const QImage& b, int index)
{
    const HexLayout& layout = field.Layout();
    // The byte's box starts 2 pixels left of its first hex digit and is two characters plus 4
    // pixels wide, so a mark drawn around the digits falls inside it.
    const int left = int(layout.textRect().left() + layout.hexDigitX(index)) - 2;
    const QRect byte(left, 0, 2 * layout.charWidth() + 4, a.height());
    // Only that strip is compared, so changes elsewhere in the row do not count.
    return a.copy(byte) != b.copy(byte);
}

}  // namespace

class RegisterSheetsTest : public QObject {
    Q_OBJECT

private slots:
    void bitFieldPageAfterOpening();
    void typedDigitUnchecksItsBits();
    void bitBoxRebuildsTheSetValue();
    void readMarksDifferencesAndSyncClearsThem();
    void writeComposesLittleEndianRegisters();
    void byteStringPage();
    void blockPageWritesOnlyAfterRead();
    void dumpFile_data();
    void dumpFile();
    void chineseLogTexts();
};

// Before any Read the page shows defaults: set value FF FF FF FF, an empty now value, all 32 boxes
// checked, no red leader lines, Sync disabled and nothing logged.
void RegisterSheetsTest::bitFieldPageAfterOpening()
{
    Page page(kOneItem);
    auto sheet = page.open<CSheet0Dlg>();
    QCOMPARE(sheet->findChild<QLabel*>("itemLabel0")->text(), QStringLiteral("CTRL : "));
    QCOMPARE(sheet->setField(0)->data(), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    QCOMPARE(sheet->nowField(0)->GetLength(), 0u);
    QVERIFY(sheet->setField(0)->isEnabled());
    // Every bit box exists and is checked, but only a bit with a label is enabled and shows text.
    for (int b = 0; b < kBitsPerItem; ++b) {
        const bool labelled =
            std::find(std::begin(kLabelledBits), std::end(kLabelledBits), b) != std::end(kLabelledBits);
        // The message carries the bit number, so a failure names the box.
        QVERIFY2(sheet->bitBox(0, b)->isChecked(), qPrintable(QString::number(b)));
        QCOMPARE(sheet->bitBox(0, b)->isEnabled(), labelled);
        QCOMPARE(sheet->bitLabel(0, b)->text().isEmpty(), !labelled);
        QVERIFY(!sheet->leaderLineRed(0, b));
    }
    QCOMPARE(sheet->bitLabel(0, 29)->text(), QStringLiteral("M1"));
    QVERIFY(!sheet->findChild<QPushButton*>("syncButton")->isEnabled());
    // The rows without an item show nothing to work with.
    QVERIFY(sheet->findChild<QLabel*>("itemLabel1")->text().isEmpty());
    // Row 1 has no item in kOneItem, so its set field is disabled and its boxes are hidden.
    QVERIFY(!sheet->setField(1)->isEnabled());
    QVERIFY(!sheet->bitBox(1, 0)->isVisible());
    QVERIFY(page.log().isEmpty());
}

// The set field shows the register most significant byte first. Typing 1 over the high nibble of
// byte 0 gives 1F FF FF FF, which is 0x1FFFFFFF, so bits 29 to 31 are cleared and bits 0 to 28
// stay set.
void RegisterSheetsTest::typedDigitUnchecksItsBits()
{
    Page page(kOneItem);
    auto sheet = page.open<CSheet0Dlg>();
    sheet->setField(0)->setFocus();
    QTest::keyClick(sheet->setField(0), Qt::Key_1, Qt::NoModifier);
    QCOMPARE(sheet->setField(0)->data(), bytes({0x1F, 0xFF, 0xFF, 0xFF}));
    // 0x1F in the top byte is binary 0001 1111, which leaves bits 31, 30 and 29 at zero.
    for (int b = 0; b < kBitsPerItem; ++b) QCOMPARE(sheet->bitBox(0, b)->isChecked(), b < 29);
}

void RegisterSheetsTest::bitBoxRebuildsTheSetValue()
{
    // STAT has no AddrOffset line; the item is still shown and its boxes still take part in a
    // rebuild.
    Page page(QByteArray(kOneItem).replace("ItemCount=1", "ItemCount=2") +
              "Item01_Name=STAT\nItem01_Size=4\nItem01_Bit03=RDY\n");
    auto sheet = page.open<CSheet0Dlg>();
    const QByteArray second = bytes({0xA5, 0x5A, 0x0F, 0xF0});
    // SetData fills the field directly, so STAT's boxes are not updated and stay all checked.
    sheet->setField(1)->SetData(reinterpret_cast<const uint8_t*>(second.constData()), 4);
    // Unchecking bit 0 clears the lowest bit, which sits in the last shown byte: FF FF FF FE.
    QTest::mouseClick(sheet->bitBox(0, 0), Qt::LeftButton);
    QCOMPARE(sheet->setField(0)->data(), bytes({0xFF, 0xFF, 0xFF, 0xFE}));
    // Every item is rebuilt from its boxes, which still show the second item's former value.
    QCOMPARE(sheet->setField(1)->data(), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    QVERIFY(!sheet->bitBox(0, 0)->isChecked());
}

// Read fills the now field, all FF here, and enables Sync. The unmarked image is the reference for
// the marks that follow.
void RegisterSheetsTest::readMarksDifferencesAndSyncClearsThem()
{
    Page page(kOneItem);
    auto sheet = page.open<CSheet0Dlg>();
    CHexEditBase& now = *sheet->nowField(0);
    sheet->OnRead();
    QCOMPARE(now.data(), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    QVERIFY(sheet->findChild<QPushButton*>("syncButton")->isEnabled());
    const QImage unmarked = shown(now);

    sheet->setField(0)->setFocus();
    // Eight digits overwrite all four bytes with 12 34 56 78. Each byte now differs from the FF
    // read back, so each one is marked.
    QTest::keyClicks(sheet->setField(0), QStringLiteral("12345678"));
    QCOMPARE(sheet->setField(0)->data(), bytes({0x12, 0x34, 0x56, 0x78}));
    const QImage marked = shown(now);
    for (int j = 0; j < 4; ++j) QVERIFY2(byteDiffers(now, unmarked, marked, j), qPrintable(QString::number(j)));
    // A leader line is red where the set bit is 0 and the read bit is 1. For 0x12345678, bits 0,
    // 1, 29, 30 and 31 are 0 and so red; bit 28 is 1 and so not red.
    for (int b : kLabelledBits) QCOMPARE(sheet->leaderLineRed(0, b), !(0x12345678u >> b & 1));

    // Sync copies the now value into the set value. The marks, the red leader lines and the
    // unchecked boxes all go, because the value is all FF again.
    sheet->OnSync();
    QCOMPARE(sheet->setField(0)->data(), now.data());
    QCOMPARE(shown(now), unmarked);
    for (int b : kLabelledBits) QVERIFY(!sheet->leaderLineRed(0, b));
    for (int b = 0; b < kBitsPerItem; ++b) QVERIFY(sheet->bitBox(0, b)->isChecked());
}

void RegisterSheetsTest::writeComposesLittleEndianRegisters()
{
    Page page(kOneItem);
    // kOneItem has only a [Sheet0] section, so this page finds no items.
    auto sheet = page.open<CSheet1Dlg>();  // sheet 1 reads its own section: nothing configured
    QCOMPARE(sheet->layout().itemCount(), 0u);
    auto first = page.open<CSheet0Dlg>();
    const QByteArray value = bytes({0x12, 0x34, 0x56, 0x78});
    first->setField(0)->SetData(reinterpret_cast<const uint8_t*>(value.constData()), 4);
    // Bytes not covered by an item stay FF. CTRL sits at offset 4 and is stored least significant
    // byte first: set 12 34 56 78 becomes 78 56 34 12.
    QCOMPARE(first->composeBlock(), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}));
    first->OnWrite();
    // One Write record is logged, numbered 000 and passing. withoutTimes strips the time part
    // before the comparison.
    QCOMPARE(withoutTimes(page.log()), QStringLiteral("000 - Write Engineer OR =>Pass   [t\"]\r\n"));
    // Write changes nothing the page shows.
    QCOMPARE(first->setField(0)->data(), value);
    // The now field stays empty and hasRead stays false, so Write does not count as a Read.
    QCOMPARE(first->nowField(0)->GetLength(), 0u);
    QVERIFY(!first->hasRead());
}

void RegisterSheetsTest::byteStringPage()
{
    // KEY covers bytes 2 to 4 and SN covers bytes 8 to 15 of a 16-byte block.
    Page page(
        "[Sheet2]\nName=otp\nReadOfBytes=16\nWriteOfBytes=16\nItemCount=2\n"
        "Item00_Name=KEY\nItem00_AddrOffset=2\nItem00_Size=3\nItem01_Name=SN\nItem01_AddrOffset=8\nItem01_Size=8\n");
    auto sheet = page.open<CSheet2Dlg>();
    QCOMPARE(sheet->setField(0)->data(), bytes({0xFF, 0xFF, 0xFF}));
    QCOMPARE(sheet->dutIdField()->GetLength(), 0u);
    // The DUT ID field stays empty and disabled until a Read.
    QVERIFY(!sheet->dutIdField()->isEnabled());

    // After Read the ID field holds 5 FF bytes with the status "ID pass", and each item's now
    // field holds its read bytes.
    sheet->OnRead();
    QCOMPARE(sheet->dutIdField()->data(), QByteArray(5, char(0xFF)));
    QCOMPARE(sheet->dutIdStatus()->text(), QStringLiteral("ID pass"));
    QCOMPARE(sheet->nowField(1)->data(), QByteArray(8, char(0xFF)));

    const QByteArray key = bytes({0x01, 0x02, 0x03});
    sheet->setField(0)->SetData(reinterpret_cast<const uint8_t*>(key.constData()), 3);
    // Byte strings are placed as typed, not reversed: 2 FF bytes before offset 2, then 01 02 03,
    // then 11 FF bytes (16 - 2 - 3). SN's set value, still FF, fills 8 to 15.
    QCOMPARE(sheet->composeBlock(), QByteArray(2, char(0xFF)) + key + QByteArray(11, char(0xFF)));
    // Sync puts the read FF FF FF back into KEY's set value.
    sheet->OnSync();
    QCOMPARE(sheet->setField(0)->data(), QByteArray(3, char(0xFF)));
}

// The block page has no Sync button, and Write is enabled only after a Read.
void RegisterSheetsTest::blockPageWritesOnlyAfterRead()
{
    Page page(
        "[Sheet3]\nName=block\nReadOfBytes=64\nWriteOfBytes=64\nItemCount=1\n"
        "Item00_Name=RAM\nItem00_AddrOffset=16\nItem00_Size=40\n");
    auto sheet = page.open<CSheet3Dlg>();
    auto* write = sheet->findChild<QPushButton*>("writeButton");
    QVERIFY(!write->isEnabled());
    QVERIFY(!sheet->findChild<QPushButton*>("syncButton"));
    QCOMPARE(sheet->blockField()->GetLength(), 0u);
    QCOMPARE(sheet->findChild<QLabel*>("itemLabel0")->text(), QStringLiteral("RAM : "));

    // Read fills the block field with the item's 40 bytes, not the 64-byte block. The field
    // becomes editable and shows 16 bytes per row with address and ASCII columns.
    sheet->OnRead();
    QVERIFY(write->isEnabled());
    CHexEditBase& field = *sheet->blockField();
    QCOMPARE(field.data(), QByteArray(40, char(0xFF)));
    QVERIFY(!field.IsReadOnly());
    QCOMPARE(field.Layout().bytesPerRow(), 16);
    QVERIFY(field.Layout().addressWidth() > 0 && field.Layout().asciiWidth() > 0);

    field.setFocus();
    // "AB" overwrites byte 0 of the field, which is offset 16 in the block: 16 FF bytes, AB, then
    // 47 FF bytes, 64 in all.
    QTest::keyClicks(&field, QStringLiteral("AB"));
    QCOMPARE(sheet->composeBlock(), QByteArray(16, char(0xFF)) + char(0xAB) + QByteArray(47, char(0xFF)));
}

// Each row gives the Name value, the dump file Read should write (empty when none) and any line
// logged after the Read record.
void RegisterSheetsTest::dumpFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");    // what the Read writes, none when it cannot
    QTest::addColumn<QString>("logged");  // the line after the record

    QTest::newRow("named") << QByteArray("regs") << "regs.bin"
                           << "";
    // An empty Name still yields a dump named ".bin".
    QTest::newRow("no name") << QByteArray("") << ".bin"
                             << "";
    // A Name with a path part writes no dump. Read still passes, and one more line explains why.
    QTest::newRow("a path is not a name")
        << QByteArray("../regs") << ""
        << "       Dump file ../regs.bin not written: Name must be a file name, not a path\r\n";
}

void RegisterSheetsTest::dumpFile()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, file);
    QFETCH(QString, logged);
    // No ItemCount is given, so the sheet reads and dumps only the 6-byte block.
    Page page("[Sheet2]\nName=" + name + "\nReadOfBytes=6\nWriteOfBytes=6\n");
    auto sheet = page.open<CSheet2Dlg>();
    sheet->OnRead();
    // The dump holds the 6 bytes read, all FF here.
    if (!file.isEmpty()) QCOMPARE(readBytes(page.file(file)), QByteArray(6, char(0xFF)));
    QCOMPARE(withoutTimes(page.log()), QStringLiteral("000 - Read Engineer OR =>Pass   [t\"]\r\n") + logged);
    // In every row, nothing is written to the directory above the scratch directory.
    QVERIFY(!QFile::exists(page.file(QStringLiteral("../regs.bin"))));
}

// The Write record is made in English; switching the language then makes the next records Chinese.
void RegisterSheetsTest::chineseLogTexts()
{
    Page page(kOneItem);
    auto sheet = page.open<CSheet0Dlg>();
    sheet->OnWrite();
    page.language = burnix::Language::Chinese;
    sheet->OnRead();
    // A dump that cannot be written says so in the language too.
    QVERIFY(QFile::remove(page.file(QStringLiteral("regs.bin"))));
    // A directory under the dump's name keeps the second Read from writing regs.bin.
    QVERIFY(QDir().mkdir(page.file(QStringLiteral("regs.bin"))));
    sheet->OnRead();
    // Records end in CR LF; splitting on CR LF gives one entry per record or message line.
    const QStringList lines = withoutTimes(page.log()).split(QStringLiteral("\r\n"));
    // Record numbers run on from 000 to 002 across the language change. Both Reads pass although
    // the second dump fails.
    QCOMPARE(lines.mid(0, 3), (QStringList{QStringLiteral("000 - Write Engineer OR =>Pass   [t\"]"),
                                           QStringLiteral("001 - 读工程版选项 =>成功   [t\"]"),
                                           QStringLiteral("002 - 读工程版选项 =>成功   [t\"]")}));
    // Only the start of the failure line is compared, because the reason after the colon is not
    // fixed here.
    QVERIFY2(lines.value(3).startsWith(QStringLiteral("       转储文件 regs.bin 未写入：")),
             qPrintable(lines.value(3)));
}

QTEST_MAIN(RegisterSheetsTest)
#include "register_sheets_test.moc"
