/*
 * Checks XCustomFooter, which ends a page with links or a menu row, an optional tail file, an
 * optional version and uptime block and the closing tags. The rule in footerlinkrule picks the
 * first part; under "same" it follows what the header left in gHeaderShowLinks, gFooterMenuRow and
 * gFooterMenuURL. The tests set those values by hand, so no header has to run first.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/pagefooter.h"

namespace {

class PageFooterTest : public NativePageTest
{
protected:
    void SetUp() override
    {
        NativePageTest::SetUp();
        // Needed for the version and uptime block, which is left out at 0 whatever the two
        // settings say.
        ctx.web.native.gHostINISettings = 1;
        // None still allows a menu row, whereas an empty ini value would turn it off.
        webSetting(QStringLiteral("usesecurity"), QStringLiteral("None"));
        ctx.web.native.usesecurity = QStringLiteral("None");
        menuDb().exec(QStringLiteral("INSERT INTO Menus VALUES (1, 'Home', '/home', 0, 1, 0, NULL, 1)"));
        ctx.web.native.gSecurityLevel = 10;
        writeFile(QStringLiteral("html/links.htm"), "LINKS");
    }
};

struct FooterCase
{
    const char *name;
    const char *rule;
    const char *headerLinks;
    const char *footerMenuRow;
    const char *expected;
};

class FooterLinksTest : public PageFooterTest, public ::testing::WithParamInterface<FooterCase>
{
};

// The one entry in this fixture's Menus table, in the form MenuRow gives to the top level.
const char kHomeRow[] = " <a href=\"/home\">Home</a><br>\r\n";

TEST_P(FooterLinksTest, TheFooterRuleChoosesLinksOrTheHeadersMenuRow)
{
    const FooterCase &c = GetParam();
    ctx.web.native.footerlinkrule = QLatin1String(c.rule);
    ctx.web.native.gHeaderShowLinks = QLatin1String(c.headerLinks);
    ctx.web.native.gFooterMenuRow = QLatin1String(c.footerMenuRow);
    ctx.web.native.gFooterMenuURL = QStringLiteral("TOPLEVEL");
    EXPECT_EQ(XCustomFooter(ctx), QLatin1String(c.expected) + QStringLiteral("</body></html>\r\n"));
}

// The rule "yes" takes links.htm without asking the header. Under "same" a header value of "Yes"
// also gives the file, while a recorded menu row is drawn even when the header value is "NO". An
// empty rule shows neither, and so does OLDSTYLE with no row recorded.
INSTANTIATE_TEST_SUITE_P(
    Rules, FooterLinksTest,
    ::testing::Values(FooterCase{"yes", "yes", "", "0", "LINKS"}, FooterCase{"sameyes", "same", "Yes", "0", "LINKS"},
                      // The header's own menu row is drawn once although it was recorded.
                      FooterCase{"samemenu", "SAME", "TOPLEVEL", "1", kHomeRow},
                      FooterCase{"sameno", "SAME", "NO", "1", kHomeRow}, FooterCase{"empty", "", "TOPLEVEL", "0", ""},
                      FooterCase{"sameoldstyle", "SAME", "OLDSTYLE", "0", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PageFooterTest, AHostLinkBarStandsInForAMissingLinksFile)
{
    // SetUp wrote this file, so it has to be removed to reach the built-in link bar.
    QFile::remove(dir.path() + QStringLiteral("/html/links.htm"));
    ctx.web.native.footerlinkrule = QStringLiteral("YES");
    EXPECT_TRUE(XCustomFooter(ctx).startsWith(QStringLiteral("<p><a href=\"/\">Home</a>")));
}

TEST_F(PageFooterTest, TailFileAndVersionLine)
{
    writeFile(QStringLiteral("html/tail.htm"), "TAIL");
    host.version = QStringLiteral("2.5.0.0");
    host.upTimeText = QStringLiteral("1 Days");
    webSetting(QStringLiteral("showhssystime"), QStringLiteral("Yes"));
    // Only the exact spelling "Yes" switches the version on, so the first result holds the uptime
    // alone.
    webSetting(QStringLiteral("showhsversion"), QStringLiteral("yes"));
    EXPECT_EQ(XCustomFooter(ctx), u"TAIL<div class=\"footer\">System Uptime: 1 Days</div></body></html>\r\n");
    webSetting(QStringLiteral("showhsversion"), QStringLiteral("Yes"));
    EXPECT_EQ(XCustomFooter(ctx),
              u"TAIL<div class=\"footer\">Version: 2.5.0.0<br>System Uptime: 1 Days</div></body></html>\r\n");
    // Both settings still say Yes, yet the whole block goes; the tail file does not depend on this
    // switch.
    ctx.web.native.gHostINISettings = 0;
    EXPECT_EQ(XCustomFooter(ctx), u"TAIL</body></html>\r\n");
}

TEST_F(PageFooterTest, TouchScreenClientsGetOnlyTheButtons)
{
    ctx.web.gTouchscreenClient = true;
    // The rule and the tail file would both add text for other clients, so their absence shows
    // that the touch screen case overrides them.
    ctx.web.native.footerlinkrule = QStringLiteral("YES");
    writeFile(QStringLiteral("html/tail.htm"), "TAIL");
    EXPECT_EQ(XCustomFooter(ctx),
              u"<br><br><div align=\"center\"><form><input type=button value=\" << \" onClick=\"history.back()\">"
              "<input type=button value=\"Refresh\" onClick=\"history.go(0)\"><input type=button value=\" >> \" "
              "onClick=\"history.forward()\"></form></div></body></html>\r\n");
}

} // namespace
