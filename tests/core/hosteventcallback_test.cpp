/*
 * Feeds hand-built events to HostEventCallback and checks what reaches the device check, the
 * calibration and the host. A status change (type 4) goes straight to the control service. A
 * string change (type 64) is calibrated at once, but its result is held until StringTimerElapsed
 * writes it, and the host then reports that write back as a new event which must not be calibrated
 * again. The fakes record calls in lists, so a test reads both count and order from them. Apart
 * from the last test, which lets the event loop fire the timer, the held writes are triggered by
 * calling StringTimerElapsed directly.
 */
#include "core/hosteventcallback.h"
#include "plugin/hspi.h"
#include "core/plugincontext.h"
#include "core/services/sensorvalueservices.h"
#include "support/strictcontrol.h"
#include "platform/host/hosttestutil.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"


#include <gtest/gtest.h>

namespace {

// The sensor value routines, replaceable one at a time.
struct FakeValues : SensorValueServices
{
    // Must be set before a known device's string change arrives, as calling an empty std::function
    // throws std::bad_function_call. Returning no value stands for a failed calibration.
    std::function<std::optional<QString>(const QString &, const QString &, qint16)> calibrate;
    std::function<std::optional<QString>(qint16, const QString &, const QString &)> format;
    std::optional<QString> Calibrate(const QString &d, const QString &v, qint16 t) override { return calibrate(d, v, t); }
    std::optional<QString> FormatHTML(qint16 t, const QString &v, const QString &image) override
    {
        return format(t, v, image);
    }
};

// The device control, for the status changes passed on.
struct StatusControl : StrictControl
{
    std::function<void(const QString &, qint32)> event;
    void CheckDeviceEvent(const QString &d, qint32 s) override { event(d, s); }
};

// A host that, like the real one, reports every device string change to the
// registered sink at once, including the plug-in's own writes.
class EchoingHost : public FakeHost
{
public:
    // Code of the one device whose writes throw; left empty, it matches none of the devices used
    // here.
    QString failFor;
    // Successful writes as code=text in call order. A refused write is missing here, because the
    // throw comes before the append.
    QStringList writes;
    void SetDeviceString(const QString &code, const QString &text) override
    {
        if (code == failFor)
            throw platform::HostError(QStringLiteral("device gone"));
        writes << code + u'=' + text;
        FakeHost::SetDeviceString(code, text);
        // The sink is told from inside the write, so the callback is entered again while its own
        // StringTimerElapsed is still running. The text is recorded and stored first, so the host
        // already holds the new text when the echo arrives.
        if (eventSink)
            eventSink->HSEvent({64, code, text});
    }
};

class HostEvents : public ::testing::Test
{
protected:
    // The callback is built before the context is filled in, which works because it reads flags
    // and services when an event comes, not when it is constructed.
    HostEvents() : events(ctx)
    {
        wireContext(ctx, host);
        ctx.core.PluginReady = true;
        host.addDevice(QStringLiteral("R5"));
        host.addDevice(QStringLiteral("R6"));
        // Without this registration SetDeviceString would have no sink to echo to, and the tests
        // that count dropped echoes would prove nothing.
        host.RegisterEventCB(64, &events);
        // The value is the device type, handed on as the last argument of calibrate: R5 shows up
        // as "R5(21.5,0)", R6 as "R6(0,6)".
        ctx.sensors.CalibratedDictionary.insert(QStringLiteral("R5"), 0);
        ctx.sensors.CalibratedDictionary.insert(QStringLiteral("R6"), 6);
        // A bias of +1 and a visible format, so the test sees both were applied.
        ctx.services.sensorValues = &values;
        ctx.services.control = &control;
        // Records code, number text and type, then adds 1, so "21.5" gives "22.5". Text that is no
        // number would count as 0. The list grows only when a change is really processed, so its
        // size tells whether an event was dropped.
        values.calibrate = [this](const QString &d, const QString &v, qint16 t) {
            calibrated << QStringLiteral("%1(%2,%3)").arg(d, v).arg(t);
            return QString::number(v.toDouble() + 1);
        };
        // The type follows the bold value and the image comes last: value "1", type 6 and an empty
        // image give "<b>1</b>6".
        values.format = [](qint16 t, const QString &v, const QString &image) {
            return QStringLiteral("<b>%1</b>%2%3").arg(v).arg(t).arg(image);
        };
        control.event = [this](const QString &d, qint32 s) {
            statuses << QStringLiteral("%1=%2").arg(d).arg(s);
        };
    }

