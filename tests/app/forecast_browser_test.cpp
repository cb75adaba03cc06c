// The forecast page in headless Chromium against the running program on
// the demo root with a forecast table and an older sensor row made by the
// test: the link bar's Weather link shows the newest forecast row beside the
// boiler's present value, every image of the page loads, "View for" an
// earlier time shows that time's rows, and the configured city is shown as
// text.
#include "database/forecasttables.h"
#include "database/databaseconnection.h"
#include "core/plugincontext.h"
#include "pagebrowser.h"
#include "platform/database/session.h"
#include "web/trends/periods.h"
#include "support/fakehost.h"

#include <QDir>
#include <QRegularExpression>

using namespace pagetest;

namespace {

using dbaccess::ColumnType;

const QString kCity = QStringLiteral("Springfield <script>window.cityRan = 1</script>");

// A forecast list of 45 fields: weekdays 2..6 (Mon..Fri), then at 10..14
// the icons of the five days.
QString forecastList()
{
    QStringList f(45, QStringLiteral("0"));
    const char *icons[] = {"26", "27", "28", "30", "32"};
    for (int i = 0; i < 5; ++i) {
        f[i] = QString::number(i + 2);
        f[10 + i] = QString::fromLatin1(icons[i]);
    }
    return f.join(QLatin1Char('|'));
}

// A 1x1 GIF: the radar image the settings name.
QByteArray smallGif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
}

// The forecast table of the service's own layout with two rows, and the
// sensor table with one row logged on the morning of 12 December 2026
// (the service adds its other columns and rows of now).
void makeTables(const QString &root)
{
    FakeHost host(root);
    PluginContext ctx;
    ctx.hs = &host;
    ctx.HostCallback = &host;
    ctx.settings.UseDatabase = true;
    ctx.settings.UseForecast = true; // the day columns too
    QDir(root).mkpath(QStringLiteral("Data"));
    CreateForecastTable(ctx);
    dbaccess::Session s(vorlanta::db::ForecastDatabase(ctx));
    s.insertRows(QStringLiteral("Forecast"),
                 {"Time", "v_LastUp", "V_Temp", "vWindD", "vWindS", "vHumidity", "v_CIcon", "v_Forecast", "F1Max", "F1Min"},
                 {{"2026-12-12 08:00:00", "2026-12-12 08:00:00", 5050, "270", 1200, 8100, "26", forecastList(), 6000, 4000},
                  {"2026-12-12 14:00:00", "2026-12-12 14:00:00", 7250, "90", 300, 6400, "28", forecastList(), 7000, 5000}});
    s.exec(s.dialect().createTableSql({QStringLiteral("Temperature"),
                                       {{QStringLiteral("ID"), ColumnType::Identity, false},
                                        {QStringLiteral("SampleDate"), ColumnType::DateTime, true},
                                        {QStringLiteral("t7C0000063B11A228"), ColumnType::Integer, false}}}));
    s.insertRows(QStringLiteral("Temperature"), {"SampleDate", "t7C0000063B11A228"}, {{"2026-12-12 08:30:00", 15230}});
}

class ForecastBrowserTest : public PageBrowserTest
{
protected:
    void prepare(const QString &root)
    {
        makeTables(root);
        // The boiler R20 is the local temperature; a radar image of our own.
        writeFile(root + "/Config/qdzForecast.ini",
                  "[Forecast]\nCity=\"" + kCity.toUtf8() + "\"\nRadarURL=\"https://radar.example/ridge/ring.gif\"\n"
                  "BigRadarURL=\"https://radar.example/ridge/big.gif\"\n"
                  "LocalTemperatureDevice=\"R20\"\n");
        QDir(root).mkpath(QStringLiteral("HTML/Images/Weather"));
        writeFile(root + "/HTML/Images/Weather/ring.gif", smallGif());
        // A location (Denver): the page header shows sunrise and sunset.
        writeFile(root + "/Config/settings.ini", "[settings]\nLatitude=39.74\nLongitude=104.99\n");
    }
    // The text of the row of the current or local conditions image.
    QString conditions(const char *alt)
    {
        return text(QStringLiteral("document.querySelector(\"img[alt='%1']\")?.closest('tr')?.innerText.trim() ?? ''")
                        .arg(QLatin1String(alt)));
    }
    QString bodyText() { return text("document.body.innerText"); }
    // Every image of the page once settled: [{src, width, status}], the
    // status of the image's address asked again.
    QJsonArray images()
    {
        return js(R"JS(
            Promise.all([...document.images].map(i => i.complete ? 0 :
                new Promise(r => { i.addEventListener('load', r); i.addEventListener('error', r); })))
            .then(() => Promise.all([...document.images].map(async i =>
                ({src: i.src, width: i.naturalWidth, status: (await fetch(i.src)).status}))))
        )JS").toArray();
    }
};

