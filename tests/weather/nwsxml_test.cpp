/*
 * Feeds stored and inline weather documents to ReadNwsDocument and checks what comes out: the kind
 * of document, the forecast or observation parts, and the error text. Forecast parts are optional,
 * so a part that was not read differs from one that is empty. ApplyForecast and ApplyObservation
 * then carry the parts into a WeatherSnapshot, which the tests fill with old values first to see
 * which are replaced and which survive. Compass names are checked on their own at the end.
 */
#include "weather/nwsxml.h"

#include "weatherfixture.h"

namespace {

QString doc(const char *relative)
{
    return QString::fromUtf8(testDocument(QString::fromLatin1(relative)));
}

// Fills the slots from the first day on. Nothing checks the count, so callers pass one text for
// each of the five days, with "" for a day without a value.
DayList days(std::initializer_list<const char *> values)
{
    DayList out;
    int k = 0;
    for (const char *v : values)
        out[k++] = QString::fromLatin1(v);
    return out;
}

TEST(NwsForecast, ReadsTheDayByDayDocument)
{
    const NwsDocument d = ReadNwsDocument(doc("nws_dwml_byday/nyc_4day_2008-12-23.xml"));
    ASSERT_EQ(d.kind, NwsDocument::Kind::Forecast);
    EXPECT_TRUE(d.error.isEmpty());
    EXPECT_EQ(*d.forecast.DayHighs, days({"32", "49", "43", "41", ""}));
    // Weekdays count from Sunday as 1, which makes Tuesday 3.
    EXPECT_EQ(*d.forecast.DayLows, days({"31", "41", "33", "39", ""}));
    EXPECT_EQ(*d.forecast.DayIcons, days({"40", "40", "40", "40", ""}));
    // 2008-12-23 was a Tuesday.
    EXPECT_EQ(*d.forecast.FirstDayWeekday, 3);
    // The creation date is UTC: it is kept as the same moment in local time.
    const QDateTime utc(QDate(2008, 12, 23), QTime(21, 46, 52), Qt::UTC);
    // The expected text is converted on the machine running the test, so the check holds in any
    // time zone; at UTC-5 it would be 16:46:52.
    EXPECT_EQ(*d.forecast.LastUpdateText, utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

// The literal lists pin the values themselves, while the comparisons with the bare document show
// that the SOAP envelope changes nothing.
TEST(NwsForecast, SoapReplyReadsLikeTheBareDocument)
{
    const NwsDocument bare = ReadNwsDocument(doc("nws_dwml_byday/sgf_3day_2014-02-26.xml"));
    const NwsDocument soap = ReadNwsDocument(doc("nws_dwml_byday/sgf_3day_2014-02-26_soap_response.xml"));
    ASSERT_EQ(soap.kind, NwsDocument::Kind::Forecast);
    EXPECT_EQ(*soap.forecast.DayHighs, days({"28", "37", "39", "", ""}));
    // The third day's "0" is an icon number that was read; the "" after it stands for days the
    // document does not have.
    EXPECT_EQ(*soap.forecast.DayIcons, days({"32", "30", "0", "", ""}));
    EXPECT_EQ(*soap.forecast.DayHighs, *bare.forecast.DayHighs);
    EXPECT_EQ(*soap.forecast.DayLows, *bare.forecast.DayLows);
    EXPECT_EQ(*soap.forecast.LastUpdateText, *bare.forecast.LastUpdateText);
}

// An answer with more days than asked (seven for five): each of the first
// five values stays with its own day, the one the first start time names;
// the days after the fifth are dropped. Wednesday, 2014-02-26, is 28/18.
TEST(NwsForecast, LongSeriesKeepEachValueWithItsDay)
{
    const NwsDocument d = ReadNwsDocument(doc("nws_dwml_byday/sgf_7day_2014-02-26_soap_response.xml"));
    ASSERT_EQ(d.kind, NwsDocument::Kind::Forecast);
    EXPECT_EQ(*d.forecast.FirstDayWeekday, 4);
    EXPECT_EQ(*d.forecast.DayHighs, days({"28", "37", "39", "39", "26"}));
    EXPECT_EQ(*d.forecast.DayLows, days({"18", "22", "26", "26", "16"}));
    EXPECT_EQ(*d.forecast.DayIcons, *ReadNwsDocument(doc("nws_dwml_byday/sgf_7day_2014-02-26.xml")).forecast.DayIcons);
}

// A nil value must keep its place: were it skipped, 26 would move from the third day to the
// second. The document has no maximum series either, and that alone is no error.
TEST(NwsForecast, NilValuesStayEmpty)
{
    const NwsDocument d = ReadNwsDocument(QStringLiteral(
        "<dwml><product><creation-date>2014-02-26T21:46:51Z</creation-date></product>"
        "<start-valid-time>2014-02-26T06:00:00-06:00</start-valid-time>"
        "<temperature type='minimum' units='Fahrenheit' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'>"
        "<value>18</value><value xsi:nil='true'/><value>26</value></temperature>"
        "<conditions-icon><icon-link>http://x/skc.jpg</icon-link></conditions-icon></dwml>"));
    EXPECT_TRUE(d.error.isEmpty());
    EXPECT_EQ(*d.forecast.DayLows, days({"18", "", "26", "", ""}));
}

TEST(NwsForecast, ShortForecastReplacesTheWholeDayLists)
{
    // All five slots start filled, so a merge day by day would leave the old "3", "4" and "5"
    // behind the two new highs.
    WeatherSnapshot s;
    s.DayHighs = days({"1", "2", "3", "4", "5"});
    s.DayIcons = days({"9", "9", "9", "9", "9"});
    const NwsDocument d = ReadNwsDocument(doc("nws_dwml_byday/lafayette_la_2day_2013-07-03.xml"));
    ApplyForecast(s, d.forecast);
    EXPECT_EQ(s.DayHighs, days({"89", "90", "", "", ""}));
    EXPECT_EQ(s.DayIcons, days({"28", "28", "", "", ""}));
}

TEST(NwsForecast, CelsiusSeriesAndMissingParts)
{
    // The %1 takes the icon part, so the same document can be read with and without it.
    const QString xml = QStringLiteral(
        "<dwml><head><product><creation-date>2014-02-26T21:46:51Z</creation-date></product></head>"
        "<start-valid-time>2014-02-27t06:00:00</start-valid-time>"
        "<temperature type='minimum' units='Celsius'><value>-3.5</value><value>0</value></temperature>%1</dwml>");
    const NwsDocument ok = ReadNwsDocument(
        xml.arg(QStringLiteral("<conditions-icon><icon-link>http://x/bkn.jpg</icon-link></conditions-icon>")));
    EXPECT_TRUE(ok.error.isEmpty());
    // Celsius is converted to whole Fahrenheit degrees: -3.5 * 9 / 5 + 32 = 25.7, which rounds to
    // 26, and 0 gives 32.
    EXPECT_EQ(*ok.forecast.DayLows, days({"26", "32", "", "", ""}));
    EXPECT_EQ(*ok.forecast.FirstDayWeekday, 5); // Thursday, "t" read like "T"

    const NwsDocument noIcons = ReadNwsDocument(xml.arg(QString()));
    EXPECT_EQ(noIcons.error, QStringLiteral("conditions-icon"));
    EXPECT_TRUE(noIcons.forecast.DayLows.has_value()); // read before the failure
    EXPECT_FALSE(noIcons.forecast.DayIcons.has_value());

    const NwsDocument noUnits = ReadNwsDocument(QStringLiteral(
        "<dwml><product><creation-date>2014-02-26T21:46:51Z</creation-date></product>"
        "<temperature type='maximum'><value>1</value></temperature></dwml>"));
    EXPECT_FALSE(noUnits.error.isEmpty());
}

struct ObservationCase
{
    const char *file;
    // Compared as text, so the decimals count: "53.0" must not arrive as "53".
    const char *temperature;
    const char *direction;
    const char *icon;
    const char *feelsLike; // "" when the document has none
};

class NwsObservations : public testing::TestWithParam<ObservationCase>
{
};

TEST_P(NwsObservations, ReadTheCurrentConditions)
{
    const ObservationCase &c = GetParam();
    const NwsDocument d = ReadNwsDocument(doc(c.file));
    ASSERT_EQ(d.kind, NwsDocument::Kind::Observation);
    WeatherSnapshot s;
    // A marker that shows whether a document without this value leaves the old one standing. The
    // UV index below behaves the other way: its old value is cleared.
    s.CurrentFeelsLike = QStringLiteral("old");
    s.CurrentUVIndex = QStringLiteral("3"); // from an earlier source
    ApplyObservation(s, d.observation);
    EXPECT_EQ(s.CurrentTemperature, QString::fromLatin1(c.temperature));
    EXPECT_EQ(s.CurrentWindDirection, QString::fromLatin1(c.direction));
    EXPECT_EQ(s.CurrentIconNumber, QString::fromLatin1(c.icon));
    EXPECT_EQ(s.CurrentUVIndex, QString()); // the service reports none: not received, not 0
    const QString feels = QString::fromLatin1(c.feelsLike);
    EXPECT_EQ(s.CurrentFeelsLike, feels.isEmpty() ? QStringLiteral("old") : feels);
    EXPECT_EQ(s.FirstDayWeekday, 0); // forecast fields untouched
}

// Without a name generator the cases are numbered from 0 in this order, so a failure in ".../1"
// means the KVAY document.
INSTANTIATE_TEST_SUITE_P(
    Stations, NwsObservations,
    testing::Values(ObservationCase{"nws_current_obs/KATT_2018-02-03.xml", "53.0", "S", "0", ""},
                    ObservationCase{"nws_current_obs/KVAY_2008-12-23.xml", "24", "NNW", "32", "105"},
                    ObservationCase{"nws_current_obs/KSGF_2013-08-12.xml", "74.0", "N", "0", ""}));

// NotXml covers text that does not parse, such as the unclosed html element or an empty string.
// Well-formed XML that is no weather document is Other.
TEST(NwsDocuments, OtherTextsAreRecognised)
{
    EXPECT_EQ(ReadNwsDocument(QStringLiteral("<html><body>502</body>")).kind, NwsDocument::Kind::NotXml);
    EXPECT_EQ(ReadNwsDocument(QString()).kind, NwsDocument::Kind::NotXml);
    EXPECT_EQ(ReadNwsDocument(QStringLiteral("<html><body>busy</body></html>")).kind, NwsDocument::Kind::Other);
}

// A bearing is divided by 22.5 and rounded to a point: 360 gives 16, which wraps round to N.
// Numbers beyond the circle, like 400, become "Var", and text that is no number is passed through.
TEST(CompassNameOfBearing, NamesTheSixteenPoints)
{
    EXPECT_EQ(CompassNameOfBearing(QStringLiteral("0")), QStringLiteral("N"));
    EXPECT_EQ(CompassNameOfBearing(QStringLiteral("360")), QStringLiteral("N"));
    EXPECT_EQ(CompassNameOfBearing(QStringLiteral("33.75")), QStringLiteral("NE")); // 1.5 -> 2
    EXPECT_EQ(CompassNameOfBearing(QStringLiteral("400")), QStringLiteral("Var"));
    EXPECT_EQ(CompassNameOfBearing(QStringLiteral("Calm")), QStringLiteral("Calm"));
}

} // namespace
