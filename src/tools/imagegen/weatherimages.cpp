// The forecast page's images: one icon per weather condition code of the
// feed's numbering (0 to 47), each composed from a few layers (sky, cloud,
// what falls, extras) listed in one table, the captions beside the current
// and local temperatures and the five-day strip, and the barometer arrows.
//
// The "_w" icons belong to the older forecast layout; they show the same
// pictures on a white rounded tile, so a page of either layout reads alike
// and the older one is still told apart.

#include "tools/imagegen/iconset.h"
#include "tools/imagegen/painting.h"

#include <array>
#include <cmath>
#include <vector>

namespace imagegen {
namespace {

constexpr int kIcon = 40; // natural size on the page: the icons are shown unscaled

// Layers of a condition icon. Drawn back to front in the order of the
// drawing routine, not of the bits.
enum Layer : unsigned {
    Sun = 1u << 0,       // the whole sun, centred (or at the left with a small cloud)
    Moon = 1u << 1,      // the crescent, likewise
    PeekSun = 1u << 2,   // a small sun behind the cloud's upper left
    PeekMoon = 1u << 3,  // a small moon behind the cloud's upper left
    Cloud = 1u << 4,     // a light cloud
    DarkCloud = 1u << 5, // a heavy grey cloud
    SmallCloud = 1u << 6,
    Wisp = 1u << 7,      // a thin streak of cloud (fair)
    Rain = 1u << 8,
    HeavyRain = 1u << 9,
    Drizzle = 1u << 10,
    Snow = 1u << 11,
    HeavySnow = 1u << 12,
    Flurry = 1u << 13,
    Sleet = 1u << 14,
    Hail = 1u << 15,
    Freezing = 1u << 16, // what falls is drawn ice blue
    Bolt = 1u << 17,
    Wind = 1u << 18,
    Fog = 1u << 19,
    Haze = 1u << 20,
    Dust = 1u << 21,
    Smoke = 1u << 22,
    Funnel = 1u << 23,
    Storm = 1u << 24,    // the spiral of a tropical storm
    Hurricane = 1u << 25,
    Hot = 1u << 26,
    Cold = 1u << 27,
};

constexpr unsigned kFalls = Rain | HeavyRain | Drizzle | Snow | HeavySnow | Flurry | Sleet | Hail;

// Code -> layers, in code order (the index is the code).
constexpr std::array<unsigned, kWeatherCodes> kConditions{{
    /* 0 tornado */ DarkCloud | Funnel,
    /* 1 tropical storm */ Storm | Rain,
    /* 2 hurricane */ Hurricane,
    /* 3 severe thunderstorms */ DarkCloud | Bolt | HeavyRain,
    /* 4 thunderstorms */ DarkCloud | Bolt,
    /* 5 rain and snow */ Cloud | Rain | Snow,
    /* 6 rain and sleet */ Cloud | Rain | Sleet,
    /* 7 snow and sleet */ Cloud | Snow | Sleet,
    /* 8 freezing drizzle */ Cloud | Drizzle | Freezing,
    /* 9 drizzle */ Cloud | Drizzle,
    /* 10 freezing rain */ Cloud | Rain | Freezing,
    /* 11 light showers */ Cloud | Rain,
    /* 12 showers */ DarkCloud | HeavyRain,
    /* 13 snow flurries */ Cloud | Flurry,
    /* 14 light snow showers */ PeekSun | Cloud | Flurry,
    /* 15 blowing snow */ Snow | Wind,
    /* 16 snow */ Cloud | Snow,
    /* 17 hail */ Cloud | Hail,
    /* 18 sleet */ Cloud | Sleet,
    /* 19 dust */ Dust,
    /* 20 fog */ Fog,
    /* 21 haze */ Sun | Haze,
    /* 22 smoke */ Smoke,
    /* 23 blustery */ Cloud | Wind,
    /* 24 windy */ Wind,
    /* 25 cold */ Cold,
    /* 26 cloudy */ DarkCloud | SmallCloud,
    /* 27 mostly cloudy, night */ PeekMoon | Cloud,
    /* 28 mostly cloudy, day */ PeekSun | Cloud,
    /* 29 partly cloudy, night */ Moon | SmallCloud,
    /* 30 partly cloudy, day */ Sun | SmallCloud,
    /* 31 clear, night */ Moon,
    /* 32 sunny */ Sun,
    /* 33 fair, night */ Moon | Wisp,
    /* 34 fair, day */ Sun | Wisp,
    /* 35 rain and hail */ Cloud | Rain | Hail,
    /* 36 hot */ Sun | Hot,
    /* 37 isolated thunderstorms */ PeekSun | Cloud | Bolt,
    /* 38 scattered thunderstorms */ PeekSun | DarkCloud | Bolt | Rain,
    /* 39 scattered thunderstorms */ DarkCloud | Bolt | Drizzle,
    /* 40 scattered showers */ PeekSun | Cloud | Rain,
    /* 41 heavy snow */ DarkCloud | HeavySnow,
    /* 42 scattered snow showers */ PeekSun | Cloud | Snow,
    /* 43 heavy snow */ DarkCloud | HeavySnow,
    /* 44 partly cloudy */ PeekSun | SmallCloud,
    /* 45 thundershowers */ DarkCloud | Bolt | Rain,
    /* 46 snow showers */ DarkCloud | Snow,
    /* 47 isolated thundershowers */ PeekSun | Cloud | Bolt | Drizzle,
}};

const QColor kSunYellow(0xf6, 0xc2, 0x2a);
const QColor kMoonPale(0xee, 0xe4, 0xa8);
const QColor kCloudLight(0xf4, 0xf6, 0xf8);
const QColor kCloudDark(0x8a, 0x93, 0x9e);
const QColor kRainBlue(0x2f, 0x7f, 0xd8);
const QColor kIceBlue(0x8c, 0xd8, 0xf0);
const QColor kDustBrown(0xb0, 0x84, 0x4c);

// All coordinates below are in a 32-unit box; the painter scales it.

void sunAt(QPainter &p, QPointF c, qreal r)
{
    p.setPen(pen(kSunYellow, r / 4));
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * (r * 1.35), c + QPointF(std::cos(a), std::sin(a)) * (r * 1.85));
    }
    p.setPen(pen(kSunYellow.darker(115), 1));
    p.setBrush(kSunYellow);
    p.drawEllipse(c, r, r);
}

