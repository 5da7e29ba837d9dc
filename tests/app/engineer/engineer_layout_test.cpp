// Reading Engineer.ini: defaults for whatever is missing or not a number, the hexadecimal Address,
// the two-digit item and bit keys, and input beyond what the pages can show left out with a note.
#include "app/engineer/engineer_layout.h"
#include "app/support/ini_profile.h"

#include <QtTest>

using namespace Engineer;

namespace {

// Builds a profile from in-memory text, with no file involved.
IniProfile ini(const char* text) { return IniProfile::fromText(QByteArray(text)); }

// Notes are formatted in English and kept in their order, so comparisons check both text and
// order.
QStringList noteLines(const std::vector<LayoutNote>& notes)
{
    QStringList lines;
    for (const LayoutNote& note : notes) lines << note.format(burnix::Language::English);
    return lines;
}

}  // namespace

class EngineerLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void missingFileGivesAnEmptyLayout();
    void readsKeysWithTheirDefaults_data();
    void readsKeysWithTheirDefaults();
    void hexAddress_data();
    void hexAddress();
    void itemAndBitKeysAreTwoDigit();
    void leavesOutWhatAPageCannotShow_data();
    void leavesOutWhatAPageCannotShow();
    void notesFollowTheLanguage();
};

void EngineerLayoutTest::missingFileGivesAnEmptyLayout()
{
    // A path that does not exist reads as an empty profile. The missing file itself produces no
    // note.
    const IniProfile missing(QStringLiteral("/nonexistent/Engineer.ini"));
    std::vector<LayoutNote> notes;
    QCOMPARE(readSheetCount(missing, &notes), 0);
    for (int sheet = 0; sheet < kPageCount; ++sheet) {
        const SheetLayout layout = readSheetLayout(missing, sheet, &notes);
        QCOMPARE(layout.name, QString());
        QCOMPARE(layout.readOfBytes, 0);
        QCOMPARE(layout.writeOfBytes, 0);
        QCOMPARE(layout.itemCount(), 0u);
    }
    QVERIFY(notes.empty());
}

// Only the section for the requested sheet counts. Section and key names ignore case. A value is
// read from its leading digits: "12 bytes" gives 12, "8k" gives 8, and "0x10" stops after the "0"
// and gives 0. A value with no leading digit, or an empty one, gives 0.
void EngineerLayoutTest::readsKeysWithTheirDefaults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("readOfBytes");
    QTest::addColumn<int>("writeOfBytes");

    QTest::newRow("all given") << QByteArray("[Sheet1]\nName=OPT\nArea=2\nReadOfBytes=16\nWriteOfBytes=12\n") << "OPT"
                               << 2 << 16 << 12;
    QTest::newRow("keys missing") << QByteArray("[Sheet1]\nName=OPT\n") << "OPT" << 0 << 0 << 0;
    QTest::newRow("another section only") << QByteArray("[Sheet0]\nName=A\nReadOfBytes=4\n") << "" << 0 << 0 << 0;
    QTest::newRow("not numbers") << QByteArray("[Sheet1]\nArea=two\nReadOfBytes=0x10\nWriteOfBytes=\n") << "" << 0 << 0
                                 << 0;
    QTest::newRow("leading digits") << QByteArray("[Sheet1]\nReadOfBytes=12 bytes\nWriteOfBytes=8k\n") << "" << 0 << 12
                                    << 8;
    QTest::newRow("names without regard to case")
        << QByteArray("[sheet1]\nNAME=x\nreadofbytes=4\nWriteOfBytes=4\n") << "x" << 0 << 4 << 4;
}

void EngineerLayoutTest::readsKeysWithTheirDefaults()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    QFETCH(int, area);
    QFETCH(int, readOfBytes);
    QFETCH(int, writeOfBytes);
    // The notes argument can be left out when the caller does not collect notes.
    const SheetLayout layout = readSheetLayout(IniProfile::fromText(text), 1);
    QCOMPARE(layout.name, name);
    QCOMPARE(layout.area, area);
    QCOMPARE(layout.readOfBytes, readOfBytes);
    QCOMPARE(layout.writeOfBytes, writeOfBytes);
}

// An optional 0x or 0X prefix is followed by hex digits up to the first other character. When
// nothing is read the result is 0. The result is a 32-bit int, so FFFFFFFF compares as -1. Longer
// input keeps the low digits: "123456789" becomes 0x23456789.
void EngineerLayoutTest::hexAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");
    QTest::newRow("plain") << "1f" << 0x1F;
    QTest::newRow("0x prefix") << "0x40001000" << 0x40001000;
    QTest::newRow("0X prefix, upper case") << "0XABCD" << 0xABCD;
    QTest::newRow("stops at a stray character") << "12G4" << 0x12;
    QTest::newRow("stray character first") << "x12" << 0;
    QTest::newRow("prefix without digits") << "0x" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("full 32 bits") << "FFFFFFFF" << -1;
    QTest::newRow("more than 32 bits keeps the low ones") << "123456789" << 0x23456789;
}

