/*
 * Turns the layout settings, font metrics, client size and byte count into the hex view's
 * geometry: text rectangle, painted rows, column positions and widths, bytes per row, row count
 * and scroll limits. compute must run first, since every other method reads the members it sets.
 * hitTest maps a point to a byte and nibble, and caretRect gives the caret box clipped to the
 * text. topRowToShow and horizontalOffsetToShow return scroll positions that bring a byte range
 * into view.
 */
#include "app/hexview/hex_layout.h"

#include <algorithm>

void HexLayout::compute(const HexLayoutSettings& settings, int charWidth, int lineHeight, QSize client, qint64 length)
{
    m_multiLine = settings.multiLine;
    m_charWidth = std::max(1, charWidth);
    m_lineHeight = std::max(1, lineHeight);
    m_length = std::max<qint64>(0, length);

    const int inset = m_multiLine ? kInset : 0;
    m_textRect = QRect(inset, inset, std::max(0, client.width() - 2 * inset), std::max(0, client.height() - 2 * inset));

    const int height = m_textRect.height();
    // A partly visible last row is still painted. Height 100 with line height 16 gives 6 full rows
    // and a remainder of 4, so 7 rows are painted and the last is 4 pixels tall.
    m_fullRows = height / m_lineHeight;
    const int remainder = height % m_lineHeight;
    m_rowsPainted = m_fullRows + (remainder != 0 ? 1 : 0);
    m_lastRowHeight = remainder != 0 ? remainder : m_lineHeight;

    m_addressX = 0;
    m_addressWidth = settings.showAddress ? qint64(settings.addressDigits) * m_charWidth + kColumnGap : 0;

    if (!m_multiLine)
        m_bytesPerRow = m_length;  // everything on one row
    else if (settings.automaticBytesPerRow)
        m_bytesPerRow = automaticBytesPerRow(settings);
    else
        m_bytesPerRow = std::min(settings.bytesPerRow, kMaxBytesPerRow);
    // At least one byte per row, even with no data, so the divisions below and in the other
    // methods never divide by zero.
    m_bytesPerRow = std::max<qint64>(1, m_bytesPerRow);

    m_hexX = m_addressX + m_addressWidth;
    // With 16 bytes per row and 8-pixel characters, the hex column is 47 characters, 376 pixels,
    // plus the gap.
    m_hexWidth = (3 * m_bytesPerRow - 1) * m_charWidth + kColumnGap;
    if (settings.showAscii) {
        m_asciiX = m_hexX + m_hexWidth;
        m_asciiWidth = m_bytesPerRow * m_charWidth;
        m_totalWidth = m_asciiX + m_asciiWidth;
    } else {
        m_asciiX = 0;
        m_asciiWidth = 0;
        m_totalWidth = m_hexX + m_hexWidth;
    }

    // Rounds up, so 0 bytes give 0 rows and 17 bytes at 16 per row give 2.
    m_rowCount = (m_length + m_bytesPerRow - 1) / m_bytesPerRow;
    m_maxTopRow = std::max<qint64>(0, m_rowCount - pageRows());
    m_maxHorizontalOffset = std::max<qint64>(0, m_totalWidth - m_textRect.width());
}

qint64 HexLayout::automaticBytesPerRow(const HexLayoutSettings& settings) const
{
    // A row of B bytes needs 3B - 1 hex characters (no space after the last byte), plus B
    // characters when the character column is shown; the remainder test lets the last byte in
    // when only its trailing space would not fit.
    const qint64 available = qint64(m_textRect.width()) - m_addressWidth - (settings.showAscii ? kColumnGap : 0);
    if (available < 0) return 1;
    const qint64 perByte = (settings.showAscii ? 4 : 3) * qint64(m_charWidth);
    const qint64 lastByteNeeds = (settings.showAscii ? 3 : 2) * qint64(m_charWidth);
    // With 8-pixel characters and the character column shown, per byte is 32. Available 120 gives
    // 3 bytes with remainder 24, which meets the 24 the last byte needs, so 4 bytes (15
    // characters, 120 pixels) fit.
    qint64 bytes = available / perByte;
    if (available % perByte >= lastByteNeeds) ++bytes;
    return std::min<qint64>(bytes, kMaxBytesPerRow);
}

