#pragma once
// Caret, selection and anchor of the hex view, and how keys, typed digits and the mouse move them.
// Pure logic over byte indices: the widget supplies the geometry (bytes per row, rows on screen)
// and turns mouse points into positions with HexLayout.
#include "app/hexview/hex_layout.h"

#include <QtGlobal>

#include <cstdint>

// An inclusive byte range; start < 0 means none.
struct HexRange {
    qint64 start = -1;
    qint64 end = -1;

    bool isNone() const { return start < 0; }
    bool contains(qint64 index) const { return !isNone() && index >= start && index <= end; }
    bool operator==(const HexRange&) const = default;

    // A client's (start, end) made safe: none when either is negative or nothing is held, both
    // clamped to the last byte, and put in order.
    static HexRange normalized(qint64 start, qint64 end, qint64 length);
};

enum class HexKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

class HexCaret {
public:
    HexPosition position() const { return m_position; }
    HexRange selection() const { return m_selection; }
    qint64 anchor() const { return m_anchor; }

    // Byte 0, high nibble, nothing selected, no anchor.
    void reset();
    void setPosition(HexPosition position, qint64 length);
    void setSelection(HexRange range) { m_selection = range; }
    // A key went down with Shift held: the selection grows from here.
    void noteShift();

    // Keyboard step over `length` bytes; without Shift it drops the selection, with Shift it
    // selects from the anchor to the new caret byte.
    void move(HexKey key, bool shift, qint64 length, qint64 bytesPerRow, int rowsPainted);
    // Overwrites the caret's nibble with `digit` (0..15), then steps as Right does.
    void typeDigit(uint8_t* bytes, qint64 length, int digit, bool shift);

    void press(HexPosition position);
    void dragTo(HexPosition position);
    // Selects the highlight when the double-clicked byte lies in it, else that byte alone.
    void doubleClick(HexPosition position, HexRange highlight);
    // Returns false when everything was selected already.
    bool selectAll(qint64 length);
    // After `count` bytes were pasted at `target`: they are selected, the caret on the last one.
    void pasted(qint64 target, qint64 count);

private:
    void applySelectionRule(bool shift);

    HexPosition m_position;
    HexRange m_selection;
    qint64 m_anchor = -1;
};
