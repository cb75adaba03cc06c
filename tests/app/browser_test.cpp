// The running program seen from headless Chromium: the device list with its
// status icons, static files that must stay out of reach, and the host's
// menu buttons.
#include "control/actionstatusdevice.h"
#include "core/plugincontext.h"
#include "sensors/statusstrings.h"
#include "app/browserfixture.h"
#include "platform/host/hosttestutil.h"
#include "support/fakehost.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using browsertest::Browser;
using browsertest::ServiceUnderTest;

namespace {

class BrowserTest : public browsertest::BrowserFixture
{
};

// Reloads /stat until every demo device shows a reading, then waits for
// each image to settle and returns [{src, width}] for all of them.
constexpr const char *kImages = R"JS(
Promise.all([...document.images].map(i => i.complete ? 0 :
    new Promise(r => { i.addEventListener('load', r); i.addEventListener('error', r); })))
  .then(() => [...document.images].map(i => ({src: i.src, width: i.naturalWidth})))
)JS";

TEST_F(BrowserTest, StatListsTheDemoDevicesAndEveryStatusIconLoads)
{
    startBoth();
    int temperatures = 0;
    QString page;
    for (int attempt = 0; attempt < 120 && temperatures < 3; ++attempt) {
        ASSERT_TRUE(m_browser.navigate(m_service.url("/stat"))) << m_browser.error().toStdString();
        page = m_browser.dom();
        temperatures = m_browser.evaluate("document.querySelectorAll(\"img[src*='/temperatures/']\").length").toInt();
        if (temperatures < 3)
            browsertest::runFor(500); // the first bus cycle is still on its way
    }
    m_browser.screenshot("stat");
    ASSERT_GE(temperatures, 3) << page.toStdString();
    EXPECT_GE(m_browser.evaluate("document.querySelectorAll('tr').length").toInt(), 5);

    const QJsonArray images = m_browser.evaluate(kImages, 60000).toArray();
    ASSERT_FALSE(images.isEmpty());
    for (const QJsonValue &image : images) {
        const QJsonObject i = image.toObject();
        EXPECT_GT(i.value("width").toInt(), 0) << i.value("src").toString().toStdString();
    }
}

// A page of every kind of status text the plug-in writes, made by the real
// routines: each type with values that pick each of its images.
QString everyStatusText()
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    ctx.HostCallback = &host;
    ctx.settings.UseHTML = true;
    // Readings of every kind; a wind direction is a compass name or whole
    // degrees, a thermostat is set within the range of the temperatures.
    const QStringList readings{"72.5", "-3.5", "-59", "200", "0", "0.00", "1.5", "-2.5", "ON", "OFF", "word"};
    QStringList directions{"xyz"};
    for (const char *compass : {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW",
                                "NW", "NNW"})
        directions << QString::fromLatin1(compass);
    for (int degrees = 0; degrees < 360; degrees += 45)
        directions << QString::number(degrees);
    QString html = "<!DOCTYPE html><html><body>\n";
    for (const float trend : {1.0f, 0.0f, -1.0f}) {
        ctx.sensors.BaroTrend = trend;
        for (int type = 0; type <= 35; ++type) {
            QStringList values = type == 1 ? directions : readings;
            if (type == 0 || type == 27)
                values << "250" << "-60";
            for (const QString &value : values)
                html += FormatHTML(ctx, type, value).value_or("FAILED") + "\n";
        }
    }
    host.addDevice("R1");
    host.setdevicestatus("R1", 2);
    html += FormatActionDevice(ctx, "10", "20", "R2", "15", "R1");
    host.setdevicestatus("R1", 3);
    html += FormatActionDevice(ctx, "10", "20", "R2", "15", "R1");
    html += FormatActionDevice(ctx, "", "", "R2", "15", "R1");
    // The page header's skip link and its spacer.
    html += "<img src='/images/cancel.gif'><img src='/images/blank.gif'>";
    return html + "</body></html>\n";
}

TEST_F(BrowserTest, EveryImageTheStatusTextsNameLoads)
{
    const QString html = everyStatusText();
    ASSERT_FALSE(html.contains("FAILED"));
    startBoth([&](const QString &root) {
        QDir().mkpath(root + "/HTML");
        QFile page(root + "/HTML/statustexts.htm");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(html.toUtf8());
    });
    ASSERT_TRUE(m_browser.navigate(m_service.url("/StatusTexts.HTM"))) << m_browser.error().toStdString();
    m_browser.screenshot("statustexts");
    const QJsonArray images = m_browser.evaluate(kImages, 60000).toArray();
    QStringList broken, seen;
    for (const QJsonValue &image : images) {
        const QJsonObject i = image.toObject();
        const QString src = i.value("src").toString();
        seen << src;
        // An image named after free text (a wind direction "xyz") has no file.
        if (i.value("width").toInt() == 0 && !src.endsWith("/xyz.gif"))
            broken << src;
    }
    seen.removeDuplicates();
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    EXPECT_GE(seen.size(), 60) << seen.join('\n').toStdString();
    for (const char *expected : {"/on.gif", "/images/sensors/ControlOn.gif", "/images/sensors/ControlInactive.gif",
                                 "/images/temperatures/_4.gif", "/images/sensors/falling.gif", "/images/weather/32.gif"})
        EXPECT_TRUE(seen.contains(m_service.url(expected))) << expected;
}

