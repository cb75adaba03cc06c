/*
 * Checks the wrappers that hide two host generations behind one set of calls, along with the form
 * value and weather device lookups. The flag gHostV2 in the context picks the generation: off, a
 * device is known by its position in the host's list; on, by its reference. The tests set that
 * flag, call a wrapper, and compare the result with what the fake host recorded, returned or
 * logged.
 */
#include "core/hostdevices.h"
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Records which device call the wrappers chose and with what argument.
class RecordingHost : public FakeHost
{
public:
    std::vector<double> positions;
    std::vector<int> refs;
    // The argument is noted before the call is passed on, so it is kept even if the base call
    // throws.
    host::DevicePtr GetDevice(double position) override
    {
        positions.push_back(position);
        return FakeHost::GetDevice(position);
    }
    host::DevicePtr GetDeviceByRef(int ref) override
    {
        refs.push_back(ref);
        return FakeHost::GetDeviceByRef(ref);
    }
};

// The test framework builds a new fixture for each test, so the recorded lists, the log and the
// context start fresh.
class HostDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wireContext(ctx, host);
    }
    RecordingHost host;
    PluginContext ctx;
};

TEST_F(HostDevices, OlderHostAsksForThePositionAsADouble)
{
    // Seven devices are added so that position 7 exists and holds R7.
    for (int i = 1; i <= 7; ++i)
        host.addDevice(QStringLiteral("R%1").arg(i));
    ctx.core.gHostV2 = false;
    const host::DevicePtr dv = GetDeviceObject(ctx, 7);
    ASSERT_EQ(host.positions, std::vector<double>{7.0});
    EXPECT_TRUE(host.refs.empty());
    EXPECT_EQ(dv->code(), QStringLiteral("R7"));
}

TEST_F(HostDevices, NewerHostAsksByReference)
{
    host.addDevice(QStringLiteral("R1"));
    const int ref = host.addDevice(QStringLiteral("R2"));
    ctx.core.gHostV2 = true;
    EXPECT_EQ(GetDeviceObject(ctx, ref)->code(), QStringLiteral("R2"));
    // The reference must go through GetDeviceByRef only; an entry in positions would mean that it
    // had been taken for a position.
    EXPECT_EQ(host.refs, std::vector<int>{ref});
    EXPECT_TRUE(host.positions.empty());
}

TEST_F(HostDevices, NewHostDeviceUsesTheCallOfTheHostGeneration)
{
    host.addDevice(QStringLiteral("R1"));
    // Deleting R2 frees its position but not its reference, so from here on the two numbers differ
    // for new devices.
    host.DeleteDevice(host.addDevice(QStringLiteral("R2")));
    // Position 2 but reference 3: the two calls must not be confused.
    ctx.core.gHostV2 = false;
    EXPECT_EQ(NewHostDevice(ctx, QStringLiteral("a")), 2);
    ctx.core.gHostV2 = true;
    // The second new device has position 3 and reference 4, so a result of 4 shows that the
    // reference was returned.
    EXPECT_EQ(NewHostDevice(ctx, QStringLiteral("b")), 4);
}

TEST_F(HostDevices, DeviceExistsGivesReferenceOrPositionOrMinusOne)
{
    host.addDevice(QStringLiteral("R1"));
    host.DeleteDevice(host.addDevice(QStringLiteral("R2")));
    host.addDevice(QStringLiteral("R3")); // position 2, reference 3
    struct Case { bool v2; const char *code; int expected; };
    // The same device gives 3 by reference and 2 by position, while an unknown code gives -1 under
    // both generations.
    const Case cases[] = {
        {true, "R3", 3}, {false, "R3", 2}, {true, "Q9", -1}, {false, "Q9", -1},
    };
    for (const Case &c : cases) {
        ctx.core.gHostV2 = c.v2;
        EXPECT_EQ(hsDeviceExists(ctx, QString::fromLatin1(c.code)), c.expected) << c.code << " v2=" << c.v2;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(HostDevices, DeviceExistsOnAFailingHostGivesZeroAndLogsOnce)
{
    // A failing host gives 0 and not -1, so a caller can tell "could not ask" from "no such
    // device".
    host.failDeviceCalls = true;
    for (bool v2 : {true, false}) {
        // Emptied for each generation, so that the size check below counts the entries of one
        // call.
        host.log.clear();
        ctx.core.gHostV2 = v2;
        EXPECT_EQ(hsDeviceExists(ctx, QStringLiteral("R5")), 0);
        ASSERT_EQ(host.log.size(), 1u);
        EXPECT_EQ(host.log[0].source, QStringLiteral("Vorlanta"));
        EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral("hsDeviceExists R5"))) << host.log[0].text.toStdString();
    }
}

