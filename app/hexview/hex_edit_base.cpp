/*
 * A hex editor widget that keeps its own copy of the bytes and shows them, with optional address
 * and ASCII columns, in a fixed-pitch font. Geometry is computed lazily by HexLayout when
 * m_layoutDirty is set. Each frame is rendered whole into an image that is reused until the size,
 * the highlight or m_generation changes, so every state change that alters the picture must bump
 * m_generation, usually through frameChanged. Keys, mouse, wheel and clipboard all act through
 * HexCaret; edits emit dataEdited. In AND-paint mode each highlight shown is kept as a mark and
 * ANDed into the frame.
 */
#include "app/hexview/hex_edit_base.h"

#include "app/hexview/hex_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr unsigned kMaxAddressDigits = 16;
constexpr int kAutoScrollInterval = 5;  // ms
constexpr int kWheelNotch = 120;

// Some fonts do not declare their pitch; equal advances of very different characters tell.
bool IsFixedPitch(const QFont& font)
{
    // A font that declares fixed pitch is taken at once; otherwise the advances of '0', 'i', 'W'
    // and '.' must all be equal.
    if (QFontInfo(font).fixedPitch()) return true;
    const QFontMetrics metrics(font);
    const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
    return metrics.horizontalAdvance(QLatin1Char('i')) == zero && metrics.horizontalAdvance(QLatin1Char('W')) == zero &&
           metrics.horizontalAdvance(QLatin1Char('.')) == zero;
}

QFont DefaultFixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (IsFixedPitch(font)) return font;
    // When the system's fixed font does not pass IsFixedPitch, the generic "monospace" family with
    // a typewriter hint is used instead.
    font = QFont(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

int HexDigitValue(QChar c)
{
    // Returns the value of one hex digit in either case, or -1 for any other character.
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool IsNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
    }
}

// The runs of `named` that lie within the first `length` bytes.
burnix::NamedBytes NamedWithin(const burnix::NamedBytes& named, uint64_t length)
{
    // When every run ends within `length`, the set is returned as it is. Otherwise the runs are
    // copied until the first one that starts at or past `length`, with the last one cut. Example:
    // runs [0,4) and [8,20) with length 10 give [0,4) and [8,10).
    if (named.end() <= length) return named;
    burnix::NamedBytes kept;
    for (const burnix::ByteRun& run : named.runs()) {
        if (run.begin >= length) break;
        kept.add(run.begin, std::min<uint64_t>(run.end, length));
    }
    return kept;
}

}  // namespace

CHexEditBase::CHexEditBase(QWidget* parent, bool multiLine) : QAbstractScrollArea(parent)
{
    m_settings.multiLine = multiLine;

    // The selection colours follow the system palette as it is when the view is made.
    const QPalette systemPalette = palette();
    // These colours are read once here, so later palette changes do not reach the selection.
    m_focusedSelectionText = systemPalette.color(QPalette::Active, QPalette::HighlightedText);
    m_focusedSelectionFill = systemPalette.color(QPalette::Active, QPalette::Highlight);
    m_unfocusedSelectionText = systemPalette.color(QPalette::Active, QPalette::WindowText);
    m_unfocusedSelectionFill = systemPalette.color(QPalette::Active, QPalette::Button);
    m_colors.unnamedText = systemPalette.color(QPalette::Active, QPalette::PlaceholderText);

    // Every paint covers the whole viewport from the frame buffer: nothing to erase first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A single-line view never shows scroll bars.
    const Qt::ScrollBarPolicy policy = multiLine ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);

    m_acceptedFont = DefaultFixedFont();
    // The flag makes changeEvent ignore the FontChange that this setFont sends. acceptFont then
    // records the font, hands it to the renderer and lays out.
    m_refusingFont = true;
    setFont(m_acceptedFont);
    m_refusingFont = false;
    acceptFont();
}

CHexEditBase::~CHexEditBase() = default;

// ---- content and settings ----

void CHexEditBase::SetData(const uint8_t* bytes, uint32_t length)
{
    // Without explicit runs, every byte counts as named.
    SetData(bytes, length, burnix::NamedBytes::whole(length));
}

