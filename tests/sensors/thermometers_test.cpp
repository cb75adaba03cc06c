// The thermometer readers on a simulated bus: resolution, the power-on
// value, display unit and calibration, write-when-changed, failed reads.
#include "sensors/onewirebus.h"
#include "sensors/onewirereaders.h"
#include "sensors/statusstrings.h"
#include "onewirefixture.h"

namespace {

const QString kCom1 = QStringLiteral("COM1");
const QString kDS18B20 = QStringLiteral("3A0000054A913C28");
const QString kDS1822 = QStringLiteral("7A0002DD22000022");
const QString kDS1920 = QStringLiteral("3F0008012E5DA310");

using Reader = bool (*)(PluginContext &, const QString &, const QString &);

// Holds three thermometers on one bus. A test usually calls known() for one of them, changes its
// temperature and calls the reader again, then checks which host calls that second read made.
class ThermometerTest : public OneWireFixture
{
protected:
    // The port has to be set first, since that provides the adapter on which exclusive use is then
    // begun.
    ThermometerTest()
    {
        loadBus(QStringLiteral("[3A0000054A913C28]\n[7A0002DD22000022]\n[3F0008012E5DA310]\n"));
        EXPECT_TRUE(SetAdapterPort(ctx, kCom1));
        EXPECT_TRUE(ctx.sensors.OneWireAdapter->beginExclusive(true));
    }

    void setCelsius(const QString &address, const QString &value)
    {
        bus->setProperty(address, QStringLiteral("temperature"), value);
    }

    // Registers the thermometer with a first reading and gives its device a
    // known state; returns its device code.
    QString known(const QString &address, Reader read = DS18B20)
    {
        setCelsius(address, QStringLiteral("20"));
        // This read enters the sensor and creates its device, so the device code can't be looked
        // up any earlier.
        EXPECT_FALSE(read(ctx, address, kCom1));
        const QString dc = deviceOf(address);
        host.SetDeviceValue(dc, 2000);
        host.SetDeviceString(dc, QStringLiteral("before"));
        host.SetDeviceLastChange(dc, before);
        // Must come last: the three setters above are recorded too and would show up in a test's
        // expected calls.
        host.calls.clear();
        return dc;
    }

