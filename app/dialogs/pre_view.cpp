/*
 * Shows the request form in a scroll area. The form is drawn once into an off-screen image,
 * m_surface, sized from the form font's cell. layoutSurface redraws that image only when its size
 * or pixel ratio changes and resets both scroll bars; resize calls it. Scrolling only repaints,
 * and paintEvent draws the image shifted by the bars' values.
 */
#include "app/dialogs/pre_view.h"

#include "app/dialogs/request_form.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

CPreView::CPreView(QWidget* parent, const JobRecord& record, const BodyInfo& part)
    : QAbstractScrollArea(parent), m_record(record), m_part(part), m_font(RequestForm::FormFont())
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cell size is taken from the form font, and every other size here follows from it.
    m_cell = RequestForm::CellOf(m_font);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, &CPreView::onScrollAction);
    layoutSurface();
}

// Rounded up so that the last column is never cut off.
int CPreView::formWidth() const { return static_cast<int>(std::ceil(RequestForm::kColumns * m_cell.width())); }

void CPreView::layoutSurface()
{
    const QSize client = viewport()->size();
    const int formHeight = static_cast<int>(RequestForm::kRows * m_cell.height());
    // The image fills the viewport less one pixel when the viewport is wider than the form.
    const int width = std::max(client.width() - 1, formWidth());
    const qreal ratio = devicePixelRatioF();
    // Redrawn only when the logical size or the screen's pixel ratio changes, so plain resizes
    // that keep the size reuse the image.
    if (m_surface.deviceIndependentSize().toSize() != QSize(width, formHeight) ||
        m_surface.devicePixelRatio() != ratio) {
        // Allocated in physical pixels; the ratio set below keeps the drawing in logical units.
        m_surface = QImage(QSize(width, formHeight) * ratio, QImage::Format_RGB32);
        m_surface.setDevicePixelRatio(ratio);
        m_surface.fill(Qt::white);
        QPainter painter(&m_surface);
        painter.setFont(m_font);
        painter.setPen(QPen(Qt::black, 1));
        RequestForm::DrawRequestForm(painter, m_record, m_part, m_cell.width(), m_cell.height());
    }

    QScrollBar* bar = verticalScrollBar();
    // The range is the part of the form that does not fit, and 0 when all of it shows.
    bar->setRange(0, std::max(0, formHeight - client.height()));
    bar->setPageStep(client.height());
    bar->setSingleStep(qRound(m_cell.height()));
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, std::max(0, width - client.width()));
    across->setPageStep(client.width());
    across->setSingleStep(qRound(m_cell.width()));
}

void CPreView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutSurface();
}

void CPreView::onScrollAction(int action)
{
    // The bar has moved by its own steps already; a page is thirty cells whatever the window's
    // height, and the jumps to either end are not taken.
    QScrollBar* bar = verticalScrollBar();
    const int page = kPageCells * bar->singleStep();
    switch (action) {
    case QAbstractSlider::SliderPageStepAdd: bar->setSliderPosition(bar->value() + page); break;
    case QAbstractSlider::SliderPageStepSub: bar->setSliderPosition(bar->value() - page); break;
    case QAbstractSlider::SliderToMinimum:
    // Setting the slider back to the current value cancels the jump to either end.
    case QAbstractSlider::SliderToMaximum: bar->setSliderPosition(bar->value()); break;
    default: break;
    }
}

// Nothing moves here; paintEvent reads the bars' values and redraws the cached image at its new
// offset.
void CPreView::scrollContentsBy(int, int) { viewport()->update(); }

void CPreView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.drawImage(QPointF(-horizontalScrollBar()->value(), -verticalScrollBar()->value()), m_surface);
}
