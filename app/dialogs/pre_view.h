#pragma once
// CPreView: the request form in a scrollable view. The form is drawn into an off-screen surface as
// wide as the view's client area (never narrower than the form) and as tall as the form, drawn anew
// when the view is resized; painting copies the part at the scroll position. A line of scrolling is
// one cell, a page thirty; dragging the thumb follows it; the requests to jump to the top or the end
// are ignored. A view narrower than the form scrolls sideways too.
#include <burnix/engine.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QSizeF>

class CPreView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // For the record and its part's catalogue entry.
    CPreView(QWidget* parent, const JobRecord& record, const BodyInfo& part);

    // The grid cell of the form font, and the surface the form is drawn on.
    QSizeF cell() const { return m_cell; }
    const QImage& surface() const { return m_surface; }
    // The narrowest surface: the form's own width.
    int formWidth() const;

    // Cells per page of scrolling.
    static constexpr int kPageCells = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void onScrollAction(int action);
    // Draws the surface for the current client area and sets the scroll ranges.
    void layoutSurface();

    const JobRecord m_record;
    const BodyInfo m_part;
    QFont m_font;
    QSizeF m_cell;
    QImage m_surface;
};
