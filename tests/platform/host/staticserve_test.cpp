// Files of HTML/ served by the running host: content, type, and a 404 for
// anything outside, however the path is written on the wire.
#include "hosttestutil.h"
#include "platform/host/embeddedhost.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::EmbeddedHost;
using hosttest::http;
using hosttest::writeFile;

namespace {

// Answers every path with the same text, so the body shows whether the page or a file replied.
class StaticPage : public host::PageHandler
{
public:
    QString HandlePage(const QString &, host::WebRequest &, host::WebResponse &) override { return "from the page"; }
};

class StaticServeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_host.log().setEcho(false);
        m_host.open();
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("HTML/images/sensors")));
        writeFile(m_dir.filePath("HTML/images/sensors/ON.gif"), "GIF89a-on");
        writeFile(m_dir.filePath("HTML/Vorlanta/own.txt"), "shadowed");
        writeFile(m_dir.filePath("Config/secret.ini"), "secret");
        ASSERT_TRUE(QFile::link(m_dir.filePath("Config/secret.ini"), m_dir.filePath("HTML/out.ini")));
        // Port 0 asks the system for a free port; the number returned is the one url() and raw()
        // connect to.
        m_port = m_host.startWebServer(quint16(0));
        ASSERT_NE(m_port, 0);
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

    // The status line and body of one request sent byte for byte as given,
    // so no client library tidies the path first.
    QPair<QByteArray, QByteArray> raw(const QByteArray &target)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and so does
        // not compile in a function that returns one.
        EXPECT_TRUE(hosttest::runUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        // Reads before it looks at the state, so bytes that arrive with the close are kept. The
        // wait ends at the close or once the announced length is in.
        hosttest::runUntil([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState
                   || (answer.contains("\r\n\r\n") && answer.contains("Content-Length") && complete(answer));
        });
        const qsizetype end = answer.indexOf("\r\n\r\n");
        return {answer.left(answer.indexOf("\r\n")), end < 0 ? QByteArray() : answer.mid(end + 4)};
    }
    // Needs the blank line and the length header to be present, which raw() checks first. After
    // "HTTP/1.1 200 OK", a "Content-Length: 9" line starts at offset 17, its value is read from 17
    // + 15 = 32, the blank line is found at 34, and the answer is whole at 34 + 4 + 9 = 47 bytes.
    static bool complete(const QByteArray &answer)
    {
        const qsizetype at = answer.toLower().indexOf("content-length:");
        const qsizetype end = answer.indexOf("\r\n\r\n");
        const int length = answer.mid(at + 15, answer.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        return answer.size() >= end + 4 + length;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is built once the folder exists and destroyed before the folder
    // is removed.
    EmbeddedHost m_host{m_dir.path()};
    quint16 m_port = 0;
};

TEST_F(StaticServeTest, ServesFilesWithTheirType)
{
    const auto r = http(url("/Images/SENSORS/on.gif"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "GIF89a-on");
    EXPECT_EQ(r.contentType, "image/gif");
    EXPECT_EQ(http(url("/images/sensors/OFF.gif")).status, 404);
    EXPECT_EQ(http(url("/images/sensors")).status, 404);
    // The host's own answers come first.
    EXPECT_EQ(http(url("/stat")).status, 200);
    EXPECT_TRUE(http(url("/")).body.contains("Devices"));
}

TEST_F(StaticServeTest, PagesComeBeforeFiles)
{
    StaticPage page;
    m_host.RegisterPage("Vorlanta", &page);
    EXPECT_EQ(http(url("/Vorlanta/own.txt")).body, "from the page");
}

TEST_F(StaticServeTest, NothingOutsideHtmlReachesTheWire)
{
    const char *targets[] = {
        "/../Config/secret.ini",
        "/images/../../Config/secret.ini",
        "/%2e%2e/Config/secret.ini",
        "/%2E%2E/%2E%2E/Config/secret.ini",
        "/images/..%2f..%2fConfig%2fsecret.ini",
        "/%252e%252e/Config/secret.ini",
        "/out.ini",
        "/..",
    };
    for (const char *t : targets) {
        const auto [status, body] = raw(t);
        EXPECT_TRUE(status.contains(" 404 ")) << t << ": " << status.constData();
        // Some targets contain this word themselves, so an error page that repeated the path would
        // fail here too.
        EXPECT_FALSE(body.contains("secret")) << t;
    }
    // %4f is the letter O. The same raw route does deliver a file inside HTML, so the 404s above
    // do not come from a malformed request.
    EXPECT_TRUE(raw("/images/sensors/%4fN.gif").first.contains(" 200 "));
}

TEST_F(StaticServeTest, PostsAreNotAnsweredWithFiles)
{
    // Passing a body makes this a POST. The file exists, so the 404 comes from the method and not
    // from the path.
    EXPECT_EQ(http(url("/images/sensors/ON.gif"), "a=1", "application/x-www-form-urlencoded").status, 404);
}

} // namespace
