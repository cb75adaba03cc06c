// Family containers on the simulated bus: switches, counters, analog
// devices and the Thermochron, with the meanings the readers rely on.
#include "simbusfixture.h"

#include "platform/onewire/humidity.h"

using namespace onewire;

namespace {

// The last two hex digits are the family code, so 0000000000001105 is family 05. The write log
// shows the same device the other way round, family first and then the remaining bytes reversed:
// 05.110000000000.
const QString kDS2405 = QStringLiteral("0000000000001105");
const QString kDS2406 = QStringLiteral("0000000000002212");
const QString kDS2413 = QStringLiteral("000000000000333A");
const QString kDS2408 = QStringLiteral("0000000000004429");
const QString kDS2423 = QStringLiteral("000000000000551D");
const QString kDS2438 = QStringLiteral("0000000000006626");
const QString kDS2450 = QStringLiteral("0000000000007720");
const QString kDS2760 = QStringLiteral("0000000000008830");
const QString kDS1921 = QStringLiteral("0000000000009921");

class SimFamilies : public SimBusTest
{
protected:
    // Runs before each test, so each starts from freshly loaded devices at 12:00. load comes first
    // because it puts the bus behind COM1, which adapter() then opens. The lock is held for the
    // whole test.
    void SetUp() override
    {
        // The placeholders are filled by position, so the sections must stay in the order of the
        // arg list below. Later expectations are worked out from these values; changing one means
        // recalculating its test.
        load(QStringLiteral("[Bus]\nStart=2024-03-01T12:00:00Z\n"
                            "[%1]\nsensed=1\n"
                            "[%2]\nsensed.A=square 1 0 600\nsensed.B=0\n"
                            "[%3]\nsensed.A=1\nPIO.B=1\n"
                            "[%4]\nsensed.BYTE=165\nPIO.BYTE=0\n"
                            "[%5]\ncounter.A=ramp 100 0.5\ncounter.B=ramp 5000 2\n"
                            "[%6]\nVDD=5.0\nVAD=2.2\ntemperature=25\nvis=0.0012\n"
                            "[%7]\nvolt.A=4.605\nvolt.B=0.06\nvolt.C=2.372\nvolt.D=5.5\n"
                            "[%8]\nvis=0.01\n"
                            "[%9]\ntemperature=wave 20 4 86400\n")
                 .arg(kDS2405, kDS2406, kDS2413, kDS2408, kDS2423, kDS2438, kDS2450, kDS2760, kDS1921));
        a = adapter();
        ASSERT_TRUE(a->beginExclusive(true));
    }

