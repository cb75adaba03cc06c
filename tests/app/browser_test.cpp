// The running program seen from headless Chromium: the device list with its
// status icons, and static files that must stay out of reach.
#include "support/browser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using browsertest::Browser;
using browsertest::ServiceUnderTest;

namespace {

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Browser::executable().isEmpty())
            GTEST_SKIP() << Browser::missingMessage().toStdString();
    }
    void startBoth(const std::function<void(const QString &)> &prepare = {})
    {
        ASSERT_TRUE(m_service.start(prepare)) << m_service.error().toStdString();
        ASSERT_TRUE(m_browser.start()) << m_browser.error().toStdString();
    }

    ServiceUnderTest m_service;
    Browser m_browser;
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
    for (int attempt = 0; attempt < 30 && temperatures < 3; ++attempt) {
        ASSERT_TRUE(m_browser.navigate(m_service.url("/stat"))) << m_browser.error().toStdString();
        page = m_browser.dom();
        temperatures = m_browser.evaluate("document.querySelectorAll(\"img[src*='/temperatures/']\").length").toInt();
        if (temperatures < 3)
            browsertest::runFor(500); // the first bus cycle is still on its way
    }
    m_browser.screenshot("stat");
    ASSERT_GE(temperatures, 3) << page.toStdString();
    EXPECT_GE(m_browser.evaluate("document.querySelectorAll('tr').length").toInt(), 5);

    const QJsonArray images = m_browser.evaluate(kImages, 15000).toArray();
    ASSERT_FALSE(images.isEmpty());
    for (const QJsonValue &image : images) {
        const QJsonObject i = image.toObject();
        EXPECT_GT(i.value("width").toInt(), 0) << i.value("src").toString().toStdString();
    }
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

} // namespace