    // Must differ from the clock, so that a test can tell whether the last-change time was
    // written.
    QDateTime before{QDate(2026, 3, 1), QTime(8, 0)};
};

// One row per reader and resolution setting, with the text the device should show.
struct ResolutionCase
{
    const char *label;
    Reader read;
    const char *address;
    int resolution;
    const char *shown;
};

// 21.3 degrees read at 0.5 (low) or 0.0625 (high) degree steps.
const ResolutionCase kResolutions[] = {
    {"DS18B20 low", DS18B20, "3A0000054A913C28", 1, "21.5"},
    {"DS18B20 high", DS18B20, "3A0000054A913C28", 0, "21.3125"},
    {"DS18B20 any other value is high", DS18B20, "3A0000054A913C28", 2, "21.3125"},
    {"DS1822 low", DS1822, "7A0002DD22000022", 1, "21.5"},
    {"DS1822 high", DS1822, "7A0002DD22000022", 0, "21.3125"},
    {"DS1920 normal", DS1920, "3F0008012E5DA310", 1, "21.5"},
    {"DS1920 maximum", DS1920, "3F0008012E5DA310", 0, "21.3125"},
};

// At steps of 0.5, 21.3 is 42.6 steps and becomes 43, or 21.5. At 0.0625 it is 340.8 steps and
// becomes 341, or 21.3125.
TEST_F(ThermometerTest, ResolutionFollowsTheSensorEntry)
{
    // Four decimals are needed to show 21.3125 in full.
    ctx.settings.SignificantDigits = 4;
    for (const ResolutionCase &c : kResolutions) {
        SCOPED_TRACE(c.label);
        const QString address = QLatin1String(c.address);
        const QString dc = known(address, c.read);
        // Possible only after known(), because the sensor has no slot in the list before its first
        // read.
        ctx.sensors.SensorList.SensorResolution[slotOf(address)] = qint16(c.resolution);
        setCelsius(address, QStringLiteral("21.3"));
        EXPECT_FALSE(c.read(ctx, address, kCom1));
        EXPECT_EQ(host.DeviceString(dc), QLatin1String(c.shown));
    }
}

// A reading in Celsius and whether it must be rejected.
struct PowerOnCase
{
    const char *celsius;
    bool bad;
};

// 85 degrees is what the chips report before their first conversion.
TEST_F(ThermometerTest, PowerOnValueIsNotATemperature)
{
    ctx.settings.metricTemp = false;
    ctx.settings.SignificantDigits = 2;
    // Both ends of the range from 85 to 86 are rejected, while 84.9 and 86.1 just outside it are
    // real temperatures.
    const PowerOnCase cases[] = {{"84.9", false}, {"85", true}, {"85.5", true}, {"86", true}, {"86.1", false}};
    for (const bool usePrevious : {true, false}) {
        ctx.settings.usePreviousOnBadReadings = usePrevious;
        for (const PowerOnCase &c : cases) {
            SCOPED_TRACE(std::string(c.celsius) + (usePrevious ? " keeping the previous" : " showing 0"));
            // Called for every case, so that neither a good reading nor a 0 from the previous case
            // remains on the device.
            const QString dc = known(kDS18B20);
            ctx.sensors.EchoLine.clear();
            setCelsius(kDS18B20, QLatin1String(c.celsius));
            EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
            // The raw reading is echoed even when it is rejected; only the device is protected
            // from it.
            EXPECT_TRUE(ctx.sensors.EchoLine.startsWith(QStringLiteral(" Temperature=")));
            if (!c.bad) {
                EXPECT_NE(host.DeviceString(dc), QStringLiteral("before"));
                EXPECT_EQ(host.devicelastchange(dc), clock);
            } else if (usePrevious) {
                // Not a single host call, so value, string and last-change time all stay.
                EXPECT_TRUE(host.calls.isEmpty());
            } else {
                // 0, not 32 Fahrenheit, and no new last-change time.
                EXPECT_EQ(host.calls, (QStringList{QStringLiteral("SetDeviceValue %1 0").arg(dc),
                                                   QStringLiteral("SetDeviceString ") + dc}));
                EXPECT_EQ(host.DeviceString(dc), QStringLiteral("0"));
                EXPECT_EQ(host.devicelastchange(dc), before);
            }
        }
    }
    // A run of power-on readings rewrites the string, but not the value.
    const QString dc = deviceOf(kDS18B20);
    // The loop ended with usePreviousOnBadReadings off, so this reading puts 0 on the device and
    // prepares the run. known() is not called here, as it would overwrite that 0.
    setCelsius(kDS18B20, QStringLiteral("85"));
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    host.calls.clear();
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("SetDeviceString ") + dc});
}

// The bias is applied after conversion to the display unit, and rounding comes last: 66.95 to one
// digit is 67.0, shown as "67".
TEST_F(ThermometerTest, ShownInTheDisplayUnitCalibratedAndRounded)
{
    const QString dc = known(kDS18B20);
    ctx.settings.metricTemp = false;
    ctx.settings.SignificantDigits = 1;
    CalibrationTableData &cal = ctx.sensors.CalibrationTable;
    // Row 0 counts only because CalibrationCount is set to 1 below; the bias is given both as text
    // and as a number.
    cal.CalibrationDC[0] = dc;
    cal.CalibrationBiasText[0] = QStringLiteral("-1.5");
    cal.CalibrationBias[0] = -1.5f;
    cal.CalibrationCount = 1;

    setCelsius(kDS18B20, QStringLiteral("20.25")); // 68.45 F, calibrated 66.95
    ctx.sensors.EchoLine.clear();
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    // Compares the whole list, so the order of the writes and the absence of others are checked as
    // well.
    EXPECT_EQ(host.calls, (QStringList{QStringLiteral("SetDeviceValue %1 67").arg(dc),
                                       QStringLiteral("SetDeviceString ") + dc,
                                       QStringLiteral("SetDeviceLastChange ") + dc}));
    EXPECT_EQ(host.DeviceString(dc), QStringLiteral("67"));
    EXPECT_EQ(ctx.sensors.EchoLine, QStringLiteral(" Temperature=20.25"));

    // The temperature is unchanged, but the formatted string differs from the plain "67", so the
    // device is written again.
    ctx.settings.UseHTML = true;
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    EXPECT_EQ(host.DeviceString(dc), FormatHTML(ctx, 0, QStringLiteral("67")).value());
}

