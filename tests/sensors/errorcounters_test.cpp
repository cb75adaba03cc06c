/*
 * Exercises the counting of sensor, Temp05 and adapter errors, and the search for a sensor's slot
 * by address. The fixture fills a three-slot sensor table and adds fake status devices R60 to R63.
 * A test then calls a counting function and compares its effects: the line echoed to the monitor,
 * the slot's entry in SensorErrors, and the value and string of the status device. The fake host
 * records its calls in order, so a test can also show that nothing was written.
 */
#include "sensors/errorcounters.h"
#include "sensorfixture.h"

namespace {

const QString kAddr = QStringLiteral("5F0000012A3B4C10");
const QString kBoard = QStringLiteral("0000000000000310");

class ErrorCounterTest : public SensorFixture
{
protected:
    ErrorCounterTest()
    {
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.StatusDevicesExist = true;
        for (int unit = 60; unit <= 63; ++unit)
            host.addDevice(QStringLiteral("R%1").arg(unit));
        auto &t = ctx.sensors.SensorList;
        // The lists run in parallel: one index means the same sensor in all of them. A key is the
        // sixteen-character address plus one letter, and the third slot is an empty spare.
        t.SerialNumber = QStringList{kAddr + QStringLiteral("H"), kBoard + QStringLiteral("T"), QString()};
        t.SerialDeviceCode = QStringList{QStringLiteral("R41"), QStringLiteral("R7"), QString()};
        t.SensorErrors = QList<qint32>{0, 0, 0};
    }
    FakeDevice *status(int unit) const { return host.device(QStringLiteral("R%1").arg(unit)); }
    // The echoed lines without their time stamps.
    QStringList echoes() const
    {
        // section() with start 1 keeps everything after the first separator, so "12:00:00 |
        // Sensor Error= x" becomes "Sensor Error= x".
        QStringList lines;
        for (const QString &l : monitor.text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            lines << l.section(QStringLiteral(" |  "), 1);
        return lines;
    }
};

TEST_F(ErrorCounterTest, SensorErrorIsEchoedCountedAndShown)
{
    // Starting at 4 separates the two counters: the total in R63 goes from 4 to 5 while the slot's
    // own count goes from 0 to 1.
    status(63)->value = 4;
    CountSensorError(ctx, kAddr, QStringLiteral("CRC error"));
    EXPECT_EQ(echoes(), QStringList{QStringLiteral("Sensor Error= CRC error")});
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[0], 1);
    EXPECT_EQ(status(63)->value, 5);
    EXPECT_EQ(status(63)->string, QStringLiteral("Total 9x9x Sensor Errors=5 : Last Error with device R41"));
    EXPECT_EQ(status(63)->lastChange, clock);
    EXPECT_EQ(host.calls, (QStringList{"SetDeviceValue R63 5", "SetDeviceString R63", "SetDeviceLastChange R63"}));
}

TEST_F(ErrorCounterTest, UnknownSensorIsEchoedButNotCounted)
{
    CountSensorError(ctx, QStringLiteral("1000000000000010"), QStringLiteral("no answer"));
    CountSensorError(ctx, kAddr + QStringLiteral("H"), QStringLiteral("a whole key is no address"));
    EXPECT_EQ(echoes().size(), 2);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(ErrorCounterTest, EmptyDescriptionCountsWithoutEcho)
{
    // Slot 1 and the total in R62 are still raised; an empty description drops only the echo.
    CountTemp05Error(ctx, kBoard, QString());
    EXPECT_TRUE(echoes().isEmpty());
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[1], 1);
    EXPECT_EQ(status(62)->string, QStringLiteral("Total Temp05 Errors=1 : Last Error with device R7"));
}

TEST_F(ErrorCounterTest, WithoutStatusDevicesTheCountersOnlyEcho)
{
    ctx.core.StatusDevicesExist = false;
    CountSensorError(ctx, kAddr, QStringLiteral("x"));
    CountTemp05Error(ctx, kBoard, QStringLiteral("y"));
    CountDS9097Error(ctx, QStringLiteral("COM3"), QStringLiteral("z"));
    EXPECT_EQ(echoes(), (QStringList{"Sensor Error= x", "Temp05 Error= y", "DS9x9x Error= z"}));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[0], 0);
}

