// The trends page request on the fake host, with an SQLite sensor database.
#include "core/services/webpages.h"
#include "core/textutil.h"
#include "platform/database/session.h"
#include "support/qtprint.h"
#include "trendsfixture.h"
#include "web/framework/hostwebfiles.h"
#include "web/pages/chartcell.h"
#include "web/pages/trendspage.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class TrendsPageTest : public ::testing::Test, public TrendsContext
{
protected:
    void SetUp() override
    {
        ctx.settings.UseDatabase = true;
        ctx.settings.Database = appDir.filePath(QStringLiteral("sensors.db"));
        logDevice(QStringLiteral("R1"), QStringLiteral("S1"), 0, QStringLiteral("A"));
        logDevice(QStringLiteral("R2"), QStringLiteral("S2"), 0, QStringLiteral("B"));
        setGroup(QStringLiteral("Default"), QStringLiteral("\"None\",\"LinSel\",\"R1\"+1"));
        setGroup(QStringLiteral("G"), QStringLiteral("\"Avg\",\"Table\",\"R1\"+1,\"R2\"+0"));
    }

    QString page()
    {
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
        host->savedIni.clear();
        // A fresh request each time, as the page makes one per call.
        trend = TrendRequest();
        Temperature_ASP(ctx, trend);
        return ctx.web.gTrendPageBuffer->value();
    }

    FakeRequest &post(const QString &end, const QString &period, const QString &group, const QString &style)
    {
        request.form.clear();
        return request.f(QStringLiteral("EndDate"), end)
            .f(QStringLiteral("Period"), period)
            .f(QStringLiteral("Group"), group)
            .f(QStringLiteral("PriorGroup"), group)
            .f(QStringLiteral("priorPeriod"), QStringLiteral("5"))
            .f(QStringLiteral("priorStyle"), style)
            .f(QStringLiteral("GraphStyle"), style);
    }

    QStringList savedAsp() const { return host->savedIni.filter(QStringLiteral("|ASP|")); }
    QStringList savedDefaults() const { return host->savedIni.filter(QStringLiteral("|Temperature|")); }
    QString vorl(const QString &file) const { return appDir.filePath(QStringLiteral("HTML/Vorl/") + file); }
};

