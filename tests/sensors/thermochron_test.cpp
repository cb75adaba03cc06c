// The Thermochron reader on a simulated bus: missions started from the
// sensor's profile, logs dumped with their true local times, and requests
// that stay pending until they succeed.
#include "sensors/onewirereaders.h"
#include "sensors/thermochron.h"
#include "thermochronfixture.h"

#include "platform/database/dialect.h"
#include "support/testdatabase.h"

namespace {

const QString kPort = QStringLiteral("COM1");

// Requests are fields of the sensor state, so a test sets one, calls read() and then looks at the
// request, the device and the bus to see what the reader did.
class ThermochronTest : public ThermochronFixture
{
protected:
    // True means the visit failed and is counted as a sensor error. False covers success, but also
    // a request that was dropped because it can't be carried out, or one meant for another logger.
    bool read() { return DS1921(ctx, kAddr, kPort); }
};

// The two lists run in parallel, one entry per sample. The offsets are needed beside the wall
// times because on the autumn day 01:30 occurs twice and only the offset tells the two apart.
struct DstCase
{
    const char *name;
    QDate day; // mission programmed at midnight, the first sample 30 minutes later
    QStringList wallTimes;
    QList<int> utcOffsetHours;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const DstCase &c, std::ostream *os) { *os << c.name; }

class ThermochronDst : public ThermochronTest, public ::testing::WithParamInterface<DstCase>
{
};

// Runs a whole mission through two reads: the first programs the logger, then the clock moves on
// and the second dumps it. Sample times are recomputed from the dump's start and rate, as a
// consumer of the log would do it.
TEST_P(ThermochronDst, StartedMissionIsDumpedWithTheOffsetOfEachSample)
{
    ASSERT_TRUE(zone.isValid()) << "time-zone data for America/New_York is missing";
    const DstCase &c = GetParam();
    // The simulated bus reads the same clock, so this also sets the logger's time. It must come
    // before the first read, which writes the time to the logger.
    clock = QDateTime(c.day, QTime(0, 0), zone);
    const QDateTime programmed = clock;
    // Sample every 60 minutes after a delay of 30, without rollover and with the clock
    // synchronised. The alarms at 23 and 28 degrees are what causes the log message checked below.
    setProfile(QStringLiteral("60;23;28;1;0;0;0;30;0;1;1;0"));

    ctx.sensors.ThermochronStartRequest = kAddr;
    EXPECT_FALSE(read());
    EXPECT_TRUE(ctx.sensors.ThermochronStartRequest.isEmpty());
    EXPECT_EQ(device().status, 2);
    EXPECT_EQ(device().string, QStringLiteral("Mission Initialized"));
    // The order matters: the old mission is stopped and cleared before anything is set, and the
    // frequency comes last. No write sets mission/running to 1, yet the later dump holds samples,
    // so the mission is under way once this sequence is done.
    EXPECT_EQ(missionWrites(),
              (QStringList{QStringLiteral("mission/running=0"), QStringLiteral("mission/clear=1"),
                           QStringLiteral("mission/rollover=0"),
                           QStringLiteral("clock/udate=%1").arg(programmed.toSecsSinceEpoch()),
                           QStringLiteral("mission/delay=30"), QStringLiteral("clock/running=1"),
                           QStringLiteral("mission/frequency=60")}));
    // owserver has no alarm settings: said once, and the mission still runs.
    EXPECT_EQ(logCount(QStringLiteral("temperature alarms unsupported")), 1);

    // Samples fall 30, 90, 150 and 210 minutes after programming. The next would come at 270, so
    // 240 minutes give exactly four.
    advanceMinutes(4 * 60);
    ctx.sensors.ThermochronDumpRequest = kAddr;
    EXPECT_FALSE(read());
    EXPECT_TRUE(ctx.sensors.ThermochronDumpRequest.isEmpty());
    EXPECT_EQ(device().status, 3);
    EXPECT_EQ(device().string, QStringLiteral("Mission Dumped"));

    // Has to be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(db.dumps.size(), 1u);
    const auto &dump = db.dumps.front();
    EXPECT_EQ(dump.table, kTable);
    EXPECT_EQ(dump.rate, 60);
    EXPECT_EQ(dump.values, QStringList(4, QStringLiteral("68"))); // 20 °C shown in Fahrenheit
    // Compared as seconds since the epoch, so the check doesn't depend on the zone in which either
    // date is expressed.
    EXPECT_EQ(dump.start.toSecsSinceEpoch(), programmed.toSecsSinceEpoch() + 30 * 60);
    QStringList walls;
    QList<int> offsets;
    for (int i = 0; i < dump.values.size(); ++i) {
        // The rate is in minutes. addSecs counts elapsed time in the date's own zone, so in spring
        // 00:30 plus 120 minutes gives 03:30, as the hour from 02:00 is skipped.
        const QDateTime at = dump.start.addSecs(qint64(i) * dump.rate * 60);
        walls << at.time().toString(QStringLiteral("HH:mm"));
        // Whole hours suffice for New York: -18000 seconds is -5 in winter and -14400 is -4 in
        // summer.
        offsets << at.offsetFromUtc() / 3600;
    }
    EXPECT_EQ(walls, c.wallTimes);
    EXPECT_EQ(offsets, c.utcOffsetHours);
}

INSTANTIATE_TEST_SUITE_P(
    AcrossDaylightSaving, ThermochronDst,
    ::testing::Values(
        DstCase{"SpringForward", QDate(2026, 3, 8),
                {QStringLiteral("00:30"), QStringLiteral("01:30"), QStringLiteral("03:30"), QStringLiteral("04:30")},
                {-5, -5, -4, -4}},
        DstCase{"FallBack", QDate(2026, 11, 1),
                {QStringLiteral("00:30"), QStringLiteral("01:30"), QStringLiteral("01:30"), QStringLiteral("02:30")},
                {-4, -4, -5, -5}}),
    [](const auto &info) { return std::string(info.param.name); });

// The same spring mission, but written through the real database service into SQLite. It shows
// that the local time of each sample, and not one fixed offset, reaches the stored rows.
TEST_F(ThermochronTest, SpringForwardMissionLandsInTheSensorTableAtLocalTimes)
{
    testdb::TestDatabase sqlite(dbaccess::Provider::SQLite);
    ctx.settings.UseDatabase = true;
    ctx.settings.Database = sqlite.name();
    const auto logging = makeDatabaseServices(ctx);
    // Replaces the recording fake from the fixture. The context gets a plain pointer, so logging
    // has to stay alive for both reads.
    ctx.services.database = logging.get();
    // The table must exist before the dump and carry the name the fixture entered in the logged
    // sensor list, because that entry is where the dump looks for its target.
    ASSERT_EQ(logging->NewTable(kKey, true, true), kTable);
    setProfile(QStringLiteral("60;23;28;1;0;0;0;30;0;1;1;0"));

    ctx.sensors.ThermochronStartRequest = kAddr;
    EXPECT_FALSE(read());
    advanceMinutes(4 * 60);
    ctx.sensors.ThermochronDumpRequest = kAddr;
    EXPECT_FALSE(read());

    // Sorting by ID gives the rows in the order they were inserted, so the comparison also covers
    // the order of the samples.
    const auto rows = sqlite.open()->query(QStringLiteral("SELECT \"SampleDate\", \"Discrete\" FROM %1 ORDER BY \"ID\"")
                                               .arg(dbaccess::Dialect::quote(kTable)));
    QStringList stored;
    for (const auto &r : rows)
        stored << r[0].toString() + QLatin1Char(' ') + r[1].toString();
    // There is no row at 02:30, which doesn't exist on this day. The 20 degrees of the bus become
    // 68 Fahrenheit and are stored as 6800.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("2026-03-08 00:30:00 6800"), QStringLiteral("2026-03-08 01:30:00 6800"),
                                   QStringLiteral("2026-03-08 03:30:00 6800"), QStringLiteral("2026-03-08 04:30:00 6800")}));
}

