/*
 * Checks how weather data becomes a row of the forecast history and the text of devices. The value
 * tests call CurrentValueColumns and ForecastDayText directly on snapshots made by hand. The
 * fixture tests feed whole documents to GetWeather2 and then read the Forecast table, the fake
 * host's devices and its log. The snapshot in the context carries values and the issue time from
 * one call to the next, so the order of calls within a test decides what is stored.
 */
#include "weather/forecastrow.h"

#include "database/databaseconnection.h"
#include "platform/database/session.h"
#include "support/hostlog.h"
#include "settings/databasepaths.h"
#include "support/qtprint.h"
#include "support/testdatabase.h"
#include "weatherfixture.h"

namespace {

// Values are texts as a source sends them, among them one that is missing ("NA") and one with
// words after its number ("3 Moderate").
WeatherSnapshot observed()
{
    WeatherSnapshot s;
    s.CurrentTemperature = QStringLiteral("72.4");
    s.CurrentFeelsLike = QStringLiteral("NA");
    s.CurrentHumidity = QStringLiteral("65.5");
    s.CurrentWindSpeed = QStringLiteral("23");
    s.CurrentWindDirection = QStringLiteral("NNE");
    s.CurrentBarometer = QStringLiteral("30.01");
    s.CurrentVisibility = QStringLiteral("999");
    s.CurrentUVIndex = QStringLiteral("3 Moderate");
    s.CurrentIconNumber = QStringLiteral("32");
    return s;
}

TEST(ForecastRowValues, ConvertToTheChosenUnits)
{
    // Columns hold hundredths of the value as text, so 72.4 becomes 7240 and 65.5 becomes 6550. A
    // visibility of 999 gets no special treatment and becomes 99900.
    const ForecastRow us = CurrentValueColumns(observed(), RowUnits{});
    EXPECT_EQ(us.value(QStringLiteral("V_Temp")), QStringLiteral("7240"));
    EXPECT_EQ(us.value(QStringLiteral("v_Real")), QString()); // NA is missing: stored as NULL
    EXPECT_EQ(us.value(QStringLiteral("vHumidity")), QStringLiteral("6550"));
    EXPECT_EQ(us.value(QStringLiteral("vBarometer")), QStringLiteral("3001"));
    EXPECT_EQ(us.value(QStringLiteral("vUV")), QStringLiteral("300"));
    EXPECT_EQ(us.value(QStringLiteral("vVisibility")), QStringLiteral("99900"));

    // Temperature and wind are rounded to whole units before they are multiplied by 100: (72.4 -
    // 32) x 5 / 9 is 22.4, then 22, then 2200. The barometer is rounded after scaling and keeps
    // its decimals: 101613.86 becomes 101614.
    const ForecastRow metric = CurrentValueColumns(observed(), RowUnits{true, 2, true});
    EXPECT_EQ(metric.value(QStringLiteral("V_Temp")), QStringLiteral("2200"));     // 22.4 °C rounded
    EXPECT_EQ(metric.value(QStringLiteral("vWindS")), QStringLiteral("2000"));     // 19.97 knots rounded
    EXPECT_EQ(metric.value(QStringLiteral("vBarometer")), QStringLiteral("101614")); // 30.01 x 33.86 x 100
    // The middle field chooses the wind unit. With 1 the 23 mph become 37.0 km/h and are stored as
    // 3700, with 2 above they become knots.
    EXPECT_EQ(CurrentValueColumns(observed(), RowUnits{false, 1, false}).value(QStringLiteral("vWindS")),
              QStringLiteral("3700"));
}

// The UV index (and any value) is its leading number, or nothing when the
// source sent none: NULL in the row, never 0.
TEST(ForecastRowValues, UVIndexIsItsLeadingNumberOrNotReceived)
{
    const std::pair<const char *, const char *> cases[] = {
        {"3 Moderate", "300"}, {"0", "0"}, {".5", "50"}, {"-1", "-100"},
        {"", ""}, {"N/A", ""}, {"Moderate 3", ""},
    };
    for (const auto &[uv, stored] : cases) {
        WeatherSnapshot s = observed();
        s.CurrentUVIndex = QLatin1String(uv);
        // QString treats a null and an empty string as equal, so this comparison accepts either
        // for a value that was not received.
        EXPECT_EQ(CurrentValueColumns(s, RowUnits{}).value(QStringLiteral("vUV")), QLatin1String(stored)) << uv;
    }
}

TEST(ForecastRowValues, DayTextCyclesTheWeekdays)
{
    WeatherSnapshot s;
    // Weekdays run from 1 to 7, so starting at 6 the five days are 6, 7, 1, 2, 3.
    s.FirstDayWeekday = 6;
    s.DayHighs = {"50", "51", "52", "53", "54"};
    // The last low is missing on purpose: its field must stay in the text as an empty one, or the
    // fields would no longer line up by day.
    s.DayLows = {"30", "31", "32", "33", ""};
    s.DayIcons = {"28", "30", "32", "34", "40"};
    const QStringList f = ForecastDayText(s).split(QLatin1Char('|'));
    // The text is nine groups of five fields, one field for each day. Weekdays start at field 0,
    // icons at 10, highs at 20 and lows at 40. Splitting keeps empty parts, so the missing low in
    // field 44 still counts towards the 45.
    ASSERT_EQ(f.size(), 45);
    EXPECT_EQ(f.mid(0, 5), (QStringList{"6", "7", "1", "2", "3"}));
    EXPECT_EQ(f.mid(10, 5), (QStringList{"28", "30", "32", "34", "40"}));
    EXPECT_EQ(f.mid(20, 5), (QStringList{"50", "51", "52", "53", "54"}));
    EXPECT_EQ(f.mid(40, 5), (QStringList{"30", "31", "32", "33", ""}));
    // Before any forecast: weekdays 0, 1, 2, 3, 4.
    EXPECT_TRUE(ForecastDayText(WeatherSnapshot{}).startsWith(QStringLiteral("0|1|2|3|4|0")));
}

class ForecastRows : public WeatherFixture
{
protected:
    // Adds an empty forecast table and the site settings to the base set-up, which has to run
    // first.
    void SetUp() override
    {
        WeatherFixture::SetUp();
        makeForecastTable();
        ctx.settings.UseWeatherXMLSite = true;
        ctx.settings.RadarURL = QStringLiteral("http://radar.example/maps/ktlx.gif");
        // Only these entries get a device, named after their index, such as Q7 for entry 7. Entry
        // 3 is left out and is switched on by the one test that needs it.
        for (int i : {0, 1, 4, 6, 7, 12}) {
            ctx.settings.ForecastVD[i] = true;
            ctx.settings.ForecastVDCode[i] = QStringLiteral("Q%1").arg(i);
            host->addDevice(ctx.settings.ForecastVDCode[i]);
        }
    }
    // Reads the table through a session of its own, oldest row first. Tests address the columns by
    // position: 0 temperature, 1 day text, 2 and 3 the first day's high and low, 4 the issue time,
    // 5 the UV index.
    QList<dbaccess::Row> rows()
    {
        dbaccess::Session s(vorlanta::db::ForecastDatabase(ctx));
        return s.query(QStringLiteral(
            "SELECT \"V_Temp\", \"v_Forecast\", \"F1Max\", \"F1Min\", \"v_LastUp\", \"vUV\" FROM \"Forecast\" ORDER BY \"ID\""));
    }
    QString doc(const char *relative) { return QString::fromUtf8(testDocument(QString::fromLatin1(relative))); }
    QString logText() const { return hostlog::lines(*host).join(QLatin1Char('\n')); }
};

TEST_F(ForecastRows, ForecastThenObservationMakeOneRowPerIssueTime)
{
    EXPECT_TRUE(GetWeather2(ctx, fetcher, doc("nws_dwml_byday/sgf_3day_2014-02-26_soap_response.xml"), false));
    auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].at(2).toInt(), 2800);
    EXPECT_EQ(r[0].at(3).toInt(), 1800);
    // Devices show the plain value while the row holds hundredths: 28 here against 2800 above.
    EXPECT_EQ(host->device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    EXPECT_EQ(host->device(QStringLiteral("Q12"))->value, 18);
    EXPECT_EQ(fetcher.images.size(), 1);
    // The image is saved under the file name that ends the radar address.
    EXPECT_TRUE(fetcher.images.at(0).endsWith(QStringLiteral("/HTML/Images/Weather/ktlx.gif")));

    // The observation a minute later finds this issue time already stored.
    EXPECT_TRUE(GetWeather2(ctx, fetcher, doc("nws_current_obs/KATT_2018-02-03.xml"), false));
    EXPECT_EQ(rows().size(), 1);
    // The snapshot takes the new temperature even though no second row was written.
    EXPECT_EQ(ctx.weather.Snapshot.CurrentTemperature, QStringLiteral("53.0"));
}

