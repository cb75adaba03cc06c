#include "hosttestutil.h"
#include "platform/host/httpserver.h"

#include <QTcpSocket>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace host;
using hosttest::http;
using hosttest::runUntil;

namespace {

class HttpServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HttpServerOptions o;
        o.maxBodyBytes = 1000;
        ASSERT_TRUE(m_server.start(o)) << m_server.errorString().toStdString();
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path); }

    HttpAnswer answer(const HttpExchange &x)
    {
        m_seen.push_back(x);
        if (x.target == "/throw")
            throw std::runtime_error("page failed");
        if (x.target == "/file") {
            HttpAnswer a;
            a.contentType = "text/plain";
            a.filePath = m_dir.filePath("file.txt");
            return a;
        }
        if (x.target == "/slow") {
            // Yields to the event loop while another request is served.
            QNetworkAccessManager nam;
            QNetworkReply *fast = nam.get(QNetworkRequest(QUrl(url("/fast"))));
            runUntil([&] { return fast->isFinished() || m_stopAsked; });
            m_nested = fast->isFinished() ? fast->readAll() : QByteArray();
            delete fast;
            return HttpAnswer::text(200, "text/plain", "slow");
        }
        if (x.target == "/wait") {
            runUntil([&] { return m_stopAsked; });
            return HttpAnswer::text(200, "text/plain", "waited");
        }
        if (x.target == "/later") {
            // Answered when the test says so.
            HttpAnswer a;
            a.later = [this](std::function<void(HttpAnswer)> reply) { m_replies.push_back(std::move(reply)); };
            return a;
        }
        if (x.target == "/after") {
            HttpAnswer a = HttpAnswer::text(200, "text/plain", "after");
            a.afterSent = [this] {
                // The answer is already in the client's socket.
                char b[64];
                const ssize_t n = ::recv(int(m_client.socketDescriptor()), b, sizeof b, MSG_PEEK | MSG_DONTWAIT);
                m_order << (n > 0 || m_client.bytesAvailable() > 0 ? "after the answer" : "before the answer");
            };
            return a;
        }
        return HttpAnswer::text(200, "text/plain", "body of " + x.target);
    }

    QTemporaryDir m_dir;
    std::vector<HttpExchange> m_seen;
    QStringList m_order;
    QStringList m_logged;
    std::vector<std::function<void(HttpAnswer)>> m_replies;
    bool m_stopAsked = false;
    QByteArray m_nested;
    QTcpSocket m_client;
    HttpServer m_server{[this](const HttpExchange &x) { return answer(x); }, [this](const QString &t) { m_logged << t; }};
};

TEST_F(HttpServerTest, HandsOverTheRequestAsReceived)
{
    const auto r = http(url("/p%20a?x=1&y=%C2%B0"), "a=1&b=2", "application/x-www-form-urlencoded",
                        {{"Authorization", "Basic " + QByteArray("jane:se:cret").toBase64()}});
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(m_seen.size(), 1u);
    const HttpExchange &x = m_seen[0];
    EXPECT_EQ(x.method, "POST");
    EXPECT_EQ(x.target, "/p%20a?x=1&y=%C2%B0");
    EXPECT_EQ(x.version, "HTTP/1.1");
    EXPECT_EQ(x.body, "a=1&b=2");
    EXPECT_EQ(x.remoteAddress, "127.0.0.1");
    EXPECT_TRUE(x.hasCredentials);
    EXPECT_EQ(x.user, "jane");
    EXPECT_EQ(x.password, "se:cret");
    EXPECT_EQ(x.header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpServerTest, FilesThrowingHandlersAndLimits)
{
    hosttest::writeFile(m_dir.filePath("file.txt"), "file contents");
    const auto file = http(url("/file"));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, "file contents");
    EXPECT_EQ(file.contentType, "text/plain");
    QFile::remove(m_dir.filePath("file.txt"));
    EXPECT_EQ(http(url("/file")).status, 404); // gone between look-up and sending

    EXPECT_EQ(http(url("/throw")).status, 500);
    EXPECT_TRUE(m_logged.join('\n').contains("page failed"));
    EXPECT_EQ(http(url("/x"), QByteArray(1001, 'a'), "text/plain").status, 413);
    EXPECT_EQ(http(url("/x"), QByteArray(1000, 'a'), "text/plain").status, 200);
}

