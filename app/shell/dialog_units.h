#pragma once
// Dialog units to pixels, as Windows lays out a dialog template: the horizontal base unit is the
// average character width of the dialog font, the vertical one its character height, and a dialog
// unit is a quarter of the first or an eighth of the second. A layout given in dialog units thus
// keeps its arrangement at any font size and screen resolution.
#include <QFont>
#include <QRect>
#include <QSize>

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
    QSize size(int width, int height) const;

private:
    double m_baseX;
    double m_baseY;
};