// More days than asked (seven for five): the row's day names and values
// stay paired as the document pairs them. Wednesday 2014-02-26 is 28/18,
// Sunday the fifth day 26/16.
TEST_F(ForecastRows, ASevenDayAnswerKeepsEachValueWithItsDayName)
{
    ASSERT_TRUE(GetWeather2(ctx, fetcher, doc("nws_dwml_byday/sgf_7day_2014-02-26.xml"), false));
    auto r = rows();
    ASSERT_EQ(r.size(), 1);
    const QStringList f = r[0].at(1).toString().split(QLatin1Char('|'));
    ASSERT_EQ(f.size(), 45);
    // Sunday counts as 1, so Wednesday is 4 and the list wraps from 7 to 1.
    EXPECT_EQ(f.mid(0, 5), (QStringList{"4", "5", "6", "7", "1"})); // Wed .. Sun
    EXPECT_EQ(f.mid(20, 5), (QStringList{"28", "37", "39", "39", "26"}));
    EXPECT_EQ(f.mid(40, 5), (QStringList{"18", "22", "26", "26", "16"}));
    // The columns of the first day must agree with the first entries of the day text, 28 and 18 in
    // hundredths.
    EXPECT_EQ(r[0].at(2).toInt(), 2800);
    EXPECT_EQ(r[0].at(3).toInt(), 1800);
    EXPECT_EQ(host->device(QStringLiteral("Q7"))->string, QStringLiteral("28"));
    EXPECT_EQ(host->device(QStringLiteral("Q12"))->string, QStringLiteral("18"));
}

