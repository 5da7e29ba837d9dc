/*
 * Paints one hex-view frame from a HexLayout and the per-frame state in HexFrame. paint fills the
 * client, clips to the text rectangle and draws the address, hex and character columns for the
 * rows from topRow to lastRow. Each column limits itself to its visible byte columns with
 * visibleColumns and turns text x into viewport x with screenX. All text goes through drawCells,
 * which places glyphs one per layout cell when setFont built a full glyph table, and otherwise
 * falls back to drawText. setFont supplies m_ascent and the glyph table, so it has to run before
 * paint.
 */
#include "app/hexview/hex_renderer.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Indexed by a nibble, 0 to 15, to give its hex digit.
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Bounds of the printable range: setFont builds glyphs for it, and paintAscii shows any byte
// outside it as '.'.
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;
// Coordinates far outside the client are pulled in this close, so huge rows never overflow.
constexpr int kOffscreenSlack = 64;

// Whether bytes are named, asked for indices that never go down: one search where the frame starts,
// then steps along the runs, so a frame costs the rows and runs in view whatever the runs elsewhere.
class NamedWalk {
public:
    // upper_bound needs the runs sorted and not overlapping; it stops at the first run whose
    // exclusive end lies after `from`. For runs [0,4) and [10,20), a `from` of 4 or 12 both land
    // on [10,20). A negative `from` is raised to 0 before it is turned unsigned.
    NamedWalk(const burnix::NamedBytes* named, qint64 from) : m_named(named)
    {
        // Without NamedBytes the iterators stay unset; named() never reads them then.
        if (!named) return;
        const std::vector<burnix::ByteRun>& runs = named->runs();
        m_run = std::upper_bound(runs.begin(), runs.end(), uint64_t(std::max<qint64>(from, 0)),
                                 [](uint64_t at, const burnix::ByteRun& run) { return at < run.end; });
        m_end = runs.end();
    }

    // Whether byte `index` is named; `until`, when given, becomes the first byte after it where the
    // answer changes.
    bool named(qint64 index, qint64* until = nullptr)
    {
        // Stays at the maximum when no run lies ahead, or when there is no NamedBytes, so a
        // caller's stretch runs to the end of its row.
        qint64 change = std::numeric_limits<qint64>::max();
        bool inRun = true;
        if (m_named) {
            while (m_run != m_end && qint64(m_run->end) <= index) ++m_run;
            // Runs ending at or before `index` are passed once and never revisited, which is why
            // indices must not go down. With runs [0,4) and [10,20): index 6 is not in a run and
            // changes at 10; index 12 is in a run and changes at 20.
            inRun = m_run != m_end && qint64(m_run->begin) <= index;
            if (m_run != m_end) change = qint64(inRun ? m_run->end : m_run->begin);
        }
        if (until) *until = change;
        return inRun;
    }

private:
    const burnix::NamedBytes* m_named;
    std::vector<burnix::ByteRun>::const_iterator m_run, m_end;
};

}  // namespace

void HexRenderer::setFont(const QFont& font)
{
    m_font = font;
    m_ascent = QFontMetrics(font).ascent();
    // Glyphs are placed one per character cell of the layout's width, so digits, caret and hit
    // test stay aligned even where the font's own advance is fractional.
    m_rawFont = QRawFont::fromFont(font);
    // Cleared first, so every early return below leaves the drawText fallback in place.
    m_useGlyphs = false;
    if (!m_rawFont.isValid()) return;
    QString printable;
    for (char c = kFirstPrintable; c <= kLastPrintable; ++c) printable += QLatin1Char(c);
    const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(printable);
    // A count that differs from the characters means glyphs do not map one to one, so the table
    // could not be indexed by character.
    if (glyphs.size() != printable.size()) return;
    for (int i = 0; i < glyphs.size(); ++i) {
        // Glyph 0 is the font's missing glyph. A space may lack one, because drawCells never draws
        // blanks.
        if (glyphs[i] == 0 && printable[i] != QLatin1Char(' ')) return;
        m_glyphs[size_t(kFirstPrintable + i)] = glyphs[i];
    }
    m_useGlyphs = true;
}

void HexRenderer::paint(QPainter& painter, QSize client, const HexFrame& frame)
{
    const HexLayout& layout = *frame.layout;
    painter.fillRect(QRect(QPoint(0, 0), client), frame.colors->background);
    // Widened by kOutlineMargin on each side so the outline around the first and last digits stays
    // visible. Vertically the rectangle is not widened, so rows moved outside it are hidden.
    painter.setClipRect(layout.textRect().adjusted(-HexLayout::kOutlineMargin, 0, HexLayout::kOutlineMargin, 0));
    painter.setFont(m_font);

    // Last painted row, capped by the row count: with topRow 10, rowsPainted 6 and rowCount 12
    // this gives 11, not 15.
    const qint64 lastRow = std::min(frame.topRow + layout.rowsPainted(), layout.rowCount()) - 1;
    if (frame.showAddress) paintAddresses(painter, frame, lastRow);
    paintHex(painter, frame, lastRow);
    if (frame.showAscii) paintAscii(painter, frame, lastRow);
    painter.setClipping(false);
}

