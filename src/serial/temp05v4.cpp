/*
 * Sorts a firmware 4 line by its opening text and runs the handler of a kind that matches. The
 * handlers cut their fields out by fixed positions, "=", brackets or commas, since no common field
 * reading comes before them. They offer channels for registration while discovery is on, bring the
 * reading to the configured unit, calibrate it and write device text and value; rain amounts,
 * relay states and sensor-list lines are passed on to other functions. A weather block is worked
 * through from direction to rain, and its gust also feeds the high-wind device. An exception ends
 * the work on the line and is logged, but writes made before it stay.
 */
#include "serial/temp05protocol.h"
#include "serial/lineframing.h"
#include "serial/temp05v4.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "sensors/calibration.h"
#include "sensors/counters.h"
#include "sensors/errorcounters.h"
#include "sensors/readings.h"
#include "sensors/statusstrings.h"
#include "serial/boardregistration.h"
#include "serial/boardsensors.h"
#include "serial/relaystatus.h"
#include "serial/temp05common.h"
#include "serial/temp05readings.h"
#include "core/services/weatherservices.h"

#include <QStringList>
#include <cmath>

namespace {

// Numbered humidity lines register and count errors under this one identity, so only the number
// tells their channels apart.
const QString kHumidityIdentity = QStringLiteral("ED0000004FFA3026");
constexpr double kMaxWind = 200;
constexpr int kLastSensorWithPrevious = 20;

QString afterEquals(const QString &line)
{
    // Cuts at the first "=" and keeps later ones; without any the result is empty, not the whole
    // line.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

QString readingText(PluginContext &ctx, const QString &raw)
{
    // The decimal character is swapped here, before the text reaches the number conversions,
    // because the board sends a point whatever the settings say.
    QString v = raw.trimmed();
    v.replace(QLatin1Char('.'), ctx.settings.decimalCharacter);
    return v;
}

QString bracketIdentity(const QString &line)
{
    // The closing bracket is searched from the opening one on, so a stray "]" before it does no
    // harm. If either is missing the identity is empty.
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = open < 0 ? -1 : line.indexOf(QLatin1Char(']'), open);
    return close < 0 ? QString() : line.mid(open + 1, close - open - 1);
}

// The reading to fall back on after a board error. A device text with HTML
// around it gives the number in it.
QString previousTemperature(PluginContext &ctx, const QString &dc, int n)
{
    if (n > kLastSensorWithPrevious)
        return QString();
    if (!ctx.settings.usePreviousOnBadReadings)
        return QStringLiteral("0");
    return MakeNumber(ctx, StripHTML(ctx, ctx.hs->DeviceString(dc)));
}

void temperatureLine(PluginContext &ctx, const QString &line)
{
    // The number stands right behind "Sensor #", at positions 8 and 9, and still has its leading
    // zero.
    QString n = line.mid(8, 2);
    QString identity;
    // The identity is read only during discovery; otherwise it stays empty, also in the error
    // counts below. Registration gets the number as sent, before it is normalized.
    if (ctx.sensors.SensorDiscovery) {
        identity = bracketIdentity(line);
        RecordTemp05Info(ctx, identity, n, 0, ctx.settings.TemperatureHouse + NumberText(Val(n)));
    }
    LogDebug(ctx, QStringLiteral("V4 Temp05 Temp Sensor ") + n + QLatin1Char('/') + identity
                   + QStringLiteral(" Record Status = ") + BoolText(ctx.sensors.SensorDiscovery) + QLatin1Char('/')
                   + BoolText(ctx.sensors.DiscoveryRunSeen));
    n = NormalizedV4SensorNumber(n, ctx.settings.VersionAfter416OrUsingV1);
    if (n == QLatin1String("1"))
        Temp05BoardCycle(ctx);
    QString value = readingText(ctx, afterEquals(line));
    const QString dc = Temp05Device(ctx, n, 0);
    const QString previous = previousTemperature(ctx, dc, BoardSensorIndex(n));
    // Has to be read before MakeNumber reduces the text to its number. A reading that does not end
    // in "C" is treated as Fahrenheit.
    const bool celsius = value.endsWith(QLatin1Char('C'));
    // A failed reading is counted and never shown or stored: the device
    // keeps its last value.
    if (value.startsWith(QLatin1String("???"))) {
        CountTemp05Error(ctx, identity, QStringLiteral("??? Response"));
        return;
    }
    value = MakeNumber(ctx, value);
    double v = CDbl(value);
    const double limit = celsius ? 85 : 185;
    // The window is one degree wide: from 85 to below 86 in Celsius, from 185 to below 186 in
    // Fahrenheit. A real temperature of 85.4C is therefore taken for the power-on value as well.
    const bool powerOnValue = v >= limit && v < limit + 1;
    if (powerOnValue) {
        CountTemp05Error(ctx, identity, QStringLiteral("85 degree C reading"));
        v = CDbl(previous);
    }
    // The test looks at the floor: -50 is kept, while -50.5 has the floor -51 and becomes 175.5.
    if (std::floor(v) < -50)
        v += 226;
    // Calibration comes before the unit conversion, so it works in the unit the board sent.
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0)
        v = CDbl(RequireText(Calibrate(ctx, dc, NumberText(v), 0)));
    // Converts only when the board's unit and the configured one differ: 71.6F becomes 22 with
    // metricTemp on, 72.5C becomes 162.5 with it off. Otherwise the number keeps its own decimals
    // until the text is rounded.
    if (ctx.settings.metricTemp && !celsius)
        v = RoundHalfEven((v - 32) / 1.8, 1);
    else if (!ctx.settings.metricTemp && celsius)
        v = RoundHalfEven(v * 1.8 + 32, 1);
    LogDebug(ctx, QStringLiteral("V4 Temp05 Temp Sensor Save ") + dc + QStringLiteral(", ") + NumberText(v));
    QString text = NumberText(RoundHalfEven(v, ctx.settings.SignificantDigits));
    if (ctx.settings.UseHTML)
        text = RequireText(FormatHTML(ctx, 0, text));
    if (powerOnValue)
        NoteFailedReading(ctx, dc); // what it shows stands in for no reading
    else
        NoteReading(ctx, dc);
    // Value, text and time move together, and only when the text changes. The value is in whole
    // degrees: 71.6 is stored as 72, while the text keeps SignificantDigits decimals.
    if (!dc.isEmpty() && text != ctx.hs->DeviceString(dc)) {
        ctx.hs->SetDeviceValue(dc, CLng(RoundHalfEven(v, 0)));
        ctx.hs->SetDeviceString(dc, text);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
}

void showHumidity(PluginContext &ctx, const QString &dc, const QString &raw, const QString &identity,
                  const QString &errorText)
{
    // Serves only the comparison that sets the last-change time; it never replaces a failed
    // reading.
    const QString previous =
        ctx.settings.usePreviousOnBadReadings ? StripHTML(ctx, ctx.hs->DeviceString(dc)) : QStringLiteral("0");
    QString value = readingText(ctx, raw);
    if (value == QLatin1String("???")) {
        CountTemp05Error(ctx, identity, QStringLiteral("??? Response"));
        LogMessage(ctx, QStringLiteral("Humidity"), errorText);
        return; // the device keeps its last value
    }
    // Tests the start of the text, so 35.9 is dropped like 35 when IncludeHumidity35 is off.
    // Neither a reading nor an error is noted for it.
    if (value.startsWith(QLatin1String("35")) && !ctx.settings.IncludeHumidity35)
        return; // the sensor's power-on reading
    value = RequireText(CalibrateHumidity(ctx, dc, value));
    // Taken before FormatHTML wraps the text, so the device value comes from the bare calibrated
    // number.
    const QString number = MakeNumber(ctx, value);
    if (ctx.settings.UseHTML)
        value = RequireText(FormatHTML(ctx, 6, value));
    if (dc.isEmpty())
        return;
    NoteReading(ctx, dc);
    // The value goes with the text, as on firmware 5: a row takes the value
    // where the text holds no number.
    if (IsNumeric(number) && WholeNumber(number) != ctx.hs->DeviceValue(dc))
        ctx.hs->SetDeviceValue(dc, WholeNumber(number));
    ctx.hs->SetDeviceString(dc, value);
    if (value != previous)
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

void humidityOfSensor1(PluginContext &ctx, const QString &line)
{
    if (ctx.sensors.SensorDiscovery)
        RecordTemp05V4Info(ctx, QStringLiteral("01"), 6);
    // Position 10 is the blank after the "=" in "Humidity = "; readingText trims it away. These
    // lines have no identity to count errors under.
    showHumidity(ctx, Temp05Device(ctx, QStringLiteral("1"), 6), line.mid(10), QString(),
                 QStringLiteral("Sensor error"));
}

void numberedHumidity(PluginContext &ctx, const QString &line)
{
    const QString n = line.mid(10, 2);
    const QString dc = Temp05Device(ctx, n, 6);
    // Stands before the return for a missing device, since a channel without a device is just what
    // discovery has to record.
    if (ctx.sensors.SensorDiscovery)
        RecordTemp05Info(ctx, kHumidityIdentity, n, 6, dc);
    if (dc.isEmpty())
        return;
    showHumidity(ctx, dc, afterEquals(line), kHumidityIdentity, QStringLiteral("Sensor error on #") + n);
}

void versionLine(PluginContext &ctx, const QString &line)
{
    // The whole line is saved in quotes, also when no version device is set up.
    ctx.hs->SaveIniSetting(QStringLiteral("Temperature"), QStringLiteral("Temp05Version"),
                           QLatin1Char('"') + line + QLatin1Char('"'), QStringLiteral("Vorlanta.ini"));
    if (!ctx.settings.Version_Id.isEmpty()) {
        ctx.hs->SetDeviceString(ctx.settings.Version_Id, line);
        ctx.hs->SetDeviceLastChange(ctx.settings.Version_Id, ctx.now());
    }
}

void windDirection(PluginContext &ctx, const QString &item)
{
    // A failed direction is counted and leaves its device alone; the other items of the weather
    // block are still worked through.
    if (item == QLatin1String("???")) {
        CountTemp05Error(ctx, QString(), QStringLiteral("??? Response"));
        return;
    }
    if (ctx.sensors.SensorDiscovery)
        RecordTemp05V4Info(ctx, QStringLiteral("01"), 1);
    const QString dc = Temp05Device(ctx, QStringLiteral("1"), 1);
    if (dc.isEmpty())
        return;
    // The bearing of the name is the value the rows and the upload take.
    ShowWindDirection(ctx, dc, item, WindDirectionDegrees(ctx, dc, item));
}

void windSpeed(PluginContext &ctx, const QString &item)
{
    // The speed arrives already converted, so calibration works in the shown unit. An item without
    // a usable number ends here, before registration, and the device keeps what it shows.
    const std::optional<double> speed = V4WindValue(item, ctx.settings.metricWind);
    if (!speed)
        return;
    if (ctx.sensors.SensorDiscovery)
        RecordTemp05V4Info(ctx, QStringLiteral("01"), 2);
    const QString dc = Temp05Device(ctx, QStringLiteral("1"), 2);
    QString value = NumberText(*speed);
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0)
        value = RequireText(Calibrate(ctx, dc, value, 2));
    if (dc.isEmpty())
        return;
    const qint32 whole = WholeNumber(value);
    NoteReading(ctx, dc);
    // The last-change time follows the whole number: a change in the decimals alone rewrites the
    // text further down but leaves value and time.
    if (whole != ctx.hs->DeviceValue(dc)) {
        ctx.hs->SetDeviceValue(dc, whole);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
    SwitchByWindThreshold(ctx, dc, CDbl(value));
    ctx.hs->SetDeviceString(dc, ctx.settings.UseHTML ? RequireText(FormatHTML(ctx, 2, value)) : MakeNumber(ctx, value));
}

// The gust number when the item held a valid one; the high wind is raised
// only by such a gust.
std::optional<double> windGust(PluginContext &ctx, const QString &item)
{
    // Registered before the item is checked, so discovery finds the gust channel even when this
    // block holds no valid gust.
    if (ctx.sensors.SensorDiscovery)
        RecordTemp05V4Info(ctx, QStringLiteral("01"), 3);
    const std::optional<double> converted = V4WindValue(item, ctx.settings.metricWind);
    if (!converted)
        return std::nullopt;
    const QString dc = Temp05Device(ctx, QStringLiteral("1"), 3);
    QString gust = NumberText(*converted);
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0)
        gust = RequireText(Calibrate(ctx, dc, gust, 3));
    if (!dc.isEmpty()) {
        SwitchByWindThreshold(ctx, dc, CDbl(gust));
        const QString text = ctx.settings.UseHTML ? RequireText(FormatHTML(ctx, 2, gust)) : MakeNumber(ctx, gust);
        NoteReading(ctx, dc);
        if (text != ctx.hs->DeviceString(dc)) {
            ctx.hs->SetDeviceValue(dc, WholeNumber(gust));
            ctx.hs->SetDeviceString(dc, text);
            ctx.hs->SetDeviceLastChange(dc, ctx.now());
        }
    }
    // The converted and calibrated gust is returned even without a gust device, so the high wind
    // can rise without one.
    return CDbl(gust);
}

void highWind(PluginContext &ctx, double gust)
{
    const QString hw = ctx.settings.High_Wind;
    const QString old = StripHTML(ctx, ctx.hs->DeviceString(hw));
    QString h = MakeNumber(ctx, old);
    if (!IsNumeric(h)) {
        h = QStringLiteral("0");
        LogMessage(ctx, kLogSource, QStringLiteral("Reset high wind to 0 MPH from ") + old);
        ctx.hs->SetDeviceValue(hw, 0);
        ctx.hs->SetDeviceString(hw, QStringLiteral("0"));
        ctx.hs->SetDeviceLastChange(hw, ctx.now());
    }
    const double stored = CDbl(h);
    // An equal gust changes nothing. Calibration can lift a gust past the limit V4WindValue
    // applied, and once a maximum of 200 or more is stored, no later gust replaces it.
    if (stored >= kMaxWind || stored >= gust)
        return;
    ctx.hs->SetDeviceValue(hw, CLng(RoundHalfEven(gust, 0)));
    // The value is already new, but the text still holds the old maximum for the log line, so the
    // text must be written after it.
    LogMessage(ctx, QStringLiteral("high_wind"), NumberText(gust) + QStringLiteral(" MPH from ")
                                                     + StripHTML(ctx, ctx.hs->DeviceString(hw)));
    ctx.hs->SetDeviceString(hw, ctx.settings.UseHTML ? RequireText(FormatHTML(ctx, 3, NumberText(gust))) : NumberText(gust));
}

void rain(PluginContext &ctx, QString item)
{
    item.replace(QLatin1Char('.'), ctx.settings.decimalCharacter);
    if (ctx.sensors.SensorDiscovery) {
        // Both rain channels are recorded before the device test, or a board without a rain device
        // would never have them registered.
        RecordTemp05V4Info(ctx, QStringLiteral("01"), 4);
        RecordTemp05V4Info(ctx, QStringLiteral("01"), 5);
    }
    if (Temp05Device(ctx, QStringLiteral("1"), 4).isEmpty())
        return;
    // The last two characters are cut off as the unit. If 1.25 stands before them, ComputeRain
    // gets 125, the amount in hundredths.
    const double inches = CDbl(item.left(item.size() - 2).trimmed());
    ComputeRain(ctx, NumberText(inches * 100), QStringLiteral("1"), WholeNumber(ctx.settings.T05SampleInterval));
}

void weatherBlock(PluginContext &ctx, const QString &line)
{
    // The block begins behind the five "=" characters. Without a comma, as in a bare row of "=",
    // it holds no readings and is skipped.
    const QString block = line.mid(5);
    if (!block.contains(QLatin1Char(',')))
        return;
    LogDebug(ctx, QStringLiteral("V4 Temp05 Weather Sensor ") + block);
    auto item = [&](int i) { return ctx.hs->StringItem(block, i, QStringLiteral(",")); };
    // The items are numbered from 1 and have a fixed order: direction, speed, gust, rain.
    windDirection(ctx, item(1).trimmed());
    windSpeed(ctx, item(2));
    const std::optional<double> gust = windGust(ctx, item(3));
    if (!ctx.settings.High_Wind.isEmpty() && gust)
        highWind(ctx, *gust);
    // Rain comes last, so an error in its conversion leaves the wind devices already updated.
    rain(ctx, item(4));
}

} // namespace

Temp05V4Kinds ClassifyTemp05V4Line(const QString &line)
{
    Temp05V4Kinds k;
    // The opening texts exclude one another, so at most one of these six flags is set. Only
    // sensorList, judged by the second word, can be set beside one of them.
    k.temperature = line.startsWith(QLatin1String("Sensor"));
    k.humidity1 = line.startsWith(QLatin1String("Humidity = "));
    k.numberedHumidity = line.startsWith(QLatin1String("Humidity #"));
    k.version = line.startsWith(QLatin1String("TEMP05"));
    k.relay = line.startsWith(QLatin1String("Relay"));
    k.weather = line.startsWith(QLatin1String("====="));
    const QStringList parts = line.split(QLatin1Char(' '));
    // Sixteen characters is the length of a serial such as 28A1B2C3D4E5F610; the content of the
    // word is not checked.
    k.sensorList = parts.size() >= 2 && parts[1].size() == 16;
    return k;
}

QString NormalizedV4SensorNumber(const QString &number, bool versionAfter416OrUsingV1)
{
    // "05" becomes "5" and "10" stays. "00" first becomes "0", which turns into "30" when the flag
    // is off and into an empty text when it is on.
    QString n = number;
    if (n.startsWith(QLatin1Char('0')))
        n = n.mid(1, 1);
    if (!versionAfter416OrUsingV1 && n == QLatin1String("0"))
        n = QStringLiteral("30");
    if (n.startsWith(QLatin1Char('0')))
        n = n.mid(1);
    return n;
}

std::optional<double> V4WindValue(const QString &item, int metricWind)
{
    // The last three characters are cut off as the unit, so an item of three or fewer has no room
    // for a number.
    if (item.size() <= 3)
        return std::nullopt;
    const QString number = item.left(item.size() - 3).trimmed();
    if (number.isEmpty() || !IsNumeric(number))
        return std::nullopt;
    double v = CDbl(number);
    // A speed of 23 becomes 37 in mode 1 and 20 in mode 2; in other modes it keeps its decimals.
    if (metricWind == 1)
        v = RoundHalfEven(v * 1.60934398, 0);
    else if (metricWind == 2)
        v = RoundHalfEven(v / 1.152, 0);
    // The limit applies after conversion: 125 becomes 201 in mode 1 and is refused, but passes
    // when it is not converted.
    if (v >= kMaxWind)
        return std::nullopt;
    return v;
}

void TemperatureReceiveVersion4(PluginContext &ctx, const QString &received)
{
    try {
        QString line = received;
        // Logged before the line is sorted, so a line that no handler takes still shows up in the
        // debug log, with its hex form for characters that do not print.
        LogDebug(ctx, QStringLiteral("Temp05 V4: ") + line + QLatin1Char('{') + StringToHex(line) + QLatin1Char('}'));
        ++ctx.sensors.TransactionCount;
        const Temp05V4Kinds k = ClassifyTemp05V4Line(line);
        if (k.temperature)
            temperatureLine(ctx, line);
        if (k.humidity1)
            humidityOfSensor1(ctx, line);
        if (k.numberedHumidity)
            numberedHumidity(ctx, line);
        if (k.version)
            versionLine(ctx, line);
        if (k.relay) {
            // From here on the line is only the text after the "=", so the word test below looks
            // at that shortened text, while k.sensorList describes the line as received.
            line = afterEquals(line);
            DoTemp05Relay(ctx, line);
        }
        if (k.weather)
            weatherBlock(ctx, line);
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() >= 2 && parts[1].size() == 16)
            ProcessDISCommand(ctx, line);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" TemperatureReceiveVersion4:"), e);
    }
}
