// The setup page frame on a recording fixture page.
#include "setupfixture.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "web/framework/security.h"
#include "web/setup/sensorspage.h"
#include "web/setup/setupframe.h"
#include "web/setup/setupfields.h"
#include "web/framework/formvalue.h"
#include "web/framework/pagescope.h"
#include "settings/initinivariables.h"
#include "support/quietservices.h"

namespace {

class SetupFrameTest : public SetupPageTest
{
protected:
    SetupFrameTest()
    {
        page.hiddenPage = QStringLiteral("fixture");
        page.title = QStringLiteral("Fixture Setup");
        page.refusalPrefix = QStringLiteral("Fixture");
        page.entryName = QStringLiteral("FixturePage");
        page.bodyName = QStringLiteral("FixtureASP");
        page.acceptName = QStringLiteral("AcceptFixtureChanges");
        page.accept = [this](PluginContext &c) {
            accepted << GetFormValue(c, QStringLiteral("Value"));
            const QString v = GetFormValue(c, QStringLiteral("Value"));
            if (v.contains(QLatin1Char(';'))) {
                RefuseChanges(c, QStringLiteral("Fixture"), {QStringLiteral("Value ") + v});
                return;
            }
            host.SaveIniSetting(QStringLiteral("Fixture"), QStringLiteral("Value"), v, QStringLiteral("Vorlanta.ini"));
        };
        page.sections << [](PluginContext &c, FastString &out) {
            AddSectionTable(c, out, QStringLiteral("First"), QStringLiteral("2"), QStringLiteral("Left"),
                            {QStringLiteral("<b>one</b>"), QStringLiteral("two")});
        };
    }

    QString fixture(const QMap<QString, QString> &form = {})
    {
        return request(
            [this](PluginContext &c, host::WebRequest &rq, host::WebResponse &rs) {
                return SetupPageEntry(c, rq, rs, page, [this](PluginContext &cc) { return SetupPageBody(cc, page); });
            },
            form);
    }

