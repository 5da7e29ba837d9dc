#pragma once
// CPreView: the request form in a scrollable window. The form is drawn once into an off-screen
// surface as wide as the window's client area and as tall as the form, sized when the view is
// created; painting copies the part at the scroll position. A line of scrolling is one cell, a page
// thirty; dragging the thumb follows it; the requests to jump to the top or the end are ignored.
#include <burnix/engine.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QSizeF>

class CPreView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Created over `place` of `parent`, for the record and its part's catalogue entry.
    CPreView(QWidget* parent, const QRect& place, const JobRecord& record, const BodyInfo& part);

    // The grid cell of the form font, and the surface the form is drawn on.
    QSizeF cell() const { return m_cell; }
    const QImage& surface() const { return m_surface; }

    // Cells per page of scrolling.
    static constexpr int kPageCells = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void onScrollAction(int action);

    QSizeF m_cell;
    QImage m_surface;
};
