#include "sensors/counters.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/sensorlocal.h"
#include "sensors/statusstrings.h"
#include "sensors/readings.h"

#include <QDate>
#include <array>

using sensorlocal::NumberOf;

namespace {

const QString kDebug = QStringLiteral("Vorlanta Debug");
const QString kIniFile = QStringLiteral("Vorlanta.ini");

// A single-precision setting as the double it shows (0.1, not 0.1000000015).
double single(float f) { return NumberText(f).toDouble(); }

// Rates are single-precision quantities; their texts have 7 digits at most.
QString rateText(double rate) { return NumberText(float(rate)); }

// The date of a history entry: ours, or one of the forms older versions
// wrote (the US general date, with or without a time, and the dotted form).
QDateTime parseHistoryDate(const QString &text)
{
    const QString t = text.trimmed();
    static const char *const withTime[] = {
        "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm", "M/d/yyyy h:mm:ss AP",
        "M/d/yyyy h:mm AP",    "M/d/yyyy H:mm:ss",    "M/d/yyyy H:mm",    "d.M.yyyy H:mm:ss",
        "d.M.yyyy H:mm",
    };
    for (const char *f : withTime) {
        const QDateTime dt = QLocale::c().toDateTime(t, QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    for (const char *f : {"yyyy-MM-dd", "M/d/yyyy", "d.M.yyyy"}) {
        const QDate d = QLocale::c().toDate(t, QString::fromLatin1(f));
        if (d.isValid())
            return d.startOfDay();
    }
    return QDateTime();
}

// The one form this version writes: unambiguous whatever the locale.
QString historyDate(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// One kind of counter: its total type (the rate device is the next type),
// the rate weight, and the factor and decimals of the shown total. The
// rate is scaled by the same factor as the total.
struct CounterKind
{
    int totalType;
    float SettingsVars::*weight; // none: the instant rate is shown unsmoothed
    bool perDay;                 // rain rates are per day, the others per hour
    double (*factor)(const SettingsVars &);
    int (*decimals)(const SettingsVars &);
};

constexpr std::array<CounterKind, 4> kKinds{{
    {4, &SettingsVars::RainCalibrationRate, true,
     [](const SettingsVars &s) { return single(s.RainCalibration) * (s.metricRain ? 0.254 : 0.01); },
     [](const SettingsVars &) { return 2; }},
    {29, &SettingsVars::WaterFlowCalibrationRate, false,
     // litres use 4.544 per gallon, and the water kind follows metricRain
     [](const SettingsVars &s) { return single(s.WaterFlowCalibration) * (s.metricRain ? 4.544 : 1.0); },
     [](const SettingsVars &s) { return s.metricRain || s.WaterFlowCalibration == 1.0f ? 0 : 1; }},
    {31, &SettingsVars::WattCalibrationRate, false,
     [](const SettingsVars &s) { return single(s.WattCalibration); },
     [](const SettingsVars &) { return 2; }},
    {33, nullptr, false,
     [](const SettingsVars &) { return 1.0; },
     [](const SettingsVars &) { return 2; }},
}};

const CounterKind &kindOf(int totalType)
{
    for (const auto &k : kKinds)
        if (k.totalType == totalType)
            return k;
    throw VbError(VbError::InvalidCall);
}

struct History
{
    QString text;
    QString base;
};

History readHistory(PluginContext &ctx, const QString &totalDevice, const QString &count)
{
    const QString def = QStringLiteral("0;1/1/2000;0;1/1/2000;0;1/1/2000;") + count;
    History h;
    h.text = ctx.hs->GetIniSetting(QStringLiteral("Temperature"), QStringLiteral("History_") + totalDevice, def, kIniFile);
    h.text.remove(QLatin1Char('"'));
    if (h.text.split(QLatin1Char(',')).size() > 4) // the older comma form
        h.text.replace(QLatin1Char(','), QLatin1Char(';'));
    h.base = ctx.hs->StringItem(h.text, 7, QStringLiteral(";"));
    return h;
}

// The calendar day the entry's base belongs to: that of its last reading.
// An entry without a readable date belongs to no day.
QDate historyDay(PluginContext &ctx, const History &h)
{
    return parseHistoryDate(ctx.hs->StringItem(h.text, 6, QStringLiteral(";"))).date();
}

QDateTime wholeSeconds(QDateTime t)
{
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

void writeTotal(PluginContext &ctx, int type, const QString &device, const QString &total)
{
    const QString plain = MakeNumber(ctx, total);
    const std::optional<QString> shown = ctx.settings.UseHTML ? FormatHTML(ctx, type, total) : std::optional(plain);
    if (!shown)
        return;
    NoteReading(ctx, device);
    if (*shown == ctx.hs->DeviceString(device))
        return;
    // The value is a courtesy: a total beyond the device's range or a refused
    // value must not keep the text from being shown.
    if (const auto v = HundredthsValue(NumberOf(ctx, plain))) {
        try {
            ctx.hs->SetDeviceValue(device, *v);
        } catch (const platform::PlatformError &) {
        }
    }
    ctx.hs->SetDeviceString(device, *shown);
    ctx.hs->SetDeviceLastChange(device, ctx.now());
}

void writeRate(PluginContext &ctx, int type, const QString &T, const QString &device, double rate, double scaledRate,
               const QString &text)
{
    if (scaledRate > 0 && !ctx.hs->isOn(device))
        ctx.hs->setdevicestatus(device, 2);
    else if (scaledRate <= 0 && !ctx.hs->isOff(device))
        ctx.hs->setdevicestatus(device, 3);
    const std::optional<QString> shown =
        ctx.settings.UseHTML ? FormatHTML(ctx, type + 1, text) : std::optional(text);
    if (!shown)
        return;
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebug, T + QStringLiteral(" Water Scaled Rate=") + text + QStringLiteral(", UnscaledRate=")
                                    + rateText(rate) + QStringLiteral(", String=") + *shown);
    WriteAnalogDevice(ctx, device, *shown, scaledRate);
}

struct Reading
{
    double value = 0;    // this count
    double rate = 0;     // smoothed, unscaled
    QString total;       // counts since the base
    QString base;
};

// Steps from the history to the smoothed rate; false when the reading is to
// be dropped (same second as the prior one, or the clock set back).
bool computeRate(PluginContext &ctx, const CounterKind &kind, const QString &T, const History &h,
                 const QDateTime &now, int interval, double w, Reading &r)
{
    const QString f3 = ctx.hs->StringItem(h.text, 3, QStringLiteral(";"));
    const QString f5 = ctx.hs->StringItem(h.text, 5, QStringLiteral(";"));
    const QString f6 = ctx.hs->StringItem(h.text, 6, QStringLiteral(";"));
    const double prior = IsNumeric(f5) ? CDbl(f5) : r.value;
    QDateTime priorTime = parseHistoryDate(f6);
    if (!priorTime.isValid())
        priorTime = now.addSecs(-60LL * interval);
    const double previousRate = IsNumeric(f3) ? CDbl(f3) : 0.0;
    const qint64 seconds = wholeSeconds(priorTime).secsTo(wholeSeconds(now));
    if (seconds <= 0)
        return false;
    double rate = (r.value - prior) / double(seconds) * 3600.0;
    if (kind.perDay)
        rate *= 24;
    r.rate = (1 - w) * previousRate + w * rate;
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebug, T + QStringLiteral(" Water Delta Seconds=%1, Prior Value=%2, Current Value=%3, Rate=%4, Weight=%5, nAccum=%6")
                                    .arg(seconds).arg(NumberText(prior), NumberText(r.value), rateText(r.rate),
                                         rateText(w), rateText(previousRate)));
    if (r.rate < 0)
        r.rate = 0;
    return true;
}

bool computeWaterCount(PluginContext &ctx, int type, const QString &count, const QString &T, const QString &R,
                       int interval)
{
    const CounterKind &kind = kindOf(type);
    double w = kind.weight ? single(ctx.settings.*kind.weight) : 1.0;
    if (w < 0 || w > 1)
        w = 0.5;
    const History h = readHistory(ctx, T, count);
    if (!IsNumeric(count))
        return false; // a failed read: nothing is shown or stored
    Reading r;
    r.value = CDbl(count);
    r.base = IsNumeric(h.base) ? h.base : count;
    r.total = r.value < CDbl(r.base) ? QStringLiteral("0") : NumberText(RoundHalfEven(r.value - CDbl(r.base), 2));

    const QDateTime now = ctx.now();
    // A new calendar day starts a new total from the next reading on. The
    // day is the one of the entry's own reading: base and date are written
    // in one line, so whatever part of the state reached the disk before a
    // kill, they still agree.
    const bool newDay = historyDay(ctx, h) != now.date();
    if (newDay)
        r.base = count;
    if (!computeRate(ctx, kind, T, h, now, interval, w, r))
        return false;

    const QString history = QStringLiteral(";;") + rateText(r.rate) + QStringLiteral(";;") + count + QLatin1Char(';')
                            + historyDate(now) + QLatin1Char(';') + r.base;
    const double factor = kind.factor(ctx.settings);
    const QString total = NumberText(RoundHalfEven(NumberOf(ctx, MakeNumber(ctx, r.total)) * factor,
                                                   kind.decimals(ctx.settings)));
    const double scaledRate = r.rate * factor;
    if (type == 31 && ctx.settings.DebugLog)
        LogMessage(ctx, kDebug, T + QStringLiteral(" Watt Scaled Rate=") + rateText(scaledRate)
                                    + QStringLiteral(", WattCal=") + NumberText(ctx.settings.WattCalibration));
    const QString shownRate = NumberText(RoundHalfEven(scaledRate, 2));

    if (!T.isEmpty())
        writeTotal(ctx, type, T, total);
    // Rewritten at every poll: the host keeps it and writes it now and then;
    // the day's new base goes to disk at once, so a restart never counts
    // the day from a later reading.
    if (newDay)
        ctx.hs->SaveIniSetting(QStringLiteral("Temperature"), QStringLiteral("History_") + T, history, kIniFile);
    else
        ctx.hs->SaveIniSettingLater(QStringLiteral("Temperature"), QStringLiteral("History_") + T, history, kIniFile);
    if (!R.isEmpty())
        writeRate(ctx, type, T, R, r.rate, scaledRate, shownRate);
    return true;
}

// The device pair of a board channel; the board sensor number must be 0..100.
std::pair<QString, QString> boardDevices(PluginContext &ctx, const QString &boardSensor, int totalType)
{
    const double n = RoundHalfEven(Val(boardSensor), 0);
    if (n < 0 || n >= SensorState::BoardSensors)
        throw VbError(VbError::SubscriptOutOfRange);
    const auto &row = ctx.sensors.Temp05DeviceCode[size_t(n)];
    return {row[size_t(totalType)], row[size_t(totalType + 1)]};
}

bool boardCount(PluginContext &ctx, int type, const QString &count, const QString &boardSensor, int interval,
                const QString &errorText)
{
    try {
        const auto [total, rate] = boardDevices(ctx, boardSensor, type);
        return ComputeWaterCount(ctx, type, count, total, rate, interval);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, errorText, e);
        return false;
    }
}

} // namespace

bool ComputeWaterCount(PluginContext &ctx, int SensorType, const QString &count, const QString &totalDevice,
                       const QString &rateDevice, int interval)
{
    try {
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kDebug, QStringLiteral("ComputeWater  Count=") + count + QStringLiteral(", Type=")
                                        + QString::number(SensorType) + QStringLiteral(", Device1=") + totalDevice
                                        + QStringLiteral(", Device2=") + rateDevice + QStringLiteral(", Interval = ")
                                        + QString::number(interval));
        return computeWaterCount(ctx, SensorType, count, totalDevice, rateDevice, interval);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" ComputeWaterCount:"), e);
        return false;
    }
}