void moonAt(QPainter &p, QPointF c, qreal r)
{
    QPainterPath disc, bite;
    disc.addEllipse(c, r, r);
    bite.addEllipse(c + QPointF(r * 0.55, -r * 0.35), r * 0.85, r * 0.85);
    p.setPen(pen(kMoonPale.darker(135), 1));
    p.setBrush(kMoonPale);
    p.drawPath(disc.subtracted(bite));
}

void cloudIn(QPainter &p, const QRectF &box, const QColor &fill)
{
    const qreal w = box.width(), h = box.height();
    QPainterPath base, left, right;
    base.addRoundedRect(QRectF(box.left(), box.top() + h * 0.45, w, h * 0.55), h * 0.27, h * 0.27);
    left.addEllipse(QRectF(box.left() + w * 0.12, box.top() + h * 0.22, w * 0.42, h * 0.62));
    right.addEllipse(QRectF(box.left() + w * 0.36, box.top(), w * 0.5, h * 0.8));
    p.setPen(pen(fill.darker(fill.lightness() > 200 ? 125 : 140), 1));
    p.setBrush(fill);
    p.drawPath(base.united(left).united(right));
}

void boltAt(QPainter &p, QPointF top, qreal scale)
{
    QPainterPath bolt;
    bolt.moveTo(top + QPointF(2, 0) * scale);
    bolt.lineTo(top + QPointF(-3, 7) * scale);
    bolt.lineTo(top + QPointF(0.5, 7) * scale);
    bolt.lineTo(top + QPointF(-2, 13) * scale);
    bolt.lineTo(top + QPointF(5, 4.5) * scale);
    bolt.lineTo(top + QPointF(1.5, 4.5) * scale);
    bolt.lineTo(top + QPointF(4, 0) * scale);
    bolt.closeSubpath();
    p.setPen(pen(QColor(0xa0, 0x70, 0x00), 0.8));
    p.setBrush(kYellow);
    p.drawPath(bolt);
}

