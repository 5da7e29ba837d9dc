/*
 * Keeps the caret (a byte index plus a high/low nibble flag), the selection and the anchor it
 * grows from, and changes them for key steps, typed digits and mouse presses, drags and
 * double-clicks. Keyboard steps go through move, which works out a signed step, clamps the result
 * to the data and then lets applySelectionRule drop the selection or span it from the anchor. An
 * anchor of -1 means no selection is being grown; noteShift, press and dragTo are the only places
 * that set or use it. typeDigit writes into the caller's buffer, so the caller must pass the same
 * `length` the caret was clamped to.
 */
#include "app/hexview/hex_caret.h"

#include <algorithm>

// Example: start 5, end 2, length 4 clamps start to 3, and the swap gives {2, 3}; any negative
// input or an empty buffer gives none.
HexRange HexRange::normalized(qint64 start, qint64 end, qint64 length)
{
    if (start < 0 || end < 0 || length <= 0) return {};
    start = std::min(start, length - 1);
    end = std::min(end, length - 1);
    if (start > end) std::swap(start, end);
    return {start, end};
}

void HexCaret::reset()
{
    m_position = {};
    m_selection = {};
    m_anchor = -1;
}

void HexCaret::setPosition(HexPosition position, qint64 length)
{
    // The max keeps the upper bound at 0 for an empty buffer, so std::clamp never gets a high
    // bound below its low one and the index becomes 0.
    position.index = std::clamp<qint64>(position.index, 0, std::max<qint64>(0, length - 1));
    m_position = position;
}

void HexCaret::noteShift()
{
    // Only the first Shift press sets the anchor; later ones keep it, so a selection goes on
    // growing from the byte where Shift began.
    if (m_anchor < 0) m_anchor = m_position.index;
}

void HexCaret::move(HexKey key, bool shift, qint64 length, qint64 bytesPerRow, int rowsPainted)
{
    if (length <= 0) return;
    if (shift) noteShift();

    const bool high = m_position.highNibble;
    // A page is one row less than the screen, so the last row stays in view; at least one row.
    const qint64 page = std::max(1, rowsPainted - 1) * bytesPerRow;
    // Left and Right walk nibbles: from the high nibble Left goes to the previous byte's low
    // nibble, and from the low nibble it stays on the byte. Example: index 4 low, Left gives 4
    // high, Left again gives 3 low.
    qint64 step = 0;
    bool highAfter = high;
    switch (key) {
    case HexKey::Left:
        step = high ? -1 : 0;
        highAfter = !high;
        break;
    case HexKey::Right:
        step = high ? 0 : 1;
        highAfter = !high;
        break;
    case HexKey::Up: step = -bytesPerRow; break;
    case HexKey::Down: step = bytesPerRow; break;
    case HexKey::PageUp: step = -page; break;
    case HexKey::PageDown: step = page; break;
    case HexKey::Home:
        step = -m_position.index;
        highAfter = true;
        break;
    case HexKey::End:
        step = length - 1 - m_position.index;
        highAfter = false;
        break;
    }

    // An overshoot stops on the edge byte: past the end on the last byte's low nibble, before the
    // start on byte 0's high nibble. Example: length 10, index 8, Down with 16 bytes per row gives
    // 24, so the caret lands on {9, low}.
    const qint64 index = m_position.index + step;
    if (index > length - 1)
        m_position = {length - 1, false};
    else if (index < 0)
        m_position = {0, true};
    else
        m_position = {index, highAfter};
    applySelectionRule(shift);
}

void HexCaret::applySelectionRule(bool shift)
{
    if (!shift) {
        m_selection = {};
        m_anchor = -1;
    } else if (m_anchor >= 0) {
        // With Shift held but no anchor the selection is left as it is.
        m_selection = {std::min(m_anchor, m_position.index), std::max(m_anchor, m_position.index)};
    }
}

void HexCaret::typeDigit(uint8_t* bytes, qint64 length, int digit, bool shift)
{
    if (length <= 0 || digit < 0 || digit > 15) return;
    uint8_t& byte = bytes[m_position.index];
    // Only the caret's four bits change. Example: byte 0x3A with digit 7 becomes 0x7A on the high
    // nibble and 0x37 on the low one.
    byte = m_position.highNibble ? uint8_t((byte & 0x0F) | (digit << 4)) : uint8_t((byte & 0xF0) | digit);
    // The row sizes passed here do not matter for Right. A digit typed on the high nibble moves to
    // the low nibble of the same byte, and one typed on the low nibble moves to the next byte.
    move(HexKey::Right, shift, length, 1, 1);
}

void HexCaret::press(HexPosition position)
{
    m_position = position;
    m_selection = {};
    // The pressed byte becomes the anchor, so a later dragTo selects from it.
    m_anchor = position.index;
}

void HexCaret::dragTo(HexPosition position)
{
    // A drag without a preceding press, meaning no anchor, is ignored.
    if (m_anchor < 0) return;
    m_position = position;
    m_selection = {std::min(m_anchor, position.index), std::max(m_anchor, position.index)};
}

void HexCaret::doubleClick(HexPosition position, HexRange highlight)
{
    m_position = position;
    m_selection = highlight.contains(position.index) ? highlight : HexRange{position.index, position.index};
}

bool HexCaret::selectAll(qint64 length)
{
    const HexRange all{0, length - 1};
    // An empty buffer, or a selection that already spans every byte, returns false so that the
    // caller can skip a repaint.
    if (length <= 0 || m_selection == all) return false;
    m_selection = all;
    return true;
}

void HexCaret::pasted(qint64 target, qint64 count)
{
    if (count <= 0) return;
    // Example: 3 bytes pasted at 4 select {4, 6} and put the caret on byte 6's low nibble.
    m_selection = {target, target + count - 1};
    m_position = {target + count - 1, false};
}