void CHexEditBase::SetData(const uint8_t* bytes, uint32_t length, const burnix::NamedBytes& named)
{
    // Highlight, marks, caret and auto-scroll are reset first, so that no old index points past
    // the new data.
    m_highlight = {};
    m_marks.clear();
    m_caret.reset();
    stopAutoScroll();
    // A null pointer gives an empty view, and input longer than kMaxLength is cut to kMaxLength
    // bytes.
    const uint32_t kept = bytes ? std::min(length, kMaxLength) : 0;
    m_data = kept ? QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(kept)) : QByteArray();
    // The named runs are trimmed to the bytes actually kept.
    m_named = NamedWithin(named, kept);
    relayout();
}

uint32_t CHexEditBase::GetData(uint8_t* buffer, uint32_t capacity) const
{
    // At most `capacity` bytes are copied, but the full length is returned, so a caller can tell
    // that its buffer was short.
    if (buffer && capacity) std::memcpy(buffer, m_data.constData(), std::min<size_t>(capacity, size_t(m_data.size())));
    return GetLength();
}

uint32_t CHexEditBase::GetLength() const { return uint32_t(m_data.size()); }

QByteArray CHexEditBase::data() const { return m_data; }

void CHexEditBase::SetReadOnly(bool readOnly, bool repaint)
{
    m_readOnly = readOnly;
    if (repaint) viewport()->update();
}

bool CHexEditBase::IsReadOnly() const { return m_readOnly; }

void CHexEditBase::ShowAddress(bool on)
{
    // The setters return early when nothing changes, which spares a relayout.
    if (m_settings.showAddress == on) return;
    m_settings.showAddress = on;
    relayout();
}

void CHexEditBase::SetAddressDigits(unsigned digits)
{
    // Example: 0 digits becomes 1 and 20 becomes 16.
    digits = std::clamp(digits, 1u, kMaxAddressDigits);
    if (m_settings.addressDigits == digits) return;
    m_settings.addressDigits = digits;
    relayout();
}

void CHexEditBase::ShowAscii(bool on)
{
    if (m_settings.showAscii == on) return;
    m_settings.showAscii = on;
    relayout();
}

void CHexEditBase::SetBytesPerRow(unsigned bytes, bool automatic)
{
    if (m_settings.bytesPerRow == bytes && m_settings.automaticBytesPerRow == automatic) return;
    m_settings.bytesPerRow = bytes;
    m_settings.automaticBytesPerRow = automatic;
    relayout();
}

void CHexEditBase::SetAddressColors(QColor background, QColor text)
{
    m_colors.addressBackground = background;
    m_colors.addressText = text;
    // Colour changes only need a new frame; the layout stays as it is.
    frameChanged();
}

void CHexEditBase::SetHexColors(QColor background, QColor text)
{
    m_colors.hexBackground = background;
    m_colors.hexText = text;
    frameChanged();
}

void CHexEditBase::SetAsciiColors(QColor background, QColor text)
{
    m_colors.asciiBackground = background;
    m_colors.asciiText = text;
    frameChanged();
}

void CHexEditBase::SetBackgroundColor(QColor colour)
{
    m_colors.background = colour;
    frameChanged();
}

void CHexEditBase::SetHighlightColors(QColor fill, QColor text, QColor border)
{
    m_colors.highlightFill = fill;
    m_colors.highlightText = text;
    m_colors.highlightBorder = border;
    frameChanged();
}

void CHexEditBase::SetUnnamedTextColor(QColor text)
{
    m_colors.unnamedText = text;
    frameChanged();
}

// ---- positions ----

void CHexEditBase::SetHighlight(int start, int end) { m_highlight = HexRange::normalized(start, end, length()); }

// Nothing repaints here; the next paint sees that the highlight differs from the cached frame's
// and renders again.
void CHexEditBase::ClearHighlight() { m_highlight = {}; }

void CHexEditBase::SetSelection(int start, int end)
{
    // The range is clamped and ordered by HexRange::normalized; negative input clears the
    // selection.
    m_caret.setSelection(HexRange::normalized(start, end, length()));
    frameChanged();
}

void CHexEditBase::SetCaret(int index, bool highNibble)
{
    // The index is clamped to the data, and placeCaret moves the drawn caret.
    m_caret.setPosition({index, highNibble}, length());
    placeCaret();
}

void CHexEditBase::GetSelection(int& start, int& end) const
{
    // No selection reads back as -1, -1.
    start = int(m_caret.selection().start);
    end = int(m_caret.selection().end);
}

void CHexEditBase::GetHighlight(int& start, int& end) const
{
    start = int(m_highlight.start);
    end = int(m_highlight.end);
}