    void stringChange(const QString &device, const QString &text) { events.HSEvent({64, device, text}); }
    // The device must have been added to the host, since the pointer is used without a null check.
    QString deviceString(const char *code) const { return host.device(QString::fromLatin1(code))->string; }

    EchoingHost host;
    PluginContext ctx;
    FakeValues values;
    StatusControl control;
    // Declared last and so destroyed first, while the context, host and fakes it works with still
    // exist.
    HostEventCallback events;
    QStringList calibrated;
    QStringList statuses;
};

// Runs the three flag pairs other than ready and not shutting down. Both events are well formed
// and would be handled in the fixture's normal state, so it is the flags that stop them.
TEST_F(HostEvents, NothingHappensBeforeStartUpOrAfterShutdown)
{
    struct Case { bool ready; bool shuttingDown; };
    for (const Case c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
        ctx.core.PluginReady = c.ready;
        ctx.core.ShuttingDown = c.shuttingDown;
        events.HSEvent({4, QStringLiteral("5"), QStringLiteral("R"), QStringLiteral("2")});
        stringChange(QStringLiteral("R5"), QStringLiteral("20"));
    }
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(calibrated.isEmpty());
    EXPECT_FALSE(events.StringTimer().isActive());
    EXPECT_TRUE(host.log.empty());
}

// The event carries the number before the letter, and the device code joins them the other way
// round: "12" and "[" give "[12". Number and status may each come as text or as a number. Halves
// go to the even neighbour, so "2.5" gives 2 while 3.5 gives 4.
TEST_F(HostEvents, StatusChangesGoToTheDeviceCheckWithARoundedStatus)
{
    events.HSEvent({4, QStringLiteral("12"), QStringLiteral("["), QStringLiteral("2")});
    events.HSEvent({4, 7, QStringLiteral("R"), 3});
    events.HSEvent({4, QStringLiteral("8"), QStringLiteral("R"), QStringLiteral("2.5")}); // half to even
    events.HSEvent({4, QStringLiteral("9"), QStringLiteral("R"), 3.5});
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("[12=2"), QStringLiteral("R7=3"), QStringLiteral("R8=2"),
                                     QStringLiteral("R9=4")}));
    EXPECT_TRUE(host.log.empty());
}

// In turn: a status that is no number, a status event without its status, a string change without
// its text, and an event with no fields at all. Each must give exactly one log line and no
// exception to the host.
TEST_F(HostEvents, GarbledEventsAreLoggedAndDropped)
{
    events.HSEvent({4, QStringLiteral("5"), QStringLiteral("R"), QStringLiteral("on")});
    events.HSEvent({4, QStringLiteral("5"), QStringLiteral("R")});
    events.HSEvent({64, QStringLiteral("R5")});
    events.HSEvent({});
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(calibrated.isEmpty());
    ASSERT_EQ(host.log.size(), 4u);
    for (const auto &l : host.log) {
        EXPECT_EQ(l.source, QStringLiteral("Vorlanta"));
        EXPECT_TRUE(l.text.startsWith(QStringLiteral("HSEvent on line "))) << l.text.toStdString();
    }
}

// Without the sensor value or control service an event is logged, never
// passed through unchanged or dropped in silence.
TEST_F(HostEvents, AMissingServiceIsLoggedAndTheDeviceKeepsItsText)
{
    ctx.services.sensorValues = nullptr;
    ctx.services.control = nullptr;
    stringChange(QStringLiteral("R5"), QStringLiteral("20"));
    events.HSEvent({4, QStringLiteral("5"), QStringLiteral("R"), QStringLiteral("2")});
    // The service is missed before anything is queued, so neither the timer nor the due list may
    // show a trace of the change.
    EXPECT_FALSE(events.StringTimer().isActive());
    EXPECT_TRUE(events.DueDevices().isEmpty());
    EXPECT_TRUE(host.writes.isEmpty());
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_TRUE(host.log[0].text.contains(QStringLiteral("Object required: 'SensorValueServices'")))
        << host.log[0].text.toStdString();
    EXPECT_TRUE(host.log[1].text.contains(QStringLiteral("Object required: 'ControlServices'")))
        << host.log[1].text.toStdString();
}

