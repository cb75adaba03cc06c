#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "fakepages.h"
#include "pagefakes.h"
#include "support/fakehost.h"
#include "support/framesteps.h"
#include "web/framework/pageframe.h"
#include "web/framework/pagescope.h"
#include "web/framework/security.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class PageFrameTest : public ::testing::Test
{
protected:
    PageFrameTest()
    {
        ctx.hs = &host;
        ctx.core.gHostV2 = true;
        ctx.web.frameSteps = &h;
        const auto named = [](const char *name) {
            return [name](PluginContext &c, host::WebRequest &rq, host::WebResponse &rs) {
                EXPECT_EQ(c.web.gRequest, &rq);
                EXPECT_EQ(c.web.gResponse, &rs);
                return QString::fromLatin1(name);
            };
        };
        pages.on.StatusPage = named("StatusPage");
        pages.on.InterfacePage = named("InterfacePage");
        pages.on.ForecastUIPage = named("ForecastUIPage");
        pages.on.DevicesPage = named("DevicesPage");
        pages.on.Temp0xPage = named("Temp0xPage");
        pages.on.DisplayPage = named("DisplayPage");
        pages.on.DatabaseUIPage = named("DatabaseUIPage");
        pages.on.ForecastPage = named("ForecastPage");
        pages.on.TemperatureGroup_ASP = [](PluginContext &) { return QStringLiteral("TemperatureGroup_ASP"); };
        pages.on.Temperature_ASP = [](PluginContext &c) { c.web.gTrendPageBuffer->Add(QStringLiteral("Temperature_ASP")); };
        h.onMisc = [this](PluginContext &) { steps << QStringLiteral("misc"); };
        h.onSecurity = [this](PluginContext &) { steps << QStringLiteral("security"); };
        h.onHeader = [this](PluginContext &) {
            steps << QStringLiteral("header");
            return QVariant(QStringLiteral("True"));
        };
    }
    QString page(const QString &pageValue, bool inForm = false)
    {
        FakeRequest rq;
        if (inForm)
            rq.f(QStringLiteral("Page"), pageValue);
        else
            rq.q(QStringLiteral("Page"), pageValue);
        rq.s(QStringLiteral("REMOTE_ADDR"), remoteAddr);
        FakeResponse rs;
        return TemperaturePage(ctx, rq, rs);
    }

    FakeHost host;
    PluginContext ctx;
    FakePages pages{ctx};
    ScriptedFrameSteps h;
    QStringList steps;
    QString remoteAddr = QStringLiteral("127.0.0.1");
};