// The harness itself, on a page of its own served from HTML/: clicks,
// dialogs, page errors and failing scripts are seen by the test.
TEST_F(BrowserTest, TheHarnessClicksAndSeesDialogsAndErrors)
{
    startBoth([](const QString &root) {
        QDir().mkpath(root + "/HTML");
        QFile page(root + "/HTML/harness.htm");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><html><body><p id=out>idle</p>"
                   "<button id=go onclick=\"alert('hello'); document.getElementById('out').textContent = 'clicked';"
                   " setTimeout(() => { throw new Error('late failure'); }, 0); console.error('logged', 7);\">Go</button>"
                   "</body></html>");
    });
    ASSERT_TRUE(m_browser.navigate(m_service.url("/harness.htm"))) << m_browser.error().toStdString();
    EXPECT_EQ(m_browser.evaluate("document.getElementById('out').textContent").toString(), "idle");
    m_browser.click("#go");
    EXPECT_TRUE(m_browser.waitFor("document.getElementById('out').textContent === 'clicked'"));
    EXPECT_EQ(m_browser.dialogs(), QStringList{"hello"});
    // The late failure is reported by its own event, which a busy machine may
    // deliver after any answer the test asks for: wait for it.
    hosttest::runUntil([&] { return m_browser.pageErrors().size() >= 2; }, 60000);
    EXPECT_EQ(m_browser.pageErrors().size(), 2) << m_browser.pageErrors().join('\n').toStdString();
    EXPECT_TRUE(m_browser.pageErrors().join('\n').contains("late failure"));
    EXPECT_TRUE(m_browser.pageErrors().join('\n').contains("logged 7"));
    EXPECT_THROW(m_browser.evaluate("no_such_name.x"), std::runtime_error);
    EXPECT_THROW(m_browser.click("#missing"), std::runtime_error);
    EXPECT_TRUE(m_browser.dom().contains("<button id=\"go\""));
    const QString shot = m_browser.screenshot("harness");
    EXPECT_TRUE(QImage(shot).width() > 0);
}

TEST_F(BrowserTest, FilesOutsideHtmlAreNotFound)
{
    startBoth([](const QString &root) {
        QDir().mkpath(root + "/HTML");
        QFile::link(root + "/Config/Vorlanta.ini", root + "/HTML/leak.ini");
        QFile::link(root + "/Config", root + "/HTML/conf");
    });
    ASSERT_TRUE(m_browser.navigate(m_service.url("/"))) << m_browser.error().toStdString();
    // Each path as the page's script asks for it; the browser may tidy the
    // dot segments itself, which must lead nowhere either.
    const char *paths[] = {
        "/../Config/Vorlanta.ini", "/%2e%2e/Config/Vorlanta.ini", "/images/%2e%2e/%2e%2e/Config/Vorlanta.ini",
        "/images/..%2f..%2fConfig%2fVorlanta.ini", "/%252e%252e/Config/Vorlanta.ini", "/leak.ini",
        "/conf/Vorlanta.ini", "/images",
    };
    for (const char *p : paths) {
        const QJsonObject r = m_browser
                                  .evaluate(QStringLiteral("fetch('%1').then(async r => ({status: r.status, body: await r.text()}))")
                                                .arg(QLatin1String(p)))
                                  .toObject();
        EXPECT_EQ(r.value("status").toInt(), 404) << p;
        EXPECT_FALSE(r.value("body").toString().contains("DataCollectionInterval")) << p;
    }
    EXPECT_EQ(m_browser.evaluate("fetch('/Images/Sensors/on.GIF').then(r => r.status)").toInt(), 200);
}

// A menu entry's button on the host's index page: the plug-in's SelectMenu
// runs while the request waits and the browser lands on the page it opened.
TEST_F(BrowserTest, AMenuButtonOnTheIndexReachesSelectMenu)
{
    startBoth();
    ASSERT_TRUE(m_browser.navigate(m_service.url("/"))) << m_browser.error().toStdString();
    ASSERT_TRUE(m_browser.evaluate(R"JS(
        (() => { const b = [...document.querySelectorAll("form[action='/selectmenu'] button")]
                     .find(b => b.textContent === 'Vorlanta: Sensors');
                 if (b) b.id = 'pick'; return !!b; })())JS").toBool())
        << m_browser.dom().toStdString();
    m_browser.click("#pick");
    EXPECT_TRUE(m_browser.waitFor("location.pathname === '/Temperature.asp' && location.search === '?Page=sensor' "
                                  "&& document.readyState === 'complete'"));
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

} // namespace