qint64 HexRenderer::screenX(const HexFrame& frame, qint64 textX) const
{
    return frame.layout->textRect().left() + textX - frame.horizontalOffset;
}

QRect HexRenderer::columnRect(const HexFrame& frame, qint64 columnX, qint64 width) const
{
    const QRect text = frame.layout->textRect();
    const qint64 low = text.left() - kOffscreenSlack;
    const qint64 high = text.right() + kOffscreenSlack;
    // Clamped near the text rectangle so the int casts below cannot overflow when a row is far
    // wider than the view.
    const qint64 left = std::clamp(screenX(frame, columnX), low, high);
    const qint64 right = std::clamp(screenX(frame, columnX + width), low, high);
    return QRect(int(left), text.top(), int(right - left), text.height());
}

std::pair<qint64, qint64> HexRenderer::visibleColumns(const HexFrame& frame, qint64 columnX, int cellsPerByte) const
{
    const HexLayout& layout = *frame.layout;
    // For the hex column with charWidth 8: 3 cells, so 24 pixels per byte.
    const qint64 byteWidth = qint64(cellsPerByte) * layout.charWidth();
    const qint64 visibleLeft = frame.horizontalOffset - HexLayout::kOutlineMargin - columnX;
    const qint64 visibleRight =
        frame.horizontalOffset + layout.textRect().width() + HexLayout::kOutlineMargin - columnX;
    // The column starts right of the visible area; the range {0, -1} makes the callers' loops run
    // zero times.
    if (visibleRight < 0) return {0, -1};
    // With horizontalOffset 100, columnX 40, margin 2 and width 300: visibleLeft 58 gives first
    // byte 2; visibleRight 362 gives 15, then capped to bytesPerRow - 1.
    const qint64 first = visibleLeft <= 0 ? 0 : visibleLeft / byteWidth;
    const qint64 last = std::min(visibleRight / byteWidth, layout.bytesPerRow() - 1);
    return {first, last};
}

