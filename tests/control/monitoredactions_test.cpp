/*
 * Drives EvaluateDeviceAction and RemoveMonitoredEvent over the table of monitored events in
 * ctx.control. monitor() appends an entry with one live row and switches on its status device;
 * tick() then runs one evaluation pass, which may switch the watched device, refresh the status
 * text or drop the entry. Entries count from 1 and rows from 0, and only entries up to
 * MonitoredEventCount are live. Row modes are 2 for one cycle, 3 until a manual change, 4 forever
 * and 0 for not in use.
 */
#include "control/monitoredactions.h"

#include "control/actionstatusdevice.h"
#include "control/controlfixture.h"
#include "core/textutil.h"

namespace {

const QString kElapsed = QStringLiteral("Elapsed Time (minutes)");

class MonitoredActionsTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        useDeviceNumberExpressions();
        // Status 3 is off and 2 is on, so R61 is the one device here that starts on. R12 reads 30,
        // above both limits (20 and 25) that monitor() sets.
        addDevice(QStringLiteral("R40"))->status = 3;
        addDevice(QStringLiteral("R41"))->status = 3;
        addDevice(QStringLiteral("R12"))->string = QStringLiteral("<b>30</b>");
        addDevice(QStringLiteral("R60"))->status = 3;
        addDevice(QStringLiteral("R61"))->status = 2;
    }
    // Appends an entry whose row `row` watches `device`; its status device
    // is made and switched on.
    ControlState::MonitoredRow &monitor(const QString &event, qint16 mode, const QString &device = QStringLiteral("R40"),
                                        int row = 0)
    {
        ControlState &st = ctx.control;
        // The count is raised before it is used as index, so the first entry lands in place 1.
        auto &entry = st.MonitoredEvent[size_t(++st.MonitoredEventCount)];
        entry = ControlState::MonitoredEntry{};
        entry.MonitoredEventName = event;
        auto &r = entry.rows[size_t(row)];
        r.MonitoredDevice = device;
        r.MonitoredLL = QStringLiteral("20");
        r.MonitoredUL = QStringLiteral("25");
        r.MonitoredMode = mode;
        // Records the state the device has now; a later difference is how a change by hand is
        // noticed, so devices must be set up before this call.
        r.MonitoredStatus = qint16(host.DeviceStatus(device));
        // An event that already has a status device keeps it, and a new one is made only when the
        // name is not found.
        QString status = DeviceExistsByEventName(ctx, event);
        if (status.isEmpty())
            status = CreateDeviceActionStatusDevice(ctx, event);
        host.setdevicestatus(status, 2);
        // This refers to a place in the table, not to the event. Once a pass drops an entry and
        // later ones move up, the same reference may show another event's row.
        return r;
    }
    void tick() { EvaluateDeviceAction(ctx, *realCycle); }
    FakeDevice *statusOf(const QString &event) { return host.device(DeviceExistsByEventName(ctx, event)); }

    std::unique_ptr<ActionCycle> realCycle = makeActionCycle(ctx);
};

TEST_F(MonitoredActionsTest, ElapsedCountsTicksAndOneCycleEndsTheEntry)
{
    auto &r = monitor("Fan Event", 2);
    r.MonitoredOnSource = r.MonitoredOffSource = kElapsed;
    r.MonitoredOnCondition = QStringLiteral("Above Upper Limit (UL)");
    // Each tick adds 1 to the elapsed count. After ten ticks it is 10, which is not above 10, so
    // the device stays off; the eleventh makes it 11 and switches R40 on.
    r.MonitoredUL = QStringLiteral("10");
    for (int t = 1; t <= 10; ++t)
        tick();
    EXPECT_EQ(host.device("R40")->status, 3);
    EXPECT_EQ(ctx.control.MonitoredEventCount, 1);
    // Refreshed while on: the elapsed count is the value.
    EXPECT_TRUE(statusOf("Fan Event")->string.contains("Now 10, Controlled Device R40 Off"))
        << (statusOf("Fan Event")->string).toStdString();
    tick();
    EXPECT_EQ(host.device("R40")->status, 2);
    EXPECT_EQ(ctx.control.MonitoredEventCount, 0);
    EXPECT_EQ(statusOf("Fan Event")->status, 3);
    EXPECT_EQ(statusOf("Fan Event")->string, "Control Inactive");
}

