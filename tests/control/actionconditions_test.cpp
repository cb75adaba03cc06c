/*
 * Checks when a limit condition holds and what an action that depends on one does to its
 * controlled device. The first suite feeds LimitConditionHolds a table of texts and values. The
 * second runs DoAction against the fixture's host and reads the outcome from three places: device
 * status, where 2 is on and 3 is off, the trace of log calls, and the number of devices. Its
 * set-up leaves the controlled device off and the source above the upper limit, so each test
 * changes only what it is about.
 */
#include "control/actionconditions.h"

#include "control/actionstatusdevice.h"
#include "control/controlfixture.h"
#include "core/textutil.h"

namespace {

struct ConditionCase
{
    const char *condition;
    float value;
    float LL;
    bool holds;
};

class LimitConditionTest : public ControlFixture, public ::testing::WithParamInterface<ConditionCase>
{
};

TEST_P(LimitConditionTest, Holds)
{
    const ConditionCase &c = GetParam();
    EXPECT_EQ(LimitConditionHolds(ctx, QString::fromLatin1(c.condition), c.value, c.LL, 25, QString()), c.holds)
        << c.condition << " value " << c.value << " LL " << c.LL;
}

// The 10% band around 20 runs from 18 to 22, so 17.99 and 22.01 fall just outside. With LL 0 the
// band shrinks to the single value 0. With LL -10 the 50% ends are -5 and -15, and no value is
// both above the first and below the second.
INSTANTIATE_TEST_SUITE_P(
    Conditions, LimitConditionTest,
    ::testing::Values(
        // The limit comparisons are strict; UL is 25 throughout.
        ConditionCase{"Below Lower Limit (LL)", 20, 20, false}, ConditionCase{"Below Lower Limit (LL)", 19.9f, 20, true},
        ConditionCase{"Above Lower Limit (LL)", 20, 20, false}, ConditionCase{"Above Lower Limit (LL)", 20.1f, 20, true},
        ConditionCase{"Below Upper Limit (UL)", 25, 20, false}, ConditionCase{"Below Upper Limit (UL)", 24.9f, 20, true},
        ConditionCase{"Above Upper Limit (UL)", 25, 20, false}, ConditionCase{"Above Upper Limit (UL)", 25.1f, 20, true},
        // Bands around LL include both ends.
        ConditionCase{"Within 10% of Lower Limit (LL)", 18, 20, true},
        ConditionCase{"Within 10% of Lower Limit (LL)", 22, 20, true},
        ConditionCase{"Within 10% of Lower Limit (LL)", 17.99f, 20, false},
        ConditionCase{"Within 10% of Lower Limit (LL)", 22.01f, 20, false},
        ConditionCase{"Within 1% of Lower Limit (LL)", 101, 100, true},
        ConditionCase{"Within 1% of Lower Limit (LL)", 101.1f, 100, false},
        ConditionCase{"Within 50% of Lower Limit (LL)", 0, 0, true},
        ConditionCase{"Within 50% of Lower Limit (LL)", 0.001f, 0, false},
        // A negative LL turns the band inside out: it never holds.
        ConditionCase{"Within 50% of Lower Limit (LL)", -10, -10, false},
        // Only the exact texts count.
        ConditionCase{"below lower limit (LL)", 0, 20, false}, ConditionCase{"on", 0, 20, false},
        ConditionCase{"", 0, 20, false}));

class DoActionTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        useDeviceNumberExpressions();
        addDevice(QStringLiteral("R40"))->status = 3;
        // The reading is wrapped in markup, so the tests also need 30 to be taken out of the
        // device's text.
        addDevice(QStringLiteral("R12"))->string = QStringLiteral("<b>30</b>");
        addDevice(QStringLiteral("R13"))->status = 2;
        // Two rows name the same device, the first in lower case: a trace of FanTable shows that
        // case is ignored and the search stops at the first match.
        addLogged(QStringLiteral("r40"), QStringLiteral("FanTable"));
        addLogged(QStringLiteral("R40"), QStringLiteral("SecondTable"));
    }
    // With the defaults R12 reads 30 against an upper limit of 25, so the condition holds and only
    // the arguments a test passes can prevent the switch.
    bool act(const QString &onOff, const QString &condition = QStringLiteral("Above Upper Limit (UL)"),
             const QString &source = QStringLiteral("R12"), const QString &event = QStringLiteral("Fan Event"))
    {
        return DoAction(ctx, QStringLiteral("R40"), QStringLiteral("20"), QStringLiteral("25"), source, condition,
                        onOff, event);
    }
};

