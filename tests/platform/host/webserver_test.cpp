/*
 * Runs a real EmbeddedHost on a free loopback port and checks its answers over HTTP. Each fixture
 * opens a host on a temporary directory, starts the server and keeps the port, from which url()
 * builds the addresses. The tests then register pages, links or menu entries, send requests and
 * compare status, headers and body. Handlers and selectors record what reached them, so a test can
 * also prove that a refused request ran no page code. The signed-in fixture adds a user before the
 * server starts, which makes the server ask for a sign-in.
 */
#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/embeddedhost.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::EmbeddedHost;
using hosttest::http;

namespace {

// Stores what the request offers, then lets the Page value of the query choose the outcome: "fail"
// throws, "away" redirects, "csv" changes the content type, and other values give the plain page.
// The fields are filled before the throw, so they hold the latest request even when the page
// fails.
class RecordingPage : public host::PageHandler
{
public:
    QString HandlePage(const QString &path, host::WebRequest &request, host::WebResponse &response) override
    {
        lastPath = path;
        page = request.QueryString("Page");
        name = request.Form("Name");
        method = request.ServerVariables("REQUEST_METHOD");
        remote = request.ServerVariables("REMOTE_ADDR");
        referer = request.ServerVariables("HTTP_REFERER");
        authUser = request.ServerVariables("AUTH_USER");
        logonUser = request.ServerVariables("LOGON_USER");
        if (page == "fail")
            throw platform::HostError("page failed");
        // There is no return here: the page text is still handed back after the redirect, and the
        // client must get the 302 all the same.
        if (page == "away")
            response.Redirect("/Temperature.asp?Page=trend");
        if (page == "csv")
            response.SetContentType("text/csv");
        return QString::fromUtf8("<p>page \xC2\xB0</p>");
    }
    QString lastPath, page, name, method, remote, referer, authUser, logonUser;
};

// Keeps the text it was asked for, so a test can see in which form the server passes the link on.
class RedirectLink : public host::WebLink
{
public:
    QString GenPage(const QString &lnk, const host::WebRequest *) override
    {
        asked = lnk;
        return "<HTML><BODY>link</BODY></HTML>";
    }
    QString asked;
};

class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.log().setEcho(false);
        m_host.open();
        // Port 0 lets the system choose a free port; the returned number is the one the server
        // really listens on.
        m_port = m_host.startWebServer(quint16(0));
        ASSERT_NE(m_port, 0);
    }
    // The port goes in first and the path last. A path may hold escapes such as "%2e", which a
    // later arg() could take for a place marker.
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // Must stay declared before m_host, whose initialiser reads its path. Members are destroyed in
    // reverse order, so the directory also outlives the host.
    QTemporaryDir m_dir;
    EmbeddedHost m_host{m_dir.path()};
    quint16 m_port = 0;
};