// The service reports no UV index: the row holds NULL, the UV device keeps
// what it showed, nothing reads as 0.
TEST_F(ForecastRows, AValueNotReceivedIsNullAndLeavesItsDevice)
{
    ctx.settings.ForecastVD[3] = true;
    ctx.settings.ForecastVDCode[3] = QStringLiteral("Q3");
    host->addDevice(QStringLiteral("Q3"));
    host->device(QStringLiteral("Q3"))->string = QStringLiteral("5");
    host->device(QStringLiteral("Q3"))->value = 5;
    // If the observation did not clear this older value, it would be stored as though the service
    // had just sent it.
    ctx.weather.Snapshot.CurrentUVIndex = QStringLiteral("5"); // from an earlier source
    ASSERT_TRUE(GetWeather2(ctx, fetcher, doc("nws_current_obs/KATT_2018-02-03.xml"), false));
    auto r = rows();
    ASSERT_EQ(r.size(), 1);
    // The check is for NULL itself, because toInt() would give 0 for NULL as well and hide the
    // difference.
    EXPECT_TRUE(r[0].at(5).isNull()) << r[0].at(5).toString().toStdString();
    EXPECT_EQ(host->device(QStringLiteral("Q3"))->string, QStringLiteral("5"));
    EXPECT_EQ(host->device(QStringLiteral("Q3"))->value, 5);
    EXPECT_EQ(host->device(QStringLiteral("Q6"))->string, QStringLiteral("53")); // a received value is shown
}

