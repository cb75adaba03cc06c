// The plug-in's pages seen whole, in headless Chromium at a phone's width
// (390 px) and a desktop's (1280 px): the trends page in each of its six
// styles and for a day, a year and the forecast, and the forecast page with
// its note, never scroll sideways, every text of them is seen whole
// (wrapped where needed) and so is every statistics cell and every include
// check box (LinSel's row of them too); the top line of a
// plug-in page (title, version, date, time, devices link) is seen
// whole; the index shows each menu item once. The weather page's "Select"
// with a "View for" text that is no date answers with the page and a line
// saying so. Delete Sensor's question says that a sensor still on the bus
// comes back under a new code and names the events that use its code.
#include "app/pagebrowser.h"
#include "app/trendsroot.h"
#include "platform/host/hosttestutil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using trendsroot::TrendsRoot;

// Each text of the page (or of the elements a selector names) whose line
// runs past the part of it that can be seen across without scrolling
// sideways: its box cut by every box around it that clips (at scroll
// position 0) and by the screen (its width in CSS pixels: on a phone the
// window grows to a page wider than the screen). And how many texts there
// are.
const char *const kCutTexts = R"JS(((selector, screenWidth) => {
  document.scrollingElement.scrollTo(0, 0);
  for (const e of document.querySelectorAll('*')) if (e.scrollLeft) e.scrollLeft = 0;
  const seenAcross = e => {
    let left = 0, right = screenWidth;
    for (let p = e; p && p !== document.documentElement; p = p.parentElement) {
      if (getComputedStyle(p).overflowX === 'visible') continue;
      const q = p.getBoundingClientRect();
      left = Math.max(left, q.left + p.clientLeft);
      right = Math.min(right, q.left + p.clientLeft + p.clientWidth);
    }
    return {left, right};
  };
  const out = [];
  let texts = 0;
  for (const root of selector ? document.querySelectorAll(selector) : [document.body]) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const e = n.parentElement;
      if (!n.textContent.trim() || !e.getClientRects().length || e.closest('select, option, script, style')) continue;
      ++texts;
      const r = document.createRange();
      r.selectNodeContents(n);
      const seen = seenAcross(e);
      for (const line of r.getClientRects()) {
        if (line.width > 0 && (line.left < seen.left - 1 || line.right > seen.right + 1)) {
          out.push('"' + n.textContent.trim().replace(/\s+/g, ' ').slice(0, 60) + '" at ' + Math.round(line.left) + '..' +
                   Math.round(line.right) + ' px, seen ' + Math.round(seen.left) + '..' + Math.round(seen.right));
          break;
        }
      }
    }
  }
  return {texts, cut: out};
}))JS";

// The cells of the statistics rows (a row holding an include box; its
// timeline left out, which scrolls in its own box): how many, and each one
// not seen whole on the screen across.
const char *const kStatisticsCells = R"JS(((screenWidth) => {
  const out = [];
  let cells = 0;
  for (const box of document.querySelectorAll("input[type=checkbox][name^='Inc']")) {
    for (const td of box.closest('tr').querySelectorAll(':scope > td')) {
      if (td.classList.contains('gap') || td.classList.contains('timeline') || !td.getClientRects().length) continue;
      ++cells;
      const r = td.getBoundingClientRect();
      if (r.left < -1 || r.right > screenWidth + 1)
        out.push('"' + td.innerText.trim().slice(0, 40) + '" at ' + Math.round(r.left) + '..' + Math.round(r.right) + ' px');
    }
  }
  return {cells, out};
}))JS";

// The include check boxes of the page (the statistics rows' and LinSel's
// own row of boxes): how many, and each one not on the screen across at
// scroll position 0, inside every box around it that clips.
const char *const kBoxesOffScreen = R"JS(((screenWidth) => {
  document.scrollingElement.scrollTo(0, 0);
  for (const e of document.querySelectorAll('*')) if (e.scrollLeft) e.scrollLeft = 0;
  const out = [];
  let boxes = 0;
  for (const box of document.querySelectorAll("input[type=checkbox][name^='Inc']")) {
    if (!box.getClientRects().length) continue;
    ++boxes;
    let left = 0, right = screenWidth;
    for (let p = box.parentElement; p && p !== document.documentElement; p = p.parentElement) {
      if (getComputedStyle(p).overflowX === 'visible') continue;
      const q = p.getBoundingClientRect();
      left = Math.max(left, q.left + p.clientLeft);
      right = Math.min(right, q.left + p.clientLeft + p.clientWidth);
    }
    const r = box.getBoundingClientRect();
    if (r.left < left - 1 || r.right > right + 1)
      out.push(box.name + ' at ' + Math.round(r.left) + '..' + Math.round(r.right) + ' px, seen ' + Math.round(left) +
               '..' + Math.round(right));
  }
  return {boxes, out};
}))JS";