TEST_F(PageFrameTest, PageValuesReachTheirModules)
{
    struct Case { const char *page; const char *module; };
    const Case cases[] = {
        {"sensor", "StatusPage"},     {"Sensor", "StatusPage"},       {"interface", "InterfacePage"},
        {"forecast", "ForecastUIPage"}, {"files", "DevicesPage"},     {"temp0x", "Temp0xPage"},
        {"display", "DisplayPage"},   {"DATABASE", "DatabaseUIPage"}, {"weather", "ForecastPage"},
        {"group", "TemperatureGroup_ASP"}, {"", "Temperature_ASP"},   {"TREND", "Temperature_ASP"},
        {"nonsense", "Temperature_ASP"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(page(QString::fromLatin1(c.page)), QString::fromLatin1(c.module)) << c.page;
    EXPECT_EQ(ctx.web.gRequest, nullptr);
    EXPECT_EQ(ctx.web.gTrendPageBuffer, nullptr);
}

// Pages nobody registered are an error of the frame, not a stand-in page.
TEST_F(PageFrameTest, UnregisteredPagesAreLoggedAsMissing)
{
    ctx.services.setupPages = nullptr;
    ctx.services.pages = nullptr;
    const struct
    {
        const char *page;
        const char *service;
    } cases[] = {{"sensor", "SetupWebPages"}, {"weather", "WebPages"}, {"group", "WebPages"}, {"", "WebPages"}};
    for (const auto &c : cases) {
        host.log.clear();
        EXPECT_EQ(page(QString::fromLatin1(c.page)), QString()) << c.page;
        EXPECT_TRUE(host.logged(QStringLiteral("Object required: '%1'").arg(QLatin1String(c.service)))) << c.page;
    }
}

TEST_F(PageFrameTest, PostedPageOnlyOnNewerHostsAndGroupWithTemperatureIsTrends)
{
    EXPECT_EQ(page(QStringLiteral("sensor"), true), QStringLiteral("StatusPage"));
    ctx.core.gHostV2 = false;
    EXPECT_EQ(page(QStringLiteral("sensor"), true), QStringLiteral("Temperature_ASP"));

    FakeRequest rq;
    rq.q(QStringLiteral("Page"), QStringLiteral("group")).f(QStringLiteral("Temperature"), QStringLiteral("Cellar"));
    FakeResponse rs;
    EXPECT_EQ(TemperaturePage(ctx, rq, rs), QStringLiteral("Temperature_ASP"));
}

// Catches every QDesktopServices::openUrl of a file or web address.
class DesktopOpens : public QObject
{
    Q_OBJECT
public:
    DesktopOpens()
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~DesktopOpens() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url.toString(); }
};

// The help page answers the browser: the document when it is installed
// below HTML/, else a page saying it is missing. Nothing is opened on the
// server (every desktop open of a file or web address is caught here).
TEST_F(PageFrameTest, HelpGoesToTheBrowserNeverToTheServersDesktop)
{
    DesktopOpens desktop;
    QTemporaryDir root;
    host.appPath = root.path();
    const QString document = host.appPath + QStringLiteral("/HTML/Help/Vorlanta/Vorlanta_Readme.pdf");
    ctx.web.gPreviousPage = QStringLiteral("database");
    {
        FakeRequest rq;
        rq.q(QStringLiteral("Page"), QStringLiteral("help"));
        FakeResponse rs;
        const QString html = TemperaturePage(ctx, rq, rs);
        EXPECT_TRUE(rs.redirected.isEmpty());
        EXPECT_TRUE(html.contains(QStringLiteral("is not installed"))) << qPrintable(html);
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(document).path()));
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
    f.close();
    {
        FakeRequest rq;
        rq.q(QStringLiteral("Page"), QStringLiteral("help"));
        FakeResponse rs;
        TemperaturePage(ctx, rq, rs);
        EXPECT_EQ(rs.redirected, QStringLiteral("/Help/Vorlanta/Vorlanta_Readme.pdf"));
    }
    EXPECT_TRUE(desktop.opened.isEmpty()) << qPrintable(desktop.opened.join(u' '));
}

TEST_F(PageFrameTest, ClientProfilesArePrefixesFirstMatchWins)
{
    ctx.settings.ClientIP = {QString(), QStringLiteral("10.0.0."), QStringLiteral("10.0.0.5"), QString()};
    ctx.settings.ClientScreen = {4, 1, 2, 3};
    struct Case { const char *addr; qint16 screen; };
    for (const Case &c : {Case{"10.0.0.5", 1}, Case{"10.0.1.5", 4}, Case{"192.168.1.2", 4}})
        EXPECT_EQ(ScreenIndexFor(ctx, QString::fromLatin1(c.addr)), c.screen) << c.addr;

    ctx.settings.DebugLog = true;
    remoteAddr = QStringLiteral("10.0.0.9");
    page(QStringLiteral("trend"));
    EXPECT_EQ(ctx.web.gScreenIndex, 1);
    EXPECT_EQ(ctx.web.gRemoteAddr, QStringLiteral("10.0.0.9"));
}

TEST_F(PageFrameTest, HeaderStepFollowsTheMode)
{
    ctx.settings.CompatibilityMode = 0;
    page(QStringLiteral("trend"));
    EXPECT_EQ(steps, QStringList({QStringLiteral("misc"), QStringLiteral("security"), QStringLiteral("header")}));
    EXPECT_TRUE(ctx.web.gTouchscreenClient);

    for (qint16 mode : {qint16(2), qint16(7)}) {
        steps.clear();
        ctx.settings.CompatibilityMode = mode;
        EXPECT_EQ(page(QStringLiteral("sensor")), QStringLiteral("StatusPage"));
        EXPECT_TRUE(steps.isEmpty());
        EXPECT_FALSE(ctx.web.gTouchscreenClient);
    }

    ctx.settings.CompatibilityMode = 0;
    h.onHeader = [](PluginContext &) { return QVariant(QStringLiteral("maybe")); };
    EXPECT_EQ(page(QStringLiteral("sensor")), QString());
    EXPECT_TRUE(host.logged(QStringLiteral(" TemperaturePage:")));
}

