// The trends page and its group chart in headless Chromium, against the
// running program on the trends fixture root (two days of history, a relay,
// the forecast tables): the form and the statistics table, a post that
// changes period and style and is remembered, the groups page behind
// "Edit", the LinSel check boxes with the chart page in its frame and the
// frame's own timed post, a past end date, hostile group names, the chart's
// size, a chart with nothing included, a period before the first row and
// the images of the All style.
#include "app/browserfixture.h"
#include "app/trendsroot.h"
#include "support/browser.h"
#include "support/qtprint.h"
#include "web/pages/chartcell.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <iostream>
#include <gtest/gtest.h>

using browsertest::Browser;
using browsertest::ServiceUnderTest;
using trendsroot::TrendsRoot;

namespace {

// A script literal of any text.
QString js(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Every image of the trends form (statistics, graphs, legend, chart) and of
// its frames, once each has settled: [{src, width, height}]. The page
// header's images are the host's and not looked at here.
constexpr const char *kImages = R"JS(
(() => {
  const form = document.querySelector('form[name=TemperatureForm]');
  const frames = [...form.querySelectorAll('iframe')].map(f => f.contentDocument).filter(d => d);
  const images = [...form.querySelectorAll('img'), ...frames.flatMap(d => [...d.images])];
  return Promise.all(images.map(i => i.complete ? 0 :
      new Promise(r => { i.addEventListener('load', r); i.addEventListener('error', r); })))
    .then(() => images.map(i => ({src: i.src, width: i.naturalWidth, height: i.naturalHeight})));
})()
)JS";

// The chart frame has loaded its page and that page's image.
constexpr const char *kFrameReady =
    "(() => { const f = document.querySelector('iframe'); const d = f && f.contentDocument;"
    " return !!(d && d.readyState == 'complete' && d.images.length && d.images[0].complete"
    " && d.images[0].naturalWidth > 0); })()";

class TrendsBrowserTest : public browsertest::BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_service.start([&](const QString &root) { m_fixture.write(root); }))
            << m_service.error().toStdString();
        m_filesAtStart = filesOfRoot();
        ASSERT_TRUE(m_browser.start()) << m_browser.error().toStdString();
        ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp"))) << m_browser.error().toStdString();
    }
    void TearDown() override
    {
        if (!m_browser.error().isEmpty() || HasFailure())
            std::cerr << hostLog().toStdString();
    }

    QJsonValue eval(const QString &script) { return m_browser.evaluate(script); }
    QString text(const QString &script) { return eval(script).toString(); }

    // Runs a script that leaves the page (a click, a submit) and waits until
    // the next page has loaded.
    void leaveBy(const QString &script)
    {
        eval("window.beforeLeaving = true");
        eval(script);
        ASSERT_TRUE(m_browser.waitFor("!window.beforeLeaving && document.readyState == 'complete'", 60000))
            << script.toStdString();
    }
    // Sets a field of the trends form.
    void set(const QString &name, const QString &value)
    {
        const QString script = QStringLiteral("(() => { const e = document.TemperatureForm.elements[%1];"
                                              " e.value = %2; return e.value; })()")
                                   .arg(js(name), js(value));
        EXPECT_EQ(text(script), value) << name.toStdString();
    }
    void draw() { leaveBy("document.querySelector('input[name=SelectOrUpdate]').click()"); }
    // Picks a group the way a user does: the select's change posts the form.
    void pickGroup(const QString &group)
    {
        leaveBy(QStringLiteral("(() => { const s = document.TemperatureForm.elements['Group']; s.value = %1;"
                               " s.dispatchEvent(new Event('change')); })()")
                    .arg(js(group)));
    }
    // The texts of a select's options.
    QStringList options(const QString &select)
    {
        QStringList out;
        const QJsonArray a =
            eval(QStringLiteral("[...document.TemperatureForm.elements[%1].options].map(o => o.text)").arg(js(select)))
                .toArray();
        for (const QJsonValue &v : a)
            out << v.toString();
        return out;
    }
    QString selected(const QString &name)
    {
        return text(QStringLiteral("document.TemperatureForm.elements[%1].value").arg(js(name)));
    }
    // The statistics of a label (a table may hold two rows side by side):
    // the texts of its cell and the four after it.
    QStringList statisticsRow(const QString &label)
    {
        const QJsonArray cells =
            eval(QStringLiteral("(() => { const c = [...document.querySelectorAll('td')].find(c => c.innerText.trim() == %1);"
                                " if (!c) return []; const all = [...c.parentElement.cells]; const at = all.indexOf(c);"
                                " return all.slice(at, at + 5).map(c => c.innerText.trim()); })()")
                     .arg(js(label)))
                .toArray();
        QStringList out;
        for (const QJsonValue &c : cells)
            out << c.toString();
        return out;
    }
    bool frameShowsChart() { return m_browser.waitFor(kFrameReady, 60000); }
    QString frameScript(const QString &expression)
    {
        return QStringLiteral("(() => { const d = document.querySelector('iframe').contentDocument; return %1; })()")
            .arg(expression);
    }

    // Every file below the root, as paths relative to it.
    QSet<QString> filesOfRoot() const
    {
        QSet<QString> out;
        QDirIterator it(m_service.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.insert(it.next().mid(m_service.root().size() + 1));
        return out;
    }
    QString chartImageFile(const QString &url) const
    {
        return m_service.root() + QStringLiteral("/HTML") + QUrl(url).path();
    }

    TrendsRoot m_fixture;
    QSet<QString> m_filesAtStart;
};

