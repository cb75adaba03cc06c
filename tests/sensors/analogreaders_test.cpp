// The analog readers on a simulated bus: DS2438 roles, DS2450 channels and
// wind vane, DS2760 moisture; and what a failed read leaves alone.
#include "readerfixture.h"
#include "sensors/onewirereaders.h"

#include <optional>

namespace {

const QString kDS2438 = QStringLiteral("0000000000006626");
const QString kDS2450 = QStringLiteral("0000000000007720");
const QString kDS2760 = QStringLiteral("0000000000008830");
const QString kDirection = QStringLiteral("R33");

class AnalogTest : public ReaderFixture
{
protected:
    AnalogTest()
    {
        load(QStringLiteral("[%1]\nVDD=5.0\nVAD=2.2\nvis=0.0012\ntemperature=25\n"
                            "[%2]\nvolt.A=0.1\nvolt.B=4.6\nvolt.C=4.6\nvolt.D=4.6\n"
                            "[%3]\nvis=0\n")
                 .arg(kDS2438, kDS2450, kDS2760));
    }

    void setVolts(const std::array<const char *, 4> &volts)
    {
        for (int c = 0; c < 4; ++c)
            set(kDS2450, QStringLiteral("volt.") + QChar(u'A' + c), QLatin1String(volts[size_t(c)]));
    }

