#include "app/dialogs/pre_view.h"

#include "app/dialogs/request_form.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

CPreView::CPreView(QWidget* parent, const QRect& place, const JobRecord& record, const BodyInfo& part)
    : QAbstractScrollArea(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setGeometry(place);

    const QFont font = RequestForm::FormFont();
    m_cell = RequestForm::CellOf(font);
    const int clientWidth = place.width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
    const int clientHeight = place.height() - 2 * frameWidth();
    const int formHeight = static_cast<int>(RequestForm::kRows * m_cell.height());

    const qreal ratio = devicePixelRatioF();
    m_surface = QImage(QSize(std::max(1, clientWidth - 1), formHeight) * ratio, QImage::Format_RGB32);
    m_surface.setDevicePixelRatio(ratio);
    m_surface.fill(Qt::white);
    QPainter painter(&m_surface);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 1));
    RequestForm::DrawRequestForm(painter, record, part, m_cell.width(), m_cell.height());
    painter.end();

    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, formHeight - clientHeight));
    bar->setPageStep(clientHeight);
    bar->setSingleStep(qRound(m_cell.height()));
    connect(bar, &QAbstractSlider::actionTriggered, this, &CPreView::onScrollAction);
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
    case QAbstractSlider::SliderToMaximum: bar->setSliderPosition(bar->value()); break;
    default: break;
    }
}

void CPreView::scrollContentsBy(int, int) { viewport()->update(); }

void CPreView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.drawImage(QPointF(-horizontalScrollBar()->value(), -verticalScrollBar()->value()), m_surface);
}