TEST_F(ForecastRows, CurrentDevicesChangeOnlyWithTheirText)
{
    ctx.weather.Snapshot = observed();
    // The issue time is what tells rows apart. Setting it by hand lets two calls with the same
    // document write two rows.
    ctx.weather.Snapshot.LastUpdateText = QStringLiteral("2014-02-26 10:00:00");
    ASSERT_TRUE(GetWeather2(ctx, fetcher, doc("nws_current_obs/KATT_2018-02-03.xml"), false));
    EXPECT_EQ(host->device(QStringLiteral("Q1"))->string, QStringLiteral("83"));
    EXPECT_EQ(host->device(QStringLiteral("Q6"))->string, QStringLiteral("53"));
    EXPECT_EQ(host->device(QStringLiteral("Q4"))->string, QStringLiteral("10"));
    // A marker that no document would produce: if the device were written again, it would be lost.
    host->device(QStringLiteral("Q1"))->value = -1;
    // Without a new issue time the second call would find its row already stored, and the
    // untouched device would prove nothing about equal texts.
    ctx.weather.Snapshot.LastUpdateText = QStringLiteral("2014-02-26 11:00:00");
    ASSERT_TRUE(GetWeather2(ctx, fetcher, doc("nws_current_obs/KATT_2018-02-03.xml"), false));
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(host->device(QStringLiteral("Q1"))->value, -1); // same text: untouched
}

TEST_F(ForecastRows, ErrorRepliesAndBrokenDocuments)
{
    // Only the error reply makes the call return false. Text that is not XML and a forecast that
    // cannot be stored both return true.
    EXPECT_FALSE(GetWeather2(ctx, fetcher, QStringLiteral("<error>busy</error>"), false));
    EXPECT_EQ(fetcher.images.size(), 1); // the radar image is still fetched
    EXPECT_TRUE(GetWeather2(ctx, fetcher, QStringLiteral("<p>not xml"), false));

    // A forecast with an issue time and a high but no icons. Its row fails, which is logged, and
    // the reply is kept in a file where it can be looked at.
    const QString noIcons = QStringLiteral(
        "<dwml><product><creation-date>2014-02-27T10:00:00</creation-date></product>"
        "<temperature type='maximum' units='Fahrenheit'><value>40</value></temperature></dwml>");
    EXPECT_TRUE(GetWeather2(ctx, fetcher, noIcons, false));
    EXPECT_TRUE(logged(QStringLiteral(" GetWeather2 forecast.db Forecast, , SQL= DB=")));
    QFile record(dataFile(QStringLiteral("VorlantaGetWeatherOut.txt")));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_TRUE(record.readAll().contains("creation-date"));
    EXPECT_EQ(ctx.weather.Snapshot.DayHighs[0], QStringLiteral("40")); // kept from before the failure
}

TEST_F(ForecastRows, OverrideForecastAloneWritesNoRow)
{
    ctx.settings.UseWeatherXMLSite = false;
    // This address ends in a slash and so names no image file.
    ctx.settings.RadarURL = QStringLiteral("http://radar.example/maps/");
    EXPECT_TRUE(GetWeather2(ctx, fetcher, doc("nws_dwml_byday/sgf_3day_2014-02-26.xml"), true));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(fetcher.images.isEmpty());
    // The observation that follows brings the current conditions, and with them the row that the
    // forecast alone did not cause.
    EXPECT_TRUE(GetWeather2(ctx, fetcher, doc("nws_current_obs/KSGF_2013-08-12.xml"), true));
    ASSERT_EQ(rows().size(), 1);
}

// An observation fed without any forecast (a fresh start, or the override
// file) writes its current-conditions row, keyed by the newest issue time
// known, once: the same observation again adds nothing.
struct ObservationAloneCase
{
    const char *document;
    bool overrideFile;
    bool site; // UseWeatherXMLSite
    // Must be a whole number of degrees, since the test divides it by 100 for the device text:
    // 5300 in the row is "53" on the device.
    int temperatureHundredths;
};

class ObservationAlone : public ForecastRows, public testing::WithParamInterface<ObservationAloneCase> {};