// Which posts may rebuild shared state (and so are held, or refused when
// too many wait), and the address that shows the form each came from, for
// the refusal's way back: the page named in the address or, on newer hosts,
// in a posted field.
struct SavingCase
{
    const char *path;
    const char *queryPage; // null: none in the address
    const char *formPage;  // null: none posted
    bool hostV2;
    bool changesState;
    const char *formAddress;
};

void PrintTo(const SavingCase &c, std::ostream *os)
{
    *os << c.path << " query " << (c.queryPage ? c.queryPage : "-") << " form " << (c.formPage ? c.formPage : "-")
        << (c.hostV2 ? " V2" : " V1");
}

class SavingPostTest : public ::testing::TestWithParam<SavingCase>
{
};

TEST_P(SavingPostTest, ASavingPostLeadsBackToItsForm)
{
    const SavingCase &c = GetParam();
    PluginContext ctx;
    ctx.core.gHostV2 = c.hostV2;
    FakeRequest rq;
    rq.f(QStringLiteral("Save"), QStringLiteral("Save"));
    if (c.queryPage)
        rq.q(QStringLiteral("Page"), QLatin1String(c.queryPage));
    if (c.formPage)
        rq.f(QStringLiteral("page"), QLatin1String(c.formPage));
    EXPECT_EQ(RequestChangesState(ctx, QLatin1String(c.path), rq), c.changesState);
    EXPECT_EQ(FormPageAddress(ctx, QLatin1String(c.path), rq), QLatin1String(c.formAddress));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SavingPostTest,
    ::testing::Values(
        SavingCase{"/Temperature.asp", nullptr, "sensor", true, true, "/Temperature.asp?Page=sensor"},
        SavingCase{"/Temperature.asp", nullptr, "interface", true, true, "/Temperature.asp?Page=interface"},
        SavingCase{"/Temperature.asp", nullptr, "forecast", true, true, "/Temperature.asp?Page=forecast"},
        SavingCase{"/Temperature.asp", nullptr, "files", true, true, "/Temperature.asp?Page=files"},
        SavingCase{"/Temperature.asp", nullptr, "temp0x", true, true, "/Temperature.asp?Page=temp0x"},
        SavingCase{"/Temperature.asp", nullptr, "display", true, true, "/Temperature.asp?Page=display"},
        SavingCase{"/Temperature.asp", nullptr, "database", true, true, "/Temperature.asp?Page=database"},
        SavingCase{"/Temperature.asp", nullptr, "group", true, true, "/Temperature.asp?Page=group"},
        SavingCase{"/temperature.asp", "Interface", nullptr, false, true, "/Temperature.asp?Page=interface"},
        SavingCase{"/Temperature.asp", "Group", nullptr, false, true, "/Temperature.asp?Page=group"},
        // The address names the page before a posted field does.
        SavingCase{"/Temperature.asp", "display", "database", true, true, "/Temperature.asp?Page=display"},
        // An older host posts no page field that counts.
        SavingCase{"/Temperature.asp", nullptr, "sensor", false, false, "/Temperature.asp"},
        SavingCase{"/TemperatureGroup.asp", nullptr, nullptr, true, true, "/TemperatureGroup.asp"},
        // The trends page's and the weather page's own posts are reads.
        SavingCase{"/Temperature.asp", nullptr, nullptr, true, false, "/Temperature.asp"},
        SavingCase{"/Temperature.asp", "weather", nullptr, true, false, "/Temperature.asp"},
        SavingCase{"/Forecast.asp", nullptr, "sensor", true, false, "/Forecast.asp"},
        // A page name that is no page is not carried into the address.
        SavingCase{"/Temperature.asp", nullptr, "sensor'><script>", true, false, "/Temperature.asp"}));

// Which pages read the history: held while a database call is waited for
// (their reads would otherwise sit inside its wait). The groups page, the
// forecast page's newest view, the setup pages and help read none and are
// served at once; before, the groups and forecast pages waited out another
// person's slow trends page.
struct HistoryCase
{
    const char *path;
    const char *queryPage; // null: none in the address
    const char *update;    // the forecast page's chosen view; null: none
    const char *postedGroup; // a group posted to the groups page; null: none
    bool readsHistory;
};

