// Caret, selection and nibble typing of the hex view, without a window.
#include "app/hexview/hex_caret.h"

#include <QtTest>

#include <vector>

// Registers HexKey with Qt's meta-type system so the key lists can go into a data column.
Q_DECLARE_METATYPE(HexKey)

class HexCaretTest : public QObject {
    Q_OBJECT

private slots:
    // Each row puts the caret at a start position in 40 bytes, 16 per row with 7 rows painted,
    // presses the keys with or without Shift and gives the expected caret and selection. A
    // selection of -1, -1 means none.
    void keys_data()
    {
        QTest::addColumn<std::vector<HexKey>>("keys");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<qint64>("fromIndex");
        QTest::addColumn<bool>("fromHigh");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("high");
        QTest::addColumn<qint64>("selectionStart");
        QTest::addColumn<qint64>("selectionEnd");
        using K = HexKey;
        // 40 bytes, 16 per row, 7 rows painted.
        QTest::newRow("end") << std::vector{K::End} << false << qint64(3) << true << qint64(39) << false << qint64(-1)
                             << qint64(-1);
        QTest::newRow("home") << std::vector{K::Home} << false << qint64(39) << false << qint64(0) << true << qint64(-1)
                              << qint64(-1);
        // Right moves from the high nibble to the low nibble of the same byte; from the low nibble
        // it moves to the next byte's high nibble.
        QTest::newRow("right within a byte")
            << std::vector{K::Right} << false << qint64(5) << true << qint64(5) << false << qint64(-1) << qint64(-1);
        QTest::newRow("right to the next byte")
            << std::vector{K::Right} << false << qint64(5) << false << qint64(6) << true << qint64(-1) << qint64(-1);
        // Byte 39's low nibble is the last place, so Right keeps the caret there.
        QTest::newRow("right stays on the last byte")
            << std::vector{K::Right} << false << qint64(39) << false << qint64(39) << false << qint64(-1) << qint64(-1);
        // Left from a high nibble goes to the previous byte's low nibble: 5 high becomes 4 low.
        QTest::newRow("left to the previous byte")
            << std::vector{K::Left} << false << qint64(5) << true << qint64(4) << false << qint64(-1) << qint64(-1);
        QTest::newRow("left stays on byte 0")
            << std::vector{K::Left} << false << qint64(0) << true << qint64(0) << true << qint64(-1) << qint64(-1);
        // Down adds one row: 5 + 16 = 21, with the low nibble kept.
        QTest::newRow("down keeps the nibble")
            << std::vector{K::Down} << false << qint64(5) << false << qint64(21) << false << qint64(-1) << qint64(-1);
        // 20 goes to 36, then 52 is past 39, so the caret clamps to the last byte's low nibble,
        // the same place End reaches.
        QTest::newRow("down past the end") << std::vector{K::Down, K::Down} << false << qint64(20) << true << qint64(39)
                                           << false << qint64(-1) << qint64(-1);
        // 5 - 16 falls below 0, so the caret clamps to byte 0's high nibble.
        QTest::newRow("up before the start")
            << std::vector{K::Up} << false << qint64(5) << false << qint64(0) << true << qint64(-1) << qint64(-1);
        // A page of rows from byte 1 passes byte 39, so the caret clamps to the end.
        QTest::newRow("page down") << std::vector{K::PageDown} << false << qint64(1) << true << qint64(39) << false
                                   << qint64(-1) << qint64(-1);
        // From 0 high the caret goes to 0 low, then 1 high, then 1 low; the anchor stays at 0, so
        // the selection is 0 to 1.
        QTest::newRow("shift right three times") << std::vector{K::Right, K::Right, K::Right} << true << qint64(0)
                                                 << true << qint64(1) << false << qint64(0) << qint64(1);
        // Up takes 20 to 4, and Left takes 4 high to 3 low. The anchor at 20 is after the caret,
        // so the selection is given in order: 3 to 20.
        QTest::newRow("shift left across rows") << std::vector{K::Up, K::Left} << true << qint64(20) << true
                                                << qint64(3) << false << qint64(3) << qint64(20);
        QTest::newRow("shift end") << std::vector{K::End} << true << qint64(30) << true << qint64(39) << false
                                   << qint64(30) << qint64(39);
    }
    void keys()
    {
        QFETCH(std::vector<HexKey>, keys);
        QFETCH(bool, shift);
        QFETCH(qint64, fromIndex);
        QFETCH(bool, fromHigh);
        HexCaret caret;
        // The position is set against the data length, 40.
        caret.setPosition({fromIndex, fromHigh}, 40);
        // The keys are applied in order, each with the same Shift state and the same geometry.
        for (HexKey key : keys) caret.move(key, shift, 40, 16, 7);
        QTEST(caret.position().index, "index");
        QTEST(caret.position().highNibble, "high");
        QTEST(caret.selection().start, "selectionStart");
        QTEST(caret.selection().end, "selectionEnd");
    }

