/*
 * Makes thermostat devices on a fake host and checks the value list, the record and the step text
 * that CreateThermostatDevice leaves behind. The fixture's create() calls it and hands back the
 * list of the device found at "]29"; setPoints() takes that list apart and checks its numbering on
 * the way. The later tests cover a range too long for a list and a host without a free unit.
 */
#include "control/thermostatdevice.h"

#include "control/controlfixture.h"

namespace {

// The set-point texts of a value list, in order, checking the numbering.
QStringList setPoints(const QString &list)
{
    QStringList out;
    // Character 1 separates the entries and character 2 the text from its number: for 18 to 22 by
    // 0.5 the second entry holds 18.5 and 1. An empty list still splits into one empty entry and
    // fails the size check.
    const QStringList entries = list.split(QChar(1));
    for (int n = 0; n < entries.size(); ++n) {
        const QStringList parts = entries[n].split(QChar(2));
        EXPECT_EQ(parts.size(), 2);
        EXPECT_EQ(parts.value(1), QString::number(n));
        out << parts.value(0);
    }
    return out;
}

class ThermostatDeviceTest : public ControlFixture
{
protected:
    QString create(QString minimum, QString maximum, QString &step)
    {
        CreateThermostatDevice(ctx, minimum, maximum, step);
        const FakeDevice *d = host.device(QStringLiteral("]29"));
        return d ? d->values : QStringLiteral("<no device>");
    }
};

TEST_F(ThermostatDeviceTest, ValueLists)
{
    struct Case
    {
        const char *minimum, *maximum, *step;
        QStringList expected;
        const char *stepAfter;
    };
    const std::vector<Case> cases{
        {"18", "22", "0.5", {"18", "18.5", "19", "19.5", "20", "20.5", "21", "21.5", "22"}, "0.5"},
        {"20", "25", "1", {"20", "21", "22", "23", "24", "25"}, "1"},
        {"20", "22", "0", {"20", "21", "22"}, "1"},
        {"20", "22", "abc", {"20", "21", "22"}, "1"},
        {"20", "22", "0,5", {"20", "21", "22"}, "1"},   // a comma reads as 0
        {"20", "22", "-1", {"20", "21", "22"}, "1"},    // would never end
        {"20", "10", "1", {"20"}, "1"},                 // maximum below minimum
        {"0", "1", "0.25", {"0", "0.25", "0.5", "0.75", "1"}, "0.25"},
    };
    for (const Case &c : cases) {
        // create() looks for the new device at "]29", so the device of the case before has to free
        // that unit first.
        host.DeleteDevice(host.DeviceExistsRef("]29"));
        QString step = QString::fromLatin1(c.step);
        EXPECT_EQ(setPoints(create(c.minimum, c.maximum, step)), c.expected) << c.step;
        EXPECT_EQ(step, c.stepAfter);
    }
}

TEST_F(ThermostatDeviceTest, DeviceRecord)
{
    ctx.core.DeviceMiscBase = 0x8000;
    QString step = QStringLiteral("1");
    create("20", "21", step);
    const FakeDevice *d = host.device("]29");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Thermostat");
    EXPECT_EQ(d->typeString, "Thermostat");
    EXPECT_EQ(d->miscValue, 0x8000);
    EXPECT_EQ(d->location, ctx.settings.TemperatureDeviceLocation);
}

TEST_F(ThermostatDeviceTest, TooManySetPointsLeaveNoList)
{
    QString step = QStringLiteral("1");
    // An empty list rather than "<no device>" shows that the device itself is still made.
    EXPECT_EQ(create("0", "40000", step), "");
    EXPECT_TRUE(host.logged("CreateThermostatDevice"));
    EXPECT_EQ(setPoints(ThermostatValueList(0, 32767, 1, 0)).size(), 32768);
}

TEST_F(ThermostatDeviceTest, NoFreeUnitMakesNothing)
{
    for (int unit : {29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43})
        addDevice(QStringLiteral("]%1").arg(unit));
    for (int unit = 65; unit <= 99; ++unit)
        addDevice(QStringLiteral("]%1").arg(unit));
    const int before = host.deviceTotal();
    QString minimum = "1", maximum = "2", step = "0";
    CreateThermostatDevice(ctx, minimum, maximum, step);
    EXPECT_EQ(host.deviceTotal(), before);
    // The step is still "0", although making a device would have turned it into "1": the call
    // gives up before it changes the caller's text.
    EXPECT_EQ(step, "0");
    EXPECT_TRUE(host.logged("CreateThermostatDevice"));
}

} // namespace
