/*
 * Turns a sensor reading into the HTML cell shown on its device and writes that, or the plain
 * text, to the host together with a numeric value. The sensor type picks a table row, whose image,
 * text and unit rules drive imageName, valueText and unitText; formatReading joins their results.
 * ShowAnalogReading leads a reading through number, formatting and WriteAnalogDevice, which leaves
 * the device alone while its string stays the same. Formatting errors are logged and become an
 * empty optional, while an overflow in the write functions is thrown to the caller.
 */
#include "sensors/statusstrings.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/valueclasses.h"
#include "core/vbconvert.h"
#include "sensors/readings.h"
#include "sensors/sensorlocal.h"

#include <array>
#include <cmath>
#include <limits>

using sensorlocal::NumberOf;

namespace {

const QChar kDegreeSign(0xB0);
// Compass names in the order of their bearings; the 17th closes the circle.
constexpr std::array<const char *, 17> kCompassName{
    "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW", "N"};
constexpr const char *kBlank1 = "<img alt = ' ' src='/images/sensors/blank1.gif'>";

enum class Img {
    Fixed,       // the row's name
    ZeroBlank,   // the row's name, sensors/blank3 when n is "0"
    RateOn,      // "src='on" when n is not "0", else sensors/blank3
    Temperature, // temperatures/<whole part>, cold, hot; or the caller's image
    Thermostat,  // thermostats/<whole part>; or the caller's image
    WindDir,     // sensors/<value>
    Baro,        // rising / steady / falling by the barometer trend
    Trend,       // rising / steady / falling by the whole part of n
    OnOff,       // sensors/OFF when n is 0, else sensors/ON
};

enum class Text {
    Plain,       // v
    PlainUnit,   // v, unit
    Number,      // n
    NumberUnit,  // n, optional spacer, unit
    Rate,        // prefix when n is not "0", n (rounded when asked and not 0), spacer, unit
    Barometer,   // n rounded, spacer, unit
    Temperature, // n, degree sign, C/F; empty with OnlyTemperatureIcon
    Thermostat,  // n, degree sign, C/F
    WindDir,     // v and degree sign, or " (degrees°)" for a compass name
    Discrete,    // v; empty with OnlyTemperatureIcon
};

// Rain also serves the water flow rows, so metricRain picks between liter and gal there. For Wind
// the row's two unit texts are not read: unitText holds its own three.
enum class Unit { None, Fixed, Rain, Baro, Wind };

struct Row
{
    // Carries the closing quote of the alt attribute that formatReading opens, so a new row must
    // end its text with one too.
    const char *alt;
    Img img;
    const char *imageName;
    Text text;
    Unit unit;
    const char *metric; // unit when the metric setting is on (or the fixed unit)
    const char *other;  // unit otherwise
    bool spacer;
    const char *prefix;
    // Read by Text::Rate only, like prefix; without it the number text is shown as it came.
    bool roundRate;
};

constexpr Row kOther{"Other'", Img::Fixed, "sensors/blank3", Text::Plain, Unit::None, "", "", false, "", false};

// The position is the sensor type, so rows must keep their order. A row left out at the end would
// still compile, but with null text pointers.
constexpr std::array<Row, 35> kRows{{
    /* 0 */ {"Temperature'", Img::Temperature, "", Text::Temperature, Unit::None, "", "", false, "", false},
    /* 1 */ {"Wind Dir'", Img::WindDir, "", Text::WindDir, Unit::None, "", "", false, "", false},
    /* 2 */ {"Wind Gust'", Img::Fixed, "sensors/WindSpeed", Text::NumberUnit, Unit::Wind, " km/h", " mph", true, "", false},
    /* 3 */ {"Wind Gust'", Img::Fixed, "sensors/WindSpeed", Text::NumberUnit, Unit::Wind, " km/h", " mph", true, "", false},
    /* 4 */ {"Rainfall'", Img::ZeroBlank, "sensors/rain", Text::NumberUnit, Unit::Rain, " mm", " in", true, "", false},
    /* 5 */ {"Rain Rate'", Img::RateOn, "", Text::Rate, Unit::Rain, " mm/day", " in/day", true, "Raining at ", true},
    /* 6 */ {"Humidity'", Img::Fixed, "sensors/humidity", Text::NumberUnit, Unit::Fixed, "%", "%", false, "", false},
    /* 7 */ kOther,
    /* 8 */ {"Barometer'", Img::Baro, "", Text::Barometer, Unit::Baro, " mbar", " inHg", true, "", false},
    /* 9 */ {"Baro Trend'", Img::Trend, "", Text::Rate, Unit::Baro, " mbar/Hr", " inHg/Hr", true, "", true},
    /* 10 */ kOther,
    /* 11 */ {"Discrete'", Img::OnOff, "", Text::Discrete, Unit::None, "", "", false, "", false},
    /* 12 */ {"Discrete'", Img::OnOff, "", Text::Discrete, Unit::None, "", "", false, "", false},
    /* 13 */ {"UV Index'", Img::Fixed, "weather/32", Text::Plain, Unit::None, "", "", false, "", false},
    /* 14 */ {"Visibility'", Img::Fixed, "weather/20", Text::Plain, Unit::None, "", "", false, "", false},
    /* 15 */ kOther,
    /* 16 */ kOther,
    /* 17 */ kOther,
    /* 18 */ kOther,
    /* 19 */ kOther,
    /* 20 */ {"Voltage'", Img::Fixed, "sensors/voltage", Text::PlainUnit, Unit::Fixed, " v", " v", false, "", false},
    /* 21 */ {"Voltage'", Img::Fixed, "sensors/voltage", Text::Plain, Unit::None, "", "", false, "", false},
    /* 22 */ {"Thermostat'", Img::Thermostat, "", Text::Thermostat, Unit::None, "", "", false, "", false},
    /* 23 */ {"Humidity'", Img::Fixed, "sensors/humidity", Text::Number, Unit::None, "", "", false, "", false},
    /* 24 */ {"Minutes'", Img::Fixed, "clockW", Text::Plain, Unit::None, "", "", false, "", false},
    /* 25 */ {"Status'", Img::Fixed, "sensors/blank3", Text::Plain, Unit::None, "", "", false, "", false},
    /* 26 */ {"Rainfall'", Img::ZeroBlank, "sensors/rain", Text::NumberUnit, Unit::Rain, " mm", " in", true, "", false},
    /* 27 */ {"Temperature'", Img::Temperature, "", Text::Temperature, Unit::None, "", "", false, "", false},
    /* 28 */ {"Text'", Img::Fixed, "sensors/blank3", Text::Plain, Unit::None, "", "", false, "", false},
    /* 29 */ {"Water Flow'", Img::Fixed, "sensors/Water", Text::NumberUnit, Unit::Rain, " liter", " gal", false, "", false},
    /* 30 */ {"Water Flow Rate'", Img::RateOn, "", Text::Rate, Unit::Rain, " liter/hr", " gal/hr", true, "Running at ", false},
    /* 31 */ {"Wattage'", Img::Fixed, "sensors/Lightning", Text::Number, Unit::None, "", "", false, "", false},
    /* 32 */ {"Wattage Rate'", Img::RateOn, "", Text::Rate, Unit::Fixed, " watt/hr", " watt/hr", true, "Use at ", false},
    /* 33 */ {"Lightning'", Img::Fixed, "sensors/Lightning", Text::Plain, Unit::None, "", "", false, "", false},
    /* 34 */ {"Lightning Rate'", Img::RateOn, "", Text::Rate, Unit::Fixed, " /hr", " /hr", true, "Strikes at ", true},
}};

// An image name made from outside text keeps letters, digits and "_" only
// (a caller's image may also name a folder with "/").
QString safeImageName(const QString &name, bool allowFolders)
{
    // Other characters are replaced, not dropped: "-5" becomes "_5" and "a.b" becomes "a_b", so
    // image files must be named that way. A quote left in would end the src attribute early.
    QString s = name;
    for (QChar &c : s) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                        || (allowFolders && c == QLatin1Char('/'));
        if (!ok)
            c = QLatin1Char('_');
    }
    return s;
}

