// Who may post to the setup pages, in headless Chromium against the
// running program: a form on another web site that posts to a setup page is
// refused and stores nothing; with users and the host's basic security, the
// guest gets no page and its post stores nothing, while a full user saves.
#include "setupbrowser.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

using namespace setupbrowser;

namespace {

// Another web site: answers every request with one HTML page.
class OtherSite : public QObject
{
public:
    // Port 0 lets the system pick a free port, which url() reads back. Any request, whatever its
    // path or method, gets the same page.
    explicit OtherSite(QByteArray page) : m_page(std::move(page))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // The request's content is dropped, since the answer does not depend on it.
                    s->readAll();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    // Bytes still waiting to be written go out before the socket closes, so the
                    // page arrives whole.
                    s->disconnectFromHost();
                });
                // The socket is deleted later because it is itself sending the signal at this
                // moment.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // The port differs from the service's, which is enough for a browser to count this page as
    // another origin.
    QString url() const { return QStringLiteral("http://localhost:%1/").arg(m_server.serverPort()); }

private:
    QByteArray m_page;
    QTcpServer m_server;
};

TEST_F(SetupBrowserTest, AFormOnAnotherSiteCannotSaveASetupPage)
{
    startBoth();
    ASSERT_TRUE(open("interface"));
    // Taken once the page is open, so that anything written by opening it does not count as a
    // change.
    const QMap<QString, QByteArray> before = configFiles();
    const QString interval = shown("IterationInterval");

    // The form carries what a real save would: the page's name, the submit button and a new
    // interval of 3. The action is the service's full address, as the form is served from
    // elsewhere.
    OtherSite site(QStringLiteral("<html><body><form method='post' action='%1'>"
                                  "<input name='page' value='interface'><input name='clientinput' value='yes'>"
                                  "<input name='IterationInterval' value='3'><input name='UseDS9097' value='1'>"
                                  "<input type='submit' name='UpdateButton' value='Save Changes'></form></body></html>")
                       .arg(m_service.url("/Temperature.asp"))
                       .toUtf8());
    ASSERT_TRUE(m_browser.navigate(site.url()));
    // The mark lives on the old document's window, so it is gone once the answer has replaced that
    // document. Without it the wait below could end on the old page, which is already complete.
    m_browser.evaluate("window.beforeSubmit = true");
    m_browser.click("input[name='UpdateButton']");
    ASSERT_TRUE(m_browser.waitFor("!window.beforeSubmit && document.readyState == 'complete'"));
    EXPECT_TRUE(m_browser.evaluate("document.body.innerText").toString().contains("Cross-site request refused"))
        << m_browser.dom().toStdString();
    m_browser.screenshot("setup-cross-site-refused");
    expectUnchanged(before);
    // The page is fetched again so that the interval comes from the service, not from a form
    // already loaded.
    ASSERT_TRUE(open("interface"));
    EXPECT_EQ(shown("IterationInterval"), interval);
}

// Name and password are split at the first colon: "alice" and "Full-rights-1".
const QString kAlice = QStringLiteral("alice:Full-rights-1");
const QString kGuest = QStringLiteral("guest:Guest-pass-2");

int addUser(const QString &root, const QString &nameAndPassword)
{
    QProcess p;
    p.start(ServiceUnderTest::programPath(),
            {"--root", root, "--add-user", nameAndPassword.section(':', 0, 0)});
    p.write(nameAndPassword.section(':', 1).toUtf8() + "\n");
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitCode();
}

class SetupUsersBrowserTest : public SetupBrowserTest
{
protected:
    void SetUp() override
    {
        SetupBrowserTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        startBoth([](const QString &root) {
            ASSERT_EQ(addUser(root, kAlice), 0);
            ASSERT_EQ(addUser(root, kGuest), 0);
            writeText(root + "/Config/web_settings.ini", "[Settings]\nusesecurity=Basic\n");
        });
        // The browser applies the extra headers set in signInAs only while its Network domain is
        // enabled.
        m_browser.call("Network.enable");
    }
    // Each call replaces the header set before, so a test changes user within one browser and
    // without a sign-in dialog.
    void signInAs(const QString &nameAndPassword)
    {
        const QString basic = QStringLiteral("Basic ") + QString::fromLatin1(nameAndPassword.toUtf8().toBase64());
        QJsonObject headers;
        headers.insert(QStringLiteral("Authorization"), basic);
        QJsonObject params;
        params.insert(QStringLiteral("headers"), headers);
        m_browser.call(QStringLiteral("Network.setExtraHTTPHeaders"), params);
    }
    // Posts fields as the page's own form would (a refused guest gets no
    // form back).
    void post(const QJsonArray &fields)
    {
        ASSERT_TRUE(postFromStat(fields));
        ASSERT_TRUE(m_browser.waitFor("!window.beforeSubmit && document.readyState == 'complete'"));
    }
};

TEST_F(SetupUsersBrowserTest, TheGuestGetsNoPageAndItsPostStoresNothing)
{
    // The fields are gathered as the full user, because the guest is given no form to read them
    // from.
    signInAs(kAlice);
    ASSERT_TRUE(open("interface"));
    ASSERT_EQ(m_browser.evaluate("document.getElementsByName('UpdateButton').length").toInt(), 1);
    set("IterationInterval", "3");
    // FormData built from a form alone leaves out submit buttons, so the pressed button is added
    // by hand.
    const QJsonArray form = m_browser
                                .evaluate("[...new FormData(document.forms.qdz).entries()]"
                                          ".concat([['UpdateButton', 'Save Changes']])")
                                .toArray();
    // The 3 typed above is so far only in the browser, so the files still hold the old interval.
    const QMap<QString, QByteArray> before = configFiles();

    signInAs(kGuest);
    ASSERT_TRUE(m_browser.navigate(m_service.url("/Temperature.asp?Page=interface")));
    EXPECT_EQ(m_browser.evaluate("document.getElementsByName('UpdateButton').length").toInt(), 0);
    post(form);
    m_browser.screenshot("setup-guest-refused");
    EXPECT_EQ(m_browser.evaluate("document.getElementsByName('UpdateButton').length").toInt(), 0);
    EXPECT_TRUE(logShows("Anonymous Guest at 127.0.0.1 attempted to access")) << hostLog().toStdString();
    expectUnchanged(before);

    // The very same fields now save, which shows that the guest was refused for who it was and not
    // for a malformed post.
    signInAs(kAlice);
    post(form);
    // The file keeps the value in quotes, while the page shows it without them.
    EXPECT_EQ(iniValue(configText("Vorlanta.ini"), "Temperature", "IterationInterval"), QStringLiteral("\"3\""));
    EXPECT_EQ(shown("IterationInterval"), QStringLiteral("3"));
    expectNoPageErrors();
}

} // namespace
