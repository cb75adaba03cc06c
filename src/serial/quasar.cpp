// The Quasar 3145 board's lines and the registration of its four sensors.
#include "serial/quasar.h"

#include "core/errorcounts.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/calibration.h"
#include "sensors/errorcounters.h"
#include "sensors/registration.h"
#include "sensors/sensorlocal.h"
#include "sensors/statusstrings.h"
#include "serial/boardregistration.h"
#include "serial/ck1610.h"
#include "core/services/serialservices.h"
#include "sensors/readings.h"

#include <QScopeGuard>

namespace {

const QString kIniFile = QStringLiteral("Vorlanta.ini");
constexpr int kTemperature = 0;
constexpr int kSensors = 4;

// 85 degrees Celsius is what the sensors report when they lost power, not a
// temperature.
constexpr double kPowerOnLow = 85.0;
constexpr double kPowerOnHigh = 86.0;

QString boolText(bool b) { return BoolText(b); }

NumberFormat readingFormat(const QString &decimalCharacter)
{
    NumberFormat fmt;
    if (decimalCharacter.size() == 1 && decimalCharacter != QLatin1String(".")) {
        fmt.decimal = decimalCharacter.at(0);
        fmt.group = decimalCharacter.at(0) == u',' ? u'.' : u',';
    }
    return fmt;
}

void dropDTR(PluginContext &ctx)
{
    if (!ctx.services.serial)
        throw VbError(VbError::ObjectNotSet, QStringLiteral("no serial service"));
    ctx.services.serial->setQuasarDTR(false);
}

// Display unit, calibration and rounding of one reading; the device is
// written only when its text changes.
void showReading(PluginContext &ctx, const QString &dc, double celsius)
{
    double v = ctx.settings.metricTemp ? celsius : celsius * 1.8 + 32;
    QString text = NumberText(v);
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0) {
        const std::optional<QString> calibrated = Calibrate(ctx, dc, text, kTemperature);
        if (!calibrated)
            throw VbError(VbError::InvalidCall, QStringLiteral("calibration failed"));
        text = *calibrated;
    }
    const double number = Val(MakeNumber(ctx, text));
    const QString shown = NumberText(RoundHalfEven(number, int(ctx.settings.SignificantDigits)));
    const std::optional<QString> status = ctx.settings.UseHTML ? FormatHTML(ctx, kTemperature, shown) : shown;
    if (!status)
        throw VbError(VbError::InvalidCall, QStringLiteral("no status text for ") + shown);
    NoteReading(ctx, dc);
    if (dc.isEmpty() || ctx.hs->DeviceString(dc) == *status)
        return;
    ctx.hs->SetDeviceValue(dc, CLng(RoundHalfEven(number, 0)));
    ctx.hs->SetDeviceString(dc, *status);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

void handleReading(PluginContext &ctx, const QuasarLine &q)
{
    const QString dc = ctx.sensors.QuasarDeviceCode.at(size_t(q.sensor));
    if (!q.numeric) {
        NoteFailedReading(ctx, dc);
        return; // not even the last sensor's line ends the sample then
    }
    if (q.sensor == kSensors)
        dropDTR(ctx);
    const QString number = MakeNumber(ctx, q.reading);
    if (ctx.settings.DebugLog)
        LogMessage(ctx, kLogSource, QStringLiteral("Quasar Device ") + dc + QLatin1Char('=') + number);
    double celsius = sensorlocal::NumberOf(ctx, number);
    if (celsius >= kPowerOnLow && celsius <= kPowerOnHigh) {
        CountTemp05Error(ctx, QuasarSensorKey(q.sensor), QStringLiteral("85 degree C reading"));
        if (ctx.settings.usePreviousOnBadReadings) {
            NoteFailedReading(ctx, dc);
            return;
        }
        // The device shows 0 degrees; the row and the upload take it as the
        // failed reading it is.
        showReading(ctx, dc, 0);
        NoteFailedReading(ctx, dc);
        return;
    }
    showReading(ctx, dc, celsius);
}

// One reading line of a sample: the sample is the board's reading cycle,
// from its first line to the line of sensor 4. A board that leaves sensors
// out ends its sample by going quiet, or by sending a sensor of the sample
// again (the next sample began).
void readingLine(PluginContext &ctx, const QuasarLine &q)
{
    if (BoardCycleHolds(ctx, QuasarCycles, ctx.sensors.QuasarDeviceCode.at(size_t(q.sensor))))
        CompleteBoardCycle(ctx, QuasarCycles, CycleEnd::Whole);
    BeginBoardLine(ctx, QuasarCycles);
    if (!BoardCycleOpen(ctx, QuasarCycles))
        OpenBoardCycle(ctx, QuasarCycles);
    {
        const auto end = qScopeGuard([&ctx] { EndBoardLine(ctx); });
        handleReading(ctx, q);
    }
    if (q.sensor == kSensors)
        CompleteBoardCycle(ctx, QuasarCycles, CycleEnd::Whole);
    else if (BoardCycleOpen(ctx, QuasarCycles) && ctx.services.serial)
        ctx.services.serial->awaitCycleEnd(QuasarCycles);
}

int findKey(const SensorTable &t, const QString &key)
{
    for (int slot = 0; slot < t.ubound(); ++slot)
        if (t.SerialNumber[slot] == key)
            return slot;
    return -1;
}

bool isSlotDeviceCode(const SensorTable &t, const QString &dc)
{
    for (int slot = 0; slot < t.ubound(); ++slot)
        if (t.SerialDeviceCode[slot] == dc)
            return true;
    return false;
}

// A known sensor: its slot is re-stamped with the board channel, which goes
// into its [Devices] entry as the file holds it. Returns its device code.
QString refreshKnownSensor(PluginContext &ctx, int sensor, int slot)
{
    SensorTable &t = ctx.sensors.SensorList;
    const QString dc = t.SerialDeviceCode[slot];
    const QString t05id = QStringLiteral("00:0") + QString::number(sensor);
    t.SensorT05ID[slot] = t05id;
    // Only the channel is news: a hand edit of the entry's other fields stays.
    // A sensor the file has no entry for gets its whole entry again.
    if (!SaveSensorOwnFields(ctx, slot)) {
        const QString value = QLatin1Char('"') + dc + QLatin1Char(',') + t05id + QLatin1Char(',')
                              + t.SensorCalc[slot] + QLatin1Char(';') + t.SensorAvg[slot] + QLatin1Char(',')
                              + QString::number(t.SensorErrors[slot]) + QLatin1Char(',')
                              + QString::number(t.SensorResolution[slot]) + QLatin1Char('"');
        ctx.hs->SaveIniSetting(QStringLiteral("Devices"), QuasarSensorKey(sensor), value, kIniFile);
    }
    ctx.sensors.QuasarDeviceCode.at(size_t(sensor)) = dc;
    return dc;
}

// A sensor not yet known gets the code it was offered unless a sensor
// already shows on that device; then a fresh device is made for it.
QString registerNewSensor(PluginContext &ctx, int sensor, const QString &offered)
{
    const SensorState &s = ctx.sensors;
    QString dc = offered;
    if (isSlotDeviceCode(s.SensorList, dc) || CK1610Owns(ctx, dc)) {
        const QString house = ctx.core.gBaseCode.isEmpty() ? ctx.settings.TemperatureHouse : ctx.core.gBaseCode;
        dc = UseNextVirtualDevice(ctx, house, ctx.settings.TemperatureDeviceLocation,
                                  s.SensorTypeName[kTemperature] + QLatin1Char(' ') + QuasarSensorKey(sensor),
                                  FirstUnitBesideCK1610(ctx, house, s.TypeFirstUnit[kTemperature]),
                                  s.TypeLastUnit[kTemperature]);
    }
    NewTemp05Sensor(ctx, kTemperature, dc, QuasarSensorKey(sensor), QString(), QString(), QString::number(sensor));
    return dc;
}

} // namespace

