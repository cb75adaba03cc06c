/*
 * Tests SetIO, which carries out a device command given as house code, unit, command and
 * brightness. After the guards the way depends on the device: thermostat, action status device, a
 * unit of a relay board, or else a look in the sensor table that decides which output command is
 * sent. Command 2 means on, 3 off, and 19 chooses a value. Results are read from four places: the
 * shared trace, the host's device, the LastState ini section and the host log.
 */
#include "control/devicecommands.h"

#include "control/controlfixture.h"
#include "sensors/statusstrings.h"

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");

class DeviceCommandTest : public ControlFixture
{
protected:
    void setIO(const QString &hc, const QString &unit, qint16 command, qint16 brightness = 0)
    {
        // Passes the tracing cycle, so removals of monitored events show in the same list as the
        // serial commands.
        SetIO(ctx, cycle, hc, unit, command, brightness);
    }
    // The key is "S" plus the device code, for example "SR29", and the value is the command
    // number.
    QString lastState(const QString &address) const { return host.ini(kIni, QStringLiteral("LastState"), QStringLiteral("S") + address); }
};

TEST_F(DeviceCommandTest, GuardsEndTheCallSilently)
{
    struct Case { const char *name; QString hc; QString unit; bool ready; QString iface; };
    // Each row breaks one guard and leaves the others satisfied, so a guard that is lost shows up
    // under its own name.
    const std::vector<Case> cases = {
        {"not ready", "R", "5", false, "Vorlanta"},
        {"house code not the plug-in's", "Q", "5", true, "Vorlanta"},
        {"device unknown to the host", "R", "6", true, "Vorlanta"},
        {"device of another plug-in", "R", "5", true, "Sprinkler"},
    };
    for (const Case &c : cases) {
        // A new host for each row, so that log lines or ini values of one case cannot be taken for
        // those of the next.
        FakeHost fresh;
        ctx.hs = &fresh;
        fresh.addDevice(QStringLiteral("R5"), QStringLiteral("Fan"), c.iface);
        // Q5 does exist on the host, so in the second row the refusal has to come from the house
        // code and not from a failed lookup.
        fresh.addDevice(QStringLiteral("Q5"), QStringLiteral("Fan"));
        ctx.core.PluginReady = c.ready;
        setIO(c.hc, c.unit, 2);
        EXPECT_TRUE(fresh.log.empty()) << c.name;
        EXPECT_TRUE(fresh.savedIni.isEmpty()) << c.name;
        EXPECT_TRUE(trace.isEmpty()) << c.name;
    }
}

