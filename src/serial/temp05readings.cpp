/*
 * Turns the fields of a version 5 line into device updates for wind, rain, barometer, voltage and
 * counters. A handler looks up its device codes, offers them for registration, then converts,
 * calibrates and formats the reading before the host device is written; rain and counter values go
 * to the Compute functions instead. A gust or second voltage the line did not bring is noted as
 * failed, so an old device text does not pass for a reading of this cycle. Errors are not caught
 * here: one ends the handler and leaves earlier writes standing.
 */
#include "serial/temp05readings.h"

#include "core/constanttables.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/calibration.h"
#include "sensors/counters.h"
#include "sensors/readings.h"
#include "sensors/statusstrings.h"
#include "serial/boardregistration.h"
#include "serial/temp05common.h"
#include "settings/sensormapformat.h"
#include "settings/settingskeys.h"

#include <QList>
#include <algorithm>

namespace {

const QString kBoard1 = QStringLiteral("1");
// Voltage lines are dropped on a host whose version number is below this; 16100 itself passes.
constexpr int kVoltageHostVersion = 16100;
// Replaces the serial of a voltage line numbered "00", so registration gets a fixed identity
// whatever the brackets held.
const QString kInternalConverter = QStringLiteral("Internal_ADC__00");

// The conversions fail only with a logged error; the device then keeps its
// last reading.
QString calibrated(PluginContext &ctx, const QString &dc, const QString &value, int type)
{
    // With an empty calibration table the text passes through untouched and unchecked, so callers
    // still have to turn it into a number.
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0)
        return RequireText(Calibrate(ctx, dc, value, type));
    return value;
}

QString shown(PluginContext &ctx, int type, const QString &value, const QString &plain)
{
    return ctx.settings.UseHTML ? RequireText(FormatHTML(ctx, type, value)) : plain;
}

// The board reports miles per hour.
QString windUnit(PluginContext &ctx, const QString &speed)
{
    // Mode 1 gives whole kilometres per hour, 10 becoming 16; mode 2 divides by 1.152, 10 becoming
    // 9. In the default mode the text is neither converted nor rounded.
    switch (ctx.settings.metricWind) {
    case 1:
        return NumberText(RoundHalfEven(double(CSng(MakeNumber(ctx, speed))) * 1.60934398, 0));
    case 2:
        return NumberText(RoundHalfEven(double(CSng(MakeNumber(ctx, speed))) / 1.152, 0));
    default:
        return speed;
    }
}

// The highest-gust device only ever rises.
void raiseHighWind(PluginContext &ctx, const QString &gust)
{
    const QString hw = ctx.settings.High_Wind;
    // The maximum is read back from the device text, with HTML stripped, since the device value
    // holds only a whole number. A text that yields no number is reset to 0 first, so the
    // comparison below has something to work on.
    QString h = MakeNumber(ctx, StripHTML(ctx, ctx.hs->DeviceString(hw)));
    if (!IsNumeric(h)) {
        h = QStringLiteral("0");
        LogMessage(ctx, kLogSource, QStringLiteral("Reset high wind to 0 MPH from ")
                                                        + StripHTML(ctx, ctx.hs->DeviceString(hw)));
        ctx.hs->SetDeviceValue(hw, 0);
        ctx.hs->SetDeviceString(hw, QStringLiteral("0"));
        ctx.hs->SetDeviceLastChange(hw, ctx.now());
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Reset high wind to 0 from ") + StripHTML(ctx, ctx.hs->DeviceString(hw)));
    }
    NoteReading(ctx, hw); // the highest gust stands, raised or not
    if (CDbl(h) >= CDbl(gust))
        return;
    // Logged before the writes, because the old maximum comes from the device text they replace.
    LogMessage(ctx, QStringLiteral("high_wind"),
               gust + QStringLiteral(" MPH from ") + StripHTML(ctx, ctx.hs->DeviceString(hw)));
    ctx.hs->SetDeviceValue(hw, WholeNumber(gust));
    ctx.hs->SetDeviceString(hw, shown(ctx, 3, gust, MakeNumber(ctx, gust)));
    ctx.hs->SetDeviceLastChange(hw, ctx.now());
}

