// The trends page's own graphs in headless Chromium, against the running
// program on the trends fixture root: in the All style every sensor row
// carries its mini graph strip (the relay its on/off strip) above the time
// legend, each image served from the root's generated tiles; the Forecast
// period refreshes the comparison table from the forecast table and the
// sensor table, shows its rows and draws the forecast chart.
#include "app/pagebrowser.h"
#include "app/trendsroot.h"
#include "platform/database/session.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <iostream>
#include <limits>

using browsertest::jsText;
using trendsroot::TrendsRoot;

namespace {

// The forecast list of a record of `day`: 45 fields (with the current
// conditions), the highs 1..5 days ahead at 20..24 and the lows at 40..44.
// The newest day's lists are 10 higher, so that what the page shows tells
// which record each column was taken from.
QString forecastList(const QDate &day, const QDate &newest)
{
    const int lift = day == newest ? 10 : 0;
    QStringList f(45, QStringLiteral("0"));
    for (int k = 1; k <= 5; ++k) {
        f[20 + k - 1] = QString::number(30 + k + lift);
        f[40 + k - 1] = QString::number(k + lift);
    }
    return f.join(QLatin1Char('|'));
}

// Per statistics row of the trends form (a row led by its include box):
// its label and the sources of the images in its timeline cell (the row's
// last cell), once every image of the form has settled; and every image
// with its natural size.
constexpr const char *kRows = R"JS(
(() => {
  const form = document.querySelector('form[name=TemperatureForm]');
  const images = [...form.querySelectorAll('img')];
  return Promise.all(images.map(i => i.complete ? 0 :
      new Promise(r => { i.addEventListener('load', r); i.addEventListener('error', r); })))
    .then(() => ({
      rows: [...form.querySelectorAll('tr')]
        .filter(r => r.cells.length > 5 && r.cells[0].querySelector('input[type=checkbox]')).map(r => ({
        label: r.cells[0].innerText.trim(),
        strip: [...r.cells[r.cells.length - 1].querySelectorAll('img')].map(i => new URL(i.src).pathname)})),
      images: images.map(i => ({src: i.src, width: i.naturalWidth, height: i.naturalHeight}))
    }));
})()
)JS";

// Where the relay's strip images start (its edges, left to right), where
// the legend's ticks stand and what they say, in page pixels.
constexpr const char *kTimeLine = R"JS(
(() => {
  const row = [...document.querySelectorAll('tr')].find(r => r.cells.length > 5
      && r.cells[0].querySelector('input[type=checkbox]') && r.cells[0].innerText.trim() == 'Cellar Pump');
  const strip = [...row.cells[row.cells.length - 1].querySelectorAll('img')];
  const legend = document.querySelector('img[src*=BARWHITE]').closest('table');
  const x = e => Math.round(e.getBoundingClientRect().left);
  return {edges: strip.map(x), stripWidth: strip.reduce((w, i) => w + i.width, 0),
          ticks: [...legend.rows[0].querySelectorAll('img')].map(x),
          labels: [...legend.rows[1].cells].filter(c => c.innerText.trim() != '').map(c => c.innerText.trim())};
})()
)JS";

class TrendsGraphsBrowserTest : public pagetest::PageBrowserTest
{
protected:
    void SetUp() override
    {
        PageBrowserTest::SetUp();
        if (IsSkipped())
            return;
        startBoth([&](const QString &root) { prepare(root); });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp"))) << m_browser.error().toStdString();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << hostLog().toStdString();
    }