// The device is written only when its string changes, even when the whole
// number value would.
TEST_F(ThermometerTest, WrittenOnlyWhenTheStringChanges)
{
    const QString dc = known(kDS18B20);
    host.SetDeviceString(dc, QStringLiteral("21.5"));
    // Disagrees with the string on purpose: if the reader compared values, it would correct 99 to
    // 22.
    host.SetDeviceValue(dc, 99);
    host.calls.clear();
    setCelsius(kDS18B20, QStringLiteral("21.5"));
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(host.DeviceValue(dc), 99);

    setCelsius(kDS18B20, QStringLiteral("21.625"));
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    // The new string differs, so now the value is written too and the stale 99 becomes 22.
    EXPECT_EQ(host.DeviceString(dc), QStringLiteral("21.6"));
    EXPECT_EQ(host.DeviceValue(dc), 22);
}

// A failed read must not show, store or trigger on a made-up 0 degrees
// (32 in Fahrenheit): the device keeps what it had and the error counts.
TEST_F(ThermometerTest, AFailedReadKeepsThePreviousValue)
{
    ctx.settings.metricTemp = false;
    const QString dc = known(kDS1920, DS1920);
    // A count of -1 makes reads fail until another count is set; a positive one fails only that
    // many.
    bus->failReads(kDS1920, -1);
    ctx.sensors.EchoLine.clear();
    EXPECT_TRUE(DS1920(ctx, kDS1920, kCom1));
    // Looks only at calls that name this device.
    EXPECT_TRUE(host.calls.filter(dc).isEmpty()) << host.calls.join(u'\n').toStdString();
    EXPECT_EQ(host.DeviceString(dc), QStringLiteral("before"));
    EXPECT_EQ(sensorErrors(), 1);
    // The failure is counted twice over, in the overall total and in the sensor's own slot.
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[slotOf(kDS1920)], 1);
    EXPECT_FALSE(ctx.sensors.EchoLine.contains(QStringLiteral("Temperature")));
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("Sensor Error= ")));

    // In the bus cycle the read is tried twice, each failure counted once.
    GetDS9097Data(ctx, kCom1);
    // One error from the direct read plus two from the cycle's attempts.
    EXPECT_EQ(sensorErrors(), 3);
    EXPECT_EQ(host.DeviceString(dc), QStringLiteral("before"));

    bus->failReads(kDS1920, 1); // the repeat succeeds
    setCelsius(kDS1920, QStringLiteral("25"));
    GetDS9097Data(ctx, kCom1);
    // Three earlier errors plus the one failed attempt. The repeat then delivers 25 Celsius, which
    // is 77 Fahrenheit.
    EXPECT_EQ(sensorErrors(), 4);
    EXPECT_EQ(host.DeviceString(dc), QStringLiteral("77"));
}

// The bus read succeeds here and the host refuses the write. The reader turns that into a counted
// sensor error with a message, and doesn't let it escape to the caller.
TEST_F(ThermometerTest, AHostFailureIsASensorErrorWithItsStep)
{
    const QString dc = known(kDS1822, DS1822);
    ctx.settings.UseHTML = false;
    // Set after known(), which needs working device calls itself.
    host.failDeviceCalls = true;
    setCelsius(kDS1822, QStringLiteral("30"));
    EXPECT_TRUE(DS1822(ctx, kDS1822, kCom1));
    host.failDeviceCalls = false;
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[slotOf(kDS1822)], 1);
    // Only the start of the message is compared, so the test doesn't depend on the number that
    // follows.
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("host device call failed DS1822 line ")))
        << monitor.text.toStdString();
}

TEST_F(ThermometerTest, AnUnknownSensorWhileTheSetupIsOpenIsLeftAlone)
{
    ctx.setup.SetupOpen = true;
    // With reads set to fail, a false result and an empty monitor show that the reader returns
    // before it reads the temperature.
    bus->failReads(kDS18B20, -1);
    const int devices = host.deviceTotal();
    EXPECT_FALSE(DS18B20(ctx, kDS18B20, kCom1));
    EXPECT_EQ(host.deviceTotal(), devices);
    // -1 means the address has no slot, so the sensor was not registered either.
    EXPECT_EQ(slotOf(kDS18B20), -1);
    EXPECT_TRUE(monitor.text.isEmpty());
}

} // namespace
