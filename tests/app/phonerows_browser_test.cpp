// The plug-in's pages drawn as meant, in headless Chromium at a desktop's
// width (1280 px) and a phone's (390 px): every image given a width and a
// height is shown at its attributes' ratio (the mini graphs' bars and the
// on/off strips are small tiles stretched to their cells), on the groups
// and Sensors pages each row's name is in view together with each of the
// row's tick boxes, and after Draw the trends statistics show every sensor
// without sideways scrolling (on a phone one below the other). The pages a
// group's menu entry goes through carry a viewport. Every label and button
// of the setup pages is seen whole, and every list of the event editor
// shows its choice whole (on a desktop at least as wide as the plug-in
// asked).
#include "app/pagebrowser.h"
#include "app/trendsroot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using trendsroot::TrendsRoot;

// The part of an element a person sees: its box cut by every box around it
// that clips (a table scrolling in its own box) and by the window.
const char *const kSeenBox = R"JS(
window.seenBox = e => {
  const r = e.getBoundingClientRect();
  let left = r.left, right = r.right, top = r.top, bottom = r.bottom;
  for (let p = e.parentElement; p && p !== document.documentElement; p = p.parentElement) {
    const s = getComputedStyle(p);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const q = p.getBoundingClientRect();
    left = Math.max(left, q.left); right = Math.min(right, q.right);
    top = Math.max(top, q.top); bottom = Math.min(bottom, q.bottom);
  }
  left = Math.max(left, 0); right = Math.min(right, innerWidth);
  top = Math.max(top, 0); bottom = Math.min(bottom, innerHeight);
  return {width: Math.max(0, right - left), height: Math.max(0, bottom - top), full: r};
};
)JS";

// Every shown image with a width and a height attribute, once loaded,
// whose box is not of its attributes' ratio (one pixel of rounding allowed);
// and how many such images there are.
const char *const kStretchedImages = R"JS(
Promise.all([...document.images].map(i => i.complete ? 0 :
    new Promise(r => { i.addEventListener('load', r); i.addEventListener('error', r); })))
  .then(() => {
    const out = [];
    let sized = 0;
    for (const i of document.images) {
      const w = parseFloat(i.getAttribute('width')), h = parseFloat(i.getAttribute('height'));
      if (!(w > 0 && h > 0) || !i.getClientRects().length) continue;
      ++sized;
      const r = i.getBoundingClientRect();
      if (Math.abs(r.width * h - r.height * w) > Math.max(w, h) + 0.5)
        out.push(new URL(i.src).pathname + ' ' + w + 'x' + h + ' shown ' + Math.round(r.width) + 'x' + Math.round(r.height));
    }
    return {sized, stretched: [...new Set(out)]};
  })
)JS";

// For each tick box of the table rows that hold one: scrolled into view, is
// the row's name in view beside it, whole (or most of the screen's width of
// it)? nameOf(row) gives the row's name element.
const char *const kRowsOutOfView = R"JS(
((nameOf) => {
  const out = [];
  let boxes = 0;
  for (const tr of document.querySelectorAll('tr')) {
    const name = nameOf(tr);
    if (!name) continue;
    for (const box of tr.querySelectorAll('input[type=checkbox]')) {
      ++boxes;
      box.scrollIntoView({block: 'center', inline: 'nearest'});
      const b = seenBox(box), n = seenBox(name);
      const label = (name.value || name.innerText || '').trim();
      if (b.width < Math.min(b.full.width, 20) - 1 || b.height < 1)
        out.push('the box ' + box.name + ' cannot be seen');
      else if (n.width < Math.min(n.full.width, innerWidth * 0.8) - 1 || n.height < 1)
        out.push('"' + label + '" is out of view beside ' + box.name);
    }
  }
  return {boxes, out};
})
)JS";

// The statistics rows after Draw: each sensor's label (the cell of its
// include box) and whether it is seen whole without scrolling sideways.
const char *const kStatistics = R"JS((() => {
  document.scrollingElement.scrollTo(0, 0);
  for (const e of document.querySelectorAll('*')) if (e.scrollLeft) e.scrollLeft = 0;
  return [...document.querySelectorAll("input[type=checkbox][name^='Inc']")].map(box => {
    const cell = box.closest('td');
    const s = seenBox(cell);
    return {label: cell.innerText.trim(), left: Math.round(s.full.left),
            whole: s.width >= s.full.width - 1 && s.full.left >= -1 && s.full.right <= innerWidth + 1};
  });
})())JS";

