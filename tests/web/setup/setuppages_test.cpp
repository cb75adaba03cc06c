// The dispatcher reaches every setup page once the pages are installed.
#include "setupfixture.h"

#include "web/framework/pageframe.h"
#include "web/setup/setuppages.h"

namespace {

TEST_F(SetupPageTest, InstalledPagesAnswerTheirPageValues)
{
    const auto installed = std::make_unique<SetupPages>(ctx);
    ctx.services.setupPages = installed.get();
    const std::pair<const char *, const char *> pages[] = {
        {"sensor", "Save Setup Changes"},       {"interface", "Poll for 9x9x Ports"},
        {"temp0x", "Relay 05 Changes to Database"}, {"files", "Counter Calibrations"},
        {"database", "ConfirmDatabaseAction"},  {"display", "User Defined Type Labels"},
        {"forecast", "Get Forecast Now"}};
    for (const auto &[page, marker] : pages) {
        FakeRequest rq;
        rq.q(QStringLiteral("Page"), QLatin1String(page));
        FakeResponse rs;
        const QString html = TemperaturePage(ctx, rq, rs);
        EXPECT_TRUE(html.contains(QLatin1String(marker))) << page;
        EXPECT_FALSE(html.contains(QStringLiteral("not available in this version"))) << page;
    }
}

} // namespace
