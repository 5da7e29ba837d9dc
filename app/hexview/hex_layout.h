#pragma once
// Geometry of the hex view, in pixels, without a widget: where the address, hex and character
// columns lie, how many bytes a row holds, which rows are painted, where a point lands and what
// scrolling a byte range into view needs. The widget feeds it the font metrics and its viewport size.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

struct HexLayoutSettings {
    bool multiLine = true;
    bool showAddress = false;
    unsigned addressDigits = 8;
    bool showAscii = false;
    unsigned bytesPerRow = 16;
    bool automaticBytesPerRow = false;
};

// A caret position: a byte and which of its two hex digits.
struct HexPosition {
    qint64 index = 0;
    bool highNibble = true;
    bool operator==(const HexPosition&) const = default;
};

class HexLayout {
public:
    static constexpr int kInset = 5;          // multi-line text rectangle margin on every side
    static constexpr int kColumnGap = 5;      // blank pixels after the address and hex columns
    static constexpr int kOutlineMargin = 2;  // highlight outline distance from the digits
    // The bytes-per-row setting is capped so that row widths stay far inside int pixel ranges.
    static constexpr unsigned kMaxBytesPerRow = 65536;

    void compute(const HexLayoutSettings& settings, int charWidth, int lineHeight, QSize client, qint64 length);

    int charWidth() const { return m_charWidth; }
    int lineHeight() const { return m_lineHeight; }
    QRect textRect() const { return m_textRect; }
    int fullRows() const { return m_fullRows; }
    int rowsPainted() const { return m_rowsPainted; }
    int lastRowHeight() const { return m_lastRowHeight; }
    // Rows that count as one screenful for scrolling: the full rows, but at least one, so a field
    // shorter than a line still scrolls row by row and never past its last row.
    int pageRows() const { return m_fullRows > 0 ? m_fullRows : 1; }
    qint64 bytesPerRow() const { return m_bytesPerRow; }
    qint64 addressX() const { return m_addressX; }
    qint64 addressWidth() const { return m_addressWidth; }
    qint64 hexX() const { return m_hexX; }
    qint64 hexWidth() const { return m_hexWidth; }
    qint64 asciiX() const { return m_asciiX; }
    qint64 asciiWidth() const { return m_asciiWidth; }
    qint64 totalWidth() const { return m_totalWidth; }
    qint64 length() const { return m_length; }
    qint64 rowCount() const { return m_rowCount; }
    qint64 maxTopRow() const { return m_maxTopRow; }
    qint64 maxHorizontalOffset() const { return m_maxHorizontalOffset; }
    bool multiLine() const { return m_multiLine; }

    // x of hex digit `digit` (0..2 counting the space) of the byte in `column`, in text coordinates.
    qint64 hexDigitX(qint64 column, int digit = 0) const { return m_hexX + (column * 3 + digit) * m_charWidth; }
    // Top of a row in viewport coordinates when `topRow` is the first row shown.
    qint64 rowTop(qint64 row, qint64 topRow) const { return m_textRect.top() + (row - topRow) * m_lineHeight; }

    // Mouse point (viewport coordinates) to caret position; needs at least one byte.
    HexPosition hitTest(QPoint point, qint64 topRow, qint64 horizontalOffset) const;
    // The block caret, or an empty rectangle when its row is not painted.
    QRect caretRect(HexPosition caret, qint64 topRow, qint64 horizontalOffset) const;
    // Scroll positions that bring the byte range [start, end] into view.
    qint64 topRowToShow(qint64 start, qint64 end, qint64 topRow) const;
    qint64 horizontalOffsetToShow(qint64 start, qint64 end, qint64 horizontalOffset) const;

    qint64 clampTopRow(qint64 row) const { return qBound<qint64>(0, row, m_maxTopRow); }
    qint64 clampHorizontalOffset(qint64 offset) const { return qBound<qint64>(0, offset, m_maxHorizontalOffset); }

private:
    qint64 automaticBytesPerRow(const HexLayoutSettings& settings) const;

    bool m_multiLine = true;
    int m_charWidth = 1;
    int m_lineHeight = 1;
    QRect m_textRect;
    int m_fullRows = 0;
    int m_rowsPainted = 0;
    int m_lastRowHeight = 0;
    qint64 m_bytesPerRow = 1;
    qint64 m_addressX = 0;
    qint64 m_addressWidth = 0;
    qint64 m_hexX = 0;
    qint64 m_hexWidth = 0;
    qint64 m_asciiX = 0;
    qint64 m_asciiWidth = 0;
    qint64 m_totalWidth = 0;
    qint64 m_length = 0;
    qint64 m_rowCount = 0;
    qint64 m_maxTopRow = 0;
    qint64 m_maxHorizontalOffset = 0;
};