void flakeAt(QPainter &p, QPointF c, qreal r, const QColor &colour)
{
    p.setPen(pen(colour, 1.1));
    for (int i = 0; i < 3; ++i) {
        const qreal a = i * M_PI / 3 + M_PI / 2;
        const QPointF d(std::cos(a) * r, std::sin(a) * r);
        p.drawLine(c - d, c + d);
    }
}

// One falling thing of the given kind in the band below the cloud.
void fallAt(QPainter &p, unsigned kind, QPointF c, bool freezing)
{
    const QColor wet = freezing ? kIceBlue : kRainBlue;
    switch (kind) {
    case Rain:
    case HeavyRain:
        p.setPen(pen(wet, kind == HeavyRain ? 2.2 : 1.8));
        p.drawLine(c + QPointF(1.5, -3), c + QPointF(-1.5, 3));
        break;
    case Drizzle:
        p.setPen(Qt::NoPen);
        p.setBrush(wet);
        p.drawEllipse(c + QPointF(0, -2), 1.1, 1.1);
        p.drawEllipse(c + QPointF(-1, 2.5), 1.1, 1.1);
        break;
    case Snow:
    case HeavySnow:
    case Flurry:
        flakeAt(p, c, kind == HeavySnow ? 3.2 : 2.6, QColor(0x5a, 0x9c, 0xd8));
        break;
    case Sleet:
        p.setPen(pen(QColor(0x4a, 0x7c, 0xa8), 0.8));
        p.setBrush(kIceBlue);
        p.drawEllipse(c, 1.6, 1.6);
        break;
    case Hail:
        p.setPen(pen(QColor(0x6a, 0x74, 0x80), 0.9));
        p.setBrush(Qt::white);
        p.drawEllipse(c, 2.3, 2.3);
        break;
    default:
        break;
    }
}

// What falls fills slots across the band, the kinds taking turns; a bolt
// keeps the middle to itself.
void falls(QPainter &p, unsigned layers, qreal top)
{
    std::vector<unsigned> kinds;
    for (unsigned kind : {Rain, HeavyRain, Snow, HeavySnow, Flurry, Sleet, Hail, Drizzle})
        if (layers & kind)
            kinds.push_back(kind);
    if (kinds.empty())
        return;
    const bool heavy = layers & (HeavyRain | HeavySnow);
    std::vector<qreal> xs;
    if (layers & Bolt)
        xs = heavy ? std::vector<qreal>{5, 10, 23, 28} : std::vector<qreal>{7, 25};
    else if (heavy)
        xs = {5.5, 12.5, 19.5, 26.5};
    else if (kinds.size() == 1 && kinds.front() == Flurry)
        xs = {11, 21};
    else
        xs = {9, 16, 23};
    const qreal band = 31 - top;
    for (size_t i = 0; i < xs.size(); ++i) {
        const qreal y = top + (i % 2 ? band * 0.65 : band * 0.35);
        fallAt(p, kinds[i % kinds.size()], QPointF(xs[i], y), layers & Freezing);
    }
}

void windLines(QPainter &p, qreal top, qreal gap, const QColor &colour)
{
    p.setPen(pen(colour, 2));
    for (int i = 0; i < 3; ++i) {
        QPainterPath gust;
        const qreal y = top + i * gap;
        gust.moveTo(3 + i * 2, y);
        gust.cubicTo(12, y - 3, 18, y + 3, 27 - i * 3, y);
        gust.arcTo(QRectF(27 - i * 3 - 2, y - 4, 4, 4), -90, 200);
        p.drawPath(gust);
    }
}

void streaks(QPainter &p, qreal top, int count, const QColor &colour, qreal width)
{
    p.setPen(pen(colour, width));
    for (int i = 0; i < count; ++i) {
        const qreal y = top + i * 5;
        p.drawLine(QPointF(4 + (i % 2) * 3, y), QPointF(28 - ((i + 1) % 2) * 3, y));
    }
}

void dust(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kDustBrown);
    for (int i = 0; i < 18; ++i) {
        const qreal a = i * 2.4, r = 3 + i * 0.65;
        p.drawEllipse(QPointF(16 + std::cos(a) * r, 16 + std::sin(a) * r * 0.8), 1.2, 1.2);
    }
}