// The visible part of an element's line, across: its box cut by every box
// around it that clips (at the scroll position it is at) and by the window.
// Then each text of the forms of the page and each button whose line runs
// past that part: a label cut at the edge of its box.
const char *const kCutLabels = R"JS((() => {
  const seenAcross = e => {
    let left = 0, right = innerWidth;
    for (let p = e; p && p !== document.documentElement; p = p.parentElement) {
      if (getComputedStyle(p).overflowX === 'visible') continue;
      const q = p.getBoundingClientRect();
      left = Math.max(left, q.left + p.clientLeft);
      right = Math.min(right, q.left + p.clientLeft + p.clientWidth);
    }
    return {left, right};
  };
  const out = [];
  const cut = (what, box, seen) => {
    if (box.width > 0 && (box.left < seen.left - 1 || box.right > seen.right + 1))
      out.push(what + ' at ' + Math.round(box.left) + '..' + Math.round(box.right) + ' px, seen ' +
          Math.round(seen.left) + '..' + Math.round(seen.right));
    return out.length;
  };
  let labels = 0;
  for (const form of document.forms) {
    const walker = document.createTreeWalker(form, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const e = n.parentElement;
      if (!n.textContent.trim() || !e.getClientRects().length || e.closest('select, option, script, style')) continue;
      ++labels;
      const r = document.createRange();
      r.selectNodeContents(n);
      const what = '"' + n.textContent.trim().replace(/\s+/g, ' ').slice(0, 60) + '"';
      const before = out.length;
      for (const line of r.getClientRects())
        if (cut(what, line, seenAcross(e)) > before) break;
    }
    for (const b of form.querySelectorAll('input[type=submit], input[type=button], button')) {
      if (!b.getClientRects().length) continue;
      ++labels;
      cut('the button "' + (b.value || b.innerText) + '"', b.getBoundingClientRect(), seenAcross(b.parentElement));
    }
  }
  return {labels, cut: out};
})())JS";

// On a desktop the setup pages keep their layout: every text box with a
// size is as wide as that size makes it, every row of a section table is
// a table row. What differs.
const char *const kDesktopSetupLayout = R"JS((() => {
  const out = [];
  for (const i of document.querySelectorAll('input[size]:not([type=hidden])')) {
    if (!i.getClientRects().length) continue;
    const own = i.cloneNode(false);
    own.style.cssText = 'width:auto!important;max-width:none!important;position:absolute;visibility:hidden';
    i.parentElement.appendChild(own);
    const w = i.getBoundingClientRect().width, natural = own.getBoundingClientRect().width;
    own.remove();
    if (Math.abs(w - natural) > 1) out.push(i.name + ' is ' + Math.round(w) + ' px wide, its size makes ' + Math.round(natural));
  }
  for (const tr of document.querySelectorAll('table[frame=box] tr'))
    if (getComputedStyle(tr).display !== 'table-row') out.push('a section row shown as ' + getComputedStyle(tr).display);
  return out;
})())JS";

// Every list of the event editor with each of its choices chosen in turn:
// how wide it is, how wide the choice alone needs it, how wide its row is,
// and the width the plug-in asked for (its style). The choice it had is
// chosen again at the end.
const char *const kEditorLists = R"JS((() => {
  const out = [];
  for (const s of document.querySelectorAll('.eventform select')) {
    const row = s.closest('.formrow'), rs = getComputedStyle(row);
    const rowWidth = row.clientWidth - parseFloat(rs.paddingLeft) - parseFloat(rs.paddingRight);
    const asked = /(\d+)px/.exec(s.getAttribute('style') || '');
    const had = s.selectedIndex;
    for (let i = 0; i < s.options.length; ++i) {
      s.selectedIndex = i;
      const alone = s.cloneNode(false);
      alone.appendChild(s.options[i].cloneNode(true));
      alone.style.cssText = 'width:auto!important;max-width:none;min-width:0;flex:none;position:absolute;visibility:hidden';
      s.parentElement.appendChild(alone);
      out.push({name: s.name, choice: s.options[i].text, width: s.getBoundingClientRect().width,
                needs: alone.getBoundingClientRect().width, row: rowWidth, asked: asked ? +asked[1] : 0});
      alone.remove();
    }
    s.selectedIndex = had;
  }
  return out;
})())JS";

// The setup pages by their Page value.
const char *const kSetupPages[] = {"sensor", "interface", "temp0x", "files", "database", "display", "forecast"};

