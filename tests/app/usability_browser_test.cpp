// The pages as a person sees them, in headless Chromium at a desktop width
// (1280 px) and a phone's (390 px): on the host's pages and in the event
// forms no two label or control boxes overlap and no label runs out of the
// page; the host's pages keep text readable (14 px or more) and every link,
// button and field tappable (40 px or more); every image of every page
// loads; the index's menu buttons reach their pages; Help opens the guide.
// Screenshots of each page and width go to build/tests/screenshots/ for a
// person to review.
#include "app/browserfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using browsertest::Browser;
using browsertest::jsText;

// Boxes from the page: each fragment of every label and control (inline
// boxes wrap), pairs that are not nested and overlap by more than a pixel
// each way, boxes running out of the page's width, and labels whose text
// is wider than their own clipped box.
const char *const kLayoutProblems = R"JS((() => {
  const sel = 'a, button, select, input:not([type=hidden]), label, .label, h1, h2, th';
  const els = [...document.querySelectorAll(sel)].filter(e => e.getClientRects().length &&
      getComputedStyle(e).visibility !== 'hidden');
  const name = e => e.tagName.toLowerCase() + (e.name ? '[' + e.name + ']' : '') + ' "' +
      (e.innerText || e.value || '').trim().slice(0, 40) + '"';
  const width = document.documentElement.clientWidth;
  const out = [];
  const boxes = [];
  for (const e of els)
    for (const r of e.getClientRects())
      if (r.width > 0 && r.height > 0) boxes.push({e, r});
  for (let i = 0; i < boxes.length; ++i) {
    const a = boxes[i];
    if (a.r.left < -1 || a.r.right > width + 1)
      out.push('outside the page: ' + name(a.e) + ' ' + Math.round(a.r.left) + '..' + Math.round(a.r.right));
    for (let j = i + 1; j < boxes.length; ++j) {
      const b = boxes[j];
      if (a.e === b.e || a.e.contains(b.e) || b.e.contains(a.e)) continue;
      const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      if (w > 1 && h > 1) out.push('overlap: ' + name(a.e) + ' / ' + name(b.e));
    }
  }
  for (const e of els) {
    const s = getComputedStyle(e);
    if (s.display !== 'inline' && s.overflowX !== 'visible' && e.tagName !== 'SELECT' && e.tagName !== 'INPUT' &&
        e.scrollWidth > e.clientWidth + 1)
      out.push('clipped: ' + name(e));
  }
  return [...new Set(out)];
})())JS";

// Text under 14 px, and links, buttons and fields under 40 px tall (a check
// box counts by its label).
const char *const kPhoneProblems = R"JS((() => {
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent.trim() || !n.parentElement.getClientRects().length) continue;
    const size = parseFloat(getComputedStyle(n.parentElement).fontSize);
    if (size < 14) out.push('text of ' + size + ' px: "' + n.textContent.trim().slice(0, 40) + '"');
  }
  const targets = document.querySelectorAll('a, button, select, input:not([type=hidden])');
  for (const e of targets) {
    if (!e.getClientRects().length) continue;
    const t = e.type === 'checkbox' ? (e.closest('label') || e) : e;
    const h = t.getBoundingClientRect().height;
    if (h < 39.5) out.push('target of ' + Math.round(h) + ' px: ' + e.tagName.toLowerCase() + ' "' +
        (e.innerText || e.value || e.name || '').trim().slice(0, 40) + '"');
  }
  return [...new Set(out)];
})())JS";

// Images that did not load (after the page's load event every image has
// settled).
const char *const kBrokenImages =
    "[...document.images].filter(i => !i.complete || i.naturalWidth === 0).map(i => i.getAttribute('src'))";

// The texts of a JSON array, one a line (empty when all is well).
std::string strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out.join(QLatin1Char('\n')).toStdString();
}

