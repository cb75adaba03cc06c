// The DS2423 counter reader on a simulated bus: wind speed, gust, on/off,
// high wind, the counter hand-off and the devices of an unknown counter.
#include "readerfixture.h"
#include "sensors/onewirereaders.h"
#include "core/hostdevices.h"
#include "support/hostlog.h"

namespace {

const QString kAddr = QStringLiteral("000000000000551D");
const QString kOther = QStringLiteral("000000000000771D");
const QString kSpeed = QStringLiteral("R34");
const QString kGust = QStringLiteral("R35");
const QString kIni = QStringLiteral("Vorlanta.ini");

class DS2423Test : public ReaderFixture
{
protected:
    DS2423Test()
    {
        load(QStringLiteral("[%1]\ncounter.A=0\ncounter.B=0\n[%2]\ncounter.A=0\ncounter.B=0\n").arg(kAddr, kOther));
    }

    void anemometer(const QString &address = kAddr, const QString &speed = kSpeed, const QString &gust = kGust)
    {
        addSensor(address + QStringLiteral("W"), speed);
        addSensor(address + QStringLiteral("G"), gust);
    }

    // Reads counter 0 (counter.B) at `count`; true when the read failed.
    bool readAt(qint64 count, const QString &address = kAddr)
    {
        set(address, QStringLiteral("counter.B"), QString::number(count));
        return DS2423(ctx, address, port);
    }

    QString history(const QString &dc) const
    {
        return host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("History_") + dc);
    }
};

struct WindCase
{
    const char *name;
    int metricWind;
    float calibration;
    std::vector<std::pair<int, qint64>> readings; // seconds since the last, count
    qint32 speed;                                 // shown after the last reading
};

TEST_F(DS2423Test, WindSpeedFromCountsAndTime)
{
    const std::vector<WindCase> cases = {
        {"20 counts in 10 s is 2.453 mph", 0, 1, {{0, 1000}, {10, 1020}}, 2},
        {"the same in km/h is 3.95", 1, 1, {{0, 1000}, {10, 1020}}, 4},
        {"100 counts in 10 s is 10.65 knots", 2, 1, {{0, 1000}, {10, 1100}}, 11},
        {"calibration scales the speed", 0, 2, {{0, 1000}, {10, 1020}}, 5},
        {"more than 150 mph shows 0", 0, 1, {{0, 1000}, {10, 3000}}, 0},
        {"after a jump the next reading measures from the new count", 0, 1, {{0, 1000}, {10, 3000}, {10, 3020}}, 2},
        {"a falling count shows 0", 0, 1, {{0, 1000}, {10, 900}}, 0},
        {"a day without a reading restarts the interval", 0, 1, {{0, 1000}, {86400, 1020}}, 0},
        {"and the reading after it measures again", 0, 1, {{0, 1000}, {86400, 1020}, {10, 1040}}, 2},
    };
    for (const WindCase &c : cases) {
        SCOPED_TRACE(c.name);
        ctx.sensors.PriorCounter.clear();
        host.SetDeviceLastChange(kSpeed, QDateTime());
        ctx.settings.metricWind = c.metricWind;
        ctx.settings.WindCalibration = c.calibration;
        if (ctx.sensors.SensorList.ubound() == 0)
            anemometer();
        for (const auto &[seconds, count] : c.readings) {
            advance(seconds);
            EXPECT_FALSE(readAt(count));
        }
        EXPECT_EQ(value(kSpeed), c.speed);
        EXPECT_EQ(text(kSpeed), QString::number(c.speed));
        EXPECT_EQ(host.device(kSpeed)->lastChange, clock);
    }
}

TEST_F(DS2423Test, GustFollowsTheHighestSpeedUntilTheNextDatabaseRow)
{
    anemometer();
    host.SetDeviceValue(kGust, 25);
    readAt(1000);
    advance(10);
    readAt(1025); // 3 mph
    EXPECT_EQ(value(kSpeed), 3);
    EXPECT_EQ(value(kGust), 25);

    ctx.sensors.GustReset = true;
    advance(10);
    readAt(1050);
    EXPECT_EQ(value(kGust), 3);
    EXPECT_EQ(text(kGust), QStringLiteral("3"));
    EXPECT_FALSE(ctx.sensors.GustReset);

    advance(10);
    readAt(1100); // 6 mph
    EXPECT_EQ(value(kGust), 6);
}