// Each control of the page (box, list, button) that lies past the part of
// the page seen across without scrolling sideways, as kBoxesOffScreen does
// for the include boxes; and how many controls there are.
const char *const kControlsOffScreen = R"JS(((screenWidth) => {
  document.scrollingElement.scrollTo(0, 0);
  for (const e of document.querySelectorAll('*')) if (e.scrollLeft) e.scrollLeft = 0;
  const out = [];
  let controls = 0;
  for (const c of document.querySelectorAll("input:not([type=hidden]), select, button")) {
    if (!c.getClientRects().length) continue;
    ++controls;
    let left = 0, right = screenWidth;
    for (let p = c.parentElement; p && p !== document.documentElement; p = p.parentElement) {
      if (getComputedStyle(p).overflowX === 'visible') continue;
      const q = p.getBoundingClientRect();
      left = Math.max(left, q.left + p.clientLeft);
      right = Math.min(right, q.left + p.clientLeft + p.clientWidth);
    }
    const r = c.getBoundingClientRect();
    if (r.left < left - 1 || r.right > right + 1)
      out.push((c.name || c.tagName) + ' at ' + Math.round(r.left) + '..' + Math.round(r.right) + ' px, seen ' +
               Math.round(left) + '..' + Math.round(right));
  }
  return {controls, out};
}))JS";

struct TrendCase
{
    const char *style;
    const char *period;
    bool statistics; // the style shows the statistics table
    int boxes;       // include check boxes shown: one a sensor, or a forecast item
};

const TrendCase kTrendCases[] = {
    {"Line", "24Hour", false, 0},  {"LinSel", "24Hour", false, 4}, {"LinTab", "24Hour", true, 4},
    {"Table", "24Hour", true, 4},  {"Color", "24Hour", true, 4},   {"All", "24Hour", true, 4},
    {"Line", "Year", false, 0},    {"LinSel", "Year", false, 4},   {"LinTab", "Year", true, 4},
    {"Table", "Year", true, 4},    {"Color", "Year", true, 4},     {"All", "Year", true, 4},
    // The forecast period is always drawn as LinTab.
    {"LinTab", "Forecast", true, 14},
};

class PhoneWholeBrowserTest : public pagetest::PageBrowserTest
{
protected:
    void setWidth(int px)
    {
        m_width = px;
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", px}, {"height", px > 600 ? 800 : 844}, {"deviceScaleFactor", 1},
                                   {"mobile", px <= 600}});
    }
    void open(const QString &path)
    {
        ASSERT_TRUE(m_browser.navigate(m_service.url(path))) << m_browser.error().toStdString();
        ASSERT_TRUE(waitForPage(QStringLiteral("document.readyState == 'complete'")));
    }
    static QString joined(const QJsonValue &v)
    {
        QStringList out;
        for (const QJsonValue &e : v.toArray())
            out << e.toString();
        return out.join(QLatin1Char('\n'));
    }
    // No sideways scrolling, and every text (of the elements the selector
    // names, or of the page) seen whole.
    void expectWhole(const QString &selector = QString(), int atLeast = 1)
    {
        EXPECT_LE(js("document.documentElement.scrollWidth").toInt(), m_width + 1) << "the page scrolls sideways";
        const QJsonObject r = js(QLatin1String(kCutTexts)
                                 + QStringLiteral("(%1, %2)")
                                       .arg(selector.isEmpty() ? QStringLiteral("null") : browsertest::jsText(selector))
                                       .arg(m_width))
                                  .toObject();
        EXPECT_GE(r.value("texts").toInt(), atLeast) << "the texts are missing";
        EXPECT_EQ(joined(r.value("cut")), QString());
    }
    QString answerLine() { return text("document.getElementById('answer')?.innerText ?? ''"); }
    int m_width = 1280;
    void TearDown() override
    {
        if (HasFailure() && !IsSkipped())
            std::cerr << hostLog().toStdString();
    }
};