QStringList list(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

struct Width
{
    int px;
    const char *name;
};
const Width kWidths[] = {{1280, "desktop"}, {390, "phone"}};

// The host's pages and the plug-in's, by a name for the screenshot.
struct Page
{
    const char *name;
    const char *path;
    bool host; // ours: layout and phone rules apply
};
const Page kPages[] = {
    {"index", "/", true},
    {"stat", "/stat", true},
    {"events", "/events", true},
    {"event-new", "/events/edit", true},
    {"event-boiler", "/events/edit?name=Boiler%20hot", true},
    {"trends", "/Temperature.asp", false},
    {"groups", "/Temperature.asp?Page=group", false},
    {"weather", "/Temperature.asp?Page=weather", false},
    {"setup-sensor", "/Temperature.asp?Page=sensor", false},
    {"setup-interface", "/Temperature.asp?Page=interface", false},
    {"setup-temp0x", "/Temperature.asp?Page=temp0x", false},
    {"setup-files", "/Temperature.asp?Page=files", false},
    {"setup-database", "/Temperature.asp?Page=database", false},
    {"setup-display", "/Temperature.asp?Page=display", false},
    {"setup-forecast", "/Temperature.asp?Page=forecast", false},
};

class UsabilityBrowserTest : public browsertest::BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        if (IsSkipped())
            return;
        startBoth();
    }

    void setWidth(int px)
    {
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", px}, {"height", px > 600 ? 800 : 844}, {"deviceScaleFactor", 1},
                                   {"mobile", px <= 600}});
    }
};

TEST_F(UsabilityBrowserTest, HostPagesAndEventFormsReadAtDesktopAndPhoneWidths)
{
    for (const Width &w : kWidths) {
        setWidth(w.px);
        for (const Page &p : kPages) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(QLatin1String(p.path)).arg(w.px).toStdString());
            ASSERT_TRUE(m_browser.navigate(m_service.url(QLatin1String(p.path)))) << m_browser.error().toStdString();
            m_browser.screenshot(QStringLiteral("page-%1-%2").arg(QLatin1String(p.name), QLatin1String(w.name)));
            EXPECT_EQ(strings(m_browser.evaluate(kBrokenImages)), "");
            if (!p.host)
                continue;
            EXPECT_TRUE(m_browser.evaluate("!!document.querySelector('meta[name=viewport]')").toBool());
            EXPECT_EQ(strings(m_browser.evaluate(kLayoutProblems)), "");
            if (w.px < 600) {
                EXPECT_EQ(strings(m_browser.evaluate(kPhoneProblems)), "");
            }
            EXPECT_TRUE(m_browser.evaluate("document.documentElement.scrollWidth <= innerWidth + 1").toBool());
        }
    }
    // The plug-in's pages carry the viewport through the host's header.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp?Page=sensor")));
    EXPECT_EQ(m_browser.evaluate("fetch('/favicon.ico').then(r => r.status + ' ' + r.headers.get('content-type'))").toString(),
              "200 image/x-icon");
    expectNoPageErrors();
}

// The event editor keeps the plug-in's order: rows from the top, each row
// from the left, whatever the width.
TEST_F(UsabilityBrowserTest, EventFormsKeepThePluginsOrderAtEveryWidth)
{
    const QString order = QStringLiteral(
        "[...document.querySelectorAll('.eventform')].map(f => [...f.querySelectorAll('.label, select, input, label')]"
        ".map(e => e.name || e.innerText.trim()).join('|'))");
    QStringList seen;
    for (const Width &w : kWidths) {
        setWidth(w.px);
        ASSERT_TRUE(m_browser.navigate(m_service.url("/events/edit?name=Boiler%20hot")));
        const QStringList forms = list(m_browser.evaluate(order));
        ASSERT_GE(forms.size(), 2); // the trigger and at least one action
        EXPECT_TRUE(forms.first().contains("t_")) << forms.first().toStdString();
        if (!seen.isEmpty()) {
            EXPECT_EQ(forms, seen);
        }
        seen = forms;
    }
}