    std::unique_ptr<DSPortAdapter> a;
};

// Runs one channel of each switch through on and off. SetLatchState only edits the state object;
// writeDevice sends it, and the fresh readDevice proves that the device, not the edited copy,
// holds the new latch.
TEST_F(SimFamilies, LatchIsTheConductingOutputAndReadsBackLikeForLike)
{
    struct Case { QString address; int channel; };
    // Channels 1 and 5 are used where the chip has them, so a driver that ignored the channel
    // number would not pass on channel 0 alone.
    for (const Case &c : {Case{kDS2405, 0}, Case{kDS2406, 1}, Case{kDS2413, 0}, Case{kDS2408, 5}}) {
        SCOPED_TRACE(qPrintable(c.address));
        auto dev = a->getDeviceContainer(c.address);
        auto &sw = dev->as<SwitchContainer>();
        DeviceState s = dev->readDevice();
        sw.SetLatchState(c.channel, true, false, s);
        dev->writeDevice(s);
        s = dev->readDevice();
        EXPECT_TRUE(sw.getLatchState(c.channel, s));
        EXPECT_FALSE(sw.getLevel(c.channel, s)); // the conducting output pulls the pin low
        sw.SetLatchState(c.channel, false, false, s);
        dev->writeDevice(s);
        s = dev->readDevice();
        EXPECT_FALSE(sw.getLatchState(c.channel, s));
    }
    // first() also requires that nothing was logged before this write, neither by loading the bus
    // text nor by reading the device. The DS2405 output is logged as plain PIO, the DS2408 one
    // with its channel number.
    EXPECT_EQ(bus->writeLog().first(), QStringLiteral("05.110000000000/PIO=1"));
    EXPECT_TRUE(bus->writeLog().contains(QStringLiteral("29.440000000000/PIO.5=1")));
}

// Reads pin levels without writing anything, so they come from the sensed inputs and from the PIO
// values in the bus text.
TEST_F(SimFamilies, LevelsFollowTheInputs)
{
    auto ds2408 = a->getDeviceContainer(kDS2408);
    auto &sw = ds2408->as<SwitchContainer>();
    DeviceState s = ds2408->readDevice();
    // Puts channel n into bit n: 165 is 128 + 32 + 4 + 1, so channels 7, 5, 2 and 0 must read
    // high. Swapped or shifted channels would give another number.
    int byte = 0;
    for (int ch = 0; ch < sw.getNumberChannels(s); ++ch)
        byte |= int(sw.getLevel(ch, s)) << ch;
    EXPECT_EQ(byte, 165);
    EXPECT_THROW(sw.getLevel(8, s), platform::OneWireError);

    // Input A is sensed high. Output B was loaded as conducting, so its latch reads true and its
    // level low.
    auto ds2413 = a->getDeviceContainer(kDS2413);
    s = ds2413->readDevice();
    EXPECT_TRUE(ds2413->as<SwitchContainer>().getLevel(0, s));
    EXPECT_TRUE(ds2413->as<SwitchContainer>().getLatchState(1, s));
    EXPECT_FALSE(ds2413->as<SwitchContainer>().getLevel(1, s));
}

// sensed.A is a square wave with a period of 600 seconds: high for the first 300, then low.
// Activity is cleared while it is high, so the only edge the test can see is the fall at 300
// seconds.
TEST_F(SimFamilies, ActivityLatchesUntilClearedWhereTheChipHasOne)
{
    auto dev = a->getDeviceContainer(kDS2406);
    auto &sw = dev->as<SwitchContainer>();
    dev->as<SwitchContainer>().clearActivity();
    DeviceState s = dev->readDevice();
    EXPECT_FALSE(sw.getSensedActivity(0, s));
    EXPECT_TRUE(sw.getLevel(0, s));
    // From here on searches list only alarming devices. The DS2406 must be absent while no
    // activity is latched and appear once the input has fallen.
    a->setSearchOnlyAlarmingDevices();
    EXPECT_FALSE(SimBusTest::search(*a).contains(kDS2406));

    advance(300); // the input falls and stays low
    s = dev->readDevice();
    EXPECT_TRUE(sw.getSensedActivity(0, s));
    EXPECT_FALSE(sw.getSensedActivity(1, s));
    EXPECT_FALSE(sw.getLevel(0, s));
    EXPECT_TRUE(SimBusTest::search(*a).contains(kDS2406));
    // clearActivity acts on the device and not on s, so the state has to be read again before the
    // flag shows as cleared.
    sw.clearActivity();
    s = dev->readDevice();
    EXPECT_FALSE(sw.getSensedActivity(0, s));

    // These two chips keep no activity latch, and asking for one must be refused rather than
    // answered with false.
    for (const QString &address : {kDS2413, kDS2405}) {
        auto other = a->getDeviceContainer(address);
        DeviceState os = other->readDevice();
        EXPECT_THROW(other->as<SwitchContainer>().getSensedActivity(0, os), UnsupportedError);
        EXPECT_THROW(other->as<SwitchContainer>().clearActivity(), UnsupportedError);
    }
}

// The ramps are a start value and a rate per second: after 10 seconds A is 100 + 10 * 0.5 = 105
// and B is 5000 + 10 * 2 = 5020. Page 13 holds no counter and is refused.
TEST_F(SimFamilies, CounterPagesAreFourteenForAAndFifteenForB)
{
    auto dev = a->getDeviceContainer(kDS2423);
    auto &counter = dev->as<CounterContainer>();
    EXPECT_EQ(counter.readCounter(14), 100);
    EXPECT_EQ(counter.readCounter(15), 5000);
    advance(10);
    EXPECT_EQ(counter.readCounter(14), 105);
    EXPECT_EQ(counter.readCounter(15), 5020);
    EXPECT_THROW(counter.readCounter(13), platform::OneWireError);
}

// Channel 0 is VDD, 1 is VAD and 2 is the vis voltage, which is compared with a tolerance while
// the others must match exactly. Channel 3 does not exist, and the range of channel 1 cannot be
// set.
TEST_F(SimFamilies, DS2438ChannelsAndHumidityFromOneFormula)
{
    auto dev = a->getDeviceContainer(kDS2438);
    DeviceState s = dev->readDevice();
    auto &ad = dev->as<ADContainer>();
    ad.doADConvert(0, s);
    EXPECT_DOUBLE_EQ(ad.getADVoltage(0, s), 5.0);
    EXPECT_DOUBLE_EQ(ad.getADVoltage(1, s), 2.2);
    EXPECT_NEAR(ad.getADVoltage(2, s), 0.0012, 0.00025);
    EXPECT_THROW(ad.getADVoltage(3, s), platform::OneWireError);
    EXPECT_THROW(ad.setADRange(1, 5.12, s), UnsupportedError);

    auto &h = dev->as<HumidityContainer>();
    h.doHumidityConvert(s);
    // (2.2/5 - 0.16)/0.0062 = 45.16; at 25 degrees / (1.0546 - 0.054) = 45.13
    EXPECT_NEAR(h.getHumidity(s), 45.13, 0.01);
    // The container must give exactly what the free function gives for the same voltages and
    // temperature. A supply of 0 would be a division by zero, so the function throws.
    EXPECT_DOUBLE_EQ(h.getHumidity(s), humidityFromVoltages(2.2, 5.0, 25));
    EXPECT_FALSE(dev->as<TemperatureContainer>().hasSelectableTemperatureResolution());
    EXPECT_THROW(humidityFromVoltages(2.2, 0, 25), platform::OneWireError);
}

// At 8 bits and 5.12 V one step is 5.12 / 256 = 0.02 V. 2.372 V is 118.6 steps and reads as 119,
// or 2.38 V, so values go to the nearest step and are not cut off.
TEST_F(SimFamilies, DS2450ReadsTheRangeAndResolutionAsked)
{
    auto dev = a->getDeviceContainer(kDS2450);
    auto &ad = dev->as<ADContainer>();
    DeviceState s = dev->readDevice();
    for (int ch = 0; ch < 4; ++ch) {
        ad.setADResolution(ch, 8, s);
        ad.setADRange(ch, 5.12, s);
    }
    // Resolution and range exist only in s until this write, so it has to come before the
    // conversions.
    dev->writeDevice(s);
    QList<double> v;
    for (int ch = 0; ch < 4; ++ch) {
        ad.doADConvert(ch, s);
        v << ad.getADVoltage(ch, s);
    }
    EXPECT_NEAR(v[0], 4.60, 1e-9); // 8 bits: 20 mV steps
    EXPECT_NEAR(v[1], 0.06, 1e-9);
    EXPECT_NEAR(v[2], 2.38, 1e-9);
    EXPECT_NEAR(v[3], 5.12, 1e-9); // clipped at full scale
    // This range is changed in s alone, with no write or new conversion, and the reading already
    // follows it: 4.605 V is above 2.56 V and clips there.
    ad.setADRange(0, 2.56, s);
    EXPECT_NEAR(ad.getADVoltage(0, s), 2.56, 1e-9);
    EXPECT_THROW(ad.setADRange(0, 10, s), platform::OneWireError);
    EXPECT_THROW(ad.setADResolution(0, 12, s), platform::OneWireError);
    EXPECT_THROW(dev->as<HumidityContainer>(), platform::OneWireError);
}

// The bus text gives vis as 0.01 V, and 0.4 A follows from an internal resistor of 0.025 ohm.
TEST_F(SimFamilies, DS2760CurrentIsTheSenseVoltageOverTheInternalResistor)
{
    auto dev = a->getDeviceContainer(kDS2760);
    auto &cur = dev->as<CurrentContainer>();
    cur.setResistorInternal();
    DeviceState s = dev->readDevice();
    EXPECT_NEAR(cur.getCurrent(s), 0.4, 1e-9);
}

TEST_F(SimFamilies, ThermochronMissionStartsLogsAndDumps)
{
    auto dev = a->getDeviceContainer(kDS1921);
    auto &m = dev->as<MissionContainer>();
    // Any mission has to be stopped before the memory is cleared, because clearMemory throws while
    // one runs.
    m.disableMission();
    m.clearMemory();
    DeviceState s = dev->readDevice();
    m.setFlag(MissionContainer::CONTROL_REGISTER, MissionContainer::ROLLOVER_ENABLE_FLAG, false, s);
    EXPECT_THROW(m.setTemperatureAlarm(MissionContainer::ALARM_HIGH, 28, s), UnsupportedError);
    EXPECT_THROW(m.setClockAlarm(0, 0, 0, 1, MissionContainer::ONCE_PER_SECOND, s), UnsupportedError);
    EXPECT_THROW(m.setClockAlarmEnable(true, s), UnsupportedError);
    const qint64 start = clock.toMSecsSinceEpoch();
    // Clock, start delay in minutes and the run flag are collected in s and sent together by
    // writeDevice. enableMission comes last, with the sample interval in minutes, so the mission
    // starts with these settings in place.
    m.setClock(start, s);
    m.setMissionStartDelay(10, s);
    m.setClockRunEnable(true, s);
    dev->writeDevice(s);
    m.enableMission(15);
    EXPECT_THROW(m.clearMemory(), platform::OneWireError); // not while it runs

    advance(6 * 3600); // first sample after 10 minutes, then every 15
    s = dev->readDevice();
    EXPECT_TRUE(m.getMissionRunning(s));
    EXPECT_EQ(m.getMissionTimeStamp(s), start + 10 * 60 * 1000);
    EXPECT_EQ(m.getSampleRate(s), 15);
    const TemperatureLog log = m.getTemperatureLog(s);
    ASSERT_EQ(log.getSize(), 24); // 12:10 .. 17:55, every 15 min
    EXPECT_EQ(log.timeAt(23), start / 1000 + 600 + 23 * 900);
    // Sample 0 at 12:10 on a day-long wave around 20: sin(2 pi 600/86400) * 4 = 0.17
    EXPECT_DOUBLE_EQ(m.decodeTemperature(log.getAt(0)), 20.0);
    for (int i = 0; i < log.getSize(); ++i)
        EXPECT_DOUBLE_EQ(std::fmod(log.getAt(i) * 2, 1.0), 0.0); // half-degree steps

    // A mission still running would add samples at 18:10, 18:25, 18:40 and 18:55 in this hour. The
    // log must stay at 24 and remain readable after the stop.
    m.disableMission();
    advance(3600);
    s = dev->readDevice();
    EXPECT_FALSE(m.getMissionRunning(s));
    EXPECT_EQ(m.getTemperatureLog(s).getSize(), 24);
    EXPECT_THROW(m.enableMission(0), platform::OneWireError);
    EXPECT_THROW(m.setFlag(0x20E, 0x01, true, s), UnsupportedError);
}

// At one sample a minute from 1 February to noon on 1 March the mission is due about 42,480
// samples, far more than the 2048 that the log holds.
TEST_F(SimFamilies, ThermochronKeepsTheLatestSamplesOnlyWithRollover)
{
    for (bool rollover : {false, true}) {
        SCOPED_TRACE(rollover);
        // Sets the mission up directly on the bus instead of through the container, so it can have
        // begun a month before the frozen clock.
        bus->setProperty(kDS1921, QStringLiteral("mission/udate"), QStringLiteral("2024-02-01T00:00:00Z"));
        bus->setProperty(kDS1921, QStringLiteral("mission/frequency"), QStringLiteral("1"));
        bus->setProperty(kDS1921, QStringLiteral("mission/running"), QStringLiteral("1"));
        bus->setProperty(kDS1921, QStringLiteral("mission/rollover"), rollover ? "1" : "0");
        auto dev = a->getDeviceContainer(kDS1921);
        DeviceState s = dev->readDevice();
        const TemperatureLog log = dev->as<MissionContainer>().getTemperatureLog(s);
        ASSERT_EQ(log.getSize(), 2048);
        const qint64 first = QDateTime::fromString(QStringLiteral("2024-02-01T00:00:00Z"), Qt::ISODate)
                                 .toSecsSinceEpoch();
        // Without rollover logging ends when the memory is full, 2047 minutes after the start, on
        // 2 February at 10:07. With rollover the newest sample is the one due at the current clock
        // time.
        const qint64 last = first + qint64(2048 - 1) * 60;
        if (rollover)
            EXPECT_EQ(log.timeAt(2047), clock.toSecsSinceEpoch());
        else
            EXPECT_EQ(log.timeAt(2047), last);
    }
}

} // namespace
