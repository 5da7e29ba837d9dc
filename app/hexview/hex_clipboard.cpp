/*
 * Turns a byte range into its two clipboard forms and reads the binary one back. The text form
 * lays hex pairs out in rows like the view, and the binary form is a length-prefixed copy.
 * makeHexMimeData puts both into one QMimeData, and pasteCount clips a decoded paste to the room
 * left in the target buffer.
 */
#include "app/hexview/hex_clipboard.h"

#include <QMimeData>
#include <QtEndian>

#include <algorithm>

QString hexClipboardText(const uint8_t* bytes, qint64 start, qint64 end, qint64 bytesPerRow)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text;
    if (start < 0 || end < start || bytesPerRow <= 0) return text;

    qint64 column = 0;
    // The indent is used only when end - start exceeds a row. Example: 16 bytes per row, bytes 20
    // to 40: the column is 4, so there are 12 spaces and then bytes 20 to 31 on the first line.
    if (end - start > bytesPerRow) {
        column = start % bytesPerRow;
        text.fill(QLatin1Char(' '), column * 3);
    }
    text.reserve(text.size() + (end - start + 1) * 3);
    for (qint64 i = start; i <= end; ++i) {
        text += QLatin1Char(kDigits[bytes[i] >> 4]);
        text += QLatin1Char(kDigits[bytes[i] & 0x0F]);
        // A line ends after the last column or after the final byte; otherwise each pair is
        // followed by one space.
        if (++column == bytesPerRow || i == end) {
            text += QLatin1Char('\n');
            column = 0;
        } else {
            text += QLatin1Char(' ');
        }
    }
    return text;
}

QByteArray encodeBinaryData(const uint8_t* bytes, qint64 count)
{
    QByteArray payload(4, Qt::Uninitialized);
    // The count is written first as 4 little-endian bytes, and then the bytes themselves follow
    // it.
    qToLittleEndian<quint32>(quint32(count), payload.data());
    payload.append(reinterpret_cast<const char*>(bytes), count);
    return payload;
}

QByteArray decodeBinaryData(const QByteArray& payload)
{
    if (payload.size() < 4) return {};
    const qint64 count = qFromLittleEndian<quint32>(payload.constData());
    // Example: a 10-byte payload that claims 100 bytes gives mid(4, 6), which is the 6 bytes
    // actually present.
    return payload.mid(4, std::min<qint64>(count, payload.size() - 4));
}

QMimeData* makeHexMimeData(const uint8_t* bytes, qint64 start, qint64 end, qint64 bytesPerRow)
{
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kBinaryDataFormat), encodeBinaryData(bytes + start, end - start + 1));
    mime->setText(hexClipboardText(bytes, start, end, bytesPerRow));
    return mime;
}

qint64 pasteCount(qint64 target, qint64 count, qint64 length)
{
    // Example: target 14, 8 bytes, length 16 gives 2; a target outside the buffer or a count of
    // zero gives 0.
    if (target < 0 || target >= length || count <= 0) return 0;
    return std::min(count, length - target);
}