class PhoneRowsBrowserTest : public pagetest::PageBrowserTest
{
protected:
    void setWidth(int px)
    {
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", px}, {"height", px > 600 ? 800 : 844}, {"deviceScaleFactor", 1},
                                   {"mobile", px <= 600}});
    }
    void open(const QString &path)
    {
        ASSERT_TRUE(m_browser.navigate(m_service.url(path))) << m_browser.error().toStdString();
        ASSERT_TRUE(waitForPage(QStringLiteral("document.readyState == 'complete'")));
        js(QLatin1String(kSeenBox));
    }
    static QString joined(const QJsonValue &v)
    {
        QStringList out;
        for (const QJsonValue &e : v.toArray())
            out << e.toString();
        return out.join(QLatin1Char('\n'));
    }
    // Every row holding a name (by nameOf, JavaScript) with each tick box
    // of the row: both in view at once.
    void expectNamesBesideTickBoxes(const QString &nameOf, int atLeast)
    {
        const QJsonObject r = js(QLatin1String(kRowsOutOfView) + QStringLiteral("(") + nameOf + QStringLiteral(")")).toObject();
        EXPECT_GE(r.value("boxes").toInt(), atLeast);
        EXPECT_EQ(joined(r.value("out")), QString());
    }
    void TearDown() override
    {
        if (HasFailure() && !IsSkipped())
            std::cerr << hostLog().toStdString();
    }
};

TEST_F(PhoneRowsBrowserTest, SizedImagesOfTheColourAndAllTrendsAreShownAtTheirAttributesRatio)
{
    TrendsRoot fixture;
    startBoth([&](const QString &root) { fixture.write(root); });
    for (const int width : {1280, 390}) {
        setWidth(width);
        for (const char *style : {"Color", "All"}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(QLatin1String(style)).arg(width).toStdString());
            open(QStringLiteral("/Temperature.asp"));
            fill({{QStringLiteral("GraphStyle"), QLatin1String(style)}, {QStringLiteral("Period"), QStringLiteral("Week")}});
            clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
            ASSERT_EQ(text("document.TemperatureForm.elements['GraphStyle'].value"), QLatin1String(style));
            m_browser.screenshot(QStringLiteral("phonerows-%1-%2").arg(QLatin1String(style)).arg(width));
            const QJsonObject r = js(QLatin1String(kStretchedImages)).toObject();
            EXPECT_GE(r.value("sized").toInt(), 10) << "the strips are missing";
            EXPECT_EQ(joined(r.value("stretched")), QString());
        }
    }
    expectNoPageErrors();
}

TEST_F(PhoneRowsBrowserTest, EachRowsNameIsInViewWithItsTickBoxesOnTheGroupsAndSensorsPages)
{
    startBoth();
    for (const int width : {1280, 390}) {
        setWidth(width);
        SCOPED_TRACE(QStringLiteral("at %1 px").arg(width).toStdString());
        // The groups page: a row per sensor, its name in the seventh cell.
        open(QStringLiteral("/Temperature.asp?Page=group"));
        m_browser.screenshot(QStringLiteral("phonerows-groups-%1").arg(width));
        expectNamesBesideTickBoxes(
            QStringLiteral("tr => tr.querySelector(\"input[type=checkbox][name^='S']\") && tr.cells.length > 6 ? tr.cells[6] : null"), 12);
        // The Sensors page: the name is the row's text box.
        open(QStringLiteral("/Temperature.asp?Page=sensor"));
        m_browser.screenshot(QStringLiteral("phonerows-sensors-%1").arg(width));
        expectNamesBesideTickBoxes(QStringLiteral("tr => tr.querySelector(\"input[name^='SensorName']\")"), 1);
    }
    expectNoPageErrors();
}

TEST_F(PhoneRowsBrowserTest, TheStatisticsAfterDrawShowEverySensorWithoutSidewaysScrolling)
{
    TrendsRoot fixture;
    startBoth([&](const QString &root) { fixture.write(root); });
    for (const int width : {1280, 390}) {
        setWidth(width);
        SCOPED_TRACE(QStringLiteral("at %1 px").arg(width).toStdString());
        open(QStringLiteral("/Temperature.asp"));
        clickAndWait(QStringLiteral("input[name=SelectOrUpdate]"));
        js(QLatin1String(kSeenBox));
        m_browser.screenshot(QStringLiteral("phonerows-statistics-%1").arg(width));
        const QJsonArray rows = js(QLatin1String(kStatistics)).toArray();
        QStringList labels, hidden;
        QSet<int> lefts;
        for (const QJsonValue &v : rows) {
            const QJsonObject r = v.toObject();
            labels << r.value("label").toString();
            lefts.insert(r.value("left").toInt());
            if (!r.value("whole").toBool())
                hidden << r.value("label").toString();
        }
        for (const trendsroot::Member &m : {trendsroot::Outside, trendsroot::Living, trendsroot::Humidity, trendsroot::Pump})
            EXPECT_TRUE(labels.contains(trendsroot::label(m))) << labels.join(" | ").toStdString();
        EXPECT_EQ(hidden.join(" | "), QString()) << "sensors out of view";
        if (width < 600) {
            EXPECT_EQ(lefts.size(), 1) << "not one column: " << labels.join(" | ").toStdString();
        }
        EXPECT_TRUE(js("document.documentElement.scrollWidth <= innerWidth + 1").toBool());
    }
    expectNoPageErrors();
}

