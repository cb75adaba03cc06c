/*
 * Pins down the text that FormatHTML builds for a reading and the way an analog device is written
 * from it. A table of cases drives one parameterised test: each row's look is copied into the
 * fixture's settings, the value is formatted, and the result is compared with a string put
 * together by expectedHtml. Single tests then spell out one whole string, a value too large to
 * convert and a comma as decimal sign. The analog device tests compare the calls the fixture's
 * host recorded, so the order of the writes counts as well as the values left in the device.
 */
#include "sensors/statusstrings.h"
#include "sensorfixture.h"

#include "core/vbconvert.h"

namespace {

// Stands between a number and its unit in the value piece. The comparison is exact, so the spaces
// around the first equals sign belong to the expected text.
const QString kBlank1 = QStringLiteral("<img alt = ' ' src='/images/sensors/blank1.gif'>");
// Made from the code point, so the expected text does not depend on the encoding the compiler
// assumes for this source.
const QString kDeg = QString(QChar(0xB0));

// The display state a row depends on. The defaults give Fahrenheit, inches of rain and inHg, so a
// row names a look only where it departs from them.
struct Look
{
    bool metricTemp = false, metricRain = false, metricBaro = false, onlyIcon = false;
    // A selector, not a flag like its neighbours: in the rows 1 gives km/h, 2 gives knots and 3
    // gives mph.
    int metricWind = 0;
    // Its sign picks the picture of a type 8 reading: 0.5 is rising, -0.01 falling and 0 steady.
    float baroTrend = 0;
};

struct HtmlCase
{
    int type;
    QString value;
    QString image;      // the caller's image argument
    // Carries its own closing quote, as in "Temperature'", so expectedHtml adds none.
    QString alt;
    QString picture;    // image name under /images/, or "on" for the rate piece
    // Empty where just the icon is wanted, or where a wind direction has no degrees to show, as
    // for "xyz".
    QString text;       // the value piece
    // Kept last so that a row can leave it out and take the defaults.
    Look look = {};
};

// Builds the wanted string around IconHTML, which is taken from the live settings: it closes the
// image name and leads up to the value piece. A change to IconHTML therefore moves both sides of
// the comparison alike.
QString expectedHtml(const PluginContext &ctx, const HtmlCase &c)
{
    // The rate piece has neither the space before src nor the /images/ path, so it cannot share
    // the general form.
    const QString piece = c.picture == QLatin1String("on") ? QStringLiteral("src='on")
                                                          : QStringLiteral(" src='/images/") + c.picture;
    return QStringLiteral("<table><td><img alt='") + c.alt + piece + ctx.settings.IconHTML + c.text
           + QStringLiteral("</font></td></table>");
}

// These builders let a row state just the setting it needs; the other fields keep the defaults of
// Look.
Look metric(bool temp, bool rain, bool baro) { Look l; l.metricTemp = temp; l.metricRain = rain; l.metricBaro = baro; return l; }
Look wind(int w) { Look l; l.metricWind = w; return l; }
Look trend(float t) { Look l; l.baroTrend = t; return l; }
Look onlyIcon() { Look l; l.onlyIcon = true; return l; }

// Built once and handed out by reference, so the instantiation and the test body use the same rows
// under the same index.
const std::vector<HtmlCase> &cases()
{
    // Picture names use whole degrees, with halves going to the even number: -3.5 becomes -4 and,
    // with the minus replaced, _4, while 72.5 becomes 72. The named pictures take over outside the
    // range: 200 and -59 still have their own, 250 is hot and -60 is cold. Compass points round
    // the same way, NNE from 22.5 to 22 and WSW from 247.5 to 248. A rain rate of "0" shows the
    // blank picture, but "0.00" shows the rate piece.
    static const std::vector<HtmlCase> all = {
        // temperatures
        {0, "-3.5", "", "Temperature'", "temperatures/_4", "-3.5" + kDeg + "F"},
        {0, "250", "", "Temperature'", "temperatures/hot", "250" + kDeg + "F"},
        {0, "-60", "", "Temperature'", "temperatures/cold", "-60" + kDeg + "F"},
        {0, "-59", "", "Temperature'", "temperatures/_59", "-59" + kDeg + "F"},
        {0, "200", "", "Temperature'", "temperatures/200", "200" + kDeg + "F"},
        {0, "72.5", "", "Temperature'", "temperatures/72", "", onlyIcon()},
        {0, "21.5", "thermostats/72", "Temperature'", "thermostats/72", "21.5" + kDeg + "C", metric(true, false, false)},
        {27, "Dew 50.2 F", "", "Temperature'", "temperatures/50", "50.2" + kDeg + "F"},
        {22, "68", "", "Thermostat'", "thermostats/68", "68" + kDeg + "F", onlyIcon()},
        // wind
        {1, "NNE", "", "Wind Dir'", "sensors/NNE", " (22" + kDeg + ")"},
        {1, "WSW", "", "Wind Dir'", "sensors/WSW", " (248" + kDeg + ")"},
        {1, "N", "", "Wind Dir'", "sensors/N", " (0" + kDeg + ")"},
        {1, "270", "", "Wind Dir'", "sensors/270", "270" + kDeg},
        {1, "xyz", "", "Wind Dir'", "sensors/xyz", ""},
        {2, "12.5", "", "Wind Gust'", "sensors/WindSpeed", "12.5" + kBlank1 + " mph", wind(3)},
        {3, "20", "", "Wind Gust'", "sensors/WindSpeed", "20" + kBlank1 + " km/h", wind(1)},
        {2, "9", "", "Wind Gust'", "sensors/WindSpeed", "9" + kBlank1 + " knots", wind(2)},
        // rain
        {4, "0", "", "Rainfall'", "sensors/blank3", "0" + kBlank1 + " in"},
        {4, "0.25", "", "Rainfall'", "sensors/rain", "0.25" + kBlank1 + " in"},
        {26, "12", "", "Rainfall'", "sensors/rain", "12" + kBlank1 + " mm", metric(false, true, false)},
        {5, "0", "", "Rain Rate'", "sensors/blank3", "0" + kBlank1 + " in/day"},
        {5, "0.00", "", "Rain Rate'", "on", "Raining at 0.00" + kBlank1 + " in/day"},
        {5, "1.445", "", "Rain Rate'", "on", "Raining at 1.44" + kBlank1 + " mm/day", metric(false, true, false)},
        // humidity, barometer
        {6, "", "", "Humidity'", "sensors/humidity", "0%"},
        {6, "45%", "", "Humidity'", "sensors/humidity", "45%"},
        {23, "35 cb", "", "Humidity'", "sensors/humidity", "35"},
        {8, "29.904", "", "Barometer'", "sensors/steady", "29.9" + kBlank1 + " inHg"},
        {8, "1015.914", "", "Barometer'", "sensors/rising", "1015.91" + kBlank1 + " mbar", [] { Look l = trend(0.5f); l.metricBaro = true; return l; }()},
        {8, "30", "", "Barometer'", "sensors/falling", "30" + kBlank1 + " inHg", trend(-0.01f)},
        {9, "-0.5", "", "Baro Trend'", "sensors/falling", "-0.5" + kBlank1 + " inHg/Hr"},
        {9, "0.755", "", "Baro Trend'", "sensors/steady", "0.76" + kBlank1 + " inHg/Hr"},
        {9, "1.2", "", "Baro Trend'", "sensors/rising", "1.2" + kBlank1 + " mbar/Hr", metric(false, false, true)},
        {9, "0.00", "", "Baro Trend'", "sensors/steady", "0.00" + kBlank1 + " inHg/Hr"},
        // on/off
        {11, "ON", "", "Discrete'", "sensors/ON", "ON"},
        {11, "On", "", "Discrete'", "sensors/ON", "On"},
        {12, "1", "", "Discrete'", "sensors/ON", "1"},
        {11, "OFF", "", "Discrete'", "sensors/OFF", "OFF"},
        {11, "Off", "", "Discrete'", "sensors/OFF", "Off"},
        {11, "0", "", "Discrete'", "sensors/OFF", "0"},
        {11, "closed", "", "Discrete'", "sensors/OFF", "closed"},
        {11, "ON", "", "Discrete'", "sensors/ON", "", onlyIcon()},
        // plain kinds
        {13, "5", "", "UV Index'", "weather/32", "5"},
        {14, "10 mi", "", "Visibility'", "weather/20", "10 mi"},
        {20, "4.95", "", "Voltage'", "sensors/voltage", "4.95 v"},
        {21, "4.95", "", "Voltage'", "sensors/voltage", "4.95"},
        {24, "12", "", "Minutes'", "clockW", "12"},
        {25, "OK", "", "Status'", "sensors/blank3", "OK"},
        {28, "hello", "", "Text'", "sensors/blank3", "hello"},
        {10, "abc", "", "Other'", "sensors/blank3", "abc"},
        {19, "abc", "x/y", "Other'", "sensors/blank3", "abc"},
        {99, "abc", "", "Other'", "sensors/blank3", "abc"},
        // meters
        {29, "12", "", "Water Flow'", "sensors/Water", "12 gal"},
        {29, "12", "", "Water Flow'", "sensors/Water", "12 liter", metric(false, true, false)},
        {30, "3.456", "", "Water Flow Rate'", "on", "Running at 3.456" + kBlank1 + " gal/hr"},
        {30, "0", "", "Water Flow Rate'", "sensors/blank3", "0" + kBlank1 + " gal/hr"},
        {31, "1.5 kW", "", "Wattage'", "sensors/Lightning", "1.5"},
        {32, "250", "", "Wattage Rate'", "on", "Use at 250" + kBlank1 + " watt/hr"},
        {33, "3 strikes", "", "Lightning'", "sensors/Lightning", "3 strikes"},
        {34, "2.125", "", "Lightning Rate'", "on", "Strikes at 2.12" + kBlank1 + " /hr"},
        // outside text stays text, and image names keep to [A-Za-z0-9_]
        {25, "<script>alert(1)</script>", "", "Status'", "sensors/blank3", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {13, "a&b", "", "UV Index'", "weather/32", "a&amp;b"},
        {1, "x' onerror='y", "", "Wind Dir'", "sensors/x__onerror__y", ""},
        {0, "20", "../x'y", "Temperature'", "__/x_y", "20" + kDeg + "F"},
    };
    return all;
}

// The parameter is a row index, so a failing test is named by its position in the table.
// googletest creates a new fixture object for each row.
class FormatHTMLTest : public SensorFixture, public ::testing::WithParamInterface<size_t>
{
};

TEST_P(FormatHTMLTest, BuildsTheStatusString)
{
    const HtmlCase &c = cases()[GetParam()];
    // All fields of the look are written, defaults included, so the fixture's own starting values
    // cannot decide the outcome of a row.
    ctx.settings.metricTemp = c.look.metricTemp;
    ctx.settings.metricRain = c.look.metricRain;
    ctx.settings.metricBaro = c.look.metricBaro;
    ctx.settings.metricWind = c.look.metricWind;
    ctx.settings.OnlyTemperatureIcon = c.look.onlyIcon;
    // The trend is sensor state, not a setting. A type 8 value is the pressure itself, so its
    // picture has to come from here.
    ctx.sensors.BaroTrend = c.look.baroTrend;
    const auto html = FormatHTML(ctx, c.type, c.value, c.image);
    // Must stop the test on failure, because dereferencing an empty optional below would be
    // undefined.
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(*html, expectedHtml(ctx, c)) << "type " << c.type << " value " << c.value.toStdString();
}

// The end of the range is exclusive and comes from the table, so a new row becomes a new test
// without a change here.
INSTANTIATE_TEST_SUITE_P(AllTypes, FormatHTMLTest, ::testing::Range<size_t>(0, cases().size()));

using FormatHTMLExample = SensorFixture;

// Writes out the part that the table test borrows from IconHTML, so a change to that markup is
// noticed here.
TEST_F(FormatHTMLExample, TemperatureExampleByteForByte)
{
    const auto html = FormatHTML(ctx, 0, QStringLiteral("72.5"), QString());
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->toStdString(),
              "<table><td><img alt='Temperature' src='/images/temperatures/72.gif' height='16' width='16'>"
              "<img alt=' ' src='/images/sensors/blank3.gif'></td><td valign='middle' align='left'>"
              "<font color='gray'>72.5\u00B0F</font></td></table>");
}

TEST_F(FormatHTMLExample, AValueBeyondAnyNumberFailsAndIsLogged)
{
    // 1e999 is beyond the largest double. The caller gets an empty optional instead of an
    // exception, and one log entry is counted.
    EXPECT_FALSE(FormatHTML(ctx, 22, QStringLiteral("1e999"), QString()).has_value());
    EXPECT_EQ(logCount(QStringLiteral("FormatHTML:")), 1);
}

// ---- writing analog devices ----

using AnalogDeviceTest = SensorFixture;

TEST_F(AnalogDeviceTest, WritesValueStringLastChangeInThatOrderOnlyWhenTheStringChanged)
{
    host.addDevice(QStringLiteral("R5"));
    EXPECT_EQ(WriteAnalogDevice(ctx, QStringLiteral("R5"), QStringLiteral("21.5"), 21.5), DeviceWrite::Written);
    // The value is held in hundredths, so 21.5 is written as 2150. Comparing the whole list also
    // fixes the order of the calls.
    EXPECT_EQ(host.calls, (QStringList{"SetDeviceValue R5 2150", "SetDeviceString R5", "SetDeviceLastChange R5"}));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->lastChange, clock);

