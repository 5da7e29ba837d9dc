/*
 * Maps wheel deltas and scroll-bar actions onto a position in the page's scroll range, and that
 * position onto a pixel offset for the content. The owning page calls fit on every resize and
 * apply for each request.
 */
#include "app/engineer/page_scroll.h"

#include <algorithm>
#include <cmath>

namespace Engineer {

std::optional<ScrollRequest> wheelRequest(int delta)
{
    if (delta == 120) return ScrollRequest::LineUp;
    if (delta == -120) return ScrollRequest::LineDown;
    return std::nullopt;
}

PageScroll PageScroll::fit(int fullHeight, int clientHeight)
{
    PageScroll scroll;
    scroll.fullHeight = fullHeight;
    scroll.clientHeight = clientHeight;
    // For example, H 1000 and cy 600 give M = 408 and P = round(600 * 408 / 1000) = 245. A page
    // that fits keeps every value at 0.
    if (fullHeight > 0 && clientHeight < fullHeight) {
        scroll.maximum = fullHeight - std::max(clientHeight, 0) + 8;
        scroll.page = static_cast<int>(std::lround(double(std::max(clientHeight, 0)) * scroll.maximum / fullHeight));
    }
    return scroll;
}

int PageScroll::factor() const
{
    // A page as large as the range leaves nothing to move through (and nothing to divide by).
    if (maximum <= page) return 0;
    // With M 408 and P 245, 408 / 163 = 2.5 rounds to 3 pixels per unit.
    return static_cast<int>(std::lround(double(maximum) / (maximum - page)));
}

int PageScroll::contentOffset() const
{
    // At the last position, 163, 3 * 163 = 489 is cut to H - cy = 400, which lines the content's
    // bottom up with the client's bottom.
    return std::clamp(factor() * position, 0, std::max(0, fullHeight - clientHeight));
}

bool PageScroll::apply(ScrollRequest request, int track)
{
    if (!scrolls()) return false;
    int next = position;
    switch (request) {
    case ScrollRequest::LineUp:
        // With line step 20, a line up from position 10 is refused rather than shortened to 0.
        if (position - lineStep() < 0) return false;
        next = position - lineStep();
        break;
    case ScrollRequest::LineDown:
        if (position + lineStep() + page > maximum) return false;
        next = position + lineStep();
        break;
    case ScrollRequest::PageUp: next = std::max(position - page, 0); break;
    // When two pages would reach M, the step jumps straight to the last position.
    case ScrollRequest::PageDown: next = position + page + page >= maximum ? lastPosition() : position + page; break;
    case ScrollRequest::Track: next = std::clamp(track, 0, lastPosition()); break;
    case ScrollRequest::Other: return false;
    }
    next = std::clamp(next, 0, lastPosition());
    // An unchanged position reports false, so the caller neither moves nor repaints anything.
    if (next == position) return false;
    position = next;
    return true;
}

}  // namespace Engineer