TEST_F(PhoneWholeBrowserTest, TheTrendsAndForecastPagesAreSeenWholeInEveryStyle)
{
    TrendsRoot fixture;
    startBoth([&](const QString &root) { fixture.write(root); });
    for (const int width : {1280, 390}) {
        setWidth(width);
        for (const TrendCase &c : kTrendCases) {
            SCOPED_TRACE(QStringLiteral("%1, %2 at %3 px").arg(QLatin1String(c.style), QLatin1String(c.period)).arg(width).toStdString());
            open(QStringLiteral("/Temperature.asp"));
            fill({{QStringLiteral("GraphStyle"), QLatin1String(c.style)}, {QStringLiteral("Period"), QLatin1String(c.period)}});
            clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
            ASSERT_EQ(text("document.TemperatureForm.elements['GraphStyle'].value"), QLatin1String(c.style));
            ASSERT_EQ(text("document.TemperatureForm.elements['Period'].value"), QLatin1String(c.period));
            m_browser.screenshot(QStringLiteral("phonewhole-trends-%1-%2-%3").arg(QLatin1String(c.style), QLatin1String(c.period)).arg(width));
            expectWhole(QString(), 20);
            // The page's top line: title, version, date, time and
            // the devices link.
            expectWhole(QStringLiteral("table[summary='Logo Bar']"), 4);
            if (c.statistics) {
                const QJsonObject cells = js(QLatin1String(kStatisticsCells) + QStringLiteral("(%1)").arg(width)).toObject();
                EXPECT_GE(cells.value("cells").toInt(), 15) << "the statistics are missing";
                EXPECT_EQ(joined(cells.value("out")), QString());
            }
            // Every sensor's include box is on the screen.
            const QJsonObject boxes = js(QLatin1String(kBoxesOffScreen) + QStringLiteral("(%1)").arg(width)).toObject();
            EXPECT_EQ(boxes.value("boxes").toInt(), c.boxes);
            EXPECT_EQ(joined(boxes.value("out")), QString());
        }
        // The forecast page, whose note says the forecast is off.
        SCOPED_TRACE(QStringLiteral("the forecast page at %1 px").arg(width).toStdString());
        open(QStringLiteral("/Temperature.asp?Page=weather"));
        m_browser.screenshot(QStringLiteral("phonewhole-forecast-%1").arg(width));
        EXPECT_TRUE(js("document.body.innerText.includes('Forecast is off')").toBool());
        expectWhole(QString(), 20);
        expectWhole(QStringLiteral("table[summary='Logo Bar']"), 4);
    }
    expectNoPageErrors();
}

// LinSel on a phone, on the demo root, whose bus names its sensors by
// their long 1-Wire addresses: every sensor's check box on the screen, none
// behind the edge of a box that scrolls sideways, and every label seen
// whole.
TEST_F(PhoneWholeBrowserTest, LinSelShowsEverySensorsCheckBoxOnAPhone)
{
    startBoth();
    setWidth(390);
    open(QStringLiteral("/Temperature.asp"));
    fill({{QStringLiteral("GraphStyle"), QStringLiteral("LinSel")}});
    clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
    ASSERT_EQ(text("document.TemperatureForm.elements['GraphStyle'].value"), QStringLiteral("LinSel"));
    m_browser.screenshot(QStringLiteral("phonewhole-linsel-demo-390"));
    const QJsonObject boxes = js(QLatin1String(kBoxesOffScreen) + QStringLiteral("(390)")).toObject();
    EXPECT_GE(boxes.value("boxes").toInt(), 4);
    EXPECT_EQ(joined(boxes.value("out")), QString());
    expectWhole(QStringLiteral("form[name=TemperatureForm] table"), 4);
    expectNoPageErrors();
}

// The statistics rows of the page: each row's label and its four value
// cells (Now, Avg, Min, Max), as shown.
const char *const kStatisticsRows = R"JS([...document.querySelectorAll("input[type=checkbox][name^='Inc']")]
  .map(box => box.closest('td'))
  .map(td => [td, ...[...td.parentElement.cells].slice([...td.parentElement.cells].indexOf(td) + 1,
                                                          [...td.parentElement.cells].indexOf(td) + 5)]
      .map(c => c.innerText.trim())))JS";