TEST_F(TrendsPageTest, FirstVisit)
{
    const QString html = page();
    const TrendRequest &t = trend;
    EXPECT_EQ(t.gRequestedEnd, QStringLiteral("12/12/2026 15"));
    EXPECT_EQ(t.gPeriodIndex, 5);
    EXPECT_EQ(t.gGroupName, QStringLiteral("Default"));
    EXPECT_TRUE(html.contains(QStringLiteral("value = 'Now' name='EndDate'")));
    EXPECT_EQ(html.count(QStringLiteral("<option ")), 15 + 2 + 1 + 6); // periods, groups, Edit, styles
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='24Hour'>24Hour")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='Default'>Default")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='LinSel'>LinSel")));
    // LinSel: check boxes, no statistics table, the chart in a frame.
    EXPECT_TRUE(html.contains(QStringLiteral("name='IncHereA' checked value='on'")));
    EXPECT_FALSE(html.contains(QStringLiteral("TABLEHEADER")));
    EXPECT_TRUE(html.contains(QStringLiteral("src='/Vorl/qdz192168120Default5.html'></IFRAME>")));
    QFile chartPage(vorl(QStringLiteral("qdz192168120Default5.html")));
    ASSERT_TRUE(chartPage.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(chartPage.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<input type='hidden' name='chart' value='redraw'>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<img src='/Vorl/qdz192168120Default5.jpg'>")));
    EXPECT_TRUE(QFileInfo(vorl(QStringLiteral("qdz192168120Default5.jpg"))).size() > 0);
    EXPECT_TRUE(savedDefaults().isEmpty());
}

TEST_F(TrendsPageTest, FirstVisitOfATableGroupShowsNoChart)
{
    request.f(QStringLiteral("Group"), QStringLiteral("G"));
    const QString html = page();
    EXPECT_EQ(trend.gGroupName, QStringLiteral("G"));
    EXPECT_TRUE(html.contains(QStringLiteral("No Data Yet Available to Display")));
    EXPECT_FALSE(html.contains(QStringLiteral("IFRAME")));
    EXPECT_TRUE(html.contains(QStringLiteral("TABLEHEADER")));
}

// Before the first row the chart cell says why there is no chart and when
// the first row comes; once rows exist, a period without any is the old
// message.
TEST_F(TrendsPageTest, FirstRunSaysNoReadingsYetAndWhenTheFirstRowIsDue)
{
    ctx.settings.DataCollectionInterval = QStringLiteral("5");
    ctx.database.LastLogTime = ctx.now(); // the start
    ctx.database.SkipNextLog = true;
    ctx.core.LogCountdown = 1;
    post(QStringLiteral("12/12/2026 15"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("LinTab"));
    const auto at = [&](int minutes) {
        return QLocale::c().toString(ctx.now().addSecs(minutes * 60).time(), QStringLiteral("h:mm AP"));
    };
    const QString first = page();
    EXPECT_TRUE(first.contains(QStringLiteral("No readings are stored yet. The first row is due at %1.").arg(at(6))))
        << first.toStdString();

    ctx.database.SkipNextLog = false; // the held-back call went by
    EXPECT_TRUE(page().contains(QStringLiteral("The first row is due at %1.").arg(at(5))));

    {
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, true));
        s.insertRows(QStringLiteral("Temperature"), {"SampleDate", "S1", "S2"},
                     {{QStringLiteral("2026-11-01 10:00:00"), 1000, 500}});
    }
    const QString html = page();
    EXPECT_FALSE(html.contains(QStringLiteral("No readings are stored yet"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("No Items Selected for Line Graph")));

    ctx.settings.UseDatabase = false;
    QFile::remove(ctx.settings.Database);
    EXPECT_TRUE(page().contains(QStringLiteral("Logging to the database is off")));
}

// Where the group chart was not drawn, its place says why, in each style
// with a chart: "No Items Selected" only where nothing is ticked; ticked
// series without a row in the period say that the period has no data; a
// failed drawing says so.
TEST_F(TrendsPageTest, TheChartsPlaceSaysWhyThereIsNoChart)
{
    // The statistics pass makes the sensor table; one row, long before the period.
    post(QStringLiteral("12/12/2026 15"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Table"));
    page();
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, true));
        s.insertRows(QStringLiteral("Temperature"), {"SampleDate", "S1", "S2"},
                     {{QStringLiteral("2026-11-01 10:00:00"), 1000, 500}});
    }
    using End = TrendRequest::ChartEnd;
    struct Case
    {
        End end;
        QString says;
    };
    const Case cases[] = {{End::NothingSelected, QStringLiteral("No Items Selected for Line Graph")},
                          {End::NoRows, QStringLiteral("No data for this period.")},
                          {End::Failed, ChartFailedText()}};
    for (const char *style : {"Line", "LinSel", "LinTab"}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(QLatin1String(style), c.says).toStdString());
            charts.notDrawn = c.end;
            post(QStringLiteral("12/12/2026 15"), QStringLiteral("24Hour"), QStringLiteral("G"), QLatin1String(style));
            const QString html = page();
            // The chart section: from the row that closes the table before it.
            const qsizetype at = html.lastIndexOf(QStringLiteral("<tr><td>&nbsp;</td></tr></table><table><tr>"));
            ASSERT_GE(at, 0) << html.toStdString();
            const QString chart = html.mid(at);
            EXPECT_FALSE(chart.contains(QStringLiteral("IFRAME"))) << chart.toStdString();
            for (const Case &other : cases)
                EXPECT_EQ(chart.contains(HtmlText(other.says)), other.says == c.says) << chart.toStdString();
        }
    }
}

