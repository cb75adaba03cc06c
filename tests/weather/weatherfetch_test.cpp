/*
 * Drives GetWeather call by call against a fetcher with queued replies, and checks the addresses
 * it asks for. A call that finds no reply queued stands for a fetch still running, so each test
 * sets the pace by when it pushes a reply. Progress is read from the phase and pending flag in the
 * context, the requests from the fetcher's list. Other tests call the address builders directly,
 * with settings and clock as their input.
 */
#include "weather/weatherfetch.h"

#include "weatherfixture.h"

#include <QRandomGenerator>

namespace {

// Starts with site fetching on and a station, position and forecast table in place, so a test
// changes just the settings it is about.
class FetchCycle : public WeatherFixture
{
protected:
    void SetUp() override
    {
        // Must come first: it creates the host and names the database that the table is then made
        // in.
        WeatherFixture::SetUp();
        makeForecastTable();
        ctx.settings.UseWeatherXMLSite = true;
        ctx.settings.Latitude = QStringLiteral("37.2");
        ctx.settings.Longitude = QStringLiteral("93.29");
        ctx.settings.myACCID = QStringLiteral("KSGF");
    }
    QString doc(const char *relative) { return QString::fromUtf8(testDocument(QString::fromLatin1(relative))); }
    // Puts the override file in the data folder; empty bytes still create the file, which is a
    // case of its own.
    void writeOverride(const QByteArray &bytes)
    {
        QFile f(dataFile(QStringLiteral("VorlantaGetWeatherIn.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The phase is 0 for the forecast and 1 for the observation; the flag is true while a cycle is
    // under way.
    std::pair<qint16, bool> state() const { return {ctx.weather.WeatherRequestPhase, ctx.weather.bWeatherPending}; }
};

// A cycle without trouble takes four calls: start and take the forecast, start and take the
// observation. The error reply here costs a fifth, which is why five addresses are expected. A
// text beginning with the error mark leaves the state alone, while any other text, even a useless
// one, ends the phase, so a bad observation does not hold up the cycle.
TEST_F(FetchCycle, FourTicksMakeOneSiteFetch)
{
    GetWeather(ctx, fetcher); // starts the forecast fetch
    EXPECT_EQ(state(), (std::pair<qint16, bool>{0, true}));
    fetcher.replies.push_back(doc("nws_dwml_byday/sgf_3day_2014-02-26.xml"));
    GetWeather(ctx, fetcher); // takes it
    EXPECT_EQ(state(), (std::pair<qint16, bool>{1, true}));
    GetWeather(ctx, fetcher); // starts the observation
    EXPECT_EQ(state(), (std::pair<qint16, bool>{1, true}));
    fetcher.replies.push_back(QStringLiteral("<error>timeout")); // not a reply: asked again
    GetWeather(ctx, fetcher);
    EXPECT_EQ(state(), (std::pair<qint16, bool>{1, true}));
    fetcher.replies.push_back(QStringLiteral("Service Unavailable")); // taken although unusable
    GetWeather(ctx, fetcher);
    EXPECT_EQ(state(), (std::pair<qint16, bool>{0, false}));
    ASSERT_EQ(fetcher.asked.size(), 5);
    // Index 1 is the second poll of the forecast, index 2 the first request for the observation.
    EXPECT_TRUE(fetcher.asked[1].contains(QStringLiteral("ndfdSOAPclientByDay.php?lat=37.2&lon=-93.29")));
    EXPECT_TRUE(fetcher.asked[2].startsWith(QStringLiteral("http://www.weather.gov/data/current_obs/KSGF.xml?cachebust=")));
}

// The longitude is stored as degrees West, a minus sign naming East; the
// request counts East, West negative: Denver (104.99 W) goes out as
// -104.99, Berlin (stored -13.405) as 13.405. The stored text is not
// rewritten.
TEST_F(FetchCycle, TheLongitudeGoesOutCountedEast)
{
    // The ampersands on both sides pin the whole value, so a doubled sign, a kept plus or a stray
    // blank would fail the match.
    const std::pair<const char *, const char *> cases[] = {
        {"104.99", "&lon=-104.99&"}, {"+104.99", "&lon=-104.99&"},
        {"-13.405", "&lon=13.405&"}, {" -13.405 ", "&lon=13.405&"},
    };
    for (const auto &[stored, sent] : cases) {
        ctx.settings.Longitude = QLatin1String(stored);
        const QString url = DayForecastAddress(ctx.settings, clock, QStringLiteral("1"));
        EXPECT_TRUE(url.contains(QLatin1String(sent))) << stored << ": " << qPrintable(url);
        EXPECT_EQ(ctx.settings.Longitude, QLatin1String(stored));
    }
}

// Checks both sides of the switch: at 17:59 the forecast still starts on the 26th, and 18:00
// itself already gives the 27th.
TEST_F(FetchCycle, StartDateMovesToTomorrowAtSix)
{
    clock = QDateTime(QDate(2014, 2, 26), QTime(17, 59));
    EXPECT_TRUE(DayForecastAddress(ctx.settings, clock, QStringLiteral("1")).contains(QStringLiteral("startDate=2014-02-26&")));
    clock = QDateTime(QDate(2014, 2, 26), QTime(18, 0));
    EXPECT_TRUE(DayForecastAddress(ctx.settings, clock, QStringLiteral("1")).contains(QStringLiteral("startDate=2014-02-27&")));
}

// Separators inside a setting have to be escaped. Left as they are, the slash, question mark and
// hash would change the path, and the ampersand would add a parameter of its own.
TEST_F(FetchCycle, SettingsCannotChangeTheRequest)
{
    ctx.settings.myACCID = QStringLiteral("../x?y#");
    ctx.settings.Latitude = QStringLiteral("1&numDays=99");
    EXPECT_TRUE(ObservationAddress(ctx.settings, QStringLiteral("1")).startsWith(
        QStringLiteral("http://www.weather.gov/data/current_obs/..%2Fx%3Fy%23.xml?")));
    EXPECT_FALSE(DayForecastAddress(ctx.settings, clock, QStringLiteral("1")).contains(QStringLiteral("&numDays=99")));
}

// Each request goes to the site its setting names, path prefix included.
TEST_F(FetchCycle, TheSitesComeFromTheSettings)
{
    // One site ends in a slash and the other does not; both must join to the path with exactly
    // one.
    ctx.settings.ForecastSite = QStringLiteral("https://mirror.lan:8443/nws/");
    ctx.settings.ObservationSite = QStringLiteral("http://127.0.0.1:8080");
    EXPECT_TRUE(DayForecastAddress(ctx.settings, clock, QStringLiteral("1"))
                    .startsWith(QStringLiteral("https://mirror.lan:8443/nws/forecasts/xml/SOAP_server/"
                                               "ndfdSOAPclientByDay.php?lat=37.2&lon=-93.29&")));
    EXPECT_EQ(ObservationAddress(ctx.settings, QStringLiteral("05")),
              QStringLiteral("http://127.0.0.1:8080/data/current_obs/KSGF.xml?cachebust=05"));
}

// The fixed seed gives the same twenty numbers on each run, so a failure can be repeated.
TEST_F(FetchCycle, CacheBustIsDigitsOnly)
{
    QRandomGenerator random(7);
    for (int i = 0; i < 20; ++i) {
        const QString n = CacheBustNumber(random);
        EXPECT_FALSE(n.isEmpty());
        for (QChar c : n)
            EXPECT_TRUE(c.isDigit()) << n.toStdString();
    }
}

// The first half reads the override although the XML file setting is on, and finishes without
// leaving a cycle pending. In the second half the site is the source that remains, yet an empty
// override keeps it from being asked.
TEST_F(FetchCycle, OverrideFileTakesPrecedenceAndAnEmptyOneStopsFetching)
{
    writeOverride(testDocument(QStringLiteral("nws_current_obs/KVAY_2008-12-23.xml")));
    ctx.settings.UseWeatherXMLFile = true;
    GetWeather(ctx, fetcher);
    EXPECT_EQ(ctx.weather.Snapshot.CurrentTemperature, QStringLiteral("24"));
    EXPECT_TRUE(fetcher.asked.isEmpty());
    EXPECT_EQ(state(), (std::pair<qint16, bool>{0, false}));

    writeOverride(QByteArray());
    ctx.settings.UseWeatherXMLFile = false;
    GetWeather(ctx, fetcher);
    EXPECT_TRUE(fetcher.asked.isEmpty());
}

// The site is still on from SetUp, so a missing file must be reported and not replaced by a fetch.
TEST_F(FetchCycle, XmlFileWinsOverTheSite)
{
    ctx.settings.UseWeatherXMLFile = true;
    ctx.settings.WeatherXMLFilePath = dataFile(QStringLiteral("missing.xml"));
    GetWeather(ctx, fetcher);
    EXPECT_TRUE(fetcher.asked.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral(" is not present")));

    ctx.settings.UseWeatherXMLFile = false;
    ctx.settings.UseWeatherXMLSite = false;
    // Counted after the first call, which has logged the missing file; with both sources off, the
    // next call must add nothing.
    const auto before = host->log.size();
    GetWeather(ctx, fetcher);
    EXPECT_EQ(host->log.size(), before);
    EXPECT_TRUE(fetcher.asked.isEmpty());
}

} // namespace
