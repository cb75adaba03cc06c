// The images of the page header's logo bar, at the top of HTML as the
// header names them: the clock, sunrise and sunset beside their times, and
// the small logo that links to the host's device list.

#include "tools/imagegen/iconset.h"
#include "tools/imagegen/painting.h"

namespace imagegen {
namespace {

// A half sun on the horizon with an arrow up (rising) or down (setting).
QImage sunOnHorizon(bool rising)
{
    return drawn([rising](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        p.drawPie(QRectF(8, 14, 16, 16), 0, 180 * 16);
        p.setPen(pen(kYellow, 2));
        for (const QLineF &ray : {QLineF(3, 22, 6, 22), QLineF(26, 22, 29, 22), QLineF(7, 14, 9, 16),
                                  QLineF(25, 14, 23, 16)})
            p.drawLine(ray);
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(1, 23), QPointF(31, 23));
        const qreal tip = rising ? 2 : 11, tail = rising ? 11 : 2;
        const qreal wing = rising ? tip + 4 : tip - 4;
        p.drawLine(QPointF(16, tail), QPointF(16, tip));
        p.drawLine(QPointF(12, wing), QPointF(16, tip));
        p.drawLine(QPointF(20, wing), QPointF(16, tip));
    });
}

// 133 x 25, the size the header shows it at: the product's name.
QImage logo()
{
    QImage image(133, 25, QImage::Format_RGB32);
    image.fill(QColor(0x24, 0x2a, 0x33));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(5, 5, 15, 15));
    fittedText(p, QRectF(24, 2, 105, 21), QStringLiteral("Vorlanta"), Qt::white, 17);
    return image;
}

} // namespace

std::vector<IconSpec> headerImages()
{
    return {{QStringLiteral("sunrise.gif"), [] { return sunOnHorizon(true); }},
            {QStringLiteral("sunset.gif"), [] { return sunOnHorizon(false); }},
            {QStringLiteral("kesmall.jpg"), logo}};
}

} // namespace imagegen
