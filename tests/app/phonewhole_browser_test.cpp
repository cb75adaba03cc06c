// The plug-in's pages seen whole, in headless Chromium at a phone's width
// (390 px) and a desktop's (1280 px): the trends page in each of its five
// styles and for a day, a year and the forecast, and the forecast page with
// its note, never scroll sideways, every text of them is seen whole
// (wrapped where needed) and so is every statistics cell; the top line of a
// plug-in page (title, version, date, time, sunrise, devices link) is seen
// whole; the index shows each menu item once. The weather page's "Select"
// with a "View for" text that is no date answers with the page and a line
// saying so. Delete Sensor's question says that a sensor still on the bus
// comes back under a new code and names the events that use its code.
#include "app/pagebrowser.h"
#include "app/trendsroot.h"

#include <QJsonArray>
#include <QJsonObject>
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

struct TrendCase
{
    const char *style;
    const char *period;
    bool statistics; // the style shows the statistics table
};

const TrendCase kTrendCases[] = {
    {"Line", "24Hour", false},    {"LinTab", "24Hour", true}, {"Table", "24Hour", true}, {"Color", "24Hour", true},
    {"All", "24Hour", true},      {"Line", "Year", false},    {"LinTab", "Year", true},  {"Table", "Year", true},
    {"Color", "Year", true},      {"All", "Year", true},
    // The forecast period is always drawn as LinTab.
    {"LinTab", "Forecast", true},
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
            // The page's top line: title, version, date, time, sunrise and
            // the devices link.
            expectWhole(QStringLiteral("table[summary='Logo Bar']"), 4);
            if (c.statistics) {
                const QJsonObject cells = js(QLatin1String(kStatisticsCells) + QStringLiteral("(%1)").arg(width)).toObject();
                EXPECT_GE(cells.value("cells").toInt(), 15) << "the statistics are missing";
                EXPECT_EQ(joined(cells.value("out")), QString());
            }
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