HexPosition HexLayout::hitTest(QPoint point, qint64 topRow, qint64 horizontalOffset) const
{
    // Half a character of slack: a click on the right half of a digit lands on the next one.
    qint64 x = qint64(point.x()) - m_textRect.left() + horizontalOffset + m_charWidth / 2;
    // Clicks in the address or character column land in the hex column.
    x = std::clamp(x, m_hexX, m_hexX + m_hexWidth - 1);
    // Characters 0, 1 and 2 of a byte are the high digit, the low digit and the space. Only 0
    // gives the high nibble.
    const qint64 character = std::min((x - m_hexX) / m_charWidth, 3 * m_bytesPerRow - 1);

    const int y = point.y() - m_textRect.top();
    const int row = y < 0 ? 0 : std::min(y / m_lineHeight, std::max(0, m_rowsPainted - 1));

    const qint64 index = character / 3 + (row + topRow) * m_bytesPerRow;
    // Past the end lands on the last byte's low nibble, and on index 0 when there are no bytes.
    if (index >= m_length) return {std::max<qint64>(0, m_length - 1), false};
    return {index, character % 3 == 0};
}

QRect HexLayout::caretRect(HexPosition caret, qint64 topRow, qint64 horizontalOffset) const
{
    const qint64 row = caret.index / m_bytesPerRow;
    if (row < topRow || row >= topRow + m_rowsPainted) return {};
    const qint64 x =
        m_textRect.left() + hexDigitX(caret.index % m_bytesPerRow, caret.highNibble ? 0 : 1) - horizontalOffset;
    // The clip reaches the outline margin so a caret at the text edge still shows.
    const QRect clip = m_textRect.adjusted(-kOutlineMargin, -kOutlineMargin, kOutlineMargin, kOutlineMargin);
    if (x + m_charWidth <= clip.left() || x > clip.right()) return {};
    const QRect caretBox(int(x), int(rowTop(row, topRow)) + 1, m_charWidth, std::max(1, m_lineHeight - 1));
    return caretBox.intersected(clip);
}

qint64 HexLayout::topRowToShow(qint64 start, qint64 end, qint64 topRow) const
{
    if (!m_multiLine) return topRow;
    const qint64 rows = pageRows();
    const qint64 first = topRow * m_bytesPerRow;
    const qint64 count = rows * m_bytesPerRow;
    const qint64 last = first + count - 1;
    if (start <= first && end >= last) return topRow;  // the range already fills the view

    qint64 newTop = topRow;
    // A range longer than the page shows its start when it begins below the first visible byte,
    // otherwise its end on the bottom row. Otherwise the view scrolls just enough. With 10 rows of
    // 16 bytes at top 0, end 200 gives top 12 - 10 + 1 = 3.
    if (end - start + 1 > count)
        newTop = start > first ? start / m_bytesPerRow : end / m_bytesPerRow - rows + 1;
    else if (start < first)
        newTop = start / m_bytesPerRow;
    else if (end > last)
        newTop = end / m_bytesPerRow - rows + 1;
    return clampTopRow(newTop);
}

qint64 HexLayout::horizontalOffsetToShow(qint64 start, qint64 end, qint64 horizontalOffset) const
{
    // The margin keeps the highlight outline of the range inside the view.
    const qint64 left = hexDigitX(start % m_bytesPerRow) - kOutlineMargin;
    const qint64 right = hexDigitX(end % m_bytesPerRow, 2) + kOutlineMargin;
    if (left < horizontalOffset) return clampHorizontalOffset(left);
    if (right > horizontalOffset + m_textRect.width()) return clampHorizontalOffset(right - m_textRect.width());
    return horizontalOffset;
}