TEST_F(ForecastBrowserTest, TheWeatherLinkShowsTheForecastRowAndViewForAnEarlierTime)
{
    startBoth([this](const QString &root) { prepare(root); });
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp?Page=group"))) << m_browser.error().toStdString();
    clickAndWait("a[href='/Temperature.asp?Page=weather']");
    EXPECT_TRUE(text("location.search").contains("Page=weather"));

    // The newest row: 72.5 F to the even neighbour, its icon and highs;
    // the boiler's present value beside it.
    EXPECT_EQ(conditions("Current Conditions"), QStringLiteral("72°F")) << m_browser.dom().toStdString();
    EXPECT_TRUE(js("!!document.querySelector(\"img[src$='/images/weather/28.gif']\")").toBool());
    EXPECT_TRUE(bodyText().contains("Wind(mph)\nE 3\n")) << bodyText().toStdString();
    EXPECT_TRUE(bodyText().contains("Hum(%)\n64\n"));
    EXPECT_TRUE(bodyText().contains("70°")) << bodyText().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?\\d+(\\.\\d+)?°F$")).match(conditions("Local Conditions")).hasMatch())
        << conditions("Local Conditions").toStdString();
    // The row's time in the service's short date form, half an hour on.
    const QString day = trends::ShortDateText(QLocale::system(), QDate(2026, 12, 12));
    EXPECT_EQ(text("document.querySelector('input[name=UpdateTime]').value"), day + " 2 PM");
    // The city as text: its script is neither an element nor run.
    EXPECT_TRUE(bodyText().contains(kCity)) << bodyText().toStdString();
    EXPECT_TRUE(js("typeof window.cityRan === 'undefined'").toBool());
    EXPECT_FALSE(m_browser.dom().contains("<script>window.cityRan"));
    // The radar image, linked to its web address.
    EXPECT_EQ(text("document.querySelector(\"img[src$='/Images/Weather/ring.gif']\")?.closest('a')?.href ?? ''"),
              QStringLiteral("https://radar.example/ridge/big.gif"));
    m_browser.screenshot("forecast-live");

    // Every image loads: the header's (sunrise and sunset too), the
    // conditions and the days' icons, the captions and the radar image.
    QStringList broken;
    const QJsonArray all = images();
    EXPECT_GE(all.size(), 15);
    for (const QJsonValue &v : all) {
        const QJsonObject i = v.toObject();
        if (i.value("width").toInt() == 0)
            broken << i.value("src").toString() + " " + QString::number(i.value("status").toInt());
    }
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();

    // View for the morning: the first rows at or after 8 AM.
    fill({{"UpdateTime", day + " 8 AM"}});
    clickAndWait("input[name=Update]");
    EXPECT_TRUE(text("location.search").contains("Page=weather")) << text("location.search").toStdString();
    EXPECT_TRUE(text("location.search").contains("Update=Select"));
    EXPECT_EQ(conditions("Current Conditions"), QStringLiteral("50°F")) << m_browser.dom().toStdString();
    EXPECT_EQ(conditions("Local Conditions"), QStringLiteral("152.3°F"));
    EXPECT_TRUE(js("!!document.querySelector(\"img[src$='/images/weather/26.gif']\")").toBool());
    EXPECT_TRUE(bodyText().contains("Wind(mph)\nW 12\n")) << bodyText().toStdString();
    EXPECT_TRUE(bodyText().contains("Hum(%)\n81\n"));
    EXPECT_TRUE(bodyText().contains("60°"));
    EXPECT_EQ(text("document.querySelector('input[name=UpdateTime]').value"), day + " 8 AM");
    m_browser.screenshot("forecast-morning");

    // A time that is no date: said on the page, which shows the newest
    // row; a log line; no query.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp?Page=weather&Update=Select&UpdateTime=%27%3B%20DROP")));
    EXPECT_EQ(text("document.getElementById('answer')?.innerText ?? ''"),
              QStringLiteral("View for: \"'; DROP\" is not a date and hour, so today's view is shown."));
    EXPECT_EQ(conditions("Current Conditions"), QStringLiteral("72°F"));
    EXPECT_TRUE(hostLog().contains(" ForecastASP:")) << hostLog().toStdString();
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// The words of the text below the elements a selector names that run over
// more than one line (a word broken inside itself), and how many words
// there are.
const char *const kSplitWords = R"JS(((selector) => {
  const out = [];
  let words = 0;
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.parentElement.getClientRects().length) continue;
      for (const m of n.textContent.matchAll(/\S+/g)) {
        ++words;
        const r = document.createRange();
        r.setStart(n, m.index);
        r.setEnd(n, m.index + m[0].length);
        const lines = new Set([...r.getClientRects()].filter(x => x.width > 0).map(x => Math.round(x.top)));
        if (lines.size > 1) out.push(m[0] + ' on ' + lines.size + ' lines');
      }
    }
  }
  return {words, out};
}))JS";