TEST_P(ObservationAlone, WritesTheCurrentConditionsRowOnce)
{
    const ObservationAloneCase &c = GetParam();
    ctx.settings.UseWeatherXMLSite = c.site;
    // Drops what the set-up logged, so the check for an empty log at the end covers just the two
    // calls.
    host->log.clear();
    EXPECT_TRUE(GetWeather2(ctx, fetcher, doc(c.document), c.overrideFile));
    auto r = rows();
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].at(0).toInt(), c.temperatureHundredths);
    // No forecast has set an issue time, so the row is keyed by the fixture's frozen clock.
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r[0].at(4)), clock); // the start-up's issue time
    EXPECT_EQ(host->device(QStringLiteral("Q6"))->string, QString::number(c.temperatureHundredths / 100));

    EXPECT_TRUE(GetWeather2(ctx, fetcher, doc(c.document), c.overrideFile));
    EXPECT_EQ(rows().size(), 1);
    EXPECT_EQ(logText(), QString());
}

// The four documents cover the four combinations of override file and site setting, since the row
// must not depend on either.
INSTANTIATE_TEST_SUITE_P(Documents, ObservationAlone,
                         testing::Values(ObservationAloneCase{"nws_current_obs/KATT_2018-02-03.xml", false, true, 5300},
                                         ObservationAloneCase{"nws_current_obs/KDLN_2016-02-25.xml", true, false, 3200},
                                         ObservationAloneCase{"nws_current_obs/KSGF_2013-08-12.xml", false, false, 7400},
                                         ObservationAloneCase{"nws_current_obs/KVAY_2008-12-23.xml", true, true, 2400}));

// A reply that is neither document has no issue time: no row.
TEST_F(ForecastRows, AReplyWithoutIssueTimeWritesNoRow)
{
    host->log.clear();
    // A page that is neither forecast nor observation is passed over quietly: the call returns
    // true and logs nothing, unlike the error reply.
    EXPECT_TRUE(GetWeather2(ctx, fetcher, QStringLiteral("<html><body>moved</body></html>"), false));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(logText(), QString());
}

// The history on a server whose forecast database is missing (its setting
// left at the file databases' "Vorlanta.mdb"): every fetch meets it, and
// the log has one line naming it and its setting, no driver text and no
// connection string; the reply, which was not at fault, is not recorded.
TEST_F(ForecastRows, AMissingServerDatabaseIsOneLineForAllFetches)
{
    if (!testdb::postgresConfigured())
        GTEST_SKIP() << "PostgreSQL test server not configured (VORLANTA_PG_HOST unset); run scripts/test.sh";
    SettingsVars &set = ctx.settings;
    set.UseSQL = true;
    set.SQLSource = testdb::postgresSource();
    // The prefix is built from the source, so the source has to be set before it.
    set.ConnectionPrefix = MakeConnectionPrefix(true, set.SQLSource);
    set.DatabaseName = QStringLiteral("Vorlanta.mdb");
    // As the program does before its first session: the server has
    // answered (that it has no such database).
    ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::ForecastDatabase(ctx)));
    // Lines written while waiting for the server must not count towards the single line expected
    // below.
    host->log.clear();
    for (int fetch = 0; fetch < 3; ++fetch)
        EXPECT_TRUE(GetWeather2(ctx, fetcher, doc("nws_dwml_byday/sgf_3day_2014-02-26_soap_response.xml"), false));

    EXPECT_EQ(hostlog::containing(*host, QStringLiteral("Vorlanta.mdb")), 1) << logText().toStdString();
    EXPECT_EQ(hostlog::containing(*host, QStringLiteral("Forecast database Vorlanta.mdb does not exist on the "
                                                         "PostgreSQL server ")
                                             + set.SQLSource),
              1)
        << logText().toStdString();
    EXPECT_EQ(hostlog::containing(*host, QStringLiteral("set Forecast Database on the Database setup page")), 1);
    for (const char *raw : {"FATAL", "QPSQL", "Initial Catalog", "GetWeather2", "SQL="})
        EXPECT_EQ(hostlog::containing(*host, QLatin1String(raw)), 0) << raw << "\n" << logText().toStdString();
    // Each of the three fetches is counted, although only the first one is told in the log.
    EXPECT_EQ(ctx.core.DatabaseOutage.missingSeen, 3u);
    EXPECT_FALSE(QFile::exists(dataFile(QStringLiteral("VorlantaGetWeatherOut.txt"))));
}

} // namespace
