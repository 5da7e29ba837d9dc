// The hex view's clipboard forms: hex text, "BinaryData" and how much of a paste fits.
#include "app/hexview/hex_clipboard.h"

#include <QtTest>

class HexClipboardTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives an inclusive start and end and the text expected for it.
    void text_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("text");
        // Bytes 14 to 17 cross the boundary at 16 yet come out on one line.
        QTest::newRow("within a row") << qint64(14) << qint64(17) << QStringLiteral("0E 0F 10 11\n");
        // Bytes 14 to 33 keep the rows' layout: the first line is padded with 42 spaces, three for
        // each of bytes 0 to 13, and the lines break at 0x10 and 0x20.
        QTest::newRow("follows the rows") << qint64(14) << qint64(33)
                                          << QString(QString(42, QLatin1Char(' ')) +
                                                     "0E 0F\n10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n20 21\n");
        // Bytes 3 to 19 come out as 16 bytes on a line, then 13 on the next.
        QTest::newRow("one row and a byte")
            << qint64(3) << qint64(19) << QStringLiteral("03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12\n13\n");
        QTest::newRow("one byte") << qint64(255) << qint64(255) << QStringLiteral("FF\n");
    }
    void text()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        uint8_t bytes[256];
        // Each byte equals its index, so the expected text spells out the offsets.
        for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
        QTEST(hexClipboardText(bytes, start, end, 16), "text");
    }

    void binaryData()
    {
        const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
        const QByteArray payload = encodeBinaryData(bytes, 4);
        // The payload is a 4-byte little-endian count followed by the bytes.
        QCOMPARE(payload, QByteArray::fromHex("04000000DEADBEEF"));
        QCOMPARE(decodeBinaryData(payload), QByteArray::fromHex("DEADBEEF"));
        // Payloads come from other programs: a count larger than the bytes is cut to them.
        QCOMPARE(decodeBinaryData(QByteArray::fromHex("FFFFFFFF0102")), QByteArray::fromHex("0102"));
        // Three bytes cannot hold the count, so nothing is decoded.
        QCOMPARE(decodeBinaryData(QByteArray::fromHex("010000")), QByteArray());
        // A count of zero decodes to nothing, even with a byte after it.
        QCOMPARE(decodeBinaryData(QByteArray::fromHex("00000000AA")), QByteArray());
    }

    // The paste fits within a 64-byte length: it takes the smaller of count and 64 - target, or 0
    // once the target is outside. The huge row gives 64 - 63 = 1; passes the end gives 64 - 60 =
    // 4.
    void pasteCount_data()
    {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("fits") << qint64(10) << qint64(4) << qint64(4);
        QTest::newRow("reaches the end") << qint64(60) << qint64(4) << qint64(4);
        QTest::newRow("passes the end") << qint64(60) << qint64(10) << qint64(4);
        QTest::newRow("huge count") << qint64(63) << qint64(0xFFFFFFFF) << qint64(1);
        QTest::newRow("empty") << qint64(5) << qint64(0) << qint64(0);
        QTest::newRow("target outside") << qint64(64) << qint64(1) << qint64(0);
    }
    void pasteCount()
    {
        QFETCH(qint64, target);
        QFETCH(qint64, count);
        QTEST(::pasteCount(target, count, 64), "expected");
    }
};

QTEST_MAIN(HexClipboardTest)
#include "hex_clipboard_test.moc"
