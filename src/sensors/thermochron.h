#pragma once
// DS1921 Thermochron missions.
//
// The logger samples on its own once a mission is started, so the bus cycle
// takes no readings from it: its reader DS1921 (onewirereaders.h) keeps the
// device registered and carries out the request the mission window left for
// it, starting a mission from the sensor's mission profile or dumping the
// mission's log into the sensor's own database table.
//
// The mission profile is the second field of the sensor's [Devices] entry:
// twelve values separated by ";" (interval, low alarm, high alarm, alarm day,
// second, minute, hour, start delay, rollover, alarm frequency, synchronise
// clock, clock alarm on). The window saves them as typed; the ranges are
// applied only when a mission is started.
//
// Time stamps of the logger are milliseconds since 1970-01-01 UTC. The
// plug-in's local time is the time zone of its clock (ctx.now()), and every
// stamp is converted with the offset in force at that stamp, so a mission
// that spans a daylight-saving change keeps its true sample times.

#include <QDateTime>
#include <QString>
#include <QStringList>

struct PluginContext;

// The profile as read: whole numbers (leading number, rounded half to even)
// and Booleans (any non-zero number), before any range is applied.
struct MissionProfile
{
    double SampleInterval = 0;
    double LowTempAlarm = 0;  // display unit
    double HighTempAlarm = 0; // display unit
    double AlarmDay = 0;
    double AlarmSecond = 0;
    double AlarmMinute = 0;
    double AlarmHour = 0;
    double StartDelay = 0;
    bool EnableRollover = false;
    double Frequency = 0;
    bool SynchronizeTime = false;
    bool EnableClockAlarm = false;
};

// What a mission start programs, every value in the range the logger takes.
struct MissionSettings
{
    int sampleInterval = 1;  // minutes, 1..255
    int lowAlarm = 0;        // degrees Celsius, -40..85
    int highAlarm = 0;       // degrees Celsius, -40..85
    int alarmDay = 1;        // 1 = Sunday .. 7
    int alarmSecond = 0;     // 0..59
    int alarmMinute = 0;     // 0..59
    int alarmHour = 0;       // 0..23
    int startDelay = 0;      // minutes
    bool rollover = false;
    int frequency = 0;       // clock alarm: 0 every second .. 4 every week
    bool synchronize = false;
    bool clockAlarm = false;
};

// A whole number of a profile text: its leading number rounded half to even.
double MissionWholeNumber(const QString &text);

// The profile texts of a sensor key's [Devices] entry (double quotes
// removed, second comma field split at ";"); empty when the entry has no
// second field.
QStringList MissionProfileFields(PluginContext &ctx, const QString &sensorKey);

// With at least twelve fields, the first twelve; with fewer, the defaults a
// short profile stands for (1 minute, alarms 0 and 175, alarm day 1 at
// 1:01:01 every minute, no delay or rollover, clock synchronised, no clock
// alarm). No fields at all is the caller's case: an all-zero profile.
MissionProfile ParseMissionProfile(const QStringList &fields);

// Brings a profile into the logger's ranges; alarms are converted from
// Fahrenheit unless metricTemp is on.
MissionSettings MissionSettingsOf(const MissionProfile &profile, bool metricTemp);

// 1970-01-01 00:00 UTC in the plug-in's time zone.
QDateTime LocalEpoch(const PluginContext &ctx);
// A logger time stamp (milliseconds as text; the last three digits are
// dropped, not rounded) as a date in the plug-in's time zone. A text of
// three characters or fewer, or one that is not a number, throws VbError.
QDateTime EpochMillisToDate(const PluginContext &ctx, const QString &text);
// Whole seconds since the epoch followed by "000".
QString DateToEpochMillis(const QDateTime &date);
