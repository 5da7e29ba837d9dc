#pragma once
// Clipboard forms of a byte range: the "BinaryData" format (4-byte little-endian count, then the
// bytes) that hex views exchange, and the hex text offered beside it for other programs.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>

class QMimeData;

inline constexpr char kBinaryDataFormat[] = "BinaryData";

// Bytes [start, end] as upper-case hex pairs, `bytesPerRow` to a line, each line ended by '\n'.
// A range longer than a row keeps the row layout: its first line is indented to the start column.
QString hexClipboardText(const uint8_t* bytes, qint64 start, qint64 end, qint64 bytesPerRow);

QByteArray encodeBinaryData(const uint8_t* bytes, qint64 count);
// The bytes of a "BinaryData" payload. A count larger than what follows is cut to what is there
// (the payload comes from other programs); a payload without a whole count gives nothing.
QByteArray decodeBinaryData(const QByteArray& payload);

// Both formats for bytes [start, end]; the caller hands ownership to the clipboard.
QMimeData* makeHexMimeData(const uint8_t* bytes, qint64 start, qint64 end, qint64 bytesPerRow);

// How many of `count` pasted bytes fit from `target` on in `length` bytes.
qint64 pasteCount(qint64 target, qint64 count, qint64 length);
