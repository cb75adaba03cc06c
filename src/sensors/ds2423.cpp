// DS2423 (family 1D): two pulse counters. Each counter feeds a pair of
// host devices, chosen by the sensor keys of the address: wind speed and
// gust (an anemometer), or a daily total and a rate of rain, water flow,
// wattage or lightning, which the counter routines keep. A device without
// entries is taken as an anemometer on counter 0 and a water meter on
// counter 1, and its four devices are registered.
//
// Counter 0 is the library's page 15 (counter B), counter 1 page 14.
//
// The wind speed is the count difference since the previous reading over
// the time since the speed device last changed. The previous count is kept
// per anemometer (address and counter), so two anemometers never measure
// against each other's counts. A counter that could not be read is left out
// of this reading entirely: a missing count must not reset the wind or
// drive a rain total.

#include "sensors/onewirereaders.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/counters.h"
#include "sensors/errorcounters.h"
#include "sensors/protectedread.h"
#include "sensors/registration.h"
#include "sensors/sensorlocal.h"
#include "core/sensortypes.h"
#include "sensors/statusstrings.h"
#include "sensors/readings.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kNone = -1;
constexpr int kWindSpeed = 2;

// The kinds a key letter can give, and the slot of its counter each takes:
// 0 the total (or speed) device, 1 the rate (or gust) device. The letters
// are the types' own.
struct SlotKind
{
    int sensorType;
    int offset;
};

constexpr std::array<SlotKind, 10> kSlotKinds{{
    {2, 0}, {4, 0}, {29, 0}, {31, 0}, {33, 0}, {3, 1}, {5, 1}, {30, 1}, {32, 1}, {34, 1},
}};

// The kinds of a device without entries, by slot.
constexpr std::array<int, 4> kDefaultKinds{2, 3, 29, 30};

// The library page of each counter.
constexpr std::array<int, 2> kCounterPage{15, 14};

using CountRoutine = bool (*)(PluginContext &, const QString &, const QString &, const QString &, int);

struct TotalKind
{
    int sensorType;
    CountRoutine compute;
};

constexpr std::array<TotalKind, 4> kTotals{{
    {4, &ComputeRainCount},
    {29, &ComputeGallonCount},
    {33, &ComputeLightningCount},
    {31, &ComputeWattageCount},
}};

struct CounterSlots
{
    std::array<int, 4> kind{kNone, kNone, kNone, kNone};
    std::array<QString, 4> code;
};

int counterOfKey(const QString &key)
{
    const int digit = key.size() > 17 ? key.at(17).digitValue() : 0;
    return std::max(digit, 0) % 2;
}

// A slot no entry of the address names, whose channel a poll of this run
// read under a key of the map (FoundOnBusLately): the channel was deleted
// from the map while the counter stays in it, and asks for a code again
// under that kind, as any sensor deleted while on the bus does. A slot no
// key of the map ever named stays unread.
void deletedChannels(PluginContext &ctx, const QString &address, CounterSlots &s)
{
    for (int counter = 0; counter < 2; ++counter) {
        for (const SlotKind &k : kSlotKinds) {
            const size_t slot = size_t(2 * counter + k.offset);
            if (s.kind[slot] == kNone && FoundOnBusLately(ctx, SensorKeyOf(address, k.sensorType, counter)))
                s.kind[slot] = k.sensorType;
        }
    }
}

// Step by step through the entries of the address: a later entry
// overwrites an earlier one for the same slot.
CounterSlots slotKinds(PluginContext &ctx, const QString &address)
{
    CounterSlots s;
    const QList<int> entries = FindDeviceIndex(ctx, address);
    if (entries.isEmpty()) {
        s.kind = kDefaultKinds;
        return s;
    }
    for (int slot : entries) {
        const QString &key = ctx.sensors.SensorList.SerialNumber[slot];
        const int base = 2 * counterOfKey(key);
        const QChar letter = key.size() > 16 ? key.at(16).toUpper() : QChar();
        const auto it = std::find_if(kSlotKinds.begin(), kSlotKinds.end(), [&](const SlotKind &k) {
            return letter == QLatin1Char(sensortypes::Table[size_t(k.sensorType)].letter);
        });
        if (it != kSlotKinds.end()) {
            s.kind[size_t(base + it->offset)] = it->sensorType;
        } else {
            s.kind[size_t(base)] = kWindSpeed;
            s.kind[size_t(base + 1)] = kWindSpeed + 1;
        }
    }
    deletedChannels(ctx, address, s);
    return s;
}

// Both counts; a counter whose read failed has none. A failure is counted
// once as a sensor error and sets `failed`.
std::array<std::optional<qint64>, 2> readCounts(PluginContext &ctx, const QString &address, bool &failed)
{
    ProtectedRead block(ctx, address);
    OpenDevice dev;
    dev.open(ctx, address, block);
    std::array<std::optional<qint64>, 2> counts;
    for (size_t c = 0; c < counts.size(); ++c)
        counts[c] = block.value<qint64>([&] { return dev.as<onewire::CounterContainer>().readCounter(kCounterPage[c]); });
    if (block.report(QString()))
        failed = true;
    return counts;
}

std::optional<QString> windText(PluginContext &ctx, qint32 speed)
{
    return ReaderStatusText(ctx, 2, NumberText(speed));
}

