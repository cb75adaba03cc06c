// Averages of the other weather plug-in's stations in the average devices.
#include "weather/siteaveraging.h"
#include "datafixture.h"

namespace {

// Creates the devices of three stations and the average devices, 15 elements each, with the site
// count set to 2. The tests put readings into stations 0 and 1.
class SiteAveragingTest : public DataFixture
{
protected:
    SiteAveragingTest()
    {
        ctx.settings.NimbrixHouseCode = QStringLiteral("N");
        ctx.settings.NimbrixSiteCount = 2;
        for (int s = 0; s < 3; ++s)
            for (int a = 0; a < 15; ++a)
                device(station(s, a));
        for (int a = 0; a < 15; ++a)
            device(target(a));
    }

    // Each station's codes start 20 after the last one's: station 0 has N1 to N15, station 1
    // starts at N21. The targets are S71 to S85.
    static QString station(int s, int element) { return QStringLiteral("N%1").arg(s * 20 + element + 1); }
    static QString target(int element) { return QStringLiteral("S%1").arg(71 + element); }
    FakeDevice *dev(const QString &code) { return host->device(code); }
};

TEST(AverageOfStations, RoundsToTwoDecimalsAndCountsEveryStation)
{
    PluginContext ctx;
    // A text without a number counts as 0 and still divides: "70" and "n/a" give 70 / 2 = 35. An
    // empty list gives "0" instead of a division by zero.
    const std::pair<QStringList, const char *> cases[] = {
        {{"72.3 F", "70.1 F"}, "71.2"}, {{"1", "2", "2"}, "1.67"}, {{"70", "n/a"}, "35"},
        {{"21.456"}, "21.46"},          {{}, "0"},
    };
    for (const auto &[strings, avg] : cases)
        EXPECT_EQ(AverageOfStations(ctx, strings), QLatin1String(avg)) << avg;
}

TEST_F(SiteAveragingTest, AveragesCopiesAndSkips)
{
    dev(station(0, 0))->string = QStringLiteral("<b>72.3</b> &deg;F");
    dev(station(1, 0))->string = QStringLiteral("70.1 &deg;F");
    dev(station(0, 1))->string = QStringLiteral("WSW");
    // Element 1 is a direction, which is not averaged: the first station's text and value are
    // copied as they are, and the second station's "N" has no effect.
    dev(station(0, 1))->value = 250;
    dev(station(1, 1))->string = QStringLiteral("N");
    dev(station(0, 10))->string = QStringLiteral("Sunny");
    AverageSiteData(ctx);

    EXPECT_EQ(dev(target(0))->string, "71.2");
    // The device value is the average times 100.
    EXPECT_EQ(dev(target(0))->value, 7120);
    EXPECT_EQ(dev(target(0))->lastChange, clock);
    EXPECT_EQ(dev(target(1))->string, "WSW");
    EXPECT_EQ(dev(target(1))->value, 250);
    EXPECT_EQ(dev(target(10))->string, "");   // text elements are never written
    EXPECT_EQ(dev(target(14))->string, "");
    EXPECT_EQ(dev(target(2))->string, "0");   // no numbers anywhere: 0
}

TEST_F(SiteAveragingTest, UnchangedTargetIsLeftAlone)
{
    dev(station(0, 7))->string = QStringLiteral("45 %");
    dev(station(1, 7))->string = QStringLiteral("55 %");
    FakeDevice *t = dev(target(7));
    t->string = QStringLiteral("50");
    // A marker: the average of 45 and 55 equals the text already shown, and a rewrite would turn
    // this into 5000.
    t->value = 1;
    AverageSiteData(ctx);
    EXPECT_EQ(t->value, 1);
    EXPECT_FALSE(t->lastChange.isValid());
}

// The failure must end inside AverageSiteData as a log line; an exception reaching the test would
// fail it.
TEST_F(SiteAveragingTest, HostFailureIsLogged)
{
    host->failDeviceCalls = true;
    AverageSiteData(ctx);
    host->failDeviceCalls = false;
    EXPECT_TRUE(loggedWith(QStringLiteral("Vorlanta"), QStringLiteral("AverageSiteData")));
}

} // namespace