// Each case breaks the bus, reads once in vain, mends the bus and reads again with the same
// request. The failed read must leave both the request and the device as they were.
TEST_F(ThermochronTest, FailedRequestStaysPendingUntilItSucceeds)
{
    // A mission with two hours of samples to dump.
    bus->setProperty(kAddr, QStringLiteral("mission/udate"),
                     QString::number(clock.addSecs(-2 * 3600).toSecsSinceEpoch()));
    bus->setProperty(kAddr, QStringLiteral("mission/frequency"), QStringLiteral("10"));
    bus->setProperty(kAddr, QStringLiteral("mission/running"), QStringLiteral("1"));
    setProfile(QStringLiteral("1;23;28;1;0;0;0;0;0;1;1;0"));
    struct Case
    {
        const char *name;
        // A pointer to member lets one loop body handle both request fields.
        QString SensorState::*request;
        std::function<void()> breakBus;
        std::function<void()> mendBus;
        QString doneText;
    };
    // The dump has to come first, because starting a mission clears the log it needs. Its single
    // failed read is used up by the first attempt and needs no mending, while an absent logger
    // must be put back.
    const Case cases[] = {
        {"dump", &SensorState::ThermochronDumpRequest, [this] { bus->failReads(kAddr, 1); }, [] {},
         QStringLiteral("Mission Dumped")},
        {"start", &SensorState::ThermochronStartRequest, [this] { bus->setPresent(kAddr, false); },
         [this] { bus->setPresent(kAddr, true); }, QStringLiteral("Mission Initialized")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A marker no reader writes, set anew for each case since the previous one left its own
        // text on the device.
        host.device(kDevice)->string = QStringLiteral("before");
        // The count carries over from case to case, so the check is on the increase and not on a
        // total.
        const qint32 errors = ctx.sensors.SensorList.SensorErrors[0];
        ctx.sensors.*c.request = kAddr;
        c.breakBus();
        EXPECT_TRUE(read());
        EXPECT_EQ(ctx.sensors.*c.request, kAddr);
        EXPECT_EQ(device().string, QStringLiteral("before"));
        EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[0], errors + 1);

        c.mendBus();
        EXPECT_FALSE(read());
        EXPECT_TRUE((ctx.sensors.*c.request).isEmpty());
        EXPECT_EQ(device().string, c.doneText);
    }
    // One dump in all: the failed attempt stored nothing. Two hours at 10 minutes give samples at
    // 0, 10 and so on up to 120, which makes 13.
    ASSERT_EQ(db.dumps.size(), 1u);
    EXPECT_EQ(db.dumps.front().values.size(), 13);
}

