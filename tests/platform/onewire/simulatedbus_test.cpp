// The simulated bus through the whole library: search, exclusive use,
// failures on demand and values that move only with the clock.
#include "simbusfixture.h"

#include "platform/onewire/humidity.h"

using namespace onewire;

namespace {

const QString kThermo28 = QStringLiteral("D50001D728000028");
const QString kThermo10 = QStringLiteral("5B0000EF10000010");
const QString kThermo22 = QStringLiteral("7A0002DD22000022");
const QString kButton = QStringLiteral("0C000000FE0C0001");

QString threeThermometersAndAButton()
{
    return QStringLiteral("[Bus]\nStart=2024-03-01T12:00:00Z\n"
                          "[%1]\ntemperature=wave 21 4 3600\n"
                          "[%2]\ntemperature=18.3\n"
                          "[%3]\ntemperature=85\n"
                          "[%4]\n")
        .arg(kThermo28, kThermo10, kThermo22, kButton);
}

TEST_F(SimBusTest, SearchFindsDevicesInBusOrderWithFamilyCodeLast)
{
    load(threeThermometersAndAButton());
    auto a = adapter();
    ASSERT_TRUE(a->beginExclusive(true));
    a->setSearchAllDevices();
    a->targetAllFamilies();
    a->Reset();
    a->setSpeed(DSPortAdapter::SPEED_REGULAR);
    // A search decides bit 0 of the family code first and takes 0 before 1:
    // 01 (bit 0 set) comes last, 22 (bit 1 set) before it, 10 before 28
    // (they part at bit 3).
    const QStringList found = search(*a);
    EXPECT_EQ(found, (QStringList{kThermo10, kThermo28, kThermo22, kButton}));
    QStringList names;
    for (const QString &address : found)
        names << a->getDeviceContainer(address)->getName();
    EXPECT_EQ(names, (QStringList{"DS1920", "DS18B20", "DS1822", "DS1990A"}));

    a->targetFamily(0x28);
    EXPECT_EQ(search(*a), QStringList{kThermo28});
    a->targetFamily(0x05);
    EXPECT_FALSE(a->findFirstDevice());
    EXPECT_THROW(a->getAddressAsString(), platform::OneWireError);
}

TEST_F(SimBusTest, ValuesMoveOnlyWithTheClockAndFollowTheResolution)
{
    load(threeThermometersAndAButton());
    auto a = adapter();
    auto c = a->getDeviceContainer(kThermo28);
    auto &t = c->getMostSpecificComponent().as<TemperatureContainer>();
    DeviceState s = c->readDevice();
    EXPECT_DOUBLE_EQ(t.getTemperature(s), 21.0);
    advance(900); // a quarter period: the top of the wave
    s = c->readDevice();
    EXPECT_DOUBLE_EQ(t.getTemperature(s), 25.0);
    advance(150); // 21 + 4 sin(105 deg) = 24.8637
    s = c->readDevice();
    t.setTemperatureResolution(TemperatureContainer::RESOLUTION_9_BIT, s);
    t.doTemperatureConvert(s);
    EXPECT_DOUBLE_EQ(t.getTemperature(s), 25.0);
    t.setTemperatureResolution(TemperatureContainer::RESOLUTION_12_BIT, s);
    t.doTemperatureConvert(s);
    EXPECT_DOUBLE_EQ(t.getTemperature(s), 24.875);
    EXPECT_THROW(t.setTemperatureResolution(0.3, s), platform::OneWireError);

    // The DS1920: NORMAL rounds to its half degree, MAXIMUM does not.
    auto c10 = a->getDeviceContainer(kThermo10);
    auto &t10 = c10->as<TemperatureContainer>();
    s = c10->readDevice();
    t10.setTemperatureResolution(TemperatureContainer::RESOLUTION_NORMAL, s);
    EXPECT_DOUBLE_EQ(t10.getTemperature(s), 18.5);
    t10.setTemperatureResolution(TemperatureContainer::RESOLUTION_MAXIMUM, s);
    EXPECT_DOUBLE_EQ(t10.getTemperature(s), 18.3125);

    // The power-on value is passed on as read; the readers judge it.
    auto c22 = a->getDeviceContainer(kThermo22);
    s = c22->readDevice();
    EXPECT_DOUBLE_EQ(c22->as<TemperatureContainer>().getTemperature(s), 85.0);
}

TEST_F(SimBusTest, ReadFailsOnDemandAndThenRecovers)
{
    load(threeThermometersAndAButton());
    auto a = adapter();
    auto c = a->getDeviceContainer(kThermo28);
    auto &t = c->as<TemperatureContainer>();
    bus->failReads(kThermo28, 1);
    DeviceState s = c->readDevice();
    EXPECT_THROW(t.doTemperatureConvert(s), platform::OneWireError);
    EXPECT_NO_THROW(t.doTemperatureConvert(s));

    // A device that keeps failing still shows up in the search with its
    // address, so its reader is the one that counts the error.
    bus->failReads(kThermo28, -1);
    ASSERT_TRUE(a->findFirstDevice());
    EXPECT_EQ(search(*a).size(), 4);
    EXPECT_THROW(t.getTemperature(s = c->readDevice()), platform::OneWireError);

    bus->failSearches(1);
    EXPECT_THROW(a->findFirstDevice(), platform::OneWireError);
    EXPECT_TRUE(a->findFirstDevice());

    bus->setPresent(kThermo28, false);
    EXPECT_EQ(search(*a).size(), 3);
}

TEST_F(SimBusTest, ExclusiveUseIsOneLockForAllAdaptersOfTheProvider)
{
    load(threeThermometersAndAButton());
    auto first = adapter();
    auto second = adapter();
    ASSERT_TRUE(first->beginExclusive(true));
    EXPECT_TRUE(first->beginExclusive(true)); // again, as every poll asks
    EXPECT_FALSE(second->beginExclusive(true));
    EXPECT_THROW(second->findFirstDevice(), platform::OneWireError);
    auto held = first->getDeviceContainer(kThermo28);
    auto blocked = second->getDeviceContainer(kThermo28);
    EXPECT_THROW(blocked->readDevice(), platform::OneWireError);
    DeviceState s;
    EXPECT_THROW(blocked->as<TemperatureContainer>().getTemperature(s), platform::OneWireError);
    EXPECT_NO_THROW(held->as<TemperatureContainer>().getTemperature(s));

    second->endExclusive(); // not its lock: changes nothing
    EXPECT_FALSE(second->beginExclusive(true));
    first.reset(); // releasing the adapter releases the bus
    EXPECT_TRUE(second->beginExclusive(true));
    // A container may outlive its adapter; it still answers.
    EXPECT_NO_THROW(held.reset());

    second->endExclusive();
    bus->setRefuseExclusive(true);
    EXPECT_FALSE(second->beginExclusive(true));
}

TEST_F(SimBusTest, RefusalCanComeFromTheBusFile)
{
    load(QStringLiteral("[Bus]\nRefuseExclusive=1\n[%1]\n").arg(kThermo28));
    EXPECT_FALSE(adapter()->beginExclusive(false));
}

TEST_F(SimBusTest, BadBusFileLinesAreReportedAndSkipped)
{
    const QStringList problems = bus->loadText(QStringLiteral(
        "[Bus]\nStart=yesterday\nColour=blue\n"
        "[%1]\ntemprature=20\ntemperature=wave 20 1\n"
        "[XYZ]\n[0000000000000029]\nPIO.BYTE=300\nsensed.3=square 0 1 -5\n"
        "[%1]\n\x01\x02\n").arg(kThermo28));
    EXPECT_EQ(problems.size(), 9) << qPrintable(problems.join(u'\n'));
    EXPECT_EQ(bus->addresses(), (QStringList{kThermo28, "0000000000000029"}));
}

TEST_F(SimBusTest, UnknownFamiliesAreFoundAndOfferOnlyTheirName)
{
    load(QStringLiteral("[0100000000000042]\n"));
    auto a = adapter();
    auto c = a->getDeviceContainer(search(*a).value(0));
    EXPECT_EQ(c->getName(), QStringLiteral("Unknown"));
    EXPECT_THROW(c->as<SwitchContainer>(), platform::OneWireError);
    EXPECT_THROW(a->getDeviceContainer(QStringLiteral("not-an-address")), platform::OneWireError);
}

} // namespace