    // The fixture root, its forecast records given forecast lists, and the
    // Outside sensor made the local temperature of the comparison table.
    void prepare(const QString &root)
    {
        m_fixture.write(root);
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(root + QStringLiteral("/Data/Vorlanta.mdb"), false));
        const QList<dbaccess::Row> rows = s.query(QStringLiteral("SELECT \"ID\", \"Time\" FROM \"Forecast\""));
        for (const dbaccess::Row &r : rows) {
            const QDate day = dbaccess::Dialect::toDateTime(r.value(1)).date();
            s.exec(QStringLiteral("UPDATE \"Forecast\" SET \"v_Forecast\" = ? WHERE \"ID\" = ?"),
                   {forecastList(day, m_fixture.end().date()), r.value(0)});
        }
        writeFile(root + QStringLiteral("/Config/qdzForecast.ini"),
                  QByteArray("[Forecast]\nLocalTemperatureDevice=\"") + trendsroot::Outside.code + "\"\n");
    }

    // Sets fields of the trends form and draws.
    void draw(const QString &style, const QString &period)
    {
        fill({{QStringLiteral("GraphStyle"), style}, {QStringLiteral("Period"), period}});
        clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
        ASSERT_EQ(text("document.TemperatureForm.elements['Period'].value"), period);
    }
    QString style() { return text("document.TemperatureForm.elements['GraphStyle'].value"); }
    // The chart frame has loaded its page and that page's image.
    bool frameShowsChart()
    {
        return waitForPage("(() => { const f = document.querySelector('iframe'); const d = f && f.contentDocument;"
                           " return d && d.readyState == 'complete' && d.images.length && d.images[0].complete"
                           " && d.images[0].naturalWidth > 0; })()");
    }
    QJsonValue frame(const QString &expression)
    {
        return js(QStringLiteral("(() => { const d = document.querySelector('iframe').contentDocument; return %1; })()")
                      .arg(expression));
    }
    // The "Now" cell of a statistics row, by its label.
    QString nowOf(const QString &label)
    {
        return text(QStringLiteral("(() => { const c = [...document.querySelectorAll('td')].find(c => c.innerText.trim() == %1);"
                                   " return c ? c.nextElementSibling.innerText.trim() : ''; })()")
                        .arg(jsText(label)));
    }
    // The Forecast period drawn: its statistics show the refreshed last day
    // of the fixture, and the forecast chart is drawn.
    void expectForecastPeriod();
    TrendsRoot m_fixture;
};

