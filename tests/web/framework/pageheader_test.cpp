/*
 * Checks the HTML that XCustomHeader and CustomHeader write at the top of a page, plus the cell
 * and footer helpers that follow the same mode setting. The fixture gives the context a title and
 * sun times and switches the optional logo-bar cells off, so a test turns on just the parts it
 * looks at. The header takes either one text split at double commas or a list whose positions have
 * fixed meanings, and both forms are covered. Some expectations depend on state the header leaves
 * in the include values or the context, so the order of calls inside a test matters.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/pageframing.h"
#include "web/framework/pageheader.h"
#include "platform/host/api/pagehead.h"

namespace {

class PageHeaderTest : public NativePageTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the values below win wherever both set the same thing.
        NativePageTest::SetUp();
        // With 0 here XCustomHeader returns an empty text and logs an error, as the older-hosts
        // test shows, so the other tests need the 1.
        ctx.web.native.gHostINISettings = 1;
        host.setIni(QString(), QStringLiteral("Settings"), QStringLiteral("gWebPageTitle"), QStringLiteral("Site"));
        host.sunriseText = QStringLiteral("6:41 AM");
        host.sunsetText = QStringLiteral("5:58 PM");
        // Every logo-bar cell but the logo is hidden unless a test shows it.
        for (const char *key : {"logoShowClock", "logoShowDate", "logoShowTime", "logoShowSunrise", "logoShowSunset",
                                "logoShowWeatherManTemp", "logoShowUsername"})
            includes(QLatin1String(key), QStringLiteral("0"));
        // The touch-screen test sets this to 1 to get the links file into the header; 0 keeps
        // links out of the exact texts compared elsewhere.
        includes(QStringLiteral("linkslocation"), QStringLiteral("0"));
        includes(QStringLiteral("usePageScroll"), QStringLiteral("0"));
    }
    // The order is what counts: index 0 is the title, 2 the background colour, 3 the background
    // image and 4 the style sheet. Tests append from index 5 on, where 6 is the refresh value, 8
    // the logo option, 9 the security mode and 11 the scroll text, so unused places in between
    // must be filled.
    static QStringList five(const QString &title) { return {title, "", "#000000", "", "StyleNoBody.css"}; }
};

// Every header's head ends with the viewport, favicon and phone style lines.
const QString kHead = QStringLiteral("<meta HTTP-EQUIV=\"EXPIRES\" CONTENT=\"0\"><meta HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">")
    + host::pageHeadLines() + host::pluginPageStyle();
// Ends the table row, so the optional cells are expected in front of it and nothing of the row
// after it.
const QString kLogo = QStringLiteral("<td align=\"right\" colspan=\"1\"><a href=\"/stat\" target=\"_top\"><img alt=\"Link to "
                                     "Host Devices.\"  width=\"133\" height=\"25\" src=\"/kesmall.jpg\" border=\"0\"></a></td></tr>");

TEST_F(PageHeaderTest, AnEmptyTextGivesTheBarestHeader)
{
    // The two spaces after the dash are intended: "Site - " is followed by a single space that
    // stands for the missing title, and the same space fills the pagetitle cell.
    EXPECT_EQ(XCustomHeader(ctx, QString()),
              QStringLiteral("<html><head><title>Site -  </title><link rel=\"stylesheet\" type=\"text/css\" "
                             "href=\"/style.css\">") +
                  kHead + QStringLiteral("</head><body><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\" "
                                         "summary=\"Logo Bar\"><tr><td colspan=\"1\" class=\"pagetitle\"> </td></tr>"
                                         "<tr class=\"logobar\">") +
                  kLogo + QStringLiteral("</table> <a name=\"pagecontent\"></a>"));
    EXPECT_EQ(ctx.web.native.gHeaderShowLinks, u"OLDSTYLE");
}

TEST_F(PageHeaderTest, TheTextFormCarriesTitleAndBody)
{
    // Double commas separate the parts: the title, then the attributes of the body tag. The bold
    // tags are stripped before the text goes into the title element.
    const QString two = XCustomHeader(ctx, QStringLiteral("<b>Trends</b>,,onload=x"));
    EXPECT_TRUE(two.startsWith(QStringLiteral("<html><head><title>Site - Trends</title><link rel=\"stylesheet\" "
                                              "type=\"text/css\" href=\"/style.css\">")));
    EXPECT_TRUE(two.contains(QStringLiteral("</head><body onload=x>")));
    // A third part switches the link from /style.css to /styleNoBody.css; its own text "c" is not
    // the file name.
    EXPECT_TRUE(XCustomHeader(ctx, QStringLiteral("T,,b,,c")).contains(QStringLiteral("href=\"/styleNoBody.css\"")));
}

TEST_F(PageHeaderTest, TheFirstPageSeedsTheIncludePagesDefaults)
{
    // The empty title is stored as "n/a", but this first page still shows a blank one. The stored
    // value takes effect from the next call.
    const QString first = XCustomHeader(ctx, QVariant(five(QString())));
    EXPECT_TRUE(first.contains(QStringLiteral("class=\"pagetitle\"> </td>")));
    EXPECT_EQ(includesValue(QStringLiteral("strPageTitle")), u"n/a");
    EXPECT_EQ(includesValue(QStringLiteral("strShowLinks")), u"OldStyle");
    EXPECT_EQ(includesValue(QStringLiteral("UseSecurity")), u"None");
    EXPECT_EQ(ctx.web.native.usesecurity, u"None");
    // The next page shows the seeded title, which hides the logo bar.
    const QString second = XCustomHeader(ctx, QVariant(five(QString())));
    EXPECT_TRUE(second.contains(QStringLiteral("<title>Site - n/a</title>")));
    EXPECT_FALSE(second.contains(QStringLiteral("summary=\"Logo Bar\"")));
}

struct RefreshCase
{
    const char *refresh;
    const char *autoRefresh;
    const char *content; // nullptr: no tag
};

// The fixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class RefreshTest : public PageHeaderTest, public ::testing::WithParamInterface<RefreshCase>
{
};

TEST_P(RefreshTest, RefreshValuesAreComparedAsTexts)
{
    const RefreshCase &c = GetParam();
    host.setIni(QString(), QStringLiteral("Settings"), QStringLiteral("auto_refresh"), QLatin1String(c.autoRefresh));
    QStringList args = five(QStringLiteral("T"));
    args << "" << QLatin1String(c.refresh);
    const QString header = XCustomHeader(ctx, QVariant(args));
    // For a null content this builds a tag with an empty value, which is why the tag is compared
    // only inside the check below.
    const QString tag = QStringLiteral("<meta HTTP-EQUIV=\"refresh\" CONTENT=\"%1\">").arg(QLatin1String(c.content));
    // Looks for the bare word, so a refresh tag with an unexpected value also fails the cases that
    // want none.
    EXPECT_EQ(header.contains(QStringLiteral("refresh")), c.content != nullptr);
    if (c.content) {
        EXPECT_TRUE(header.contains(tag));
    }
}

// A refresh of "1" defers to the auto_refresh setting: with "45" the tag says 45, with "0" or an
// empty setting there is no tag. Other values speak for themselves: "30" and "10" are used as they
// are, "05" and "2x" give no tag.
INSTANTIATE_TEST_SUITE_P(Refresh, RefreshTest,
                         ::testing::Values(RefreshCase{"1", "0", nullptr}, RefreshCase{"1", "", nullptr},
                                           RefreshCase{"1", "45", "45"}, RefreshCase{"05", "", nullptr},
                                           RefreshCase{"30", "", "30"}, RefreshCase{"10", "", "10"},
                                           RefreshCase{"2x", "", nullptr}));

struct LogoCase
{
    const char *logo;
    bool slideIn;
    bool logoBar;
};

class LogoOptionTest : public PageHeaderTest, public ::testing::WithParamInterface<LogoCase>
{
};

TEST_P(LogoOptionTest, TheLogoOptionSwitchesLogoBarAndSlideInMenu)
{
    ctx.web.native.useslideinmenu = QStringLiteral("yes");
    ctx.web.native.dbpath = QStringLiteral("NA"); // the slide-in menu then fails: empty text, logged
    QStringList args = five(QStringLiteral("T"));
    args << "NO" << "0" << "" << QLatin1String(GetParam().logo);
    const QString header = XCustomHeader(ctx, QVariant(args));
    // The log line of the failing menu is the sign that the header tried to build it; no line
    // means the option suppressed the menu.
    EXPECT_EQ(host.logged(QStringLiteral("ssmItems:")), GetParam().slideIn);
    EXPECT_EQ(header.contains(QStringLiteral("summary=\"Logo Bar\"")), GetParam().logoBar);
}

// The option is matched without regard to case. NO_LOGO drops only the bar, no_slide only the
// menu, NO_LOGO_SLIDE both; a value that is none of these, even "no", leaves both on.
INSTANTIATE_TEST_SUITE_P(Logos, LogoOptionTest,
                         ::testing::Values(LogoCase{"NO_LOGO", true, false}, LogoCase{"no_slide", false, true},
                                           LogoCase{"NO_LOGO_SLIDE", false, false}, LogoCase{"no", true, true},
                                           LogoCase{"Yes", true, true}));

TEST_F(PageHeaderTest, TheLogoBarCellsAndTheirEscaping)
{
    // An empty include value counts as shown; the fixture's "0" is what hides a cell. Four cells
    // plus the logo give the colspan of 5 expected below.
    for (const char *key : {"logoShowClock", "logoShowSunrise", "logoShowWeatherManTemp", "logoShowUsername"})
        includes(QLatin1String(key), QString());
    // The quote in the temperature must come out as &quot; both in the alt text and in the image
    // name, or it would end the attribute early.
    host.setIni(QStringLiteral("WeatherData.ini"), QStringLiteral("Current"), QStringLiteral("Temp"), QStringLiteral("4\"1"));
    // The name is upper-cased and escaped, so <jane> is expected as &lt;JANE&gt;, with the
    // entities themselves left in lower case.
    ctx.web.native.gUserName = QStringLiteral("<jane>");
    QStringList args = five(QStringLiteral("T"));
    args << "NO" << "0" << "" << "" << "basic";
    EXPECT_TRUE(XCustomHeader(ctx, QVariant(args))
                    .contains(QStringLiteral(
                        "<tr><td colspan=\"5\" class=\"pagetitle\">T</td></tr><tr class=\"logobar\"><td><img height=\"25\" "
                        "src=\"/clock.gif\" alt=\"The time is 3/5/2026 2:07:09 PM\" align=\"absmiddle\" border=\"0\"></td>"
                        "<td nowrap><img src=\"/sunrise.gif\" height=\"25\" alt=\"Sunrise is at 6:41 AM.\" "
                        "align=\"absmiddle\" border=\"0\"> <b>Sunrise:</b> 6:41 AM</td><td nowrap><b>Temp:</b> <img "
                        "border=\"0\" align=\"absmiddle\" alt=\"Temperature is 4&quot;1 degrees \" "
                        "src=\"/weathericons/dewpoint/t4&quot;1.gif\" ></td><td nowrap><b>User:</b> &lt;JANE&gt;</td>") +
                    kLogo + QStringLiteral("</table>")));
    // The list entry at index 9 replaces the security mode, which is otherwise seeded as "None".
    EXPECT_EQ(ctx.web.native.usesecurity, u"basic");
}

// The host answers a sun time only when it knows the location (and the sun
// rises and sets that day): the logo bar shows the times it has, and a
// label never stands without its time.
struct SunCase
{
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the suite.
    const char *name;
    const char *sunrise;
    const char *sunset;
};

// gtest finds this by argument lookup, so it has to stay in the namespace of SunCase; without it a
// failure would print the struct as raw bytes.
void PrintTo(const SunCase &c, std::ostream *os) { *os << c.name; }

class SunCellTest : public PageHeaderTest, public ::testing::WithParamInterface<SunCase>
{
};

TEST_P(SunCellTest, TheLogoBarShowsOnlyTheSunTimesTheHostHas)
{
    const SunCase &c = GetParam();
    host.sunriseText = QLatin1String(c.sunrise);
    host.sunsetText = QLatin1String(c.sunset);
    for (const char *key : {"logoShowSunrise", "logoShowSunset"})
        includes(QLatin1String(key), QString());
    const QString header = XCustomHeader(ctx, QVariant(five(QStringLiteral("T"))));
    // All three values go into one arg call, which fills the repeated %2 and %3 together and never
    // rescans a value for placeholders.
    const auto cell = [](const char *image, const char *label, const char *time) {
        return QStringLiteral("<td nowrap><img src=\"/%1.gif\" height=\"25\" alt=\"%2 is at %3.\" align=\"absmiddle\" "
                              "border=\"0\"> <b>%2:</b> %3</td>")
            .arg(QLatin1String(image), QLatin1String(label), QLatin1String(time));
    };
    QString cells;
    // Tests the first character, so an empty string means the host has no time. The pointers
    // themselves must not be null.
    if (*c.sunrise)
        cells += cell("sunrise", "Sunrise", c.sunrise);
    if (*c.sunset)
        cells += cell("sunset", "Sunset", c.sunset);
    // One column for the logo and one for each known time: OnlySunrise gives 2, NoLocation gives
    // 1.
    const int columns = 1 + (*c.sunrise ? 1 : 0) + (*c.sunset ? 1 : 0);
    // Title row, cells and logo are compared as one unbroken piece, so an empty or extra cell
    // between them fails too.
    EXPECT_TRUE(header.contains(QStringLiteral("<tr><td colspan=\"%1\" class=\"pagetitle\">T</td></tr><tr class=\"logobar\">")
                                    .arg(columns)
                                + cells + kLogo))
        << header.toStdString();
    EXPECT_EQ(header.contains(QStringLiteral("Sunrise")), *c.sunrise != 0);
    EXPECT_EQ(header.contains(QStringLiteral("Sunset")), *c.sunset != 0);
}

INSTANTIATE_TEST_SUITE_P(Sun, SunCellTest,
                         ::testing::Values(SunCase{"Both", "6:41 AM", "5:58 PM"}, SunCase{"NoLocation", "", ""},
                                           SunCase{"OnlySunrise", "6:41 AM", ""}, SunCase{"OnlySunset", "", "5:58 PM"}),
                         [](const ::testing::TestParamInfo<SunCase> &i) { return std::string(i.param.name); });

TEST_F(PageHeaderTest, TouchScreenClientsGetInlineLooksAndTheirOwnFiles)
{
    ctx.web.gTouchscreenClient = true;
    includes(QStringLiteral("linkslocation"), QStringLiteral("1"));
    // The files hold short marker words, so the expected text shows where each one lands: head.htm
    // first, then the touch-screen links.
    writeFile(QStringLiteral("html/head.htm"), "HEAD");
    writeFile(QStringLiteral("html/links_touchscreen.htm"), "TLINKS");
    writeFile(QStringLiteral("html/images/blank.gif"), "GIF");
    QStringList args = five(QStringLiteral("Trends"));
    // Without a style sheet name the page links /style.css and carries its colour and image as
    // attributes of the body tag; other clients get a style attribute instead.
    args[4] = QString();
    args[3] = QStringLiteral("bg.png");
    EXPECT_EQ(XCustomHeader(ctx, QVariant(args)),
              QStringLiteral("<html><head><title>Site - Trends</title><link rel=\"stylesheet\" type=\"text/css\" "
                             "href=\"/style.css\">") +
                  kHead + QStringLiteral("</head><body   bgcolor=\"#000000\"  background=\"bg.png\"><table border=\"0\"><tr><td>"
                                         "<a href=\"#pagecontent\"><img src=\"/images/cancel.gif\" height=1 border=0 "
                                         "width=1 alt=\"Jump to page content.\"></a></td></tr></table>HEADTLINKS<div "
                                         "align=\"center\"> </div><div align=\"center\"><strong>Trends</strong></div><a "
                                         "name=\"pagecontent\"></a>"));
}

TEST_F(PageHeaderTest, OtherClientsGetABackgroundStyleAndTheScroll)
{
    // Only the placeholder is replaced; the square brackets around it must survive in the header.
    writeFile(QStringLiteral("html/javascript/page_scroll.js"), "[(******REPLACE_PAGESCROLL******)]");
    QStringList args = five(QStringLiteral("T"));
    args << "NO" << "0" << "" << "NO_LOGO" << "" << "0" << "Hi";
    const QString header = XCustomHeader(ctx, QVariant(args));
    EXPECT_TRUE(header.contains(QStringLiteral("<body  style=\" background-color: #000000; \">")));
    // usePageScroll is still 0 from the fixture, so a scroll text in the list is enough to bring
    // the script in.
    EXPECT_TRUE(header.endsWith(QStringLiteral("[wcontent[0]=\"<font class='pagescrolltext'>Hi</font>\";] <a name=\"pagecontent\"></a>")));
    // As scroll text "None" means no scroll, even with usePageScroll switched on.
    args[11] = QStringLiteral("None");
    includes(QStringLiteral("usePageScroll"), QStringLiteral("1"));
    EXPECT_FALSE(XCustomHeader(ctx, QVariant(args)).contains(QStringLiteral("wcontent")));
}

TEST_F(PageHeaderTest, OlderHostsWithoutTheirRegistryGetNoHeader)
{
    ctx.web.native.gHostINISettings = 0;
    // The failure does not reach the caller as an exception: it gets an empty text, and the reason
    // goes to the log.
    EXPECT_EQ(XCustomHeader(ctx, QString()), QString());
    EXPECT_TRUE(host.logged(QStringLiteral(" CustomHeader:")));
}

struct ModeCase
{
    qint16 mode;
    bool hostHeader;
};

class HeaderModeTest : public PageHeaderTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(HeaderModeTest, TheHeaderModeChoosesWhoDrawsThePage)
{
    ctx.settings.CompatibilityMode = GetParam().mode;
    const QString header = CustomHeader(ctx, five(QStringLiteral("Trends")));
    EXPECT_EQ(header.startsWith(QStringLiteral("<host header>Trends")), GetParam().hostHeader);
    EXPECT_EQ(header.startsWith(QStringLiteral("<html><head><title>Site - Trends")), !GetParam().hostHeader);
    // The phone lines must appear once whoever draws the header, so neither a missing nor a
    // doubled viewport passes.
    EXPECT_EQ(header.count(QStringLiteral("name=\"viewport\"")), 1);
    // The cell and footer texts are the same in all three modes, including mode 2, where the host
    // draws the header.
    EXPECT_EQ(RunFormatCell(ctx, QStringLiteral("x"), QStringLiteral("c"), QString(), QString()),
              u"<td class=\"c\" >x</td>");
    EXPECT_EQ(RunCustomFooter(ctx), u"</body></html>\r\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, HeaderModeTest,
                         ::testing::Values(ModeCase{0, false}, ModeCase{2, true}, ModeCase{7, false}));

TEST_F(PageHeaderTest, TheIncludeScriptModeRunsTheHostsFunctions)
{
    ctx.settings.CompatibilityMode = 1;
    QStringList calls;
    // Records each call as name and argument count and answers with the name, so results show
    // which function ran. It holds a reference to the local list and must not be called after this
    // test body ends.
    ctx.web.PageScriptRun = [&](const QString &name, const QVariantList &args) {
        calls << name + u':' + QString::number(args.size());
        if (name == u"FormatCell")
            throw platform::HostError(QStringLiteral("FormatCell: no such function"));
        return name;
    };
    // The include page's header gets the phone head lines in front.
    EXPECT_EQ(CustomHeader(ctx, five(QStringLiteral("T"))), host::pluginPageHead() + QStringLiteral("CustomHeader"));
    EXPECT_EQ(RunCustomFooter(ctx), u"CustomFooter");
    // A script error in a cell passes through to the caller, unlike one in the header, which is
    // caught and logged.
    EXPECT_THROW(RunFormatCell(ctx, QStringLiteral("x"), QString(), QString(), QString()), platform::HostError);
    // The header's list travels as one argument, hence "CustomHeader:1". FormatCell is listed
    // although it failed, because the stub records before it throws.
    EXPECT_EQ(calls, QStringList({"CustomHeader:1", "CustomFooter:0", "FormatCell:4"}));
    // Without the include pages loaded the header fails and is logged; the
    // page keeps the phone head lines.
    ctx.web.PageScriptRun = nullptr;
    EXPECT_EQ(CustomHeader(ctx, five(QStringLiteral("T"))), host::pluginPageHead());
    EXPECT_TRUE(host.logged(QStringLiteral(" CustomHeader:")));
}

// Whatever wrote the header, the page's head carries the phone head lines
// once: before the head's end, else before the body, else in front.
TEST(PluginPageHead, AHeaderCarriesThePhoneHeadLinesOnce)
{
    const QString lines = host::pluginPageHead();
    // Single quotes, upper case and an unquoted value: a viewport written this way must still be
    // recognised, so this header comes back unchanged.
    const QString own = QStringLiteral("<head><meta content='width=700' NAME=viewport></head>");
    // Besides the places for the lines, the cases check that a header already holding them is left
    // alone, that tags match in upper case and with a space as in "</HEAD >", and that an empty
    // header yields just the lines.
    const struct
    {
        QString header;
        QString expected;
    } cases[] = {
        {QStringLiteral("<html><head><title>T</title>") + lines + QStringLiteral("</head><body>"),
         QStringLiteral("<html><head><title>T</title>") + lines + QStringLiteral("</head><body>")},
        {QStringLiteral("<html><head><title>T</title></head><body>"),
         QStringLiteral("<html><head><title>T</title>") + lines + QStringLiteral("</head><body>")},
        {QStringLiteral("<HTML><HEAD><TITLE>T</TITLE></HEAD ><BODY>"),
         QStringLiteral("<HTML><HEAD><TITLE>T</TITLE>") + lines + QStringLiteral("</HEAD ><BODY>")},
        {QStringLiteral("<title>T</title><body bgcolor='#000000'><table>"),
         QStringLiteral("<title>T</title>") + lines + QStringLiteral("<body bgcolor='#000000'><table>")},
        {QStringLiteral("<table><tr><td>Logo</td></tr></table>"), lines + QStringLiteral("<table><tr><td>Logo</td></tr></table>")},
        {QString(), lines},
        {own, own},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        EXPECT_EQ(WithPluginPageHead(c.header), c.expected);
    }
}

} // namespace