TEST_F(HostEvents, OtherEventTypesAndUnknownDevicesAreIgnored)
{
    // R5 is a known device and the text is usable, so the event type alone is the reason for
    // ignoring it.
    events.HSEvent({8, QStringLiteral("R5"), QStringLiteral("20")});
    stringChange(QStringLiteral("R9"), QStringLiteral("20"));
    stringChange(QStringLiteral("r5"), QStringLiteral("20")); // device codes match exactly
    EXPECT_TRUE(calibrated.isEmpty());
    EXPECT_FALSE(events.StringTimer().isActive());
}

// Markup and the words around the number are stripped before calibration: only "21.5" is passed
// on. With UseHTML off, the calibrated "22.5" is written as it is.
TEST_F(HostEvents, AStringChangeIsRecalibratedAndWrittenByTheTimer)
{
    stringChange(QStringLiteral("R5"), QStringLiteral("<td>Temp&nbsp;21.5 F</td>"));
    EXPECT_EQ(calibrated, QStringList{QStringLiteral("R5(21.5,0)")});
    EXPECT_TRUE(events.StringTimer().isActive());
    EXPECT_TRUE(events.StringTimer().isSingleShot());
    EXPECT_EQ(events.StringTimer().interval(), 50);
    EXPECT_TRUE(host.writes.isEmpty()); // not before the timer fires

    // The real timer is still running at this point, so the handler has to stop it itself;
    // otherwise it would fire again later.
    events.StringTimerElapsed();
    EXPECT_EQ(host.writes, QStringList{QStringLiteral("R5=22.5")});
    EXPECT_FALSE(events.StringTimer().isActive());
    // The host reported our write back; it was recognised and not calibrated again.
    EXPECT_EQ(calibrated.size(), 1);
}

// Text without a number is calibrated as 0, the bias makes it 1, and the formatter adds type 6,
// giving "<b>1</b>6".
TEST_F(HostEvents, WithHTMLTheStatusTextIsFormattedForTheDeviceType)
{
    ctx.settings.UseHTML = true;
    stringChange(QStringLiteral("R6"), QStringLiteral("no number"));
    EXPECT_EQ(calibrated, QStringList{QStringLiteral("R6(0,6)")});
    events.StringTimerElapsed();
    EXPECT_EQ(deviceString("R6"), QStringLiteral("<b>1</b>6"));
}

// An incoming text is compared with the calibrated text held for that same device, not with the
// text that led to it. R6's "21" is held as "22", so it is calibrated both times it comes. Of the
// five changes only R5's "21" is dropped, which leaves four calibrations.
TEST_F(HostEvents, TheTextPendingForADeviceIsNotProcessedAgain)
{
    stringChange(QStringLiteral("R5"), QStringLiteral("20")); // pending: R5 "21"
    stringChange(QStringLiteral("R5"), QStringLiteral("21")); // repeats the pending pair: dropped
    EXPECT_EQ(calibrated.size(), 1);
    stringChange(QStringLiteral("R6"), QStringLiteral("21")); // the same text for another device
    EXPECT_EQ(calibrated.size(), 2);
    stringChange(QStringLiteral("R5"), QStringLiteral("25")); // a different text: processed
    stringChange(QStringLiteral("R6"), QStringLiteral("21")); // no longer R6's pending text
    EXPECT_EQ(calibrated.size(), 4);
    events.StringTimerElapsed();
    EXPECT_EQ(host.writes, (QStringList{QStringLiteral("R5=26"), QStringLiteral("R6=22")}));
}