void CHexEditBase::MakeVisible(int start, int end, bool repaint)
{
    const HexRange range = HexRange::normalized(start, end, length());
    if (range.isNone()) return;
    ensureLayout();
    // HexLayout chooses the smallest scroll change that brings the range into view from the
    // current position.
    setScrollPosition(m_layout.topRowToShow(range.start, range.end, m_topRow),
                      m_layout.horizontalOffsetToShow(range.start, range.end, m_horizontalOffset));
    if (repaint) viewport()->update();
}

void CHexEditBase::SetAndPaint(bool on)
{
    if (m_andPaint == on) return;
    m_andPaint = on;
    // Switching AND-paint on drops old marks and invalidates the cached frame; switching it off
    // leaves the marks, which are not drawn while it is off.
    if (on) {
        m_marks.clear();
        ++m_generation;
    }
}

void CHexEditBase::RecalcLayout() { relayout(); }

const HexLayout& CHexEditBase::Layout()
{
    ensureLayout();
    return m_layout;
}

// ---- layout and scrolling ----

void CHexEditBase::ensureLayout()
{
    // The width of '0' serves as the character width, which relies on the fixed-pitch font. The
    // top row and offset are clamped again because the data or viewport may have shrunk, and the
    // generation bump discards the cached frame.
    if (!m_layoutDirty) return;
    const QFontMetrics metrics(font());
    m_layout.compute(m_settings, metrics.horizontalAdvance(QLatin1Char('0')), metrics.height(), viewport()->size(),
                     length());
    m_topRow = m_layout.clampTopRow(m_topRow);
    m_horizontalOffset = m_layout.clampHorizontalOffset(m_horizontalOffset);
    m_layoutDirty = false;
    ++m_generation;
}

void CHexEditBase::relayout()
{
    // Only marks the layout as dirty; syncScrollBars runs ensureLayout right away.
    m_layoutDirty = true;
    syncScrollBars();
    placeCaret();
    frameChanged();
}

void CHexEditBase::syncScrollBars()
{
    // Showing or hiding a bar resizes the viewport, which lays out again and comes back here.
    if (m_syncingScrollBars) {
        // A nested call only asks the outer loop for another pass.
        m_syncAgain = true;
        return;
    }
    m_syncingScrollBars = true;
    // Each pass may show or hide a bar and change the viewport. Four passes bound the
    // back-and-forth when a bar's presence keeps flipping the layout.
    for (int pass = 0; pass < 4; ++pass) {
        m_syncAgain = false;
        ensureLayout();
        QScrollBar* vertical = verticalScrollBar();
        QScrollBar* horizontal = horizontalScrollBar();
        if (m_settings.multiLine) {
            // QScrollBar takes int, so 64-bit row counts and offsets are capped at INT_MAX.
            vertical->setRange(0, int(std::min<qint64>(m_layout.maxTopRow(), INT_MAX)));
            vertical->setPageStep(m_layout.pageRows());
            vertical->setSingleStep(1);
            vertical->setValue(int(std::min<qint64>(m_topRow, INT_MAX)));
            horizontal->setRange(0, int(std::min<qint64>(m_layout.maxHorizontalOffset(), INT_MAX)));
            horizontal->setPageStep(std::max(1, m_layout.textRect().width()));
            horizontal->setSingleStep(m_layout.charWidth());
            horizontal->setValue(int(std::min<qint64>(m_horizontalOffset, INT_MAX)));
        } else {
            // A single-line view scrolls only through MakeVisible and the caret, never through its
            // bars.
            vertical->setRange(0, 0);
            horizontal->setRange(0, 0);
        }
        if (!m_syncAgain) break;
    }
    m_syncingScrollBars = false;
}

bool CHexEditBase::setScrollPosition(qint64 topRow, qint64 horizontalOffset)
{
    ensureLayout();
    topRow = m_layout.clampTopRow(topRow);
    horizontalOffset = m_layout.clampHorizontalOffset(horizontalOffset);
    // It returns false when nothing moved, so callers skip the viewport update.
    if (topRow == m_topRow && horizontalOffset == m_horizontalOffset) return false;
    m_topRow = topRow;
    m_horizontalOffset = horizontalOffset;
    ++m_generation;
    syncScrollBars();
    placeCaret();
    return true;
}

