// DS1921 Thermochron: the reader that starts and dumps missions, the
// mission profile and the time-stamp conversions (contract in thermochron.h).
//
// A request names the logger it is for and is cleared only after it
// succeeded: a start or dump that fails on the bus stays pending and is
// tried again at the device's next read, and the host device says "Mission
// Initialized" or "Mission Dumped" only when that is true.
//
// Not every bus can program everything a profile holds: owserver offers no
// setting for the temperature alarms or the clock alarm. Those steps are
// logged as unsupported and the mission goes on without them.

#include "sensors/thermochron.h"
#include "core/sensortypes.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "platform/onewire/containers.h"
#include "sensors/errorcounters.h"
#include "sensors/onewirereaders.h"
#include "sensors/registration.h"

#include <QTimeZone>

#include <algorithm>
#include <climits>
#include <cmath>

using onewire::MissionContainer;
using onewire::OneWireContainer;

namespace {

const QString kIniFile = QStringLiteral("Vorlanta.ini");
constexpr int kStatusOn = 2;
constexpr int kStatusOff = 3;

int clampToInt(double value, int low, int high)
{
    return int(std::clamp(value, double(low), double(high)));
}

// Clock fields wrap around (second 75 is second 15) and never go negative.
int wrapped(double value, int modulus)
{
    double r = std::fmod(value, double(modulus));
    if (r < 0)
        r += modulus;
    return int(r);
}

int alarmCelsius(double alarm, bool metricTemp)
{
    const double celsius = metricTemp ? alarm : RoundHalfEven((alarm - 32) / 1.8);
    return clampToInt(celsius, -40, 85);
}

bool profileFlag(const QString &text) { return Val(text) != 0; }

// The local date of an instant in the zone of the plug-in's clock.
QDateTime inPluginZone(const PluginContext &ctx, qint64 secsSinceEpoch)
{
    const QDateTime reference = ctx.now();
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::UTC);
    switch (reference.timeSpec()) {
    case Qt::TimeZone:
        return utc.toTimeZone(reference.timeZone());
    case Qt::OffsetFromUTC:
        return utc.toOffsetFromUtc(reference.offsetFromUtc());
    case Qt::UTC:
        return utc;
    case Qt::LocalTime:
        break;
    }
    return utc.toLocalTime();
}

// The logger's own functions; the container stays owned by the caller.
MissionContainer &missionOf(PluginContext &ctx, const QString &address,
                            std::unique_ptr<OneWireContainer> &holder)
{
    if (!ctx.sensors.OneWireAdapter)
        throw platform::OneWireError(QStringLiteral("no 1-Wire adapter is open"));
    holder = ctx.sensors.OneWireAdapter->getDeviceContainer(address);
    return holder->getMostSpecificComponent().as<MissionContainer>();
}

void showMissionState(PluginContext &ctx, const QString &deviceCode, int status, const QString &text)
{
    if (ctx.hs->DeviceStatus(deviceCode) != status) {
        ctx.hs->setdevicestatus(deviceCode, status);
        ctx.hs->SetDeviceLastChange(deviceCode, ctx.now());
    }
    ctx.hs->SetDeviceString(deviceCode, text);
}

void logUnsupported(PluginContext &ctx, const QString &address, const QString &what,
                    const onewire::UnsupportedError &e)
{
    LogMessage(ctx, kLogSource,
               QStringLiteral("DS1921 %1: %2 unsupported on this 1-Wire bus, mission started without (%3)")
                   .arg(address, what, e.description()));
}

// Sends the settings in the order the logger needs them: stop, erase, then
// the new mission's parameters, and the mission itself last.
void programMission(PluginContext &ctx, const QString &address, const MissionSettings &m)
{
    std::unique_ptr<OneWireContainer> holder;
    MissionContainer &mission = missionOf(ctx, address, holder);
    OneWireContainer &device = holder->getMostSpecificComponent();
    mission.disableMission();
    mission.clearMemory();
    onewire::DeviceState state = device.readDevice();
    mission.setFlag(MissionContainer::CONTROL_REGISTER, MissionContainer::ROLLOVER_ENABLE_FLAG, m.rollover, state);
    try {
        mission.setTemperatureAlarm(MissionContainer::ALARM_HIGH, m.highAlarm, state);
        mission.setTemperatureAlarm(MissionContainer::ALARM_LOW, m.lowAlarm, state);
    } catch (const onewire::UnsupportedError &e) {
        logUnsupported(ctx, address, QStringLiteral("temperature alarms"), e);
    }
    if (m.clockAlarm) {
        try {
            mission.setClockAlarm(m.alarmHour, m.alarmMinute, m.alarmSecond, m.alarmDay, m.frequency, state);
            mission.setClockAlarmEnable(true, state);
        } catch (const onewire::UnsupportedError &e) {
            logUnsupported(ctx, address, QStringLiteral("clock alarm"), e);
        }
    }
    if (m.synchronize)
        mission.setClock(DateToEpochMillis(ctx.now()).toLongLong(), state);
    mission.setMissionStartDelay(m.startDelay, state);
    mission.setClockRunEnable(true, state);
    device.writeDevice(state);
    mission.enableMission(m.sampleInterval);
}

