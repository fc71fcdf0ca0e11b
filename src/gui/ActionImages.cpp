/*
 * Draws the small 16 x 16 action and lock pictures with QPainter on a canvas first filled with a
 * key colour. Every pixel a drawing leaves untouched keeps that exact colour, so it can be
 * replaced later. Each function paints one picture chosen by its index and returns the image by
 * value.
 */
#include "ActionImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace orv {

namespace {

// Any colour that the drawings never use.
const QColor kKey(255, 0, 255);

QImage canvas()
{
    // Format_ARGB32 keeps an alpha channel, and the fill makes every pixel the opaque key colour
    // before any drawing.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(kKey);
    return image;
}

} // namespace

QImage actionImage(int index)
{
    QImage image = canvas();
    QPainter p(&image);
    // With antialiasing off, edge pixels are either the drawing's colour or the untouched key,
    // never a blend of the two.
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (index) {
    case 0: { // loudspeaker
        p.setPen(Qt::black);
        p.setBrush(QColor(255, 200, 0));
        p.drawPolygon(QPolygon({QPoint(2, 5), QPoint(5, 5), QPoint(9, 1), QPoint(9, 14), QPoint(5, 10), QPoint(2, 10)}));
        p.drawLine(11, 4, 12, 5);
        p.drawLine(12, 7, 14, 7);
        p.drawLine(11, 10, 12, 9);
        break;
    }
    case 1: // program window
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(1, 2, 13, 11);
        p.fillRect(2, 3, 12, 3, QColor(0, 0, 128));
        break;
    case 2: // envelope
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(1, 3, 13, 9);
        p.drawLine(1, 3, 8, 8);
        p.drawLine(8, 8, 14, 3);
        break;
    case 3: // globe with arrow up
        p.setPen(QColor(0, 0, 128));
        p.setBrush(QColor(0, 160, 255));
        p.drawEllipse(1, 3, 11, 11);
        p.setPen(QColor(0, 128, 0));
        p.drawLine(13, 1, 13, 9);
        p.drawLine(11, 3, 13, 1);
        p.drawLine(15, 3, 13, 1);
        break;
    case 4: // fax machine
        p.setPen(Qt::black);
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(1, 6, 13, 8);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 6);
        p.drawLine(5, 3, 9, 3);
        p.fillRect(3, 9, 2, 2, Qt::black);
        break;
    // An unknown index returns the bare key-coloured canvas.
    default:
        break;
    }
    return image;
}

QImage lockGlyph(int index)
{
    QImage image = canvas();
    QPainter p(&image);
    // Arc angles are in sixteenths of a degree, so 180 * 16 draws the upper half of the ellipse.
    // Index 0 centres it over the body (x 4 to 12). Any other index moves it 4 right and 1 up,
    // partly past the right edge.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    // Shackle closed over the body when locked, swung open when not.
    if (index == 0)
        p.drawArc(4, 1, 8, 10, 0, 180 * 16);
    else
        p.drawArc(8, 0, 8, 10, 0, 180 * 16);
    // Red body for index 0, green for any other index.
    p.setBrush(index == 0 ? QColor(200, 0, 0) : QColor(0, 150, 0));
    p.drawRect(3, 7, 10, 8);
    return image;
}

} // namespace orv
