// The host's events page and the device commands of /stat, driven in
// headless Chromium against the running program on the demo root: a device
// command switches the pump relay; an event made with the plug-in's
// temperature trigger and relay action is refused with the plug-in's own
// text while its limit is bad, then stored, fires when the boiler passes
// the limit, and is still there after a restart.
#include "app/browserfixture.h"

#include <QFile>
#include <gtest/gtest.h>

using browsertest::Browser;
using browsertest::ServiceUnderTest;

namespace {

const QString kEvent = QStringLiteral("Pump on when hot");

// The demo's boiler is hot for the first two minutes; the demo's own event
// is taken away, so only the event the test makes can switch the relay.
void prepareRoot(const QString &root)
{
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/Config/events.json")));
}

class EventsBrowserTest : public browsertest::BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        if (IsSkipped())
            return;
        startBoth(prepareRoot);
    }

    // The status column of the relay's /stat row, read again until it is
    // `wanted` or the time is up.
    QString relayStatusBecomes(const QString &wanted, int seconds)
    {
        QString status;
        for (int i = 0; i < seconds * 2; ++i) {
            if (!m_browser.navigate(m_service.url("/stat")))
                return QStringLiteral("(no page)");
            status = m_browser.evaluate("[...document.querySelectorAll('tr')].find(r => r.cells[0] && "
                                       "r.cells[0].innerText == 'R21')?.cells[3].innerText ?? ''")
                         .toString();
            if (status == wanted)
                break;
            browsertest::runFor(500);
        }
        return status;
    }
    // Clicks and waits until the page the click led to has loaded.
    void clickAndWait(const QString &selector)
    {
        m_browser.evaluate("window.beforeClick = true");
        m_browser.click(selector);
        EXPECT_TRUE(m_browser.waitFor("!window.beforeClick && document.readyState == 'complete'")) << selector.toStdString();
    }
    void set(const QString &name, const QString &value)
    {
        const QString script = QStringLiteral("(() => { const e = document.querySelector('[name=\"%1\"]'); "
                                              "if (!e) return false; if (e.type == 'checkbox') e.checked = %2; "
                                              "else e.value = %3; return e.type == 'checkbox' || e.value == %3; })()")
                                   .arg(name, value.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                                        QStringLiteral("'") + value + QStringLiteral("'"));
        EXPECT_TRUE(m_browser.evaluate(script).toBool()) << name.toStdString() << " = " << value.toStdString();
    }
};

TEST_F(EventsBrowserTest, DeviceCommandsFromStatSwitchTheRelay)
{
    for (const char *command : {"on", "off"}) {
        ASSERT_TRUE(m_browser.navigate(m_service.url("/stat")));
        clickAndWait(QStringLiteral("form.command:has(input[value=R21]) button[value=%1]").arg(QLatin1String(command)));
        const QString wanted = QLatin1String(command) == QLatin1String("on") ? QStringLiteral("On") : QStringLiteral("Off");
        EXPECT_EQ(relayStatusBecomes(wanted, 60), wanted);
    }
    m_browser.screenshot("stat-commands");
    // A thermometer takes no command.
    EXPECT_EQ(m_browser.evaluate("document.querySelectorAll('form.command input[value=R20]').length").toInt(), 0);
    EXPECT_TRUE(hostLog().contains(QStringLiteral("Device R21 command on by local")));
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

TEST_F(EventsBrowserTest, AnEventIsMadeRefusedWhileItsLimitIsBadFiresAndSurvivesARestart)
{
    ASSERT_EQ(relayStatusBecomes(QStringLiteral("Off"), 60), QStringLiteral("Off"));
    ASSERT_TRUE(m_browser.navigate(m_service.url("/events")));
    clickAndWait(QStringLiteral("#new"));
    ASSERT_TRUE(m_browser.waitFor("document.querySelector('[name=t_2]') && document.querySelector('[name=a0_14]')"))
        << m_browser.dom().toStdString();

    // The plug-in's trigger form: sensor, Upper Limit (a bad one first),
    // "Increases to Upper Limit", retrigger after 5 minutes.
    set("name", kEvent);
    set("t_2", "R20: Temperature Boiler");
    set("t_9", "XYZ");
    set("t_11", "100");
    set("t_12", "1");
    set("t_19", "0");
    set("t_21", "5");
    // Its action form: turn the pump relay on when the boiler is above the
    // upper limit.
    set("a0_keep", "1");
    set("a0_14", "R21: Temperature Pump relay");
    set("a0_20", "R20: Temperature Boiler");
    set("a0_32", "Above Upper Limit (UL)");
    set("a0_44", "Only when Event is Triggered");
    set("a0_50", "100");
    set("a0_56", "120");
    m_browser.screenshot("event-editor");
    clickAndWait(QStringLiteral("button[name=save]"));
    ASSERT_TRUE(m_browser.waitFor("document.querySelector('.refusal')")) << m_browser.dom().toStdString();
    EXPECT_EQ(m_browser.evaluate("document.querySelector('.refusal').innerText").toString(),
              QStringLiteral("[Upper Limit is not numeric or a defined device]"));
    // What was posted is shown again.
    EXPECT_EQ(m_browser.evaluate("document.querySelector('[name=t_9]').value").toString(), QStringLiteral("XYZ"));
    EXPECT_EQ(m_browser.evaluate("document.querySelector('[name=a0_14]').value").toString(),
              QStringLiteral("R21: Temperature Pump relay"));
    EXPECT_FALSE(QFile::exists(m_service.root() + QStringLiteral("/Config/events.json")));

    set("t_9", "120");
    clickAndWait(QStringLiteral("button[name=save]"));
    ASSERT_TRUE(m_browser.waitFor("document.querySelector('#events')")) << m_browser.dom().toStdString();
    const QString row = m_browser.evaluate("document.querySelector('tr.event')?.innerText ?? ''").toString();
    EXPECT_TRUE(row.contains(kEvent)) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("R20 increases to 120 with retrigger after 5 minutes"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("Turn ON R21: Temperature Pump relay"))) << row.toStdString();
    m_browser.screenshot("events-list");

    // The boiler passes 120 F: the service switches the relay.
    EXPECT_EQ(relayStatusBecomes(QStringLiteral("On"), 120), QStringLiteral("On"));
    EXPECT_TRUE(hostLog().contains(QStringLiteral("Event Trigger \"%1\"").arg(kEvent)));

    m_service.stop();
    ASSERT_TRUE(m_service.start()) << m_service.error().toStdString();
    ASSERT_TRUE(m_browser.navigate(m_service.url("/events")));
    EXPECT_TRUE(m_browser.evaluate("document.querySelector('tr.event')?.innerText ?? ''")
                    .toString()
                    .contains(QStringLiteral("R20 increases to 120")));
    ASSERT_TRUE(m_browser.navigate(m_service.url("/events/edit?name=Pump%20on%20when%20hot")));
    EXPECT_EQ(m_browser.evaluate("document.querySelector('[name=t_9]').value").toString(), QStringLiteral("120"));
    EXPECT_EQ(m_browser.evaluate("document.querySelector('[name=a0_14]').value").toString(),
              QStringLiteral("R21: Temperature Pump relay"));
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

} // namespace
