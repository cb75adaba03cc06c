/*
 * Checks MenuRow, which turns the Menus table into lines of links around a selected page, by
 * comparing exact HTML, log entries, redirects and the values left for the footer. The fixture
 * fills a small menu tree in a temporary SQLite database and signs in a user at level 5; a test
 * then alters settings, calls MenuRow and looks at the outcome. Settings live both in the host's
 * ini files and as copies in ctx.web.native, so a test has to change the place that the tested
 * behaviour reads.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/menurow.h"

namespace {

// A menu tree: Home (1) > Sensors (2) > Temperature (3) > Charts (4);
// Setup (5) at the top needs level 9; Rain (6) beside Temperature.
class MenuRowTest : public NativePageTest
{
protected:
    void SetUp() override
    {
        // Must run first: it ties ctx to the fake host and checks the folder in which menuDb()
        // creates its file.
        NativePageTest::SetUp();
        webSetting(QStringLiteral("usesecurity"), QStringLiteral("Basic"));
        ctx.web.native.usesecurity = QStringLiteral("Basic");
        // Level 5 lies between Temperature's 3 and Setup's 9, so Setup is absent from the expected
        // rows while the Sensors branch shows in full.
        ctx.web.native.gSecurityLevel = 5;
        ctx.web.native.gUserName = QStringLiteral("JANE");
        // Values stand in the column order of the Menus table: id, text, address, parent id,
        // depth, level needed, image, sort order. Sensors alone has an image, so the image style
        // also shows its fall back to text.
        const char *rows[] = {
            "1, 'Home', '/home', 0, 1, 0, NULL, 1",
            "5, 'Setup', '/setp', 0, 1, 9, NULL, 2",
            "2, 'Sensors', '/sensors', 1, 2, 0, '/s.gif', 1",
            "3, 'Temperature', '/Temperature.asp', 2, 3, 3, NULL, 1",
            "6, 'Rain', '/rain', 2, 3, 0, NULL, 2",
            "4, 'Charts', '/charts', 3, 4, 0, NULL, 1",
        };
        for (const char *r : rows)
            menuDb().exec(QStringLiteral("INSERT INTO Menus VALUES (") + QLatin1String(r) + u')');
    }
};

// One style and one selection with the complete HTML expected, line ends included. The styles
// "link" and "LINK" give the same layout, so letter case must not matter.
struct RowCase
{
    // Becomes part of the test's name through the lambda at the end of the suite, so it must be
    // unique and hold only letters, digits or underscores.
    const char *name;
    const char *style;
    const char *selection;
    const char *expected;
};

class MenuRowStyleTest : public MenuRowTest, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(MenuRowStyleTest, TheRowFollowsThePagesBranchAndTheStyle)
{
    const RowCase &c = GetParam();
    ctx.web.native.rowstyle = QLatin1String(c.style);
    EXPECT_EQ(MenuRow(ctx, QLatin1String(c.selection)), QLatin1String(c.expected));
    // Level 5 is enough for each page selected here, so drawing its row must not send the user
    // away.
    EXPECT_TRUE(response.redirects.isEmpty());
}

// In "branch", /Temperature.asp is id 3 with parent 2, whose parent is 1. Each step of that path
// gets a line: Home, Sensors, Temperature with its neighbour Rain, and last the child Charts. The
// star marks the selected entry. Selecting /rain (id 6) leaves Charts out, because Charts hangs
// under id 3.
INSTANTIATE_TEST_SUITE_P(
    Styles, MenuRowStyleTest,
    ::testing::Values(
        RowCase{"top", "", "toplevel", " <a href=\"/home\">Home</a><br>\r\n"},
        RowCase{"branch", "link", "/Temperature.asp",
                " <a href=\"/home\">Home</a><br>\r\n <a href=\"/sensors\">Sensors</a><br>\r\n"
                "* <a href=\"/Temperature.asp\">Temperature</a> |  <a href=\"/rain\">Rain</a><br>\r\n"
                " <a href=\"/charts\">Charts</a><br>\r\n"},
        // Found by the end of its address, but marked only on the whole text.
        RowCase{"suffix", "LINK", "Temperature.asp",
                " <a href=\"/home\">Home</a><br>\r\n <a href=\"/sensors\">Sensors</a><br>\r\n"
                " <a href=\"/Temperature.asp\">Temperature</a> |  <a href=\"/rain\">Rain</a><br>\r\n"
                " <a href=\"/charts\">Charts</a><br>\r\n"},
        RowCase{"image", "image", "/charts",
                " <a href=\"/home\">Home</a><br>\r\n <a href=\"/sensors\"><img alt=\"Sensors\" height=\"30\" "
                "src=\"/s.gif\" border=\"0\"></a><br>\r\n <a href=\"/Temperature.asp\">Temperature</a>  <a "
                "href=\"/rain\">Rain</a><br>\r\n <a href=\"/charts\">Charts</a><br>\r\n"},
        RowCase{"buttons", "Button", "/rain",
                "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><input type=\"button\" "
                "class=\"linkrowbutton\" value=\"Home\"onClick=\"window.parent.location.href='/home'\"></td>\r\n"
                "</tr></table><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><input type=\"button\" "
                "class=\"linkrowbutton\" value=\"Sensors\"onClick=\"window.parent.location.href='/sensors'\"></td>\r\n"
                "</tr></table><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\"><tr><td><input type=\"button\" "
                "class=\"linkrowbutton\" value=\"Temperature\"onClick=\"window.parent.location.href='/Temperature.asp'\">"
                "</td>\r\n<td><input type=\"button\" class=\"linkrowbutton\" value=\"Rain\"onClick=\"window.parent."
                "location.href='/rain'\"></td>\r\n</tr></table>\r\n\r\n\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The level is the user's own, to be weighed against what the page needs. A refusal means one log
// entry and one redirect together.
struct RefuseCase
{
    const char *name;
    const char *mode;
    const char *dbpath; // "" keeps the test database
    qint16 level;
    const char *selection;
    bool refused;
};

class MenuRowRefusalTest : public MenuRowTest, public ::testing::WithParamInterface<RefuseCase>
{
};

TEST_P(MenuRowRefusalTest, AUserBelowThePagesLevelIsRefusedButGetsTheRow)
{
    const RefuseCase &c = GetParam();
    // Replaces the copy in ctx only; web_settings.ini keeps Basic from SetUp.
    ctx.web.native.usesecurity = QLatin1String(c.mode);
    if (*c.dbpath)
        ctx.web.native.dbpath = QLatin1String(c.dbpath);
    ctx.web.native.gSecurityLevel = c.level;
    request.variables[QStringLiteral("PATH_INFO")] = QStringLiteral("/Temperature.asp");
    MenuRow(ctx, QLatin1String(c.selection));
    EXPECT_EQ(logCount(QStringLiteral("Unauthorized")), c.refused ? 1 : 0);
    // Compares the whole list, so a second redirect would fail the test as well.
    EXPECT_EQ(response.redirects, c.refused ? QStringList({"/unauthorized.asp"}) : QStringList());
}

// Temperature needs level 3, so 2 is refused and 3 passes. A page that is not in the table is
// treated as needing 10: 9 is refused, 10 is not. TOPLEVEL passes even at level 0, yet with the
// database path NA it is refused even at 10.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MenuRowRefusalTest,
    ::testing::Values(RefuseCase{"below", "BASIC", "", 2, "/Temperature.asp", true},
                      RefuseCase{"at", "enhanced", "", 3, "/Temperature.asp", false},
                      RefuseCase{"nomode", "None", "", 2, "/Temperature.asp", false},
                      RefuseCase{"toplevel", "BASIC", "", 0, "TOPLEVEL", false},
                      RefuseCase{"notfound", "BASIC", "", 9, "/nowhere", true},
                      RefuseCase{"notfound10", "BASIC", "", 10, "/nowhere", false},
                      RefuseCase{"nodatabase", "ENHANCED", "NA", 10, "TOPLEVEL", true}),
    [](const auto &info) { return std::string(info.param.name); });

// The two footer values carry the selection from the header's call to XCustomFooter, which can
// draw the same row again at the foot. Lower-case "same" must work like SAME.
TEST_F(MenuRowTest, TheRuleSameRecordsTheRowForTheFooter)
{
    ctx.web.native.footerlinkrule = QStringLiteral("same");
    MenuRow(ctx, QStringLiteral("/rain"));
    EXPECT_EQ(ctx.web.native.gFooterMenuRow, u"1");
    EXPECT_EQ(ctx.web.native.gFooterMenuURL, u"/rain");
}

TEST_F(MenuRowTest, NoRowIsWantedWithoutSecurityUnlessTheIncludePagesAskForIt)
{
    // Empties the ini value only. The copy in ctx still says Basic, so it is the ini file that
    // decides whether a row is wanted.
    webSetting(QStringLiteral("usesecurity"), QString());
    EXPECT_EQ(MenuRow(ctx, QStringLiteral("TOPLEVEL")), QString());
    // The first call stores the default 0 for the missing key, so this has to be checked before
    // includes() overwrites it.
    EXPECT_EQ(includesValue(QStringLiteral("useMenuRow")), u"0");
    includes(QStringLiteral("useMenuRow"), QStringLiteral("1"));
    EXPECT_EQ(MenuRow(ctx, QStringLiteral("TOPLEVEL")), QStringLiteral(" <a href=\"/home\">Home</a><br>\r\n"));
}

TEST_F(MenuRowTest, PageHitsAreLoggedWhenAskedAndTheSettingSeeded)
{
    MenuRow(ctx, QStringLiteral("TOPLEVEL"));
    EXPECT_EQ(logCount(QStringLiteral("Web Log")), 0);
    EXPECT_EQ(host.ini(QStringLiteral("web_settings.ini"), QStringLiteral("Settings"), QStringLiteral("logpagehits")), u"0");
    webSetting(QStringLiteral("logpagehits"), QStringLiteral("1"));
    MenuRow(ctx, QStringLiteral("TOPLEVEL"));
    // Without a user name the log entry falls back to REMOTE_ADDR, which the base fixture sets.
    ctx.web.native.gUserName.clear();
    MenuRow(ctx, QStringLiteral("/rain"));
    // Two entries for three calls, since the first call ran before logging was switched on.
    ASSERT_EQ(logCount(QStringLiteral("Web Log")), 2);
    EXPECT_TRUE(host.logged(QStringLiteral("TOPLEVEL was accessed by  the user: JANE")));
    EXPECT_TRUE(host.logged(QStringLiteral("/rain was accessed by 10.0.0.9")));
}

struct AlertCase
{
    const char *ids;
    const char *expected;
};

class MenuRowAlertTest : public MenuRowTest, public ::testing::WithParamInterface<AlertCase>
{
};

TEST_P(MenuRowAlertTest, WeatherAlertsFollowTheRow)
{
    includes(QStringLiteral("useAlerts"), QStringLiteral("1"));
    host.setIni(QStringLiteral("WeatherData.ini"), QStringLiteral("Current"), QStringLiteral("AlertIDs"),
                QLatin1String(GetParam().ids));
    // With no database and no security mode the row itself is empty, which leaves the alert links
    // as the whole result.
    ctx.web.native.dbpath = QStringLiteral("NA");
    ctx.web.native.usesecurity = QStringLiteral("None");
    EXPECT_EQ(MenuRow(ctx, QStringLiteral("TOPLEVEL")), QLatin1String(GetParam().expected));
}

// A macro and not a constant, because only adjacent string literals are joined by the compiler
// into one expected text.
#define ALERT "<a href=\"https://www.weather.gov/weather/alerts/?alertId="
// Empty ids are skipped without using up a number, so "A1,,A2" gives alerts 1 and 2. A bar follows
// each id but the last item of the list, which gets the line end. In "A1," the last item is empty,
// so the text stops at the bar.
INSTANTIATE_TEST_SUITE_P(
    Alerts, MenuRowAlertTest,
    ::testing::Values(AlertCase{"", ""},
                      AlertCase{"A1,,A2", ALERT "A1\" target=\"_blank\">Weather Alert 1</a> | " ALERT
                                          "A2\" target=\"_blank\">Weather Alert 2</a><br>\r\n"},
                      AlertCase{"A1,", ALERT "A1\" target=\"_blank\">Weather Alert 1</a> | "},
                      // An id is a query value, never markup.
                      AlertCase{"\"><b>", ALERT "%22%3E%3Cb%3E\" target=\"_blank\">Weather Alert 1</a><br>\r\n"}));

TEST_F(MenuRowTest, AlertsAreOffUntilSwitchedOn)
{
    // An id is present, so the unset useAlerts key alone keeps the link out.
    host.setIni(QStringLiteral("WeatherData.ini"), QStringLiteral("Current"), QStringLiteral("AlertIDs"), QStringLiteral("A1"));
    EXPECT_FALSE(MenuRow(ctx, QStringLiteral("TOPLEVEL")).contains(QStringLiteral("Alert")));
    EXPECT_EQ(includesValue(QStringLiteral("useAlerts")), u"0");
}

// As a LIKE pattern "_rain" would match /rain and "%" would match every address; pasted into the
// SQL text, the third selection would change the condition. An empty row for each shows that the
// selection is compared as plain text.
TEST_F(MenuRowTest, MenuTextsAreEscapedAndTheSelectionIsOnlyAValue)
{
    menuDb().exec(QStringLiteral("INSERT INTO Menus VALUES (9, '<i>x</i>', '/a\"b', 0, 1, 0, NULL, 3)"));
    EXPECT_TRUE(MenuRow(ctx, QStringLiteral("TOPLEVEL")).contains(QStringLiteral("<a href=\"/a&quot;b\">&lt;i&gt;x&lt;/i&gt;</a>")));
    // Wildcards and quotes in the selection find nothing.
    for (const char *s : {"%", "_rain", "' OR '1'='1"})
        EXPECT_EQ(MenuRow(ctx, QLatin1String(s)), QString()) << s;
    // A statement broken by the quotes would leave a MenuRow: entry, as the missing database does
    // in the next test.
    EXPECT_FALSE(host.logged(QStringLiteral("MenuRow:")));
}

TEST_F(MenuRowTest, ADatabaseFailureEndsTheRowWithoutRefusalOrFooterRecord)
{
    // SetUp has already pointed dbpath at menus.db, so this replaces it with a file that was not
    // created. Unlike NA, which counts as a refusal, an error while reading gives an empty row, a
    // log entry and no redirect.
    ctx.web.native.dbpath = QStringLiteral("missing.db");
    // This rule records the row when the read succeeds, so the 0 below shows that a failed read
    // records nothing.
    ctx.web.native.footerlinkrule = QStringLiteral("SAME");
    EXPECT_EQ(MenuRow(ctx, QStringLiteral("/rain")), QString());
    EXPECT_TRUE(host.logged(QStringLiteral("MenuRow:")));
    EXPECT_EQ(ctx.web.native.gFooterMenuRow, u"0");
    EXPECT_TRUE(response.redirects.isEmpty());
}

} // namespace