// A period that holds no reading: the Forecast period while the forecast is
// off (nothing was ever collected), and a day long before the history. The
// page says so, and no row shows a number it did not read: Avg, Min and Max
// are empty (an on/off row's count and on-times are true values even
// then), and so is Now where nothing was ever stored.
struct EmptyPeriodCase
{
    const char *name;
    bool history;       // the trends fixture's history, or the demo root's nothing
    const char *period;
    int daysBeforeEnd;  // the end date typed, days before the history's end; 0: "Now"
    int rows;
    bool nowKnown;      // the rows' Now shows the newest reading stored
};

void PrintTo(const EmptyPeriodCase &c, std::ostream *os) { *os << c.name; }

class EmptyPeriodBrowserTest : public PhoneWholeBrowserTest, public ::testing::WithParamInterface<EmptyPeriodCase>
{
};

TEST_P(EmptyPeriodBrowserTest, APeriodWithoutReadingsSaysSoInsteadOfShowingZeros)
{
    const EmptyPeriodCase &c = GetParam();
    TrendsRoot fixture;
    if (c.history)
        startBoth([&](const QString &root) { fixture.write(root); });
    else
        startBoth();
    const QString pump = trendsroot::label(trendsroot::Pump);
    for (const int width : {390, 1280}) {
        SCOPED_TRACE(width);
        setWidth(width);
        open(QStringLiteral("/Temperature.asp"));
        QList<std::pair<QString, QString>> fields{{QStringLiteral("GraphStyle"), QStringLiteral("LinTab")},
                                                  {QStringLiteral("Period"), QLatin1String(c.period)}};
        if (c.daysBeforeEnd)
            fields.append({QStringLiteral("EndDate"),
                           fixture.end().date().addDays(-c.daysBeforeEnd).toString(Qt::ISODate) + QStringLiteral(" 12")});
        fill(fields);
        clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
        ASSERT_EQ(text("document.TemperatureForm.elements['Period'].value"), QLatin1String(c.period));
        m_browser.screenshot(QStringLiteral("phonewhole-empty-%1-%2").arg(QLatin1String(c.name)).arg(width));
        EXPECT_TRUE(js("document.body.innerText.includes('No data for this period.')").toBool())
            << text("document.body.innerText").toStdString();
        const QJsonArray rows = js(QLatin1String(kStatisticsRows)).toArray();
        EXPECT_EQ(rows.size(), c.rows);
        for (const QJsonValue &r : rows) {
            const QJsonArray cells = r.toArray();
            ASSERT_EQ(cells.size(), 5);
            const QString label = cells.at(0).toString();
            SCOPED_TRACE(label.toStdString());
            if (label == pump)
                continue;
            EXPECT_EQ(!cells.at(1).toString().isEmpty(), c.nowKnown) << cells.at(1).toString().toStdString();
            for (int k = 2; k < 5; ++k)
                EXPECT_EQ(cells.at(k).toString(), QString());
        }
        expectWhole(QString(), 20);
    }
    expectNoPageErrors();
}

INSTANTIATE_TEST_SUITE_P(, EmptyPeriodBrowserTest,
                         ::testing::Values(EmptyPeriodCase{"ForecastOff", false, "Forecast", 0, 14, false},
                                           EmptyPeriodCase{"DayBeforeTheHistory", true, "24Hour", 10, 4, true}),
                         [](const ::testing::TestParamInfo<EmptyPeriodCase> &i) { return std::string(i.param.name); });

// Every plug-in page that draws the page header shows the sun times only
// when the host has them: without a location neither label, with one both,
// each followed by its time. (Plain requests: no browser needed.)
struct SunCase
{
    const char *name;
    const char *settings; // Config/settings.ini; null: none
    int shown;            // sun times in each page's header
};

void PrintTo(const SunCase &c, std::ostream *os) { *os << c.name; }

class SunTimesPageTest : public PhoneWholeBrowserTest, public ::testing::WithParamInterface<SunCase>
{
};

