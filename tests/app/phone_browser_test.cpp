// The service on a phone (390 x 844) with a year of history, in headless
// Chromium: every page the index, the plug-in's link bar and the events
// list lead to, and the chart's frame page of the trends page, has one
// viewport (not two), never scrolls the page sideways, shows its
// text at 14 px or more and its controls 40 px tall or more; on /stat every
// device's String (a table of its own inside the cell) stays visible, and
// on /events no word wraps inside itself, at 390 px and at 1280 px; Run now
// answers with a line and Delete asks first.
// "Trend-Default" from the host's bar reaches the trends page with its group
// at a second address signed in, at 127.0.0.1 and over TLS. Screenshots of
// every page at both widths go to build/tests/screenshots/ for review.
#include "app/pagebrowser.h"
#include "app/trendsroot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using pagetest::PageBrowserTest;
using trendsroot::TrendsRoot;

// What keeps a page from reading on a phone: no viewport (or more than one), a page wider
// than the screen, visible text under 14 px, a control (link, button,
// field, the Menu button) under 40 px tall; a check box counts by its own
// box (22 px and more) or its label.
const char *const kPhoneProblems = R"JS((() => {
  const out = [];
  const viewports = document.querySelectorAll('meta[name=viewport]').length;
  if (viewports !== 1) out.push(viewports ? viewports + ' viewports' : 'no viewport');
  const wide = document.documentElement.scrollWidth;
  if (wide > innerWidth + 1) out.push('the page is ' + wide + ' px wide on a ' + innerWidth + ' px screen');
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.textContent.trim() || !n.parentElement.getClientRects().length) continue;
    const size = parseFloat(getComputedStyle(n.parentElement).fontSize);
    if (size < 14) out.push('text of ' + size + ' px: "' + n.textContent.trim().slice(0, 40) + '"');
  }
  for (const e of document.querySelectorAll('a[href], button, select, input:not([type=hidden]), textarea, summary')) {
    if (!e.getClientRects().length) continue;
    const h = e.getBoundingClientRect().height;
    const box = e.type === 'checkbox' || e.type === 'radio';
    const label = box && e.closest('label');
    if (box ? (h < 21.5 && !(label && label.getBoundingClientRect().height >= 39.5)) : h < 39.5)
      out.push('control of ' + Math.round(h) + ' px: ' + e.tagName.toLowerCase() + ' "' +
          (e.innerText || e.value || e.name || '').trim().slice(0, 40) + '"');
  }
  return [...new Set(out)];
})())JS";

// The words of the events table that run over more than one line.
const char *const kSplitWords = R"JS((() => {
  const out = [];
  const walker = document.createTreeWalker(document.getElementById('events'), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    for (const m of n.textContent.matchAll(/\S+/g)) {
      const r = document.createRange();
      r.setStart(n, m.index);
      r.setEnd(n, m.index + m[0].length);
      const lines = new Set([...r.getClientRects()].filter(x => x.width > 0).map(x => Math.round(x.top)));
      if (lines.size > 1) out.push(m[0]);
    }
  }
  return out;
})())JS";

// Links of the page to pages of this server worth a visit: no document
// (Help's PDF), no group link (it posts on at once) and no anchor.
const char *const kPageLinks = R"JS([...document.links]
  .filter(a => a.origin === location.origin && !a.hash && !/\.pdf$/i.test(a.pathname) && !/[?&]Link=/i.test(a.search)
      && !/Page=help/i.test(a.search))
  .map(a => a.pathname + a.search))JS";

std::string lines(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out.join(QLatin1Char('\n')).toStdString();
}

QStringList texts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// A device String as the plug-in writes it: a small table of an icon and
// the value, inside the /stat cell.
QString deviceString(const QString &value)
{
    return QStringLiteral("<table><td><img alt='Value' src='/images/sensors/blank3.gif' height='25' width='25'></td>"
                          "<td valign='middle' align='left'><font color='#000000'>%1</font></td></table>")
        .arg(value);
}