// First a request for a different logger is left alone, then both requests are set for this one.
// One read serves one request, so the dump has to wait for the second read.
TEST_F(ThermochronTest, RequestsWaitForTheirOwnLoggerAndStartGoesBeforeDump)
{
    const QString other = QStringLiteral("00000099999999 21").remove(u' ');
    ctx.sensors.ThermochronStartRequest = other;
    EXPECT_FALSE(read());
    // An empty write log proves that this logger wasn't touched, which the unchanged request alone
    // would not show.
    EXPECT_TRUE(bus->writeLog().isEmpty());
    EXPECT_EQ(ctx.sensors.ThermochronStartRequest, other);

    ctx.sensors.ThermochronStartRequest = kAddr.toLower();
    ctx.sensors.ThermochronDumpRequest = kAddr;
    EXPECT_FALSE(read());
    EXPECT_TRUE(ctx.sensors.ThermochronStartRequest.isEmpty());
    // The start was served and the dump is still pending, not lost; the next read picks it up.
    EXPECT_EQ(ctx.sensors.ThermochronDumpRequest, kAddr);
    EXPECT_EQ(device().string, QStringLiteral("Mission Initialized"));
    EXPECT_FALSE(read());
    EXPECT_TRUE(ctx.sensors.ThermochronDumpRequest.isEmpty());
}

// A logger that can't be tied to a device still gets its mission, but with default settings, and
// the request counts as served.
TEST_F(ThermochronTest, LoggerWithoutDeviceStartsOnAnEmptyProfile)
{
    // Unknown to the sensor table and not registered while the setup is open.
    ctx.sensors.SensorList.SerialNumber[0] = QStringLiteral("FFFFFFFFFFFFFF10");
    ctx.setup.SetupOpen = true;
    // These fields differ from the defaults in interval, delay and rollover, so the writes below
    // show that this entry is not used.
    setProfile(QStringLiteral("60;23;28;1;0;0;0;30;1;1;1;0"));
    ctx.sensors.ThermochronStartRequest = kAddr;

    EXPECT_FALSE(read());
    EXPECT_EQ(logCount(QStringLiteral("DS1921 ") + kAddr + QStringLiteral(" has not been assigned a mission profile")), 1);
    // Interval 1, no delay, rollover or clock synchronisation.
    EXPECT_EQ(missionWrites(), (QStringList{QStringLiteral("mission/running=0"), QStringLiteral("mission/clear=1"),
                                            QStringLiteral("mission/rollover=0"), QStringLiteral("mission/delay=0"),
                                            QStringLiteral("clock/running=1"), QStringLiteral("mission/frequency=1")}));
    EXPECT_TRUE(ctx.sensors.ThermochronStartRequest.isEmpty());
    // R20 still exists in the host, but without a sensor entry leading to it no mission text is
    // set there.
    EXPECT_TRUE(device().string.isEmpty());
}

