/*
 * Drives CreateActionStatusDevices, which collects the plug-in's actions by event name and brings
 * the status device of each event up to date. On newer hosts the actions arrive by a handshake: a
 * script writes them in hex to an ini section, and the collector waits until a "Done" entry
 * appears. The fixture plays both parts, the script through host.onRun and the waiting through
 * ActionListWait, and they meet in the fake host's ini data. Older hosts skip the handshake and
 * have their event list read directly.
 */
#include "control/actionstartup.h"

#include "control/actionstatusdevice.h"
#include "control/controlfixture.h"
#include "core/services/controlservices.h"

namespace {

const QChar Sep(2);

// Reverses HexToText for characters up to 0xFF: "R1" becomes "5231", and the separator, character
// 2, becomes "02". A higher character would give more than two digits and upset the pairs.
QString toHex(const QString &text)
{
    QString out;
    for (QChar c : text)
        out += QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

// An action whose first group turns R40 on "Forever" when R12 is on.
QString foreverAction()
{
    QStringList f{QStringLiteral("Vorlanta"), QStringLiteral("host")};
    for (int r = 0; r < 36; ++r)
        f << QStringLiteral(" ");
    // Rows 6, 9, 15, 21, 24 and 27 are the first of their threes, so everything set here belongs
    // to group 0.
    f[2 + 6] = QStringLiteral("R40: Attic Fan");
    f[2 + 9] = QStringLiteral("R12: Switch");
    f[2 + 15] = QStringLiteral("On");
    f[2 + 21] = QStringLiteral("Forever");
    f[2 + 24] = QStringLiteral("20");
    f[2 + 27] = QStringLiteral("25");
    return f.join(Sep);
}

class ActionStartupTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        // Status 3 is off and 2 is on. The action's condition (R12 on) therefore holds while R40
        // is still off, and a change of R40 to 2 proves that the action ran.
        addDevice(QStringLiteral("R40"))->status = 3;
        addDevice(QStringLiteral("R12"))->status = 2;
        ctx.control.ActionStatusDevicesPending = false;
    // A device code such as R12 is not numeric and evaluates to 0 here.
    ctx.control.Expression = [](PluginContext &, const QString &text) { return IsNumeric(text) ? CSng(text) : 0.0f; };
        // Returns at once instead of sleeping and notes the length asked for. "Done" is written
        // during a wait, not by the script itself, so the tests decide how many looks the
        // collector needs.
        ctx.control.ActionListWait = [this](qint32 ms) {
            waits << ms;
            if (scriptAnswersAfter > 0 && waits.size() == scriptAnswersAfter)
                host.setIni("Vorlanta.ini", "Temperature", "TemperationAction", "Done");
        };
        host.onRun = [this](const QString &) {
            for (const auto &[name, action] : scriptActions)
                host.setIni("Vorlanta.ini", "TemperatureActions", name, toHex(action));
        };
    }
    // A status device for the event, in the given state.
    FakeDevice *statusDevice(const QString &event, int status)
    {
        // Made by the real function, so the device carries the event name by which it is looked up
        // later. The "old text" shows whether the run rewrote the string.
        FakeDevice *d = host.device(CreateDeviceActionStatusDevice(ctx, event));
        d->status = status;
        d->string = QStringLiteral("old text");
        return d;
    }
    void run() { CreateActionStatusDevices(ctx, *realCycle, *control); }

    // The base constructor has wired ctx before these members are built from it. A real cycle is
    // used instead of the fixture's tracing one, because the tests look at devices being switched
    // and events being registered.
    std::unique_ptr<ActionCycle> realCycle = makeActionCycle(ctx);
    std::unique_ptr<ControlServices> control = makeControlServices(ctx, makeActionCycle(ctx));
    std::vector<std::pair<QString, QString>> scriptActions;
    QList<qint32> waits;
    // Number of waits after which the script reports "Done"; 0 means it does not answer.
    int scriptAnswersAfter = 2;
};

// Digits are read in pairs: an odd last digit is dropped, "zz" gives character 0 and lower case
// digits are accepted.
TEST_F(ActionStartupTest, HexToText)
{
    EXPECT_EQ(HexToText(ctx, "5231"), "R1");
    EXPECT_EQ(HexToText(ctx, "523"), "R");
    EXPECT_EQ(HexToText(ctx, ""), "");
    EXPECT_EQ(HexToText(ctx, "zz41e9"), QString(QChar(0)) + "A" + QChar(0xE9));
}