QString QuasarSensorKey(int sensor)
{
    return QStringLiteral("QUASAR_3145_000") + QString::number(sensor);
}

QuasarLine parseQuasarLine(const QString &line, const QString &decimalCharacter)
{
    QuasarLine q;
    if (line.isEmpty())
        return q;
    const QChar first = line.at(0).toUpper();
    if (first == u'R') {
        q.kind = QuasarLine::Kind::Version;
        return q;
    }
    if (first < u'1' || first > QChar(u'0' + kSensors))
        return q;
    q.kind = QuasarLine::Kind::Reading;
    q.sensor = first.unicode() - u'0';
    q.reading = line.mid(1);
    q.reading.replace(u'.', decimalCharacter);
    q.reading = q.reading.trimmed();
    q.numeric = IsNumeric(q.reading, readingFormat(decimalCharacter));
    return q;
}

void QuasarReceive(PluginContext &ctx, const QString &line)
{
    ctx.serial.QuasarBusy = true;
    try {
        if (ctx.settings.ShowRawData || ctx.settings.DebugLog)
            LogMessage(ctx, kLogSource, QStringLiteral("Quasar Data: ") + line);
        if (ctx.database.DatabaseCreated) {
            const QuasarLine q = parseQuasarLine(line, ctx.settings.decimalCharacter);
            switch (q.kind) {
            case QuasarLine::Kind::Version:
                ctx.hs->SaveIniSetting(QStringLiteral("Temperature"), QStringLiteral("Temp05Version"),
                                       QLatin1Char('"') + line + QLatin1Char('"'), kIniFile);
                break;
            case QuasarLine::Kind::Reading:
                readingLine(ctx, q);
                break;
            case QuasarLine::Kind::Unknown:
                if (ctx.settings.DebugLog)
                    LogMessage(ctx, kDebugSource, QStringLiteral("Quasar Data Line not recognized: ") + line);
                break;
            }
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("QuasarReceive:"), e);
    }
    ctx.serial.QuasarBusy = false;
}

void RecordQuasarInfo(PluginContext &ctx)
{
    try {
        if (ctx.settings.DebugLog)
            LogMessage(ctx, kLogSource, QStringLiteral("RecordQuasarInfo DatabaseCreated=")
                                         + boolText(ctx.database.DatabaseCreated));
        if (!ctx.database.DatabaseCreated)
            return;
        const SensorState &s = ctx.sensors;
        QString offered = FindNextVirtualDevice(
            ctx, ctx.settings.TemperatureHouse,
            FirstUnitBesideCK1610(ctx, ctx.settings.TemperatureHouse, s.TypeFirstUnit[kTemperature]),
            s.TypeLastUnit[kTemperature]);
        for (int sensor = 1; sensor <= kSensors; ++sensor) {
            const int slot = findKey(s.SensorList, QuasarSensorKey(sensor));
            const QString dc = slot >= 0 ? refreshKnownSensor(ctx, sensor, slot) : offered;
            if (ctx.settings.DebugLog)
                LogMessage(ctx, kDebugSource,
                           QStringLiteral("Record ID Info Sensor Present=") + boolText(slot >= 0)
                               + QStringLiteral(", with Device Code=") + dc + QStringLiteral(" at index ")
                               + QString::number(slot >= 0 ? slot : s.SensorList.ubound()));
            // The next sensor not yet known is offered this sensor's device,
            // which then is taken, so it gets a fresh one.
            offered = slot >= 0 ? dc : registerNewSensor(ctx, sensor, dc);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" RecordQuasarInfo"), e);
    }
}