void smoke(QPainter &p)
{
    p.setPen(Qt::NoPen);
    const QColor tones[] = {QColor(0x70, 0x74, 0x7a), QColor(0x90, 0x94, 0x9a), QColor(0xb0, 0xb4, 0xba)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(tones[i]);
        p.drawEllipse(QPointF(12 + i * 4, 25 - i * 8), 5 + i, 4 + i);
    }
}

void funnel(QPainter &p)
{
    p.setPen(pen(QColor(0x5a, 0x62, 0x6c), 2));
    for (int i = 0; i < 5; ++i) {
        const qreal w = 10 - i * 2, y = 17 + i * 3;
        p.drawLine(QPointF(16 - w / 2 + i * 0.6, y), QPointF(16 + w / 2 + i * 0.6, y));
    }
}

// Two arms around an eye, the symbol of a tropical storm (red for a hurricane).
void spiral(QPainter &p, const QColor &colour)
{
    p.save();
    p.translate(16, 16);
    p.setPen(pen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), 4.5, 4.5);
    for (int arm = 0; arm < 2; ++arm) {
        QPainterPath path;
        path.moveTo(0, -4.5);
        path.cubicTo(6, -10, 12, -8, 13, -4);
        p.drawPath(path);
        p.rotate(180);
    }
    p.restore();
}

void thermometerAt(QPainter &p, QPointF c, const QColor &colour, qreal level)
{
    p.setPen(pen(kInk, 1.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(c.x() - 2.5, c.y() - 12, 5, 14), 2.5, 2.5);
    p.drawEllipse(c + QPointF(0, 3), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c + QPointF(0, 3), 2.7, 2.7);
    const qreal top = c.y() + 1 - 11 * level;
    p.drawRect(QRectF(c.x() - 1.2, top, 2.4, c.y() + 3 - top));
}

void sky(QPainter &p, unsigned layers, bool lifted)
{
    const bool small = layers & (SmallCloud | Haze | Hot | Wisp);
    const QPointF centre = small ? QPointF(13, 13) : QPointF(16, lifted ? 12 : 16);
    const qreal r = small ? 6.5 : 7.5;
    if (layers & Sun)
        sunAt(p, centre, r);
    if (layers & Moon)
        moonAt(p, centre, r + 1.5);
    if (layers & PeekSun)
        sunAt(p, QPointF(11, 10), 4.5);
    if (layers & PeekMoon)
        moonAt(p, QPointF(11, 10), 6);
}

void clouds(QPainter &p, unsigned layers, bool lifted)
{
    const QColor fill = layers & DarkCloud ? kCloudDark : kCloudLight;
    if ((layers & SmallCloud) && (layers & DarkCloud)) {
        // Overcast: a light cloud behind the heavy one.
        cloudIn(p, QRectF(12, 4, 18, 12), kCloudLight);
        cloudIn(p, QRectF(2, 10, 24, 16), kCloudDark);
        return;
    }
    if (layers & SmallCloud)
        cloudIn(p, QRectF(13, 15, 17, 12), kCloudLight);
    else if (layers & (Cloud | DarkCloud))
        cloudIn(p, layers & Wind ? QRectF(6, 1, 21, 14) : lifted ? QRectF(3, 3, 26, 17) : QRectF(3, 8, 26, 18), fill);
}

void condition(QPainter &p, unsigned layers)
{
    const bool lifted = layers & (kFalls | Bolt | Funnel) || (layers & (Cloud | DarkCloud) && layers & Wind);
    sky(p, layers, lifted);
    if (layers & Storm)
        spiral(p, kInk);
    if (layers & Hurricane)
        spiral(p, kRed);
    if (layers & Funnel)
        funnel(p);
    clouds(p, layers, lifted);
    const qreal below = layers & (Cloud | DarkCloud) ? 20 : 6;
    if (layers & Bolt)
        boltAt(p, QPointF(15, below - 2), 0.9);
    if (layers & Wind)
        windLines(p, layers & (Cloud | DarkCloud) ? 20 : layers & Snow ? 8 : 11, layers & (Cloud | DarkCloud) ? 4.5 : 5,
                  kGrey.darker(110));
    falls(p, layers, layers & Wind && !(layers & (Cloud | DarkCloud)) ? 17 : below);
    if (layers & Fog)
        streaks(p, 8, 4, kGrey, 2.6);
    if (layers & Haze)
        streaks(p, 22, 2, QColor(0xc8, 0xa8, 0x70), 2);
    if (layers & Wisp)
        streaks(p, 24, 1, kGrey, 2.2);
    if (layers & Dust)
        dust(p);
    if (layers & Smoke)
        smoke(p);
    if (layers & Hot)
        thermometerAt(p, QPointF(25, 20), kRed, 1.0);
    if (layers & Cold) {
        flakeAt(p, QPointF(10, 12), 6, QColor(0x5a, 0x9c, 0xd8));
        thermometerAt(p, QPointF(23, 18), kBlue, 0.15);
    }
}

QImage icon(int code, bool tile)
{
    return drawn(
        [code, tile](QPainter &p) {
            p.scale(qreal(kIcon) / kSize, qreal(kIcon) / kSize);
            if (tile) {
                p.setPen(pen(QColor(0xc4, 0xca, 0xd0), 1));
                p.setBrush(Qt::white);
                p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 5, 5);
            }
            condition(p, kConditions[size_t(code)]);
        },
        kIcon, kIcon);
}

