/*
 * Paints the small icons with QPainter and pairs each with the path it is stored under.
 * statusIcons() collects paths and drawing routines through add(), and shippedImages() appends the
 * level, weather and header sets to that list. Building the lists paints nothing: a routine runs
 * when the generator calls its draw, so what it captures must outlive the loop that added it.
 * Paths must differ by more than letter case across all the sets, because the generator's listing
 * throws on a repeat.
 */
#include "tools/imagegen/iconset.h"
#include "tools/imagegen/painting.h"

#include <algorithm>
#include <array>

namespace imagegen {
namespace {

// Compass names in bearing order, 22.5 degrees apart.
constexpr std::array<const char *, 16> kCompass{"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                                "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};

// Blue at freezing and below, through green to red at 40 and above (the
// icon does not know the unit; the range suits both Celsius and Fahrenheit
// rooms well enough to tell cold from warm at a glance).
QColor temperatureColour(int n)
{
    // The ramp runs from -10 to 100 and is clamped outside it: -10 gives t = 0 and hue 0.66
    // (blue), 45 gives 0.5 and hue 0.33 (green), 100 gives 1 and hue 0 (red).
    const qreal t = std::clamp((n + 10) / 110.0, 0.0, 1.0);
    return QColor::fromHsvF(0.66 * (1.0 - t), 0.75, 0.85);
}

// Keeps the minus sign, unlike numberName(): the icon for -4 reads "-4" while its file is
// "_4.gif".
QString shownNumber(int n) { return QString::number(n); }

QImage temperature(int n)
{
    return drawn([n](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(temperatureColour(n));
        p.drawRoundedRect(QRectF(1, 5, 30, 22), 6, 6);
        fittedText(p, QRectF(2, 5, 28, 22), shownNumber(n), Qt::white, 16);
    });
}

QImage thermometer(const QColor &colour, qreal level)
{
    // The lambda borrows colour and level by reference, so it has to run before this function
    // returns.
    return drawn([&](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(12, 2, 8, 22), 4, 4);
        // Drawn after the tube so that the white fill of the bulb hides the tube's lower edge and
        // the two read as one glass.
        p.drawEllipse(QPointF(16, 25), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(16, 25), 4, 4);
        // Level runs from 0 to 1: 1.0 puts the top of the column at y = 4, just inside the tube,
        // and 0.0 puts it at 22. The column ends at 24, inside the bulb's coloured disc, so even
        // at level 0 a short stub joins them.
        const qreal top = 22 - 18 * level;
        p.drawRect(QRectF(14, top, 4, 24 - top));
    });
}

QImage thermostat(int n)
{
    return drawn([n](QPainter &p) {
        p.setPen(pen(QColor(0xe0, 0x7a, 0x1f), 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        fittedText(p, QRectF(5, 5, 22, 22), shownNumber(n), kInk, 13);
    });
}

// A compass rose with an arrow along the bearing.
QImage windDirection(qreal degrees)
{
    return drawn([degrees](QPainter &p) {
        p.setPen(pen(kGrey, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        // Moving the origin to the centre of the circle first makes the rotation turn the arrow in
        // place. The arrow is drawn pointing up, and QPainter turns clockwise for positive angles,
        // so 0 is north and 90 is east.
        p.translate(16, 16);
        p.rotate(degrees);
        QPainterPath arrow;
        arrow.moveTo(0, -12);
        arrow.lineTo(6, 4);
        // Pulls the middle of the arrow's tail in to the centre, giving it a notch that tells tail
        // from tip.
        arrow.lineTo(0, 0);
        arrow.lineTo(-6, 4);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(arrow);
    });
}

QImage windSpeed()
{
    return drawn([](QPainter &p) {
        p.setPen(pen(kBlue, 2.5));
        for (int i = 0; i < 3; ++i) {
            QPainterPath gust;
            const qreal y = 9 + i * 7;
            // The three gusts lie at y = 9, 16 and 23 and end at x = 28, 24 and 20, each shorter
            // than the one above.
            gust.moveTo(3, y);
            gust.cubicTo(12, y - 4, 18, y + 4, 28 - i * 4, y);
            p.drawPath(gust);
        }
    });
}

QImage rain()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xb8, 0xc4, 0xd0));
        p.drawEllipse(QRectF(4, 3, 14, 11));
        p.drawEllipse(QRectF(12, 1, 16, 14));
        p.setBrush(kBlue);
        for (const QPointF c : {QPointF(9, 24), QPointF(17, 28), QPointF(24, 22)})
            p.drawPath(drop(c, 3));
    });
}

