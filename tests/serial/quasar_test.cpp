/*
 * Checks how lines from the Quasar board are parsed, turned into device updates and tied to
 * devices. parseQuasarLine is tested on its own, while QuasarReceive runs against the recording
 * host and ports of RxFixture, so a line's effect is read back from host, ports.sent and
 * ports.text. A sensor number leads to its device through ctx.sensors.QuasarDeviceCode, which the
 * first fixture fills by hand and which RecordQuasarInfo fills from the sensor table in the
 * second. Both calls need ctx.database.DatabaseCreated, which RxFixture sets beforehand.
 */
#include "serial/quasar.h"

#include "rxfixture.h"
#include "support/sensorlists.h"

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");

TEST(QuasarParse, FirstCharacterDecides)
{
    // The second argument is the decimal separator wanted in the result, so the point of 21.50
    // comes back as a comma. The trailing blank goes, but both decimals stay because rounding is
    // not the parser's job.
    const QuasarLine reading = parseQuasarLine(QStringLiteral("2 21.50 "), QStringLiteral(","));
    EXPECT_EQ(reading.kind, QuasarLine::Kind::Reading);
    EXPECT_EQ(reading.sensor, 2);
    EXPECT_EQ(reading.reading, QStringLiteral("21,50"));
    EXPECT_TRUE(reading.numeric);

    EXPECT_EQ(parseQuasarLine(QStringLiteral("r1.2"), QStringLiteral(".")).kind, QuasarLine::Kind::Version);
    EXPECT_FALSE(parseQuasarLine(QStringLiteral("4 abc"), QStringLiteral(".")).numeric);
    // Sensor numbers run from 1 to 4, so 0 and 5 fall on either side of the range and count as
    // Unknown, like foreign text or a line without a first character.
    for (const char *other : {"5 20.0", "0 20.0", "x", ""})
        EXPECT_EQ(parseQuasarLine(QString::fromLatin1(other), QStringLiteral(".")).kind, QuasarLine::Kind::Unknown)
            << other;
}

class QuasarReceiveTest : public RxFixture
{
protected:
    QuasarReceiveTest()
    {
        ctx.settings.SignificantDigits = 1;
        for (int n = 1; n <= 4; ++n) {
            const QString dc = QStringLiteral("R") + QString::number(n);
            host.addDevice(dc);
            // The map is indexed by the sensor's own number, so entry 0 stays unused.
            ctx.sensors.QuasarDeviceCode[size_t(n)] = dc;
        }
    }
    QString shown(const char *dc) { return host.DeviceString(QString::fromLatin1(dc)); }
};

TEST_F(QuasarReceiveTest, ReadingIsConvertedRoundedAndShown)
{
    // 21.50 * 1.8 + 32 = 70.7. The device text keeps one decimal, while the device value is
    // rounded to the whole number 71.
    QuasarReceive(ctx, QStringLiteral("2 21.50"));
    EXPECT_EQ(shown("R2"), QStringLiteral("70.7"));
    EXPECT_EQ(host.DeviceValue(QStringLiteral("R2")), 71);
    EXPECT_EQ(host.devicelastchange(QStringLiteral("R2")), clock);
    EXPECT_TRUE(ports.sent.isEmpty());
    EXPECT_FALSE(ctx.serial.QuasarBusy);

    ctx.settings.metricTemp = true;
    // With metricTemp set nothing is converted. -5.25 lies exactly between -5.2 and -5.3 and is
    // expected to end on the even digit.
    QuasarReceive(ctx, QStringLiteral("1 -5.25"));
    EXPECT_EQ(shown("R1"), QStringLiteral("-5.2"));
    EXPECT_EQ(host.DeviceValue(QStringLiteral("R1")), -5);
}

TEST_F(QuasarReceiveTest, UnchangedTextLeavesTheDeviceAlone)
{
    QuasarReceive(ctx, QStringLiteral("1 20.0"));
    host.calls.clear();
    // 20.01 C is 68.018 F, which at one decimal gives the same text as the 68 F before it. The
    // comparison is on the shown text, not on the raw reading, so the host must see no call.
    QuasarReceive(ctx, QStringLiteral("1 20.01"));
    EXPECT_TRUE(host.calls.isEmpty()) << host.calls.join(QLatin1Char(';')).toStdString();
}

TEST_F(QuasarReceiveTest, OnlyANumericLineOfSensorFourEndsTheSample)
{
    // A line for sensor 4 is what drops DTR, but only if its number can be read; otherwise R4
    // stays empty and DTR is left as it was.
    QuasarReceive(ctx, QStringLiteral("4 abc"));
    EXPECT_TRUE(ports.sent.isEmpty());
    EXPECT_TRUE(shown("R4").isEmpty());
    QuasarReceive(ctx, QStringLiteral("4 22.0"));
    EXPECT_EQ(ports.sent, QStringList{QStringLiteral("DTR off")});
    EXPECT_EQ(shown("R4"), QStringLiteral("71.6"));
}

TEST_F(QuasarReceiveTest, PowerOnReadingCountsAnErrorAndShowsZeroOrKeepsThePrevious)
{
    // A reading of 85.5 is reported as an error and replaced by 0 C, which is shown as 32 F.
    QuasarReceive(ctx, QStringLiteral("3 85.5"));
    EXPECT_EQ(shown("R3"), QStringLiteral("32"));
    EXPECT_TRUE(ports.text.contains(QStringLiteral("Temp05 Error= 85 degree C reading")));

    ctx.settings.usePreviousOnBadReadings = true;
    // Clears the writes of the first bad reading, so an empty list proves that the second one left
    // R3 untouched. The error text is still counted for both.
    host.calls.clear();
    QuasarReceive(ctx, QStringLiteral("3 86"));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(ports.text.count(QStringLiteral("85 degree C reading")), 2);
}