// The lowest and highest stored hundredths of `value` over the rows of the
// fixture's last day, from `first` back in steps of `stepSeconds`.
std::pair<qint64, qint64> lastDayRange(const QDateTime &end, int stepSeconds, const std::function<double(const QDateTime &)> &value)
{
    qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
    for (QDateTime t = end; t.date() == end.date(); t = t.addSecs(-stepSeconds)) {
        const qint64 v = qRound64(value(t) * 100);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return {lo, hi};
}

// The "Now" cell of stored hundredths: one decimal, the half of a tenth
// rounded away from zero (7.95 shows "8.0", 6.55 "6.6"); a negative value
// keeps its sign ("-0.0").
QString shown(qint64 hundredths)
{
    const qint64 tenths = (std::abs(hundredths) + 5) / 10;
    return QStringLiteral("%1%2.%3").arg(hundredths < 0 ? QStringLiteral("-") : QString()).arg(tenths / 10).arg(tenths % 10);
}

TEST_F(TrendsGraphsBrowserTest, TheAllStyleShowsAStripPerSensorTheRelaysOnOffStripAndTheLegend)
{
    draw(QStringLiteral("All"), QStringLiteral("24Hour"));
    ASSERT_EQ(style(), QStringLiteral("All"));
    m_browser.screenshot("trendsgraphs-all-24hour");
    const QJsonObject page = m_browser.evaluate(kRows, 60000).toObject();

    // One row per member of the group, each with its strip.
    QHash<QString, QStringList> strips;
    for (const QJsonValue &r : page.value("rows").toArray()) {
        QStringList sources;
        for (const QJsonValue &s : r.toObject().value("strip").toArray())
            sources << s.toString();
        strips.insert(r.toObject().value("label").toString(), sources);
    }
    for (const trendsroot::Member &m : {trendsroot::Outside, trendsroot::Living, trendsroot::Humidity}) {
        SCOPED_TRACE(m.name);
        const QStringList strip = strips.value(label(m));
        ASSERT_FALSE(strip.isEmpty()) << m_browser.dom().toStdString();
        for (const QString &src : strip)
            EXPECT_TRUE(src.startsWith(QLatin1String("/motion/TEMP")) && src.endsWith(QLatin1String(".JPG")))
                << src.toStdString();
    }
    // Outside and Humidity swing through the day and have rows all along:
    // several colours, no gap. Living is constant: one gap line.
    for (const trendsroot::Member &m : {trendsroot::Outside, trendsroot::Humidity}) {
        const QStringList strip = strips.value(label(m));
        EXPECT_GT(QSet<QString>(strip.cbegin(), strip.cend()).size(), 2) << m.name;
        EXPECT_FALSE(strip.contains(QStringLiteral("/motion/TEMPBLACK.JPG"))) << m.name;
    }
    EXPECT_EQ(strips.value(label(trendsroot::Living)), QStringList{QStringLiteral("/motion/TEMPBLACK.JPG")});
    // The relay switches four times a day: its strip shows on and off.
    const QStringList pump = strips.value(label(trendsroot::Pump));
    ASSERT_FALSE(pump.isEmpty()) << m_browser.dom().toStdString();
    for (const QString &src : pump)
        EXPECT_TRUE(src.startsWith(QLatin1String("/motion/MOTION")) && src.endsWith(QLatin1String(".jpg")))
            << src.toStdString();
    EXPECT_TRUE(pump.contains(QStringLiteral("/motion/MOTION0.jpg"))) << pump.join(' ').toStdString();
    EXPECT_TRUE(pump.contains(QStringLiteral("/motion/MOTION256.jpg"))) << pump.join(' ').toStdString();
    EXPECT_EQ(strips.size(), 4) << strips.keys().join(',').toStdString();

    // The time legend under the strips, and every image loaded.
    const QJsonArray images = page.value("images").toArray();
    QStringList broken;
    int bars = 0;
    for (const QJsonValue &i : images) {
        const QString path = QUrl(i.toObject().value("src").toString()).path();
        if (path == QLatin1String("/motion/BARWHITE.GIF") || path == QLatin1String("/motion/BARBLACK.GIF"))
            ++bars;
        if (i.toObject().value("width").toInt() <= 0)
            broken << path;
    }
    EXPECT_GT(bars, 0) << m_browser.dom().toStdString();
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    EXPECT_TRUE(text("document.querySelector('form[name=TemperatureForm]').innerText").contains(QLatin1String("Hour of Day")))
        << m_browser.dom().toStdString();
    // The legend's ticks stand on the strips' time line: each at the start
    // of its cell from the strips' left edge, and a tick labelled with an
    // hour the relay switches at lies on an edge of the relay's strip.
    const QJsonObject line = js(kTimeLine).toObject();
    QList<int> edges, ticks;
    for (const QJsonValue &e : line.value("edges").toArray())
        edges << e.toInt();
    for (const QJsonValue &t : line.value("ticks").toArray())
        ticks << t.toInt();
    const QJsonArray labels = line.value("labels").toArray();
    ASSERT_FALSE(edges.isEmpty());
    ASSERT_GT(ticks.size(), 1);
    const int cell = qRound(double(line.value("stripWidth").toInt()) / ticks.size());
    int switches = 0;
    for (int i = 0; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks.at(i), edges.first() + i * cell, 1) << "tick " << i;
        const int hour = labels.at(i).toString().toInt();
        if (hour != 6 && hour != 9 && hour != 18 && hour != 22)
            continue;
        ++switches;
        const bool onEdge = std::any_of(edges.cbegin(), edges.cend(), [&](int e) { return std::abs(e - ticks.at(i)) <= 1; });
        EXPECT_TRUE(onEdge) << "tick " << hour << " at " << ticks.at(i);
    }
    EXPECT_GT(switches, 0);

    // The group chart beside them.
    EXPECT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    expectNoPageErrors();
}