const QStringList kShownValues = {QStringLiteral("46.4\u00B0F"), QStringLiteral("21.0\u00B0C"), QStringLiteral("2.33 inHg"),
                                  QStringLiteral("Running at 32.4 gal/hr")};

class PhoneBrowserTest : public PageBrowserTest
{
protected:
    void setWidth(int px)
    {
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", px}, {"height", px > 600 ? 800 : 844}, {"deviceScaleFactor", 1},
                                   {"mobile", px <= 600}});
    }
    QStringList linksOf(const QString &path)
    {
        EXPECT_TRUE(m_browser.navigate(m_service.url(path))) << path.toStdString();
        return texts(js(QLatin1String(kPageLinks)));
    }
    void TearDown() override
    {
        if (HasFailure() && !IsSkipped())
            std::cerr << hostLog().toStdString();
    }
};

// The year of history on the trends fixture, the demo's events and a String
// for every device.
void prepareYear(const QString &root)
{
    const QByteArray events = browsertest::readBytes(root + QStringLiteral("/Config/events.json"));
    TrendsRoot(QDateTime::currentDateTime(), TrendsRoot::kYear).write(root);
    browsertest::writeBytes(root + QStringLiteral("/Config/events.json"), events);
    const QString path = root + QStringLiteral("/Config/devices.json");
    QJsonArray devices = QJsonDocument::fromJson(browsertest::readBytes(path)).array();
    for (qsizetype i = 0; i < devices.size(); ++i) {
        QJsonObject d = devices.at(i).toObject();
        d.insert(QStringLiteral("string"), deviceString(kShownValues.at(i % kShownValues.size())));
        devices.replace(i, d);
    }
    browsertest::writeBytes(path, QJsonDocument(devices).toJson());
}

TEST_F(PhoneBrowserTest, EveryPageReadsOnAPhone)
{
    startBoth(prepareYear);
    // The pages: the index, what it links to, the plug-in's link bar (on the
    // trends page) and the events list's own pages, and the plug-in's pages
    // the menu and the trends page open.
    QStringList pages{QStringLiteral("/"), QStringLiteral("/Temperature.asp"), QStringLiteral("/TemperatureGroup.asp"),
                      QStringLiteral("/Forecast.asp")};
    const auto add = [&](const QStringList &found) {
        for (const QString &p : found) {
            if (!pages.contains(p))
                pages << p;
        }
    };
    add(linksOf(QStringLiteral("/")));
    add(linksOf(QStringLiteral("/Temperature.asp")));
    // The chart's own page, which the trends page shows in a frame.
    add(texts(js("[...document.querySelectorAll('iframe[src]')].map(f => new URL(f.src))"
                 ".filter(u => u.origin === location.origin).map(u => u.pathname)")));
    add(linksOf(QStringLiteral("/events")));
    for (const char *expected : {"/stat", "/events", "/Temperature.asp?Page=sensor", "/Temperature.asp?Page=group",
                                 "/Temperature.asp?Page=weather", "/events/edit"})
        EXPECT_TRUE(pages.contains(QLatin1String(expected))) << expected << " not reached: " << pages.join(' ').toStdString();
    EXPECT_FALSE(pages.filter(QRegularExpression(QStringLiteral("^/Vorl/.+\\.html$"))).isEmpty())
        << "no chart frame page: " << pages.join(' ').toStdString();

    for (const int width : {1280, 390}) {
        setWidth(width);
        for (const QString &path : pages) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 px").arg(path).arg(width).toStdString());
            ASSERT_TRUE(m_browser.navigate(m_service.url(path))) << m_browser.error().toStdString();
            QString name = path.mid(1);
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
            m_browser.screenshot(QStringLiteral("phone-%1-%2").arg(name.isEmpty() ? QStringLiteral("index") : name).arg(width));
            if (width < 600) {
                EXPECT_EQ(lines(js(QLatin1String(kPhoneProblems))), "");
            } else {
                // At a desktop's width the pages stay as wide as the screen too.
                EXPECT_TRUE(js("document.documentElement.scrollWidth <= innerWidth + 1").toBool());
            }
            if (path == QLatin1String("/events")) {
                EXPECT_EQ(lines(js(QLatin1String(kSplitWords))), "");
            }
            if (path == QLatin1String("/stat")) {
                // Every device's String shows its text (the inner table's row too).
                const QStringList shown = texts(js(
                    "[...document.querySelectorAll('#devices > tbody > tr:not(.head) > td[data-label=String]')]"
                    ".filter(td => td.querySelector('table')).map(td => td.innerText.trim())"));
                EXPECT_GE(shown.size(), kShownValues.size());
                for (const QString &s : shown) {
                    EXPECT_FALSE(s.isEmpty()) << "a String shows nothing";
                }
                for (const QString &v : kShownValues) {
                    EXPECT_TRUE(shown.contains(v)) << v.toStdString();
                }
            }
        }
    }
    // On a phone the host's bar shows Home, Devices, Events and one Menu
    // button, which opens the plug-in's items.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/stat")));
    const QString visibleBar = QStringLiteral(
        "[...document.querySelectorAll('nav.hostbar a, nav.hostbar button, nav.hostbar summary')]"
        ".filter(e => e.checkVisibility()).map(e => e.innerText.trim())");
    EXPECT_EQ(texts(js(visibleBar)), (QStringList{"Home", "Devices", "Events", "Menu"}));
    m_browser.click(QStringLiteral("nav.hostbar summary"));
    EXPECT_TRUE(waitForPage(visibleBar + QStringLiteral(".includes('Trend-Default')")));
    expectNoPageErrors();
}