void EngineerLayoutTest::hexAddress()
{
    QFETCH(QString, text);
    QFETCH(int, address);
    QCOMPARE(parseHexAddress(text), address);
    // The same text must give the same value when read through a sheet's Address key.
    const QByteArray file = "[Sheet0]\nAddress=" + text.toUtf8() + "\n";
    QCOMPARE(readSheetLayout(IniProfile::fromText(file), 0).address, address);
}

// Items 00..02 are given size 1, which sheet 2 accepts. Without a size they would be left out with
// size 0, and items[3] would not be CTRL.
void EngineerLayoutTest::itemAndBitKeysAreTwoDigit()
{
    const SheetLayout layout = readSheetLayout(ini("[Sheet2]\nReadOfBytes=32\nWriteOfBytes=32\nItemCount=4\n"
                                                   "Item03_Name=CTRL\nItem03_AddrOffset=12\nItem03_Size=4\n"
                                                   "Item03_Bit17=EN\nItem3_Bit18=ignored\nItem03_Bit7=\n"
                                                   "Item00_Size=1\nItem01_Size=1\nItem02_Size=1\n"),
                                               2);
    QCOMPARE(layout.itemCount(), 4u);
    const RegisterItem& item = layout.items[3];
    QCOMPARE(item.name, QStringLiteral("CTRL"));
    QCOMPARE(item.addrOffset, 12);
    QCOMPARE(item.size, 4);
    // Only the two-digit key Item03_Bit17 names a bit. Item3_Bit18, with a one-digit item index,
    // is not read.
    for (int bit = 0; bit < kBitsPerItem; ++bit)
        QCOMPARE(item.bitNames[bit], bit == 17 ? QStringLiteral("EN") : QString());
}

