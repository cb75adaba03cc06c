/*
 * Checks the objects built by makeWebServices: two link objects that answer with a small redirect
 * page, and the registration of pages with the host. The first test compares GenPage's answer for
 * several requests with a fixed text. The second goes the host's way: RegisterPages fills the
 * host's map of paths, and HandlePage is called on what is found there.
 */
#include "core/plugincontext.h"
#include "pagefakes.h"
#include "support/fakehost.h"
#include "core/services/webservices.h"
#include "web/pages/mainpages.h"

#include <gtest/gtest.h>

namespace {

const QString kTrend = QStringLiteral(
    "<HTML><BODY onload=\"window.parent.location.href='/Temperature.asp?Page=trend'\"></BODY></HTML>");
const QString kInterface = QStringLiteral(
    "<HTML><BODY onload=\"window.parent.location.href='/Temperature.asp?Page=interface'\"></BODY></HTML>");

TEST(WebLinks, BothObjectsRedirectTheParentWindowWhateverIsPosted)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    auto web = makeWebServices(ctx);
    FakeRequest plain;
    FakeRequest posted;
    // Characters with a meaning in form data and a null value must not find their way into the
    // redirect.
    posted.f(QStringLiteral("x"), QStringLiteral("%&=\u00b0")).f(QStringLiteral("Group"), QString());
    for (const FakeRequest *r : {&plain, &posted}) {
        EXPECT_EQ(web->HSLink().GenPage(QStringLiteral("x"), r), kTrend);
        EXPECT_EQ(web->ConfigLink().GenPage(QString(), r), kInterface);
    }
    EXPECT_EQ(web->HSLink().GenPage(QString(), nullptr), kTrend);
    // The public texts are the host's to read; they do not move the target.
    web->HSLink().link = QStringLiteral("javascript:alert(1)");
    EXPECT_EQ(web->HSLink().GenPage(QString(), nullptr), kTrend);
    EXPECT_TRUE(host.log.empty());
}

TEST(WebLinks, PagesAreRegisteredWithTheHostAndServed)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    // Declared before web, so web is destroyed first and the pointer in ctx.services.pages holds
    // for its whole life.
    MainPages pages(ctx);
    ctx.services.pages = &pages;
    auto web = makeWebServices(ctx);
    web->RegisterPages(host);
    ASSERT_TRUE(host.pages.contains(QStringLiteral("/Temperature.asp")));
    FakeRequest req;
    req.q(QStringLiteral("Link"), QStringLiteral("Cellar"));
    FakeResponse resp;
    // The Link parameter comes back as the page's Group field, and the path passed in differs in
    // case from the registered one.
    const QString page = host.pages.value(QStringLiteral("/Temperature.asp"))
                             ->HandlePage(QStringLiteral("/temperature.asp"), req, resp);
    EXPECT_TRUE(page.contains(QStringLiteral("name='Group' value='Cellar'")));
    for (const QString &path : host.pages.keys())
        EXPECT_FALSE(host.pages.value(path)->HandlePage(path, req, resp).isNull()) << path.toStdString();
}

} // namespace