TEST_F(TrendsPageTest, PostStoresBoxesAndDefaults)
{
    post(QStringLiteral("12/13/2026 6"), QStringLiteral("Week"), QStringLiteral("G"), QStringLiteral("Table"))
        .f(QStringLiteral("IncHereB"), QStringLiteral("on"))
        .f(QStringLiteral("Shown IncHereB"), QStringLiteral("1"))
        .f(QStringLiteral("Shown IncHereA"), QStringLiteral("1"));
    const QString html = page();
    const TrendRequest &t = trend;
    EXPECT_EQ(t.gEndDate, QDateTime(QDate(2026, 12, 13), QTime(6, 0)));
    EXPECT_EQ(t.gPeriodIndex, 7);
    EXPECT_TRUE(t.gChartItemsSelected);
    EXPECT_EQ(asp(QStringLiteral("HereA")), QString());
    EXPECT_EQ(asp(QStringLiteral("HereB")), QStringLiteral("checked"));
    EXPECT_EQ(savedDefaults(),
              QStringList({"Vorlanta.ini|Temperature|DefaultGraph=Table", "Vorlanta.ini|Temperature|DefaultPeriod=Week",
                           "Vorlanta.ini|Temperature|DefaultAggregate=Avg", "Vorlanta.ini|Temperature|SelectedGroup=G"}));
    EXPECT_TRUE(html.contains(QStringLiteral("value = '12/13/2026 6' name='EndDate'")));

    // The next first visit starts at the saved period and group.
    request.form.clear();
    page();
    EXPECT_EQ(trend.gPeriodIndex, 7);
    EXPECT_EQ(trend.gGroupName, QStringLiteral("G"));
}