TEST_F(HostEvents, ChangesOfTwoDevicesWithinTheDelayAreBothWritten)
{
    stringChange(QStringLiteral("R6"), QStringLiteral("10"));
    stringChange(QStringLiteral("R5"), QStringLiteral("20"));
    stringChange(QStringLiteral("R6"), QStringLiteral("15")); // same device: the later text wins
    // A device keeps the place of its first change: R6 stays ahead of R5 although its text was
    // replaced from "11" to "16" afterwards. The writes follow this order.
    EXPECT_EQ(events.DueDevices(), (QStringList{QStringLiteral("R6"), QStringLiteral("R5")}));
    events.StringTimerElapsed();
    EXPECT_EQ(host.writes, (QStringList{QStringLiteral("R6=16"), QStringLiteral("R5=21")}));
    EXPECT_TRUE(events.DueDevices().isEmpty());
    EXPECT_EQ(calibrated.size(), 3); // both echoes dropped
}

// R6 is queued first on purpose, so its failure comes before R5's turn and shows that the loop
// goes on after an exception.
TEST_F(HostEvents, AFailedWriteIsLoggedAndTheOthersAreStillWritten)
{
    host.failFor = QStringLiteral("R6");
    stringChange(QStringLiteral("R6"), QStringLiteral("10"));
    stringChange(QStringLiteral("R5"), QStringLiteral("20"));
    events.StringTimerElapsed();
    EXPECT_EQ(host.writes, QStringList{QStringLiteral("R5=21")});
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith(QStringLiteral("StringTimer: R6 on line ")));
    EXPECT_TRUE(host.log[0].text.contains(QStringLiteral("device gone")));
}

TEST_F(HostEvents, AFailedCalibrationLeavesTheDeviceAlone)
{
    values.calibrate = [](const QString &, const QString &, qint16) { return std::optional<QString>(); };
    stringChange(QStringLiteral("R5"), QStringLiteral("20"));
    EXPECT_FALSE(events.StringTimer().isActive());
    EXPECT_TRUE(events.DueDevices().isEmpty());
    // With nothing due, the handler must also cope with being called and write nothing.
    events.StringTimerElapsed();
    EXPECT_TRUE(host.writes.isEmpty());
}

// The plug-in wires the callback to the sensor layer's own routines.
TEST(HostEventsWired, TheSensorRoutinesCalibrateAndFormat)
{
    // The plug-in's own context is used because constructing the plug-in puts the real routines
    // into its services, where the fixture would put fakes.
    hspi plugin;
    PluginContext &ctx = plugin.context();
    FakeHost host;
    host.addDevice(QStringLiteral("R5"));
    wireContext(ctx, host);
    ctx.core.PluginReady = true;
    ctx.sensors.CalibratedDictionary.insert(QStringLiteral("R5"), 0);
    HostEventCallback events(ctx);

    events.HSEvent({64, QStringLiteral("R5"), QStringLiteral("<b>21.5</b> F")});
    events.StringTimerElapsed();
    EXPECT_EQ(host.device(QStringLiteral("R5"))->string, QStringLiteral("21.5")); // no calibration entry

    ctx.settings.UseHTML = true;
    events.HSEvent({64, QStringLiteral("R5"), QStringLiteral("22")});
    events.StringTimerElapsed();
    const auto formatted = ctx.services.sensorValues->FormatHTML(0, QStringLiteral("22"), QString());
    ASSERT_TRUE(formatted.has_value());
    // Guards the comparison below: if the formatter returned its input unchanged, equal texts
    // would not show that formatting took place.
    EXPECT_NE(*formatted, QStringLiteral("22"));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->string, *formatted);
}

TEST_F(HostEvents, TheTimerFiresOnTheEventLoop)
{
    stringChange(QStringLiteral("R5"), QStringLiteral("20"));
    // StringTimerElapsed is not called here, so a write can only come from the timer's own
    // connection to it. Should the wait give up, the list stays empty and the check below fails.
    hosttest::runUntil([&] { return !host.writes.isEmpty(); });
    EXPECT_EQ(host.writes, QStringList{QStringLiteral("R5=21")});
}

} // namespace
