// The Display Setup page and its save on the fake host.
#include "setupfixture.h"
#include "web/setup/setupfields.h"

#include "support/strictserial.h"
#include "core/services/weatherservices.h"
#include "web/setup/displaypage.h"
#include "support/quietservices.h"

#include <QRegularExpression>

namespace {

// The ini file that the tests change and that temp() reads back.
const QString kIni = QStringLiteral("Vorlanta.ini");

using NoWeather = StrictWeather;

// The services are members whose addresses the constructor hands to the context, so they must not
// be used once the fixture is gone.
class DisplayPageTest : public SetupPageTest
{
protected:
    DisplayPageTest()
    {
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
    }
    // Gives the stored text including quotes, and text equal to QString() for a key that is not in
    // the file.
    QString temp(const char *key) const { return host.ini(kIni, QStringLiteral("Temperature"), QLatin1String(key)); }

    StrictSerial serial;
    NoWeather weather;
    SettingsLoadPeers quiet{ctx};
};

TEST_F(DisplayPageTest, DefaultsAndRadios)
{
    const QString html = request(DisplayPage);
    EXPECT_TRUE(html.contains(QStringLiteral("name='CompatibilityMode' value='0' checked>&nbsp;Internally Generated")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='alwaysShowGraph' checked>&nbsp;Always Draw Line Chart on First Access")));
    // The blank before 370 is part of the value the page shows, as it is for 900 below; without it
    // the search fails.
    EXPECT_TRUE(html.contains(QStringLiteral("name='ClientChartOverallHeight1' value =' 370'")));
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='text' size='15' name='Client0' value ='Default'>")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='ReverseColorScale' checked>&nbsp;White")));
    // These keys change between two requests, and the second page has to show them, so it cannot
    // reuse values from the first.
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("CompatibilityMode"), QStringLiteral("2"));
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("Client2"), QStringLiteral("\"192.168.1.,3\""));
    const QString again = request(DisplayPage);
    EXPECT_TRUE(again.contains(QStringLiteral("value='2' checked>&nbsp;HS2 Generated")));
    // Just the part before the comma belongs in this box; the number after it is the client's
    // screen.
    EXPECT_TRUE(again.contains(QStringLiteral("name='Client2' value ='192.168.1.'")));
    EXPECT_TRUE(again.contains(QStringLiteral("<option value=' 900' selected> 900</option>")));
}

TEST_F(DisplayPageTest, ShownFormRoundTripsAndIsReread)
{
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("Client1"), QStringLiteral("\"10.0.0.,1\""));
    // The inner request draws the page, formOf turns its fields into a form, and the outer request
    // posts them back unchanged.
    request(DisplayPage, formOf(request(DisplayPage)));
    // Keys missing from the file and posted back as their defaults stay
    // missing: a save of what was shown writes nothing.
    EXPECT_EQ(temp("ClientChartOverallHeight"), QString());
    EXPECT_EQ(temp("Client0"), QString());
    EXPECT_EQ(temp("Client1"), QStringLiteral("\"10.0.0.,1\""));
    EXPECT_EQ(temp("ReverseColorScale"), QString());
    EXPECT_EQ(temp("CompatibilityMode"), QString());
    EXPECT_EQ(temp("alwaysShowGraph"), QString());
    EXPECT_EQ(temp("bca"), QString()); // the load's default, as the service runs
    // The stored client entry is split at its comma: the part before it lands in ClientIP and the
    // 1 after it in ClientScreen, both at index 1.
    EXPECT_EQ(ctx.settings.ClientIP.value(1), QStringLiteral("10.0.0.")); // settings re-read
    EXPECT_EQ(ctx.settings.ClientScreen.value(1), 1);
    // The list has ten entries although the file holds no height key at all.
    EXPECT_EQ(ctx.settings.ClientChartOverallHeight.size(), 10);
}

TEST_F(DisplayPageTest, OneBadValuePerRuleWritesNothing)
{
    // Taking the form from the page itself means that a field added to the page is in this form
    // without a change here.
    const QMap<QString, QString> good = formOf(request(DisplayPage));
    const std::pair<const char *, const char *> bad[] = {
        {"bca", "red;x"},          {"LineChartBorderColor", "#D0D0D0"}, {"Client1", "10.0.0.1,5"},
        {"StyleSheet", "../x.css"}, {"GraphColorBase", "../../etc/TEMP"}, {"ClientChartWidth3", "wide"},
        {"UseHTML", "3"},           {"UserDefinedLabel0", "a\x01"}, {"TableFontColor", "notacolour"}};
    for (const auto &[field, value] : bad) {
        // A new copy each time keeps the bad value of one round out of the next, so the caption in
        // the answer belongs to this field.
        QMap<QString, QString> f = good;
        f[QLatin1String(field)] = QLatin1String(value);
        const QString html = request(DisplayPage, f);
        // Not cleared between rounds: a write in one round would fail the later ones as well.
        EXPECT_TRUE(host.savedIni.isEmpty()) << field;
        EXPECT_TRUE(html.contains(QStringLiteral("Display Changes not accepted: ") + FieldCaption(QLatin1String(field)))) << field;
    }
}

} // namespace