void CHexEditBase::scrollContentsBy(int dx, int dy)
{
    // Bar changes made by syncScrollBars itself are ignored. dx and dy only say which bar moved;
    // the new position is read from the bars.
    if (m_syncingScrollBars || !m_settings.multiLine) return;
    const qint64 topRow = dy != 0 ? verticalScrollBar()->value() : m_topRow;
    const qint64 offset = dx != 0 ? horizontalScrollBar()->value() : m_horizontalOffset;
    if (setScrollPosition(topRow, offset)) viewport()->update();
}

void CHexEditBase::resizeEvent(QResizeEvent*)
{
    // A resize changes how many rows and columns fit, so the layout and the bars are redone just
    // as in relayout.
    m_layoutDirty = true;
    syncScrollBars();
    placeCaret();
    frameChanged();
}

// ---- painting ----

void CHexEditBase::frameChanged()
{
    // Any change to the picture must pass through here or bump m_generation, or paintEvent keeps
    // showing the cached frame.
    ++m_generation;
    viewport()->update();
}

HexFrame CHexEditBase::frameInput(HexRange highlight) const
{
    HexFrame frame;
    frame.layout = &m_layout;
    frame.bytes = reinterpret_cast<const uint8_t*>(m_data.constData());
    frame.topRow = m_topRow;
    frame.horizontalOffset = m_horizontalOffset;
    frame.showAddress = m_settings.showAddress;
    frame.addressDigits = m_settings.addressDigits;
    frame.showAscii = m_settings.showAscii;
    const bool focused = hasFocus();
    // A single-line view hides its selection while unfocused; a multi-line view shows it in the
    // unfocused colours.
    if (focused || m_settings.multiLine) frame.selection = m_caret.selection();
    frame.selectionText = focused ? m_focusedSelectionText : m_unfocusedSelectionText;
    frame.selectionFill = focused ? m_focusedSelectionFill : m_unfocusedSelectionFill;
    frame.highlight = highlight;
    frame.colors = &m_colors;
    // A buffer that is named throughout (the usual case) costs the renderer nothing.
    if (!m_named.covers(uint64_t(length()))) frame.named = &m_named;
    return frame;
}