TEST_F(TrendsPageTest, ColourStyleDrawsAStripPerRowAndTheLegend)
{
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, true));
        s.exec(s.dialect().createTableSql({QStringLiteral("Temperature"),
                                           {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, false},
                                            {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true},
                                            {QStringLiteral("S1"), dbaccess::ColumnType::Integer, false},
                                            {QStringLiteral("S2"), dbaccess::ColumnType::Integer, false}}}));
        s.insertRows(QStringLiteral("Temperature"), {"SampleDate", "S1", "S2"},
                     {{QStringLiteral("2026-12-12 10:00:00"), 1000, 500},
                      {QStringLiteral("2026-12-12 12:00:00"), 2000, 700}});
    }
    ctx.settings.MaxVerticalPixels = 16;
    ctx.settings.GraphColorBase = QStringLiteral("motion/TEMP");
    post(QStringLiteral("12/12/2026 15"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Color"))
        .f(QStringLiteral("IncHereA"), QStringLiteral("on"))
        .f(QStringLiteral("Shown IncHereA"), QStringLiteral("1"));
    const QString html = page();
    EXPECT_TRUE(html.contains(QStringLiteral(">Timeline<")));
    // Two rows, each a strip: gap to 10:00, the reading, gap, the reading.
    EXPECT_EQ(html.count(QStringLiteral("<img SRC = '/motion/TEMPBLACK.JPG' width ='228' height='1'>")), 2);
    EXPECT_EQ(html.count(QStringLiteral("<img SRC = '/motion/TEMP")), 8);
    // The legend under them: twelve two-hour labels from 15.
    EXPECT_TRUE(html.contains(QStringLiteral("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=312><TR>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<I>15</I>")));
    EXPECT_TRUE(html.contains(QStringLiteral("'>Hour of Day</FONT>")));
}

// The host's include pages draw the cells; their FormatCell fails inside
// the statistics table. The sort has run, so the table's failure is logged
// and the page still gets its legend, its chart and its footer.
// Nothing of one page's request reaches the next: a Line page runs no
// statistics pass, so its chart gets the ranges of a fresh request, also
// after a page whose pass set them.
TEST_F(TrendsPageTest, EachPageStartsFromAFreshRequest)
{
    struct RangesSeen : PlainTestCharts
    {
        using PlainTestCharts::PlainTestCharts;
        bool DrawCDChart(TrendRequest &request, const QString &aggregate, float divisor) override
        {
            seen << request.gTypeMax[0][0];
            return PlainTestCharts::DrawCDChart(request, aggregate, divisor);
        }
        QList<float> seen;
    } ranges(ctx);
    ctx.services.trendCharts = &ranges;
    for (const char *style : {"Line", "All", "Line"}) {
        post(QStringLiteral("12/12/2026"), QStringLiteral("24Hour"), QStringLiteral("G"), QString::fromLatin1(style));
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
        Temperature_ASP(ctx);
    }
    ASSERT_EQ(ranges.seen.size(), 3);
    EXPECT_EQ(ranges.seen.at(1), trends::NoTypeMax); // the pass of the "All" page ran
    EXPECT_EQ(ranges.seen.at(2), ranges.seen.at(0));
}

// The charts are a service; without it the chart section fails in the open
// (logged with the missing service's name) and the rest of the page stays.
TEST_F(TrendsPageTest, AMissingChartServiceIsLoggedAndThePageGoesOn)
{
    ctx.services.trendCharts = nullptr;
    setAsp(QStringLiteral("HereA"), QStringLiteral("checked"));
    post(QStringLiteral("12/12/2026"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("LinTab"))
        .f(QStringLiteral("IncHereA"), QStringLiteral("on"))
        .f(QStringLiteral("Shown IncHereA"), QStringLiteral("1"));
    const QString html = page();
    EXPECT_TRUE(host->logged(QStringLiteral("Object required: 'TrendCharts'")));
    EXPECT_TRUE(html.contains(QStringLiteral("TABLEHEADER")));
    EXPECT_FALSE(QFileInfo::exists(trend.gChartImagePath));
    // The page's closing step ran after the failed chart section.
    EXPECT_TRUE(html.contains(QStringLiteral("</tr></table></center></div>\r\n</form></center></div>")))
        << html.toStdString();
}

TEST_F(TrendsPageTest, AFailingStatisticsTableLeavesTheRestOfThePage)
{
    ctx.settings.CompatibilityMode = 1;
    ctx.web.PageScriptRun = [](const QString &name, const QVariantList &) -> QString {
        if (name == QLatin1String("FormatCell"))
            throw platform::HostError(QStringLiteral("FormatCell: the include page raised an error"));
        return QStringLiteral("<%1>").arg(name);
    };
    setAsp(QStringLiteral("HereA"), QStringLiteral("checked"));
    post(QStringLiteral("Now"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("All"))
        .f(QStringLiteral("IncHereA"), QStringLiteral("on"))
        .f(QStringLiteral("Shown IncHereA"), QStringLiteral("1"));
    const QString html = page();
    EXPECT_TRUE(host->logged(QStringLiteral(" FormatTemperatureScreen")));
    EXPECT_TRUE(html.contains(QStringLiteral("<div><center><table class='stats'><tr>"))); // the table had begun
    EXPECT_TRUE(html.contains(QStringLiteral("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src='/Vorl/qdz192168120G5.html'></IFRAME>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</tr></table></center></div>\r\n</form></center></div><br><CustomFooter>")))
        << html.right(200).toStdString();
}

TEST_F(TrendsPageTest, EndTexts)
{
    post(QStringLiteral("NOW"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("LinTab"));
    QString html = page();
    EXPECT_EQ(trend.gEndDate, QDateTime(QDate(2026, 12, 12), QTime(15, 0)));
    // Only "Now" exactly gets the refreshing frame.
    EXPECT_TRUE(html.contains(QStringLiteral("<img src='/Vorl/qdz192168120G5.jpg'>"))
                || html.contains(QStringLiteral("No readings are stored yet.")));
    EXPECT_FALSE(html.contains(QStringLiteral("IFRAME")));
    EXPECT_EQ(savedDefaults().size(), 4);

    post(QStringLiteral("12/13/2026"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Table"));
    page();
    EXPECT_TRUE(trend.gHourGiven);
    EXPECT_EQ(trend.gEndDate, QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    EXPECT_EQ(savedDefaults().size(), 4);
}

// A locale whose short dates hold blanks (the C locale's "14 Dec 2026", as
// a service started without LANG has): "Now" and a date alone end where
// they do in any other locale.
TEST_F(TrendsPageTest, EndTextsInALocaleWithBlanksInItsDates)
{
    ctx.trends.locale = QLocale::c();
    post(QStringLiteral("Now"), QStringLiteral("6Hour"), QStringLiteral("G"), QStringLiteral("Table"));
    page();
    EXPECT_EQ(trend.gEndDate, QDateTime(QDate(2026, 12, 12), QTime(15, 0)));
    EXPECT_EQ(trend.gStartDate, QDateTime(QDate(2026, 12, 12), QTime(9, 0)));

    post(QStringLiteral("13 Dec 2026"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Table"));
    page();
    EXPECT_TRUE(trend.gHourGiven);
    EXPECT_EQ(trend.gEndDate, QDateTime(QDate(2026, 12, 13), QTime(0, 0)));

    request.form.clear();
    page(); // a first visit
    EXPECT_EQ(trend.gEndDateText, QStringLiteral("Now"));
    EXPECT_EQ(trend.gEndDate, QDateTime(QDate(2026, 12, 12), QTime(15, 0)));
}

// The End box reads the dates the page itself writes (the header's
// month/day/year), the locale's short date and ISO, in any locale; a text
// that is no date is refused on the page and nothing is drawn.
TEST_F(TrendsPageTest, EndBoxReadsThePagesOwnDatesAndRefusesOthers)
{
    ctx.trends.locale = QLocale::c();
    struct Case { const char *typed; QDate end; };
    const Case read[] = {{"12/7/2026", QDate(2026, 12, 7)}, {"12/07/2026", QDate(2026, 12, 7)},
                         {"7 Dec 2026", QDate(2026, 12, 7)}, {"2026-12-07", QDate(2026, 12, 7)}};
    for (const Case &c : read) {
        post(QLatin1String(c.typed), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Table"));
        const QString html = page();
        EXPECT_EQ(trend.gEndDate, QDateTime(c.end, QTime(0, 0))) << c.typed;
        EXPECT_FALSE(html.contains(QStringLiteral("not understood"))) << c.typed;
        EXPECT_TRUE(html.contains(QStringLiteral("name='IncS1'")) || html.contains(QStringLiteral("<div><center><table class='stats'><tr>")))
            << c.typed; // the statistics table
    }
    for (const char *typed : {"garbage", "13/45/2026", "<b>x"}) {
        post(QLatin1String(typed), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Table"));
        const QString html = page();
        const QString line = QStringLiteral("End date not understood: ") + QLatin1String(typed);
        EXPECT_TRUE(html.contains(QStringLiteral("<p class='refusal'><b>") + HtmlText(line) + QStringLiteral("</b></p>")))
            << typed << "\n" << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<div><center><table class='stats'><tr>"))) << typed; // no statistics drawn
        EXPECT_TRUE(host->logged(line)) << typed;
    }
}

TEST_F(TrendsPageTest, AnotherPriorGroupSelectsNothing)
{
    post(QStringLiteral("now"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Table"))
        .f(QStringLiteral("PriorGroup"), QStringLiteral("Default"))
        .f(QStringLiteral("Chart"), QStringLiteral("redraw"))
        .f(QStringLiteral("IncHereB"), QStringLiteral("on"))
        .f(QStringLiteral("Shown IncHereB"), QStringLiteral("1"));
    page();
    EXPECT_FALSE(trend.gChartItemsSelected);
    // The group changed: its flags come from the definition.
    EXPECT_EQ(asp(QStringLiteral("HereA")), QStringLiteral("checked"));
    EXPECT_EQ(asp(QStringLiteral("HereB")), QString());
    EXPECT_EQ(savedDefaults().size(), 4);
}

// The Forecast period without collection says so in the chart's place.
TEST_F(TrendsPageTest, ForecastChartSaysWhenForecastIsOff)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "collecting" : "off");
        ctx.settings.UseForecast = on;
        post(QStringLiteral("now"), QStringLiteral("Forecast"), QStringLiteral("G"), QStringLiteral("LinTab"));
        const QString html = page();
        EXPECT_EQ(html.contains(QStringLiteral("Forecast is off")), !on) << html.toStdString();
        EXPECT_EQ(html.contains(QStringLiteral("No Items Selected for Line Graph")), on);
    }
}

TEST_F(TrendsPageTest, SwitchToForecastReadsStoredFlagsOnly)
{
    setAsp(QStringLiteral("F1DayMax"), QStringLiteral("checked"));
    post(QStringLiteral("now"), QStringLiteral("Forecast"), QStringLiteral("G"), QStringLiteral("Table"))
        .f(QStringLiteral("IncHereA"), QStringLiteral("on"))
        .f(QStringLiteral("Shown IncHereA"), QStringLiteral("1"));
    page();
    EXPECT_EQ(trend.gPeriodIndex, 14);
    EXPECT_EQ(trend.gGraphStyle, QStringLiteral("LinTab"));
    EXPECT_TRUE(trend.gChartItemsSelected);
    EXPECT_TRUE(savedAsp().filter(QStringLiteral("HereA")).isEmpty());
    EXPECT_EQ(savedDefaults().size(), 4);
}

TEST_F(TrendsPageTest, LinePostStoresNoBoxes)
{
    post(QStringLiteral("now"), QStringLiteral("24Hour"), QStringLiteral("G"), QStringLiteral("Line"))
        .f(QStringLiteral("IncHereB"), QStringLiteral("on"));
    setAsp(QStringLiteral("HereA"), QStringLiteral("checked"));
    const QString html = page();
    EXPECT_TRUE(savedAsp().isEmpty());
    EXPECT_TRUE(trend.gChartItemsSelected);
    EXPECT_FALSE(html.contains(QStringLiteral("TABLEHEADER")));
    EXPECT_EQ(savedDefaults().size(), 4);
}

TEST_F(TrendsPageTest, GroupsPagePostAnswersTheGroupsPage)
{
    // Only the groups page is asked for.
    struct GroupsPage : WebPages
    {
        void Temperature_ASP() override { ADD_FAILURE() << "Temperature_ASP"; }
        QString TemperatureGroup_ASP() override { return QStringLiteral("<groups page>"); }
        QString ForecastPage(host::WebRequest &, host::WebResponse &) override
        {
            return ADD_FAILURE() << "ForecastPage", QString();
        }
    } groups;
    ctx.services.pages = &groups;
    request.f(QStringLiteral("Aggregate"), QStringLiteral("Avg")).f(QStringLiteral("EndDate"), QStringLiteral("now"));
    EXPECT_EQ(page(), QStringLiteral("<groups page>"));
    EXPECT_TRUE(savedDefaults().isEmpty());
}

TEST_F(TrendsPageTest, ChartRedrawAnswersTheChartPageAlone)
{
    post(QStringLiteral("now"), QStringLiteral("24Hour"), QStringLiteral("Default"), QStringLiteral("LinSel"))
        .f(QStringLiteral("Chart"), QStringLiteral("redraw"));
    const QString html = page();
    EXPECT_TRUE(trend.gChartItemsSelected);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<HTML><HEAD><SCRIPT LANGUAGE='JavaScript'>function initialize() "
                                               "{fitFrame();setTimeout('restore()',60000);}")))
        << html.toStdString();
    EXPECT_TRUE(html.endsWith(QStringLiteral("<img src='/Vorl/qdz192168120Default5.jpg'></BODY></HTML>")));
    // Its own head carries the phone head lines once (the chart fits a narrow frame).
    EXPECT_EQ(html.count(QStringLiteral("name=\"viewport\"")), 1);
    EXPECT_LT(html.indexOf(QStringLiteral("img{max-width:100%}")), html.indexOf(QStringLiteral("</HEAD>")));
}

TEST_F(TrendsPageTest, HostileGroupNamesStayTextAndInTheChartFolder)
{
    for (const QString &name : {QStringLiteral("x'\"><script>"), QStringLiteral("../x")}) {
        setGroup(name, QStringLiteral("\"None\",\"Line\",\"R1\"+1"));
        request.form.clear();
        request.f(QStringLiteral("Group"), name);
        const QString html = page();
        EXPECT_FALSE(html.contains(QStringLiteral("<script>"))) << name.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("x'\">")));
        EXPECT_EQ(QFileInfo(trend.gChartPagePath).absolutePath(), QFileInfo(vorl(QString())).absolutePath());
        EXPECT_TRUE(QFileInfo::exists(trend.gChartPagePath));
        // The group list holds the name as stored, chosen.
        EXPECT_TRUE(html.contains(WriteOption(name, name))) << html.toStdString();
    }
    EXPECT_EQ(trend.gChartPageURL, QStringLiteral("/Vorl/qdz192168120_2e_2e_2fx5.html"));
    EXPECT_EQ(ChartNamePart(QStringLiteral("Außen")), QStringLiteral("Au_c39fen"));
}

// Names with blanks and letters beyond ASCII: the group list posts the
// name without its blanks, the page draws the stored group, marks it in the
// list and names its chart files with the name escaped.
TEST_F(TrendsPageTest, GroupsWithBlanksAndAccentsAreChosenAndDrawn)
{
    const struct { QString name; QString file; } cases[] = {
        {QStringLiteral("Living room"), QStringLiteral("qdz192168120Living_20room5")},
        {QStringLiteral("Küche"), QStringLiteral("qdz192168120K_c3bcche5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        setGroup(c.name, QStringLiteral("\"None\",\"Line\",\"R2\"+1"));
        QString posted = c.name;
        posted.remove(QLatin1Char(' '));
        post(QStringLiteral("Now"), QStringLiteral("24Hour"), posted, QStringLiteral("Line"))
            .f(QStringLiteral("PriorGroup"), QStringLiteral("Default"));
        QString html = page();
        EXPECT_EQ(trend.gGroupName, c.name);
        EXPECT_EQ(trend.group.DisplaySensorCount, 1);
        EXPECT_EQ(trend.group.DisplaySensorDevice.value(0), QStringLiteral("R2"));
        EXPECT_EQ(asp(QStringLiteral("HereB")), QStringLiteral("checked"));
        EXPECT_TRUE(html.contains(QStringLiteral("<option selected value='%1'>%2").arg(posted, c.name)));
        EXPECT_TRUE(html.contains(QStringLiteral("name='PriorGroup' value = '%1'").arg(c.name)));
        EXPECT_TRUE(html.contains(QStringLiteral("src='/Vorl/%1.html'></IFRAME>").arg(c.file))) << html.toStdString();
        EXPECT_TRUE(QFileInfo(vorl(c.file + QStringLiteral(".jpg"))).size() > 0);

        // Drawn again: the page posts the full name back as the prior group.
        post(QStringLiteral("Now"), QStringLiteral("24Hour"), posted, QStringLiteral("Line"))
            .f(QStringLiteral("PriorGroup"), c.name);
        page();
        EXPECT_EQ(trend.gGroupName, c.name);
        EXPECT_EQ(host->ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("SelectedGroup")),
                  c.name);
    }
    // A touch screen shows the first seven characters, blanks dropped.
    ctx.web.gTouchscreenClient = true;
    request.form.clear();
    request.f(QStringLiteral("Group"), QStringLiteral("Living"));
    page();
    EXPECT_EQ(trend.gGroupName, QStringLiteral("Living room"));
}

} // namespace
