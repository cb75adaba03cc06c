// The statistics table of a big group (16 sensors with long names, four of
// them 1-Wire addresses, a thermometer reading 140.0, relays on "18:47/h")
// on a phone (390 px) and in windows just wider than a phone (641 to 712
// px) in headless Chromium, in every style that shows it, and LinSel's
// include boxes of the group: the page never scrolls sideways, and every
// row's name and its four values (Now, Avg, Min, Max), and every box with
// its whole name, lie on the screen.
#include "app/pagebrowser.h"
#include "app/trendsroot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using trendsroot::TrendsRoot;

constexpr int kPhone = 390;

// Each statistics row (a row holding an include box): its name cell and the
// four value cells after it, each as its text and its left and right edge
// on the screen (scrolled to the top left).
// Each include box's cell: its text and the left and right edge of what it
// shows (its contents, also where they run out of the cell), on the screen
// scrolled to the top left.
const char *const kBoxCells = R"JS((() => {
  document.scrollingElement.scrollTo(0, 0);
  for (const e of document.querySelectorAll('*')) if (e.scrollLeft) e.scrollLeft = 0;
  return [...document.querySelectorAll("input[type=checkbox][name^='Inc']")].map(box => {
    const td = box.closest('td');
    const range = document.createRange();
    range.selectNodeContents(td);
    const c = range.getBoundingClientRect(), r = td.getBoundingClientRect();
    return {text: td.innerText.trim(), left: Math.min(c.left, r.left), right: Math.max(c.right, r.right)};
  });
})())JS";

const char *const kStatisticsRows = R"JS((() => {
  document.scrollingElement.scrollTo(0, 0);
  for (const e of document.querySelectorAll('*')) if (e.scrollLeft) e.scrollLeft = 0;
  return [...document.querySelectorAll("input[type=checkbox][name^='Inc']")].map(box => {
    const td = box.closest('td');
    const cells = [...td.parentElement.cells];
    const at = cells.indexOf(td);
    return cells.slice(at, at + 5).map(c => {
      const r = c.getBoundingClientRect();
      return {text: c.innerText.trim(), left: r.left, right: r.right};
    });
  });
})())JS";

class BigStatisticsBrowserTest : public pagetest::PageBrowserTest
{
protected:
    void TearDown() override
    {
        if (HasFailure() && !IsSkipped())
            std::cerr << hostLog().right(3000).toStdString();
    }
    // Sets the trends form's fields without their change handlers and
    // presses Draw, waiting for the page it leads to.
    void draw(const QString &group, const QString &style, const QString &period)
    {
        ASSERT_TRUE(leadsToNewPage([&] {
            m_browser.evaluate(QStringLiteral("(() => { const f = document.TemperatureForm; f.elements['Group'].value = %1;"
                                              " f.elements['GraphStyle'].value = %2; f.elements['Period'].value = %3; })()")
                                   .arg(browsertest::jsText(group), browsertest::jsText(style), browsertest::jsText(period)));
            m_browser.click(QStringLiteral("input[name=SelectOrUpdate]"));
        })) << style.toStdString();
    }
    // The page at `width` (a phone's screen, or a window), the group
    // drawn in each style that shows its statistics: the page does not
    // scroll sideways, and every row's name and four values lie on it.
    void expectEveryValueOnScreen(int width, bool mobile)
    {
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", width}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
        ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
        // The group first (its own style), then each style that shows the
        // statistics.
        ASSERT_NO_FATAL_FAILURE(draw(QStringLiteral("Big"), QStringLiteral("LinTab"), QStringLiteral("24Hour")));
        ASSERT_EQ(text("document.TemperatureForm.elements['Group'].value"), QStringLiteral("Big"));
        for (const char *style : {"LinTab", "Table", "Color", "All"}) {
            SCOPED_TRACE(style);
            ASSERT_NO_FATAL_FAILURE(draw(QStringLiteral("Big"), QLatin1String(style), QStringLiteral("24Hour")));
            ASSERT_EQ(text("document.TemperatureForm.elements['GraphStyle'].value"), QLatin1String(style));
            m_browser.screenshot(QStringLiteral("bigstats-%1-%2").arg(QLatin1String(style)).arg(width));
            EXPECT_EQ(js("innerWidth").toInt(), width);
            EXPECT_LE(js("document.documentElement.scrollWidth").toInt(), width) << "the page scrolls sideways";
            const QJsonArray rows = js(QLatin1String(kStatisticsRows)).toArray();
            ASSERT_EQ(rows.size(), TrendsRoot::BigGroupSize);
            QStringList shown;
            QStringList off;
            for (const QJsonValue &row : rows) {
                const QJsonArray cells = row.toArray();
                ASSERT_EQ(cells.size(), 5);
                for (const QJsonValue &v : cells) {
                    const QJsonObject c = v.toObject();
                    shown << c.value("text").toString();
                    if (c.value("left").toDouble() < -1 || c.value("right").toDouble() > width + 1)
                        off << QStringLiteral("\"%1\" at %2..%3 px (row %4)")
                                   .arg(c.value("text").toString())
                                   .arg(c.value("left").toDouble())
                                   .arg(c.value("right").toDouble())
                                   .arg(cells.at(0).toObject().value("text").toString());
                }
            }
            // The widest values are there, and every cell is on the screen.
            EXPECT_TRUE(shown.contains(QStringLiteral("140.0"))) << shown.join(" | ").toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("18:47/h"))) << shown.join(" | ").toStdString();
            EXPECT_EQ(off.join(u'\n'), QString());
        }
    }
};