// The gust part of a wind line ("23 Gust=31"): shown on g, or reset to 0
// when the board sent none (unless the previous reading is to be kept).
void showGust(PluginContext &ctx, const QString &raw, const QString &g)
{
    // "23 Gust=31" yields "31". A line without "=", with nothing after it or with a text that is
    // no number takes the branch without a gust.
    const qsizetype eq = raw.indexOf(QLatin1Char('='));
    const QString text = eq < 0 ? QString() : raw.mid(eq + 1).trimmed();
    if (eq < 0 || text.isEmpty() || !IsNumeric(text)) {
        // No gust in this line: nothing of this cycle stands for it.
        NoteFailedReading(ctx, g);
        if (!ctx.settings.usePreviousOnBadReadings && ctx.hs->DeviceValue(g) != 0) {
            ctx.hs->SetDeviceString(g, QStringLiteral("0"));
            ctx.hs->SetDeviceValue(g, 0);
        }
        return;
    }
    // The gust is converted before it is calibrated, so a calibration for type 3 works in the unit
    // that is shown.
    const QString gust = calibrated(ctx, g, windUnit(ctx, text), 3);
    if (g.isEmpty())
        return;
    SwitchByWindThreshold(ctx, g, CDbl(gust));
    const QString gtext = shown(ctx, 3, gust, NumberText(RoundHalfEven(CDbl(gust), 0)));
    NoteReading(ctx, g); // also when the text stays: the upload and the row take it
    // Plain texts are compared after rounding: 31.2 following 30.8 is "31" both times and writes
    // nothing.
    if (gtext != ctx.hs->DeviceString(g)) {
        ctx.hs->SetDeviceString(g, gtext);
        ctx.hs->SetDeviceValue(g, WholeNumber(gust));
        ctx.hs->SetDeviceLastChange(g, ctx.now());
    }
    // Stands outside the text comparison, so the maximum is checked on an unchanged gust text too,
    // and with the unrounded gust.
    if (!ctx.settings.High_Wind.isEmpty())
        raiseHighWind(ctx, gust);
}

int sampleInterval(const PluginContext &ctx)
{
    return WholeNumber(ctx.settings.T05SampleInterval);
}

// An entry that is present but blank counts as absent, since only the text of the setting is
// tested.
bool hasDevicesEntry(PluginContext &ctx, const QString &key)
{
    return !ctx.hs->GetIniSetting(QString::fromLatin1(sensormap::DevicesSection), key, QString(),
                                  QString::fromLatin1(settingskeys::ProductIni))
                .isEmpty();
}

} // namespace

void RegisterBoardChannel(PluginContext &ctx, const Temp05V5Line &f, int type, const QString &dc)
{
    if (ctx.sensors.SensorDiscovery)
        RecordTemp05Info(ctx, f.serial, f.number, type, dc);
}

QString WindDirectionDegrees(PluginContext &ctx, const QString &dc, const QString &direction)
{
    // The position in the table is the bearing: index 1 gives 22.5 and index 4 gives 90, so the
    // order of the names must not change. The match is exact, including case.
    for (size_t i = 0; i < tables::CompassName.size(); ++i)
        if (direction == QLatin1String(tables::CompassName[i]))
            return calibrated(ctx, dc, NumberText(double(i) * 22.5), 1);
    if (!direction.isEmpty() && IsNumeric(direction))
        return calibrated(ctx, dc, NumberText(CDbl(direction)), 1);
    // An unknown text skips calibration, so the result stays 0 whatever the calibration table
    // holds.
    return QStringLiteral("0");
}

