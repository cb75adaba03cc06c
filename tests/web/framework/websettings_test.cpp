/*
 * Checks what a page does before it is drawn: XStartMiscFunctionsASP copies the host's web
 * settings into ctx.web.native, then xStartHeaderASP judges the client and the host version. The
 * client tests keep this order, because the judgement uses the address list and row styles just
 * read. Errors do not escape either call; they are logged, and the header check then returns an
 * empty optional.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/websettings.h"

namespace {

using WebSettingsTest = NativePageTest;

TEST_F(WebSettingsTest, EveryPageReadsTheHostsWebSettingsAfresh)
{
    webSetting(QStringLiteral("dbpath"), QStringLiteral("NA"));
    webSetting(QStringLiteral("footerlinkrule"), QStringLiteral("same"));
    webSetting(QStringLiteral("touchscreenips"), QStringLiteral("10.0.0.5,10.0.0.6"));
    XStartMiscFunctionsASP(ctx);
    EXPECT_EQ(ctx.web.native.dbpath, u"NA");
    EXPECT_EQ(ctx.web.native.footerlinkrule, u"same");
    EXPECT_EQ(ctx.web.native.gTouchscreenIPList, QStringList({"10.0.0.5", "10.0.0.6"}));

    // A key removed from the file reads as empty on the next page.
    host.setIni(QStringLiteral("web_settings.ini"), QStringLiteral("Settings"), QStringLiteral("dbpath"), QString());
    XStartMiscFunctionsASP(ctx);
    EXPECT_TRUE(ctx.web.native.dbpath.isEmpty());
}

TEST_F(WebSettingsTest, AFailingReadKeepsTheKeysNotYetRead)
{
    ctx.web.native.footerlinkrule = QStringLiteral("YES");
    webSetting(QStringLiteral("dbpath"), QStringLiteral("menus.mdb"));
    // The keys are read in order and dbtype lies between the other two. So dbpath already has its
    // new value when the read fails, while footerlinkrule is not reached and keeps the "YES" of
    // before.
    host.failingIniKeys << QStringLiteral("dbtype");
    XStartMiscFunctionsASP(ctx);
    EXPECT_EQ(ctx.web.native.dbpath, u"menus.mdb");
    EXPECT_EQ(ctx.web.native.footerlinkrule, u"YES");
    EXPECT_TRUE(host.logged(QStringLiteral(" XStartMiscFunctionsASP:")));
}

// ips is the touchscreenips setting, address and agent describe the client, and touch is the
// expected verdict.
struct ClientCase
{
    const char *ips;
    const char *address;
    const char *agent;
    bool touch;
};

class ClientCheckTest : public NativePageTest, public ::testing::WithParamInterface<ClientCase>
{
};

TEST_P(ClientCheckTest, TouchScreenClientsAreToldByAddressOrBrowser)
{
    const ClientCase &c = GetParam();
    webSetting(QStringLiteral("touchscreenips"), QLatin1String(c.ips));
    webSetting(QStringLiteral("rowstyle"), QStringLiteral("Image"));
    // The touch-screen style is set but empty, so a switch shows as "Image" turning into an empty
    // text.
    webSetting(QStringLiteral("audreyrowstyle"), QString());
    request.variables[QStringLiteral("REMOTE_ADDR")] = QLatin1String(c.address);
    request.variables[QStringLiteral("HTTP_USER_AGENT")] = QLatin1String(c.agent);
    // Starts at "1" so that the "0" expected at the end proves a reset.
    ctx.web.native.gFooterMenuRow = QStringLiteral("1");
    XStartMiscFunctionsASP(ctx);
    // Comparing with a filled optional also demands that the check succeeded: nullopt would equal
    // neither true nor false.
    EXPECT_EQ(xStartHeaderASP(ctx), std::optional<bool>(c.touch));
    EXPECT_EQ(ctx.web.gTouchscreenClient, c.touch);
    // A touch-screen client takes the touch-screen row style, even an empty one.
    EXPECT_EQ(ctx.web.native.rowstyle, c.touch ? QString() : QStringLiteral("Image"));
    EXPECT_EQ(ctx.web.native.gFooterMenuRow, u"0");
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientCheckTest,
                         ::testing::Values(ClientCase{"10.0.0.5,10.0.0.6", "10.0.0.6", "Mozilla", true},
                                           ClientCase{"10.0.0.5, 10.0.0.6", "10.0.0.6", "Mozilla", false},
                                           ClientCase{"", "", "Mozilla", false},
                                           ClientCase{"", "10.0.0.6", "Mozilla/4.0 (audrey)", false},
                                           ClientCase{"", "10.0.0.6", "Mozilla/4.0 (Audrey)", true},
                                           ClientCase{"", "10.0.0.6", "xxQNXyy", true}));

struct VersionCase
{
    const char *version;
    float number;
    qint16 hostIni;
};

class HostVersionTest : public NativePageTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(HostVersionTest, TheVersionTextTellsWhereTheHostKeepsItsWebSettings)
{
    const VersionCase &c = GetParam();
    host.version = QLatin1String(c.version);
    // The floats are compared exactly, hence the f on the expected numbers.
    EXPECT_EQ(NumericHSVersion(ctx), std::optional<float>(c.number));
    xStartHeaderASP(ctx);
    EXPECT_EQ(ctx.web.native.gHostINISettings, c.hostIni);
}

INSTANTIATE_TEST_SUITE_P(Versions, HostVersionTest,
                         ::testing::Values(VersionCase{"2.2.0.45", 2.2045f, 1}, VersionCase{"1.5.38", 1.538f, 1},
                                           VersionCase{"1.5.37 Build", 1.537f, 0}, VersionCase{"", 1.538f, 1},
                                           VersionCase{"2.5 RC1", 1.6f, 1}, VersionCase{"2", 2.0f, 1}));

TEST_F(WebSettingsTest, WithoutARequestTheClientCheckFailsAndCountsAsNoTouchScreen)
{
    ctx.web.gRequest = nullptr;
    // An empty optional means that the check itself failed, which is not the same answer as false.
    EXPECT_EQ(xStartHeaderASP(ctx), std::nullopt);
    EXPECT_TRUE(host.logged(QStringLiteral("xStartHeaderASP")));
}

} // namespace