double cell(const QStringList &row, int column)
{
    return row.value(column).toDouble();
}

TEST_F(TrendsBrowserTest, FirstVisitShowsTheFormAndTheStatisticsOfTheDefaultGroup)
{
    m_browser.screenshot("trends-first-visit");
    EXPECT_EQ(selected("EndDate"), QStringLiteral("Now"));
    EXPECT_EQ(options("Period"),
              QStringList({"Daily", "Weekly", "Monthly", "Yearly", "6Hour", "24Hour", "72Hour", "Week", "2Week", "Month",
                           "2Month", "3Month", "6Month", "Year", "Forecast"}));
    EXPECT_EQ(selected("Period"), QStringLiteral("24Hour"));
    QStringList groups{"Default", "Nothing"};
    groups << trendsroot::hostileGroups() << QStringLiteral("Edit");
    EXPECT_EQ(options("Group"), groups);
    EXPECT_EQ(selected("Group"), QStringLiteral("Default"));
    EXPECT_EQ(options("GraphStyle"), QStringList({"Table", "Color", "Line", "LinSel", "LinTab", "All"}));
    EXPECT_EQ(selected("GraphStyle"), QStringLiteral("LinTab"));

    // The last 24 hours hold a whole day's swing.
    const QStringList outside = statisticsRow(label(trendsroot::Outside));
    ASSERT_EQ(outside.size(), 5) << m_browser.dom().toStdString();
    // The stored reading (hundredths), shown to one decimal.
    EXPECT_NEAR(cell(outside, 1), qRound(TrendsRoot::outsideAt(m_fixture.end()) * 100) / 100.0, 0.051);
    EXPECT_EQ(outside.mid(3), QStringList({"2.0", "14.0"}));
    EXPECT_EQ(statisticsRow(label(trendsroot::Living)).mid(1), QStringList({"21.0", "21.0", "21.0", "21.0"}));
    const QStringList humidity = statisticsRow(label(trendsroot::Humidity));
    ASSERT_EQ(humidity.size(), 5);
    EXPECT_NEAR(cell(humidity, 3), 40.0, 0.15);
    EXPECT_NEAR(cell(humidity, 4), 60.0, 0.15);
    // The relay's row: now on or off, as its device is.
    const QStringList pump = statisticsRow(label(trendsroot::Pump));
    ASSERT_EQ(pump.size(), 5);
    EXPECT_EQ(pump.at(1), TrendsRoot::pumpOnAt(m_fixture.end()) ? QStringLiteral("1") : QStringLiteral("0"));
    // LinTab with the chart: the chart page in its frame.
    EXPECT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    expectNoPageErrors();
}