TEST_F(HttpServerTest, AHandlerThatYieldsLetsOtherRequestsThrough)
{
    const auto slow = http(url("/slow"));
    EXPECT_EQ(slow.body, "slow");
    EXPECT_EQ(m_nested, "body of /fast");
}

TEST_F(HttpServerTest, WorkAfterTheAnswerRunsOnceItWentOut)
{
    m_client.connectToHost(QHostAddress::LocalHost, m_server.port());
    ASSERT_TRUE(m_client.waitForConnected(2000));
    m_client.write("GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return !m_order.isEmpty(); }));
    EXPECT_EQ(m_order, QStringList({"after the answer"}));
}

TEST_F(HttpServerTest, StopsWithRequestsInService)
{
    QNetworkAccessManager nam;
    QNetworkReply *slow = nam.get(QNetworkRequest(QUrl(url("/wait"))));
    // The handler is still running (yielding) when the server stops.
    QTimer::singleShot(200, &m_server, [&] {
        m_server.stop();
        m_stopAsked = true;
    });
    EXPECT_TRUE(runUntil([&] { return slow->isFinished(); }));
    EXPECT_EQ(m_server.port(), 0);
    delete slow;
}

// A request answered later waits suspended while others are served; a reply
// for a connection the client dropped meanwhile does no harm.
TEST_F(HttpServerTest, AnAnswerThatComesLater)
{
    QTcpSocket gone;
    gone.connectToHost(QHostAddress::LocalHost, m_server.port());
    ASSERT_TRUE(runUntil([&] { return gone.state() == QAbstractSocket::ConnectedState; }));
    gone.write("GET /later HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return m_replies.size() == 1; }));
    gone.abort();

    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress::LocalHost, m_server.port());
    ASSERT_TRUE(runUntil([&] { return waiting.state() == QAbstractSocket::ConnectedState; }));
    waiting.write("GET /later HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(runUntil([&] { return m_replies.size() == 2; }));
    EXPECT_EQ(http(url("/other")).body, "body of /other");
    EXPECT_EQ(waiting.bytesAvailable(), 0);

    m_replies[0](HttpAnswer::text(200, "text/plain", "too late"));
    m_replies[1](HttpAnswer::text(202, "text/plain", "later"));
    QByteArray got;
    ASSERT_TRUE(runUntil([&] {
        got += waiting.readAll();
        return got.endsWith("later");
    })) << got.constData();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 202")) << got.constData();
}

// Out of descriptors, accepting pauses (one line) and resumes (one line)
// once descriptors are free again; the connections that waited are served.
TEST_F(HttpServerTest, AcceptingPausesWithoutDescriptorsAndResumes)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_server.port());
        ASSERT_TRUE(clients.back()->waitForConnected(5000)); // the kernel's part: not accepted yet
        clients.back()->write("GET /x HTTP/1.0\r\n\r\n");
        clients.back()->flush();
    }
    // No descriptor number below the limit is free any more.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool paused = runUntil([&] { return m_logged.join('\n').contains("accepting paused: no file descriptors"); });
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(paused) << m_logged.join('\n').toStdString();
    EXPECT_TRUE(runUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto &c) {
            return c->bytesAvailable() > 0 || c->state() != QAbstractSocket::ConnectedState;
        });
    }, 15000)) << "the waiting connections were never served";
    for (const auto &c : clients)
        EXPECT_TRUE(c->readAll().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(m_logged.filter("accepting paused").size(), 1) << m_logged.join('\n').toStdString();
    EXPECT_EQ(m_logged.filter("accepting again").size(), 1) << m_logged.join('\n').toStdString();
}

TEST(HttpServerStartTest, BadAddressesAndBusyPortsAreReported)
{
    HttpServer first([](const HttpExchange &) { return HttpAnswer(); }, [](const QString &) {});
    HttpServerOptions o;
    ASSERT_TRUE(first.start(o));
    HttpServer second([](const HttpExchange &) { return HttpAnswer(); }, [](const QString &) {});
    o.port = first.port();
    EXPECT_FALSE(second.start(o));
    EXPECT_FALSE(second.errorString().isEmpty());
    o.port = 0;
    o.address = "not an address";
    EXPECT_FALSE(second.start(o));
    EXPECT_TRUE(second.errorString().contains("not an IP address"));
    o.address = "::1";
    if (second.start(o)) {
        EXPECT_NE(second.port(), 0);
    }
    o.address = "127.0.0.1";
    o.tlsCertificate = "-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n";
    o.tlsKey = "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n";
    EXPECT_FALSE(second.start(o));
}

} // namespace