// On /events Run now answers with a line, and Delete asks in place first:
// only its "Yes, delete" removes the event, and the list then says so.
TEST_F(PhoneBrowserTest, RunNowAnswersAndDeletionAsksFirst)
{
    startBoth();
    setWidth(390);
    ASSERT_TRUE(m_browser.navigate(m_service.url("/events")));
    clickAndWait(QStringLiteral("form[action='/events/run'] button"));
    EXPECT_EQ(text("document.getElementById('answer').innerText"), "Event \"Boiler hot\" started.");
    m_browser.click(QStringLiteral("details.confirm summary"));
    ASSERT_TRUE(waitForPage(QStringLiteral("document.querySelector('details.confirm').open")));
    EXPECT_EQ(js("document.querySelectorAll('tr.event').length").toInt(), 1); // opening the question deletes nothing
    m_browser.screenshot(QStringLiteral("phone-events-delete-question-390"));
    clickAndWait(QStringLiteral("details.confirm button"));
    EXPECT_EQ(text("document.getElementById('answer').innerText"), "Event \"Boiler hot\" deleted.");
    EXPECT_EQ(js("document.querySelectorAll('tr.event').length").toInt(), 0);
    expectNoPageErrors();
}

// Without a display "Setup Form" cannot open its window: the index says so.
TEST_F(PhoneBrowserTest, AWindowItemWithoutADisplayIsExplainedOnTheIndex)
{
    startBoth();
    ASSERT_TRUE(m_browser.navigate(m_service.url("/")));
    ASSERT_TRUE(js(R"JS((() => { const b = [...document.querySelectorAll("form[action='/selectmenu'] button")]
        .find(b => b.textContent === 'Vorlanta: Setup Form'); if (b) b.id = 'pick'; return !!b; })())JS").toBool());
    clickAndWait(QStringLiteral("#pick"));
    EXPECT_EQ(text("location.pathname"), "/");
    EXPECT_TRUE(text("document.getElementById('answer') ? document.getElementById('answer').innerText : ''")
                    .contains("\"Setup Form\" could not open"))
        << m_browser.dom().toStdString();
    // Only a menu entry is ever named.
    ASSERT_TRUE(m_browser.navigate(m_service.url("/?nowindow=Your%20account%20is%20locked")));
    EXPECT_FALSE(js("!!document.getElementById('answer')").toBool());
}

const QByteArray kPassword = "a long enough password";