    SetupPage page;
    QStringList accepted;
};

TEST_F(SetupFrameTest, FirstVisitRunsNoAcceptAndFramesThePage)
{
    const QString html = fixture();
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html><head><host header>Fixture Setup&nbsp;&nbsp;<small>"
                                               "<font size='1'></b> V")));
    EXPECT_TRUE(html.contains(QStringLiteral(" Vorlanta</font></small>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<form name='qdz' method='post' action='/Temperature.asp'>"
                                             "<input type='hidden' name='page' value='fixture'>"
                                             "<input type='hidden' name='clientinput' value='yes'>")));
    const qsizetype save = html.indexOf(QStringLiteral("name ='UpdateButton' value='Save Changes'"));
    const qsizetype section = html.indexOf(QStringLiteral("First"));
    EXPECT_GT(save, 0);
    EXPECT_GT(section, save); // the save row stands above every section
    EXPECT_TRUE(html.contains(QStringLiteral("<b>one</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("</form></small></center></div>")));
}

TEST_F(SetupFrameTest, OlderHostPostsWithTheQuery)
{
    ctx.core.gHostV2 = false;
    const QString html = fixture();
    EXPECT_TRUE(html.contains(QStringLiteral("action='/Temperature.asp?Page=fixture'>")));
    EXPECT_FALSE(html.contains(QStringLiteral("name='page'")));
}

TEST_F(SetupFrameTest, ExcludedHeaderGetsElevenValuesWithoutTitle)
{
    ctx.settings.excludeHeaderAndFooter = true;
    fixture();
    ASSERT_EQ(host.pageHeaderTitles.size(), 1);
    EXPECT_EQ(host.pageHeaderTitles.first(), QString()); // mode 2 passes the first value
}

TEST_F(SetupFrameTest, PostRunsTheAcceptRoutineOnce)
{
    fixture({{QStringLiteral("clientinput"), QStringLiteral("yes")}, {QStringLiteral("Value"), QStringLiteral("7")}});
    EXPECT_EQ(accepted, QStringList{QStringLiteral("7")});
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Fixture"), QStringLiteral("Value")),
              QStringLiteral("7"));
}

TEST_F(SetupFrameTest, RefusedValueWritesNothingAndIsShownEscaped)
{
    const QString html = fixture({{QStringLiteral("clientinput"), QStringLiteral("yes")},
                                  {QStringLiteral("Value"), QStringLiteral("<a>;x")}});
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Fixture"), QStringLiteral("Value")), QString());
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Fixture Changes not accepted: Value <a>;x")));
    const qsizetype line = html.indexOf(QStringLiteral("Fixture Changes not accepted: Value &lt;a&gt;;x"));
    EXPECT_GT(line, 0);
    EXPECT_LT(line, html.indexOf(QStringLiteral("UpdateButton")));
    EXPECT_FALSE(html.contains(QStringLiteral("<a>;x")));
    // The next view no longer shows it.
    EXPECT_FALSE(fixture().contains(QStringLiteral("not accepted")));
}

TEST_F(SetupFrameTest, ErrorDuringHeaderStepRefusesThePost)
{
    ctx.settings.CompatibilityMode = 0;
    frame.onSecurity = [](PluginContext &c) {
        LogMessage(c, QStringLiteral("Vorlanta"), QStringLiteral("XSecurityCheck:"),
                   platform::HostError(QStringLiteral("menu database gone")));
    };
    fixture({{QStringLiteral("clientinput"), QStringLiteral("yes")}, {QStringLiteral("Value"), QStringLiteral("7")}});
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_TRUE(logTexts().contains(
        QStringLiteral("Fixture Changes not accepted due to detection of error during load of page")));
}

TEST_F(SetupFrameTest, ErrorBeforeTheEntryIsForgotten)
{
    ctx.core.gLastErrorNumber = 5; // an earlier request's error
    fixture({{QStringLiteral("clientinput"), QStringLiteral("yes")}, {QStringLiteral("Value"), QStringLiteral("7")}});
    EXPECT_EQ(accepted.size(), 1);
}

struct SecurityCase
{
    const char *mode;
    qint16 level;
    bool refused;
};

class SetupSecurityTest : public SetupFrameTest, public ::testing::WithParamInterface<SecurityCase>
{
};

TEST_P(SetupSecurityTest, RefusedRequestRunsNoAcceptRoutine)
{
    const SecurityCase c = GetParam();
    ctx.settings.CompatibilityMode = 0;
    frame.onSecurity = [c](PluginContext &cc) {
        cc.web.native.usesecurity = QString::fromLatin1(c.mode);
        cc.web.native.gSecurityLevel = c.level;
    };
    const QString html = fixture(
        {{QStringLiteral("clientinput"), QStringLiteral("yes")}, {QStringLiteral("Value"), QStringLiteral("7")}});
    EXPECT_EQ(accepted.isEmpty(), c.refused);
    if (c.refused) {
        EXPECT_EQ(html, QString());
        EXPECT_EQ(redirected, QStringLiteral("/unauthorized.asp"));
        EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Fixture"), QStringLiteral("Value")),
                  QString());
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SetupSecurityTest,
                         ::testing::Values(SecurityCase{"ENHANCED", 0, true}, SecurityCase{"BASIC", 9, true},
                                           SecurityCase{"basic", 10, false}, SecurityCase{"NONE", 0, false}));

TEST_F(SetupFrameTest, RequestRefusedInTheHeaderStepRunsNoAcceptRoutine)
{
    ctx.settings.CompatibilityMode = 0;
    frame.onSecurity = [](PluginContext &c) {
        c.web.native.usesecurity = QStringLiteral("NONE");
        c.web.native.gSecurityLevel = 10;
        LogAuthorized(c); // the header step refused the page
    };
    const QString html = fixture(
        {{QStringLiteral("clientinput"), QStringLiteral("yes")}, {QStringLiteral("Value"), QStringLiteral("7")}});
    EXPECT_TRUE(accepted.isEmpty());
    EXPECT_EQ(html, QString());
}

TEST_F(SetupFrameTest, ReplacedRefusalRuleIsAsked)
{
    ctx.setupPages.RequestRefused = [](PluginContext &) { return true; };
    fixture({{QStringLiteral("clientinput"), QStringLiteral("yes")}, {QStringLiteral("Value"), QStringLiteral("7")}});
    EXPECT_TRUE(accepted.isEmpty());
}

// What a post did is its own page's to say. A page another browser asks
// for while the post waits (on the database, the bus) is built inside it:
// it shows none of the post's lines, and the post's page still says what
// the post did, whichever setup page came in between.
struct InsideCase
{
    const char *posted; // the fixture's Value: what its accept routine does
    const char *line;   // what the post's page then says
    bool asTyped;       // the page shows the post as typed
    friend void PrintTo(const InsideCase &c, std::ostream *os) { *os << c.posted; }
};

class SetupPageInsideTest : public SetupFrameTest, public ::testing::WithParamInterface<InsideCase>
{
protected:
    SetupPageInsideTest()
    {
        page.sections.clear();
        page.sections << [](PluginContext &c, FastString &out) {
            AddSectionTable(c, out, QStringLiteral("First"), QStringLiteral("1"), QStringLiteral("Left"),
                            {TextBoxHtml(QStringLiteral("Value"), 12, QStringLiteral("stored"))});
        };
        page.accept = [this](PluginContext &c) {
            const QString v = GetFormValue(c, QStringLiteral("Value"));
            if (v == u"refused-value") {
                Refusals refused(c);
                refused.check(QStringLiteral("Value"), false);
                RefuseChanges(c, QStringLiteral("Fixture"), refused.list());
            } else if (v == u"asked-value") {
                AskFirst(c, QStringLiteral("fixture"), QStringLiteral("Really?"), QStringLiteral("Confirm"),
                         QStringLiteral("Yes"));
            } else {
                ShowAnswer(c, QStringLiteral("Saved"));
            }
            // The wait: the other page is built meanwhile, as the
            // dispatcher builds it, with request objects of its own.
            PageScope scope(c.web);
            inside = request(inner);
        };
    }

    Entry inner;
    QString inside;
};

TEST_P(SetupPageInsideTest, APageBuiltInsideAPostShowsNoneOfItsLinesAndLeavesThemToIt)
{
    const InsideCase c = GetParam();
    const std::pair<const char *, Entry> pages[] = {
        {"the same page",
         [this](PluginContext &cc, host::WebRequest &rq, host::WebResponse &rs) {
             return SetupPageEntry(cc, rq, rs, page, [this](PluginContext &b) { return SetupPageBody(b, page); });
         }},
        {"the Sensors page", StatusPage}};
    for (const auto &[name, entry] : pages) {
        SCOPED_TRACE(std::string(name) + " inside the post of " + c.posted);
        inner = entry;
        inside.clear();
        const QString html = fixture({{QStringLiteral("clientinput"), QStringLiteral("yes")},
                                      {QStringLiteral("Value"), QLatin1String(c.posted)}});
        ASSERT_FALSE(inside.isEmpty());
        EXPECT_TRUE(html.contains(QLatin1String(c.line))) << html.toStdString();
        EXPECT_EQ(html.contains(QLatin1String(c.posted)), c.asTyped) << html.toStdString();
        // The refused field is marked.
        EXPECT_EQ(html.contains(QStringLiteral("aria-invalid")), QLatin1String(c.posted) == u"refused-value");
        for (const char *line : {"class='answer'", "class='refusal'", "class='confirm'", "aria-invalid"})
            EXPECT_FALSE(inside.contains(QLatin1String(line))) << line << "\n" << inside.toStdString();
        EXPECT_FALSE(inside.contains(QLatin1String(c.posted)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SetupPageInsideTest,
    ::testing::Values(InsideCase{"saved-value", "<p class='answer'><b>Saved</b></p>", false},
                      InsideCase{"refused-value", "<p class='refusal'><b>Fixture Changes not accepted: ", true},
                      InsideCase{"asked-value", "<p class='confirm'><b>Really?</b>", true}));

// The setup frame and the Sensors page open their own head before the
// header: whichever header mode draws it (the native one, the host's include
// pages without a viewport, the host's), the page carries the phone head
// lines once and inside its head.
TEST_F(SetupFrameTest, TheSetupPagesCarryThePhoneHeadOnceInEveryHeaderMode)
{
    ctx.web.native.gHostINISettings = 1;
    ctx.web.PageScriptRun = [](const QString &name, const QVariantList &args) {
        if (name == u"CustomHeader")
            return QStringLiteral("<title>Include page</title></head><body>");
        if (name == u"FormatCell")
            return QStringLiteral("<td>") + args.value(0).toString() + QStringLiteral("</td>");
        return QStringLiteral("</body></html>");
    };
    // The pages' bodies as their entries run them, without the include
    // pages' own start steps, which need the host's page script engine.
    const auto body = [](const std::function<QString(PluginContext &)> &write) {
        return [write](PluginContext &c, host::WebRequest &rq, host::WebResponse &rs) {
            c.web.gRequest = &rq;
            c.web.gResponse = &rs;
            return write(c);
        };
    };
    for (const qint16 mode : {0, 1, 2}) {
        ctx.settings.CompatibilityMode = mode;
        const std::pair<const char *, QString> pages[] = {
            {"frame", request(body([this](PluginContext &c) { return SetupPageBody(c, page); }))},
            {"Sensors", request(body(Status_ASP))}};
        for (const auto &[name, html] : pages) {
            SCOPED_TRACE(std::string(name) + " in mode " + std::to_string(mode));
            EXPECT_EQ(html.count(QStringLiteral("name=\"viewport\"")), 1) << html.left(800).toStdString();
            const qsizetype style = html.indexOf(QStringLiteral("img:not([width][height]){max-width:100%}"));
            const qsizetype body = html.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
            EXPECT_GT(style, 0);
            EXPECT_LT(style, body < 0 ? html.indexOf(QStringLiteral("<form")) : body);
        }
    }
}

// A header mode this host cannot make pages in (the include pages missing
// from HTML/, a number no button names) runs as the plug-in's own pages,
// said once at the load, the stored text kept: its pages answer in full,
// the setup pages among them, so it can be switched back.
TEST_F(SetupFrameTest, ModeTheHostCannotServeRunsAsItsOwnPages)
{
    const auto quiet = std::make_unique<SettingsLoadPeers>(ctx);
    for (const char *stored : {"1", "\"1\"", "7"}) {
        SCOPED_TRACE(stored);
        host.log.clear();
        host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("CompatibilityMode"),
                    QLatin1String(stored));
        InitINIVariables(ctx);
        EXPECT_EQ(ctx.settings.CompatibilityMode, 0);
        EXPECT_EQ(logTexts().filter(QStringLiteral("CompatibilityMode")).size(), 1) << logTexts().join('\n').toStdString();
        const QString html = fixture();
        EXPECT_TRUE(html.startsWith(QStringLiteral("<html><head>"))) << html.left(200).toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("<b>one</b>")));
        EXPECT_TRUE(html.contains(QStringLiteral("</form>")));
        EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("CompatibilityMode")),
                  QLatin1String(stored));
    }
    ctx.services.plugin = nullptr;
    ctx.services.onewire = nullptr;
}

} // namespace
