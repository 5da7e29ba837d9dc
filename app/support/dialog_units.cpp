/*
 * Converts dialog units to pixels from two base values, measured from a font or given outright. x
 * scales by a quarter of the average character width and y by an eighth of the character height,
 * each rounded to the nearest pixel, and rectangles and sizes are built from those two
 * conversions.
 */
#include "app/support/dialog_units.h"

#include <QApplication>
#include <QFontMetricsF>

#include <cmath>

namespace {

// The average width the way Windows measures it: the 52 Latin letters, halved per pair.
double averageWidthOf(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) : m_baseX(averageWidthOf(font)), m_baseY(QFontMetricsF(font).height()) {}

DialogUnits::DialogUnits(double averageCharWidth, double charHeight) : m_baseX(averageCharWidth), m_baseY(charHeight) {}

int DialogUnits::x(int units) const { return static_cast<int>(std::lround(units * m_baseX / 4.0)); }

int DialogUnits::y(int units) const { return static_cast<int>(std::lround(units * m_baseY / 8.0)); }

QRect DialogUnits::rect(int left, int top, int width, int height) const
{
    // Example with bases 6 and 13: rect(10, 5, 20, 8) gives left x(10)=15, right x(30)-1=44, top
    // y(5)=8 (8.125 rounded) and bottom y(13)-1=20, so a neighbour starting at unit 30 begins at
    // pixel 45.
    return QRect(QPoint(x(left), y(top)), QPoint(x(left + width) - 1, y(top + height) - 1));
}

QFont templateFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(8.0);
    return font;
}

QSize DialogUnits::size(int width, int height) const { return QSize(x(width), y(height)); }