    // The default caret is byte 0, high nibble. Two shifted Rights reach byte 1's high nibble, so
    // the selection is 0 to 1.
    void moveWithoutShiftDropsSelection()
    {
        HexCaret caret;
        caret.move(HexKey::Right, true, 40, 16, 7);
        caret.move(HexKey::Right, true, 40, 16, 7);
        QCOMPARE(caret.selection(), (HexRange{0, 1}));
        // Down without Shift moves the caret to 17 and drops both the selection and the anchor.
        caret.move(HexKey::Down, false, 40, 16, 7);
        QVERIFY(caret.selection().isNone());
        QCOMPARE(caret.anchor(), -1);
        caret.move(HexKey::Right, true, 40, 16, 7);  // a new anchor at the caret
        QCOMPARE(caret.selection(), (HexRange{17, 17}));
    }

    // With zero bytes, End with Shift leaves the caret at 0 high and starts no selection.
    void nothingMovesWithoutData()
    {
        HexCaret caret;
        caret.move(HexKey::End, true, 0, 16, 7);
        QCOMPARE(caret.position(), (HexPosition{0, true}));
        QVERIFY(caret.selection().isNone());
    }

    // A digit fills the nibble under the caret and then advances it: A then 5 make byte 0 A5 and
    // move the caret to byte 1's high nibble.
    void typingOverwritesNibbles()
    {
        uint8_t bytes[] = {0x00, 0x00};
        HexCaret caret;
        caret.typeDigit(bytes, 2, 0xA, false);
        caret.typeDigit(bytes, 2, 0x5, false);
        QCOMPARE(bytes[0], uint8_t(0xA5));
        QCOMPARE(bytes[1], uint8_t(0x00));
        QCOMPARE(caret.position(), (HexPosition{1, true}));
        caret.typeDigit(bytes, 2, 0x7, false);
        caret.typeDigit(bytes, 2, 0xC, false);
        // 7 and C make byte 1 7C and leave the caret on its low nibble; 3 then overwrites that
        // nibble again, giving 73.
        caret.typeDigit(bytes, 2, 0x3, false);  // the caret stayed on the last byte's low nibble
        QCOMPARE(bytes[1], uint8_t(0x73));
        QCOMPARE(caret.position(), (HexPosition{1, false}));
    }

    // A press sets the anchor at 10 and selects nothing. Drags select from the anchor to the
    // pointer in order: 4 to 10, then 10 to 12.
    void mouse()
    {
        HexCaret caret;
        caret.press({10, false});
        QVERIFY(caret.selection().isNone());
        caret.dragTo({4, true});
        QCOMPARE(caret.selection(), (HexRange{4, 10}));
        caret.dragTo({12, true});
        QCOMPARE(caret.selection(), (HexRange{10, 12}));
        // A double-click inside the given range selects that range; outside it, at 9, only the
        // clicked byte is selected.
        caret.doubleClick({6, true}, HexRange{5, 8});
        QCOMPARE(caret.selection(), (HexRange{5, 8}));
        caret.doubleClick({9, true}, HexRange{5, 8});
        QCOMPARE(caret.selection(), (HexRange{9, 9}));
    }

    // Each row gives start, end and length, and the range normalized expects back.
    void normalizedRanges_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("expectedStart");
        QTest::addColumn<qint64>("expectedEnd");
        QTest::newRow("inside") << qint64(2) << qint64(5) << qint64(10) << qint64(2) << qint64(5);
        // An end past the data is clamped to the last byte, length - 1 = 9.
        QTest::newRow("clamped to the last byte") << qint64(8) << qint64(50) << qint64(10) << qint64(8) << qint64(9);
        QTest::newRow("reversed") << qint64(7) << qint64(3) << qint64(10) << qint64(3) << qint64(7);
        QTest::newRow("none") << qint64(-1) << qint64(-1) << qint64(10) << qint64(-1) << qint64(-1);
        // One end at -1 makes the whole range none.
        QTest::newRow("half none") << qint64(3) << qint64(-1) << qint64(10) << qint64(-1) << qint64(-1);
        // With zero bytes held, even 0 to 0 is none.
        QTest::newRow("nothing held") << qint64(0) << qint64(0) << qint64(0) << qint64(-1) << qint64(-1);
    }
    void normalizedRanges()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, length);
        const HexRange range = HexRange::normalized(start, end, length);
        QTEST(range.start, "expectedStart");
        QTEST(range.end, "expectedEnd");
    }
};

QTEST_MAIN(HexCaretTest)
#include "hex_caret_test.moc"
