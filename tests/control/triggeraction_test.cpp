/*
 * Runs action strings through the trigger action code and compares the DoAction calls noted in
 * trace. actionOf() builds the string and run() passes it to TriggerActionLogic under a given
 * event name, while TriggerAction gets that name from the host. The three groups of an action are
 * acted on first; a group with a continuing mode is then entered in the table of monitored events
 * in ctx.control, where the tests look for it. Failures are read from the host log.
 */
#include "control/triggeraction.h"

#include "control/controlfixture.h"

namespace {

const QChar Sep(2);
const QString kElapsed = QStringLiteral("Elapsed Time (minutes)");
const QString kCycle = QStringLiteral("For One On/Off or Off/On Cycle");

// Row r lands in field r + 2, behind the two header fields, so the first group's Turn Device in
// row 6 is field 8. The same setting of the next group stands one row further on, which puts the
// third group's Turn Device in row 8.
QString actionOf(const std::map<int, QString> &rows)
{
    QStringList f{QStringLiteral("Vorlanta"), QStringLiteral("host")};
    for (int r = 0; r < 36; ++r)
        f << (rows.count(r) ? rows.at(r) : QStringLiteral(" "));
    return f.join(Sep);
}

class TriggerActionTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        addDevice(QStringLiteral("R70"), QStringLiteral("Attic"), QStringLiteral("Fan"))->status = 3;
        // The markup and the unit have to be stripped: the status text checked further down shows
        // this reading as R61=21.5.
        addDevice(QStringLiteral("R61"), QStringLiteral("Kitchen"), QStringLiteral("Temp"))->string = QStringLiteral("<b>21.5</b> F");
        addDevice(QStringLiteral("R60"), QStringLiteral("Hall"), QStringLiteral("Switch"))->status = 3;
        addDevice(QStringLiteral("S29"), QStringLiteral("Control"), QStringLiteral("Status"));
    }
    void run(const QString &action, const QString &event = QStringLiteral("Fan Event"))
    {
        TriggerActionLogic(ctx, cycle, action, event);
    }
};

TEST_F(TriggerActionTest, OnlyOwnActionsRun)
{
    host.failGetLastEvent = true; // would fail if asked
    TriggerAction(ctx, cycle, QStringLiteral("Sprinkler") + Sep + QStringLiteral("x"));
    EXPECT_TRUE(trace.isEmpty());
    host.failGetLastEvent = false;
    host.lastEvent = QStringLiteral("Fan Event");
    TriggerAction(ctx, cycle, actionOf({{6, "R70: Attic Fan"}, {9, "R61: Kitchen Temp"}, {15, "On"}}));
    // Groups without a Turn Device are handed on as well.
    EXPECT_EQ(trace, QStringList({"DoAction(R70,,,R61,On,on,Fan Event)", "DoAction(R70,,,,,off,Fan Event)",
                                  "DoAction(,,,,,on,Fan Event)", "DoAction(,,,,,off,Fan Event)",
                                  "DoAction(,,,,,on,Fan Event)", "DoAction(,,,,,off,Fan Event)"}));
}

// A condition holds for its side in all three groups: row 0 stops the three Turn On calls and row
// 4 the three Turn Off calls. The state wanted stands 30 rows further on, in row 30 for row 0 and
// row 34 for row 4.
TEST_F(TriggerActionTest, ConditionDevicesVetoTheirSide)
{
    ctx.settings.DebugLog = true;
    // Turn On needs R60 on (it is off); Turn Off slot 1 needs R60 on too.
    run(actionOf({{0, "R60: Hall Switch"}, {4, "R60: Hall Switch"}, {6, "R70: Attic Fan"}, {9, "R61"}, {12, "R61"},
                  {30, "1"}, {34, "1"}}));
    EXPECT_TRUE(trace.isEmpty());
    run(actionOf({{0, "R60: Hall Switch"}, {6, "R70: Attic Fan"}, {9, "R61"}, {12, "R61"}, {30, "1"}}));
    EXPECT_EQ(trace, QStringList({"DoAction(R70,,,R61,,off,Fan Event)", "DoAction(,,,,,off,Fan Event)",
                                  "DoAction(,,,,,off,Fan Event)"}));
}