TEST_F(TrendsBrowserTest, DrawWithAnotherPeriodAndTableChangesTheTableAndIsRememberedForTheNextVisit)
{
    const QStringList dayRow = statisticsRow(label(trendsroot::Outside));
    set("Period", "6Hour");
    set("GraphStyle", "Table");
    draw();
    m_browser.screenshot("trends-6hour-table");
    EXPECT_EQ(selected("Period"), QStringLiteral("6Hour"));
    EXPECT_EQ(selected("GraphStyle"), QStringLiteral("Table"));
    EXPECT_EQ(eval("document.querySelectorAll('iframe, img[src*=\"/Vorl/\"]').length").toInt(), 0);

    const QStringList row = statisticsRow(label(trendsroot::Outside));
    ASSERT_EQ(row.size(), 5) << m_browser.dom().toStdString();
    EXPECT_NE(row, dayRow);
    // The window: six hours back from the next full hour.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime end(now.date(), QTime(now.time().hour(), 0));
    const auto [lo, hi] = m_fixture.outsideRange(end.addSecs(3600 - 6 * 3600), end.addSecs(3600));
    EXPECT_NEAR(cell(row, 3), lo, 0.15);
    EXPECT_NEAR(cell(row, 4), hi, 0.15);

    // A first visit starts where the post left off.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp")));
    EXPECT_EQ(selected("Period"), QStringLiteral("6Hour"));
    EXPECT_EQ(selected("EndDate"), QStringLiteral("Now"));
    EXPECT_EQ(statisticsRow(label(trendsroot::Outside)).mid(3), row.mid(3));
    expectNoPageErrors();
}

TEST_F(TrendsBrowserTest, EditOpensTheGroupsPage)
{
    pickGroup("Edit");
    m_browser.screenshot("trends-edit");
    EXPECT_TRUE(text("location.search").contains("Page=Group", Qt::CaseInsensitive)) << text("location.href").toStdString();
    EXPECT_TRUE(text("document.body.innerText").contains("Trend Groups")) << m_browser.dom().toStdString();
    EXPECT_EQ(eval("document.TemperatureForm === undefined || !document.querySelector('select[name=Period]')").toBool(), true);
    expectNoPageErrors();
}

