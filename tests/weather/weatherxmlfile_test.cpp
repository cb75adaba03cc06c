/*
 * Feeds weather XML files to WeatherXML and checks the snapshot it fills in the context, along
 * with the log and the error code it leaves in the ini file. Recorded documents cover the imperial
 * and metric forms, a small built-in feed covers the day-one rules, and broken input shows what
 * must stay untouched. Each test writes its file through useFile, which also points the settings
 * at it, before calling WeatherXML.
 */
#include "weather/weatherxmlfile.h"

#include "core/vbconvert.h"
#include "weatherfixture.h"

#include <QDomDocument>

namespace {

class WeatherFeed : public WeatherFixture
{
protected:
    // Overwrites the same file on each call, so a test can present a second version of the feed to
    // the same context.
    void useFile(const QByteArray &bytes)
    {
        const QString path = dataFile(QStringLiteral("weather.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        ctx.settings.WeatherXMLFilePath = path;
    }
    const WeatherSnapshot &snap() const { return ctx.weather.Snapshot; }
};

TEST_F(WeatherFeed, ImperialFilePassesItsValuesThrough)
{
    clock = QDateTime(QDate(2013, 3, 27), QTime(11, 20));
    const QByteArray bytes = testDocument(QStringLiteral("weather_xml_feed/newyork_10001_imperial_2013-03-27.xml"));
    useFile(bytes);
    ctx.settings.metricTemp = true; // the file is in °F already: nothing to convert
    // The return value is the file's text as read, not a converted form.
    EXPECT_EQ(WeatherXML(ctx), QString::fromUtf8(bytes));
    EXPECT_EQ(host->ini(QStringLiteral("qdzForecast.ini"), QStringLiteral("Debug"), QStringLiteral("ErrorCode")),
              QStringLiteral("0"));
    EXPECT_EQ(snap().LastUpdateText, GeneralDate(QDateTime(QDate(2013, 3, 27), QTime(10, 45))));
    EXPECT_EQ(snap().CurrentTemperature, QStringLiteral("47"));
    EXPECT_EQ(snap().CurrentFeelsLike, QStringLiteral("41"));
    EXPECT_EQ(snap().CurrentIconNumber, QStringLiteral("34"));
    EXPECT_EQ(snap().CurrentBarometer, QStringLiteral("29.93"));
    EXPECT_EQ(snap().CurrentWindSpeed, QStringLiteral("14"));
    EXPECT_EQ(snap().CurrentWindDirection, QStringLiteral("NW"));
    EXPECT_EQ(snap().CurrentVisibility, QStringLiteral("10.0"));
    EXPECT_EQ(snap().CurrentUVIndex, QStringLiteral("3"));
    EXPECT_EQ(snap().DayHighs, (DayList{"48", "50", "51", "52", "50"}));
    EXPECT_EQ(snap().DayLows, (DayList{"35", "36", "37", "38", "45"}));
    EXPECT_EQ(snap().DayIcons, (DayList{"34", "28", "30", "30", "28"}));
    // Weekdays count from Sunday as 1.
    EXPECT_EQ(snap().FirstDayWeekday, 4); // Wednesday, March 27
}

// Conversion needs both a metric file and the metric settings; the imperial test above has the
// setting without the file.
TEST_F(WeatherFeed, MetricFileIsConvertedWhenTheSettingsAskForIt)
{
    clock = QDateTime(QDate(2005, 4, 21), QTime(17, 40));
    useFile(testDocument(QStringLiteral("weather_xml_feed/newyork_centralpark_USNY0998_metric_2005-04-21.xml")));
    ctx.settings.metricTemp = true;
    ctx.settings.metricBaro = true;
    ctx.settings.metricWind = 1;
    WeatherXML(ctx);
    // 14 °C: 14 * 1.8 + 32 = 57.2.
    EXPECT_EQ(snap().CurrentTemperature, QStringLiteral("57.2"));
    // The comma groups thousands and must not end the number: 1014.6 / 33.86 is about 29.96
    // inches.
    EXPECT_NEAR(CDbl(snap().CurrentBarometer), 1014.6 / 33.86, 1e-4); // "1,014.6" mb
    EXPECT_NEAR(CDbl(snap().CurrentWindSpeed), 19 * 0.6213712, 1e-6);
    EXPECT_NEAR(CDbl(snap().CurrentVisibility), 16.1 * 0.6213712, 1e-5);
    // Day 1 reports no high late in the day: before any numeric high was
    // read it shows day 2's high and icon.
    EXPECT_EQ(snap().DayHighs[0], snap().DayHighs[1]);
    EXPECT_EQ(snap().DayIcons[0], snap().DayIcons[1]);
    EXPECT_EQ(snap().FirstDayWeekday, 5); // Thursday, April 21
}

// The two reads belong together: the first supplies the high of 45 that the second, with "N/A" for
// day one, falls back on. In the metric test no such value exists yet, so day two's stands in
// there.
TEST_F(WeatherFeed, LastNumericHighCarriesDayOne)
{
    auto feed = [](const char *hi) {
        return QStringLiteral(
                   "<weather><head><ut>F</ut><ud>mi</ud><us>mph</us><up>in</up></head><cc><lsup>3/27/13 10:45 AM "
                   "EDT</lsup><tmp>1</tmp><flik>1</flik><icon>3</icon><bar><r>30</r></bar><wind><s>1</s><t>N</t></wind>"
                   "<hmid>1</hmid><vis>Unlimited</vis><uv><i>0</i></uv></cc><dayf>"
                   "<day dt='Mar 27'><hi>%1</hi><low>30</low><part p='d'><icon>12</icon></part></day>"
                   "<day dt='Mar 28'><hi>50</hi><low>31</low><part p='n'><icon>29</icon></part></day>"
                   "<day dt='Mar 29'><hi>51</hi><low>32</low></day></dayf></weather>")
            .arg(QLatin1String(hi))
            .toUtf8();
    };
    useFile(feed("45"));
    WeatherXML(ctx);
    // The feed has three days; the remaining places of the list stay empty.
    EXPECT_EQ(snap().DayHighs, (DayList{"45", "50", "51", "", ""}));
    // "Unlimited" is stored as the number 999.
    EXPECT_EQ(snap().CurrentVisibility, QStringLiteral("999"));
    useFile(feed("N/A"));
    WeatherXML(ctx);
    EXPECT_EQ(snap().DayHighs[0], QStringLiteral("45"));
    // Day two has no daytime icon, so a 12 here shows that day one kept its own and did not
    // borrow.
    EXPECT_EQ(snap().DayIcons[0], QStringLiteral("12"));
    EXPECT_EQ(snap().DayIcons[1], QString()); // no daytime part
}

TEST_F(WeatherFeed, BrokenOrMissingFilesAreLoggedAndLeaveTheSnapshot)
{
    // A known value to look for at the end: it has to outlast all three failures below.
    ctx.weather.Snapshot.CurrentTemperature = QStringLiteral("70");
    ctx.settings.WeatherXMLFilePath = dataFile(QStringLiteral("none.xml"));
    EXPECT_EQ(WeatherXML(ctx), QString());
    EXPECT_TRUE(logged(QStringLiteral(" is not present")));

    // Not well-formed, so the parser's error must reach the ini file as a code other than 0.
    useFile("<weather><head><ut>F</ut>"); // caught half-written
    WeatherXML(ctx);
    EXPECT_NE(host->ini(QStringLiteral("qdzForecast.ini"), QStringLiteral("Debug"), QStringLiteral("ErrorCode")),
              QStringLiteral("0"));

    // Well-formed but without temperature, wind or days: parsing succeeds and the failure comes
    // while the values are read, which must not leave a half-filled snapshot behind.
    useFile("<weather><head><ut>F</ut><ud>mi</ud><us>mph</us><up>in</up></head><cc><lsup>3/27/13</lsup></cc></weather>");
    WeatherXML(ctx);
    EXPECT_TRUE(logged(QStringLiteral("WeatherXML")));
    EXPECT_EQ(ctx.weather.Snapshot.CurrentTemperature, QStringLiteral("70"));
}

} // namespace
