// The scrolling all register pages share, and the wheel rule of the engineer window.
#include "app/engineer/page_scroll.h"

#include <QtTest>

using namespace Engineer;

using OptionalRequest = std::optional<Engineer::ScrollRequest>;
// ScrollRequest and its optional form are declared as metatypes so they can be used as test data
// columns.
Q_DECLARE_METATYPE(Engineer::ScrollRequest)
Q_DECLARE_METATYPE(OptionalRequest)

class PageScrollTest : public QObject {
    Q_OBJECT

private slots:
    void rangeFromHeights_data();
    void rangeFromHeights();
    void requests_data();
    void requests();
    void wheel_data();
    void wheel();
};

// In the worked example, 1000 against 700 gives maximum 308, page 216, line step 15 and factor 3.
// Across the rows, the line step equals maximum / 20 with integer division.
void PageScrollTest::rangeFromHeights_data()
{
    QTest::addColumn<int>("fullHeight");
    QTest::addColumn<int>("clientHeight");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("lineStep");
    QTest::addColumn<int>("factor");
    QTest::newRow("worked example") << 1000 << 700 << 308 << 216 << 15 << 3;
    QTest::newRow("fits") << 600 << 700 << 0 << 0 << 0 << 0;
    QTest::newRow("exactly fits") << 700 << 700 << 0 << 0 << 0 << 0;
    // The page rounds up to the whole range: nothing to move through, nothing divided by zero.
    QTest::newRow("one pixel short") << 1000 << 999 << 9 << 9 << 0 << 0;
    // With no client height, the factor is 1 and the page is 0.
    QTest::newRow("no client height") << 1000 << 0 << 1008 << 0 << 50 << 1;
}

void PageScrollTest::rangeFromHeights()
{
    QFETCH(int, fullHeight);
    QFETCH(int, clientHeight);
    const PageScroll scroll = PageScroll::fit(fullHeight, clientHeight);
    QTEST(scroll.maximum, "maximum");
    QTEST(scroll.page, "page");
    QTEST(scroll.lineStep(), "lineStep");
    QTEST(scroll.factor(), "factor");
    QCOMPARE(scroll.position, 0);
}

void PageScrollTest::requests_data()
{
    QTest::addColumn<int>("clientHeight");  // of a page 1000 pixels tall
    QTest::addColumn<int>("from");
    QTest::addColumn<ScrollRequest>("request");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("offset");  // pixels the content is moved up

    // H 1000, cy 700: M 308, P 216, L 15, c 3, last position 92.
    QTest::newRow("line down from the top") << 700 << 0 << ScrollRequest::LineDown << 0 << 15 << 45;
    QTest::newRow("line up from the top does nothing") << 700 << 0 << ScrollRequest::LineUp << 0 << 0 << 0;
    QTest::newRow("line up") << 700 << 30 << ScrollRequest::LineUp << 0 << 15 << 45;
    QTest::newRow("line up short of the top does nothing") << 700 << 10 << ScrollRequest::LineUp << 0 << 10 << 30;
    QTest::newRow("line down past the end does nothing") << 700 << 80 << ScrollRequest::LineDown << 0 << 80 << 240;
    QTest::newRow("page up stops at the top") << 700 << 80 << ScrollRequest::PageUp << 0 << 0 << 0;
    QTest::newRow("page down stops at the bottom") << 700 << 0 << ScrollRequest::PageDown << 0 << 92 << 276;
    // Track takes the given position clamped to 0..92, so 50 gives offset 50 × 3 = 150, and 500
    // gives 92.
    QTest::newRow("thumb") << 700 << 0 << ScrollRequest::Track << 50 << 50 << 150;
    QTest::newRow("thumb beyond the end") << 700 << 0 << ScrollRequest::Track << 500 << 92 << 276;
    QTest::newRow("end of scroll moves nothing") << 700 << 30 << ScrollRequest::Other << 0 << 30 << 90;
    // The content never moves past its own bottom, whatever the rounded factor gives.
    // H 1000, cy 600: M 408, P 245, c = 408 / 163 rounded = 3, but 3 x 163 would pass the 400 pixels.
    QTest::newRow("offset stops at the content's bottom") << 600 << 0 << ScrollRequest::PageDown << 0 << 163 << 400;
    // M 9 < 20: no line step.
    QTest::newRow("small range scrolls no line") << 999 << 0 << ScrollRequest::LineDown << 0 << 0 << 0;
    QTest::newRow("page that fits never scrolls") << 1000 << 0 << ScrollRequest::PageDown << 0 << 0 << 0;
}

void PageScrollTest::requests()
{
    QFETCH(int, clientHeight);
    QFETCH(int, from);
    QFETCH(ScrollRequest, request);
    QFETCH(int, track);
    QFETCH(int, position);
    PageScroll scroll = PageScroll::fit(1000, clientHeight);
    scroll.position = from;
    // apply reports true exactly when the position changed.
    QCOMPARE(scroll.apply(request, track), position != from);
    QCOMPARE(scroll.position, position);
    QTEST(scroll.contentOffset(), "offset");
}

// Only a delta of exactly ±120 maps to a line move. Positive means up, and any other delta gives
// no request.
void PageScrollTest::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<OptionalRequest>("request");
    QTest::newRow("one notch up") << 120 << OptionalRequest(ScrollRequest::LineUp);
    QTest::newRow("one notch down") << -120 << OptionalRequest(ScrollRequest::LineDown);
    QTest::newRow("two notches") << 240 << OptionalRequest();
    QTest::newRow("half a notch") << -60 << OptionalRequest();
    QTest::newRow("none") << 0 << OptionalRequest();
}

void PageScrollTest::wheel()
{
    QFETCH(int, delta);
    QFETCH(OptionalRequest, request);
    QCOMPARE(wheelRequest(delta), request);
}

QTEST_GUILESS_MAIN(PageScrollTest)
#include "page_scroll_test.moc"