    // Emptied so that the list below holds the calls of the second write alone.
    host.calls.clear();
    // The device still holds "21.5" from the first write, so the same string again leaves even the
    // last change time alone.
    EXPECT_EQ(WriteAnalogDevice(ctx, QStringLiteral("R5"), QStringLiteral("21.5"), 21.5), DeviceWrite::Unchanged);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(AnalogDeviceTest, ValueIsHundredthsRoundedHalfToEven)
{
    struct Case { double number; qint32 value; };
    // The ties show the rounding: 0.125 is 12.5 hundredths and goes down to 12, 0.135 is 13.5 and
    // goes up to 14, 0.225 is 22.5 and goes down to 22.
    for (const Case &c : std::vector<Case>{{0.125, 12}, {0.135, 14}, {-2.5, -250}, {1015.91, 101591}, {0.225, 22}})
        EXPECT_EQ(HundredthsValue(c.number), c.value) << c.number;
    // 3e7 makes 3,000,000,000 hundredths, more than the 2,147,483,647 a qint32 can hold, so there
    // is no value.
    EXPECT_FALSE(HundredthsValue(3e7).has_value());
    host.addDevice(QStringLiteral("R5"));
    // The conversion has to fail before the first host call; otherwise the device would be left
    // half written.
    EXPECT_THROW(WriteAnalogDevice(ctx, QStringLiteral("R5"), QStringLiteral("big"), 3e7), VbError);
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(AnalogDeviceTest, AFailedReadingLeavesTheDeviceAsItWas)
{
    host.addDevice(QStringLiteral("R5"));
    // Set directly in the device and not through a host call, so the recorded list is still empty
    // before the reading is shown.
    host.device(QStringLiteral("R5"))->string = QStringLiteral("20.1");
    host.device(QStringLiteral("R5"))->value = 2010;
    EXPECT_EQ(ShowAnalogReading(ctx, QStringLiteral("R5"), 0, std::nullopt), DeviceWrite::Failed);
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(host.device(QStringLiteral("R5"))->string, QStringLiteral("20.1"));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->value, 2010);
}

TEST_F(AnalogDeviceTest, ShowsTheStatusStringWithHtmlAndThePlainTextWithout)
{
    host.addDevice(QStringLiteral("R5"));
    EXPECT_EQ(ShowAnalogReading(ctx, QStringLiteral("R5"), 6, QStringLiteral("45%")), DeviceWrite::Written);
    EXPECT_EQ(host.device(QStringLiteral("R5"))->string, QStringLiteral("45%"));
    // The number is taken out of the text: "45%" gives 45, which is 4500 in hundredths.
    EXPECT_EQ(host.device(QStringLiteral("R5"))->value, 4500);

    ctx.settings.UseHTML = true;
    EXPECT_EQ(ShowAnalogReading(ctx, QStringLiteral("R5"), 6, QStringLiteral("46%")), DeviceWrite::Written);
    // The expected string comes from FormatHTML itself, so this checks which text is chosen; the
    // table covers the markup. The value still comes from the reading, 4600 for "46%".
    EXPECT_EQ(host.device(QStringLiteral("R5"))->string, *FormatHTML(ctx, 6, QStringLiteral("46%")));
    EXPECT_EQ(host.device(QStringLiteral("R5"))->value, 4600);
}

} // namespace

namespace {

TEST_F(FormatHTMLExample, ACommaDecimalCharacterIsReadAsTheDecimalSign)
{
    ctx.settings.decimalCharacter = QStringLiteral(",");
    // The label and the unit letter around the number are dropped, and the unit is put back from
    // the settings.
    const auto html = FormatHTML(ctx, 0, QStringLiteral("Temp 21,5 F"), QString());
    ASSERT_TRUE(html.has_value());
    EXPECT_TRUE(html->contains(QStringLiteral("temperatures/21.gif")));
    // The closing "'>" of the font tag ties the number to the start of the value piece, so a
    // leftover label would fail. The comma is kept as it came in.
    EXPECT_TRUE(html->contains(QStringLiteral("'>21,5") + QChar(0xB0) + QStringLiteral("F</font>")));
}

} // namespace
