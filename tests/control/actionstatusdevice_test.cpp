/*
 * Covers the status device that shows whether an event's control is active: its text, how it is
 * found and how it is created. The event name stored in the device's iomisc value ties the last
 * two together, since CreateDeviceActionStatusDevice writes it and DeviceExistsByEventName
 * searches for it. The text functions return plain text or an HTML table depending on UseHTML, and
 * work out the time in state from the controlled device's last change and the fixture's clock.
 */
#include "control/actionstatusdevice.h"

#include "control/controlfixture.h"

namespace {

class ActionStatusDeviceTest : public ControlFixture
{
protected:
    void SetUp() override
    {
        ctx.settings.GUIColor = QStringLiteral("gray");
        ctx.control.Expression = [](PluginContext &, const QString &text) { return CSng(text); };
        FakeDevice *fan = addDevice(QStringLiteral("R40"));
        fan->status = 2;
        // One day, one hour, one minute and one second ago, which must read "1 day  1:01:01".
        fan->lastChange = clock.addSecs(-(86400 + 3600 + 60 + 1));
    }
    QString format(const QString &device = QStringLiteral("R40"))
    {
        // The arguments are lower limit, upper limit, source, current value and controlled device;
        // tests vary the last one.
        return FormatActionDevice(ctx, QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("R12"),
                                  QStringLiteral("21.5"), device);
    }
};

TEST_F(ActionStatusDeviceTest, InactiveText)
{
    EXPECT_EQ(InactiveActionText(ctx), "Control Inactive");
    ctx.settings.UseHTML = true;
    EXPECT_EQ(InactiveActionText(ctx),
              "<table><td><img alt='Control' src='/images/sensors/ControlInactive.gif'>"
              "<img alt='' src='/images/sensors/blank3.gif'></td><td valign='middle' align='left'>"
              "<font color='gray'>Control Inactive</font></td></table>");
    // Without a colour the font tag is left out altogether, not written with an empty value.
    ctx.settings.GUIColor.clear();
    EXPECT_FALSE(InactiveActionText(ctx).contains("font"));
}

TEST_F(ActionStatusDeviceTest, ActiveTextShowsLimitsValueAndTimeInState)
{
    EXPECT_EQ(format(), "Control Active  R12 Limits [20 to 25]  Now 21.5, Controlled Device R40 On for 1 day  1:01:01");
    // The same facts as in plain text, but with line breaks between the parts and the image for
    // the active state.
    ctx.settings.UseHTML = true;
    EXPECT_EQ(format(), "<table><td><img alt='Control' src='/images/sensors/ControlOn.gif'>"
                        "<img alt='' src='/images/sensors/blank3.gif'></td><td valign='middle' align='left'>"
                        "<font color='gray'>Control Active  R12<br>Limits [20 to 25] <br>Now 21.5<br>"
                        "Controlled Device R40<br>On for 1 day  1:01:01</font></td></table>");
}

TEST_F(ActionStatusDeviceTest, TimeInStateAndOnOffWord)
{
    struct Case
    {
        qint64 span;
        int status;
        const char *tail;
    };
    // 86399 seconds is one short of a day, so no day part appears. From one day on the count comes
    // first and the clock part starts again at 0:00:00. Hours are not padded; minutes and seconds
    // have two digits.
    const std::vector<Case> cases{
        {86399, 2, "R40 On for  23:59:59"},
        {2 * 86400, 2, "R40 On for 2 days  0:00:00"},
        {59, 4, "R40 Off for  0:00:59"},   // only status 2 counts as on
        {-30, 3, "R40 Off for  0:00:00"},  // a last change ahead of the clock
    };
    for (const Case &c : cases) {
        host.device("R40")->status = c.status;
        // A negative span puts the last change after the clock, and the time shown is then held at
        // zero.
        host.device("R40")->lastChange = clock.addSecs(-c.span);
        EXPECT_TRUE(format().endsWith(QString::fromLatin1(c.tail))) << (format()).toStdString();
    }
    // No last change known, or no device: no " for " part.
    host.device("R40")->lastChange = QDateTime();
    EXPECT_TRUE(format().endsWith("R40 Off"));
    EXPECT_TRUE(format(QString()).endsWith("Controlled Device  Off"));
}

TEST_F(ActionStatusDeviceTest, EventTextsAreEscapedInHtml)
{
    ctx.settings.UseHTML = true;
    // The source text comes from the event, so its angle brackets must not act as markup. The
    // "<br>" after it is the function's own and stays.
    const QString text = FormatActionDevice(ctx, "20", "25", "<b>", "1", "R40");
    EXPECT_TRUE(text.contains("Control Active  &lt;b&gt;<br>"));
}

TEST_F(ActionStatusDeviceTest, FoundByEventNameIgnoringCase)
{
    // Added first and with the exact spelling, yet its misc value rules it out. The search must
    // pass over it and go on to "]31".
    FakeDevice *other = addDevice(QStringLiteral("]30"));
    other->iomiscValue = QStringLiteral("Fan Event");
    other->miscValue = 0x20; // never a status device
    FakeDevice *status = addDevice(QStringLiteral("]31"));
    status->iomiscValue = QStringLiteral("fan EVENT");
    for (bool v2 : {true, false}) {
        ctx.core.gHostV2 = v2;
        EXPECT_EQ(DeviceExistsByEventName(ctx, "Fan Event"), "]31");
        EXPECT_EQ(DeviceExistsByEventName(ctx, "Pump Event"), "");
        // Ordinary devices have an empty iomisc: an unnamed event has none.
        EXPECT_EQ(DeviceExistsByEventName(ctx, ""), "");
    }
    // When the host fails, the answer is the same as for "not found", and the log tells the two
    // apart.
    host.failDeviceCalls = true;
    EXPECT_EQ(DeviceExistsByEventName(ctx, "Fan Event"), "");
    EXPECT_TRUE(host.logged("DeviceExistsByEventName"));
}

TEST_F(ActionStatusDeviceTest, CreatedOnFirstFreeUnit)
{
    ctx.core.DeviceMiscBase = 0x8000;
    // Units 29 to 42 are taken, so 43 is the first free one. Once 43 is used too, the search jumps
    // to 65.
    for (int unit = 29; unit <= 42; ++unit)
        addDevice(QStringLiteral("]%1").arg(unit));
    EXPECT_EQ(CreateDeviceActionStatusDevice(ctx, "Fan Event"), "]43");
    const FakeDevice *d = host.device("]43");
    EXPECT_EQ(d->name, "Fan Event");
    EXPECT_EQ(d->iomiscValue, "Fan Event");
    EXPECT_EQ(d->typeString, "Control");
    EXPECT_EQ(d->miscValue, 0x8000);
    EXPECT_EQ(d->iface, "Vorlanta");
    // The range full: the spare units; without gBaseCode2 the temperature house.
    EXPECT_EQ(CreateDeviceActionStatusDevice(ctx, "Pump Event"), "]65");
    ctx.core.gBaseCode2.clear();
    EXPECT_EQ(CreateDeviceActionStatusDevice(ctx, "Pump Event"), "R29");
    // Two devices now carry this name, "]65" and "R29"; the lookup answers with "]65".
    EXPECT_EQ(DeviceExistsByEventName(ctx, "PUMP EVENT"), "]65");
}

// The lookup finds nothing for an empty name, so a device made for one could not be found again.
// Creation is refused and logged instead.
TEST_F(ActionStatusDeviceTest, NoDeviceForAnUnnamedEvent)
{
    const int before = host.deviceTotal();
    EXPECT_EQ(CreateDeviceActionStatusDevice(ctx, ""), "");
    EXPECT_EQ(host.deviceTotal(), before);
    EXPECT_TRUE(host.logged("CreateDeviceActionStatusDevice"));
}

} // namespace