TEST_F(DoActionTest, SwitchLogsAndMakesStatusDevice)
{
    EXPECT_TRUE(act("on"));
    EXPECT_EQ(host.device("R40")->status, 2);
    // Only the first logged row of the device counts.
    EXPECT_EQ(trace, QStringList{"Log_Discrete(FanTable,1)"});
    const QString status = DeviceExistsByEventName(ctx, "Fan Event");
    ASSERT_EQ(status, "]29");
    // A new status device is off: it shows the inactive text.
    EXPECT_EQ(host.device(status)->string, "Control Inactive");

    // Turned on by hand so that the next action writes the active text; 15 is below the lower
    // limit of 20, and R40 is on, so "off" has something to do.
    host.device(status)->status = 2;
    EXPECT_TRUE(act("off", "Below Lower Limit (LL)", "15"));
    EXPECT_EQ(host.device("R40")->status, 3);
    EXPECT_EQ(trace.last(), "Log_Discrete(FanTable,0)");
    // A numeric source has no source device.
    EXPECT_TRUE(host.device(status)->string.startsWith("Control Active   Limits [20 to 25]  Now 15, Controlled Device R40 Off"))
        << (host.device(status)->string).toStdString();
    // Three devices from the set-up and one status device, which the second action used again.
    EXPECT_EQ(host.deviceTotal(), 4);
}

TEST_F(DoActionTest, NothingWhenNotNeededOrNotHolding)
{
    host.device("R40")->status = 2;
    EXPECT_FALSE(act("on")); // already on
    // Off again, so the refusals below come from the word or the condition, not from the device's
    // state.
    host.device("R40")->status = 3;
    EXPECT_FALSE(act("On"));  // the word is exact
    EXPECT_FALSE(act("on", "Below Upper Limit (UL)"));
    // A source starting with a digit is no device: "On" never holds for it.
    EXPECT_FALSE(act("on", "On", "13"));
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_EQ(host.device("R40")->status, 3);
    EXPECT_EQ(host.deviceTotal(), 3); // no status device made
    EXPECT_TRUE(act("on", "On", "R13"));
}

TEST_F(DoActionTest, FirstLoggedRowWithoutTableLogsNothing)
{
    // The second row still has its table, so an empty trace shows there is no falling back to it.
    ctx.sensors.LoggedSensorList.SensorDatabaseField[0].clear();
    EXPECT_TRUE(act("on"));
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(DoActionTest, UnnamedEventSwitchesWithoutTouchingOtherDevices)
{
    const QString before = host.device("R12")->string;
    EXPECT_TRUE(act("on", "Above Upper Limit (UL)", "R12", QString()));
    EXPECT_EQ(host.device("R40")->status, 2);
    EXPECT_EQ(host.device("R12")->string, before);
    EXPECT_EQ(host.deviceTotal(), 3);
}

TEST_F(DoActionTest, HostFailureIsLoggedAndReportsNoSwitch)
{
    // Set only after the set-up has added its devices.
    host.failDeviceCalls = true;
    EXPECT_FALSE(act("on"));
    EXPECT_TRUE(host.logged("DoAction:"));
}

TEST_F(DoActionTest, DefaultExpressionTakesPlainNumbersOnly)
{
    // A context of its own, because the set-up changed how the fixture's one evaluates
    // expressions.
    PluginContext fresh;
    fresh.hs = &host;
    fresh.settings.decimalCharacter = QStringLiteral(",");
    EXPECT_FLOAT_EQ(fresh.control.Expression(fresh, "21,5"), 21.5f);
    EXPECT_FLOAT_EQ(fresh.control.Expression(fresh, ""), 0.0f);
    EXPECT_FLOAT_EQ(fresh.control.Expression(fresh, "R1+2"), 0.0f);
    EXPECT_TRUE(host.logged("Expression R1+2/"));
}

} // namespace
