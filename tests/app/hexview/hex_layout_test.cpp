// The hex view's geometry without a window: columns, rows, hit testing, scrolling into view.
#include "app/hexview/hex_layout.h"

#include <QtTest>

#include <algorithm>

namespace {

// Every expected width below is a multiple of this, so expected values read as character counts,
// e.g. 8 * kCw for the eight-character address.
constexpr int kCw = 8;   // character width of a synthetic font
constexpr int kLh = 16;  // its line height

// Builds a layout from the synthetic font metrics, so each test gives only the settings, client
// size and data length; compute is the one call made before the getters are read.
HexLayout MakeLayout(HexLayoutSettings settings, QSize client, qint64 length)
{
    HexLayout layout;
    layout.compute(settings, kCw, kLh, client, length);
    return layout;
}

}  // namespace

class HexLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // The 300x110 client less a 5-pixel inset on each side leaves a 290x100 text area. 100 / 16
    // gives 6 full rows with 4 pixels left over, so a seventh, partial row is painted. 1000 bytes
    // at 16 per row need 63 rows, and the top row can go no further than 63 - 6 = 57.
    void columnsAndRows()
    {
        HexLayoutSettings settings;
        settings.showAddress = true;
        settings.showAscii = true;
        const HexLayout layout = MakeLayout(settings, QSize(300, 110), 1000);
        QCOMPARE(layout.textRect(), QRect(5, 5, 290, 100));
        QCOMPARE(layout.fullRows(), 6);
        QCOMPARE(layout.rowsPainted(), 7);
        QCOMPARE(layout.lastRowHeight(), 4);
        QCOMPARE(layout.bytesPerRow(), 16);
        QCOMPARE(layout.addressWidth(), 8 * kCw + 5);
        QCOMPARE(layout.hexX(), 8 * kCw + 5);
        // 16 bytes of two digits with a space between each pair is 16 * 3 - 1 = 47 characters,
        // plus the 5 pixels that put the characters column after it.
        QCOMPARE(layout.hexWidth(), 47 * kCw + 5);
        QCOMPARE(layout.asciiX(), layout.hexX() + layout.hexWidth());
        QCOMPARE(layout.asciiWidth(), 16 * kCw);
        QCOMPARE(layout.totalWidth(), layout.asciiX() + 16 * kCw);
        QCOMPARE(layout.rowCount(), 63);
        QCOMPARE(layout.maxTopRow(), 63 - 6);
        // Horizontal scrolling stops where the right end of the last column meets the right edge
        // of the 290-wide text area.
        QCOMPARE(layout.maxHorizontalOffset(), layout.totalWidth() - 290);
    }

    // With multiLine off there is no inset: the text area is the whole 100x16 client, and all 500
    // bytes share one row, so only horizontal scrolling is left.
    void singleLineHoldsEverythingOnOneRow()
    {
        HexLayoutSettings settings;
        settings.multiLine = false;
        const HexLayout layout = MakeLayout(settings, QSize(100, 16), 500);
        QCOMPARE(layout.textRect(), QRect(0, 0, 100, 16));
        QCOMPARE(layout.bytesPerRow(), 500);
        QCOMPARE(layout.rowCount(), 1);
        QCOMPARE(layout.maxTopRow(), 0);
        // 500 bytes take 3 * 500 - 1 = 1499 hex characters plus 5 pixels; the view scrolls until
        // that end reaches the 100-pixel width.
        QCOMPARE(layout.maxHorizontalOffset(), (3 * 500 - 1) * kCw + 5 - 100);
    }

    void shorterThanOneLineStillScrollsByRows()
    {
        // 20 pixels of height less two 5-pixel insets is 10, which is under one 16-pixel line.
        const HexLayout layout = MakeLayout({}, QSize(200, 20), 64);  // text height 10 < one line
        QCOMPARE(layout.fullRows(), 0);
        QCOMPARE(layout.rowsPainted(), 1);
        // 64 bytes make rows 0 to 3; with no full rows the limit is row 3, not 4 - 0 = 4, which
        // would show no data at all.
        QCOMPARE(layout.maxTopRow(), 3);  // the last row can still reach the top, not beyond
    }

    // available is what remains after the insets, the address column and, when characters are
    // shown, their 5-pixel gap. With characters, n bytes need 4n - 1 characters (hex plus one per
    // byte): 10 cw fits 2 and 11 cw fits 3. Hex only needs 3n - 1: 10 cw fits 3 and 11 cw fits 4.
    void automaticBytesPerRow_data()
    {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<int>("available");  // width left for hex and characters
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("ascii 10 cw") << true << 10 * kCw << qint64(2);
        QTest::newRow("ascii 11 cw") << true << 11 * kCw << qint64(3);
        QTest::newRow("hex only 10 cw") << false << 10 * kCw << qint64(3);
        QTest::newRow("hex only 11 cw") << false << 11 * kCw << qint64(4);
        // Widths with no room, or too little for one byte, still give one byte per row and never
        // zero.
        QTest::newRow("no room") << true << -20 << qint64(1);
        QTest::newRow("too narrow for a byte") << false << kCw << qint64(1);
    }
    void automaticBytesPerRow()
    {
        QFETCH(bool, ascii);
        QFETCH(int, available);
        QFETCH(qint64, bytes);
        HexLayoutSettings settings;
        settings.showAddress = true;
        settings.showAscii = ascii;
        settings.automaticBytesPerRow = true;
        const int address = 8 * kCw + 5;
        const int clientWidth = 2 * HexLayout::kInset + address + (ascii ? 5 : 0) + available;
        // The width is clamped to 0 so that no row can hand QSize a negative width.
        QCOMPARE(MakeLayout(settings, QSize(std::max(0, clientWidth), 100), 100).bytesPerRow(), bytes);
    }

    void hitTest_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<qint64>("topRow");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("high");
        // Text starts at x 5; byte c's digits at 5 + 24c and 5 + 24c + 8; rows 16 high from y 5.
        QTest::newRow("left half of first digit") << QPoint(6, 8) << qint64(0) << qint64(0) << true;
        // x 10 lies in the right half of the first digit, which spans 5 to 13, and that already
        // selects the low digit.
        QTest::newRow("right half of first digit") << QPoint(10, 8) << qint64(0) << qint64(0) << false;
        QTest::newRow("second digit") << QPoint(14, 8) << qint64(0) << qint64(0) << false;
        // Byte 0 spans 5 to 21 and its space 21 to 29; x 26 is in the space's right half, so it
        // selects the high digit of byte 1.
        QTest::newRow("right half of the space") << QPoint(26, 8) << qint64(0) << qint64(1) << true;
        // y 40 is in the third row, 37 to 53, and x 54 is just inside byte 2, so the index is 2 *
        // 16 + 2 = 34.
        QTest::newRow("third row") << QPoint(5 + 48 + 1, 5 + 32 + 3) << qint64(0) << qint64(34) << true;
        // With topRow 2 the first visible row holds bytes 32 to 47.
        QTest::newRow("scrolled") << QPoint(6, 8) << qint64(2) << qint64(32) << true;
        // Points outside the text clamp to the nearest byte: left of the text gives the row's
        // first byte at its high digit.
        QTest::newRow("left of the text") << QPoint(-40, 8) << qint64(0) << qint64(0) << true;
        // Above the text clamps to the top visible row, here row 1, which starts at byte 16.
        QTest::newRow("above the text") << QPoint(6, -30) << qint64(1) << qint64(16) << true;
        // Past the hex column clamps to the row's last byte, 15, at its low digit.
        QTest::newRow("right of the hex column") << QPoint(1000, 8) << qint64(0) << qint64(15) << false;
        // Below the data clamps to the last of the 40 bytes, 39, at its low digit, whatever the x.
        QTest::newRow("below the last byte") << QPoint(100, 1000) << qint64(0) << qint64(39) << false;
    }
    void hitTest()
    {
        QFETCH(QPoint, point);
        QFETCH(qint64, topRow);
        QFETCH(qint64, index);
        QFETCH(bool, high);
        const HexLayout layout = MakeLayout({}, QSize(500, 90), 40);  // 16 per row, 3 rows, 5 painted
        QCOMPARE(layout.hitTest(point, topRow, 0), (HexPosition{index, high}));
    }

    void caretRect()
    {
        const HexLayout layout = MakeLayout({}, QSize(500, 90), 100);
        // Byte 17 is row 1, column 1: x is 5 + 24 for the column + 8 for the low digit, and y is 5
        // + 16 + 1. The rect is one character wide and a line high less that top pixel.
        QCOMPARE(layout.caretRect({17, false}, 0, 0), QRect(5 + 3 * kCw + kCw, 5 + kLh + 1, kCw, kLh - 1));
        // With topRow 1 the same byte is on the first visible row, so y is 5 + 1.
        QCOMPARE(layout.caretRect({17, true}, 1, 0).topLeft(), QPoint(5 + 3 * kCw, 5 + 1));
        QVERIFY(layout.caretRect({17, true}, 2, 0).isEmpty());  // row above the view
        // Byte 99 is row 6, but a height of 90 leaves an 80-pixel text area, so only 5 rows are
        // painted.
        QVERIFY(layout.caretRect({99, true}, 0, 0).isEmpty());  // row below the painted ones
    }

    void scrollIntoView_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("topRow");
        QTest::addColumn<qint64>("expected");
        // 16 bytes per row, 5 full rows, 100 rows.
        QTest::newRow("visible already") << qint64(40) << qint64(41) << qint64(0) << qint64(0);
        // Byte 200 is row 12; it is placed on the bottom full row, so the top becomes 12 - 4 = 8.
        QTest::newRow("below: to the bottom") << qint64(200) << qint64(200) << qint64(0) << qint64(8);
        // Byte 20 is row 1, above top row 10, so row 1 becomes the top.
        QTest::newRow("above: to the top") << qint64(20) << qint64(20) << qint64(10) << qint64(1);
        // Bytes 300 to 900 are rows 18 to 56, more than fit; the start row 18 goes to the top.
        QTest::newRow("long, starting below") << qint64(300) << qint64(900) << qint64(0) << qint64(18);
        // Bytes 0 to 200 are rows 0 to 12 and start above the view; the end row 12 goes to the
        // bottom, so the top is 12 - 4 = 8.
        QTest::newRow("long, starting above") << qint64(0) << qint64(200) << qint64(10) << qint64(8);
        // Rows 0 to 99 already cover all of the visible rows 7 to 11, so the top row stays.
        QTest::newRow("covers the view") << qint64(0) << qint64(1599) << qint64(7) << qint64(7);
        // Byte 1599 is row 99; at the bottom that gives 99 - 4 = 95, which is also maxTopRow, 100
        // - 5.
        QTest::newRow("clamped at the end") << qint64(1599) << qint64(1599) << qint64(0) << qint64(95);
    }
    void scrollIntoView()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, topRow);
        QFETCH(qint64, expected);
        const HexLayout layout = MakeLayout({}, QSize(500, 90), 1600);
        QCOMPARE(layout.topRowToShow(start, end, topRow), expected);
    }

    void horizontalScrollIntoView()
    {
        HexLayoutSettings settings;
        settings.bytesPerRow = 64;
        // 210 less the two insets is 200; 64 bytes per row are far wider than that, so horizontal
        // offsets come into play.
        const HexLayout layout = MakeLayout(settings, QSize(210, 90), 640);  // text 200 wide
        const qint64 showLast = layout.horizontalOffsetToShow(63, 63, 0);
        // From offset 0, showing byte 63 scrolls until hexDigitX(63, 2) plus kOutlineMargin meets
        // the right edge at 200.
        QCOMPARE(showLast, layout.hexDigitX(63, 2) + HexLayout::kOutlineMargin - 200);
        // From that offset byte 2 lies off to the left, so the view moves to put it kOutlineMargin
        // inside the left edge.
        QCOMPARE(layout.horizontalOffsetToShow(2, 2, showLast), layout.hexDigitX(2) - HexLayout::kOutlineMargin);
        // Byte 0 brings the view back to offset 0.
        QCOMPARE(layout.horizontalOffsetToShow(0, 0, showLast), 0);
        QCOMPARE(layout.horizontalOffsetToShow(10, 10, 200), 200);  // already in view
    }
};

QTEST_MAIN(HexLayoutTest)
#include "hex_layout_test.moc"