// Speed in mph from the counts, before the unit and the rounding.
float mphOf(PluginContext &ctx, const QString &speedDevice, qint64 &prior, qint64 count)
{
    const QDateTime now = ctx.now();
    QDateTime last = ctx.hs->devicelastchange(speedDevice);
    if (!last.isValid())
        last = now;
    qint64 seconds = last.secsTo(now);
    if (ctx.settings.DebugLog)
        LogMessage(ctx, QLatin1String(kDebugSource),
                   QStringLiteral("Wind Speed Counter=%1, Prior Counter=%2, Interval=%3 seconds")
                       .arg(count).arg(prior).arg(seconds));
    if (seconds < 1 || seconds > 86399) {
        // No usable interval: this reading only sets the base count.
        seconds = 60 * qint64(FirstSampleInterval(ctx));
        prior = count;
    }
    if (seconds == 0)
        throw VbError(VbError::DivisionByZero);
    float speed = float(double(count - prior) * 1.2265 / double(seconds) * double(ctx.settings.WindCalibration));
    prior = count;
    // A jump past any real wind is a counter reset or a glitch.
    if (speed < 0 || speed > 150)
        speed = 0;
    return speed;
}

float inDisplayUnit(PluginContext &ctx, float mph)
{
    switch (ctx.settings.metricWind) {
    case 1:
        return float(double(mph) * 1.60934398);
    case 2:
        return float(double(mph) / 1.152);
    default:
        return mph;
    }
}

void switchOnOff(PluginContext &ctx, const QString &dc, qint32 speed)
{
    if (speed >= ctx.settings.WindOnThreshold) {
        if (!ctx.hs->isOn(dc))
            ctx.hs->ExecX10NoLog(dc, QStringLiteral("on"));
    } else if (!ctx.hs->isOff(dc)) {
        ctx.hs->ExecX10NoLog(dc, QStringLiteral("off"));
    }
}

// The High Wind device holds the highest speed seen; a text without a
// number in it starts it again from 0.
void highWind(PluginContext &ctx, qint32 speed, const std::optional<QString> &text)
{
    const QString &h = ctx.settings.High_Wind;
    if (h.isEmpty())
        return;
    const QString was = StripHTML(ctx, ctx.hs->DeviceString(h));
    const QString number = MakeNumber(ctx, was);
    if (number.isEmpty()) {
        LogMessage(ctx, kLogSource, QStringLiteral("High Wind reset to 0 MPH from ") + was);
        ctx.hs->SetDeviceString(h, QStringLiteral("0"));
        ctx.hs->SetDeviceLastChange(h, ctx.now());
        return;
    }
    if (std::trunc(double(speed)) <= std::trunc(sensorlocal::NumberOf(ctx, number)))
        return;
    LogMessage(ctx, QStringLiteral("high_wind"), NumberText(speed) + QStringLiteral(" MPH from ") + was);
    ctx.hs->SetDeviceValue(h, speed);
    if (text)
        ctx.hs->SetDeviceString(h, *text);
    ctx.hs->SetDeviceLastChange(h, ctx.now());
}

void windSpeed(PluginContext &ctx, const QString &priorKey, const QString &speedDevice, const QString &gustDevice,
               qint64 count)
{
    host::HsApplication &hs = *ctx.hs;
    const float mph = mphOf(ctx, speedDevice, ctx.sensors.PriorCounter[priorKey], count);
    const qint32 speed = CLng(double(RoundHalfEven(inDisplayUnit(ctx, mph), 0)));
    const QDateTime now = ctx.now();
    // The last change of the speed device dates this reading for the next.
    NoteReading(ctx, speedDevice);
    NoteReading(ctx, gustDevice);
    hs.SetDeviceValue(speedDevice, speed);
    hs.SetDeviceLastChange(speedDevice, now);
    const std::optional<QString> text = windText(ctx, speed);

    // Without a gust device there is nothing to ask the host about.
    if (!gustDevice.isEmpty() && (hs.DeviceValue(gustDevice) < speed || ctx.sensors.GustReset)) {
        hs.SetDeviceLastChange(gustDevice, now);
        hs.SetDeviceValue(gustDevice, speed);
        if (text)
            hs.SetDeviceString(gustDevice, *text);
    }
    ctx.sensors.GustReset = false;

    switchOnOff(ctx, speedDevice, speed);
    if (!gustDevice.isEmpty())
        switchOnOff(ctx, gustDevice, speed);
    if (text)
        hs.SetDeviceString(speedDevice, *text);
    highWind(ctx, speed, text);
}

} // namespace

bool DS2423(PluginContext &ctx, const QString &address, const QString &port)
{
    bool result = false;
    int step = 1;
    try {
        CounterSlots s = slotKinds(ctx, address);
        step = 2;
        bool any = false;
        for (size_t i = 0; i < s.kind.size(); ++i) {
            if (s.kind[i] == kNone)
                continue;
            s.code[i] = FindDevice(ctx, address, s.kind[i], port, int(i / 2));
            any = any || !s.code[i].isEmpty();
        }
        if (!any)
            return false;
        step = 3;
        const auto counts = readCounts(ctx, address, result);
        for (size_t c = 0; c < counts.size(); ++c) {
            step = 4;
            const size_t slot = 2 * c;
            if (s.code[slot].isEmpty() || !counts[c])
                continue;
            const qint64 count = *counts[c];
            ctx.sensors.EchoLine += QStringLiteral(" Counter=") + NumberText(count);
            if (s.kind[slot] == kWindSpeed) {
                step = 5;
                windSpeed(ctx, address + QLatin1Char(':') + QString::number(c), s.code[slot], s.code[slot + 1],
                          count);
                continue;
            }
            step = 6;
            for (const TotalKind &k : kTotals)
                if (k.sensorType == s.kind[slot])
                    k.compute(ctx, NumberText(count), s.code[slot], s.code[slot + 1], FirstSampleInterval(ctx));
        }
        return result;
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e) + QStringLiteral(" DS2423 line ") + QString::number(step));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QLatin1String(kDebugSource), QStringLiteral(" DS2423"));
        return result;
    }
}
