#pragma once
// Sizing a resizable top-level window to the screen it opens on: a window laid out for a large
// desktop still shows whole, title bar and buttons included, on a small or scaled one.
#include <QSize>

class QWidget;

// Resizes `window` to `wanted`, shrunk to what the available area of its screen (the parent's, or
// the primary one) holds once a window frame is added, and places it inside that area.
void FitToScreen(QWidget* window, QSize wanted);