QImage humidity()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(drop(QPointF(16, 20), 10));
        fittedText(p, QRectF(8, 13, 16, 14), QStringLiteral("%"), Qt::white, 12);
    });
}

// Up (1), level (0) or down (-1).
QImage trend(int direction)
{
    return drawn([direction](QPainter &p) {
        const QColor colour = direction > 0 ? kRed : direction < 0 ? kBlue : kGreen;
        p.translate(16, 16);
        // One arrow pointing right serves all three cases: -45 degrees tilts it upwards, 45
        // downwards. Only the sign of direction counts.
        p.rotate(direction > 0 ? -45 : direction < 0 ? 45 : 0);
        p.setPen(pen(colour, 4));
        p.drawLine(QPointF(-11, 0), QPointF(9, 0));
        p.drawLine(QPointF(9, 0), QPointF(2, -7));
        p.drawLine(QPointF(9, 0), QPointF(2, 7));
    });
}

QImage lamp(const QColor &colour)
{
    return drawn([&](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(colour);
        p.drawEllipse(QRectF(5, 5, 22, 22));
        p.setPen(Qt::NoPen);
        // A half-transparent white spot painted last, so that the lamp's colour shows through the
        // highlight.
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QRectF(10, 9, 7, 5));
    });
}

QImage voltage()
{
    return drawn([](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 9, 24, 14), 2, 2);
        p.setBrush(kInk);
        p.drawRect(QRectF(27, 13, 2, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawRect(QRectF(6, 12, 13, 8));
    });
}

QImage water()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawPath(drop(QPointF(16, 14), 6));
        p.setPen(pen(kBlue, 2.5));
        for (const qreal y : {24.0, 29.0}) {
            QPainterPath wave;
            wave.moveTo(3, y);
            // The second curve starts where the first ends, at x = 16, and repeats its shape, so
            // the two join into one wave.
            wave.cubicTo(9, y - 4, 11, y + 4, 16, y);
            wave.cubicTo(21, y - 4, 23, y + 4, 29, y);
            p.drawPath(wave);
        }
    });
}

QImage lightning()
{
    return drawn([](QPainter &p) {
        QPainterPath bolt;
        bolt.moveTo(19, 1);
        bolt.lineTo(7, 18);
        bolt.lineTo(15, 18);
        bolt.lineTo(11, 31);
        bolt.lineTo(25, 12);
        bolt.lineTo(17, 12);
        // Draws the last edge, from (17, 12) back to (19, 1), which the outline would otherwise
        // lack.
        bolt.closeSubpath();
        p.setPen(pen(QColor(0xa0, 0x70, 0x00), 1.5));
        p.setBrush(kYellow);
        p.drawPath(bolt);
    });
}

// A control loop: a ring with an arrow, in the colour of its state.
QImage control(const QColor &colour)
{
    return drawn([&](QPainter &p) {
        p.setPen(pen(colour, 3.5));
        // QPainter counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This
        // one starts at 100 degrees, just left of the top, and spans 300, leaving a gap from 40 to
        // 100 degrees.
        p.drawArc(QRectF(5, 5, 22, 22), 100 * 16, 300 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath head;
        // The arrowhead sits on the arc's starting end and points right, into the gap, so the loop
        // appears to turn clockwise.
        head.moveTo(13, 1);
        head.lineTo(20, 6);
        head.lineTo(12, 11);
        head.closeSubpath();
        p.drawPath(head);
        p.drawEllipse(QPointF(16, 16), 4, 4);
    });
}

QImage clock()
{
    return drawn([](QPainter &p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
    });
}

QImage cancel()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(pen(Qt::white, 3.5));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    });
}

QImage blank(int width, int height) { return canvas(width, height); }