// A page request with a single form field, Group. Other names give an empty string, as do the
// query and server lookups.
class FormRequest : public host::WebRequest
{
public:
    QString Form(const QString &name) const override { return name == QLatin1String("Group") ? "Outside" : ""; }
    QStringList FormKeys() const override { return {QStringLiteral("Group")}; }
    QString QueryString(const QString &) const override { return QString(); }
    QString QueryStringRaw() const override { return QString(); }
    QString ServerVariables(const QString &) const override { return QString(); }
};

TEST_F(HostDevices, FormValueComesFromThePageInService)
{
    // With no request in the context there is no form to read, and the wrapper throws instead of
    // returning an empty value.
    EXPECT_THROW(GetFormValue(ctx, QStringLiteral("Group")), platform::HostError);
    FormRequest request;
    // The context holds only a pointer to this local object, which must outlive the lookups below.
    // A field the form lacks then reads as empty and does not throw.
    ctx.web.gRequest = &request;
    EXPECT_EQ(GetFormValue(ctx, QStringLiteral("Group")), QStringLiteral("Outside"));
    EXPECT_EQ(GetFormValue(ctx, QStringLiteral("Other")), QString());
}

// Logged sensors as the settings load leaves them: the rows, then the spare.
void setLogged(PluginContext &ctx, const std::vector<std::pair<QString, qint16>> &rows)
{
    // The table is a set of parallel arrays in which one index is one sensor, so every row appends
    // to all three. Starting from an empty table keeps rows of an earlier case out.
    LoggedSensorTable &t = ctx.sensors.LoggedSensorList;
    t = LoggedSensorTable{};
    for (const auto &[code, type] : rows) {
        t.SensorDeviceCode << code;
        t.SensorDatabaseField << QStringLiteral("t") + code;
        t.SensorDeviceType << type;
    }
    t.SensorDeviceCode << QString();
    t.SensorDatabaseField << QString();
    t.SensorDeviceType << 0;
}

TEST_F(HostDevices, FindWeatherDevice)
{
    struct Case {
        const char *name;
        qint16 type;
        QString wind, baro, rain;
        std::vector<std::pair<QString, qint16>> rows;
        QString expected;
    };
    // Type 2 occurs twice, at [12 and [25, so a wind lookup without a setting shows that the first
    // match wins.
    const std::vector<std::pair<QString, qint16>> rows = {
        {"[1", 0}, {"[12", 2}, {"[20", 6}, {"[25", 2}, {"[30", 8}, {"[33", 4}};
    // Types 2, 8 and 4 consult the wind, barometer and rain settings in that order, and a filled
    // setting beats the rows. Type 6 has no setting: with all three filled it still returns the
    // row [20. For type 4 with only wind set, R9 is passed over and the row [33 is found.
    const std::vector<Case> cases = {
        {"wind setting wins over a wind row", 2, "R9", "", "", rows, "R9"},
        {"no wind setting: first wind row", 2, "", "R8", "R7", rows, "[12"},
        {"barometer setting", 8, "R9", "R8", "R7", rows, "R8"},
        {"rain setting", 4, "R9", "R8", "R7", rows, "R7"},
        {"humidity ignores the settings", 6, "R9", "R8", "R7", rows, "[20"},
        {"wind setting is not used for rain", 4, "R9", "", "", rows, "[33"},
        {"no row of the type", 13, "", "", "", rows, ""},
        {"empty list", 2, "", "", "", {}, ""},
        // The spare row at the upper bound is never a match.
        {"spare row ignored", 0, "", "", "", {{"[40", 5}}, ""},
    };
    for (const Case &c : cases) {
        // The cases share one context, so all three settings are overwritten each time, empty ones
        // included.
        ctx.settings.LocalWindDevice = c.wind;
        ctx.settings.LocalBarometerDevice = c.baro;
        ctx.settings.LocalRainDevice = c.rain;
        setLogged(ctx, c.rows);
        EXPECT_EQ(FindWeatherDevice(ctx, c.type), c.expected) << c.name;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(HostDevices, FindWeatherDeviceWithAnUnfinishedListLogsAndGivesNothing)
{
    // Only the codes are filled here, leaving the arrays of unequal length. The lookup must return
    // an empty string and log the failure, not let an error reach the caller.
    ctx.sensors.LoggedSensorList.SensorDeviceCode = {QStringLiteral("[1"), QStringLiteral("[2"), QString()};
    EXPECT_EQ(FindWeatherDevice(ctx, 2), QString());
    EXPECT_TRUE(host.logged(QStringLiteral("FindWeatherDevice:")));
}

} // namespace