struct Reading
{
    const PluginContext &ctx;
    QString v; // the value as given
    // Never empty: formatReading puts "0" here when the value yields no number text.
    QString n; // its number text
    QString bearing = {}; // a wind direction's degrees when they are not v's own (calibrated)

    // The number's value, read only where a row needs it.
    double number() const
    {
        // NumberOf already throws beyond the double range; the check below also stops NaN, which
        // would slip through the comparisons in imageName. Either throw ends in formatReading's
        // catch, so the whole cell is given up.
        const double x = NumberOf(ctx, n);
        if (!std::isfinite(x))
            throw VbError(VbError::Overflow);
        return x;
    }
    // Whole part, rounded down, as text.
    QString whole() const { return NumberText(std::floor(number())); }
    QString rounded() const { return NumberText(RoundHalfEven(number(), 2)); }
    // Compares the text, not the value: "0.0" would not count as zero here, although number()
    // gives 0 for it.
    bool isZeroText() const { return n == QLatin1String("0"); }
};

QString imageName(const PluginContext &ctx, const Row &row, const Reading &r, const QString &image)
{
    switch (row.img) {
    case Img::Fixed:
        return QString::fromLatin1(row.imageName);
    case Img::ZeroBlank:
    case Img::RateOn:
        // formatReading calls this for RateOn only when n is "0", so the empty image name of those
        // rows is never used.
        return r.isZeroText() ? QStringLiteral("sensors/blank3") : QString::fromLatin1(row.imageName);
    case Img::Temperature:
        // The caller's image is taken before the number is read, so a number out of range cannot
        // fail the cell here.
        if (!image.isEmpty())
            return safeImageName(image, true);
        // Both limits are exclusive, so whole-degree images are needed from -59 to 200: 200 still
        // has its own, 200.5 is hot and -59.5 is cold. Rounding down makes -0.5 use the image of
        // -1, named "_1".
        if (r.number() < -59)
            return QStringLiteral("temperatures/cold");
        if (r.number() > 200)
            return QStringLiteral("temperatures/hot");
        return QStringLiteral("temperatures/") + safeImageName(r.whole(), false);
    case Img::Thermostat:
        if (!image.isEmpty())
            return safeImageName(image, true);
        // No cold or hot limits apply here, so any whole number can become an image name.
        return QStringLiteral("thermostats/") + safeImageName(r.whole(), false);
    case Img::WindDir:
        return QStringLiteral("sensors/") + safeImageName(r.v, false);
    case Img::Baro: {
        // The picture follows the shared trend, not the pressure being formatted, so the trend
        // must be up to date before the barometer is shown.
        const float t = ctx.sensors.BaroTrend;
        return QStringLiteral("sensors/") + (t > 0 ? "rising" : t == 0 ? "steady" : "falling");
    }
    case Img::Trend: {
        // Rounding down is not symmetric: 0.9 gives 0 and shows steady, while -0.1 gives -1 and
        // shows falling.
        const double w = std::floor(r.number());
        return QStringLiteral("sensors/") + (w > 0 ? "rising" : w == 0 ? "steady" : "falling");
    }
    case Img::OnOff:
        return r.number() == 0 ? QStringLiteral("sensors/OFF") : QStringLiteral("sensors/ON");
    }
    return QString();
}