TEST_F(WebServerTest, StatShowsDeviceHtmlButEscapesEveryOtherField)
{
    const int ref = m_host.NewDeviceRef("<script>alert(1)</script>");
    auto d = m_host.GetDeviceByRef(ref);
    // The two parts together make the code "[64", by which the calls below address this device.
    d->setHc("[");
    d->setDC("64");
    d->setLocation("Back & \"Yard\"");
    m_host.SetDeviceString("[64", "<b>22.5</b>");
    m_host.setdevicestatus("[64", 3);

    const auto r = http(url("/stat"));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(r.contentType.startsWith("text/html"));
    const QString body = QString::fromUtf8(r.body);
    EXPECT_FALSE(body.contains("<script>"));
    EXPECT_TRUE(body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(body.contains("Back &amp; &quot;Yard&quot;"));
    EXPECT_TRUE(body.contains("<td data-label=\"Code\">[64</td>"));
    // The device string is the one field whose markup passes through unchanged; the name and the
    // location above arrive escaped.
    EXPECT_TRUE(body.contains("<td data-label=\"String\"><b>22.5</b></td>"));
    EXPECT_TRUE(body.contains("<td data-label=\"Status\">Off</td>"));
}

TEST_F(WebServerTest, RegisteredPageGetsTheRequest)
{
    RecordingPage page;
    m_host.RegisterPage("/Temperature.asp", &page);
    // The path is sent in lower case although the page was registered with a capital T. The page
    // must still be found, and the handler sees the path as it was sent.
    const auto r = http(url("/temperature.asp?Page=sensor"), "Name=Back+Yard&x=1", "application/x-www-form-urlencoded",
                        {{"Referer", url("/Temperature.asp?Page=trend").toUtf8()}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(QString::fromUtf8(r.body), QString::fromUtf8("<p>page \xC2\xB0</p>"));
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(page.lastPath, "/temperature.asp");
    EXPECT_EQ(page.page, "sensor");
    EXPECT_EQ(page.name, "Back Yard");
    EXPECT_EQ(page.method, "POST");
    EXPECT_EQ(page.remote, "127.0.0.1");
    EXPECT_EQ(page.referer, url("/Temperature.asp?Page=trend"));
    // No user was added to this host, so the request needs no sign-in and both user variables read
    // "local".
    EXPECT_EQ(page.authUser, "local");
    EXPECT_EQ(page.logonUser, "local");
}

TEST_F(WebServerTest, PageRedirectContentTypeAndFailure)
{
    RecordingPage page;
    m_host.RegisterPage("/Temperature.asp", &page);
    const auto away = http(url("/Temperature.asp?Page=away"));
    EXPECT_EQ(away.status, 302);
    EXPECT_EQ(away.location, "/Temperature.asp?Page=trend");
    // The page set only "text/csv"; the charset is added on the way out.
    EXPECT_EQ(http(url("/Temperature.asp?Page=csv")).contentType, "text/csv; charset=utf-8");
    // An exception from the handler becomes a 500 for this one request.
    EXPECT_EQ(http(url("/Temperature.asp?Page=fail")).status, 500);
    EXPECT_EQ(http(url("/stat")).status, 200); // still serving
}

TEST_F(WebServerTest, LinkAnswersItsPathAndUnknownPathsAre404)
{
    RedirectLink link;
    // The query is part of the link's address: the same path with "Page=other" is a 404 below.
    link.link = "/vorlanta_trend?Page=trend";
    link.linktext = "Vorlanta <Trends>";
    link.page_title = "Trends";
    m_host.RegisterLinkEx(&link, "Vorlanta");
    const auto r = http(url("/vorlanta_trend?Page=trend"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<HTML><BODY>link</BODY></HTML>");
    // The link is handed its address without the leading slash, query included.
    EXPECT_EQ(link.asked, "vorlanta_trend?Page=trend");
    EXPECT_EQ(http(url("/vorlanta_trend?Page=other")).status, 404);
    EXPECT_EQ(http(url("/nothing")).status, 404);
    const QString index = QString::fromUtf8(http(url("/")).body);
    EXPECT_TRUE(index.contains("Vorlanta &lt;Trends&gt;"));
}

// A handler that holds no more: every request is refused as Full, its
// form named by formAddress (the request's path when empty).
class FullPage : public host::PageHandler
{
public:
    QString HandlePage(const QString &, host::WebRequest &, host::WebResponse &) override
    {
        // Counts the calls so that the test can prove a request refused by HoldPage never gets
        // here.
        ++served;
        return QStringLiteral("<p>saved</p>");
    }
    Hold HoldPage(const QString &, const host::WebRequest &, std::function<void()>) override { return Hold::Full; }
    QString FormAddress(const QString &path, const host::WebRequest &request) override
    {
        // An empty field falls back to the base class, whose answer for this request must lead to
        // "/Temperature.asp".
        return formAddress.isEmpty() ? PageHandler::FormAddress(path, request) : formAddress;
    }
    QString formAddress;
    int served = 0;
};

// A refused save says it was not saved and leads back to its form, whose
// address (the handler's word) is escaped and never leaves this server.
TEST_F(WebServerTest, ARefusedSaveSaysItWasNotSavedAndLeadsBackToTheForm)
{
    // Each row pairs the handler's address with the link expected in the page. Addresses on this
    // server are kept and escaped for HTML, so "&" becomes "&amp;" and a quote cannot end the
    // attribute. Those that name another host, even without a scheme as in
    // "//elsewhere.example/x", are replaced by "/".
    const struct
    {
        const char *formAddress;
        const char *link;
    } cases[] = {
        {"/Temperature.asp?Page=interface", "<a href=\"/Temperature.asp?Page=interface\">Back to the form</a>"},
        {"", "<a href=\"/Temperature.asp\">Back to the form</a>"},
        {"/Temperature.asp?Page=a&b=\"<x>", "<a href=\"/Temperature.asp?Page=a&amp;b=&quot;&lt;x&gt;\">Back to the form</a>"},
        {"//elsewhere.example/x", "<a href=\"/\">Back to the form</a>"},
        {"https://elsewhere.example/", "<a href=\"/\">Back to the form</a>"},
        // Browsers read a backslash as a slash: "/\\host" is "//host".
        {"/\\elsewhere.example/x", "<a href=\"/\">Back to the form</a>"},
    };
    FullPage page;
    m_host.RegisterPage("/Temperature.asp", &page);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formAddress);
        // The host was given a pointer to this page, so changing the field is enough for the next
        // request to see the new address.
        page.formAddress = QString::fromUtf8(c.formAddress);
        const auto r = http(url("/Temperature.asp"), "page=interface&Save=Save", "application/x-www-form-urlencoded");
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.retryAfter, "5");
        const QString body = QString::fromUtf8(r.body);
        EXPECT_TRUE(body.contains("Too many saves wait to be served")) << body.toStdString();
        EXPECT_TRUE(body.contains("Your change was not saved.")) << body.toStdString();
        EXPECT_TRUE(body.contains(QString::fromUtf8(c.link))) << body.toStdString();
        // The link back to the form takes the place of the usual Home link.
        EXPECT_FALSE(body.contains(">Home</a>")) << body.toStdString();
    }
    EXPECT_EQ(page.served, 0);
}

TEST_F(WebServerTest, PortInUseIsAnError)
{
    // The second host gets a directory of its own, so that the port is the only thing the two
    // hosts share.
    QTemporaryDir other;
    EmbeddedHost second(other.path());
    second.log().setEcho(false);
    second.open();
    EXPECT_THROW(second.startWebServer(m_port), platform::HostError);
}

// A menu button sends the browser to the page its entry opened: a web
// address of this server by its path, a file below HTML by its path there,
// nothing (a window) the index.
TEST_F(WebServerTest, MenuEntriesAreButtonsThatOpenTheirPage)
{
    QStringList selected;
    const QString html = m_dir.filePath("HTML");
    // Stands in for the plug-in's window code. The choice is noted before anything else, so even
    // "Broken", which throws, is counted.
    m_host.setMenuSelector([&](const QString &plugin, const QString &item) {
        selected << plugin + "/" + item;
        if (item == "Broken")
            throw platform::HostError("window failed");
        // The port here need not be the test server's. Only the path and query go into the
        // redirect: "/Temperature.asp?Page=sensor".
        if (item == "Sensors")
            return QStringLiteral("http://127.0.0.1:8081/Temperature.asp?Page=sensor");
        if (item == "Help")
            return html + "/Help/Vorlanta/Vorlanta_Readme.pdf";
        if (item == "Elsewhere")
            return m_dir.filePath("Config/Vorlanta.ini");
        if (item == "Setup Form")
            return QStringLiteral("http://localhost/?nowindow=Setup%20Form");
        if (item == "Away")
            return QStringLiteral("//evil.example/x");
        return QString();
    });
    for (const char *item : {"Trend-<Cellar>", "Broken", "Sensors", "Help", "Elsewhere", "Setup Form", "Away"})
        m_host.RegisterMenu("Vorlanta", item);
    const QString index = QString::fromUtf8(http(url("/")).body);
    EXPECT_TRUE(index.contains("<form method=\"post\" action=\"/selectmenu\""));
    EXPECT_TRUE(index.contains("name=\"item\" value=\"Trend-&lt;Cellar&gt;\""));
    EXPECT_TRUE(index.contains("name=\"viewport\""));

    // Sends the choice as the form's button would. Without an origin the header is left out
    // altogether, not sent empty.
    const auto post = [&](const QString &item, const QByteArray &origin = {}) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!origin.isEmpty())
            headers.append({"Origin", origin});
        return http(url("/selectmenu"), "plugin=Vorlanta&item=" + QUrl::toPercentEncoding(item),
                    "application/x-www-form-urlencoded", headers);
    };
    struct Case
    {
        const char *item;
        const char *location;
    };
    const std::vector<Case> cases = {
        {"Trend-<Cellar>", "/"},
        {"Sensors", "/Temperature.asp?Page=sensor"},
        {"Help", "/Help/Vorlanta/Vorlanta_Readme.pdf"},
        {"Elsewhere", "/"}, // never a file outside HTML
        {"Broken", "/"},
        {"Setup Form", "/?nowindow=Setup%20Form"},
        {"Away", "/"}, // never another server
    };
    for (const Case &c : cases) {
        // url("") is the server's own origin, as a browser would send it from the index page.
        const auto r = post(QString::fromUtf8(c.item), url("").toUtf8());
        // A 303 makes the browser fetch the target with GET, so reloading the page does not choose
        // the entry again. A failed window gets the same status and goes back to the index.
        EXPECT_EQ(r.status, 303) << c.item;
        EXPECT_EQ(r.location, c.location) << c.item;
    }
    EXPECT_EQ(selected, QStringList({"Vorlanta/Trend-<Cellar>", "Vorlanta/Sensors", "Vorlanta/Help", "Vorlanta/Elsewhere",
                                     "Vorlanta/Broken", "Vorlanta/Setup Form", "Vorlanta/Away"}));
    // The index names the window entry that could not open; a text that is
    // no menu entry is not shown.
    EXPECT_TRUE(QString::fromUtf8(http(url("/?nowindow=Setup%20Form")).body).contains("\"Setup Form\" could not open"));
    EXPECT_FALSE(QString::fromUtf8(http(url("/?nowindow=Pay%20here")).body).contains("could not open"));
    // The selector's exception does not reach the browser as an error, but its text must be found
    // in the log.
    EXPECT_TRUE(QString::fromUtf8(hosttest::readFile(m_dir.filePath("Data/host.log"))).contains("window failed"));

    // This post has no Origin header and is answered 404 for its unknown item, so a missing origin
    // alone is not refused with 403.
    EXPECT_EQ(post("Other").status, 404);
    // "Sensors" is a registered entry; it is the foreign origin that makes this a 403.
    EXPECT_EQ(post("Sensors", "http://evil.example").status, 403);
    EXPECT_EQ(http(url("/selectmenu?plugin=Vorlanta&item=Broken")).status, 404); // only posts select
    // Still the seven choices from the table: none of the three refused requests reached the
    // selector.
    EXPECT_EQ(selected.size(), 7);
}