class HistoryPageTest : public ::testing::TestWithParam<HistoryCase>
{
};

TEST_P(HistoryPageTest, OnlyThePagesThatReadTheHistoryAreHeldBehindTheDatabase)
{
    const HistoryCase &c = GetParam();
    PluginContext ctx;
    ctx.core.gHostV2 = true;
    FakeRequest rq;
    if (c.queryPage)
        rq.q(QStringLiteral("Page"), QLatin1String(c.queryPage));
    if (c.update) {
        rq.q(QStringLiteral("Update"), QLatin1String(c.update));
        rq.q(QStringLiteral("UpdateTime"), QStringLiteral("3/1/2026 12"));
    }
    if (c.postedGroup)
        rq.f(QStringLiteral("Temperature"), QLatin1String(c.postedGroup));
    EXPECT_EQ(RequestReadsHistory(ctx, QLatin1String(c.path), rq), c.readsHistory)
        << c.path << " " << (c.queryPage ? c.queryPage : "-") << " " << (c.update ? c.update : "-");
}

INSTANTIATE_TEST_SUITE_P(Pages, HistoryPageTest,
                         ::testing::Values(HistoryCase{"/Temperature.asp", nullptr, nullptr, nullptr, true},
                                           HistoryCase{"/Temperature.asp", "trend", nullptr, nullptr, true},
                                           HistoryCase{"/Temperature.asp", "group", nullptr, nullptr, false},
                                           HistoryCase{"/Temperature.asp", "group", nullptr, "Default", true},
                                           HistoryCase{"/Temperature.asp", "weather", nullptr, nullptr, false},
                                           HistoryCase{"/Temperature.asp", "weather", "View", nullptr, true},
                                           HistoryCase{"/TemperatureGroup.asp", nullptr, nullptr, nullptr, false},
                                           HistoryCase{"/Forecast.asp", nullptr, nullptr, nullptr, false},
                                           HistoryCase{"/forecast.asp", nullptr, "View", nullptr, true},
                                           HistoryCase{"/Temperature.asp", "sensor", nullptr, nullptr, false},
                                           HistoryCase{"/Temperature.asp", "Database", nullptr, nullptr, false},
                                           HistoryCase{"/Temperature.asp", "help", nullptr, nullptr, false}));

TEST(CheckBoxes, ValuesAndAttributes)
{
    EXPECT_EQ(CheckboxValue(QStringLiteral("on")), QStringLiteral("1"));
    EXPECT_EQ(CheckboxValue(QString()), QStringLiteral("0"));
    EXPECT_EQ(CheckedAttribute(true), QStringLiteral(" checked"));
    EXPECT_EQ(CheckedAttribute(false), QString());
}

TEST_F(PageFrameTest, EveryRequestStartsWithoutRightsAndARefusedOneSendsNoPage)
{
    // The request before had every right and was refused.
    ctx.web.native.gSecurityLevel = 10;
    ctx.web.native.gUserName = QStringLiteral("ADMIN");
    ctx.web.native.gRefused = true;
    qint16 levelSeen = -1;
    QString userSeen;
    pages.on.StatusPage = [&](PluginContext &c, host::WebRequest &, host::WebResponse &) {
        levelSeen = c.web.native.gSecurityLevel;
        userSeen = c.web.native.gUserName;
        EXPECT_FALSE(PageRefused(c));
        return QStringLiteral("StatusPage");
    };
    EXPECT_EQ(page(QStringLiteral("sensor")), QStringLiteral("StatusPage"));
    EXPECT_EQ(levelSeen, 0);
    EXPECT_EQ(userSeen, u"None");

    // The menu row refuses the page while the module builds it.
    ctx.web.native.usesecurity = QStringLiteral("BASIC");
    pages.on.StatusPage = [](PluginContext &c, host::WebRequest &, host::WebResponse &) {
        LogAuthorized(c);
        EXPECT_TRUE(PageRefused(c));
        return QStringLiteral("secret page");
    };
    EXPECT_EQ(page(QStringLiteral("sensor")), QString());
}