QString unitText(const PluginContext &ctx, const Row &row)
{
    const auto &s = ctx.settings;
    switch (row.unit) {
    case Unit::None:
        return QString();
    case Unit::Fixed:
        return QString::fromLatin1(row.metric);
    case Unit::Rain:
        return QString::fromLatin1(s.metricRain ? row.metric : row.other);
    case Unit::Baro:
        return QString::fromLatin1(s.metricBaro ? row.metric : row.other);
    case Unit::Wind:
        return s.metricWind == 1 ? QStringLiteral(" km/h") : s.metricWind == 2 ? QStringLiteral(" knots") : QStringLiteral(" mph");
    }
    return QString();
}

QString degreesText(const PluginContext &ctx, const Reading &r)
{
    // The setting picks the letter only; nothing is converted, so the value must already be in
    // that unit.
    return r.n.toHtmlEscaped() + kDegreeSign + (ctx.settings.metricTemp ? QLatin1Char('C') : QLatin1Char('F'));
}

QString windDirText(const Reading &r)
{
    // A numeric direction shows its own degrees unless the caller gave a bearing, which then
    // replaces them.
    if (IsNumeric(r.v))
        return (r.bearing.isEmpty() ? r.v : r.bearing).toHtmlEscaped() + kDegreeSign;
    for (int i = 0; i < int(kCompassName.size()); ++i) {
        if (r.v != QLatin1String(kCompassName[size_t(i)]))
            continue;
        // Entries lie 22.5 degrees apart and halves round to even: NNE (22.5) shows 22, ENE (67.5)
        // shows 68. "N" matches entry 0 first and so shows 0, not 360.
        const QString degrees = r.bearing.isEmpty() ? NumberText(RoundHalfEven(i * 22.5, 0)) : r.bearing.toHtmlEscaped();
        return QStringLiteral(" (") + degrees + kDegreeSign + QLatin1Char(')');
    }
    // The match is exact, letter case included; any other text leaves the cell with its image
    // alone.
    return QString();
}

QString valueText(const PluginContext &ctx, const Row &row, const Reading &r)
{
    const QString spacer = row.spacer ? QString::fromLatin1(kBlank1) : QString();
    switch (row.text) {
    case Text::Plain:
        return r.v.toHtmlEscaped();
    case Text::PlainUnit:
        return r.v.toHtmlEscaped() + unitText(ctx, row);
    case Text::Number:
        return r.n.toHtmlEscaped();
    case Text::NumberUnit:
        return r.n.toHtmlEscaped() + spacer + unitText(ctx, row);
    case Text::Rate: {
        const QString prefix = r.isZeroText() ? QString() : QString::fromLatin1(row.prefix);
        // The value is read only for rows that round, so the others cannot overflow here. With
        // type 5, "1.236" becomes "Raining at 1.24" and the unit, while a zero keeps its text.
        const QString number = (row.roundRate && r.number() != 0) ? r.rounded() : r.n.toHtmlEscaped();
        return prefix + number + spacer + unitText(ctx, row);
    }
    case Text::Barometer:
        return r.rounded() + spacer + unitText(ctx, row);
    case Text::Temperature:
        // The icon-only setting empties this text and the Discrete one; a thermostat keeps its
        // degrees.
        return ctx.settings.OnlyTemperatureIcon ? QString() : degreesText(ctx, r);
    case Text::Thermostat:
        return degreesText(ctx, r);
    case Text::WindDir:
        return windDirText(r);
    case Text::Discrete:
        return ctx.settings.OnlyTemperatureIcon ? QString() : r.v.toHtmlEscaped();
    }
    return QString();
}

} // namespace

