#pragma once
// Drawing helpers shared by the image sets of the generator: a transparent
// canvas, round pens, fitted bold text and a rain-drop outline, and the few
// colours every set uses so icons side by side look like one family.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>

namespace imagegen {

inline constexpr int kSize = 32; // icons are drawn at twice the usual display size, for sharp scaling

inline const QColor kInk{0x33, 0x3a, 0x44};
inline const QColor kBlue{0x2f, 0x7f, 0xd8};
inline const QColor kGreen{0x2e, 0xa0, 0x43};
inline const QColor kRed{0xd6, 0x3b, 0x2f};
inline const QColor kGrey{0x9a, 0xa0, 0xa6};
inline const QColor kYellow{0xf2, 0xb8, 0x1c};

// A fully transparent image of that size.
QImage canvas(int width = kSize, int height = kSize);

// Paints with antialiasing on a fresh transparent canvas.
QImage drawn(const std::function<void(QPainter &)> &paint, int width = kSize, int height = kSize);

QPen pen(const QColor &colour, qreal width);

// The largest bold text up to maxPixels that fits the box, centred in it.
void fittedText(QPainter &p, const QRectF &box, const QString &text, const QColor &colour, int maxPixels);

// A drop standing on centre's circle of that radius, its tip two radii up.
QPainterPath drop(QPointF centre, qreal radius);

} // namespace imagegen