// A caption badge: a word on a rounded coloured field.
QImage badge(const QString &word, const QColor &colour)
{
    return drawn(
        [&](QPainter &p) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRoundedRect(QRectF(0.5, 0.5, 47, 19), 6, 6);
            fittedText(p, QRectF(3, 1, 42, 18), word, Qt::white, 13);
        },
        48, 20);
}

// A calendar leaf with "5" on it, heading the five-day strip.
QImage fiveDays()
{
    return drawn(
        [](QPainter &p) {
            p.setPen(pen(kInk, 1.5));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(3, 5, 34, 32), 4, 4);
            p.setPen(Qt::NoPen);
            p.setBrush(kBlue);
            p.drawRoundedRect(QRectF(3.75, 5.75, 32.5, 10), 3, 3);
            fittedText(p, QRectF(5, 5.5, 30, 10), QStringLiteral("DAYS"), Qt::white, 8);
            p.setPen(pen(kInk, 2));
            p.drawLine(QPointF(12, 2), QPointF(12, 8));
            p.drawLine(QPointF(28, 2), QPointF(28, 8));
            fittedText(p, QRectF(5, 16, 30, 20), QStringLiteral("5"), kInk, 18);
        },
        40, 40);
}

// Barometer arrows fill their tile: the page squeezes them to the trend's height.
QImage arrow(bool up)
{
    return drawn(
        [up](QPainter &p) {
            QPainterPath path;
            path.moveTo(5, up ? 0 : 10);
            path.lineTo(10, up ? 10 : 0);
            path.lineTo(0, up ? 10 : 0);
            path.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(up ? kGreen : kRed);
            p.drawPath(path);
        },
        10, 10);
}

} // namespace

std::vector<IconSpec> weatherImages()
{
    std::vector<IconSpec> set;
    const QString w = QStringLiteral("images/weather/");
    for (int code = 0; code < kWeatherCodes; ++code) {
        const QString n = QString::number(code);
        set.push_back({w + n + QStringLiteral(".gif"), [code] { return icon(code, false); }});
        set.push_back({w + n + QStringLiteral("_w.gif"), [code] { return icon(code, true); }});
    }
    set.push_back({w + QStringLiteral("current_cond.gif"), [] { return badge(QStringLiteral("Web"), kBlue); }});
    set.push_back({w + QStringLiteral("local_cond.gif"), [] { return badge(QStringLiteral("Local"), kGreen); }});
    set.push_back({w + QStringLiteral("fore.gif"), fiveDays});
    set.push_back({w + QStringLiteral("ArrowUp.gif"), [] { return arrow(true); }});
    set.push_back({w + QStringLiteral("ArrowDown.gif"), [] { return arrow(false); }});
    return set;
}

} // namespace imagegen