bool ComputeRainCount(PluginContext &ctx, const QString &count, const QString &t, const QString &r, int interval)
{
    return ComputeWaterCount(ctx, 4, count, t, r, interval);
}

bool ComputeGallonCount(PluginContext &ctx, const QString &count, const QString &t, const QString &r, int interval)
{
    return ComputeWaterCount(ctx, 29, count, t, r, interval);
}

bool ComputeWattageCount(PluginContext &ctx, const QString &count, const QString &t, const QString &r, int interval)
{
    return ComputeWaterCount(ctx, 31, count, t, r, interval);
}

bool ComputeLightningCount(PluginContext &ctx, const QString &count, const QString &t, const QString &r, int interval)
{
    return ComputeWaterCount(ctx, 33, count, t, r, interval);
}

bool ComputeRain(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval)
{
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kDebug, QStringLiteral("ComputeRain  Count=") + count + QStringLiteral(", ID=") + boardSensor
                                    + QStringLiteral(", Interval = ") + QString::number(interval));
    if (Val(count) <= 0)
        return false;
    return boardCount(ctx, 4, count, boardSensor, interval, QStringLiteral(" ComputeRain:"));
}

bool ComputeGallon(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval)
{
    if (count.size() < 3)
        return false;
    return boardCount(ctx, 29, count, boardSensor, interval, QStringLiteral(" ComputeGallon:"));
}

bool ComputeWattage(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval)
{
    if (count.size() < 3)
        return false;
    return boardCount(ctx, 31, count, boardSensor, interval, QStringLiteral("ComputeWattage"));
}

bool ComputeLightning(PluginContext &ctx, const QString &count, const QString &boardSensor, int interval)
{
    if (count.size() < 3)
        return false;
    return boardCount(ctx, 33, count, boardSensor, interval, QStringLiteral(" ComputeLightning:"));
}