// No mission was set up on the bus, so there are no samples. The request still succeeds, and the
// database is not called with an empty list.
TEST_F(ThermochronTest, DumpOfAnEmptyLogOnlyMarksTheDevice)
{
    host.device(kDevice)->status = 2;
    ctx.sensors.ThermochronDumpRequest = kAddr;
    EXPECT_FALSE(read());
    EXPECT_TRUE(db.dumps.empty());
    EXPECT_EQ(device().status, 3);
    EXPECT_EQ(device().string, QStringLiteral("Mission Dumped"));
    EXPECT_EQ(host.device(kDevice)->lastChange, clock);
}

// The mission has samples, but the logged sensor entry now names another device, so the lookup for
// R20 finds no table.
TEST_F(ThermochronTest, DumpWithoutTableIsLoggedAndNotClaimed)
{
    bus->setProperty(kAddr, QStringLiteral("mission/udate"), QString::number(clock.addSecs(-600).toSecsSinceEpoch()));
    bus->setProperty(kAddr, QStringLiteral("mission/running"), QStringLiteral("1"));
    ctx.sensors.LoggedSensorList.SensorDeviceCode[0] = QStringLiteral("R21");
    host.device(kDevice)->string = QStringLiteral("Mission Initialized");
    ctx.sensors.ThermochronDumpRequest = kAddr;

    // Not reported as a failed read: the bus worked, and an error return would stand for a request
    // worth repeating.
    EXPECT_FALSE(read());
    EXPECT_EQ(logCount(QStringLiteral("Thermochron dump not able to find database table to save data for device R20(")
                       + kAddr + QStringLiteral(")")),
              1);
    EXPECT_TRUE(db.dumps.empty());
    EXPECT_TRUE(ctx.sensors.ThermochronDumpRequest.isEmpty()); // retrying cannot find a table
    EXPECT_EQ(device().string, QStringLiteral("Mission Initialized"));
}

// One sample a minute for 3000 minutes makes 3001, of which the log keeps 2048. The first 953 are
// overwritten, so the dump must start 953 minutes after the mission did.
TEST_F(ThermochronTest, RolledOverLogIsDatedFromItsOldestKeptSample)
{
    ctx.settings.metricTemp = true;
    bus->setProperty(kAddr, QStringLiteral("mission/udate"),
                     QString::number(clock.addSecs(-3000 * 60).toSecsSinceEpoch()));
    bus->setProperty(kAddr, QStringLiteral("mission/frequency"), QStringLiteral("1"));
    bus->setProperty(kAddr, QStringLiteral("mission/rollover"), QStringLiteral("1"));
    bus->setProperty(kAddr, QStringLiteral("mission/running"), QStringLiteral("1"));
    ctx.sensors.ThermochronDumpRequest = kAddr;

    EXPECT_FALSE(read());
    ASSERT_EQ(db.dumps.size(), 1u);
    const auto &dump = db.dumps.front();
    EXPECT_EQ(dump.values.size(), 2048);
    EXPECT_EQ(dump.values.front(), QStringLiteral("20"));
    // The newest sample was taken now; 2047 minutes before it is the oldest kept.
    EXPECT_EQ(dump.start, clock.addSecs(-2047 * 60));
}

// The expected settings are listed in the same order as the profile's fields.
struct ProfileCase
{
    const char *name;
    QString fields;
    bool metricTemp;
    MissionSettings expected;
};

void PrintTo(const ProfileCase &c, std::ostream *os) { *os << c.name; }

class MissionProfileTest : public ::testing::TestWithParam<ProfileCase>
{
};