TEST_F(ErrorCounterTest, AdapterErrorNamesThePortTheSensorOrNothing)
{
    struct Case { QString item; QString named; qint32 sensorErrors; };
    // The cases share one fixture, so sensorErrors is a running count: the address raises it to 1
    // and DEFAULT, which matches neither port nor sensor, leaves it there. The total in R61 rises
    // with each case, from 5 to 8.
    const std::vector<Case> cases = {
        {"com3", "adapter com3", 0},
        {"USB1", "adapter USB1", 0},
        {kAddr, "R41", 1},
        {"DEFAULT", "", 1},
    };
    status(61)->value = 4;
    qint32 n = 4;
    for (const Case &c : cases) {
        CountDS9097Error(ctx, c.item, QStringLiteral("reset failed"));
        ++n;
        EXPECT_EQ(status(61)->value, n);
        EXPECT_EQ(status(61)->string,
                  QStringLiteral("Total DS9x9x Adapter Errors=%1 : Last Error with device ").arg(n) + c.named);
        EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[0], c.sensorErrors);
    }
    EXPECT_EQ(echoes().last(), QStringLiteral("DS9x9x Error= reset failed"));
}

TEST_F(ErrorCounterTest, AHostFailureIsLoggedAndTheRaisedSensorCountStays)
{
    host.failDeviceCalls = true;
    // The slot is counted before the host is called, so the failure leaves its count at 1 and ends
    // in one log line.
    CountSensorError(ctx, kAddr, QStringLiteral("x"));
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[0], 1);
    EXPECT_EQ(logCount(QStringLiteral("CountSensorError:")), 1);
    CountDS9097Error(ctx, kAddr, QStringLiteral("x"));
    EXPECT_EQ(logCount(QStringLiteral("CountDS9097Error: Sensor") + kAddr + QStringLiteral(", Index=0 ")), 1);
}

TEST_F(ErrorCounterTest, SlotSearchComparesTheFirstSixteenCharactersExactly)
{
    EXPECT_EQ(FindSerialNumberIndex(ctx, kAddr), 0);
    EXPECT_EQ(FindSerialNumberIndex(ctx, kBoard), 1);
    EXPECT_EQ(FindSerialNumberIndex(ctx, kAddr.toLower()), -1);
    EXPECT_EQ(FindSerialNumberIndex(ctx, QString()), -1); // the spare slot is not searched
    ctx.sensors.SensorList = SensorTable();
    EXPECT_EQ(FindSerialNumberIndex(ctx, kAddr), -1);
}

TEST_F(ErrorCounterTest, MonitorKeepsTheLastCharactersAndRespectsFreeze)
{
    // The new line takes 40 characters with its line break, so 4990 grows to 5030 and the oldest
    // 30 are cut to keep 5000.
    monitor.text = QString(4990, QLatin1Char('x'));
    monitor.echoing = true; // the data monitor is shown
    CountDS9097Error(ctx, QStringLiteral("COM3"), QStringLiteral("reset failed"));
    EXPECT_EQ(monitor.text.size(), 5000);
    EXPECT_TRUE(monitor.text.endsWith(QStringLiteral("\r\n12:00:00 |  DS9x9x Error= reset failed")));
    EXPECT_EQ(monitor.scrolls, 1);

    monitor.frozen = true;
    const QString before = monitor.text;
    CountDS9097Error(ctx, QStringLiteral("COM3"), QStringLiteral("again"));
    EXPECT_EQ(monitor.text, before);
    EXPECT_EQ(status(61)->value, 2); // counted all the same
}

} // namespace