void TrendsGraphsBrowserTest::expectForecastPeriod()
{
    // Asked for in the All style: the Forecast period has a style of its
    // own, table and chart without strips.
    draw(QStringLiteral("All"), QStringLiteral("Forecast"));
    EXPECT_EQ(style(), QStringLiteral("LinTab"));
    EXPECT_EQ(js("document.querySelectorAll('img[src*=\"/motion/\"]').length").toInt(), 0);
    ASSERT_TRUE(frameShowsChart()) << m_browser.dom().toStdString();
    m_browser.screenshot("trendsgraphs-forecast");

    // The newest value of each row is the refreshed last day: the local
    // sensor's and the forecast table's extremes of that day, and for each
    // day ahead the newest forecast list (the last day's, lifted by 10).
    const QDateTime end = m_fixture.end();
    const auto [localLow, localHigh] = lastDayRange(end, 300, TrendsRoot::outsideAt);
    const auto [currentLow, currentHigh] =
        lastDayRange(end, 3600, [](const QDateTime &t) { return TrendsRoot::outsideAt(t) + 0.5; });
    EXPECT_EQ(nowOf("Local Min"), shown(localLow)) << m_browser.dom().toStdString();
    EXPECT_EQ(nowOf("Local Max"), shown(localHigh));
    EXPECT_EQ(nowOf("Current Min"), shown(currentLow));
    EXPECT_EQ(nowOf("Current Max"), shown(currentHigh));
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(nowOf(QStringLiteral("%1-Day Min").arg(k)), shown((10 + k) * 100)) << k;
        EXPECT_EQ(nowOf(QStringLiteral("%1-Day Max").arg(k)), shown((40 + k) * 100)) << k;
    }

    // The forecast chart at the screen's chart size, drawn, not blank.
    EXPECT_EQ(frame("d.images[0].naturalWidth").toInt(), trendsroot::ChartWidth);
    EXPECT_EQ(frame("d.images[0].naturalHeight").toInt(), trendsroot::ChartImageHeight);
    const QString file = m_service.root() + QStringLiteral("/HTML") + QUrl(frame("d.images[0].src").toString()).path();
    const QImage image(file);
    ASSERT_EQ(image.size(), QSize(trendsroot::ChartWidth, trendsroot::ChartImageHeight)) << file.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y) & 0xF0F0F0);
    EXPECT_GT(colours.size(), 10);
    EXPECT_FALSE(hostLog().contains(QLatin1String("BuildForecastTable"))) << hostLog().toStdString();
    expectNoPageErrors();
}

TEST_F(TrendsGraphsBrowserTest, TheForecastPeriodShowsTheRefreshedComparisonRowsAndTheChart)
{
    expectForecastPeriod();
}

// The Forecast period with the fixture's history ending at a chosen time of
// day (its latest past occurrence), so that what the test above meets at
// one minute of the day or another is met every run: a last day of one or
// a few rows just after midnight, and extremes of the last day that lie
// just on a half of the shown tenth (7.45, 7.95, 6.55, 7.05).
struct ForecastEnd
{
    const char *name;
    QTime end;
};

void PrintTo(const ForecastEnd &e, std::ostream *os)
{
    *os << e.name;
}

class TrendsForecastEndBrowserTest : public TrendsGraphsBrowserTest, public testing::WithParamInterface<ForecastEnd>
{
protected:
    TrendsForecastEndBrowserTest()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime end(now.date(), GetParam().end);
        if (end > now)
            end = end.addDays(-1);
        m_fixture = TrendsRoot(end);
    }
};

TEST_P(TrendsForecastEndBrowserTest, TheForecastPeriodShowsTheLastDayOfTheHistory)
{
    SCOPED_TRACE(m_fixture.end().toString(Qt::ISODate).toStdString());
    expectForecastPeriod();
}

INSTANTIATE_TEST_SUITE_P(, TrendsForecastEndBrowserTest,
                         testing::Values(ForecastEnd{"Midnight", QTime(0, 0)}, ForecastEnd{"OneRowAt0002", QTime(0, 2)},
                                         ForecastEnd{"At0021", QTime(0, 21)}, ForecastEnd{"At0056", QTime(0, 56)},
                                         ForecastEnd{"LastMinute", QTime(23, 59)}),
                         [](const testing::TestParamInfo<ForecastEnd> &i) { return std::string(i.param.name); });

} // namespace
