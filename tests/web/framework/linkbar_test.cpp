/*
 * Tests the link bar and the two scrolling message texts against exact HTML and script output.
 * HSLinks builds the bar from host settings; PageScroll puts messages into a script template;
 * PageScrollWeatherman makes its messages from WeatherData.ini. The fixture's helpers write those
 * settings into the fake host before the call. Later tests feed in quotes, tags and backslashes,
 * because the texts end up inside script strings.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/linkbar.h"

namespace {

class LinkBarTest : public NativePageTest
{
protected:
    // The base set-up runs first, then host settings are switched to the INI file; with 0 here
    // HSLinks would return nothing and only log.
    void SetUp() override
    {
        NativePageTest::SetUp();
        ctx.web.native.gHostINISettings = 1;
    }
    void hostSetting(const QString &key, const QString &value) { host.setIni(QString(), QStringLiteral("Settings"), key, value); }
    void weather(const char *section, const char *key, const QString &value)
    {
        host.setIni(QStringLiteral("WeatherData.ini"), QLatin1String(section), QLatin1String(key), value);
    }
};

// The part both expected bars share; the optional links come after it.
const QString kFixedLinks = QStringLiteral(
    "<p><a href=\"/\">Home</a> | <a href=\"/stat\">Status</a> | <a href=\"/tope\">Events</a> | <a href=\"/elog\">Log</a> | "
    "<a href=\"/ctrl\">Control Device</a> | <a href=\"/devs\">Poll Device</a> | <a href=\"/tvgm\">TV/Video Game</a> | "
    "<a href=\"/setp\">Setup</a> | ");

TEST_F(LinkBarTest, TheHostStyleBarWithItsOptionalAndCustomLinks)
{
    EXPECT_EQ(HSLinks(ctx), kFixedLinks + QStringLiteral("<a href=\"/html_help/hlp_contents.htm\">Help</a> | <a "
                                                         "href=\"/logo\">Log Out</a></p>"));
    hostSetting(QStringLiteral("webvenabled"), QStringLiteral("True"));
    hostSetting(QStringLiteral("gLaunchHSPhone"), QStringLiteral("1"));
    const char *custom[][2] = {{"Mine", "status.asp"}, {"", "/abs"}, {"Web", "http://x"}, {"Up", "HTTP://y"}};
    for (int i = 0; i < 4; ++i) {
        hostSetting(QStringLiteral("gCustomPageDesc%1").arg(i + 1), QLatin1String(custom[i][0]));
        hostSetting(QStringLiteral("gCustomPageFile%1").arg(i + 1), QLatin1String(custom[i][1]));
    }
    EXPECT_EQ(HSLinks(ctx),
              kFixedLinks + QStringLiteral(" <a href=\"vmail0\">Messages</a> | <a href = \"/voic\">Voice</a> | <a "
                                           "href=\"/html_help/hlp_contents.htm\">Help</a> | <a href=\"/status.asp\">Mine</a>"
                                           "| <a href=\"/abs\"></a>| <a href=\"http://x\">Web</a>| <a href=\"/HTTP://y\">Up"
                                           "</a>| <a href=\"/logo\">Log Out</a></p>"));
}

TEST_F(LinkBarTest, OlderHostsKeepTheirSettingsInARegistryThisPlatformLacks)
{
    ctx.web.native.gHostINISettings = 0;
    EXPECT_EQ(HSLinks(ctx), QString());
    EXPECT_TRUE(host.logged(QStringLiteral("HSLinks:")));
}

struct ScrollCase
{
    const char *name;
    const char *lines; // what replaces the placeholder; nullptr: no scroll
};

class PageScrollTest : public LinkBarTest, public ::testing::WithParamInterface<ScrollCase>
{
};

// The letters A and B around the placeholder show that it is replaced whole and the rest of the
// template is kept.
TEST_P(PageScrollTest, MessagesBecomeScriptLinesInTheTemplate)
{
    writeFile(QStringLiteral("html/javascript/page_scroll.js"), "A(******REPLACE_PAGESCROLL******)B");
    const ScrollCase &c = GetParam();
    EXPECT_EQ(PageScroll(ctx, QLatin1String(c.name)),
              c.lines ? u'A' + QLatin1String(c.lines) + u'B' : QString());
}

// A bar separates messages, so "x|" gives a second, empty one. In the last case the quote becomes
// &quot; and the angle brackets become entities; a bare quote would end the script string early.
INSTANTIATE_TEST_SUITE_P(
    Scrolls, PageScrollTest,
    ::testing::Values(
        ScrollCase{"one|two", "wcontent[0]=\"<font class='pagescrolltext'>one</font>\";wcontent[1]=\"<font "
                              "class='pagescrolltext'>two</font>\";"},
        ScrollCase{"default", "wcontent[0]=\"<font class='pagescrolltext'>default</font>\";"},
        ScrollCase{"x|", "wcontent[0]=\"<font class='pagescrolltext'>x</font>\";wcontent[1]=\"<font "
                         "class='pagescrolltext'></font>\";"},
        ScrollCase{"a\"<b>", "wcontent[0]=\"<font class='pagescrolltext'>a&quot;&lt;b&gt;</font>\";"}));

// No page_scroll.js is written here, so the marker comes back instead of the message.
TEST_F(LinkBarTest, AMissingTemplateShowsTheMarker)
{
    EXPECT_EQ(PageScroll(ctx, QStringLiteral("hello")), u"No File");
}

TEST_F(LinkBarTest, TheWeatherScrollWithAndWithoutAlerts)
{
    weather("Current", "Temp", QStringLiteral("41"));
    weather("Current", "Report_City", QStringLiteral("Oslo"));
    weather("Current", "Condition", QStringLiteral("Fog"));
    weather("HighLow", "High_Temp", QStringLiteral("45"));
    weather("HighLow", "Low_Temp", QStringLiteral("30"));
    // The two lengths sit on either side of the limit: 215 characters are shown whole, 216 are cut
    // to 215 and followed by "...".
    weather("Extended", "ExtForecast0", QString(215, u'a'));
    weather("Extended", "ExtForecast1", QString(216, u'b'));
    const QString plain =
        QStringLiteral("wcontent[0]= \"<font class='pagescrolltext' >Oslo Currently: Fog Temp: 41&#176;F  Todays High: "
                       "45&#176;F   Todays Low: 30&#176;F</font>  \"; wcontent[1]= \"<font class='pagescrolltext' "
                       ">Forecast for ") +
        QString(215, u'a') + QStringLiteral("</font>  \"; wcontent[2]= \"<font class='pagescrolltext' >Forecast for ") +
        QString(215, u'b') + QStringLiteral("...</font>  \"; ");
    EXPECT_EQ(PageScrollWeatherman(ctx), plain);

    // An alert ID adds a fourth message. It has index 3 but is written first, and the link to the
    // alerts then appears four times, as many as there are messages.
    weather("Current", "AlertIDs", QStringLiteral("A1"));
    const QString alerts = PageScrollWeatherman(ctx);
    EXPECT_TRUE(alerts.startsWith(QStringLiteral(
        "wcontent[3]= \"<font class='pagescrolltext'  style='color: red;' >There are Weather Alerts for Oslo.</font>  <a "
        "href='/weathericons/weatherstats.asp#alerts'>View Alerts</a>  \"; wcontent[0]= ")))
        << alerts.toStdString();
    EXPECT_EQ(alerts.count(QStringLiteral("View Alerts")), 4);
}

// The city holds a backslash, a quote and a closing script tag. The backslash is doubled, the
// quote becomes &quot; and the angle brackets become entities, so the text stays inside its string
// and the script element is not closed.
TEST_F(LinkBarTest, WeatherTextsCannotBreakOutOfTheScript)
{
    weather("Current", "Report_City", QStringLiteral("x\\\";alert(1)//</script>"));
    const QString lines = PageScrollWeatherman(ctx);
    const QString escaped = QStringLiteral(">x\\\\&quot;;alert(1)//&lt;/script&gt; Currently");
    EXPECT_TRUE(lines.contains(escaped)) << lines.toStdString();
}

} // namespace