void HexRenderer::drawCells(QPainter& painter, const HexFrame& frame, qint64 x, qint64 baseline, const char* cells,
                            int count)
{
    if (!m_useGlyphs) {
        painter.drawText(QPointF(qreal(x), qreal(baseline)), QString::fromLatin1(cells, count));
        return;
    }
    const int cellWidth = frame.layout->charWidth();
    m_glyphScratch.clear();
    m_positionScratch.clear();
    for (int i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(cells[i]);
        // Blanks are skipped, and so are bytes at 128 or above, which have no table entry.
        if (c == ' ' || c >= m_glyphs.size()) continue;
        m_glyphScratch.append(m_glyphs[c]);
        // Positions are i cells from x, so a skipped blank still takes up its cell.
        m_positionScratch.append(QPointF(qreal(i) * cellWidth, 0));
    }
    if (m_glyphScratch.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(m_glyphScratch);
    run.setPositions(m_positionScratch);
    painter.drawGlyphRun(QPointF(qreal(x), qreal(baseline)), run);
}

void HexRenderer::paintAddresses(QPainter& painter, const HexFrame& frame, qint64 lastRow)
{
    const HexLayout& layout = *frame.layout;
    painter.fillRect(columnRect(frame, layout.addressX(), layout.addressWidth()), frame.colors->addressBackground);
    painter.setPen(frame.colors->addressText);
    const qint64 x = screenX(frame, layout.addressX());
    for (qint64 row = frame.topRow; row <= lastRow; ++row) {
        // Offsets count from 0: the view has no base address.
        QByteArray digits = QByteArray::number(row * layout.bytesPerRow(), 16).toUpper();
        // Pads on the left up to addressDigits; a longer address is drawn in full. With 6 digits,
        // row 3 and 16 bytes per row: "30" becomes "000030".
        if (digits.size() < qsizetype(frame.addressDigits))
            digits.prepend(QByteArray(qsizetype(frame.addressDigits) - digits.size(), '0'));
        drawCells(painter, frame, x, layout.rowTop(row, frame.topRow) + m_ascent, digits.constData(),
                  int(digits.size()));
    }
}

void HexRenderer::paintHex(QPainter& painter, const HexFrame& frame, qint64 lastRow)
{
    const HexLayout& layout = *frame.layout;
    const HexColors& colors = *frame.colors;
    painter.fillRect(columnRect(frame, layout.hexX(), layout.hexWidth()), colors.hexBackground);

    // The outline is filled before the digits so the fill lies under them, and it is stroked again
    // after them.
    const QPolygon outline = highlightOutline(frame);
    if (!outline.isEmpty()) {
        painter.setPen(QPen(colors.highlightBorder, 1));
        painter.setBrush(colors.highlightFill);
        painter.drawPolygon(outline);
        painter.setBrush(Qt::NoBrush);
    }

    // The walk starts at the top row's first byte. inkOf asks for indices that never go down,
    // within a row and from row to row, as NamedWalk requires.
    NamedWalk walk(frame.named, frame.topRow * layout.bytesPerRow());
    // Precedence: selection over highlight over named or unnamed.
    auto inkOf = [&frame, &walk](qint64 index) {
        if (frame.selection.contains(index)) return Ink::Selection;
        if (frame.highlight.contains(index)) return Ink::Highlight;
        return walk.named(index) ? Ink::Normal : Ink::Unnamed;
    };
    const auto [firstColumn, lastVisibleColumn] = visibleColumns(frame, layout.hexX(), 3);
    for (qint64 row = frame.topRow; row <= lastRow; ++row) {
        const qint64 rowStart = row * layout.bytesPerRow();
        // The last row may be partial: with length 40 and 16 bytes per row, row 2 starts at 32 and
        // ends at column 7. An empty range skips the loop.
        const qint64 lastColumn = std::min(lastVisibleColumn, layout.length() - 1 - rowStart);
        // One text run per stretch of bytes in the same colours.
        for (qint64 column = firstColumn; column <= lastColumn;) {
            const Ink ink = inkOf(rowStart + column);
            qint64 runEnd = column;
            while (runEnd < lastColumn && inkOf(rowStart + runEnd + 1) == ink) ++runEnd;
            paintHexRun(painter, frame, row, column, runEnd, ink);
            column = runEnd + 1;
        }
    }

    if (!outline.isEmpty()) {
        // Once more over the text, so selection fills never cut the outline.
        painter.setPen(QPen(colors.highlightBorder, 1));
        painter.drawPolygon(outline);
    }
}

void HexRenderer::paintHexRun(QPainter& painter, const HexFrame& frame, qint64 row, qint64 firstColumn,
                              qint64 lastColumn, Ink ink)
{
    const HexLayout& layout = *frame.layout;
    const qint64 x = screenX(frame, layout.hexDigitX(firstColumn));
    const qint64 top = layout.rowTop(row, frame.topRow);
    const qint64 count = lastColumn - firstColumn + 1;
    if (ink == Ink::Selection) {
        // The fill covers the digits and the spaces between them, but not a trailing space: 4
        // bytes give 11 cells.
        painter.fillRect(QRect(int(x), int(top), int((3 * count - 1) * layout.charWidth()), layout.lineHeight()),
                         frame.selectionFill);
        painter.setPen(frame.selectionText);
    } else if (ink == Ink::Highlight) {
        painter.setPen(frame.colors->highlightText);
    } else {
        painter.setPen(ink == Ink::Unnamed ? frame.colors->unnamedText : frame.colors->hexText);
    }

    // Two digits per byte with one space between bytes and none after the last, so 3 * count - 1
    // characters.
    m_cellScratch.resize(3 * count - 1);
    char* cell = m_cellScratch.data();
    // Reads bytes up to layout.length(), which frame.bytes has to hold.
    const uint8_t* bytes = frame.bytes + row * layout.bytesPerRow() + firstColumn;
    for (qint64 i = 0; i < count; ++i) {
        *cell++ = kHexDigits[bytes[i] >> 4];
        *cell++ = kHexDigits[bytes[i] & 0x0F];
        if (i + 1 < count) *cell++ = ' ';
    }
    drawCells(painter, frame, x, top + m_ascent, m_cellScratch.constData(), int(m_cellScratch.size()));
}

void HexRenderer::paintAscii(QPainter& painter, const HexFrame& frame, qint64 lastRow)
{
    const HexLayout& layout = *frame.layout;
    painter.fillRect(columnRect(frame, layout.asciiX(), layout.asciiWidth()), frame.colors->asciiBackground);
    const auto [firstColumn, lastVisibleColumn] = visibleColumns(frame, layout.asciiX(), 1);
    NamedWalk walk(frame.named, frame.topRow * layout.bytesPerRow());
    // Empty at first, so the first stretch always sets the pen. After that the pen changes only
    // when namedness flips, across rows too.
    std::optional<bool> penNamed;
    for (qint64 row = frame.topRow; row <= lastRow; ++row) {
        const qint64 rowStart = row * layout.bytesPerRow();
        const qint64 lastColumn = std::min(lastVisibleColumn, layout.length() - 1 - rowStart);
        // Skips a row whose visible columns lie past its last byte, as in a partial last row.
        if (lastColumn < firstColumn) continue;
        m_cellScratch.resize(lastColumn - firstColumn + 1);
        for (qint64 column = firstColumn; column <= lastColumn; ++column) {
            const char c = char(frame.bytes[rowStart + column]);
            m_cellScratch[column - firstColumn] = (c >= kFirstPrintable && c <= kLastPrintable) ? c : '.';
        }
        // One text run per stretch of named or unnamed bytes.
        const qint64 baseline = layout.rowTop(row, frame.topRow) + m_ascent;
        for (qint64 column = firstColumn; column <= lastColumn;) {
            qint64 change = 0;
            const bool named = walk.named(rowStart + column, &change);
            // `change` is a byte index; subtracting rowStart makes it a column. With rowStart 32,
            // change 37 and lastColumn 15 this gives 4. A maximal change gives lastColumn.
            const qint64 stretchEnd = std::min(lastColumn, change - 1 - rowStart);
            if (penNamed != named) {
                painter.setPen(named ? frame.colors->asciiText : frame.colors->unnamedText);
                penNamed = named;
            }
            // x is taken from the stretch's own column, so each stretch starts in its own cell.
            drawCells(painter, frame, screenX(frame, layout.asciiX() + column * layout.charWidth()), baseline,
                      m_cellScratch.constData() + (column - firstColumn), int(stretchEnd - column + 1));
            column = stretchEnd + 1;
        }
    }
}

QPolygon HexRenderer::highlightOutline(const HexFrame& frame) const
{
    const HexLayout& layout = *frame.layout;
    if (frame.highlight.isNone()) return {};
    const qint64 bytesPerRow = layout.bytesPerRow();
    // With 16 bytes per row, a highlight from 20 to 40 covers rows 1 to 2, from column 4 to column
    // 8.
    qint64 startRow = frame.highlight.start / bytesPerRow;
    qint64 endRow = frame.highlight.end / bytesPerRow;
    const qint64 startColumn = frame.highlight.start % bytesPerRow;
    const qint64 endColumn = frame.highlight.end % bytesPerRow;
    const qint64 pastView = frame.topRow + layout.rowsPainted();
    // The highlight lies wholly above or below the painted rows, so there is no outline.
    if (endRow < frame.topRow || startRow >= pastView) return {};
    // Rows out of sight are pulled to just outside the view; the clip hides them there.
    startRow = std::max(startRow, frame.topRow - 1);
    endRow = std::min(endRow, pastView);

    const QRect text = layout.textRect();
    auto x = [&](qint64 textX) {
        return int(
            std::clamp<qint64>(screenX(frame, textX), text.left() - kOffscreenSlack, text.right() + kOffscreenSlack));
    };
    auto y = [&](qint64 row) { return int(layout.rowTop(row, frame.topRow)); };
    const int margin = HexLayout::kOutlineMargin;
    const int left = x(layout.hexDigitX(startColumn)) - margin;
    // Digit 2 is the cell just after a byte's second digit; adding the margin and taking 1 gives
    // the last pixel inside.
    const int right = x(layout.hexDigitX(endColumn, 2)) + margin - 1;
    const int top = y(startRow);
    // One pixel above the top of the following row.
    const int bottom = y(endRow + 1) - 1;
    if (startRow == endRow)
        return QPolygon({QPoint(left, top), QPoint(right, top), QPoint(right, bottom), QPoint(left, bottom)});

    // Across rows the outline takes the shape of a text selection.
    const int columnLeft = x(layout.hexDigitX(0)) - margin;
    const int columnRight = x(layout.hexDigitX(bytesPerRow - 1, 2)) + margin - 1;
    const int secondRowTop = y(startRow + 1);
    const int lastRowTop = y(endRow);
    // Eight corners. In the 20 to 40 example: from byte 4's left on row 1 across to the column's
    // right edge, down to row 2, in to byte 8's right edge, down to the bottom, across to the
    // column's left edge, up to row 2's top, and back to byte 4.
    return QPolygon({QPoint(left, top), QPoint(columnRight, top), QPoint(columnRight, lastRowTop),
                     QPoint(right, lastRowTop), QPoint(right, bottom), QPoint(columnLeft, bottom),
                     QPoint(columnLeft, secondRowTop), QPoint(left, secondRowTop)});
}