// Adds the web user jane to a root before the program starts (a root that
// listens on every address must have one).
void addJane(const QString &root)
{
    QProcess add;
    add.start(browsertest::ServiceUnderTest::programPath(),
              {QStringLiteral("--root"), root, QStringLiteral("--add-user"), QStringLiteral("jane")});
    ASSERT_TRUE(add.waitForStarted());
    add.write(kPassword + "\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(30000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
}

// "Trend-Default" from the host's bar: the menu page posts back to the
// address and scheme the browser uses, and the trends page shows the group.
class TrendMenuBrowserTest : public PageBrowserTest
{
protected:
    void TearDown() override
    {
        if (HasFailure() && !IsSkipped())
            std::cerr << hostLog().toStdString();
    }
    void chooseTrendDefault(const QString &host, bool phone)
    {
        m_browser.call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                       QJsonObject{{"width", phone ? 390 : 1280}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", phone}});
        const QString start = m_service.url(QStringLiteral("/stat"), host);
        ASSERT_TRUE(m_browser.navigate(start)) << m_browser.error().toStdString();
        if (phone)
            m_browser.click(QStringLiteral("nav.hostbar summary"));
        ASSERT_TRUE(waitForPage(QStringLiteral(R"JS((() => { const b = [...document.querySelectorAll('nav.hostbar button')]
            .find(b => b.textContent === 'Trend-Default' && b.getClientRects().length); if (b) b.id = 'pick'; return !!b; })())JS")));
        m_browser.evaluate(QStringLiteral("window.oldPage = true"));
        m_browser.click(QStringLiteral("#pick"));
        ASSERT_TRUE(waitForPage(QStringLiteral("!window.oldPage && location.pathname === '/Temperature.asp' && "
                                               "document.readyState === 'complete' && !!document.TemperatureForm")))
            << text("location.href").toStdString() << "\n" << m_browser.dom().toStdString();
        EXPECT_EQ(QUrl(text("location.href")).host(), host);
        EXPECT_TRUE(text("document.referrer").endsWith("/Vorl/~qdzMenu.html")) << text("document.referrer").toStdString();
        EXPECT_EQ(text("document.TemperatureForm.elements['Group'].value"), "Default");
        m_browser.screenshot(QStringLiteral("phone-trend-default-%1").arg(phone ? 390 : 1280));
        EXPECT_FALSE(hostLog().contains("Cross-site")) << hostLog().toStdString();
    }
};

TEST_F(TrendMenuBrowserTest, FromASecondAddressSignedIn)
{
    ASSERT_TRUE(m_service.start([](const QString &root) {
        addJane(root);
        browsertest::writeText(root + QStringLiteral("/Config/settings.ini"), QStringLiteral("[Settings]\nListenAddress=0.0.0.0\n"));
    })) << m_service.error().toStdString();
    ASSERT_TRUE(m_browser.start()) << m_browser.error().toStdString();
    signInAs(QStringLiteral("jane"), kPassword);
    chooseTrendDefault(QStringLiteral("127.0.0.2"), false);
}

TEST_F(TrendMenuBrowserTest, AtTheLoopbackAddressAndByName)
{
    startBoth();
    chooseTrendDefault(QStringLiteral("127.0.0.1"), true);
    chooseTrendDefault(QStringLiteral("localhost"), false);
}

TEST_F(TrendMenuBrowserTest, OverTlsSignedIn)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    m_service.useHttps();
    ASSERT_TRUE(m_service.start([&](const QString &root) {
        QProcess make;
        make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", root + "/Config/tls.key", "-out",
                             root + "/Config/tls.crt"});
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
        addJane(root);
        browsertest::writeText(root + QStringLiteral("/Config/settings.ini"),
                               QStringLiteral("[Settings]\nListenAddress=127.0.0.1\nTlsCertificate=tls.crt\nTlsKey=tls.key\n"));
    })) << m_service.error().toStdString();
    ASSERT_TRUE(m_browser.start()) << m_browser.error().toStdString();
    m_browser.call(QStringLiteral("Security.setIgnoreCertificateErrors"), {{QStringLiteral("ignore"), true}});
    signInAs(QStringLiteral("jane"), kPassword);
    chooseTrendDefault(QStringLiteral("127.0.0.1"), true);
}

} // namespace