void ShowWindDirection(PluginContext &ctx, const QString &dc, const QString &direction, const QString &degrees)
{
    if (dc.isEmpty())
        return;
    NoteReading(ctx, dc);
    const qint32 value = WholeNumber(degrees);
    // A calibrated direction's text tells the bearing the value holds, not
    // the one of the name the board sent.
    const QString bearing = ctx.sensors.CalibrationTable.CalibrationCount > 0 ? NumberText(value) : QString();
    const QString text = ctx.settings.UseHTML ? RequireText(FormatWindDirection(ctx, direction, bearing)) : direction;
    // The rows and the upload take the direction from the value, never from
    // the text: a smoothed bearing moves under an unchanged compass name.
    if (value != ctx.hs->DeviceValue(dc))
        ctx.hs->SetDeviceValue(dc, value);
    // The last-change time follows the text alone. With plain texts, a bearing moving from 20 to
    // 24 degrees under the same name has updated the value above and leaves the time as it was.
    if (text == ctx.hs->DeviceString(dc))
        return;
    ctx.hs->SetDeviceString(dc, text);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

void Temp05WindDirection(PluginContext &ctx, const Temp05V5Line &f)
{
    const QString dc = Temp05Device(ctx, kBoard1, 1);
    RegisterBoardChannel(ctx, f, 1, dc);
    if (ctx.settings.DebugLog && !dc.isEmpty())
        LogMessage(ctx, QString::fromLatin1(kDebugSource),
                   QStringLiteral("V5 Temp05 to HS Current ") + dc + QLatin1Char('=') + ctx.hs->DeviceString(dc)
                       + QStringLiteral(", New=") + f.value);
    ShowWindDirection(ctx, dc, f.value, WindDirectionDegrees(ctx, dc, f.value));
}

void Temp05WindSpeed(PluginContext &ctx, const Temp05V5Line &f)
{
    const QString dc = Temp05Device(ctx, kBoard1, 2);
    const QString g = Temp05Device(ctx, kBoard1, 3);
    RegisterBoardChannel(ctx, f, 2, dc);
    RegisterBoardChannel(ctx, f, 3, g);
    const QString raw = f.value;
    // The speed is what stands before the first blank: "23 Gust=31" gives "23". The whole text
    // goes to showGust for the other half.
    QString speed = raw.section(QLatin1Char(' '), 0, 0);
    // The speed is calibrated in the board's miles per hour and converted afterwards, so a
    // calibration for type 2 has to be given in that unit.
    speed = windUnit(ctx, calibrated(ctx, dc, speed, 2));
    const QString n = MakeNumber(ctx, speed);
    SwitchByWindThreshold(ctx, dc, Val(speed));
    const QString text = shown(ctx, 2, speed, n);
    showGust(ctx, raw, g);
    Temp05DeviceUpdate(ctx, dc, text, n);
}

void Temp05Rain(PluginContext &ctx, const Temp05V5Line &f)
{
    RegisterBoardChannel(ctx, f, 4, Temp05Device(ctx, kBoard1, 4));
    RegisterBoardChannel(ctx, f, 5, Temp05Device(ctx, kBoard1, 5));
    // ComputeRain gets the count in hundredths: a reading of 1.25 is passed on as 125.
    const QString count = NumberText(float(CSng(MakeNumber(ctx, f.value)) * 100.0f));
    ComputeRain(ctx, count, kBoard1, sampleInterval(ctx));
}

void Temp05Barometer(PluginContext &ctx, const Temp05V5Line &f)
{
    const QString dc = Temp05Device(ctx, f.number, 8);
    const QString trend = Temp05Device(ctx, f.number, 9);
    RegisterBoardChannel(ctx, f, 8, dc);
    RegisterBoardChannel(ctx, f, 9, trend);
    // ComputeBarometer sees the reading before calibration, together with the trend device;
    // calibration applies only to the text it returns.
    QString text = RequireText(ComputeBarometer(ctx, trend, f.value, ctx.settings.T05SampleInterval));
    text = calibrated(ctx, dc, text, 8);
    const QString n = MakeNumber(ctx, text);
    Temp05DeviceUpdate(ctx, dc, shown(ctx, 8, text, n), n);
}

void Temp05Voltage(PluginContext &ctx, const Temp05V5Line &line)
{
    if (ctx.core.HostVersionNumber < kVoltageHostVersion)
        return;
    Temp05V5Line f = line;
    if (f.number == QLatin1String("00")) {
        // The board's own converter takes the last board sensor number.
        f.number = QString::number(SensorState::BoardSensors - 1);
        f.serial = kInternalConverter;
    }
    const QString dc = Temp05Device(ctx, f.number, 20);
    const QString dc2 = Temp05Device(ctx, f.number, 21);
    RegisterBoardChannel(ctx, f, 20, dc);
    // A line numbered 100 offers only its first voltage for registration.
    if (f.number != QLatin1String("100"))
        RegisterBoardChannel(ctx, f, 21, dc2);
    // An empty value shows these zeros on the first device and leaves the second one alone.
    QString first = QStringLiteral("0");
    QString firstHundredths = QStringLiteral("0");
    if (!f.value.isEmpty()) {
        // "4.98V5.02V" splits into "4.98", "5.02" and an empty tail, but "4.98V" also gives two
        // parts, the second one empty. The number of parts is therefore not enough, and the second
        // must hold a digit.
        const QStringList parts = f.value.split(QLatin1Char('V'));
        // A line with one voltage ("4.98V") brought no second one: that
        // device keeps what it shows, and has no reading of this cycle.
        const bool secondSent = parts.size() >= 2
                                && std::any_of(parts[1].cbegin(), parts[1].cend(), [](QChar c) { return c.isDigit(); });
        if (!secondSent)
            NoteFailedReading(ctx, dc2);
        if (secondSent && !dc2.isEmpty()) {
            const QString second = MakeNumber(ctx, parts[1]);
            // The device value holds hundredths and the text volts: "5.02" is stored as 502.
            // Rounding removes the tail of the single-precision product before the conversion to a
            // whole number.
            const qint32 hundredths = CLng(RoundHalfEven(double(CSng(second) * 100.0f), 0));
            const QString secondText = shown(ctx, 20, second, second);
            NoteReading(ctx, dc2);
            if (secondText != ctx.hs->DeviceString(dc2)) {
                ctx.hs->SetDeviceString(dc2, secondText);
                ctx.hs->SetDeviceValue(dc2, hundredths);
                ctx.hs->SetDeviceLastChange(dc2, ctx.now());
            }
        }
        first = MakeNumber(ctx, parts[0]);
        firstHundredths = NumberText(RoundHalfEven(double(CSng(first) * 100.0f), 0));
    }
    // The Voltage device shows the plain number, also with HTML texts on.
    Temp05DeviceUpdate(ctx, dc, first, firstHundredths);
}

QList<CounterReading> CounterReadings(const QString &value, bool hasWattage, bool hasLightning, bool hasWater)
{
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    // A wattage entry wins over a lightning entry; without either the first count is water flow.
    const int firstType = hasWattage ? 31 : hasLightning ? 33 : 29;
    QList<CounterReading> readings{{firstType, comma < 0 ? value : value.left(comma)}};
    // "120,45" with only the wattage entry gives 31 for 120 and 33 for 45; with the water entry as
    // well, 45 becomes 29. Lightning first is followed by 29. When the first count is already
    // water flow, the second is dropped.
    if (comma >= 0 && firstType != 29)
        readings.append({firstType == 31 && !hasWater ? 33 : 29, value.mid(comma + 1)});
    return readings;
}

void Temp05Lightning(PluginContext &ctx, const Temp05V5Line &f)
{
    const bool has7 = hasDevicesEntry(ctx, f.serial + QLatin1Char('7'));
    const bool hasL = hasDevicesEntry(ctx, f.serial + QLatin1Char('L'));
    const bool hasN = hasDevicesEntry(ctx, f.serial + QLatin1Char('N'));
    for (const CounterReading &r : CounterReadings(f.value, has7, hasL, hasN)) {
        RegisterBoardChannel(ctx, f, r.type, Temp05Device(ctx, f.number, r.type));
        // A counter kind takes two channels, its type and the next number, as 29 and 30, so both
        // are offered for registration.
        RegisterBoardChannel(ctx, f, r.type + 1, Temp05Device(ctx, f.number, r.type + 1));
        const QString count = MakeNumber(ctx, r.count);
        const int interval = sampleInterval(ctx);
        if (r.type == 29)
            ComputeGallon(ctx, count, f.number, interval);
        else if (r.type == 31)
            ComputeWattage(ctx, count, f.number, interval);
        else
            ComputeLightning(ctx, count, f.number, interval);
    }
}