// The weather page on a phone and on a desktop: no word of its content
// breaks inside itself, the captions of the table of the web's and the
// local values ("Wind(mph)", "Baro(inHg)") included, and each cell of that
// table is seen across the screen.
TEST_F(ForecastBrowserTest, TheWebAndLocalValuesBreakNoWordOnAPhone)
{
    startBoth([this](const QString &root) { prepare(root); });
    // The table of the values: the one whose first cell reads "Web Loc".
    const QString table = QStringLiteral(
        "[...document.querySelectorAll('table')].filter(t => t.rows.length == 1 && t.rows[0].cells.length >= 5"
        " && /^\\s*Web\\s+Loc\\s*$/.test(t.rows[0].cells[0].innerText)).map(t => { t.classList.add('values'); return t; }).length");
    for (const int width : {390, 1280}) {
        SCOPED_TRACE(width);
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", width}, {"height", width > 600 ? 800 : 844}, {"deviceScaleFactor", 1},
                                   {"mobile", width <= 600}});
        ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp?Page=weather"))) << m_browser.error().toStdString();
        ASSERT_EQ(js(table).toInt(), 1) << m_browser.dom().toStdString();
        m_browser.screenshot(QStringLiteral("forecast-values-%1").arg(width));
        const QJsonObject split = js(QLatin1String(kSplitWords) + QStringLiteral("('table.tablecelloff')")).toObject();
        EXPECT_GE(split.value("words").toInt(), 12);
        QStringList words;
        for (const QJsonValue &w : split.value("out").toArray())
            words << w.toString();
        EXPECT_EQ(words.join(QLatin1Char('\n')), QString());
        // Each cell in view across without scrolling sideways: inside the
        // screen and inside every box around it that clips.
        const QString hidden = text(QStringLiteral(R"JS((() => {
            const out = [];
            for (const td of document.querySelectorAll('table.values td')) {
              const r = td.getBoundingClientRect();
              let left = 0, right = %1;
              for (let p = td.parentElement; p && p !== document.documentElement; p = p.parentElement) {
                if (getComputedStyle(p).overflowX === 'visible') continue;
                const q = p.getBoundingClientRect();
                left = Math.max(left, q.left); right = Math.min(right, q.right);
              }
              if (r.left < left - 1 || r.right > right + 1)
                out.push(td.innerText.replace(/\s+/g, ' ').trim() + ' at ' + Math.round(r.left) + '..' + Math.round(r.right));
            }
            return out.join('\n'); })())JS")
                                        .arg(width));
        EXPECT_EQ(hidden, QString());
    }
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// The texts of the page each with its colour, the colour of the ground it
// is drawn on (the first ancestor with a background of its own) and the
// contrast ratio of the two; the element is the innermost one holding text.
const char *const kReadability = R"JS(
    (() => {
        const rgb = c => (c.match(/[\d.]+/g) || []).map(Number);
        const ground = e => {
            for (; e; e = e.parentElement) {
                const c = rgb(getComputedStyle(e).backgroundColor);
                if (c.length == 3 || (c.length == 4 && c[3] > 0)) return c;
            }
            return [255, 255, 255];
        };
        const lum = c => {
            const l = c.slice(0, 3).map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
            return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
        };
        const holding = text => {
            const all = [...document.body.querySelectorAll('*')].filter(e => e.innerText && e.innerText.includes(text));
            return all.find(e => ![...e.children].some(c => c.innerText && c.innerText.includes(text)));
        };
        const row = label => [...document.querySelectorAll('tr')].find(r => r.cells[0]?.innerText.startsWith(label));
        const fonts = (label, least) =>
            [...(row(label)?.querySelectorAll('td font') || [])].slice(1).map((f, i) => [label + i, f, least]);
        // 4.5 for text, 3 for the red the settings give the highs: no
        // ground lets both the red highs and the black lows reach 4.5.
        const items = [
            ['city', holding('Springfield'), 4.5],
            ['view for', holding('View for'), 4.5],
            ['title', document.querySelector('.pagetitle'), 4.5],
            ['local temperature', document.querySelector("img[alt='Local Conditions']")?.closest('tr')?.querySelector('font'), 4.5],
            ['current temperature', document.querySelector("img[alt='Current Conditions']")?.closest('tr')?.querySelector('font'), 3],
            ...fonts('Low:', 4.5), ...fonts('High:', 3),
        ];
        return items.map(([what, e, least]) => {
            if (!e) return {what, missing: true};
            const fg = rgb(getComputedStyle(e).color), bg = ground(e);
            const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
            return {what, least, color: getComputedStyle(e).color, ground: bg.join(','), ratio: (a + 0.05) / (b + 0.05)};
        });
    })()
)JS";