// LinSel's include boxes of the group, on a phone and in windows just
// wider than one: four names a row, some of them 1-Wire addresses that
// cannot wrap, are wider than such a window; every box and its whole name
// lie on the screen, and the page does not scroll sideways.
TEST_F(BigStatisticsBrowserTest, EveryIncludeBoxOfASixteenSensorGroupFitsTheWindowInLinSel)
{
    TrendsRoot fixture;
    fixture.addBigGroup();
    startBoth([&](const QString &root) { fixture.write(root); });
    for (const int width : {kPhone, 641, 660, 700, 712}) {
        SCOPED_TRACE(width);
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", width}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", width == kPhone}});
        ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp"))));
        // The group first (it comes in its own style), then LinSel.
        ASSERT_NO_FATAL_FAILURE(draw(QStringLiteral("Big"), QStringLiteral("LinTab"), QStringLiteral("24Hour")));
        ASSERT_NO_FATAL_FAILURE(draw(QStringLiteral("Big"), QStringLiteral("LinSel"), QStringLiteral("24Hour")));
        ASSERT_EQ(text("document.TemperatureForm.elements['GraphStyle'].value"), QStringLiteral("LinSel"));
        m_browser.screenshot(QStringLiteral("bigstats-LinSel-%1").arg(width));
        EXPECT_EQ(js("innerWidth").toInt(), width);
        // What is seen across: the window less a scroll bar down its side.
        const int seen = js("document.documentElement.clientWidth").toInt();
        EXPECT_LE(js("document.documentElement.scrollWidth").toInt(), seen) << "the page scrolls sideways";
        const QJsonArray cells = js(QLatin1String(kBoxCells)).toArray();
        ASSERT_EQ(cells.size(), TrendsRoot::BigGroupSize);
        QStringList off;
        for (const QJsonValue &v : cells) {
            const QJsonObject c = v.toObject();
            if (c.value("left").toDouble() < -1 || c.value("right").toDouble() > seen + 1)
                off << QStringLiteral("\"%1\" at %2..%3 px")
                           .arg(c.value("text").toString())
                           .arg(c.value("left").toDouble())
                           .arg(c.value("right").toDouble());
        }
        EXPECT_EQ(off.join(u'\n'), QString());
    }
    expectNoPageErrors();
}

TEST_F(BigStatisticsBrowserTest, EveryValueOfASixteenSensorGroupIsOnAPhoneScreen)
{
    TrendsRoot fixture;
    fixture.addBigGroup();
    startBoth([&](const QString &root) { fixture.write(root); });
    ASSERT_NO_FATAL_FAILURE(expectEveryValueOnScreen(kPhone, true));
    expectNoPageErrors();
}

// Windows just wider than a phone, where the page is laid out as on a
// desktop but a two-block table of long names is wider than the window.
TEST_F(BigStatisticsBrowserTest, EveryValueOfASixteenSensorGroupIsInANarrowWindow)
{
    TrendsRoot fixture;
    fixture.addBigGroup();
    startBoth([&](const QString &root) { fixture.write(root); });
    for (int width : {641, 660, 700}) {
        SCOPED_TRACE(width);
        ASSERT_NO_FATAL_FAILURE(expectEveryValueOnScreen(width, false));
    }
    expectNoPageErrors();
}

} // namespace