TEST_F(TrendsBrowserTest, LinSelShowsCheckBoxesAndAChartPageThatRedrawsItselfAlone)
{
    set("GraphStyle", "LinSel");
    draw();
    ASSERT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    m_browser.screenshot("trends-linsel");
    // One box per member, ticked as the group's draw digits say.
    const QJsonArray boxes = eval("[...document.querySelectorAll('input[type=checkbox]')].map(b => b.name + '=' + b.checked)").toArray();
    QStringList names;
    for (const QJsonValue &b : boxes)
        names << b.toString();
    names.sort();
    EXPECT_EQ(names, QStringList({"IncCellarPump=true", "IncGardenOutside=true", "IncHouseHumidity=true", "IncHouseLiving=true"}));
    // LinSel draws no statistics.
    EXPECT_EQ(eval("document.querySelectorAll('td.TABLEHEADER').length").toInt(), 0);

    const QString frameUrl = text("document.querySelector('iframe').src");
    EXPECT_TRUE(QUrl(frameUrl).path().startsWith("/Vorl/")) << frameUrl.toStdString();
    EXPECT_EQ(text(frameScript("d.forms[0].name")), QStringLiteral("chart"));

    // The frame's timer posts its form: the answer is a chart page alone.
    eval("document.querySelector('iframe').contentWindow.beforeRedraw = true");
    eval("document.querySelector('iframe').contentWindow.restore()");
    ASSERT_TRUE(m_browser.waitFor("(() => { const w = document.querySelector('iframe').contentWindow;"
                                  " return !w.beforeRedraw && w.document.readyState == 'complete'; })()",
                                  60000));
    ASSERT_TRUE(frameShowsChart());
    EXPECT_TRUE(text(frameScript("d.location.pathname")).compare("/Temperature.asp", Qt::CaseInsensitive) == 0);
    EXPECT_EQ(text(frameScript("[...d.forms].map(f => f.name).join()")), QStringLiteral("chart"));
    EXPECT_EQ(eval(frameScript("d.querySelectorAll('table, select, iframe').length")).toInt(), 0)
        << text(frameScript("d.documentElement.outerHTML")).toStdString();
    EXPECT_EQ(eval(frameScript("d.images.length")).toInt(), 1);
    EXPECT_EQ(eval(frameScript("d.images[0].naturalWidth")).toInt(), trendsroot::ChartWidth);
    m_browser.screenshot("trends-linsel-redrawn");
    expectNoPageErrors();
}

TEST_F(TrendsBrowserTest, APastEndDateGivesAPlainImage)
{
    // Yesterday 23:00: a whole day of the fixture's history before it.
    const QString end = m_fixture.end().date().addDays(-1).toString(Qt::ISODate) + QStringLiteral(" 23");
    set("EndDate", end);
    draw();
    m_browser.screenshot("trends-past-end");
    EXPECT_EQ(selected("EndDate"), end);
    EXPECT_EQ(eval("document.querySelectorAll('iframe').length").toInt(), 0);
    const QJsonArray images = m_browser.evaluate(kImages, 60000).toArray();
    QJsonObject chart;
    for (const QJsonValue &i : images) {
        if (QUrl(i.toObject().value("src").toString()).path().startsWith("/Vorl/"))
            chart = i.toObject();
    }
    ASSERT_FALSE(chart.isEmpty()) << m_browser.dom().toStdString();
    EXPECT_EQ(chart.value("width").toInt(), trendsroot::ChartWidth);
    EXPECT_EQ(chart.value("height").toInt(), trendsroot::ChartImageHeight);
    // The day's whole swing is in the table.
    const QStringList row = statisticsRow(label(trendsroot::Outside));
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row.mid(3), QStringList({"2.0", "14.0"}));
    expectNoPageErrors();
}