// Takes the path without its extension and appends ".gif". The routine is stored, not called.
void add(std::vector<IconSpec> &set, const QString &path, std::function<QImage()> draw)
{
    set.push_back(IconSpec{path + QStringLiteral(".gif"), std::move(draw)});
}

} // namespace

QString numberName(int n)
{
    // 59 gives "59" and -59 gives "_59". The smallest int has no positive counterpart to negate
    // to, but kLowest keeps the icon loop far from it.
    return n < 0 ? QLatin1Char('_') + QString::number(-n) : QString::number(n);
}

std::vector<IconSpec> statusIcons()
{
    std::vector<IconSpec> set;
    const QString t = QStringLiteral("images/temperatures/");
    const QString th = QStringLiteral("images/thermostats/");
    const QString s = QStringLiteral("images/sensors/");
    // Both ends are included, so -59 to 200 makes 260 numbers with two icons each. The numbers are
    // captured by value because the routines run after the loop has ended.
    for (int n = kLowest; n <= kHighest; ++n) {
        add(set, t + numberName(n), [n] { return temperature(n); });
        add(set, th + numberName(n), [n] { return thermostat(n); });
    }
    add(set, t + QStringLiteral("hot"), [] { return thermometer(kRed, 1.0); });
    add(set, t + QStringLiteral("cold"), [] { return thermometer(kBlue, 0.0); });
    // The index times 22.5 is the bearing, so kCompass must keep its order: "E" is entry 4 and
    // gives 90 degrees.
    for (size_t i = 0; i < kCompass.size(); ++i)
        add(set, s + QLatin1String(kCompass[i]), [i] { return windDirection(qreal(i) * 22.5); });
    // Names run from 0 to 359; there is no 360, which is the same bearing as 0.
    for (int d = 0; d < 360; ++d)
        add(set, s + QString::number(d), [d] { return windDirection(d); });
    add(set, s + QStringLiteral("WindSpeed"), windSpeed);
    add(set, s + QStringLiteral("rain"), rain);
    add(set, s + QStringLiteral("humidity"), humidity);
    add(set, s + QStringLiteral("rising"), [] { return trend(1); });
    add(set, s + QStringLiteral("steady"), [] { return trend(0); });
    add(set, s + QStringLiteral("falling"), [] { return trend(-1); });
    add(set, s + QStringLiteral("ON"), [] { return lamp(kGreen); });
    add(set, s + QStringLiteral("OFF"), [] { return lamp(kGrey); });
    add(set, s + QStringLiteral("voltage"), voltage);
    add(set, s + QStringLiteral("Water"), water);
    add(set, s + QStringLiteral("Lightning"), lightning);
    add(set, s + QStringLiteral("ControlOn"), [] { return control(kGreen); });
    add(set, s + QStringLiteral("ControlOff"), [] { return control(kRed); });
    add(set, s + QStringLiteral("ControlInactive"), [] { return control(kGrey); });
    add(set, s + QStringLiteral("blank1"), [] { return blank(4, 4); });
    add(set, s + QStringLiteral("blank3"), [] { return blank(6, 6); });
    add(set, QStringLiteral("images/blank"), [] { return blank(1, 1); });
    add(set, QStringLiteral("images/clockW"), clock);
    add(set, QStringLiteral("clock"), clock); // the page header's logo bar
    add(set, QStringLiteral("images/cancel"), cancel);
    // The rate strings name "on" relative to the page, so it sits beside the
    // host's own pages at the top of HTML.
    add(set, QStringLiteral("on"), [] { return lamp(kGreen); });
    // The browsers' tab icon, the hot thermometer of the set.
    set.push_back(IconSpec{QStringLiteral("favicon.ico"), [] {
                               // This entry bypasses add(), which would append ".gif"; the
                               // generator chooses the encoder by the path's suffix.
                               return thermometer(kRed, 1.0).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                           }});
    return set;
}

std::vector<IconSpec> shippedImages()
{
    std::vector<IconSpec> set = statusIcons();
    // The elements of a braced list are const, so each set is copied into more, and its entries
    // can then be moved out of that copy.
    for (std::vector<IconSpec> more : {levelImages(), weatherImages(), headerImages()})
        std::move(more.begin(), more.end(), std::back_inserter(set));
    return set;
}

} // namespace imagegen