void CHexEditBase::renderInto(QImage& image, HexRange highlight)
{
    const qreal ratio = viewport()->devicePixelRatio();
    const QSize pixels = (QSizeF(viewport()->size()) * ratio).toSize();
    // The image is sized in device pixels and rebuilt only when that size changes.
    if (image.size() != pixels) image = QImage(pixels, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    m_renderer.paint(painter, viewport()->size(), frameInput(highlight));
}

void CHexEditBase::renderScreen(HexRange highlight)
{
    renderInto(m_screen, highlight);
    const qint64 firstRow = m_topRow;
    const qint64 pastRow = m_topRow + m_layout.rowsPainted();
    const qint64 bytesPerRow = m_layout.bytesPerRow();
    for (const HexRange& mark : std::as_const(m_marks)) {
        // Example: 16 bytes per row, top row 2, 10 rows painted: a mark on bytes 0 to 20 ends in
        // row 1, so it is skipped.
        if (mark.end / bytesPerRow < firstRow || mark.start / bytesPerRow >= pastRow)
            continue;  // its frame equals the normal one: ANDing changes nothing
        renderInto(m_markFrame, mark);
        // Each pixel keeps only the bits set in both frames. Where the normal frame is light,
        // every mark's colour shows through, so all marks appear in one image.
        for (int y = 0; y < m_screen.height(); ++y) {
            auto* screenLine = reinterpret_cast<quint32*>(m_screen.scanLine(y));
            const auto* markLine = reinterpret_cast<const quint32*>(m_markFrame.constScanLine(y));
            for (int x = 0; x < m_screen.width(); ++x) screenLine[x] &= markLine[x];
        }
    }
    // Records what the cached image shows, so paintEvent can tell when it is stale.
    m_screenGeneration = m_generation;
    m_screenHighlight = highlight;
}

void CHexEditBase::paintEvent(QPaintEvent* event)
{
    ensureLayout();
    // In AND-paint mode each newly shown highlight is appended once as a mark; the same highlight
    // painted again is not added twice.
    if (m_andPaint && !m_highlight.isNone() && (m_marks.isEmpty() || m_marks.constLast() != m_highlight)) {
        m_marks.append(m_highlight);
        ++m_generation;
    }
    // While AND-combining, the highlight is drawn as one of the marks.
    const HexRange highlight = m_andPaint ? HexRange{} : m_highlight;
    const qreal ratio = viewport()->devicePixelRatio();
    const QSize pixels = (QSizeF(viewport()->size()) * ratio).toSize();
    // The whole frame is rendered again only when the size, the generation or the highlight
    // differs from the cached image; otherwise it is only copied.
    if (m_screen.size() != pixels || m_screenGeneration != m_generation || m_screenHighlight != highlight)
        renderScreen(highlight);

    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Only the dirty rectangle is copied, with its source scaled to device pixels.
    painter.drawImage(QRectF(dirty), m_screen, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
    if (m_caretShown && !m_caretRect.isEmpty() && hasFocus()) {
        // A block that inverts the digit under it, as a text caret does.
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(m_caretRect, Qt::white);
    }
}

void CHexEditBase::placeCaret()
{
    ensureLayout();
    QRect rect;
    // Without focus or data the caret rectangle is empty, which also stops the blink.
    if (hasFocus() && hasData()) rect = m_layout.caretRect(m_caret.position(), m_topRow, m_horizontalOffset);
    // The old and new caret rectangles are both repainted, so no stale block is left behind.
    viewport()->update(m_caretRect);
    viewport()->update(rect);
    m_caretRect = rect;
    restartCaretBlink();
}

void CHexEditBase::restartCaretBlink()
{
    m_caretShown = true;
    // cursorFlashTime is a full on/off cycle, so each toggle takes half of it; 0 means the caret
    // does not blink.
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && !m_caretRect.isEmpty() && flashTime > 0)
        m_caretTimer.start(flashTime / 2, this);
    else
        m_caretTimer.stop();
}

// ---- fonts ----

void CHexEditBase::changeEvent(QEvent* event)
{
    // The guard skips the FontChange raised by this class's own setFont calls.
    if (event->type() == QEvent::FontChange && !m_refusingFont) {
        if (IsFixedPitch(font())) {
            acceptFont();
        } else {
            // Hex columns only line up in a fixed-pitch font: keep the one we have.
            m_refusingFont = true;
            setFont(m_acceptedFont);
            m_refusingFont = false;
        }
    }
    QAbstractScrollArea::changeEvent(event);
}

void CHexEditBase::acceptFont()
{
    // Records the font as the one to fall back to when a later font is refused.
    m_acceptedFont = font();
    m_renderer.setFont(m_acceptedFont);
    relayout();
}

// ---- keyboard ----

void CHexEditBase::update()
{
    // Both the frame and the viewport are updated, since the content is drawn in the viewport.
    viewport()->update();
    QAbstractScrollArea::update();
}

void CHexEditBase::repaint()
{
    viewport()->repaint();
    QAbstractScrollArea::repaint();
}

bool CHexEditBase::event(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        // The frame is being painted because someone updated the view as a whole (through a
        // QWidget pointer): the content lives in the viewport, so refresh that too.
        viewport()->update();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Tab is handled here, before QAbstractScrollArea, so that it moves focus instead of
        // reaching keyPressEvent; Ctrl or Alt with Tab is passed on.
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Tab leaves the view for the next control, Shift+Tab for the previous one.
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(forward);
            return true;
        }
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Keys the view uses come to it even where a window shortcut claims them.
        if (wantsKey(static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt deliver the key as a KeyPress to this view instead
            // of firing the shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool CHexEditBase::wantsKey(const QKeyEvent* event) const
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Paste) ||
        event->matches(QKeySequence::SelectAll) || IsNavigationKey(event->key()))
        return true;
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // A plain key counts only when its text is a single hex digit.
    return plain && event->text().size() == 1 && HexDigitValue(event->text().front()) >= 0;
}

bool CHexEditBase::handleEditShortcut(const QKeyEvent* event)
{
    if (event->matches(QKeySequence::SelectAll))
        SelectAll();
    else if (event->matches(QKeySequence::Copy))
        Copy();
    else if (event->matches(QKeySequence::Paste))
        Paste();
    else
        return false;
    return true;
}