// A plug-in whose items changed withdraws them and registers them anew:
// from then on no page of the host offers a withdrawn item and choosing one
// (a page shown before) is refused; another plug-in's items stay.
TEST_F(WebServerTest, WithdrawnMenuItemsAreOfferedNowhere)
{
    QStringList selected;
    m_host.setMenuSelector([&](const QString &plugin, const QString &item) {
        selected << plugin + "/" + item;
        return QString();
    });
    for (const char *item : {"Groups", "Trend-Cellar", "Trend-Garden", "Help"})
        m_host.RegisterMenu("Vorlanta", item);
    m_host.RegisterMenu("Nimbrix", "Trend-Cellar");
    const auto post = [&](const QString &plugin, const QString &item) {
        return http(url("/selectmenu"), "plugin=" + plugin.toUtf8() + "&item=" + QUrl::toPercentEncoding(item),
                    "application/x-www-form-urlencoded", {{"Origin", url("").toUtf8()}})
            .status;
    };
    // Looks for the plug-in and item fields side by side. Searching for the item alone would
    // confuse the two plug-ins, as both register a "Trend-Cellar".
    const auto offered = [&](const QString &path, const QString &plugin, const QString &item) {
        const QString body = QString::fromUtf8(http(url(path)).body);
        return body.contains("name=\"plugin\" value=\"" + plugin + "\"><input type=\"hidden\" name=\"item\" value=\""
                             + item + "\"");
    };
    // Shows that the item was offered and could be chosen beforehand; otherwise the refusals below
    // would prove nothing.
    ASSERT_TRUE(offered("/", "Vorlanta", "Trend-Cellar"));
    ASSERT_EQ(post("Vorlanta", "Trend-Cellar"), 303);

    // Removes this plug-in's entries only. Those registered again are appended, so the Nimbrix
    // entry, once behind them, comes first in the list checked below.
    m_host.UnregisterMenus("Vorlanta");
    for (const char *item : {"Groups", "Trend-Garden", "Help"})
        m_host.RegisterMenu("Vorlanta", item);

    for (const char *path : {"/", "/stat", "/events"}) {
        EXPECT_FALSE(offered(path, "Vorlanta", "Trend-Cellar")) << path;
        EXPECT_TRUE(offered(path, "Vorlanta", "Trend-Garden")) << path;
        EXPECT_TRUE(offered(path, "Nimbrix", "Trend-Cellar")) << path;
    }
    // Registered anew, in their order, once each.
    EXPECT_EQ(m_host.web().menu, (QList<QPair<QString, QString>>{{"Nimbrix", "Trend-Cellar"},
                                                                 {"Vorlanta", "Groups"},
                                                                 {"Vorlanta", "Trend-Garden"},
                                                                 {"Vorlanta", "Help"}}));
    EXPECT_EQ(post("Vorlanta", "Trend-Cellar"), 404);
    EXPECT_EQ(post("Vorlanta", "Trend-Garden"), 303);
    // The post answered with 404 left no trace here: the selector ran for the two posts answered
    // with 303 only.
    EXPECT_EQ(selected, QStringList({"Vorlanta/Trend-Cellar", "Vorlanta/Trend-Garden"}));

    // Withdrawing a plug-in that has no items changes nothing.
    m_host.UnregisterMenus("Nobody");
    EXPECT_EQ(m_host.web().menu.size(), 4);
}

