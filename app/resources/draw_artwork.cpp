// Draws the program's own artwork: the banner across the top of the main window and the icon.
// Not part of the build; rerun it after changing the drawing:
//   g++ -std=c++20 -fPIC $(pkg-config --cflags Qt6Gui) draw_artwork.cpp $(pkg-config --libs Qt6Gui) -o /tmp/draw_artwork
//   QT_QPA_PLATFORM=offscreen /tmp/draw_artwork app/resources
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A chip seen from above: a dark body with pins on all four sides and a flame on it.
void drawChip(QPainter& p, QRectF body, double pin)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 215, 225));
    const int pins = 5;
    for (int i = 0; i < pins; ++i) {
        // Five pins per side, centred at (i + 0.75) / 5.5 of the side: 0.136 to 0.864, the same
        // distance from each end.
        const double t = body.left() + body.width() * (i + 0.75) / (pins + 0.5);
        const double s = body.top() + body.height() * (i + 0.75) / (pins + 0.5);
        // Each pin is one eleventh of the body's width wide.
        const double w = body.width() / (pins * 2.2);
        p.drawRect(QRectF(t - w / 2, body.top() - pin, w, pin));
        p.drawRect(QRectF(t - w / 2, body.bottom(), w, pin));
        p.drawRect(QRectF(body.left() - pin, s - w / 2, pin, w));
        p.drawRect(QRectF(body.right(), s - w / 2, pin, w));
    }
    // Shaded diagonally, lighter at the top left and darker at the bottom right.
    QLinearGradient shade(body.topLeft(), body.bottomRight());
    shade.setColorAt(0, QColor(55, 60, 75));
    shade.setColorAt(1, QColor(20, 22, 30));
    p.setBrush(shade);
    // Corner radius is 8% of the width on both axes.
    p.drawRoundedRect(body, body.width() * 0.08, body.width() * 0.08);

    // The flame: two teardrops, orange around yellow.
    const QPointF c = body.center();
    // For a 104-pixel body, h is about 64.5 pixels.
    const double h = body.height() * 0.62;
    const auto flame = [&](double scale) {
        QPainterPath path;
        const double hh = h * scale, ww = h * 0.62 * scale;
        // The base sits 0.38 h below the centre, and the tip lies hh above the base. The inner
        // flame shares the base, so it fills the lower part of the outer one.
        const QPointF base(c.x(), c.y() + h * 0.38);
        path.moveTo(base.x(), base.y() - hh);
        path.cubicTo(base.x() + ww * 0.15, base.y() - hh * 0.55, base.x() + ww * 0.75, base.y() - hh * 0.45,
                     base.x() + ww * 0.45, base.y() - hh * 0.05);
        path.cubicTo(base.x() + ww * 0.3, base.y() + hh * 0.12, base.x() - ww * 0.3, base.y() + hh * 0.12,
                     base.x() - ww * 0.45, base.y() - hh * 0.05);
        path.cubicTo(base.x() - ww * 0.7, base.y() - hh * 0.35, base.x() - ww * 0.2, base.y() - hh * 0.5, base.x(),
                     base.y() - hh);
        return path;
    };
    // Orange first, then yellow drawn over it.
    p.setBrush(QColor(255, 122, 24));
    p.drawPath(flame(1.0));
    p.setBrush(QColor(255, 214, 64));
    p.drawPath(flame(0.55));
}

QImage banner()
{
    // A fixed pixel size; the main window scales it to its banner label.
    QImage image(2244, 164, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, image.width(), 0);
    sky.setColorAt(0, QColor(12, 32, 74));
    sky.setColorAt(0.55, QColor(16, 70, 120));
    sky.setColorAt(1, QColor(10, 110, 125));
    p.fillRect(image.rect(), sky);

    // Circuit traces on the right half, fading in.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 9; ++i) {
        const double y = 18 + i * 16.0;
        // Start x steps by 97 modulo 380: i = 1 gives 1247, i = 4 gives 1158.
        const double x = 1150 + (i * 97) % 380;
        QPainterPath trace;
        trace.moveTo(x, y);
        trace.lineTo(x + 180, y);
        // The bend alternates, 14 pixels down for odd i and up for even i. The line ends 10 pixels
        // past the right edge, so its end is never seen.
        trace.lineTo(x + 210, y + ((i % 2) ? 14 : -14));
        trace.lineTo(image.width() + 10, y + ((i % 2) ? 14 : -14));
        // Alpha grows from 60 to 140 as i goes from 0 to 8.
        p.setPen(QPen(QColor(120, 220, 230, 60 + i * 10), 3));
        p.drawPath(trace);
        p.setBrush(QColor(150, 235, 240, 110));
        p.drawEllipse(QPointF(x, y), 6, 6);
        // The brush is cleared so the next trace path is not filled.
        p.setBrush(Qt::NoBrush);
    }
    drawChip(p, QRectF(44, 30, 104, 104), 14);

    QFont name(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
    // The pixel size replaces the point size given above.
    name.setPixelSize(86);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRectF(196, 0, 700, 130), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Burnix"));
    QFont line(QStringLiteral("DejaVu Sans"), 10);
    line.setPixelSize(30);
    p.setFont(line);
    p.setPen(QColor(190, 225, 240));
    p.drawText(QRectF(200, 104, 1200, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("TK10 / TK60 production programmer"));
    return image;
}

QImage icon()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // Transparent first, so the corners outside the rounded square stay clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(128, 128, 128);
    glow.setColorAt(0, QColor(30, 90, 150));
    glow.setColorAt(1, QColor(12, 32, 74));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(4, 4, 248, 248), 44, 44);
    drawChip(p, QRectF(58, 58, 140, 140), 20);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    // QPainter needs a GUI application before it draws text on an image.
    QGuiApplication app(argc, argv);
    // Writes into the current folder when no folder is given.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    // && stops early: once the banner fails to save, the icon is neither drawn nor saved, and the
    // exit code is 1.
    const bool ok =
        banner().save(folder + QStringLiteral("/banner.png")) && icon().save(folder + QStringLiteral("/icon.png"));
    return ok ? 0 : 1;
}