void startMission(PluginContext &ctx, const QString &address, const QString &deviceCode)
{
    MissionProfile profile; // all zero unless the sensor has a profile
    if (!deviceCode.isEmpty()) {
        const QStringList fields = MissionProfileFields(ctx, address + QLatin1Char('Q'));
        if (!fields.isEmpty())
            profile = ParseMissionProfile(fields);
    } else {
        LogMessage(ctx, kLogSource, QStringLiteral("DS1921 ") + address + QStringLiteral(" has not been assigned a mission profile"));
    }
    programMission(ctx, address, MissionSettingsOf(profile, ctx.settings.metricTemp));
    ctx.sensors.ThermochronStartRequest.clear();
    if (!deviceCode.isEmpty())
        showMissionState(ctx, deviceCode, kStatusOn, QStringLiteral("Mission Initialized"));
}

// The table of the device's first [Database] row; empty when it has none.
QString databaseTableOf(const PluginContext &ctx, const QString &deviceCode)
{
    const LoggedSensorTable &logged = ctx.sensors.LoggedSensorList;
    if (deviceCode.isEmpty())
        return QString();
    for (int row = 0; row <= logged.ubound(); ++row) {
        if (logged.SensorDeviceCode[row] == deviceCode)
            return logged.SensorDatabaseField[row];
    }
    return QString();
}

// The samples in the display unit, oldest first.
QStringList sampleTexts(PluginContext &ctx, MissionContainer &mission, const onewire::TemperatureLog &log)
{
    QStringList values;
    values.reserve(log.getSize());
    for (int i = 0; i < log.getSize(); ++i) {
        const double celsius = mission.decodeTemperature(log.getAt(i));
        values << NumberText(ctx.settings.metricTemp ? celsius : celsius * 1.8 + 32);
    }
    return values;
}

// When the oldest sample kept was taken. With rollover the log no longer
// begins at the mission start, so the logger's own stamp of its first
// sample wins when it has one.
QDateTime firstSampleTime(PluginContext &ctx, MissionContainer &mission, onewire::DeviceState &state,
                          const onewire::TemperatureLog &log)
{
    const qint64 stamped = log.timeAt(0);
    const qint64 millis = stamped > 0 ? stamped * 1000 : mission.getMissionTimeStamp(state);
    return EpochMillisToDate(ctx, QString::number(millis));
}

// True when the log went to the database (an empty log counts as done).
bool storeMissionLog(PluginContext &ctx, const QString &address, const QString &deviceCode)
{
    std::unique_ptr<OneWireContainer> holder;
    MissionContainer &mission = missionOf(ctx, address, holder);
    onewire::DeviceState state = holder->getMostSpecificComponent().readDevice();
    const onewire::TemperatureLog log = mission.getTemperatureLog(state);
    if (log.getSize() <= 0)
        return true;
    const QDateTime start = firstSampleTime(ctx, mission, state, log);
    const qint32 rate = mission.getSampleRate(state);
    const QStringList values = sampleTexts(ctx, mission, log);
    const QString table = databaseTableOf(ctx, deviceCode);
    if (table.isEmpty() || !ctx.services.database) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Thermochron dump not able to find database table to save data for device ")
                       + deviceCode + QLatin1Char('(') + address + QLatin1Char(')'));
        return false;
    }
    ctx.services.database->Log_Thermocron(table, start, rate, values);
    return true;
}

void dumpMission(PluginContext &ctx, const QString &address, const QString &deviceCode)
{
    const bool stored = storeMissionLog(ctx, address, deviceCode);
    // Without a table the dump cannot succeed by retrying; the line logged
    // says why, and the device does not claim a dump that stored nothing.
    ctx.sensors.ThermochronDumpRequest.clear();
    if (stored && !deviceCode.isEmpty())
        showMissionState(ctx, deviceCode, kStatusOff, QStringLiteral("Mission Dumped"));
}