TEST_F(WebServerTest, UnknownFilesAreAClear404)
{
    // The file lies in the host's directory but beside HTML, not in it. The paths below try to
    // climb to it with plain and with escaped dots; "/HTML" is not a page either.
    hosttest::writeFile(m_dir.filePath("secret.txt"), "secret");
    for (const char *path : {"/images/none.gif", "/../secret.txt", "/%2e%2e/secret.txt", "/HTML"}) {
        const auto r = http(url(QString::fromLatin1(path)));
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_TRUE(r.body.contains("404 Not found")) << path;
        EXPECT_TRUE(r.body.contains("<a href=\"/\">Home</a>")) << path;
    }
}

// While the plug-in starts (its start-up serves the event loop in its
// waits, so requests are answered inside it), a path not known yet is a page
// on its way: 503 "Starting", which a browser tries again by itself. What is
// known answers as ever; once the start-up has returned, 404 again.
TEST_F(WebServerTest, UnknownPathsAreStartingWhileThePluginStartsThen404)
{
    // Files below HTML are served without that folder in the address, so this one is "/shown.txt".
    hosttest::writeFile(m_dir.filePath("HTML/shown.txt"), "shown");
    RecordingPage page;
    // The last path decodes to "/nothing/<script>x", which lets the test below check that the page
    // does not repeat it as markup.
    const QStringList unknown = {"/Temperature.asp?Page=interface", "/images/none.gif", "/nothing/%3Cscript%3Ex"};
    // The requests are made inside the callback because the starting state lasts only while it
    // runs.
    m_host.runPluginStartUp([&] {
        EXPECT_TRUE(m_host.pluginStarting());
        for (const QString &path : unknown) {
            SCOPED_TRACE(path.toStdString());
            const auto r = http(url(path));
            EXPECT_EQ(r.status, 503);
            EXPECT_EQ(r.retryAfter, QByteArray::number(host::WebServer::kStartingRetrySeconds));
            EXPECT_TRUE(r.contentType.startsWith("text/html"));
            EXPECT_TRUE(r.body.contains("Starting: this page is not ready yet"));
            // The page's refresh and the Retry-After header must name the same number of seconds.
            EXPECT_TRUE(r.body.contains(QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">")
                                            .arg(host::WebServer::kStartingRetrySeconds)
                                            .toUtf8()));
            EXPECT_FALSE(r.body.contains("<script>"));
        }
        EXPECT_EQ(http(url("/stat")).status, 200);
        EXPECT_EQ(http(url("/")).status, 200);
        EXPECT_EQ(http(url("/shown.txt")).body, "shown");
        // A page registered during the start-up is served at once.
        m_host.RegisterPage("/Temperature.asp", &page);
        EXPECT_EQ(http(url("/Temperature.asp?Page=interface")).status, 200);
    });
    EXPECT_FALSE(m_host.pluginStarting());
    // The first path is left out: its page was registered during the start-up and is now known.
    for (const QString &path : unknown.mid(1)) {
        const auto r = http(url(path));
        EXPECT_EQ(r.status, 404) << path.toStdString();
        EXPECT_TRUE(r.retryAfter.isEmpty()) << path.toStdString();
        EXPECT_TRUE(r.body.contains("404 Not found")) << path.toStdString();
    }
}

