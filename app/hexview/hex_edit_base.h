#pragma once
// CHexEditBase: the program's hex and character view and nibble editor. It shows a byte array as
// rows of an optional address column, a hex column and an optional character column, with a caret,
// a selection, one outlined highlight range, scrolling, keyboard and mouse editing in overwrite mode,
// and clipboard copy and paste. It never changes the number of bytes it holds.
// It also knows which of its bytes a file names (the rest is fill a code file leaves between its
// blocks): those it draws dimmed, and a byte typed or pasted over becomes named.
//
// This is the public interface other parts of the program use; the implementation may add members.
#include "app/hexview/hex_caret.h"
#include "app/hexview/hex_layout.h"
#include "app/hexview/hex_renderer.h"
#include "common/named_bytes.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

#include <cstdint>

class CHexEditBase : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Positions are int, so the view holds at most this many bytes; SetData keeps the first ones.
    static constexpr uint32_t kMaxLength = 0x7FFFFFFF;

    // multiLine: rows below each other, a 5-pixel margin, scroll bars as needed. Without it the
    // whole content is one row that scrolls sideways with the caret (a one-line field).
    explicit CHexEditBase(QWidget* parent = nullptr, bool multiLine = true);
    ~CHexEditBase() override;

    // Content. SetData takes a copy (nothing / 0 bytes: holds nothing), clears highlight and
    // selection, puts the caret on byte 0 and sends no change notification. Without `named` every
    // byte is named (a dump, a project); names beyond the bytes kept are dropped.
    void SetData(const uint8_t* bytes, uint32_t length);
    void SetData(const uint8_t* bytes, uint32_t length, const burnix::NamedBytes& named);
    // Copies min(capacity, length) bytes out (none when buffer is null) and returns the length.
    uint32_t GetData(uint8_t* buffer, uint32_t capacity) const;
    uint32_t GetLength() const;
    QByteArray data() const;
    // The bytes a file names, typing and pasting included.
    const burnix::NamedBytes& named() const { return m_named; }

    // Read-only blocks typing and paste; navigation, selection and copy still work.
    virtual void SetReadOnly(bool readOnly, bool repaint = true);
    bool IsReadOnly() const;
    bool IsMultiLine() const { return m_settings.multiLine; }

    // Layout settings; each takes effect only when the value changes. Address digits are 1..16.
    void ShowAddress(bool on);
    void SetAddressDigits(unsigned digits);
    void ShowAscii(bool on);
    void SetBytesPerRow(unsigned bytes, bool automatic);

    // Colours.
    void SetAddressColors(QColor background, QColor text);
    void SetHexColors(QColor background, QColor text);
    void SetAsciiColors(QColor background, QColor text);
    void SetBackgroundColor(QColor colour);
    void SetHighlightColors(QColor fill, QColor text, QColor border);
    // The text of bytes no file names, in both columns (at first the palette's placeholder text).
    void SetUnnamedTextColor(QColor text);

    // Positions (byte indices, -1 = none). Ranges are clamped to the last byte and put in order;
    // a negative end means none.
    // SetHighlight and ClearHighlight do not repaint by themselves: the caller repaints (update()
    // or, for marking several bytes with SetAndPaint, repaint() after each one).
    void SetHighlight(int start, int end);
    void ClearHighlight();
    void SetSelection(int start, int end);
    void SetCaret(int index, bool highNibble = true);
    void MakeVisible(int start, int end, bool repaint = true);
    // AND-combined painting: while on, each highlight that gets painted becomes a mark, and the view
    // shows its normal frame ANDed pixel by pixel with the frame of every mark, so bytes highlighted
    // one after another all stay marked. Marks outlive switching it off, clearing the highlight and
    // any later repaint, scroll or resize; SetData or switching it on again starts afresh.
    void SetAndPaint(bool on);
    void RecalcLayout();

    int GetCaret() const { return int(m_caret.position().index); }
    bool IsCaretOnHighNibble() const { return m_caret.position().highNibble; }
    void GetSelection(int& start, int& end) const;
    void GetHighlight(int& start, int& end) const;
    // Geometry in use (font metrics, columns, rows, scroll limits), brought up to date first.
    const HexLayout& Layout();
    qint64 GetTopRow() const { return m_topRow; }
    qint64 GetHorizontalOffset() const { return m_horizontalOffset; }

    // Repainting the view repaints its content (which lives in the viewport of the scroll area);
    // repaint() does so at once, as marking bytes with SetAndPaint needs.
    using QAbstractScrollArea::repaint;
    using QAbstractScrollArea::update;
    void update();
    void repaint();

public slots:
    // The standard edit commands (also Ctrl+C, Ctrl+V, Ctrl+A while the view has focus).
    void Copy();
    void Paste();
    void SelectAll();

signals:
    // After a typed hex digit, and after a paste that copied at least one byte.
    void dataEdited();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    qint64 length() const { return m_data.size(); }
    bool hasData() const { return !m_data.isEmpty(); }
    void ensureLayout();
    void relayout();
    void syncScrollBars();
    // Something drawn in the frame changed: the cached frame is stale.
    void frameChanged();
    void placeCaret();
    void restartCaretBlink();
    void moveCaret(HexKey key, bool shift);
    void typeDigit(int digit, bool shift);
    bool handleEditShortcut(const QKeyEvent* event);
    bool wantsKey(const QKeyEvent* event) const;
    HexPosition hitTest(QPoint point);
    bool setScrollPosition(qint64 topRow, qint64 horizontalOffset);
    void dragSelectTo(QPoint point);
    void updateAutoScroll(QPoint point);
    void stopAutoScroll();
    HexFrame frameInput(HexRange highlight) const;
    void renderInto(QImage& image, HexRange highlight);
    void renderScreen(HexRange highlight);
    void acceptFont();

    QByteArray m_data;
    burnix::NamedBytes m_named;
    HexLayoutSettings m_settings;
    bool m_readOnly = false;
    HexLayout m_layout;
    bool m_layoutDirty = true;
    HexCaret m_caret;
    HexRange m_highlight;
    qint64 m_topRow = 0;
    qint64 m_horizontalOffset = 0;

    HexColors m_colors;
    QColor m_focusedSelectionText, m_focusedSelectionFill;
    QColor m_unfocusedSelectionText, m_unfocusedSelectionFill;
    HexRenderer m_renderer;
    QFont m_acceptedFont;
    bool m_refusingFont = false;

    // The double buffer: the frame last shown, reused while nothing drawn in it changed (a caret
    // blink only repaints the caret over it); marks are ANDed into it from a second image.
    QImage m_screen;
    QImage m_markFrame;
    quint64 m_generation = 0;
    quint64 m_screenGeneration = ~quint64(0);
    HexRange m_screenHighlight;
    bool m_andPaint = false;
    QList<HexRange> m_marks;

    QBasicTimer m_caretTimer;
    bool m_caretShown = true;
    QRect m_caretRect;

    // Drag selection and auto-scroll while the pointer is above or below the text.
    QBasicTimer m_scrollTimer;
    QRect m_dragRect;
    QPoint m_lastMousePoint;
    int m_scrollDirection = 0;
    int m_scrollReload = 0;
    int m_scrollCountdown = 0;
    int m_wheelRemainder = 0;

    bool m_syncingScrollBars = false;
    bool m_syncAgain = false;
};
