#pragma once
// Dialog units to pixels, as Windows lays out a dialog template: the horizontal base unit is the
// average character width of the dialog font, the vertical one its character height, and a dialog
// unit is a quarter of the first or an eighth of the second. A layout given in dialog units thus
// keeps its arrangement at any font size and screen resolution.
#include <QAnyStringView>
#include <QFont>
#include <QRect>
#include <QSize>

#include <utility>

class QWidget;

// A rectangle in dialog units, as a dialog template gives it.
struct DialogRect {
    int x;
    int y;
    int width;
    int height;

    constexpr bool contains(const DialogRect& inner) const
    {
        return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width &&
               inner.y + inner.height <= y + height;
    }
};

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(double averageCharWidth, double charHeight);

    double averageCharWidth() const { return m_baseX; }
    double charHeight() const { return m_baseY; }

    int x(int units) const;
    int y(int units) const;
    // Every edge is converted on its own, as MapDialogRect does, so neighbours never overlap or gap.
    QRect rect(int left, int top, int width, int height) const;
    QRect rect(const DialogRect& place) const { return rect(place.x, place.y, place.width, place.height); }
    QSize size(int width, int height) const;

private:
    double m_baseX;
    double m_baseY;
};

// The font a window's template is laid out in: the program's UI font at 8 points, as the templates'
// Tahoma 8, so that a window keeps the size it was drawn at whatever size the desktop's font has.
QFont templateFont();

// Creates a T on `host` (its constructor takes the parent first, then `args`), names it and places
// it at its dialog-unit rectangle.
template <typename T, typename... Args>
T* placeControl(QWidget* host, const DialogUnits& units, QAnyStringView objectName, const DialogRect& place,
                Args&&... args)
{
    auto* control = new T(host, std::forward<Args>(args)...);
    control->setObjectName(objectName);
    control->setGeometry(units.rect(place));
    return control;
}