TEST_F(MonitoredActionsTest, OffHalfWaitsForTheNextTickAfterASwitch)
{
    auto &r = monitor("Fan Event", 4);
    r.MonitoredOnSource = r.MonitoredOffSource = QStringLiteral("R12");
    r.MonitoredOnCondition = QStringLiteral("Above Upper Limit (UL)");
    // With R12 at 30 both conditions hold at once (30 > 25 and 30 > 20). The first tick may still
    // only switch on, or the device would go on and off within one pass.
    r.MonitoredOffCondition = QStringLiteral("Above Lower Limit (LL)");
    tick();
    EXPECT_EQ(host.device("R40")->status, 2);
    // The row's recorded status follows its own switching, so the next tick does not take it for a
    // change by hand.
    EXPECT_EQ(ctx.control.MonitoredEvent[1].rows[0].MonitoredStatus, 2);
    EXPECT_EQ(ctx.control.MonitoredEvent[1].rows[0].MonitoredMode, 4); // forever stays
    tick();
    EXPECT_EQ(host.device("R40")->status, 3);
    EXPECT_EQ(ctx.control.MonitoredEventCount, 1);
}

TEST_F(MonitoredActionsTest, InhibitedHalvesShowTheOffInhibitor)
{
    auto &r = monitor("Fan Event", 4);
    r.MonitoredOnSource = r.MonitoredOffSource = QStringLiteral("R12");
    r.MonitoredOnCondition = r.MonitoredOffCondition = QStringLiteral("Above Lower Limit (LL)");
    r.MonitoredCondOnDevice = QStringLiteral("R60");
    r.MonitoredCondOnState = true;  // R60 is off
    r.MonitoredCondOffDevice = QStringLiteral("R61");
    r.MonitoredCondOffState = false; // R61 is on
    // The on half wants R60 on and the off half wants R61 off. Neither holds, so nothing switches,
    // and the text names R61, the device holding back the off half.
    tick();
    EXPECT_EQ(host.device("R40")->status, 3);
    EXPECT_TRUE(statusOf("Fan Event")->string.startsWith("Control Active  R61 Limits [20 to 25]  Now Inhibited,"))
        << (statusOf("Fan Event")->string).toStdString();
    // A device source shows its own number.
    host.device("R61")->status = 3;
    // With R61 off the off half is free again, but 30 is not below 20, so it only reports the
    // reading.
    r.MonitoredOffCondition = QStringLiteral("Below Lower Limit (LL)");
    tick();
    EXPECT_TRUE(statusOf("Fan Event")->string.startsWith("Control Active  R12 Limits [20 to 25]  Now 30,"));
}

TEST_F(MonitoredActionsTest, ManualChangeEndsAnUntilManuallyRow)
{
    auto &r = monitor("Fan Event", 3);
    r.MonitoredOffSource = QStringLiteral("R12");
    r.MonitoredOffCondition = QStringLiteral("Above Lower Limit (LL)");
    // The row recorded 3 and now finds 2. Its off condition is met (30 > 20), so R40 staying on
    // shows that the row ended before that half could run.
    host.device("R40")->status = 2; // switched by hand
    tick();
    EXPECT_EQ(host.device("R40")->status, 2); // neither half ran
    EXPECT_EQ(ctx.control.MonitoredEventCount, 0);
    EXPECT_EQ(statusOf("Fan Event")->status, 3);
}