TEST_F(TrendsBrowserTest, HostileGroupNamesShowAsTextAndTheirFilesStayInTheChartFolder)
{
    const int scripts = eval("document.scripts.length").toInt();
    QStringList names = trendsroot::hostileGroups();
    // A name no definition holds, posted as a hostile client would: the
    // built-in definition, which shows no chart.
    const QString unknown = QStringLiteral("<img src=x onerror=alert(1)>");
    names << unknown;
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        if (name == unknown)
            eval(QStringLiteral("document.TemperatureForm.elements['Group'].add(new Option(%1, %1))").arg(js(name)));
        pickGroup(name);
        m_browser.screenshot(QStringLiteral("trends-hostile-%1").arg(names.indexOf(name)));
        EXPECT_EQ(eval("document.scripts.length").toInt(), scripts);
        EXPECT_EQ(text("document.TemperatureForm.elements['PriorGroup'].value"), name);
        if (name == unknown) {
            EXPECT_EQ(eval("document.querySelectorAll('iframe').length").toInt(), 0);
            continue;
        }
        // Shown as text, and chosen in the list.
        EXPECT_EQ(text("document.TemperatureForm.elements['Group'].selectedOptions[0].text"), name);
        EXPECT_EQ(selected("Group"), name);
        ASSERT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
        EXPECT_EQ(eval(frameScript("d.scripts.length")).toInt(), 1);
        EXPECT_EQ(text(frameScript("d.forms.chart.elements['Group'].value")), name);
        EXPECT_EQ(text(frameScript("d.forms.chart.elements['PriorGroup'].value")), name);
        EXPECT_EQ(eval(frameScript("d.querySelectorAll('img').length")).toInt(), 1);
        // Named by the group with every character but letters, digits and
        // "-" spelt out.
        const QString file = QStringLiteral("HTML/Vorl/qdz127001") + ChartNamePart(name) + QStringLiteral("5");
        EXPECT_TRUE(QFile::exists(m_service.root() + QLatin1Char('/') + file + QStringLiteral(".html"))) << file.toStdString();
        EXPECT_TRUE(QFile::exists(m_service.root() + QLatin1Char('/') + file + QStringLiteral(".jpg"))) << file.toStdString();
    }
    // Every file the pages made is a chart page or image in HTML/Vorl.
    const QSet<QString> made = filesOfRoot() - m_filesAtStart;
    for (const QString &f : made) {
        if (f == QLatin1String("Data/host.log") || f.startsWith(QLatin1String("Config/")))
            continue;
        EXPECT_TRUE(f.startsWith(QLatin1String("HTML/Vorl/qdz")) && !f.mid(10).contains(QLatin1Char('/')))
            << f.toStdString();
    }
    expectNoPageErrors();
}

// The Forecast period reads the daily comparison table: fourteen rows of
// local, current and forecast lows and highs. (Only their shape: the
// comparison table is refreshed from the forecast table once the Forecast
// period's own routines are built.)
TEST_F(TrendsBrowserTest, TheForecastPeriodShowsTheComparisonTable)
{
    set("Period", "Forecast");
    draw();
    m_browser.screenshot("trends-forecast");
    EXPECT_EQ(selected("Period"), QStringLiteral("Forecast"));
    for (const char *kind : {"Min", "Max"}) {
        QStringList labels{QStringLiteral("Local %1").arg(QLatin1String(kind)),
                           QStringLiteral("Current %1").arg(QLatin1String(kind))};
        for (int d = 1; d <= 5; ++d)
            labels << QStringLiteral("%1-Day %2").arg(d).arg(QLatin1String(kind));
        for (const QString &l : labels) {
            const QStringList row = statisticsRow(l);
            ASSERT_EQ(row.size(), 5) << l.toStdString() << "\n" << m_browser.dom().toStdString();
            for (int c = 1; c < 5; ++c) {
                bool number = false;
                row.at(c).toDouble(&number);
                EXPECT_TRUE(number) << l.toStdString() << ": " << row.at(c).toStdString();
            }
        }
    }
    EXPECT_EQ(eval("document.querySelectorAll('input[type=checkbox][name^=IncF]:checked').length").toInt(), 14);
    expectNoPageErrors();
}

// The group chart itself: drawn at the screen's chart size.
TEST_F(TrendsBrowserTest, TheLineStyleShowsAChartOfTheScreensSize)
{
    set("GraphStyle", "Line");
    draw();
    ASSERT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    m_browser.screenshot("trends-line");
    EXPECT_EQ(selected("Period"), QStringLiteral("24Hour"));
    EXPECT_EQ(eval("document.querySelector('iframe').width").toString().toInt(), trendsroot::ChartWidth);
    EXPECT_EQ(eval("document.querySelector('iframe').height").toString().toInt(), trendsroot::ChartImageHeight);
    EXPECT_EQ(eval(frameScript("d.images[0].naturalWidth")).toInt(), trendsroot::ChartWidth);
    EXPECT_EQ(eval(frameScript("d.images[0].naturalHeight")).toInt(), trendsroot::ChartImageHeight);

    // The file is a drawn chart, not a blank stand-in.
    const QImage image(chartImageFile(text(frameScript("d.images[0].src"))));
    ASSERT_EQ(image.size(), QSize(trendsroot::ChartWidth, trendsroot::ChartImageHeight));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y) & 0xF0F0F0);
    EXPECT_GT(colours.size(), 10);
    expectNoPageErrors();
}

