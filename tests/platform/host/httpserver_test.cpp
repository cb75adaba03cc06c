#include "hosttestutil.h"
#include "rawclient.h"
#include "platform/host/httpserver.h"

#include <QTcpSocket>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace host;
using hosttest::http;
using hosttest::RawClient;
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
    ASSERT_TRUE(m_client.waitForConnected(30000));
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

// A stop while requests wait for their handler, with more requests of the
// same clients already sent behind them: every waiting one is answered 503
// and its connection closed; the ones behind are never handed over, so the
// library never stops with a suspended connection (which it answers with an
// abort of the whole process).
TEST_F(HttpServerTest, AStopAnswersEveryWaitingRequest503)
{
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawClient>(m_server.port()));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->send("GET /later HTTP/1.1\r\nHost: x\r\n\r\nGET /later HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    ASSERT_TRUE(runUntil([&] { return m_replies.size() == clients.size(); }));
    m_server.stop();
    for (const auto &c : clients) {
        EXPECT_TRUE(c->awaitClose());
        EXPECT_TRUE(c->received.startsWith("HTTP/1.1 503")) << c->received.constData();
        EXPECT_TRUE(c->received.contains("Connection: close")) << c->received.constData();
        EXPECT_EQ(c->received.count("HTTP/1.1"), 1) << c->received.constData();
    }
    for (auto &reply : m_replies)
        reply(HttpAnswer::text(200, "text/plain", "too late")); // harmless after the stop
    EXPECT_EQ(m_seen.size(), clients.size()); // those behind never reached the handler
}

// The library's fatal error: logged, handed to the fatal handler (which
// saves what must not be lost), then the process ends with 1, not an abort.
TEST(HttpServerPanicTest, AFatalErrorOfTheLibraryIsLoggedAndSavesFirst)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved");
    EXPECT_EXIT(
        {
            HttpServer server([](const HttpExchange &) { return HttpAnswer(); },
                              [&](const QString &t) { hosttest::writeFile(saved, hosttest::readFile(saved) + t.toUtf8() + "\n"); });
            server.setFatalHandler([&](const QString &) { hosttest::writeFile(saved, hosttest::readFile(saved) + "state saved\n"); });
            HttpServer::libraryPanic(&server, "daemon.c", 7550, "MHD_stop_daemon() called while we have suspended connections.\n");
        },
        ::testing::ExitedWithCode(1), "");
    const QByteArray text = hosttest::readFile(saved);
    EXPECT_TRUE(text.contains("fatal error in libmicrohttpd (daemon.c:7550): MHD_stop_daemon()")) << text.constData();
    EXPECT_TRUE(text.endsWith("state saved\n")) << text.constData();
}