TEST_F(QuasarReceiveTest, VersionLineIsStoredWithinQuotes)
{
    QuasarReceive(ctx, QStringLiteral("r1.2"));
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("Temp05Version")),
              QStringLiteral("\"r1.2\""));
}

TEST_F(QuasarReceiveTest, NothingHappensBeforeTheDatabaseAnswers)
{
    // RxFixture has set this flag, so it is lowered here. Even the sensor 4 line, which would
    // otherwise drop DTR, must then have no effect.
    ctx.database.DatabaseCreated = false;
    host.calls.clear();
    QuasarReceive(ctx, QStringLiteral("4 22.0"));
    QuasarReceive(ctx, QStringLiteral("R1.0"));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(ports.sent.isEmpty());
    EXPECT_TRUE(host.savedIni.isEmpty());
}

TEST_F(QuasarReceiveTest, HostFailureIsLoggedAndClearsTheGuard)
{
    // Makes the device calls fail in the middle of handling a line. QuasarBusy has to be cleared
    // on this path as well, not only after a normal finish.
    host.failDeviceCalls = true;
    QuasarReceive(ctx, QStringLiteral("1 20.0"));
    EXPECT_EQ(logCount(QStringLiteral("QuasarReceive:")), 1);
    EXPECT_FALSE(ctx.serial.QuasarBusy);
}

// Starts with sensors 1 and 2 in the sensor table and sensors 3 and 4 unknown, so one call of
// RecordQuasarInfo covers both the rewriting and the creating path.
class RecordQuasarInfoTest : public RxFixture
{
protected:
    RecordQuasarInfoTest()
    {
        ctx.core.gHostV2 = true;
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.sensors.TypeFirstUnit[0] = 1;
        ctx.sensors.TypeLastUnit[0] = 31;
        SensorTable &t = ctx.sensors.SensorList;
        t.resetToSpare();
        addSlot(QuasarSensorKey(1), QStringLiteral("R3"), QStringLiteral("-1.5"), QStringLiteral("0.2"), 7);
        addSlot(QuasarSensorKey(2), QStringLiteral("R4"), QString(), QString(), 0);
        // R1 to R4 are taken, so the first free code for a new sensor is R5, although R1 and R2
        // belong to no sensor.
        for (int n = 1; n <= 4; ++n)
            host.addDevice(QStringLiteral("R") + QString::number(n));
    }
    void addSlot(const QString &key, const QString &dc, const QString &calc, const QString &avg, qint32 errors)
    {
        SensorTable &t = ctx.sensors.SensorList;
        const int slot = addSensorSlot(t, key, dc, QStringLiteral("97"), calc);
        t.SensorAvg[slot] = avg;
        t.SensorErrors[slot] = errors;
    }
    QString slotCode(const QString &key) const
    {
        const SensorTable &t = ctx.sensors.SensorList;
        const qsizetype at = t.SerialNumber.indexOf(key);
        // The marker keeps a key that is missing from the table apart from a slot whose device
        // code is empty.
        return at < 0 ? QStringLiteral("<none>") : t.SerialDeviceCode[at];
    }
};

TEST_F(RecordQuasarInfoTest, KnownSensorsAreRewrittenAndNewOnesGetFreshDevices)
{
    RecordQuasarInfo(ctx);
    // Bound by reference, so the check after the second pass reads the map as it is then.
    const auto &map = ctx.sensors.QuasarDeviceCode;
    EXPECT_EQ(map[1], QStringLiteral("R3"));
    EXPECT_EQ(map[2], QStringLiteral("R4"));
    EXPECT_EQ(map[3], QStringLiteral("R5"));
    EXPECT_EQ(map[4], QStringLiteral("R6"));
    // The Temp05/08's map is the Temp05/08's alone.
    EXPECT_TRUE(ctx.sensors.Temp05DeviceCode[1][0].isEmpty());
    // The slot's correction and average share one field, split by a semicolon, and the error count
    // 7 follows. For sensor 2 both are empty and only the semicolon is left.
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Devices"), QuasarSensorKey(1)), QStringLiteral("\"R3,00:01,-1.5;0.2,7,0\""));
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Devices"), QuasarSensorKey(2)), QStringLiteral("\"R4,00:02,;,0,0\""));
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[0], QStringLiteral("00:01"));
    EXPECT_EQ(slotCode(QuasarSensorKey(3)), QStringLiteral("R5"));
    EXPECT_EQ(slotCode(QuasarSensorKey(4)), QStringLiteral("R6"));
    ASSERT_NE(host.device(QStringLiteral("R6")), nullptr);
    EXPECT_EQ(host.device(QStringLiteral("R6"))->name, QStringLiteral("Temperature QUASAR_3145_0004"));
    EXPECT_EQ(logCount(QStringLiteral("RecordQuasarInfo")), 0);

    // A second pass finds all four and creates nothing more.
    const int devices = host.deviceTotal();
    RecordQuasarInfo(ctx);
    EXPECT_EQ(host.deviceTotal(), devices);
    EXPECT_EQ(map[4], QStringLiteral("R6"));
}

TEST_F(RecordQuasarInfoTest, NothingIsRegisteredBeforeTheDatabaseAnswers)
{
    ctx.database.DatabaseCreated = false;
    RecordQuasarInfo(ctx);
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_TRUE(ctx.sensors.QuasarDeviceCode[1].isEmpty());
}

} // namespace
