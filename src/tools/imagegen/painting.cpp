/*
 * Builds the images and shapes the icon sets are painted with. drawn() takes a blank image from
 * canvas(), hands the caller's function an antialiased painter on it and returns the result;
 * pen(), fittedText() and drop() serve such painting functions.
 */
#include "tools/imagegen/painting.h"

#include <QFont>
#include <QFontMetrics>

namespace imagegen {

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage drawn(const std::function<void(QPainter &)> &paint, int width, int height)
{
    QImage image = canvas(width, height);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return image;
}

QPen pen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void fittedText(QPainter &p, const QRectF &box, const QString &text, const QColor &colour, int maxPixels)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // Only the width is measured, not the height. Text still too wide at 6 pixels is drawn at 6
    // and overruns the box.
    for (int px = maxPixels; px >= 6; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).horizontalAdvance(text) <= box.width())
            break;
    }
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

QPainterPath drop(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - radius * 2);
    path.cubicTo(centre.x() + radius * 0.3, centre.y() - radius, centre.x() + radius, centre.y() - radius * 0.4,
                 centre.x() + radius, centre.y());
    // The negative sweep runs clockwise through the bottom: for centre (16, 20) and radius 6, from
    // (22, 20) by (16, 26) to (10, 20).
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, radius * 2, radius * 2), 0, -180);
    path.cubicTo(centre.x() - radius, centre.y() - radius * 0.4, centre.x() - radius * 0.3, centre.y() - radius,
                 centre.x(), centre.y() - radius * 2);
    return path;
}

} // namespace imagegen