// Every menu button of the index opens the page its entry names; the
// entries that open a window on the host's desktop stay on the index.
TEST_F(UsabilityBrowserTest, IndexMenuButtonsReachTheirPages)
{
    struct Case
    {
        const char *item;
        const char *path;
        const char *query;
    };
    const std::vector<Case> cases = {
        {"Sensors", "/Temperature.asp", "?Page=sensor"},     {"Interfaces", "/Temperature.asp", "?Page=interface"},
        {"Temp05/08", "/Temperature.asp", "?Page=temp0x"},   {"Database", "/Temperature.asp", "?Page=database"},
        {"Forecast", "/Temperature.asp", "?Page=forecast"},  {"Devices/Files", "/Temperature.asp", "?Page=files"},
        {"Display", "/Temperature.asp", "?Page=display"},    {"Weather", "/Temperature.asp", "?Page=weather"},
        {"Groups", "/Temperature.asp", "?Page=group"},       {"Trend", "/Temperature.asp", ""},
        {"Help", "/Help/Vorlanta/Vorlanta_Readme.pdf", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(m_browser.navigate(m_service.url("/")));
        // The form is posted as the button would; fetch follows the 303.
        const QJsonObject r = m_browser
                                  .evaluate(QStringLiteral(R"JS((() => {
            const b = [...document.querySelectorAll("form[action='/selectmenu'] button")]
                          .find(b => b.textContent === 'Vorlanta: ' + %1);
            if (!b) return {missing: true};
            return fetch('/selectmenu', {method: 'POST', body: new URLSearchParams(new FormData(b.form))})
                .then(r => ({url: r.url, status: r.status, type: r.headers.get('content-type')}));
        })())JS")
                                                .arg(jsText(QLatin1String(c.item))))
                                  .toObject();
        ASSERT_FALSE(r.value("missing").toBool());
        const QUrl url(r.value("url").toString());
        EXPECT_EQ(url.path(), QLatin1String(c.path));
        EXPECT_EQ(url.hasQuery() ? QLatin1Char('?') + url.query() : QString(), QLatin1String(c.query));
        EXPECT_EQ(r.value("status").toInt(), 200);
    }
    // A real click on one of them leaves the index for its page.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/")));
    ASSERT_TRUE(m_browser.evaluate(R"JS((() => { const b = [...document.querySelectorAll("form[action='/selectmenu'] button")]
        .find(b => b.textContent === 'Vorlanta: Groups'); if (b) b.id = 'pick'; return !!b; })())JS").toBool());
    m_browser.click("#pick");
    EXPECT_TRUE(waitForPage("location.search === '?Page=group' && document.readyState === 'complete'"));
    expectNoPageErrors();
}

// The Help link opens the user guide, printed from docs/user-guide.md.
TEST_F(UsabilityBrowserTest, HelpOpensTheGuide)
{
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp")));
    EXPECT_TRUE(m_browser.evaluate("[...document.links].some(a => a.getAttribute('href') === '/Temperature.asp?Page=help')")
                    .toBool());
    const QJsonObject r = m_browser
                              .evaluate("fetch('/Temperature.asp?Page=help').then(async r => ({url: r.url, status: r.status, "
                                        "type: r.headers.get('content-type'), head: (await r.text()).slice(0, 5)}))")
                              .toObject();
    EXPECT_EQ(QUrl(r.value("url").toString()).path(), "/Help/Vorlanta/Vorlanta_Readme.pdf");
    EXPECT_EQ(r.value("status").toInt(), 200);
    EXPECT_EQ(r.value("type").toString(), "application/pdf");
    EXPECT_EQ(r.value("head").toString(), "%PDF-");
}

// The sign-in answer (a user exists, the browser has no password) is one
// of our pages too. Chromium shows no body for a refused sign-in, so the
// answer's page is fetched and shown as it is.
TEST(UsabilitySignInTest, TheSignInAnswerReadsOnAPhone)
{
    if (Browser::executable().isEmpty())
        GTEST_SKIP() << Browser::missingMessage().toStdString();
    browsertest::ServiceUnderTest service;
    ASSERT_TRUE(service.start([](const QString &root) {
        QProcess add;
        add.start(browsertest::ServiceUnderTest::programPath(),
                  {QStringLiteral("--root"), root, QStringLiteral("--add-user"), QStringLiteral("jane")});
        ASSERT_TRUE(add.waitForStarted());
        add.write("a long enough password\n");
        add.closeWriteChannel();
        ASSERT_TRUE(add.waitForFinished(30000));
        ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    })) << service.error().toStdString();
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(service.url("/stat"))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(reply->isFinished()) << "no answer to /stat within 30 s";
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    const QByteArray page = reply->readAll();
    reply->deleteLater();
    Browser browser;
    ASSERT_TRUE(browser.start()) << browser.error().toStdString();
    for (const Width &w : kWidths) {
        browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                     QJsonObject{{"width", w.px}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", w.px <= 600}});
        ASSERT_TRUE(browser.navigate(QStringLiteral("data:text/html;charset=utf-8;base64,") + QString::fromLatin1(page.toBase64())));
        browser.screenshot(QStringLiteral("page-signin-%1").arg(QLatin1String(w.name)));
        EXPECT_TRUE(browser.evaluate("document.querySelector('h1').innerText.includes('401')").toBool());
        EXPECT_TRUE(browser.evaluate("!!document.querySelector('meta[name=viewport]')").toBool());
        EXPECT_EQ(strings(browser.evaluate(kLayoutProblems)), "");
        if (w.px < 600) {
            EXPECT_EQ(strings(browser.evaluate(kPhoneProblems)), "");
        }
    }
}

} // namespace