TEST_F(PhoneRowsBrowserTest, EveryLabelAndButtonOfTheSetupPagesIsSeenWhole)
{
    startBoth();
    for (const int width : {1280, 390}) {
        setWidth(width);
        for (const char *page : kSetupPages) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(QLatin1String(page)).arg(width).toStdString());
            open(QStringLiteral("/Temperature.asp?Page=") + QLatin1String(page));
            m_browser.screenshot(QStringLiteral("phonerows-setup-%1-%2").arg(QLatin1String(page)).arg(width));
            const QJsonObject r = js(QLatin1String(kCutLabels)).toObject();
            EXPECT_GE(r.value("labels").toInt(), 10) << "the page's form is missing";
            EXPECT_EQ(joined(r.value("cut")), QString());
            EXPECT_TRUE(js("document.documentElement.scrollWidth <= innerWidth + 1").toBool());
            if (width > 640) {
                EXPECT_EQ(joined(js(QLatin1String(kDesktopSetupLayout))), QString());
            }
        }
    }
    expectNoPageErrors();
}

TEST_F(PhoneRowsBrowserTest, EveryListOfTheEventEditorShowsItsChoiceWhole)
{
    startBoth();
    for (const int width : {1280, 390}) {
        setWidth(width);
        SCOPED_TRACE(QStringLiteral("at %1 px").arg(width).toStdString());
        open(QStringLiteral("/events/edit"));
        m_browser.screenshot(QStringLiteral("phonerows-eventeditor-%1").arg(width));
        QSet<QString> lists;
        QStringList wrong;
        for (const QJsonValue &v : js(QLatin1String(kEditorLists)).toArray()) {
            const QJsonObject c = v.toObject();
            const double shown = c.value("width").toDouble(), needs = c.value("needs").toDouble(),
                         row = c.value("row").toDouble(), asked = c.value("asked").toDouble();
            const QString what = QStringLiteral("%1 \"%2\": %3 px wide, needs %4, row %5, asked %6")
                                     .arg(c.value("name").toString(), c.value("choice").toString())
                                     .arg(qRound(shown)).arg(qRound(needs)).arg(qRound(row)).arg(qRound(asked));
            lists.insert(c.value("name").toString());
            // A choice that fits the row is seen whole; a longer one has
            // the whole row. On a desktop a list is at least as wide as the
            // plug-in asked.
            if (needs > shown + 1 && (needs <= row || shown < row - 1))
                wrong << what;
            else if (width > 640 && shown < qMin(asked, row) - 1)
                wrong << what;
        }
        EXPECT_GE(lists.size(), 20) << "the trigger and action forms are missing";
        EXPECT_EQ(wrong.join(QLatin1Char('\n')), QString());
        EXPECT_TRUE(js("document.documentElement.scrollWidth <= innerWidth + 1").toBool());
    }
    expectNoPageErrors();
}

// The two pages a group's menu entry passes through on its way to the
// trends page post on at once; they still carry a viewport, so a phone
// does not draw them at a desktop's width meanwhile.
TEST_F(PhoneRowsBrowserTest, TheGroupLinkPagesCarryAViewport)
{
    startBoth();
    open(QStringLiteral("/stat"));
    const QString link = QStringLiteral("fetch('%1').then(r => r.text())");
    const QString linkPage = js(link.arg(QStringLiteral("/Temperature.asp?Link=Default"))).toString();
    EXPECT_TRUE(linkPage.contains(QStringLiteral("name=\"viewport\""))) << linkPage.toStdString();
    EXPECT_TRUE(linkPage.contains(QStringLiteral("value='Default'"))) << linkPage.toStdString();
    // The menu page is written when a group's menu entry is chosen.
    const int status = js("fetch('/selectmenu', {method: 'POST', redirect: 'manual', body: new URLSearchParams("
                          "{plugin: 'Vorlanta', item: 'Trend-Default'})}).then(r => r.status)")
                           .toInt();
    EXPECT_EQ(status, 0) << "no redirect";
    const QString menuPage = js(link.arg(QStringLiteral("/Vorl/~qdzMenu.html"))).toString();
    EXPECT_TRUE(menuPage.contains(QStringLiteral("name=\"viewport\""))) << menuPage.toStdString();
    EXPECT_TRUE(menuPage.contains(QStringLiteral("value='Default'"))) << menuPage.toStdString();
}

} // namespace
