#pragma once
// Paints one frame of the hex view (background, address, hex and character columns, selection and
// highlight outline) with a QPainter. It visits only the rows and byte columns that fall inside
// the text rectangle, so a frame costs the same whatever the number of bytes held; bytes no file
// names are found by walking the named runs along the visible rows, never by a search per byte.
#include "app/hexview/hex_caret.h"
#include "app/hexview/hex_layout.h"
#include "common/named_bytes.h"

#include <QColor>
#include <QFont>
#include <QByteArray>
#include <QList>
#include <QPolygon>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <cstdint>

class QPainter;

struct HexColors {
    QColor addressBackground{90, 0, 0};
    QColor addressText{255, 0, 0};
    QColor asciiBackground{0, 20, 0};
    QColor asciiText{0, 255, 0};
    QColor highlightFill{0, 90, 210};
    QColor highlightText{0, 200, 0};
    QColor highlightBorder{0, 255, 255};
    QColor hexText{0, 0, 255};
    QColor hexBackground{180, 210, 190};
    QColor background{210, 210, 210};
    QColor unnamedText{128, 128, 128};
};

struct HexFrame {
    const HexLayout* layout = nullptr;
    const uint8_t* bytes = nullptr;
    qint64 topRow = 0;
    qint64 horizontalOffset = 0;
    bool showAddress = false;
    unsigned addressDigits = 8;
    bool showAscii = false;
    HexRange selection;  // none when the selection is not to be shown
    QColor selectionText;
    QColor selectionFill;
    HexRange highlight;
    const HexColors* colors = nullptr;
    const burnix::NamedBytes* named = nullptr;  // nullptr: every byte is named
};

class HexRenderer {
public:
    void setFont(const QFont& font);
    void paint(QPainter& painter, QSize client, const HexFrame& frame);

private:
    enum class Ink { Normal, Unnamed, Highlight, Selection };

    void paintAddresses(QPainter& painter, const HexFrame& frame, qint64 lastRow);
    void paintHex(QPainter& painter, const HexFrame& frame, qint64 lastRow);
    void paintAscii(QPainter& painter, const HexFrame& frame, qint64 lastRow);
    void paintHexRun(QPainter& painter, const HexFrame& frame, qint64 row, qint64 firstColumn, qint64 lastColumn,
                     Ink ink);
    QPolygon highlightOutline(const HexFrame& frame) const;
    QRect columnRect(const HexFrame& frame, qint64 columnX, qint64 width) const;
    // Draws `count` characters one per character cell from x on; blanks are skipped.
    void drawCells(QPainter& painter, const HexFrame& frame, qint64 x, qint64 baseline, const char* cells, int count);
    // Visible byte columns of a column that starts at text x `columnX`, with `cellsPerByte` cells each.
    std::pair<qint64, qint64> visibleColumns(const HexFrame& frame, qint64 columnX, int cellsPerByte) const;
    qint64 screenX(const HexFrame& frame, qint64 textX) const;

    QFont m_font;
    QRawFont m_rawFont;
    std::array<quint32, 128> m_glyphs{};
    bool m_useGlyphs = false;
    int m_ascent = 0;
    QByteArray m_cellScratch;
    QList<quint32> m_glyphScratch;
    QList<QPointF> m_positionScratch;
};