TEST_F(PageFrameTest, ANestedRequestsUserEndsWithIt)
{
    FakeRequest outerRq, innerRq;
    FakeResponse outerRs, innerRs;
    PageScope outer(ctx.web, &outerRq, &outerRs);
    ctx.web.native.gSecurityLevel = 3;
    ctx.web.native.gUserName = QStringLiteral("jane");
    {
        PageScope inner(ctx.web, &innerRq, &innerRs);
        EXPECT_EQ(ctx.web.native.gSecurityLevel, 0);
        ctx.web.native.gSecurityLevel = 10;
        ctx.web.native.gUserName = QStringLiteral("ADMIN");
        ctx.web.native.gRefused = true;
    }
    EXPECT_EQ(ctx.web.native.gSecurityLevel, 3);
    EXPECT_EQ(ctx.web.native.gUserName, u"jane");
    EXPECT_FALSE(ctx.web.native.gRefused);
}

} // namespace

#include "pageframe_test.moc"

// Reads that meet a database that does not answer leave the page with what
// it has and a line at its top saying so; the log has one line for the
// outage, not one per view. A read refused for another reason is no outage.
TEST_F(PageFrameTest, PageWhoseReadsMeetABusyDatabaseSaysSoAndLogsOnce)
{
    using Kind = platform::DatabaseError::Kind;
    platform::DatabaseError failure(Kind::Connection, QStringLiteral("database is locked"), QStringLiteral("5"), QString());
    pages.on.Temperature_ASP = [&failure](PluginContext &c) {
        c.web.gTrendPageBuffer->Add(QStringLiteral("<html><body class=\"t\"><p>Outside</p>"));
        LogMessage(c, QStringLiteral("Vorlanta"), QStringLiteral("Statistics Outside"), failure);
        LogMessage(c, QStringLiteral("Vorlanta"), QStringLiteral("DrawGraph:"), failure);
        c.web.gTrendPageBuffer->Add(QStringLiteral("</body></html>"));
    };
    const QString busy = QStringLiteral("<p class=\"dbbusy\">The database is busy");
    for (int view = 0; view < 3; ++view) {
        const QString body = page(QString());
        EXPECT_TRUE(body.startsWith(QStringLiteral("<html><body class=\"t\">") + busy)) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("<p>Outside</p>")));
    }
    EXPECT_EQ(host.log.size(), 1u);
    // Another program's lock on the file: busy, not silent.
    EXPECT_TRUE(host.logged(QStringLiteral("Database busy: database is locked")));

    failure = platform::DatabaseError(Kind::MissingTable, QStringLiteral("no such table: T"), QStringLiteral("1"),
                                      QStringLiteral("T"));
    const QString body = page(QString());
    EXPECT_FALSE(body.contains(busy)) << body.toStdString();
    EXPECT_EQ(host.log.size(), 3u);
}

// A page says the database is busy for its own reads only. Work the loop
// serves inside one of the page's waits (another person's page, a timer's
// write) counts its failures for itself: before, a setup save whose
// settings load waited on the server, while another page met a busy
// database, answered "Saved" under "The database is busy" although it was
// applied.
TEST_F(PageFrameTest, OnlyThePagesOwnReadsThatMetABusyDatabaseGiveItTheBusyLine)
{
    platform::DatabaseError failure(platform::DatabaseError::Kind::Connection, QStringLiteral("database is locked"),
                                    QStringLiteral("5"), QString());
    const QString busy = QStringLiteral("<p class=\"dbbusy\">The database is busy");
    for (const bool ownReadFails : {false, true}) {
        SCOPED_TRACE(ownReadFails ? "own read fails" : "a read served inside its wait fails");
        pages.on.DisplayPage = [&](PluginContext &c, host::WebRequest &, host::WebResponse &) {
            {
                const LoopWait settingsLoad(c, {});
                LogMessage(c, QStringLiteral("Vorlanta"), QStringLiteral(" ForecastASP:"), failure);
            }
            if (ownReadFails)
                LogMessage(c, QStringLiteral("Vorlanta"), QStringLiteral(" Statistics Outside"), failure);
            return QStringLiteral("<html><body><p class='answer'><b>Saved</b></p></body></html>");
        };
        const QString body = page(QStringLiteral("display"));
        EXPECT_TRUE(body.contains(QStringLiteral("Saved"))) << body.toStdString();
        EXPECT_EQ(body.contains(busy), ownReadFails) << body.toStdString();
    }
}