// A start-up that throws ends the start-up as one that returns: no page says
// "Starting" for ever. A server started during the start-up knows it starts.
TEST(WebServerStartUp, AServerStartedInsideAStartUpThatFailsAnswers503ThenAfterIt404)
{
    QTemporaryDir dir;
    EmbeddedHost host{dir.path()};
    host.log().setEcho(false);
    host.open();
    quint16 port = 0;
    // Captures the port by reference: it is still 0 here and is set inside the start-up below.
    const auto unknown = [&] { return http(QStringLiteral("http://127.0.0.1:%1/Temperature.asp").arg(port)); };
    EXPECT_THROW(host.runPluginStartUp([&] {
        port = host.startWebServer(quint16(0));
        // A failed assertion leaves only the lambda, not the test. The exception would then be
        // missing and EXPECT_THROW would fail too; the port is asserted again afterwards for the
        // same reason.
        ASSERT_NE(port, 0);
        const auto r = unknown();
        EXPECT_EQ(r.status, 503);
        EXPECT_FALSE(r.retryAfter.isEmpty());
        throw platform::HostError("start-up failed");
    }),
                 platform::HostError);
    ASSERT_NE(port, 0);
    EXPECT_FALSE(host.pluginStarting());
    EXPECT_EQ(unknown().status, 404);
    host.shutdown();
}

class SignedInWebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.log().setEcho(false);
        m_host.open();
        // The user must exist before the server starts, as that is what makes it ask for a
        // sign-in.
        m_host.users().addUser("jane", "good password");
        m_port = m_host.startWebServer(quint16(0));
        ASSERT_NE(m_port, 0);
        m_host.RegisterPage("/Temperature.asp", &m_page);
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // Builds the header of HTTP Basic authentication: "name:password" in Base64 after the word
    // "Basic".
    static QList<QPair<QByteArray, QByteArray>> basic(const QByteArray &userPassword)
    {
        return {{"Authorization", "Basic " + userPassword.toBase64()}};
    }

    // Declared before m_host for the same reason as in the fixture above.
    QTemporaryDir m_dir;
    EmbeddedHost m_host{m_dir.path()};
    RecordingPage m_page;
    quint16 m_port = 0;
};

TEST_F(SignedInWebServerTest, PagesSeeTheSignedInUserAndAnyHostNameIsServed)
{
    const auto none = http(url("/Temperature.asp"));
    EXPECT_EQ(none.status, 401);
    EXPECT_TRUE(none.body.contains("<a href=\"/\">Home</a>")); // a way on once signed in
    EXPECT_TRUE(m_page.lastPath.isEmpty()); // no page code ran
    // The Host header names "box.lan:8081", neither the address nor the port the request goes to,
    // and the page is still served.
    const auto r = http(url("/Temperature.asp?Page=x"), {}, {}, basic("jane:good password") + QList<QPair<QByteArray, QByteArray>>{{"Host", "box.lan:8081"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(m_page.authUser, "jane");
    EXPECT_EQ(m_page.logonUser, "jane");
    EXPECT_EQ(http(url("/stat"), {}, {}, basic("jane:bad password")).status, 401);
    EXPECT_EQ(http(url("/stat"), {}, {}, basic("john:good password")).status, 401);
    // The name holds a line feed, which could start a made-up entry in the log. The log must show
    // "?" in its place, keeping the entry on one line.
    EXPECT_EQ(http(url("/stat"), {}, {}, basic("x\n2026-01-01 | Vorlanta Host | forged:pw")).status, 401);
    const QString log = QString::fromUtf8(hosttest::readFile(m_dir.filePath("Data/host.log")));
    EXPECT_TRUE(log.contains("Failed sign-in as \"john\" from 127.0.0.1"));
    EXPECT_TRUE(log.contains("Failed sign-in as \"x?2026-01-01 | Vorlanta Host | forged\""));
    // Both passwords tried above contain this word, so finding it would mean that one was logged.
    // It also means no other log text here may use the word.
    EXPECT_FALSE(log.contains("password"));
}

// A server that started with users keeps asking for a sign-in when the users
// file comes to list nobody (every user removed): nobody gets in, the page
// says how to add a user, and the log says so once; a user added is asked
// for again.
TEST_F(SignedInWebServerTest, WithEveryUserRemovedNobodyGetsIn)
{
    // Proves that jane's sign-in works before she is removed.
    ASSERT_EQ(http(url("/stat"), {}, {}, basic("jane:good password")).status, 200);
    ASSERT_TRUE(m_host.users().removeUser("jane"));
    for (const QString path : {"/stat", "/Temperature.asp?Page=setup", "/"}) {
        const auto r = http(url(path));
        EXPECT_EQ(r.status, 403) << path.toStdString();
        EXPECT_TRUE(r.body.contains("No user may sign in")) << r.body.constData();
        EXPECT_TRUE(r.body.contains("--add-user")) << r.body.constData();
        // The removed user's old password gives 403 like no password at all, not a 401 that would
        // make the browser ask again.
        EXPECT_EQ(http(url(path), {}, {}, basic("jane:good password")).status, 403);
    }
    EXPECT_TRUE(m_page.lastPath.isEmpty()); // no page code ran
    const QString log = QString::fromUtf8(hosttest::readFile(m_dir.filePath("Data/host.log")));
    // Six requests were refused above, two for each of three paths, yet the log holds one line.
    EXPECT_EQ(log.count("No user may sign in: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(m_host.users().path())) << log.toStdString();

    m_host.users().addUser("john", "other password");
    // With john listed, a request without a sign-in is answered 401 again, and his password works
    // without a restart of the server.
    EXPECT_EQ(http(url("/stat")).status, 401);
    EXPECT_EQ(http(url("/stat"), {}, {}, basic("john:other password")).status, 200);
}

// The answer to an address refused after too many failures says when to try
// again, in its page and its Retry-After.
TEST_F(SignedInWebServerTest, ABlockedSignInIsToldWhenToTryAgain)
{
    // Every failure up to the limit still gets a plain 401. The request after the loop is refused
    // even though its password is right.
    for (int i = 0; i < host::SignInGuard::kMaxFailures; ++i)
        ASSERT_EQ(http(url("/stat"), {}, {}, basic("jane:wrong " + QByteArray::number(i))).status, 401) << i;
    const auto r = http(url("/stat"), {}, {}, basic("jane:good password"));
    ASSERT_EQ(r.status, 429);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Try again in (\\d+) seconds?\\.")).match(QString::fromUtf8(r.body));
    ASSERT_TRUE(m.hasMatch()) << r.body.constData();
    const int seconds = m.captured(1).toInt();
    // Zero would tell the client to try again at once, while it is still refused.
    EXPECT_GT(seconds, 0);
    EXPECT_LE(seconds, 60);
    EXPECT_EQ(r.retryAfter.toInt(), seconds);
}

} // namespace
