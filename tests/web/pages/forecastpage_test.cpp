// The forecast page: the chosen time, the local values, the body's blocks
// and whole pages on a forecast table in SQLite and PostgreSQL.
#include "core/valueclasses.h"
#include "database/databaseconnection.h"
#include "database/forecasttables.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/database/session.h"
#include "support/hostlog.h"
#include "support/qtprint.h"
#include "support/testdatabase.h"
#include "trendsfixture.h"
#include "web/pages/forecastpage.h"
#include "web/pages/mainpages.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using dbaccess::ColumnType;
using dbaccess::Dialect;

// ":00" is expected on just one input: a date followed by one more part that has no colon. A part
// with a colon, a date alone, three parts and the empty text come back as they were.
TEST(ForecastChosenTime, ColonRule)
{
    const struct { const char *in, *out; } cases[] = {
        {"12/13/2026 3 PM", "12/13/2026 3 PM"}, // three parts: unchanged
        {"12/13/2026 15", "12/13/2026 15:00"},
        {"12/13/2026 15:30", "12/13/2026 15:30"},
        {"12/13/2026", "12/13/2026"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChosenTimeText(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// A forecast list of `count` fields: weekdays 2..6, icons 26, 27, na, ...
QString forecastList(int count)
{
    // The list starts as zeros, then fields 0 to 4 and 10 to 14 are overwritten, so count must be
    // at least 15. The tests pass 31 and 45, the two lengths whose icon names differ.
    QStringList f;
    for (int i = 0; i < count; ++i)
        f << QStringLiteral("0");
    // The fourth icon carries a quote and a tag so that the tests can see how such text comes out
    // in an image address.
    const char *icons[] = {"26", "27", "na", "x'><script>", "30"};
    for (int i = 0; i < 5; ++i) {
        f[i] = QString::number(i + 2);
        f[10 + i] = QString::fromLatin1(icons[i]);
    }
    return f.join(QLatin1Char('|'));
}

// Draws the body straight from values built by hand, without a database or a request. The context
// and state last for the whole test, so a test can set them before a call and read afterwards what
// the body left there.
class ForecastBody : public ::testing::Test, public TrendsContext
{
protected:
    QString body(const ForecastWebValues &web)
    {
        // The buffer is new for each call, so a check on one body can't be met by text of an
        // earlier one. ctx and state do carry over.
        FastString out;
        AddForecastBody(ctx, state, web, out);
        return out.value();
    }
    ForecastWebValues withList(int count)
    {
        ForecastWebValues web;
        // Marks the values as coming from a stored row. Tests that want the page without a row
        // pass a default ForecastWebValues instead.
        web.rowRead = true;
        web.forecast = forecastList(count).split(QLatin1Char('|'));
        // A list of 31 gives 30 < 31 and so the "_w" suffix; 45 gives 44 and no suffix. The first
        // length without a suffix would be 32.
        web.iconSuffix = count - 1 < 31 ? QStringLiteral("_w") : QString();
        return web;
    }
    // A GIF header of the given size in HTML/Images/Weather.
    void radarImage(const QString &name, int width, int height)
    {
        // mkpath also makes the missing parent directories and succeeds when the path is already
        // there, so this helper can be called repeatedly in one test.
        QDir(appDir.path()).mkpath(QStringLiteral("HTML/Images/Weather"));
        QFile f(appDir.path() + QStringLiteral("/HTML/Images/Weather/") + name);
        // WriteOnly truncates, so a second call with the same name replaces the earlier size. The
        // assertion returns from this helper alone; the calling test would run on after a failure.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray b("GIF89a");
        // Width and height follow the signature as two bytes each, low byte first: 640 is 0x0280
        // and is written as 0x80, 0x02.
        b.append(char(width & 0xff)).append(char(width >> 8)).append(char(height & 0xff)).append(char(height >> 8));
        // Filler after the size fields. There is no picture data, so these files serve for reading
        // a size and not for decoding.
        b.append(QByteArray(20, '\0'));
        f.write(b);
    }
    ForecastPageState state;
};

// Numbered icons become .gif names, with the suffix if the list has one. Icon text that is no
// number, such as "na", ends the address without a suffix or extension.
TEST_F(ForecastBody, IconsOfOldAndCurrentLists)
{
    const QString old = body(withList(31));
    EXPECT_TRUE(old.contains("/images/weather/26_w.gif\"")) << old.toStdString();
    EXPECT_TRUE(old.contains("/images/weather/na\""));
    const QString current = body(withList(45));
    EXPECT_TRUE(current.contains("/images/weather/26.gif\""));
    EXPECT_FALSE(current.contains("26_w"));
    EXPECT_TRUE(current.contains(">Mon<br>"));
    // The feed's icon text is percent-encoded and escaped.
    EXPECT_FALSE(current.contains("<script>"));
    // The quote becomes %27, > becomes %3E and < becomes %3C, so the text can't end the attribute
    // it stands in.
    EXPECT_TRUE(current.contains("/images/weather/x%27%3E%3Cscript%3E\""));
}

// With collection off the page says so before the values, on every visit:
// also when an older stored row is shown.
TEST_F(ForecastBody, SaysWhenForecastIsOff)
{
    ctx.settings.UseForecast = false;
    const QString off = body(ForecastWebValues{});
    EXPECT_TRUE(off.contains(QStringLiteral("<p class='answer'><b>Forecast is off:"))) << off.toStdString();
    // indexOf gives -1 for a text that is absent, so this also fails when the conditions picture
    // is missing. The check above already proves that the notice is there.
    EXPECT_LT(off.indexOf(QStringLiteral("Forecast is off")), off.indexOf(QStringLiteral("current_cond.gif")));
    EXPECT_TRUE(body(withList(45)).contains(QStringLiteral("Forecast is off")));
    ctx.settings.UseForecast = true;
    EXPECT_FALSE(body(ForecastWebValues{}).contains(QStringLiteral("Forecast is off")));
}

TEST_F(ForecastBody, ViewForFormNamesThePage)
{
    // 13:40 plus half an hour is 14:10, and its hour alone is kept: 2 PM. A time of 13:20 would
    // give 13:50 and so 1 PM.
    state.LastUpdate = QDateTime(QDate(2026, 12, 12), QTime(13, 40));
    const QString html = body(withList(45));
    EXPECT_TRUE(html.contains("<form name='Forecast'><input type='hidden' name='Page' value='weather'>")) << html.toStdString();
    // The hour of the update time plus half an hour.
    EXPECT_TRUE(html.contains("value = '12/12/2026 2 PM' name='UpdateTime'>"));
}

TEST_F(ForecastBody, BarometerArrow)
{
    // The sign of the trend picks the picture and its size the height. The expected heights fit
    // trend times the sensitivity of 16, held at 10: 0.5 gives 8, 0.25 gives 4, and 2.0 would give
    // 32 but stays at 10.
    const struct { float trend; const char *arrow; } cases[] = {
        {0.5f, "<img src='/images/weather/ArrowUp.gif' width='10' height='8'>"},
        {2.0f, "<img src='/images/weather/ArrowUp.gif' width='10' height='10'>"},
        {-0.25f, "<img src='/images/weather/ArrowDown.gif' width='10' height='4'>"},
        {0.0f, nullptr},
    };
    ctx.settings.showOnlyWebData = true;
    ctx.settings.BarometerSensitivity = 16;
    ctx.sensors.SensorTypeCount[8] = 1;
    for (const auto &c : cases) {
        ctx.sensors.BaroTrend = c.trend;
        const QString html = body(withList(45));
        if (c.arrow)
            EXPECT_TRUE(html.contains(QString::fromLatin1(c.arrow))) << c.trend << html.toStdString();
        else
            EXPECT_FALSE(html.contains("Arrow")) << c.trend;
    }
}

// The same values are drawn in two layouts chosen by showOnlyWebData: a running line when it is
// false, and when it is true a table cell with the web value above the local one.
TEST_F(ForecastBody, DetailedTableAndSummary)
{
    ForecastWebValues web = withList(45);
    web.humidity = QStringLiteral("81");
    web.realFeel = QStringLiteral("30");
    web.visibility = QStringLiteral("10");
    // The mark is put into the page as markup, unlike the local humidity, whose tags are expected
    // escaped at the end of this test.
    state.MissingValueMark = QStringLiteral("<font color = '#C0C0C0'>.</font>");
    state.LocalConditions.humidity = QStringLiteral("<i>45</i>");
    ctx.settings.showOnlyWebData = false;
    QString html = body(web);
    EXPECT_TRUE(html.contains("Hum:<b>81%</b><hr> Real Feel:<b>30</b>  Visibility:<b>10</b>")) << html.toStdString();
    ctx.settings.showOnlyWebData = true;
    html = body(web);
    // No humidity sensor: the grey dot.
    EXPECT_TRUE(html.contains("Hum(%)<br><b>81<br><font color = '#C0C0C0'>.</font>")) << html.toStdString();
    // The local humidity has been in the state since the start. Counting a sensor of type 6 is
    // what makes the cell show it in place of the mark.
    ctx.sensors.SensorTypeCount[6] = 1;
    html = body(web);
    EXPECT_TRUE(html.contains("Hum(%)<br><b>81<br>&lt;i&gt;45&lt;/i&gt;")) << html.toStdString();
}

TEST_F(ForecastBody, RadarSizes)
{
    // On an ordinary client a 640 wide picture is narrowed to 320, and one of 300 keeps its own
    // size without an attribute. On a touch screen the wide picture is limited by its width and
    // the tall one by its height; the browser scales the other side.
    const struct { int w, h; bool touch; const char *tag; } cases[] = {
        {640, 480, false, "' width='320'>"},
        {300, 200, false, "ring.gif'>"},
        {640, 200, true, "' width = '245'>"},
        {320, 480, true, "' height = '166'>"},
    };
    ctx.settings.RadarURL = QStringLiteral("http://radar.example/img/ring.gif");
    for (const auto &c : cases) {
        radarImage(QStringLiteral("ring.gif"), c.w, c.h);
        // Clearing the flag makes the body measure the file again. Without it the later cases
        // would still be drawn with the size of the first.
        ctx.settings.RadarImageChecked = false; // a settings load
        ctx.web.gTouchscreenClient = c.touch;
        const QString html = body(withList(45));
        EXPECT_TRUE(html.contains(QString::fromLatin1(c.tag))) << c.w << "x" << c.h << html.toStdString();
        // The link leads to the configured web address, while the picture itself comes from the
        // copy under HTML/Images/Weather.
        EXPECT_TRUE(html.contains("<a href='http://radar.example/img/ring.gif' target='_blank'>"
                                  "<img src='/Images/Weather/ring.gif"));
        EXPECT_TRUE(html.contains("<small>Radar saved "));
    }
    // Measured once per settings load.
    radarImage(QStringLiteral("ring.gif"), 640, 200);
    body(withList(45));
    // The file is now 640 wide, but the flag was not cleared, so the state keeps the 320 of the
    // last case (320 by 480).
    EXPECT_EQ(state.RadarImageSize.width, 320);
}

TEST_F(ForecastBody, RadarWithoutSlashOrWebAddress)
{
    // The file name is the part after the last slash. An address without a slash yields no radar
    // block at all, not even the line that says when the picture was saved.
    ctx.settings.RadarURL = QStringLiteral("ring.gif");
    EXPECT_FALSE(body(withList(45)).contains("Radar saved"));
    // A link only to an http or https address.
    ctx.settings.RadarURL = QStringLiteral("javascript:x/ring.gif");
    EXPECT_FALSE(body(withList(45)).contains("<img src='/Images/Weather/")); // not downloaded: no broken image
    // The flag is not cleared between the two bodies: a picture that was missing is shown as soon
    // as its file exists.
    radarImage(QStringLiteral("ring.gif"), 300, 200);
    const QString html = body(withList(45));
    EXPECT_TRUE(html.contains("<img src='/Images/Weather/ring.gif"));
    EXPECT_FALSE(html.contains("<a href='javascript"));
}

// The touch layout has a larger font and a table 350 wide, and leaves out the 600 wide table of
// the ordinary page.
TEST_F(ForecastBody, TouchScreen)
{
    ctx.web.gTouchscreenClient = true;
    ctx.settings.City = QStringLiteral("Boston");
    ctx.settings.showOnlyWebData = true;
    const QString html = body(withList(45));
    EXPECT_TRUE(html.contains("<font size='8'"));
    EXPECT_TRUE(html.contains("<Table width = 350 border=1>"));
    EXPECT_TRUE(html.contains("<TD>&nbsp;Boston</TD>"));
    EXPECT_FALSE(html.contains("<table width=600>")); // no credits
}

// Local values of the present devices.
class LocalLive : public ::testing::Test, public TrendsContext
{
protected:
    ForecastPageState state;
};

TEST_F(LocalLive, DeviceValues)
{
    SettingsVars &s = ctx.settings;
    // A mark of its own lets the checks tell a humidity that has no device set from rain and
    // barometer, which show a plain dot when no such device is logged.
    state.MissingValueMark = QStringLiteral("<dot>");
    logDevice("R1", "S1", 0, "Outside");
    logDevice("R2", "S2", 2, "Wind");
    logDevice("R3", "S3", 6, "Hum out");
    logDevice("R4", "S4", 6, "Hum in");
    // Device texts are cut down to their number: tags and unit go, so this becomes 81.5, "00 mph"
    // becomes 0 and "45.7%" becomes 45.
    host->device("R1")->string = QStringLiteral("<b>81.5</b> F");
    host->device("R1")->value = 77;
    host->device("R2")->string = QStringLiteral("00 mph");
    host->device("R3")->string = QStringLiteral("45.7%");
    host->device("R4")->string = QStringLiteral("38%");
    s.LocalTemperatureDevice = QStringLiteral("R1");
    GetLocalData(ctx, state, false);
    EXPECT_EQ(state.LocalConditions.temperature, "81.5");
    EXPECT_EQ(state.LocalConditions.windSpeed, "0");
    EXPECT_EQ(state.LocalConditions.humidity, "<dot>"); // no humidity device set
    EXPECT_EQ(state.LocalConditions.rainToday, ".");
    EXPECT_EQ(state.LocalConditions.barometer, ".");
    // With this setting the temperature comes from the device's numeric value, 77, instead of its
    // text, 81.5.
    s.OnlyTemperatureIcon = true;
    s.LocalHumidityDevice = QStringLiteral("R3");
    s.LocalHumidityDevice2 = QStringLiteral("R4");
    GetLocalData(ctx, state, false);
    EXPECT_EQ(state.LocalConditions.temperature, "77");
    // Two humidity devices share one field, joined by "; " in the order of the settings, each
    // without its decimals.
    EXPECT_EQ(state.LocalConditions.humidity, "45; 38");
}

TEST_F(LocalLive, FindDatabaseField)
{
    // Two entries share the code R5. The one without a field name must be passed over, or the
    // lookup would end before it reaches S5.
    logDevice("R5", "", 0, "Skipped");
    logDevice("R5", "S5", 0, "Used");
    // The column is named in lower case while the device's field is S5, so columns match without
    // regard to case. Stored integers are hundredths: 7250 reads as 72.5.
    const NamedRow row{{"s5", 7250}, {"s6", QVariant()}};
    EXPECT_EQ(FindDatabaseField(ctx, "R5", row), "72.5");
    // Device codes, unlike column names, do match by case: "r5" finds no device, gives an empty
    // text and logs nothing.
    EXPECT_EQ(FindDatabaseField(ctx, "r5", row), "");
    EXPECT_FALSE(host->logged("FindDatabaseField"));
    logDevice("R6", "S6", 0, "Null");
    // The row has no column s7, whereas s6 is there but null. Both give an empty text, and the log
    // is checked after both, so that check doesn't tell which of them wrote the line.
    logDevice("R7", "S7", 0, "Missing");
    EXPECT_EQ(FindDatabaseField(ctx, "R6", row), "");
    EXPECT_EQ(FindDatabaseField(ctx, "R7", row), "");
    EXPECT_TRUE(host->logged("FindDatabaseField"));
}

// Whole pages on a forecast table and a sensor table.
class ForecastPageTest : public ::testing::TestWithParam<dbaccess::Provider>, public TrendsContext
{
protected:
    void SetUp() override
    {
        // Comes before the test database is made, so that a run without a server doesn't try to
        // create one there.
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        SettingsVars &s = ctx.settings;
        db->useAsSensorDatabase(s);
        // The forecast settings name the same database as the sensor settings, so makeForecastRows
        // and makeSensorRows can both write through db.
        s.DatabaseName = db->name();
        s.UseForecast = true;
        if (GetParam() == dbaccess::Provider::PostgreSQL) {
            // The server must answer before a page is asked for, or the first reads could fail for
            // a reason the test is not about. A failed assertion in SetUp keeps the test body from
            // running.
            ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        }
        // The tag in the city reaches the pages drawn here, which lets the tests check that it
        // comes out escaped.
        s.City = QStringLiteral("Boston <script>alert(1)</script>");
        s.ForecastHighColor = QStringLiteral("red");
        s.ForecastLowColor = QStringLiteral("blue");
        ctx.services.pages = &pages;
    }

    void makeForecastRows()
    {
        // The program's own function makes the table, so the tests run on the columns the page
        // itself expects. It must run before the insert below.
        CreateForecastTable(ctx);
        auto s = db->open();
        // Columns not named here stay NULL in the rows, which AValueNotReceivedIsAnEmptyCell
        // relies on.
        const QStringList cols{"Time", "v_LastUp", "V_Temp", "vWindD", "vWindS", "v_CIcon", "v_Forecast",
                               "F1Max", "F1Min"};
        // The rows differ in temperature, wind and icon, so a page shows which one it was drawn
        // from. Numbers are hundredths: 5050 is 50.5 degrees and 1200 is a wind of 12. The middle
        // row has the short list and markup in its texts.
        s->insertRows(QStringLiteral("Forecast"), cols,
                      {{"2026-12-12 08:00:00", "2026-12-12 08:00:00", 5050, "270", 1200, "26", forecastList(45), 6000, 4000},
                       {"2026-12-12 11:00:00", "2026-12-12 11:00:00", 6150, "<b>", 800, "x'><img", forecastList(31), 6100, 4100},
                       {"2026-12-12 14:00:00", "2026-12-12 14:00:00", 7250, "90", 300, "28", forecastList(45), 7000, 5000}});
    }

    void makeSensorRows()
    {
        logDevice("R1", "S1", 0, "Outside");
        logDevice("R9", "S9", 1, "Wind direction");
        ctx.settings.LocalTemperatureDevice = QStringLiteral("R1");
        auto s = db->open();
        const auto col = [](const char *n) { return dbaccess::ColumnDef{QString::fromLatin1(n), ColumnType::Integer, false}; };
        s->exec(s->dialect().createTableSql({QStringLiteral("Temperature"),
                                             {{QStringLiteral("ID"), ColumnType::Identity, false},
                                              {QStringLiteral("SampleDate"), ColumnType::DateTime, true},
                                              col("S1"), col("S9")}}));
        // Also hundredths: 4410 is 44.1 degrees, 27000 is 270 degrees or W, and 10000 is 100
        // degrees, which shows as E. The times lie between those of the forecast rows, so the two
        // tables are matched separately.
        s->insertRows(QStringLiteral("Temperature"), {"SampleDate", "S1", "S9"},
                      {{"2026-12-12 08:30:00", 4410, 27000}, {"2026-12-12 13:30:00", 5520, 10000}});
    }

    QString page(const QString &updateTime = QString())
    {
        // The request is shared by all calls in a test; without this a time chosen earlier would
        // still be asked for.
        request.query.clear();
        // A null string means the live view and sends no time. An empty one is not null and is
        // sent as an empty time, a case TimeThatIsNoDate needs.
        if (!updateTime.isNull())
            request.q("Update", "Select").q("UpdateTime", updateTime);
        return pages.ForecastPage(request, response);
    }

    // Base classes are constructed before members, so ctx from TrendsContext already exists when
    // it is handed over here.
    MainPages pages{ctx};
    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_P(ForecastPageTest, LiveShowsNewestRow)
{
    makeForecastRows();
    makeSensorRows();
    // The live view takes the local temperature from the device's text. 66.2 occurs in no sensor
    // row, so the check below can't be met from the table.
    host->device("R1")->string = QStringLiteral("66.2");
    const QString html = page();
    EXPECT_TRUE(html.contains("color='red'>72&#176;F</font>")) << html.toStdString(); // 72.5 to the even neighbour
    EXPECT_TRUE(html.contains("color='blue'>66.2&#176;F</font>"));
    // The newest row holds direction 90, shown as E, and speed 300, shown as 3.
    EXPECT_TRUE(html.contains("Wind:<b>E 3</b>"));
    EXPECT_TRUE(html.contains("/images/weather/28.gif'"));
    EXPECT_TRUE(html.contains(">70&#176;</font>"));
    EXPECT_TRUE(html.contains("Boston &lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_TRUE(html.contains("value = '12/12/2026 2 PM' name='UpdateTime'>"));
}

// A value the service never sent (the UV index, NULL in the row) is an
// empty cell, never 0.
TEST_P(ForecastPageTest, AValueNotReceivedIsAnEmptyCell)
{
    makeForecastRows();
    ctx.settings.UseWeatherXMLSite = true;
    const QString html = page();
    // makeForecastRows fills neither value, so both cells must stay empty between their tags.
    EXPECT_TRUE(html.contains("Visibility:<b></b> UV:<b></b>")) << html.toStdString();
}

TEST_P(ForecastPageTest, OtherPluginDevices)
{
    makeForecastRows();
    ctx.settings.useNimbrix = true;
    ctx.settings.NimbrixHouseCode = QStringLiteral("N");
    // The code is the house code N followed by a number: 1 temperature, 2 wind direction, 3 wind
    // speed, 7 barometer, 8 humidity, 13 real feel. Tags and units are stripped, and 180 shows as
    // S.
    const struct { const char *code, *text; } devices[] = {
        {"N1", "<b>55.4</b> F"}, {"N2", "180"}, {"N3", "7 mph"}, {"N7", "29.9"}, {"N8", "<i>64</i>%"},
        {"N13", "53"}};
    for (const auto &d : devices) {
        host->addDevice(QString::fromLatin1(d.code));
        host->device(QString::fromLatin1(d.code))->string = QString::fromLatin1(d.text);
    }
    const QString html = page();
    EXPECT_TRUE(html.contains("color='red'>55.4&#176;F")) << html.toStdString(); // not rounded
    EXPECT_TRUE(html.contains("Wind:<b>S 7</b> Baro:<b>29.9</b> Hum:<b>64%</b><hr> Real Feel:<b>53</b>"));
    // The icon, highs and lows still come from the row.
    EXPECT_TRUE(html.contains("/images/weather/28.gif'"));
    EXPECT_TRUE(html.contains(">70&#176;</font>"));
}

TEST_P(ForecastPageTest, HistoricRows)
{
    makeForecastRows();
    makeSensorRows();
    // For 9:00 the forecast row is 11:00 and the sensor row 13:30; for 7:30 they are 08:00 and
    // 08:30. Past the last rows, 3 PM falls back to 14:00 and 13:30.
    const struct { const char *time; const char *temp; const char *local; const char *wind; } cases[] = {
        {"12/12/2026 9", "62", "55.2", "E"},             // ":00" rule; first rows at or after 09:00; 61.5 to 62
        {"12/12/2026 7:30", "50", "44.1", "W"},          // 50.5 to the even neighbour
        {"12/12/2026 3 PM", "72", "55.2", "E"},          // past the last rows: the newest
        {"2026-12-12 11:00", "62", "55.2", "E"},
    };
    ctx.settings.showOnlyWebData = true;
    // With this sensor counted, the wind cell also shows the local direction. It follows a bare
    // line break, while the forecast's own follows a bold tag, so the check below can't take one
    // for the other.
    ctx.sensors.SensorTypeCount[1] = 1;
    for (const auto &c : cases) {
        const QString html = page(QString::fromLatin1(c.time));
        EXPECT_TRUE(html.contains(QStringLiteral("color='red'>%1&#176;F").arg(c.temp))) << c.time << html.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("color='blue'>%1&#176;F").arg(c.local))) << c.time;
        EXPECT_TRUE(html.contains(QStringLiteral("<br>%1 ").arg(c.wind))) << c.time;
    }
    // The 11:00 row's stored texts are escaped.
    const QString html = page(QStringLiteral("12/12/2026 10"));
    EXPECT_TRUE(html.contains("Wind(mph)<br><b>&lt;b&gt; 8<br>")) << html.toStdString();
    EXPECT_TRUE(html.contains("/images/weather/x%27%3E%3Cimg'"));
    // The suffix follows from the length of the stored list: this row has 31 fields. Its current
    // icon, which is no number, gets neither suffix nor extension.
    EXPECT_TRUE(html.contains("/images/weather/26_w.gif\""));
}

// A "View for" text that is no date (the blank the page fills in without a
// forecast among them) is said on the page, escaped, which shows today's
// view (the newest row) instead; it never reaches a query.
TEST_P(ForecastPageTest, TimeThatIsNoDate)
{
    makeForecastRows();
    const struct
    {
        const char *typed;
        const char *said;
    } cases[] = {
        {"'; DROP TABLE Forecast; --", "View for: &quot;&#39;; DROP TABLE Forecast; --&quot; is not a date and hour"},
        {"abc", "View for: &quot;abc&quot; is not a date and hour, so today&#39;s view is shown."},
        {" ", "View for: no date was given, so today&#39;s view is shown."},
        {"", "View for: no date was given"},
        {"<b>12/12/2026", "View for: &quot;&lt;b&gt;12/12/2026&quot; is not a date and hour"},
    };
    for (const auto &c : cases) {
        const QString html = page(QString::fromLatin1(c.typed));
        EXPECT_TRUE(html.contains(QLatin1String(c.said))) << c.typed << "\n" << html.toStdString();
        // 72 is the newest row's 72.5 rounded, so each refused text must lead to today's view.
        EXPECT_TRUE(html.contains("72&#176;F")) << c.typed;
        EXPECT_FALSE(html.contains("<b>12/12")) << c.typed;
    }
    EXPECT_TRUE(host->logged(" ForecastASP: View for:"));
    // Without a chosen time there is nothing to refuse, so the message must be absent.
    EXPECT_FALSE(page().contains("View for: "));
}

TEST_P(ForecastPageTest, EmptyAndMissingTables)
{
    // No table: logged, made, and the page is still answered.
    QString html = page();
    // No rows were made, so the first page meets a database without the table. Calling
    // makeForecastRows here would remove the case being tested.
    EXPECT_TRUE(host->logged(" ForecastASP:"));
    EXPECT_TRUE(html.contains("View for"));
    EXPECT_FALSE(html.contains("Boston"));
    auto s = db->open();
    EXPECT_TRUE(dbaccess::Catalog(*s).findTable(QStringLiteral("Forecast"), Qt::CaseInsensitive));
    // An empty table: no values, the city shown; no sensor table: logged.
    html = page(QStringLiteral("12/12/2026 9"));
    // An empty value shows empty, not a lone unit; no icon without a feed.
    EXPECT_TRUE(html.contains("color='red'></font>")) << html.toStdString();
    EXPECT_FALSE(html.contains(">&#176;")) << html.toStdString();
    EXPECT_FALSE(html.contains("src='/images/weather/'")) << html.toStdString();
    EXPECT_FALSE(html.contains("src=\"/images/weather/\"")) << html.toStdString();
    EXPECT_TRUE(html.contains("Boston &lt;script&gt;"));
    // A chosen time makes the page look for local values in the sensor table, which this test
    // doesn't create.
    EXPECT_TRUE(host->logged("GetLocalData"));
}

// Another client holds the database while the page is asked for (the SQLite
// file under BEGIN EXCLUSIVE, the server's forecast table under LOCK
// TABLE): one busy line for the spell, however many pages meet it, never
// "not answering"; and one "free again" line once a page's reads went
// through after the lock, not before. Before, a locked SQLite file was
// logged as not answering, and the free line came with the next row
// written elsewhere while the lock still held.
TEST_P(ForecastPageTest, ABusySpellIsOneLineAndEndsOnceThePagesReadsWentThrough)
{
    makeForecastRows();
    makeSensorRows();
    // The lock needs a session of its own that stays open while the pages are read through the
    // program's connections.
    auto holder = db->open();
    if (GetParam() == dbaccess::Provider::SQLite) {
        holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    } else {
        // PostgreSQL accepts LOCK TABLE only inside a transaction and holds the lock until that
        // transaction ends. This mode conflicts with plain reads as well.
        holder->begin();
        holder->exec(QStringLiteral("LOCK TABLE \"Forecast\" IN ACCESS EXCLUSIVE MODE"));
    }
    // Both helpers read the host's log when they are called, so the same one serves before and
    // after the lock.
    const auto lines = [&](const char *text) { return hostlog::containing(*host, QString::fromLatin1(text)); };
    const auto log = [&] { return hostlog::lines(*host).join('\n').toStdString(); };
    for (int view = 0; view < 3; ++view)
        page();
    EXPECT_EQ(lines("Database busy: "), 1) << log();
    EXPECT_EQ(lines("not answering"), 0) << log();
    EXPECT_EQ(lines("Database free again"), 0) << log();

    // Ends the transaction for either provider, and with it the lock.
    holder->exec(QStringLiteral("COMMIT"));
    // Releasing the lock writes nothing by itself; it takes a page whose reads succeed.
    EXPECT_EQ(lines("Database free again"), 0) << log();
    page();
    // The second page after the lock must not add another line, which the exact counts below
    // check.
    page();
    EXPECT_EQ(lines("Database free again: the reads of the forecast page went through"), 1) << log();
    EXPECT_EQ(lines("Database busy: "), 1) << log();
}

// Runs each ForecastPageTest case once per provider, with the provider in the test's name.
INSTANTIATE_TEST_SUITE_P(Providers, ForecastPageTest,
                         ::testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

TEST(ForecastPageDatabase, BrokenDatabaseStillAnswered)
{
    TrendsContext t;
    t.ctx.settings.UseDatabase = true;
    t.ctx.settings.DatabaseName = t.appDir.path() + QStringLiteral("/Data/broken.db");
    t.ctx.settings.Database = t.ctx.settings.DatabaseName;
    // The path is asked of the program, so the damaged file is the one the forecast page will
    // open.
    QFile f(vorlanta::db::ForecastDatabase(t.ctx).database);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An SQLite file starts with a fixed header text. These bytes don't have it, so SQLite refuses
    // the file as no database once it is read.
    f.write(QByteArray(4096, 'x'));
    // Closing writes the buffered bytes to disk before the page opens the file.
    f.close();
    const QString html = ForecastPageEntry()(t.ctx, t.request, t.response);
    EXPECT_TRUE(html.contains("View for"));
    EXPECT_TRUE(t.host->logged(" ForecastASP:"));
}

} // namespace