TEST_P(SunTimesPageTest, EveryPageHeaderShowsOnlyTheSunTimesItHas)
{
    const SunCase &c = GetParam();
    ASSERT_TRUE(m_service.start([&](const QString &root) {
        if (c.settings)
            browsertest::writeText(root + QStringLiteral("/Config/settings.ini"), QString::fromLatin1(c.settings));
    })) << m_service.error().toStdString();
    const QStringList pages{QStringLiteral("/Temperature.asp"), QStringLiteral("/TemperatureGroup.asp"),
                            QStringLiteral("/Forecast.asp"), QStringLiteral("/Temperature.asp?Page=group"),
                            QStringLiteral("/Temperature.asp?Page=weather"), QStringLiteral("/Temperature.asp?Page=sensor"),
                            QStringLiteral("/Temperature.asp?Page=interface"), QStringLiteral("/Temperature.asp?Page=forecast"),
                            QStringLiteral("/Temperature.asp?Page=files"), QStringLiteral("/Temperature.asp?Page=temp0x"),
                            QStringLiteral("/Temperature.asp?Page=display"), QStringLiteral("/Temperature.asp?Page=database")};
    const QRegularExpression sunTime(QStringLiteral("<b>(Sunrise|Sunset):</b> \\d{1,2}:\\d{2} [AP]M</td>"));
    for (const QString &path : pages) {
        SCOPED_TRACE(path.toStdString());
        const hosttest::HttpResult r = hosttest::http(m_service.url(path));
        ASSERT_EQ(r.status, 200);
        const QString html = QString::fromUtf8(r.body);
        EXPECT_TRUE(html.contains(QStringLiteral("summary=\"Logo Bar\""))) << "no page header";
        EXPECT_EQ(int(html.count(QStringLiteral("Sunrise:</b>"))), c.shown / 2);
        EXPECT_EQ(int(html.count(QStringLiteral("Sunset:</b>"))), c.shown / 2);
        EXPECT_EQ(int(html.count(sunTime)), c.shown);
    }
}

INSTANTIATE_TEST_SUITE_P(, SunTimesPageTest,
                         ::testing::Values(SunCase{"NoLocation", nullptr, 0},
                                           SunCase{"Berlin", "[settings]\nLatitude=52.52\nLongitude=-13.4\n", 2}),
                         [](const ::testing::TestParamInfo<SunCase> &i) { return std::string(i.param.name); });