    QStringList keys() const { return ctx.sensors.SensorList.SerialNumber.mid(0, ctx.sensors.SensorList.ubound()); }
};

// --- DS2450 -----------------------------------------------------------------

TEST_F(AnalogTest, NewDS2450GetsItsDirectionAndFourVoltages)
{
    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    EXPECT_EQ(keys(), (QStringList{kDS2450 + "D", kDS2450 + "V", kDS2450 + "V1", kDS2450 + "V2", kDS2450 + "V3"}));
    EXPECT_EQ(text(kDirection), QStringLiteral("N"));
    EXPECT_EQ(value(kDirection), 0);
    EXPECT_EQ(text(QStringLiteral("R51")), QStringLiteral("0.1"));
    EXPECT_EQ(value(QStringLiteral("R51")), 10);
    EXPECT_EQ(text(QStringLiteral("R54")), QStringLiteral("4.6"));
    EXPECT_EQ(value(QStringLiteral("R54")), 460);
    EXPECT_EQ(ctx.sensors.EchoLine, QStringLiteral(" Voltage= 0.1 4.6 4.6 4.6"));

    // The name is written on every reading; the value only when it changed;
    // the voltages only when their text changed.
    host.calls.clear();
    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    EXPECT_EQ(host.calls, QStringList{QStringLiteral("SetDeviceString R33")});
}

struct VaneCase
{
    const char *name;
    std::array<const char *, 4> volts;
    bool reverse;
    int north;
    bool usePrevious;
    std::optional<std::pair<const char *, int>> shown; // none: the device is left alone
};

TEST_F(AnalogTest, VaneDirections)
{
    const std::vector<VaneCase> cases = {
        {"north", {"0.1", "4.6", "4.6", "4.6"}, false, 0, false, {{"N", 0}}},
        {"north turned by one", {"0.1", "4.6", "4.6", "4.6"}, false, 1, false, {{"NNW", 338}}},
        {"an offset of 17 turns like 1", {"0.1", "4.6", "4.6", "4.6"}, false, 17, false, {{"NNW", 338}}},
        {"east", {"4.64", "4.64", "0.06", "4.64"}, false, 0, false, {{"E", 90}}},
        {"east reversed is west", {"4.64", "4.64", "0.06", "4.64"}, true, 0, false, {{"W", 270}}},
        {"north reversed", {"0.06", "4.64", "4.64", "4.64"}, true, 0, false, {{"N", 360}}},
        {"south-south-east", {"2.36", "4.62", "4.6", "0.06"}, false, 0, false, {{"SSE", 158}}},
        {"no match shows north", {"0.6", "4.6", "4.6", "4.6"}, false, 0, false, {{"N", 360}}},
        {"no match keeps the last", {"0.6", "4.6", "4.6", "4.6"}, false, 0, true, std::nullopt},
    };
    EXPECT_FALSE(DS2450(ctx, kDS2450, port)); // registers the device
    for (const VaneCase &c : cases) {
        SCOPED_TRACE(c.name);
        host.SetDeviceString(kDirection, QStringLiteral("before"));
        host.SetDeviceValue(kDirection, -1);
        ctx.settings.ReverseWind = c.reverse;
        ctx.settings.NorthDirection = qint16(c.north);
        ctx.settings.usePreviousOnBadReadings = c.usePrevious;
        setVolts(c.volts);
        EXPECT_FALSE(DS2450(ctx, kDS2450, port));
        if (c.shown) {
            EXPECT_EQ(text(kDirection), QLatin1String(c.shown->first));
            EXPECT_EQ(value(kDirection), c.shown->second);
        } else {
            EXPECT_EQ(text(kDirection), QStringLiteral("before"));
            EXPECT_EQ(value(kDirection), -1);
        }
    }
}

TEST_F(AnalogTest, DS2450HumidityChannel)
{
    // Channel 0 kept without a voltage device is read as humidity.
    addSensor(kDS2450 + "D", kDirection);
    addSensor(kDS2450 + "V", QString());
    addSensor(kDS2450 + "H", QStringLiteral("R41"));
    // Channel 1 is cleared too but has no humidity entry: it shows nothing
    // and gets none.
    addSlot(kDS2450 + "V1", QString());
    const std::vector<std::tuple<const char *, const char *, int>> cases = {
        {"2.2", "47", 47},
        {"4.0", "100", 100}, // 108 is shown as 100
        {"0.5", "-10", -10}, // no lower limit
    };
    for (const auto &[volts, shown, number] : cases) {
        set(kDS2450, QStringLiteral("volt.A"), QLatin1String(volts));
        EXPECT_FALSE(DS2450(ctx, kDS2450, port));
        EXPECT_EQ(text(QStringLiteral("R41")), QLatin1String(shown)) << volts;
        EXPECT_EQ(value(QStringLiteral("R41")), number) << volts;
    }
    EXPECT_EQ(keys(), (QStringList{kDS2450 + "D", kDS2450 + "V", kDS2450 + "H", kDS2450 + "V1", kDS2450 + "V2",
                                   kDS2450 + "V3"}));
}

TEST_F(AnalogTest, DS2450BarometerChannelWithItsOwnTrendEntry)
{
    addSensor(kDS2450 + "D", kDirection);
    for (const char *v : {"V", "V1", "V2", "V3"})
        addSensor(kDS2450 + QLatin1String(v), QString());
    addSensor(kDS2450 + "B2", QStringLiteral("R37"));
    addSensor(kDS2450 + "K2", QStringLiteral("R39"));
    ctx.settings.barocalibrationslope = 12.5f;
    set(kDS2450, QStringLiteral("volt.C"), QStringLiteral("2.38"));
    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    EXPECT_EQ(text(QStringLiteral("R37")), QStringLiteral("29.75"));
    EXPECT_EQ(value(QStringLiteral("R37")), 2975);
    EXPECT_TRUE(text(QStringLiteral("R39")).isEmpty()); // one sample has no trend
    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    EXPECT_FALSE(text(QStringLiteral("R39")).isEmpty());
}

TEST_F(AnalogTest, DS2450FailedChannelsLeaveTheirDevicesAndTheVaneAlone)
{
    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    setVolts({"4.64", "4.64", "0.06", "4.64"});
    host.calls.clear();

    bus->failReads(kDS2450, -1);
    EXPECT_TRUE(DS2450(ctx, kDS2450, port));
    EXPECT_TRUE(host.calls.isEmpty()) << qPrintable(host.calls.join(u','));
    EXPECT_EQ(sensorErrors(), 1);

    // Channel 0's conversion and its retry fail; the others are shown, the
    // vane waits for a full set.
    bus->failReads(kDS2450, 2);
    EXPECT_TRUE(DS2450(ctx, kDS2450, port));
    EXPECT_TRUE(callsTo(QStringLiteral("R51")).isEmpty());
    EXPECT_EQ(text(QStringLiteral("R53")), QStringLiteral("0.06"));
    EXPECT_TRUE(callsTo(kDirection).isEmpty());
    EXPECT_EQ(text(kDirection), QStringLiteral("N"));

    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    EXPECT_EQ(text(kDirection), QStringLiteral("E"));
}

TEST_F(AnalogTest, UnknownDS2450WhileSetupIsOpenIsNotRead)
{
    ctx.setup.SetupOpen = true;
    bus->failReads(kDS2450, -1);
    EXPECT_FALSE(DS2450(ctx, kDS2450, port));
    EXPECT_EQ(sensorErrors(), 0);
    EXPECT_TRUE(host.calls.isEmpty());
}

// --- DS2438 -----------------------------------------------------------------

TEST_F(AnalogTest, NewDS2438IsABarometerWithTemperatureAndVoltages)
{
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(keys(), (QStringList{kDS2438 + "B", kDS2438 + "K", kDS2438, kDS2438 + "V", kDS2438 + "V1",
                                   kDS2438 + "V2"}));
    EXPECT_EQ(text(QStringLiteral("R37")), QStringLiteral("2.2"));
    EXPECT_EQ(value(QStringLiteral("R37")), 220);
    EXPECT_TRUE(text(QStringLiteral("R39")).isEmpty()); // the trend, from the second sample on
    EXPECT_EQ(text(QStringLiteral("R1")), QStringLiteral("77"));
    EXPECT_EQ(value(QStringLiteral("R1")), 77);
    EXPECT_EQ(text(QStringLiteral("R51")), QStringLiteral("5"));
    EXPECT_EQ(value(QStringLiteral("R51")), 500);
    EXPECT_EQ(text(QStringLiteral("R52")), QStringLiteral("2.2"));
    EXPECT_EQ(text(QStringLiteral("R53")), QStringLiteral("0"));
    EXPECT_EQ(ctx.sensors.EchoLine, QStringLiteral(" Temperature=77 Humidity=0 Voltage= 5 2.2 0"));
    EXPECT_EQ(host.calls.mid(host.calls.indexOf(QStringLiteral("SetDeviceString R1")), 3),
              (QStringList{"SetDeviceString R1", "SetDeviceValue R1 77", "SetDeviceLastChange R1"}));
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_FALSE(text(QStringLiteral("R39")).isEmpty());
}

TEST_F(AnalogTest, DS2438Humidity)
{
    addSensor(kDS2438, QStringLiteral("R1"));
    addSensor(kDS2438 + "H", QStringLiteral("R41"));
    ctx.settings.metricTemp = true;
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(text(QStringLiteral("R41")), QStringLiteral("45"));
    EXPECT_EQ(value(QStringLiteral("R41")), 45);
    EXPECT_EQ(text(QStringLiteral("R1")), QStringLiteral("25"));
    EXPECT_EQ(ctx.sensors.SensorList.SensorPort[1], port);
    EXPECT_EQ(ctx.sensors.SensorList.SensorT05ID[1], QStringLiteral("97"));

    // Exactly 35 is taken as a sensor that is not reading.
    set(kDS2438, QStringLiteral("VAD"), QStringLiteral("1.89"));
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(text(QStringLiteral("R41")), QStringLiteral("45"));
    ctx.settings.IncludeHumidity35 = true;
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(text(QStringLiteral("R41")), QStringLiteral("35"));

    // A failed read shows no humidity at all.
    set(kDS2438, QStringLiteral("VAD"), QStringLiteral("2.2"));
    bus->failReads(kDS2438, -1);
    host.calls.clear();
    EXPECT_TRUE(DS2438(ctx, kDS2438, port));
    EXPECT_TRUE(callsTo(QStringLiteral("R41")).isEmpty());
    EXPECT_EQ(sensorErrors(), 1);
}

TEST_F(AnalogTest, DS2438LaterOfHumidityAndBarometerWins)
{
    addSensor(kDS2438 + "H", QStringLiteral("R41"));
    addSensor(kDS2438 + "B", QStringLiteral("R37"));
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(text(QStringLiteral("R37")), QStringLiteral("2.2"));
    EXPECT_TRUE(callsTo(QStringLiteral("R41")).isEmpty());
}

TEST_F(AnalogTest, DS2438WithOnlyAVoltageReadsItAlone)
{
    addSensor(kDS2438 + "V1", QStringLiteral("R52"));
    EXPECT_FALSE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(text(QStringLiteral("R52")), QStringLiteral("2.2"));
    EXPECT_EQ(ctx.sensors.SensorList.ubound(), 1);

    bus->failReads(kDS2438, -1);
    set(kDS2438, QStringLiteral("VAD"), QStringLiteral("3.3"));
    EXPECT_TRUE(DS2438(ctx, kDS2438, port));
    EXPECT_EQ(text(QStringLiteral("R52")), QStringLiteral("2.2"));
}

// --- DS2760 -----------------------------------------------------------------

TEST_F(AnalogTest, DS2760MoistureFromTheCurrent)
{
    // Current = vis / 25 mOhm.
    const std::vector<std::tuple<const char *, const char *>> cases = {{"0", "110"}, {"0.01", "150"}};
    for (const auto &[vis, shown] : cases) {
        set(kDS2760, QStringLiteral("vis"), QLatin1String(vis));
        EXPECT_FALSE(DS2760(ctx, kDS2760, port));
        EXPECT_EQ(text(QStringLiteral("S46")), QLatin1String(shown)) << vis;
        EXPECT_EQ(value(QStringLiteral("S46")), QString::fromLatin1(shown).toInt()) << vis;
    }
    EXPECT_EQ(keys(), QStringList{kDS2760 + "1"});

    set(kDS2760, QStringLiteral("vis"), QStringLiteral("0.005"));
    bus->failReads(kDS2760, -1);
    EXPECT_TRUE(DS2760(ctx, kDS2760, port));
    EXPECT_EQ(text(QStringLiteral("S46")), QStringLiteral("150"));
    EXPECT_EQ(sensorErrors(), 1);
}

TEST_F(AnalogTest, HostFailureEndsTheReadingAsFailed)
{
    EXPECT_FALSE(DS2760(ctx, kDS2760, port));
    set(kDS2760, QStringLiteral("vis"), QStringLiteral("0.01"));
    host.failDeviceCalls = true;
    EXPECT_TRUE(DS2760(ctx, kDS2760, port));
    EXPECT_EQ(sensorErrors(), 1);
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("host device call failed"))) << qPrintable(monitor.text);
}

} // namespace