TEST_F(DS2423Test, WindDevicesSwitchOnAtTheThreshold)
{
    anemometer();
    ctx.settings.WindOnThreshold = 3;
    readAt(1000);
    EXPECT_TRUE(host.isOff(kSpeed));
    advance(10);
    readAt(1025); // exactly 3
    EXPECT_TRUE(host.isOn(kSpeed));
    EXPECT_TRUE(host.isOn(kGust));
    advance(10);
    readAt(1041); // 2
    EXPECT_TRUE(host.isOff(kSpeed));
    EXPECT_TRUE(host.isOff(kGust));
}

TEST_F(DS2423Test, HighWindKeepsTheHighestWholeSpeed)
{
    anemometer();
    const QString high = QStringLiteral("R60");
    host.addDevice(high);
    host.SetDeviceString(high, QStringLiteral("12"));
    host.SetDeviceValue(high, 12);
    ctx.settings.High_Wind = high;
    readAt(1000);
    advance(10);
    readAt(1098); // 12.02 mph: not above 12
    EXPECT_EQ(text(high), QStringLiteral("12"));
    EXPECT_EQ(logCount(QStringLiteral("MPH from")), 0);

    advance(10);
    readAt(1204); // 13.0 mph
    EXPECT_EQ(value(high), 13);
    EXPECT_EQ(text(high), QStringLiteral("13"));
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back().source, QStringLiteral("high_wind"));
    EXPECT_EQ(host.log.back().text, QStringLiteral("13 MPH from 12"));
}

TEST_F(DS2423Test, UnknownCounterGetsWindOnCounterZeroAndWaterOnCounterOne)
{
    set(kAddr, QStringLiteral("counter.A"), QStringLiteral("4711"));
    EXPECT_FALSE(readAt(1000));

    const auto &t = ctx.sensors.SensorList;
    ASSERT_EQ(t.ubound(), 4);
    EXPECT_EQ(t.SerialNumber.mid(0, 4), (QStringList{kAddr + "W", kAddr + "G", kAddr + "N1", kAddr + "C1"}));
    EXPECT_EQ(t.SerialDeviceCode.mid(0, 4), (QStringList{"R34", "R35", "S44", "S45"}));
    // Read in the same call: the speed device got its first reading, the
    // water meter its first count.
    EXPECT_EQ(text(kSpeed), QStringLiteral("0"));
    EXPECT_TRUE(history(QStringLiteral("S44")).contains(QStringLiteral(";4711;")));
    EXPECT_EQ(ctx.sensors.EchoLine, QStringLiteral(" Counter=1000 Counter=4711"));
}

TEST_F(DS2423Test, CounterKindsFollowTheKeys)
{
    // Rain on counter 0, lightning on counter 1.
    addSensor(kAddr + QStringLiteral("R"), QStringLiteral("R36"));
    addSensor(kAddr + QStringLiteral("E"), QStringLiteral("R38"));
    addSensor(kAddr + QStringLiteral("L1"), QStringLiteral("S49"));
    set(kAddr, QStringLiteral("counter.A"), QStringLiteral("77"));
    EXPECT_FALSE(readAt(500));
    EXPECT_TRUE(history(QStringLiteral("R36")).contains(QStringLiteral(";500;")));
    EXPECT_TRUE(history(QStringLiteral("S49")).contains(QStringLiteral(";77;")));
    EXPECT_TRUE(callsTo(kSpeed).isEmpty());
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 3); // nothing registered
}