// A client that closes before its request is complete frees its slot as soon
// as the close arrives, also when the close came together with the last
// bytes; one that closes its sending side after a complete request is still
// answered. The time-outs are long here: only the close can end these.
TEST_F(HttpServerTest, AClientsCloseIsSeenWhateverCameWithIt)
{
    HttpServerOptions o;
    o.idleTimeoutSeconds = 3600;
    o.headerTimeoutSeconds = 3600;
    o.requestTimeoutSeconds = 3600;
    ASSERT_TRUE(m_server.start(o));
    struct Case
    {
        const char *name;
        QByteArray sent;
        bool answered;
    };
    const Case cases[] = {
        {"nothing", "", false},
        {"half a request line", "GET /x HT", false},
        {"half a head", "GET /x HTTP/1.1\r\nHost: x\r\nUser-Ag", false},
        {"half a body", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", false},
        {"a whole request", "GET /whole HTTP/1.1\r\nHost: x\r\n\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(m_server.port());
        ASSERT_TRUE(client.connected());
        client.send(c.sent);
        client.shutdownWrite(); // both before the server has even accepted
        EXPECT_TRUE(client.awaitClose());
        EXPECT_EQ(client.received.startsWith("HTTP/1.1 200"), c.answered) << client.received.constData();
        EXPECT_TRUE(runUntil([&] { return m_server.openConnections() == 0; }));
    }
}

// A new connection whose head does not come within the header timeout gets
// 408 and is closed; a kept-alive connection idle for as long is not cut by
// it (the idle timeout is its limit).
TEST_F(HttpServerTest, AStalledHeadIsCutByTheHeaderTimeout)
{
    HttpServerOptions o;
    o.idleTimeoutSeconds = 3600;
    o.headerTimeoutSeconds = 1;
    o.requestTimeoutSeconds = 3600;
    ASSERT_TRUE(m_server.start(o));
    RawClient kept(m_server.port());
    kept.send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(runUntil([&] {
        kept.poll();
        return kept.received.endsWith("body of /first");
    }));
    RawClient stalled(m_server.port());
    stalled.send("GET /x HTTP/1.1\r\nHost: x\r\n");
    ASSERT_TRUE(stalled.awaitClose());
    EXPECT_TRUE(stalled.received.startsWith("HTTP/1.1 408")) << stalled.received.constData();
    // The kept-alive one has been idle longer than the header timeout.
    kept.received.clear();
    kept.send("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(runUntil([&] {
        kept.poll();
        return kept.received.endsWith("body of /second") || kept.closedByServer;
    }));
    EXPECT_TRUE(kept.received.endsWith("body of /second")) << kept.received.constData();
}

// Past the per-address cap a connection gets 503 with Retry-After instead of
// a reset, and the log one line per address and minute; another address is
// served meanwhile.
TEST_F(HttpServerTest, PastThePerAddressCapA503AndOneLogLine)
{
    HttpServerOptions o;
    o.maxConnectionsPerAddress = 2;
    ASSERT_TRUE(m_server.start(o));
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawClient>(m_server.port(), "127.0.0.2"));
        held.back()->send("GET /held HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(held.back()->awaitBytes());
    }
    for (int i = 0; i < 3; ++i) {
        RawClient refused(m_server.port(), "127.0.0.2");
        refused.send("GET /refused HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(refused.awaitClose());
        EXPECT_TRUE(refused.received.startsWith("HTTP/1.1 503")) << refused.received.constData();
        EXPECT_TRUE(refused.received.contains("\r\nRetry-After: ")) << refused.received.constData();
    }
    RawClient other(m_server.port(), "127.0.0.3");
    other.send("GET /other HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(other.awaitClose());
    EXPECT_TRUE(other.received.startsWith("HTTP/1.1 200")) << other.received.constData();
    const QStringList lines = m_logged.filter("refused with 503");
    ASSERT_EQ(lines.size(), 1) << m_logged.join('\n').toStdString();
    EXPECT_TRUE(lines.constFirst().contains("127.0.0.2")) << lines.constFirst().toStdString();
    for (const auto &h : held)
        EXPECT_FALSE(h->closedByServer);
}

// A bad Content-Length gets one 400 answer: one status line, one head.
TEST_F(HttpServerTest, ABadContentLengthGetsOne400)
{
    for (const QByteArray &length : {QByteArray("3, 3"), QByteArray("three"), QByteArray("-3")}) {
        SCOPED_TRACE(length.constData());
        RawClient client(m_server.port());
        client.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\n\r\nabc");
        ASSERT_TRUE(client.awaitClose());
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 400")) << client.received.constData();
        EXPECT_EQ(client.received.count("HTTP/1.1 "), 1) << client.received.constData();
    }
}

// No timer at all while no connection is open; one while one is.
TEST_F(HttpServerTest, NoTimerWithoutConnections)
{
    ASSERT_TRUE(hosttest::runQueued());
    EXPECT_FALSE(m_server.timerArmed());
    {
        RawClient client(m_server.port());
        client.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(client.awaitBytes());
        EXPECT_TRUE(m_server.timerArmed()); // its idle timeout
    }
    EXPECT_TRUE(runUntil([&] { return m_server.openConnections() == 0 && !m_server.timerArmed(); }));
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