// With the settings' defaults (black page, black lows) the forecast page is
// readable through the shipped style sheet, and the logo bar's time cell
// shows the time of the browser, ticking.
TEST_F(ForecastBrowserTest, TheShippedStyleSheetAndClockMakeThePageReadable)
{
    startBoth([this](const QString &root) { prepare(root); });
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp?Page=weather"))) << m_browser.error().toStdString();
    EXPECT_TRUE(js("[...document.styleSheets].some(s => /\\/StyleNoBody\\.css$/i.test(s.href) && s.cssRules.length > 5)")
                    .toBool());
    EXPECT_EQ(text("document.body.style.backgroundColor"), QStringLiteral("rgb(0, 0, 0)")); // the setting holds

    const QJsonArray texts = js(QLatin1String(kReadability)).toArray();
    EXPECT_GE(texts.size(), 15);
    for (const QJsonValue &v : texts) {
        const QJsonObject t = v.toObject();
        const std::string what = t.value("what").toString().toStdString();
        EXPECT_FALSE(t.value("missing").toBool()) << what;
        EXPECT_GE(t.value("ratio").toDouble(), t.value("least").toDouble())
            << what << ": " << t.value("color").toString().toStdString() << " on " << t.value("ground").toString().toStdString();
    }

    // The time cell: the clock script's cell, no missing-file marker.
    EXPECT_FALSE(text("document.body.innerText").contains("No File"));
    const QString first = text("document.querySelector('tr.logobar .logoclock')?.textContent ?? ''");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}(:\\d{2})?( ?[AP]M)?$")).match(first).hasMatch())
        << first.toStdString();
    EXPECT_TRUE(m_browser.waitFor(QStringLiteral("document.querySelector('tr.logobar .logoclock').textContent != %1")
                                      .arg(jsText(first)),
                                  60000))
        << "the time did not move on from " << first.toStdString();
    m_browser.screenshot("forecast-readable");
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

} // namespace
