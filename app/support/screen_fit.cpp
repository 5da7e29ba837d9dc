#include "app/support/screen_fit.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void FitToScreen(QWidget* window, QSize wanted)
{
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window->resize(wanted);
        return;
    }
    // The frame is not known before the window is shown: take the parent's when it has one on
    // screen, else room for a title bar and borders.
    QMargins frame(8, 32, 8, 8);
    if (parent && parent->isVisible()) {
        const QRect outer = parent->frameGeometry();
        const QRect inner = parent->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QRect area = screen->availableGeometry();
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room).expandedTo(window->minimumSizeHint().boundedTo(room));
    window->resize(size);

    // Where the window would open, moved inside the area.
    QRect place(parent ? parent->geometry().center() - QPoint(size.width() / 2, size.height() / 2) : window->pos(),
                size);
    place = place.marginsAdded(frame);
    place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
    place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
    window->move(place.topLeft());
}