void EngineerLayoutTest::leavesOutWhatAPageCannotShow_data()
{
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("kept");  // names of the items kept
    QTest::addColumn<QStringList>("notes");

    // Sheet0 is capped at 8 rows. Items 01..06 have no Size, so they read as 0 and are noted.
    // Item07 at offset 28 covers bytes 28..31, which lie inside 64. Item08 is never considered.
    QTest::newRow("more items than rows")
        << 0
        << QByteArray(
               "[Sheet0]\nReadOfBytes=64\nWriteOfBytes=64\nItemCount=10\n"
               "Item00_Name=A\nItem00_Size=4\nItem07_Name=H\nItem07_Size=4\nItem07_AddrOffset=28\n"
               "Item08_Name=I\nItem08_Size=4\n")
        << QStringList{"A", "H"}
        << QStringList{"Engineer.ini [Sheet0] ItemCount: 10 is out of range 0..8; 8 is used",
                       "Engineer.ini [Sheet0] Item01: Size 0 is not one this sheet takes (4); the item is left out",
                       "Engineer.ini [Sheet0] Item02: Size 0 is not one this sheet takes (4); the item is left out",
                       "Engineer.ini [Sheet0] Item03: Size 0 is not one this sheet takes (4); the item is left out",
                       "Engineer.ini [Sheet0] Item04: Size 0 is not one this sheet takes (4); the item is left out",
                       "Engineer.ini [Sheet0] Item05: Size 0 is not one this sheet takes (4); the item is left out",
                       "Engineer.ini [Sheet0] Item06: Size 0 is not one this sheet takes (4); the item is left out"};
    // Sheet1 accepts only size 4, so A is dropped even though its bytes fit.
    QTest::newRow("bit-field item of another size")
        << 1
        << QByteArray(
               "[Sheet1]\nReadOfBytes=8\nWriteOfBytes=8\nItemCount=2\n"
               "Item00_Name=A\nItem00_Size=2\nItem01_Name=B\nItem01_Size=4\nItem01_AddrOffset=4\n")
        << QStringList{"B"}
        << QStringList{"Engineer.ini [Sheet1] Item00: Size 2 is not one this sheet takes (4); the item is left out"};
    // An item must fit both blocks. B's bytes 6..9 pass the 8-byte write block, and C starts below
    // 0. D is only noted for its size, so a bad size is reported instead of its bytes, one note
    // per item.
    QTest::newRow("items outside the read or the write block")
        << 2
        << QByteArray(
               "[Sheet2]\nReadOfBytes=16\nWriteOfBytes=8\nItemCount=4\n"
               "Item00_Name=A\nItem00_Size=8\n"
               "Item01_Name=B\nItem01_Size=4\nItem01_AddrOffset=6\n"
               "Item02_Name=C\nItem02_Size=4\nItem02_AddrOffset=-2\n"
               "Item03_Name=D\nItem03_Size=17\n")
        << QStringList{"A"}
        << QStringList{
               "Engineer.ini [Sheet2] Item01: bytes 6..9 lie outside ReadOfBytes 16 or WriteOfBytes 8; the item is "
               "left out",
               "Engineer.ini [Sheet2] Item02: bytes -2..1 lie outside ReadOfBytes 16 or WriteOfBytes 8; the item is "
               "left out",
               "Engineer.ini [Sheet2] Item03: Size 17 is not one this sheet takes (1..16); the item is left out"};
    // The end byte is 2147483647 + 2147483647 − 1 = 4294967293, worked out without wrapping to a
    // negative int.
    QTest::newRow("offset and size summing past 32 bits")
        << 3
        << QByteArray(
               "[Sheet3]\nReadOfBytes=16\nWriteOfBytes=16\nItemCount=1\n"
               "Item00_AddrOffset=2147483647\nItem00_Size=2147483647\n")
        << QStringList{}
        << QStringList{
               "Engineer.ini [Sheet3] Item00: bytes 2147483647..4294967293 lie outside ReadOfBytes 16 or WriteOfBytes "
               "16; the item is left out"};
    // 99999999999 is first limited to 2147483647 and then clamped to the 16777216 block limit. The
    // WriteOfBytes note comes before the ReadOfBytes note. With WriteOfBytes at 0, even bytes 0..3
    // lie outside.
    QTest::newRow("block page of one row, block sizes out of range")
        << 3
        << QByteArray("[Sheet3]\nReadOfBytes=99999999999\nWriteOfBytes=-5\nItemCount=3\nItem00_Name=A\nItem00_Size=4\n")
        << QStringList{}
        << QStringList{"Engineer.ini [Sheet3] WriteOfBytes: -5 is out of range 0..16777216; 0 is used",
                       "Engineer.ini [Sheet3] ReadOfBytes: 2147483647 is out of range 0..16777216; 16777216 is used",
                       "Engineer.ini [Sheet3] ItemCount: 3 is out of range 0..1; 1 is used",
                       "Engineer.ini [Sheet3] Item00: bytes 0..3 lie outside ReadOfBytes 16777216 or WriteOfBytes 0; "
                       "the item is left out"};
    // A negative count is clamped up to 0, so no items are read.
    QTest::newRow("negative item count") << 2 << QByteArray("[Sheet2]\nItemCount=-1\n") << QStringList{}
                                         << QStringList{
                                                "Engineer.ini [Sheet2] ItemCount: -1 is out of range 0..8; 0 is used"};
}

void EngineerLayoutTest::leavesOutWhatAPageCannotShow()
{
    QFETCH(int, sheet);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, notes);
    std::vector<LayoutNote> written;
    // Notes are appended to written in the order the checks find them.
    const SheetLayout layout = readSheetLayout(IniProfile::fromText(text), sheet, &written);
    QStringList names;
    for (const RegisterItem& item : layout.items) names << item.name;
    QCOMPARE(names, kept);
    QCOMPARE(noteLines(written), notes);
}

void EngineerLayoutTest::notesFollowTheLanguage()
{
    std::vector<LayoutNote> notes;
    // Each call appends to the same vector. The in-range count 3 adds no note, leaving two.
    QCOMPARE(readSheetCount(ini("[Main]\nSheetCount=9\n"), &notes), 4);
    QCOMPARE(readSheetCount(ini("[Main]\nSheetCount=-1\n"), &notes), 0);
    QCOMPARE(readSheetCount(ini("[Main]\nSheetCount=3\n"), &notes), 3);
    QCOMPARE(notes.size(), size_t(2));
    QCOMPARE(notes[0].format(burnix::Language::English),
             QStringLiteral("Engineer.ini [Main] SheetCount: 9 is out of range 0..4; 4 is used"));
    // The Chinese text keeps the same file, section and key prefix as the English one.
    QCOMPARE(notes[1].format(burnix::Language::Chinese),
             QStringLiteral("Engineer.ini [Main] SheetCount: -1 超出范围 0..4，改用 0"));
}

QTEST_GUILESS_MAIN(EngineerLayoutTest)
#include "engineer_layout_test.moc"
