#pragma once
// The vertical scrolling every register page shares, in pixels. A page of full height H shown in a
// client of height cy has the range 0..M with M = H - cy + 8 (0 when it fits), a page size
// P = cy * M / H (rounded), a line step L = M / 20 and moves its content c = M / (M - P) (rounded)
// pixels per scroll unit. A line step that would leave the range does nothing at all; a page step
// stops at the range's ends. The wheel of the window scrolls exactly one line per notch.
#include <optional>

namespace Engineer {

enum class ScrollRequest { LineUp, LineDown, PageUp, PageDown, Track, Other };

// +120 (one notch away from the user) is a line up, -120 a line down; any other delta, several
// notches at once or a fraction of one, scrolls nothing.
std::optional<ScrollRequest> wheelRequest(int delta);

struct PageScroll {
    int fullHeight = 0;    // H
    int clientHeight = 0;  // cy
    int maximum = 0;       // M
    int page = 0;          // P
    int position = 0;

    // The state after a size change: position 0.
    static PageScroll fit(int fullHeight, int clientHeight);

    bool scrolls() const { return maximum > 0; }
    // The last position a scroll bar of this range and page can take.
    int lastPosition() const { return maximum > page ? maximum - page : 0; }
    int lineStep() const { return maximum / 20; }
    // Pixels per unit; 0 when the bar cannot move.
    int factor() const;
    // How far the content is moved up at the current position: c units per position step, never
    // past the content's own bottom.
    int contentOffset() const;

    // Applies a request (`track`: the thumb's position for Track); true when the position changed.
    bool apply(ScrollRequest request, int track = 0);
};

}  // namespace Engineer
