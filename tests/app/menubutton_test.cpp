// A menu entry of the plug-in, chosen with its button on the host's index
// page in headless Chromium, reaches the plug-in's SelectMenu after the
// browser has its answer.
#include "platform/host/hosttestutil.h"
#include "support/browser.h"

#include <gtest/gtest.h>

using browsertest::Browser;
using browsertest::ServiceUnderTest;

namespace {

TEST(MenuButtonTest, AButtonOnTheIndexPageReachesSelectMenu)
{
    if (Browser::executable().isEmpty())
        GTEST_SKIP() << Browser::missingMessage().toStdString();
    ServiceUnderTest service;
    Browser browser;
    ASSERT_TRUE(service.start()) << service.error().toStdString();
    ASSERT_TRUE(browser.start()) << browser.error().toStdString();
    ASSERT_TRUE(browser.navigate(service.url("/"))) << browser.error().toStdString();

    const QString button = "[...document.querySelectorAll('button')].find(b => b.textContent === 'Vorlanta: Sensors')";
    ASSERT_TRUE(browser.waitFor(button + " !== undefined")) << browser.dom().toStdString();
    browser.evaluate(button + ".click(); true");
    // The host answers with the index page again, then runs the entry: the
    // Sensors entry opens its page in a browser, which a service without a
    // display notes in the log.
    EXPECT_TRUE(browser.waitFor("document.readyState === 'complete' && location.pathname === '/'"));
    const QString log = service.root() + "/Data/host.log";
    EXPECT_TRUE(hosttest::runUntil([&] {
        const QByteArray text = hosttest::readFile(log);
        return text.contains("Open in a browser: ") && text.contains("Temperature.asp?Page=sensor");
    }, 10000)) << hosttest::readFile(log).right(2000).constData();
    EXPECT_TRUE(browser.pageErrors().isEmpty());
}

} // namespace