TEST_F(MonitoredActionsTest, DroppedEntryLetsTheNextOneRunInTheSamePass)
{
    for (const char *event : {"One", "Two", "Three"}) {
        // "One" and "Three" share R40, while "Two" has R41 to itself, which makes it visible
        // whether "Two" was skipped when the table moved up.
        auto &r = monitor(QString::fromLatin1(event), 2, event == QLatin1String("Two") ? "R41" : "R40");
        r.MonitoredOnSource = QStringLiteral("R12");
        r.MonitoredOnCondition = QStringLiteral("Above Upper Limit (UL)");
    }
    // "One" switches R40 on and goes; "Two" moves into its place and still
    // switches R41; "Three" finds R40 on already.
    tick();
    const ControlState &st = ctx.control;
    ASSERT_EQ(st.MonitoredEventCount, 1);
    EXPECT_EQ(host.device("R41")->status, 2);
    EXPECT_EQ(st.MonitoredEvent[1].MonitoredEventName, "Three");
    // "Three" moved from place 3 to 2 and then to 1 as the others went. A count of 1 shows it was
    // visited once, not once in each place.
    EXPECT_EQ(st.MonitoredEvent[1].rows[0].MonitoredElapsed, 1);
    // The places behind the count keep stale copies that were not visited.
    EXPECT_EQ(st.MonitoredEvent[2].MonitoredEventName, "Three");
    EXPECT_EQ(st.MonitoredEvent[2].rows[0].MonitoredElapsed, 0);
}

TEST_F(MonitoredActionsTest, RowsOtherThanTheFirstAreEvaluatedAndLeftoversIgnored)
{
    auto &live = monitor("Fan Event", 2, QStringLiteral("R41"), 1);
    live.MonitoredOnSource = QStringLiteral("R12");
    live.MonitoredOnCondition = QStringLiteral("Above Upper Limit (UL)");
    // Row 0 holds fields left from an earlier entry, mode 0.
    auto &stale = ctx.control.MonitoredEvent[1].rows[0];
    stale.MonitoredDevice = QStringLiteral("R40");
    stale.MonitoredOnSource = QStringLiteral("R12");
    // This condition would be met (30 > 25), so R40 staying off proves that mode 0 alone keeps the
    // row from being evaluated.
    stale.MonitoredOnCondition = QStringLiteral("Above Upper Limit (UL)");
    stale.MonitoredCondOffDevice = QStringLiteral("R61");
    tick();
    EXPECT_EQ(host.device("R40")->status, 3);
    EXPECT_EQ(host.device("R41")->status, 2);
    EXPECT_EQ(ctx.control.MonitoredEventCount, 0);
}

TEST_F(MonitoredActionsTest, RestoresCollectedStatusDevicesFoundOff)
{
    monitor("Fan Event", 4).MonitoredOnCondition = QStringLiteral("Off");
    monitor("Pump Event", 4, QStringLiteral("R41"));
    // "fan event" must match "Fan Event" regardless of case, and "Gone Event", which has no status
    // device, must not stop the pass.
    ctx.control.DeviceActionCollection = QStringList{"fan event", "Gone Event"};
    statusOf("Fan Event")->status = 3;
    statusOf("Pump Event")->status = 3; // not collected: left alone
    tick();
    EXPECT_EQ(statusOf("Fan Event")->status, 2);
    EXPECT_TRUE(statusOf("Fan Event")->string.startsWith("Control Active   Limits [20 to 25]"));
    EXPECT_TRUE(host.logged("Event fan event is active, control device ]29 restored to active"));
    EXPECT_EQ(statusOf("Pump Event")->status, 3);
}

TEST_F(MonitoredActionsTest, FailureEndsThePassWithItsPosition)
{
    auto &r = monitor("Fan Event", 4);
    r.MonitoredCondOnDevice = QStringLiteral("R60");
    // Set only after monitor(), which needs working host calls itself.
    host.failDeviceCalls = true;
    tick();
    // The logged position is the entry (m, from 1) and the row (i, from 0) at which the pass
    // stopped.
    EXPECT_TRUE(host.logged("EvaluateDeviceAction m = 1, i = 0\""));
}