void CHexEditBase::keyPressEvent(QKeyEvent* event)
{
    // The view takes every key (Enter and Escape included), as an edit control that wants all keys.
    event->accept();
    // Edit shortcuts are checked first, so that Ctrl+A, Ctrl+C and Ctrl+V never reach the digit or
    // navigation handling.
    if (handleEditShortcut(event)) return;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    if (shift) m_caret.noteShift();
    switch (event->key()) {
    case Qt::Key_Left: moveCaret(HexKey::Left, shift); return;
    case Qt::Key_Right: moveCaret(HexKey::Right, shift); return;
    case Qt::Key_Up: moveCaret(HexKey::Up, shift); return;
    case Qt::Key_Down: moveCaret(HexKey::Down, shift); return;
    case Qt::Key_PageUp: moveCaret(HexKey::PageUp, shift); return;
    case Qt::Key_PageDown: moveCaret(HexKey::PageDown, shift); return;
    case Qt::Key_Home: moveCaret(HexKey::Home, shift); return;
    case Qt::Key_End: moveCaret(HexKey::End, shift); return;
    default: break;
    }
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Only a single hex-digit character without Ctrl, Alt or Meta is typed; all other keys are
    // swallowed.
    if (plain && event->text().size() == 1) {
        const int digit = HexDigitValue(event->text().front());
        if (digit >= 0) typeDigit(digit, shift);
    }
}

void CHexEditBase::moveCaret(HexKey key, bool shift)
{
    // On empty data the caret does not move.
    if (!hasData()) return;
    ensureLayout();
    const HexRange before = m_caret.selection();
    m_caret.move(key, shift, length(), m_layout.bytesPerRow(), m_layout.rowsPainted());
    const int index = GetCaret();
    MakeVisible(index, index, true);
    // The full frame is rendered again only when the selection changed; the caret alone is redrawn
    // by placeCaret.
    if (m_caret.selection() != before) frameChanged();
    placeCaret();
}

void CHexEditBase::typeDigit(int digit, bool shift)
{
    if (m_readOnly || !hasData()) return;
    // The index is taken before m_caret.typeDigit steps the caret forward.
    const qint64 typedAt = m_caret.position().index;
    m_caret.typeDigit(reinterpret_cast<uint8_t*>(m_data.data()), length(), digit, shift);
    // The typed byte becomes named, so it is no longer drawn as unnamed.
    m_named.add(uint64_t(typedAt), uint64_t(typedAt) + 1);
    const int index = GetCaret();
    MakeVisible(index, index, false);
    frameChanged();
    placeCaret();
    emit dataEdited();
}

// ---- clipboard ----

void CHexEditBase::Copy()
{
    const HexRange selection = m_caret.selection();
    if (!hasData() || selection.isNone()) return;
    ensureLayout();
    // The clipboard takes ownership of the QMimeData made here.
    QGuiApplication::clipboard()->setMimeData(makeHexMimeData(reinterpret_cast<const uint8_t*>(m_data.constData()),
                                                              selection.start, selection.end, m_layout.bytesPerRow()));
}

void CHexEditBase::Paste()
{
    if (m_readOnly || !hasData()) return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(kBinaryDataFormat))) return;  // text is never parsed
    const QByteArray bytes = decodeBinaryData(mime->data(QLatin1String(kBinaryDataFormat)));
    const HexRange selection = m_caret.selection();
    // A paste starts at the selection's first byte, or at the caret when nothing is selected.
    const qint64 target = selection.isNone() ? m_caret.position().index : selection.start;
    // Bytes that would pass the end are dropped; the buffer never grows. Example: length 16,
    // target 14, 8 bytes gives 2 copied.
    const qint64 count = pasteCount(target, bytes.size(), length());
    if (count == 0) return;
    std::memcpy(m_data.data() + target, bytes.constData(), size_t(count));
    m_named.add(uint64_t(target), uint64_t(target + count));
    m_caret.pasted(target, count);
    MakeVisible(int(target), int(target + count - 1), false);
    frameChanged();
    placeCaret();
    emit dataEdited();
}

void CHexEditBase::SelectAll()
{
    // A repaint happens only when the selection actually changed.
    if (hasData() && m_caret.selectAll(length())) frameChanged();
}

// ---- mouse ----

HexPosition CHexEditBase::hitTest(QPoint point)
{
    ensureLayout();
    return m_layout.hitTest(point, m_topRow, m_horizontalOffset);
}

void CHexEditBase::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // Focus is taken before the data check, so an empty view still gets focus.
    setFocus(Qt::MouseFocusReason);
    if (!hasData()) return;
    const QPoint point = event->position().toPoint();
    m_caret.press(hitTest(point));
    const int distance = QApplication::startDragDistance();
    // A square of side 2 × startDragDistance + 1 around the press point; moves inside it are not a
    // drag. Example: a distance of 10 gives a 21×21 box.
    m_dragRect = QRect(point - QPoint(distance, distance), QSize(2 * distance + 1, 2 * distance + 1));
    m_lastMousePoint = point;
    frameChanged();
    placeCaret();
}