bool isFor(const QString &request, const QString &address)
{
    return !request.isEmpty() && request.compare(address, Qt::CaseInsensitive) == 0;
}

} // namespace

double MissionWholeNumber(const QString &text)
{
    return RoundHalfEven(Val(text));
}

QStringList MissionProfileFields(PluginContext &ctx, const QString &sensorKey)
{
    QString entry = ctx.hs->GetIniSetting(QStringLiteral("Devices"), sensorKey, QString(), kIniFile);
    entry.remove(QLatin1Char('"'));
    const QStringList fields = entry.split(QLatin1Char(','));
    if (fields.size() < 2)
        return {};
    return fields[1].split(QLatin1Char(';'));
}

MissionProfile ParseMissionProfile(const QStringList &fields)
{
    MissionProfile p;
    if (fields.size() < 12) {
        p.SampleInterval = 1;
        p.HighTempAlarm = 175;
        p.AlarmDay = p.AlarmSecond = p.AlarmMinute = p.AlarmHour = 1;
        p.Frequency = 1;
        p.SynchronizeTime = true;
        return p;
    }
    p.SampleInterval = MissionWholeNumber(fields[0]);
    p.LowTempAlarm = MissionWholeNumber(fields[1]);
    p.HighTempAlarm = MissionWholeNumber(fields[2]);
    p.AlarmDay = MissionWholeNumber(fields[3]);
    p.AlarmSecond = MissionWholeNumber(fields[4]);
    p.AlarmMinute = MissionWholeNumber(fields[5]);
    p.AlarmHour = MissionWholeNumber(fields[6]);
    p.StartDelay = MissionWholeNumber(fields[7]);
    p.EnableRollover = profileFlag(fields[8]);
    p.Frequency = MissionWholeNumber(fields[9]);
    p.SynchronizeTime = profileFlag(fields[10]);
    p.EnableClockAlarm = profileFlag(fields[11]);
    return p;
}

MissionSettings MissionSettingsOf(const MissionProfile &p, bool metricTemp)
{
    MissionSettings m;
    m.sampleInterval = clampToInt(p.SampleInterval, 1, 255);
    m.lowAlarm = alarmCelsius(p.LowTempAlarm, metricTemp);
    m.highAlarm = alarmCelsius(p.HighTempAlarm, metricTemp);
    m.alarmDay = clampToInt(p.AlarmDay, 1, 7);
    m.alarmSecond = wrapped(p.AlarmSecond, 60);
    m.alarmMinute = wrapped(p.AlarmMinute, 60);
    m.alarmHour = wrapped(p.AlarmHour, 24);
    // The logger refuses a delay it cannot hold; that is its error to report.
    m.startDelay = clampToInt(p.StartDelay, INT_MIN, INT_MAX);
    m.rollover = p.EnableRollover;
    m.frequency = clampToInt(p.Frequency, INT_MIN, INT_MAX);
    m.synchronize = p.SynchronizeTime;
    m.clockAlarm = p.EnableClockAlarm;
    return m;
}

QDateTime LocalEpoch(const PluginContext &ctx)
{
    return inPluginZone(ctx, 0);
}

QDateTime EpochMillisToDate(const PluginContext &ctx, const QString &text)
{
    if (text.size() <= 3)
        throw VbError(VbError::InvalidCall, QStringLiteral("time stamp \"%1\" is too short").arg(text));
    bool ok = false;
    const qint64 seconds = text.left(text.size() - 3).toLongLong(&ok);
    if (!ok)
        throw VbError(VbError::TypeMismatch, QStringLiteral("time stamp \"%1\" is not a number").arg(text));
    return inPluginZone(ctx, seconds);
}

QString DateToEpochMillis(const QDateTime &date)
{
    const qint64 millis = date.toMSecsSinceEpoch();
    const qint64 seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
    return QString::number(seconds) + QStringLiteral("000");
}

bool DS1921(PluginContext &ctx, const QString &address, const QString &port)
{
    try {
        const QString deviceCode = FindDevice(ctx, address, sensortypes::Thermochron, port, 0);
        if (isFor(ctx.sensors.ThermochronStartRequest, address))
            startMission(ctx, address, deviceCode);
        else if (isFor(ctx.sensors.ThermochronDumpRequest, address))
            dumpMission(ctx, address, deviceCode);
        return false;
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QString::fromLatin1(kDebugSource), QStringLiteral(" DS1921"), e);
        return true;
    }
}