// "Select" with the "View for" box as the page fills it without a forecast
// (a blank) or with a text that is no date: the page with one line that
// says what was not understood, showing today's view.
TEST_F(PhoneWholeBrowserTest, TheWeatherSelectWithNoDateAnswersWithThePageAndALine)
{
    TrendsRoot fixture;
    startBoth([&](const QString &root) { fixture.write(root); });
    setWidth(390);
    const struct
    {
        const char *typed;
        const char *said;
    } cases[] = {
        {" ", "View for: no date was given, so today's view is shown."},
        {"abc", "View for: \"abc\" is not a date and hour, so today's view is shown."},
        {"<b>x</b>", "View for: \"<b>x</b>\" is not a date and hour, so today's view is shown."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        open(QStringLiteral("/Temperature.asp?Page=weather"));
        fill({{QStringLiteral("UpdateTime"), QLatin1String(c.typed)}});
        clickAndWait(QStringLiteral("input[name=Update]"));
        EXPECT_TRUE(text("location.search").contains("Update=Select"));
        EXPECT_EQ(answerLine(), QLatin1String(c.said));
        EXPECT_FALSE(js("!!document.querySelector('#answer b b')").toBool()) << "markup from the request";
        // Today's view: the form and the five-day strip are there.
        EXPECT_TRUE(js("!!document.querySelector('input[name=UpdateTime]') && "
                       "!!document.querySelector(\"img[alt='5 Day Forecast']\")")
                        .toBool());
        expectWhole(QString(), 20);
    }
    m_browser.screenshot(QStringLiteral("phonewhole-forecast-nodate-390"));
    expectNoPageErrors();
}

// The index lists the menu items in its body; at a desktop's width each is
// shown once (its bar leaves them out).
// The groups page on a phone with the Default group and with another chosen
// (whose list offers its removal, and so is wider): every control of it on
// the screen, none past its edge in a row to swipe sideways.
TEST_F(PhoneWholeBrowserTest, TheGroupsPageKeepsEveryControlOnAPhoneWhateverGroupIsChosen)
{
    startBoth();
    setWidth(390);
    open(QStringLiteral("/Temperature.asp?Page=group"));
    fill({{QStringLiteral("Group"), QStringLiteral("Garden")}});
    clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
    ASSERT_EQ(text("document.getElementsByName('Group')[0].value"), QStringLiteral("Garden"));
    for (const char *group : {"Default", "Garden"}) {
        SCOPED_TRACE(group);
        chooseAndWait(QStringLiteral("GroupPulldown"), QLatin1String(group));
        ASSERT_EQ(text("document.getElementsByName('Group')[0].value"), QLatin1String(group));
        m_browser.screenshot(QStringLiteral("phonewhole-groups-%1-390").arg(QLatin1String(group)));
        const QJsonObject r = js(QLatin1String(kControlsOffScreen) + QStringLiteral("(390)")).toObject();
        EXPECT_GE(r.value("controls").toInt(), 20) << "the form is missing";
        EXPECT_EQ(joined(r.value("out")), QString());
        EXPECT_LE(js("document.documentElement.scrollWidth").toInt(), 391) << "the page scrolls sideways";
    }
    expectNoPageErrors();
}

TEST_F(PhoneWholeBrowserTest, TheIndexListsEachMenuItemOnce)
{
    startBoth();
    setWidth(1280);
    open(QStringLiteral("/"));
    const QJsonArray shown = js("[...document.querySelectorAll(\"form[action='/selectmenu'] button\")]"
                                ".filter(b => b.checkVisibility()).map(b => b.form.querySelector('input[name=item]').value)")
                                 .toArray();
    QStringList items;
    for (const QJsonValue &v : shown)
        items << v.toString();
    EXPECT_TRUE(items.contains(QStringLiteral("Trend-Default"))) << items.join(" | ").toStdString();
    EXPECT_EQ(items.size(), QSet<QString>(items.cbegin(), items.cend()).size()) << items.join(" | ").toStdString();
}

// On the demo root with its bus: the boiler thermometer R20 answers on the
// bus and the event "Boiler hot" triggers on it; R30 is in the map only.
TEST_F(PhoneWholeBrowserTest, DeleteSensorsQuestionSaysWhatComesBackAndNamesTheEventsUsingIt)
{
    startBoth([](const QString &root) {
        QString ini = QString::fromUtf8(browsertest::readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
        ini.replace(QStringLiteral("[Devices]\n"), QStringLiteral("[Devices]\n2800000000BEEF30=\"R30,97,,0,0\"\n"));
        browsertest::writeText(root + QStringLiteral("/Config/Vorlanta.ini"), ini);
    });
    // The first poll has read the boiler.
    open(QStringLiteral("/stat"));
    ASSERT_TRUE(waitForPage(QStringLiteral(
        "fetch('/stat').then(r => r.text()).then(t => [...new DOMParser().parseFromString(t, 'text/html')"
        ".querySelectorAll('#devices tr')].some(r => r.cells[0]?.textContent.trim() == 'R20' && /\\d/.test(r.cells[4]?.textContent)))")));
    open(QStringLiteral("/Temperature.asp?Page=sensor"));
    const auto typeList = [&](const char *key) {
        return text(QStringLiteral("[...document.querySelectorAll('tr')].find(r => r.cells[2]?.innerText.trim() == '%1')"
                                   "?.querySelector(\"select[name^='SensorType']\")?.name ?? ''")
                        .arg(QLatin1String(key)));
    };
    const QString boiler = typeList("7C0000063B11A228"), mapOnly = typeList("2800000000BEEF30");
    ASSERT_FALSE(boiler.isEmpty()) << m_browser.dom().toStdString();
    ASSERT_FALSE(mapOnly.isEmpty()) << m_browser.dom().toStdString();
    fill({{boiler, QStringLiteral("Delete Sensor")}, {mapOnly, QStringLiteral("Delete Sensor")}});
    clickAndWait(QStringLiteral("input[name='Save']"));
    const QString question = text("document.querySelector('.confirm')?.innerText ?? ''");
    m_browser.screenshot(QStringLiteral("phonewhole-delete-sensor-question"));
    const QString asked = question.section(QLatin1Char('?'), 0, 0);
    EXPECT_TRUE(asked.startsWith(QStringLiteral("Delete ")) && asked.contains(QStringLiteral("R20 (7C0000063B11A228)"))
                && asked.contains(QStringLiteral("R30 (2800000000BEEF30)")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("R20 is still on the bus: the next poll registers it again under a new code.")))
        << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("R30 is still on the bus"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("The event \"Boiler hot\" names R20, which will then no longer exist")))
        << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("names R30"))) << question.toStdString();
    expectNoPageErrors();
}

} // namespace