void CHexEditBase::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    // Moves without the left button, without data or without a press anchor are ignored.
    if (!(event->buttons() & Qt::LeftButton) || !hasData() || m_caret.anchor() < 0) return;
    const QPoint point = event->position().toPoint();
    if (m_dragRect.isValid() && m_dragRect.contains(point)) return;  // not a drag yet
    m_dragRect = QRect();
    m_lastMousePoint = point;
    updateAutoScroll(point);
    dragSelectTo(point);
}

void CHexEditBase::dragSelectTo(QPoint point)
{
    const HexRange before = m_caret.selection();
    m_caret.dragTo(hitTest(point));
    if (m_caret.selection() != before) frameChanged();
    placeCaret();
}

void CHexEditBase::updateAutoScroll(QPoint point)
{
    if (!m_settings.multiLine) return;
    // Auto-scroll runs only while the pointer is above or below the text area; back inside it
    // stops.
    const QRect text = m_layout.textRect();
    int distance = 0;
    if (point.y() < text.top()) {
        m_scrollDirection = -1;
        distance = text.top() - point.y();
    } else if (point.y() > text.bottom()) {
        m_scrollDirection = 1;
        distance = point.y() - text.bottom();
    } else {
        stopAutoScroll();
        return;
    }
    // The farther out the pointer, the fewer timer ticks between two rows.
    const int speed = std::min((distance + 1) / 5, 6);
    m_scrollReload = 7 - speed;
    // A running timer keeps its countdown; only the reload, and so the next interval, changes.
    if (!m_scrollTimer.isActive()) {
        m_scrollCountdown = m_scrollReload;
        m_scrollTimer.start(kAutoScrollInterval, Qt::PreciseTimer, this);
    }
}

void CHexEditBase::stopAutoScroll()
{
    m_scrollTimer.stop();
    m_scrollDirection = 0;
}

void CHexEditBase::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_scrollTimer.timerId()) {
        if (m_scrollCountdown > 0) {
            --m_scrollCountdown;
            return;
        }
        m_scrollCountdown = m_scrollReload;
        // After each scrolled row the selection is extended to the last pointer position, so it
        // follows the rows that come into view.
        if (setScrollPosition(m_topRow + m_scrollDirection, m_horizontalOffset)) viewport()->update();
        dragSelectTo(m_lastMousePoint);
    } else if (event->timerId() == m_caretTimer.timerId()) {
        // Each caret tick only toggles visibility and repaints the caret rectangle.
        m_caretShown = !m_caretShown;
        viewport()->update(m_caretRect);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void CHexEditBase::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    stopAutoScroll();
    // Release ends the drag state; the next press sets a new drag box.
    m_dragRect = QRect();
    viewport()->update();
}

void CHexEditBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    if (!hasData()) return;
    m_caret.doubleClick(hitTest(event->position().toPoint()), m_highlight);
    frameChanged();
    placeCaret();
}

void CHexEditBase::wheelEvent(QWheelEvent* event)
{
    event->accept();  // never passed on to the parent
    if (!m_settings.multiLine) return;
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // Fine-grained wheels and touchpads send parts of a notch: they add up to whole rows.
    if (m_wheelRemainder != 0 && (delta > 0) != (m_wheelRemainder > 0)) m_wheelRemainder = 0;
    m_wheelRemainder += delta;
    // A positive delta, wheel away from the user, scrolls up. Example: two deltas of 60 add up to
    // 120, which gives -1 row and a remainder of 0; a delta of -200 gives 1 row and keeps -80.
    const int rows = m_wheelRemainder / -kWheelNotch;
    m_wheelRemainder %= kWheelNotch;
    if (rows != 0 && setScrollPosition(m_topRow + rows, m_horizontalOffset)) viewport()->update();
    // The caret rectangle depends on the top row, so it is placed again after the scroll.
    placeCaret();
}

void CHexEditBase::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();  // no menu, and none from the parent either
}

// ---- focus ----

void CHexEditBase::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    placeCaret();
    frameChanged();  // selection colours change with focus
}

void CHexEditBase::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // Losing focus ends any auto-scroll and hides the caret.
    stopAutoScroll();
    placeCaret();
    frameChanged();
}