// Starts with three entries in places 1 to 3, holding modes 2, 3 and 4 in that order, so a place
// also tells the mode.
class RemoveMonitoredEventTest : public MonitoredActionsTest
{
protected:
    void SetUp() override
    {
        // Must come first, because monitor() reads the status of devices added there.
        MonitoredActionsTest::SetUp();
        monitor("One", 2);
        monitor("Two", 3);
        monitor("Three", 4);
    }
    QStringList names() const
    {
        QStringList out;
        // Stops at the count, since places behind it may still hold stale copies of moved entries.
        for (int m = 1; m <= ctx.control.MonitoredEventCount; ++m)
            out << ctx.control.MonitoredEvent[size_t(m)].MonitoredEventName;
        return out;
    }
};

TEST_F(RemoveMonitoredEventTest, KeepEndsOnlyOneCycleRows)
{
    // With true as the last argument only a row in mode 2 is ended, so these calls on modes 3 and
    // 4 leave everything as it was.
    RemoveMonitoredEvent(ctx, 2, 0, true);
    RemoveMonitoredEvent(ctx, 3, 0, true);
    EXPECT_EQ(names(), QStringList({"One", "Two", "Three"}));
    EXPECT_EQ(ctx.control.MonitoredEvent[2].rows[0].MonitoredMode, 3);
    RemoveMonitoredEvent(ctx, 1, 0, true);
    EXPECT_EQ(names(), QStringList({"Two", "Three"}));
    EXPECT_EQ(statusOf("One")->status, 3);
    EXPECT_EQ(statusOf("Two")->status, 2);
}

TEST_F(RemoveMonitoredEventTest, AnotherLiveRowKeepsTheEntry)
{
    // A second row in mode 3 keeps the entry when row 0 is removed; row 0 only drops to mode 0.
    ctx.control.MonitoredEvent[3].rows[1].MonitoredMode = 3;
    RemoveMonitoredEvent(ctx, 3, 0, false);
    EXPECT_EQ(names(), QStringList({"One", "Two", "Three"}));
    EXPECT_EQ(ctx.control.MonitoredEvent[3].rows[0].MonitoredMode, 0);
    // A forever row alone does not keep its entry.
    ctx.control.MonitoredEvent[3].rows[0].MonitoredMode = 4;
    RemoveMonitoredEvent(ctx, 3, 1, false);
    EXPECT_EQ(names(), QStringList({"One", "Two"}));
    // The same position is removed twice on purpose: "Two" moves into place 1 once "One" has gone.
    RemoveMonitoredEvent(ctx, 1, 0, false);
    RemoveMonitoredEvent(ctx, 1, 0, false);
    EXPECT_EQ(ctx.control.MonitoredEventCount, 0);
}

TEST_F(RemoveMonitoredEventTest, GuardAndBadPositions)
{
    // While the flag is set a removal returns without touching the table, which keeps removals
    // from nesting.
    ctx.control.RemovingMonitoredEvent = true;
    RemoveMonitoredEvent(ctx, 1, 0, false);
    EXPECT_EQ(names().size(), 3);
    ctx.control.RemovingMonitoredEvent = false;
    // Three entries are live, so place 4 is past the count; the next call fails on its row index
    // instead.
    RemoveMonitoredEvent(ctx, 4, 0, false); // not a live entry
    RemoveMonitoredEvent(ctx, 1, 3, false);
    EXPECT_EQ(names().size(), 3);
    EXPECT_TRUE(host.logged("RemoveMonitoredEvent:"));
    // The flag has to be cleared on the failure path too, or every later removal would be ignored.
    EXPECT_FALSE(ctx.control.RemovingMonitoredEvent);
}

TEST_F(RemoveMonitoredEventTest, HostFailureLeavesTheTableWhole)
{
    host.failStringWrites = true;
    RemoveMonitoredEvent(ctx, 1, 0, false);
    // The failed text write is logged, yet the entry still goes and the others move up, so no
    // half-removed entry stays behind.
    EXPECT_EQ(names(), QStringList({"Two", "Three"}));
    EXPECT_TRUE(host.logged("RemoveMonitoredEvent:"));
}

} // namespace