TEST_F(TriggerActionTest, ContinuingGroupIsEnteredWithItsStatusDevice)
{
    run(actionOf({{6, "R70: Attic Fan"}, {8, "R70: Attic Fan"}, {9, kElapsed}, {12, "R61: Kitchen Temp"},
                  {17, "On"}, {21, kCycle}, {23, "Forever"}, {24, "20"}, {27, "25"}, {3, "R60: Hall Switch"}}));
    // With elapsed time as its On source the first group makes no Turn On call here. Rows 24 and
    // 27 reach its Turn Off call as 20 and 25.
    EXPECT_EQ(trace, QStringList({"DoAction(R70,20,25,R61,,off,Fan Event)", "DoAction(,,,,,on,Fan Event)",
                                  "DoAction(,,,,,off,Fan Event)", "DoAction(R70,,,,On,on,Fan Event)",
                                  "DoAction(R70,,,,,off,Fan Event)", "DeviceExistsByEventName(Fan Event)",
                                  "CreateDeviceActionStatusDevice(Fan Event)"}));
    const ControlState &st = ctx.control;
    ASSERT_EQ(st.MonitoredEventCount, 1); // group 2 is not entered: the event is monitored now
    // Entries count from 1, so the one at MonitoredEventCount is the last, while the rows inside
    // an entry count from 0, one for each group.
    const auto &row = st.MonitoredEvent[1].rows[0];
    EXPECT_EQ(st.MonitoredEvent[1].MonitoredEventName, "Fan Event");
    EXPECT_EQ(row.MonitoredDevice, "R70");
    EXPECT_EQ(row.MonitoredOnSource, kElapsed);
    EXPECT_EQ(row.MonitoredOffSource, "R61");
    EXPECT_EQ(row.MonitoredCondOffDevice, "R60");
    EXPECT_EQ(row.MonitoredMode, 2);
    EXPECT_EQ(row.MonitoredStatus, 3);
    EXPECT_EQ(st.MonitoredEvent[1].rows[2].MonitoredMode, 0);
    // The fan is off, so the Off When source's value is shown.
    EXPECT_EQ(host.device("S29")->string, "Active 20..25 R61=21.5 R70");
    EXPECT_EQ(host.device("S29")->status, 2);

    trace.clear();
    // The event is already in the table, so its second run adds no entry and does not look for a
    // status device.
    run(actionOf({{6, "R70: Attic Fan"}, {9, "R61"}, {21, "Forever"}}));
    EXPECT_EQ(st.MonitoredEventCount, 1);
    EXPECT_FALSE(trace.contains(QStringLiteral("DeviceExistsByEventName(Fan Event)")));
}

TEST_F(TriggerActionTest, ModesAndGroupsThatAreNotEntered)
{
    struct Case { QString cont; int count; qint16 mode; };
    const std::vector<Case> cases = {{"", 0, 0}, {"Only when Event is Triggered", 0, 0},
                                     {"Until Device is Manually Turned On or Off", 1, 3}, {"Forever", 1, 4}};
    for (const Case &c : cases) {
        // Without this the event of an earlier case would still be monitored and the next mode
        // would not be entered.
        ctx.control.MonitoredEventCount = 0;
        run(actionOf({{6, "R70: Attic Fan"}, {9, "R61"}, {21, c.cont}}));
        ASSERT_EQ(ctx.control.MonitoredEventCount, c.count) << c.cont.toStdString();
        if (c.count) {
            EXPECT_EQ(ctx.control.MonitoredEvent[1].rows[0].MonitoredMode, c.mode);
        }
    }
}

TEST_F(TriggerActionTest, FullTableAddsNothingAndLogs)
{
    ctx.control.MonitoredEventCount = ControlState::MaxMonitoredEvents;
    ctx.control.MonitoredEvent[100].MonitoredEventName = QStringLiteral("Last");
    run(actionOf({{6, "R70: Attic Fan"}, {9, "R61"}, {21, "Forever"}}));
    EXPECT_EQ(ctx.control.MonitoredEventCount, 100);
    EXPECT_EQ(ctx.control.MonitoredEvent[100].MonitoredEventName, "Last");
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith("TriggerAction MonitoredEventCount=100 0 on line"));
    // The flag must be released on the failure path too; left set, it would make later calls do
    // nothing, as in the nested call below.
    EXPECT_FALSE(ctx.control.TriggerActionBusy);
}

TEST_F(TriggerActionTest, FailingHostCallLeavesNoHalfMadeEntry)
{
    ctx.control.MonitoredEventCount = 1;
    ctx.control.MonitoredEvent[2].rows[1].MonitoredMode = 4; // left by an earlier entry
    // The host fails before the entry is complete. The count must stay at 1, since raising it is
    // what makes the entry part of the table.
    host.failDeviceCalls = true;
    run(actionOf({{6, "R70: Attic Fan"}, {9, "R61"}, {21, "Forever"}}));
    EXPECT_EQ(ctx.control.MonitoredEventCount, 1);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith("TriggerAction MonitoredEventCount=1 0 on line"));
}

TEST_F(TriggerActionTest, NestedCallDoesNothing)
{
    ctx.settings.DebugLog = true;
    ctx.control.TriggerActionBusy = true;
    run(actionOf({{6, "R70: Attic Fan"}, {9, "R61"}, {21, "Forever"}}));
    EXPECT_TRUE(trace.isEmpty());
    // The flag belongs to the outer call, so the nested one must leave it set.
    EXPECT_TRUE(ctx.control.TriggerActionBusy);
    EXPECT_EQ(ctx.control.MonitoredEventCount, 0);
}

TEST_F(TriggerActionTest, TooShortActionTakesTheFailurePath)
{
    // There are two header fields and no rows, so reading a row runs past the end; that is logged
    // once and nothing is acted on.
    run(QStringLiteral("Vorlanta") + Sep + QStringLiteral("x"));
    EXPECT_TRUE(trace.isEmpty());
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith("TriggerAction MonitoredEventCount=0 0"));
}

TEST(OnlyDeviceCodeTest, TextBeforeTheColon)
{
    EXPECT_EQ(OnlyDeviceCode(QStringLiteral("R60: Kitchen")), "R60");
    EXPECT_EQ(OnlyDeviceCode(QStringLiteral("Elapsed Time (minutes)")), "Elapsed Time (minutes)");
    EXPECT_EQ(OnlyDeviceCode(QString()), "");
    EXPECT_EQ(OnlyDeviceCode(QStringLiteral(" R6 :x")), " R6 ");
}

} // namespace