namespace {

std::optional<QString> formatReading(PluginContext &ctx, int sensorType, const QString &value, const QString &image,
                                     const QString &bearing)
{
    try {
        // "ON" in any letter case counts as 1, which gives an on/off row its ON image; v keeps the
        // original text for display.
        const QString n = value.toUpper() == QLatin1String("ON") ? QStringLiteral("1") : MakeNumber(ctx, value);
        const Reading r{ctx, value, n.isEmpty() ? QStringLiteral("0") : n, bearing};
        // The range check comes before the index because the type is the caller's; a negative or
        // too large one gets the neutral row.
        const Row &row = (sensorType >= 0 && sensorType < int(kRows.size())) ? kRows[size_t(sensorType)] : kOther;

        FastString out;
        out.Add("<table><td><img alt='");
        out.Add(row.alt);
        if (row.img == Img::RateOn && !r.isZeroText())
            out.Add("src='on");
        else
            out.Add(QStringLiteral(" src='/images/") + imageName(ctx, row, r, image));
        // The src quote is still open here and the font element closed below is not opened in this
        // function, so this setting has to supply both.
        out.Add(ctx.settings.IconHTML);
        out.Add(valueText(ctx, row, r));
        out.Add("</font></td></table>");
        return out.value();
    } catch (const std::exception &e) {
        // No partial cell gets out: the text built so far is dropped, and ShowAnalogReading turns
        // the empty result into Failed.
        LogMessage(ctx, kLogSource, QStringLiteral("FormatHTML:"), e);
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> FormatHTML(PluginContext &ctx, int sensorType, const QString &value, const QString &image)
{
    return formatReading(ctx, sensorType, value, image, QString());
}

std::optional<QString> FormatWindDirection(PluginContext &ctx, const QString &value, const QString &bearing)
{
    // Type 1 is the wind direction row. A value "NE" with bearing "50" keeps the NE image but
    // shows 50 degrees instead of 45.
    return formatReading(ctx, 1, value, QString(), bearing);
}

std::optional<qint32> HundredthsValue(double number)
{
    // 21.37 becomes 2137. The result must fit 32 bits, so numbers beyond about 21.4 million either
    // way give nothing. NaN needs the explicit finite test, as it passes both comparisons.
    const double v = RoundHalfEven(number * 100.0, 0);
    if (!std::isfinite(v) || v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return std::nullopt;
    return qint32(v);
}

DeviceWrite WriteAnalogDevice(PluginContext &ctx, const QString &dc, const QString &shown, double number)
{
    // Comes before the comparison so that a reading equal to the last one is noted too.
    NoteReading(ctx, dc);
    // Only the string is compared: a change too small to alter the display leaves the stored value
    // and the last-change time as they were.
    if (shown == ctx.hs->DeviceString(dc))
        return DeviceWrite::Unchanged;
    // Converted before the first write, so an overflow throws with value, string and time all
    // untouched.
    const auto value = HundredthsValue(number);
    if (!value)
        throw VbError(VbError::Overflow);
    ctx.hs->SetDeviceValue(dc, *value);
    ctx.hs->SetDeviceString(dc, shown);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
    return DeviceWrite::Written;
}

DeviceWrite ShowAnalogReading(PluginContext &ctx, const QString &dc, int sensorType, const std::optional<QString> &plain)
{
    if (!plain)
        return DeviceWrite::Failed;
    // Taken from the plain text, since the HTML built next holds other digits, such as those in
    // image names. It runs outside any try block here, so an overflow reaches the caller. For
    // "21.5" the device value becomes 2150.
    const double number = NumberOf(ctx, MakeNumber(ctx, *plain));
    const std::optional<QString> shown = ctx.settings.UseHTML ? FormatHTML(ctx, sensorType, *plain) : plain;
    // Returning here skips WriteAnalogDevice, so a reading that could not be formatted is not
    // noted and the device keeps what it showed.
    if (!shown)
        return DeviceWrite::Failed;
    return WriteAnalogDevice(ctx, dc, *shown, number);
}