TEST_F(ActionStartupTest, ScriptHandshakeAndStatusDevices)
{
    // Three cases in one run: an event whose status device was left on, one left off, and one
    // without a device. The first two share the same action, so the difference in outcome comes
    // from the stored status.
    FakeDevice *wasOn = statusDevice("Fan Event", 2);
    FakeDevice *wasOff = statusDevice("Pump Event", 3);
    scriptActions = {{"Fan Event", foreverAction()}, {"Pump Event", foreverAction()}, {"New Event", "Vorlanta"}};
    ctx.control.TriggersDirty = true;
    run();
    EXPECT_EQ(host.ranScripts, QStringList{"VorlantaActions.vb"});
    // "Done" appears during the second wait, so the collector stops there.
    EXPECT_EQ(waits, (QList<qint32>{1000, 1000}));
    EXPECT_FALSE(ctx.control.TriggersDirty);
    EXPECT_EQ(ctx.control.DeviceActionCollection, QStringList({"Fan Event", "Pump Event", "New Event"}));
    // Left on: the action ran again and registered its row.
    EXPECT_EQ(host.device("R40")->status, 2);
    // Entries are numbered from 1, and the count of 1 shows that the Pump Event was not started.
    ASSERT_EQ(ctx.control.MonitoredEventCount, 1);
    EXPECT_EQ(ctx.control.MonitoredEvent[1].MonitoredEventName, "Fan Event");
    EXPECT_EQ(wasOn->status, 2);
    EXPECT_TRUE(wasOn->string.startsWith("Control Active")) << wasOn->string.toStdString();
    // Left off: ended, inactive.
    EXPECT_EQ(wasOff->status, 3);
    EXPECT_EQ(wasOff->string, "Control Inactive");
    // New: made, inactive.
    FakeDevice *made = host.device(DeviceExistsByEventName(ctx, "New Event"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->status, 3);
    EXPECT_EQ(made->string, "Control Inactive");
}

TEST_F(ActionStartupTest, SilentScriptCostsTenLooksAndOldSectionIsRead)
{
    // With no answer the collector gives up after ten waits and reads whatever the section already
    // holds, so actions from an earlier script run still count.
    scriptAnswersAfter = 0;
    host.onRun = nullptr;
    host.setIni("Vorlanta.ini", "TemperatureActions", "Old Event", toHex("Vorlanta"));
    run();
    EXPECT_EQ(waits.size(), 10);
    EXPECT_EQ(ctx.control.DeviceActionCollection, QStringList{"Old Event"});
}

TEST_F(ActionStartupTest, PendingOnNewerHostsWaitsForTheTimer)
{
    // The flag makes the call return before the script is run, and the collection made earlier
    // stays as it was.
    ctx.control.ActionStatusDevicesPending = true;
    ctx.control.DeviceActionCollection = QStringList{"Kept"};
    run();
    EXPECT_TRUE(host.ranScripts.isEmpty());
    EXPECT_EQ(ctx.control.DeviceActionCollection, QStringList{"Kept"});
}

// The waits serve the event loop, so a control tick can call in while the
// collection waits for the script: that call must not start a second one.
TEST_F(ActionStartupTest, ACallFromInsideTheWaitStartsNoSecondCollection)
{
    scriptActions = {{"Fan Event", "Vorlanta"}};
    int nested = 0;
    ctx.control.ActionListWait = [&](qint32 ms) {
        waits << ms;
        ++nested;
        // Both inner calls must return at once. A second collection would run the script again and
        // wait inside the wait.
        run();
        if (waits.size() == 2)
            host.setIni("Vorlanta.ini", "Temperature", "TemperationAction", "Done");
    };
    run();
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(host.ranScripts, QStringList{"VorlantaActions.vb"});
    EXPECT_EQ(ctx.control.DeviceActionCollection, QStringList{"Fan Event"});
    // The flag has to be cleared at the end, or later calls would be turned away as well.
    EXPECT_FALSE(ctx.control.ActionCollectionRunning);
    run(); // and a later call runs again
    EXPECT_EQ(host.ranScripts.size(), 2);
}

TEST_F(ActionStartupTest, OlderHostsReadTheEventList)
{
    ctx.core.gHostV2 = false;
    // Here the action is plain text, not hex, and the first field decides: "Other plug-in" does
    // not start with the plug-in's name, so Lights is left out.
    host.events = {{"Fan Event", "", "", foreverAction()}, {"Lights", "", "", "Other plug-in"}};
    run();
    EXPECT_TRUE(host.ranScripts.isEmpty());
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(ctx.control.DeviceActionCollection, QStringList{"Fan Event"});
    // A host failure ends in the log and does not reach the caller.
    host.failDeviceCalls = true;
    run();
    EXPECT_TRUE(host.logged("CreateActionStatusDevices Nothing"));
}

TEST_F(ActionStartupTest, SectionEntriesWithoutNameOrEqualsSign)
{
    host.setIni("Vorlanta.ini", "TemperatureActions", "a=b", QString());
    scriptAnswersAfter = 1;
    // Replaces the script of SetUp, which would write hex text; this entry has to have no value.
    host.onRun = [this](const QString &) {
        host.setIni("Vorlanta.ini", "TemperatureActions", "Empty", QString());
    };
    run();
    // "a=b=" is collected as "a"; "Empty=" with an empty action.
    EXPECT_EQ(ctx.control.DeviceActionCollection, QStringList({"a", "Empty"}));
}

} // namespace