TEST_F(DeviceCommandTest, ThermostatShowsTheChosenEntryOnly)
{
    FakeDevice *d = addDevice(QStringLiteral("R30"));
    d->typeString = QStringLiteral("Thermostat");
    // Two entries separated by character 1, each a text and a value separated by character 2. The
    // brightness argument picks the entry, counted from 0: 1 gives "19", and 2 is past the end and
    // changes nothing.
    d->values = QStringLiteral("18") + QChar(2) + QStringLiteral("18") + QChar(1) + QStringLiteral("19") + QChar(2) + QStringLiteral("19");
    d->string = QStringLiteral("before");

    setIO(QStringLiteral("R"), QStringLiteral("30"), 19, 2); // no third entry
    EXPECT_EQ(d->string, "before");
    // A lower case house code is accepted as well.
    setIO(QStringLiteral("r"), QStringLiteral("30"), 19, 1);
    EXPECT_EQ(d->string, *FormatHTML(ctx, 22, QStringLiteral("19"), QString()));
    // Choosing a thermostat entry is display only and must not be stored as a last state.
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(DeviceCommandTest, ValueCommandOnOtherDevicesIsOnOrOff)
{
    // With this board in use the translated command can be seen on the serial side as well as in
    // LastState.
    ctx.settings.UseCK1610 = true;
    addDevice(QStringLiteral("R3"));
    // For a device that is not a thermostat, brightness 0 turns command 19 into off (3), and 7
    // turns it into on (2). What is stored is the translated command, not 19.
    setIO(QStringLiteral("R"), QStringLiteral("3"), 19, 0);
    EXPECT_EQ(lastState("R3"), "3");
    setIO(QStringLiteral("R"), QStringLiteral("3"), 19, 7);
    EXPECT_EQ(lastState("R3"), "2");
    EXPECT_EQ(trace, QStringList({"SendRelayCommand(F3)", "SendRelayCommand(N3)"}));
}

TEST_F(DeviceCommandTest, RelayCommandsOfTheBoards)
{
    struct Case { const char *name; bool ck1610; bool relay05; QString hc; QString unit; qint16 cmd; QStringList sent; };
    // The CK1610 takes N or F followed by the unit itself. The Relay05 numbers its relays from 1,
    // so 69 is taken off the unit: 70 becomes 1, 72 becomes 3 and 99 becomes 30.
    const std::vector<Case> cases = {
        {"CK1610 on", true, false, "R", "3", 2, {"SendRelayCommand(N3)"}},
        {"CK1610 off", true, false, "R", "8", 3, {"SendRelayCommand(F8)"}},
        {"Relay05 first", false, true, "[", "70", 3, {"SendRelayCommand(1 OFF)"}},
        {"Relay05 last", false, true, "[", "99", 3, {"SendRelayCommand(30 OFF)"}},
        {"Relay05 on", false, true, "[", "72", 2, {"SendRelayCommand(3 ON)"}},
    };
    for (const Case &c : cases) {
        trace.clear();
        ctx.settings.UseCK1610 = c.ck1610;
        ctx.settings.UseRelay05 = c.relay05;
        if (!host.device(c.hc + c.unit))
            addDevice(c.hc + c.unit);
        setIO(c.hc, c.unit, c.cmd);
        EXPECT_EQ(trace, c.sent) << c.name;
        EXPECT_EQ(lastState(c.hc + c.unit), QString::number(c.cmd)) << c.name;
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(DeviceCommandTest, UnitOutsideTheRelayRangesGoesOnToTheSensorTable)
{
    ctx.settings.UseCK1610 = true;
    ctx.settings.UseRelay05 = true;
    addDevice(QStringLiteral("[100"));
    addDevice(QStringLiteral("Q9"));
    ctx.core.gBaseCode2 = QStringLiteral("Q");
    ctx.settings.TemperatureHouse = QStringLiteral("Q");
    addDevice(QStringLiteral("R12"));
    // Unit 100 is one past the last Relay05 unit. Although both boards are in use, the command
    // goes on to the sensor table, finds no entry for the device and ends in a log line.
    setIO(QStringLiteral("["), QStringLiteral("100"), 2);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_EQ(logTexts(), QStringList({"Attempt to set Device [100 but this device code has not yet been associated "
                                       "with a physical device"}));
}

TEST_F(DeviceCommandTest, OneWireIORelaySendsRlyAndLogsTheTransition)
{
    addDevice(QStringLiteral("[71"));
    addSensor(QStringLiteral("00000000000000A1Y"), QStringLiteral("[71"), QStringLiteral("00:41"));
    // A logged row for the device is what makes SetIO write the change to its table: 1 for on and
    // 0 for off.
    addLogged(QStringLiteral("[71"), QStringLiteral("tblPump"));
    setIO(QStringLiteral("["), QStringLiteral("71"), 2);
    setIO(QStringLiteral("["), QStringLiteral("71"), 3);
    EXPECT_EQ(trace, QStringList({"TemperatureSend(RLY02~| ON|)", "Log_Discrete(tblPump,1)",
                                  "TemperatureSend(RLY02~| OFF|)", "Log_Discrete(tblPump,0)"}));

    trace.clear();
    ctx.sensors.SensorList.SensorCalc[0] = QStringLiteral("1"); // inverted output
    setIO(QStringLiteral("["), QStringLiteral("71"), 2);
    // The inversion applies to both parts. An "on" command sends OFF and logs 0, so the table
    // holds the state of the output and not the command.
    EXPECT_EQ(trace, QStringList({"TemperatureSend(RLY02~| OFF|)", "Log_Discrete(tblPump,0)"}));
}

TEST_F(DeviceCommandTest, LedNumberFollowsTheBoardIndex)
{
    addDevice(QStringLiteral("R40"));
    addDevice(QStringLiteral("R41"));
    addSensor(QStringLiteral("00000000000000A1_"), QStringLiteral("R40"), QStringLiteral("00:40"));
    // The number comes from the sensor's board index less 39, not from the device code: 40 gives 1
    // and 51 gives 12. The zero in front is fixed text and not padding, hence "LED012". The lower
    // case "r41" must still match device R41.
    addSensor(QStringLiteral("00000000000000A2_"), QStringLiteral("r41"), QStringLiteral("00:51"));
    setIO(QStringLiteral("R"), QStringLiteral("40"), 2);
    setIO(QStringLiteral("R"), QStringLiteral("41"), 3);
    EXPECT_EQ(trace, QStringList({"TemperatureSend(LED01~| ON|)", "TemperatureSend(LED012~| OFF|)"}));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(DeviceCommandTest, BoardRelayChannelIsSwitchedOnlyWhenTheHostShowsOtherwise)
{
    ctx.settings.UseTemp05 = true;
    FakeDevice *d = addDevice(QStringLiteral("R20"));
    // The part before the colon is the channel, sent with two digits: 3 becomes "03".
    addSensor(QStringLiteral("00000000000000A3Y"), QStringLiteral("R20"), QStringLiteral("3:40"));
    addLogged(QStringLiteral("R20"), QStringLiteral("tblValve"));

    setIO(QStringLiteral("R"), QStringLiteral("20"), 2);
    EXPECT_EQ(trace, QStringList({"SendONACommand(03)", "Log_Discrete(tblValve,1)"}));
    // SetIO updates status, change time and string itself. The new status is also what stops the
    // second command below from being sent again.
    EXPECT_EQ(d->status, 2);
    EXPECT_EQ(d->lastChange, clock);
    EXPECT_EQ(d->string, *FormatHTML(ctx, 11, QStringLiteral(" ON"), QString()));

    trace.clear();
    setIO(QStringLiteral("R"), QStringLiteral("20"), 2); // already on
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(DeviceCommandTest, RelayWithoutBoardIndexIsReported)
{
    addDevice(QStringLiteral("R21"));
    // An index of "0" means the board has not reported one yet. There is nothing to address, so
    // the command is logged and not sent.
    addSensor(QStringLiteral("00000000000000A4Y"), QStringLiteral("R21"), QStringLiteral("0"));
    setIO(QStringLiteral("R"), QStringLiteral("21"), 2);
    EXPECT_EQ(logTexts(), QStringList({"Attempt to set Device R21 but Temp05/DS9097 has not yet provided an index "
                                       "to identify this device"}));
    EXPECT_TRUE(trace.isEmpty());
}

TEST_F(DeviceCommandTest, OneWireRelayGoesToTheOutputUnreversed)
{
    addDevice(QStringLiteral("R22"));
    // The calc value "1" would invert an IO relay, but here the pending entry must still say True
    // for an "on" command.
    addSensor(QStringLiteral("0000000000000012Y"), QStringLiteral("R22"), QStringLiteral("97"), QStringLiteral("1"));
    setIO(QStringLiteral("R"), QStringLiteral("22"), 2);
    EXPECT_TRUE(trace.isEmpty());
    // No adapter is open here, so the output waits for the next poll, as asked.
    EXPECT_TRUE(ctx.sensors.PendingOutputs.startsWith(QStringLiteral("R22,True"))) << ctx.sensors.PendingOutputs.toStdString();
}

TEST_F(DeviceCommandTest, ActionStatusDeviceOffEndsEveryEntryOfItsEvent)
{
    FakeDevice *d = addDevice(QStringLiteral("]29"));
    d->iomiscValue = QStringLiteral("Porch Light");
    d->status = 2;
    ControlState &st = ctx.control;
    st.MonitoredEventCount = 3;
    // Names are compared without regard to case, so entries 1 and 3 belong to the device and entry
    // 2 must survive.
    st.MonitoredEvent[1].MonitoredEventName = QStringLiteral("PORCH LIGHT");
    st.MonitoredEvent[2].MonitoredEventName = QStringLiteral("Other");
    st.MonitoredEvent[3].MonitoredEventName = QStringLiteral("porch light");
    // The cycle drops the entry and moves the later ones down.
    cycle.onRemove = [&st](int index, int, bool) {
        // Copies from one slot past the current entry, so the count may be lowered only after the
        // loop.
        for (int n = index; n < st.MonitoredEventCount; ++n)
            st.MonitoredEvent[size_t(n)] = st.MonitoredEvent[size_t(n + 1)];
        --st.MonitoredEventCount;
    };
    setIO(QStringLiteral("]"), QStringLiteral("29"), 3);
    // Removing entry 1 moves the old entry 3 to index 2, which is why the second call names 2 and
    // not 3. A loop that stepped on after a removal without looking at the same index again could
    // miss an entry that moved down.
    EXPECT_EQ(trace, QStringList({"RemoveMonitoredEvent(1,0,0)", "RemoveMonitoredEvent(2,0,0)"}));
    EXPECT_EQ(st.MonitoredEventCount, 1);
    EXPECT_EQ(d->string, "Control Inactive");
    EXPECT_EQ(d->status, 3);
    // Off ends the control but must not run the event.
    EXPECT_TRUE(host.triggeredEvents.isEmpty());
    EXPECT_EQ(lastState("]29"), "3");
}

TEST_F(DeviceCommandTest, ActionStatusDeviceOnRunsItsEventUnlessMonitored)
{
    FakeDevice *d = addDevice(QStringLiteral("R29"));
    d->iomiscValue = QStringLiteral("Porch Light");
    setIO(QStringLiteral("R"), QStringLiteral("29"), 2);
    // The host is given the event name in upper case, whatever the spelling stored in the device.
    EXPECT_EQ(host.triggeredEvents, QStringList({"PORCH LIGHT"}));

    ctx.control.MonitoredEventCount = 1;
    // While the event is monitored its control is already running, so a second "on" must not start
    // it again. The number of triggered events stays at 1.
    ctx.control.MonitoredEvent[1].MonitoredEventName = QStringLiteral("Porch Light");
    setIO(QStringLiteral("R"), QStringLiteral("29"), 2);
    EXPECT_EQ(host.triggeredEvents.size(), 1);
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_TRUE(host.log.empty());
}

TEST_F(DeviceCommandTest, HostFailureIsLoggedAndKeepsWhatWasDone)
{
    // Fails in one call and is an ordinary fake host in all others, so everything before the
    // trigger works normally.
    struct FailingStatusHost : FakeHost
    {
        void TriggerEvent(const QString &) override { throw platform::HostError(QStringLiteral("no such event")); }
    } failing;
    ctx.hs = &failing;
    failing.addDevice(QStringLiteral("R29"));
    setIO(QStringLiteral("R"), QStringLiteral("29"), 2);
    ASSERT_EQ(failing.log.size(), 1u);
    EXPECT_TRUE(failing.log[0].text.startsWith(QStringLiteral("SetIO on line"))) << failing.log[0].text.toStdString();
    // The last state is written before the event is triggered, so it remains although the trigger
    // failed.
    EXPECT_EQ(failing.ini(kIni, QStringLiteral("LastState"), QStringLiteral("SR29")), "2");
}

} // namespace