TEST_F(TrendsBrowserTest, NothingIncludedShowsTheMessageAndKeepsThePreviousImage)
{
    const QString message = QStringLiteral("No Items Selected for Line Graph");
    set("GraphStyle", "LinSel");
    draw();
    ASSERT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    const QString file = chartImageFile(text(frameScript("d.images[0].src")));
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray bytes = before.readAll();
    before.close();

    eval("document.querySelectorAll('input[type=checkbox]').forEach(b => b.checked = false)");
    draw();
    m_browser.screenshot("trends-nothing-included");
    EXPECT_TRUE(text("document.body.innerText").contains(message)) << m_browser.dom().toStdString();
    EXPECT_EQ(eval("document.querySelectorAll('iframe').length").toInt(), 0);
    EXPECT_EQ(eval("document.querySelectorAll('input[type=checkbox]:checked').length").toInt(), 0);
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == bytes);

    // A group whose definition includes nothing.
    pickGroup("Nothing");
    EXPECT_EQ(selected("GraphStyle"), QStringLiteral("Line"));
    EXPECT_TRUE(text("document.body.innerText").contains(message)) << m_browser.dom().toStdString();
    for (const QString &f : filesOfRoot())
        EXPECT_FALSE(f.contains("Nothing") && f.endsWith(".jpg")) << f.toStdString();
    expectNoPageErrors();
}

// A period before the first stored row, with every box of the group ticked:
// each style with a chart says that the period has no data, and nowhere
// that nothing is selected.
TEST_F(TrendsBrowserTest, APeriodBeforeTheFirstRowSaysSoInEveryChartStyle)
{
    struct Case
    {
        const char *style;
        int boxes; // include boxes shown, every one ticked
    };
    const Case cases[] = {{"LinTab", 4}, {"LinSel", 4}, {"Line", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        set("EndDate", "01/01/2020");
        set("GraphStyle", QLatin1String(c.style));
        draw();
        ASSERT_EQ(selected("GraphStyle"), QLatin1String(c.style));
        ASSERT_EQ(selected("EndDate"), QStringLiteral("01/01/2020"));
        m_browser.screenshot(QStringLiteral("trends-before-first-row-%1").arg(QLatin1String(c.style)));
        EXPECT_EQ(eval("document.querySelectorAll('input[type=checkbox][name^=Inc]').length").toInt(), c.boxes);
        EXPECT_EQ(eval("document.querySelectorAll('input[type=checkbox][name^=Inc]:checked').length").toInt(), c.boxes);
        const QString body = text("document.body.innerText");
        EXPECT_TRUE(body.contains(QStringLiteral("No data for this period."))) << body.toStdString();
        EXPECT_FALSE(body.contains(QStringLiteral("No Items Selected"))) << body.toStdString();
        EXPECT_EQ(eval("document.querySelectorAll('iframe, img[src*=\"/Vorl/\"]').length").toInt(), 0);
    }
    expectNoPageErrors();
}

// Every image of the All style loads: the chart, and each mini graph,
// on/off strip and legend once they are drawn.
TEST_F(TrendsBrowserTest, EveryImageOfTheAllStyleLoads)
{
    set("GraphStyle", "All");
    set("Period", "24Hour");
    draw();
    ASSERT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    m_browser.screenshot("trends-all");
    const QJsonArray images = m_browser.evaluate(kImages, 60000).toArray();
    ASSERT_FALSE(images.isEmpty());
    QStringList broken;
    for (const QJsonValue &i : images) {
        if (i.toObject().value("width").toInt() <= 0)
            broken << i.toObject().value("src").toString();
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    expectNoPageErrors();
}

} // namespace