// Covers parsing and limiting together, without bus or context. Fields are compared one by one so
// that a failure names the setting. A profile with too few fields is not used in part: "5;6"
// yields interval 1, not 5.
TEST_P(MissionProfileTest, IsBroughtIntoTheLoggersRanges)
{
    const ProfileCase &c = GetParam();
    // The flag tells in which unit the alarms were entered. Without metric, 23 and 28 Fahrenheit
    // become -5 and -2 Celsius.
    const MissionSettings m = MissionSettingsOf(ParseMissionProfile(c.fields.split(u';')), c.metricTemp);
    const MissionSettings &e = c.expected;
    // Limited at the top, 300 becoming 255. Text after the number is ignored and halves go to the
    // even neighbour, so "2.5 min" gives 2.
    EXPECT_EQ(m.sampleInterval, e.sampleInterval);
    // Both alarms are limited after conversion: -100 becomes -40 and 500 becomes 85.
    EXPECT_EQ(m.lowAlarm, e.lowAlarm);
    EXPECT_EQ(m.highAlarm, e.highAlarm);
    // The day is cut to 1 to 7, so 0 gives 1 and 9 gives 7, unlike the times below, which wrap
    // around.
    EXPECT_EQ(m.alarmDay, e.alarmDay);
    // Wraps by 60 in both directions: 75 gives 15 and -5 gives 55. Minute 61 and hour 25 likewise
    // both become 1.
    EXPECT_EQ(m.alarmSecond, e.alarmSecond);
    EXPECT_EQ(m.alarmMinute, e.alarmMinute);
    EXPECT_EQ(m.alarmHour, e.alarmHour);
    EXPECT_EQ(m.startDelay, e.startDelay);
    EXPECT_EQ(m.rollover, e.rollover);
    EXPECT_EQ(m.frequency, e.frequency);
    EXPECT_EQ(m.synchronize, e.synchronize);
    EXPECT_EQ(m.clockAlarm, e.clockAlarm);
}

// Fields: interval, low, high, day, second, minute, hour, delay, rollover,
// frequency, synchronise, clock alarm.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissionProfileTest,
    ::testing::Values(
        ProfileCase{"FahrenheitAlarmsRoundHalfToEven", QStringLiteral("1;23;28;1;0;0;0;0;0;1;1;0"), false,
                    {1, -5, -2, 1, 0, 0, 0, 0, false, 1, true, false}},
        ProfileCase{"ShortProfileFahrenheit", QStringLiteral("5;6"), false,
                    {1, -18, 79, 1, 1, 1, 1, 0, false, 1, true, false}},
        ProfileCase{"ShortProfileMetricClampsHighAlarm", QStringLiteral("5"), true,
                    {1, 0, 85, 1, 1, 1, 1, 0, false, 1, true, false}},
        ProfileCase{"EverythingOutOfRange", QStringLiteral("300;-100;500;0;75;61;25;10;1;4;0;1"), true,
                    {255, -40, 85, 1, 15, 1, 1, 10, true, 4, false, true}},
        ProfileCase{"DayAboveSevenAndTextAfterNumbers", QStringLiteral("2.5 min;0;0;9;-5;0;0;3.5;x;2;0;0"), true,
                    {2, 0, 0, 7, 55, 0, 0, 4, false, 2, false, false}}),
    [](const auto &info) { return std::string(info.param.name); });

// Stamps are text in milliseconds, while the dates carry whole seconds in the plug-in's zone.
TEST_F(ThermochronTest, EpochStampsConvertToLocalDatesAndBack)
{
    const QDateTime date = EpochMillisToDate(ctx, QStringLiteral("1000000000000"));
    EXPECT_EQ(date.toUTC(), QDateTime(QDate(2001, 9, 9), QTime(1, 46, 40), Qt::UTC));
    EXPECT_EQ(date.time().toString(), QStringLiteral("21:46:40")); // New York, summer time
    EXPECT_EQ(DateToEpochMillis(date), QStringLiteral("1000000000000"));
    // The milliseconds are dropped, not rounded up: 999 of them still give the same second.
    EXPECT_EQ(EpochMillisToDate(ctx, QStringLiteral("1000000000999")), date);
    EXPECT_EQ(LocalEpoch(ctx).toUTC(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    // A stamp with no digits beyond the milliseconds, or with a letter in it, must throw and not
    // turn into a date near the epoch.
    for (const QString &bad : {QStringLiteral("999"), QStringLiteral(""), QStringLiteral("12x4000")})
        EXPECT_THROW(EpochMillisToDate(ctx, bad), VbError) << qPrintable(bad);
}

} // namespace