// The anemometer's speed channel deleted on the Sensors page while the
// gust stays in the map, and its code R34 taken by a board's wind speed:
// the next poll asks a code for it again. Without another free one it
// waits and is told so, once; a freed code registers it.
TEST_F(DS2423Test, ADeletedChannelWhoseCodeABoardTookWaitsAndIsTold)
{
    anemometer();
    EXPECT_FALSE(readAt(1000));
    // Deleted as the Sensors page deletes it: its slot and its device go.
    auto &t = ctx.sensors.SensorList;
    const qsizetype slot = t.SerialNumber.indexOf(kAddr + QStringLiteral("W"));
    ASSERT_GE(slot, 0);
    removeSensorSlot(t, slot);
    DeleteHostDevice(ctx, host.FakeHost::DeviceExistsRef(kSpeed));
    // A Temp08's wind speed takes R34; the spare units are all taken.
    addSensor(QStringLiteral("1D00000000000AB1W"), kSpeed);
    for (int unit = 65; unit <= 99; ++unit)
        host.addDevice(QStringLiteral("R%1").arg(unit));
    const QString waits = QStringLiteral("Sensor %1W gets no device code").arg(kAddr);

    // Polls for longer than "lately" reaches: a waiting channel is still
    // found on the bus at each of them.
    for (int poll = 0; poll < 3; ++poll) {
        advance(40);
        readAt(1100 + poll * 20);
    }
    EXPECT_EQ(hostlog::containing(host, waits), 1) << hostlog::lines(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.SerialNumber.count(kAddr + QStringLiteral("W")), 0);

    DeleteHostDevice(ctx, host.FakeHost::DeviceExistsRef(QStringLiteral("R70")));
    advance(40);
    readAt(1200);
    EXPECT_EQ(t.SerialDeviceCode.value(t.SerialNumber.indexOf(kAddr + QStringLiteral("W"))), QStringLiteral("R70"));
    EXPECT_TRUE(host.logged(QStringLiteral("Sensor %1W is registered as R70: a device code was freed").arg(kAddr)));
}

TEST_F(DS2423Test, TwoAnemometersKeepTheirOwnPriorCounts)
{
    anemometer();
    anemometer(kOther, QStringLiteral("S34"), QStringLiteral("S35"));
    readAt(1000);
    readAt(5000, kOther);
    advance(10);
    readAt(1020);
    readAt(5040, kOther);
    EXPECT_EQ(value(kSpeed), 2);
    EXPECT_EQ(value(QStringLiteral("S34")), 5);
}

TEST_F(DS2423Test, FailedCounterReadWritesNothing)
{
    anemometer();
    addSensor(kAddr + QStringLiteral("R1"), QStringLiteral("R36"));
    set(kAddr, QStringLiteral("counter.A"), QStringLiteral("300"));
    readAt(1000);
    const QString rainBefore = history(QStringLiteral("R36"));
    ASSERT_FALSE(rainBefore.isEmpty());
    host.calls.clear();

    advance(10);
    bus->failReads(kAddr, 2); // both counters
    EXPECT_TRUE(readAt(1020));
    EXPECT_TRUE(callsTo(kSpeed).isEmpty());
    EXPECT_TRUE(callsTo(kGust).isEmpty());
    EXPECT_EQ(history(QStringLiteral("R36")), rainBefore);
    EXPECT_EQ(sensorErrors(), 1);

    // Counter 0 fails alone; counter 1 is still handed on.
    advance(10);
    bus->failReads(kAddr, 1);
    set(kAddr, QStringLiteral("counter.A"), QStringLiteral("310"));
    EXPECT_TRUE(readAt(1030));
    EXPECT_TRUE(history(QStringLiteral("R36")).contains(QStringLiteral(";310;")));
    EXPECT_TRUE(callsTo(kSpeed).isEmpty());

    // The next good reading measures over the whole time since the last.
    advance(10);
    EXPECT_FALSE(readAt(1060));
    EXPECT_EQ(value(kSpeed), 2); // 60 counts in 30 s
}

TEST_F(DS2423Test, AnIntervalOfZeroEndsTheReadingAsASensorError)
{
    anemometer();
    ctx.settings.DSSampleInterval = QStringLiteral("0");
    EXPECT_FALSE(readAt(1000)); // the counters were read: no second read
    EXPECT_TRUE(callsTo(kSpeed).isEmpty());
    EXPECT_EQ(sensorErrors(), 1);
    EXPECT_TRUE(monitor.text.contains(QStringLiteral(" DS2423 line "))) << qPrintable(monitor.text);
}

TEST_F(DS2423Test, KnownAddressWithoutDevicesReadsNothing)
{
    ctx.setup.SetupOpen = true;
    EXPECT_FALSE(readAt(1000));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(ctx.sensors.EchoLine.isEmpty());
}

} // namespace
