#include "hosttestutil.h"
#include "rawclient.h"
#include "support/rawconnection.h"
#include "platform/host/httpserver.h"

#include <QDir>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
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
    struct Case
    {
        const char *sent;
        const char *answer; // "" for a close without one
    };
    // A connection that sent nothing may be a browser's, opened ahead of its
    // next request: an answer on it would be taken for that request's.
    for (const Case &c : {Case{"GET /x HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 408"}, Case{"GE", "HTTP/1.1 408"},
                          Case{"", ""}}) {
        SCOPED_TRACE(c.sent);
        RawClient stalled(m_server.port());
        stalled.send(c.sent);
        ASSERT_TRUE(stalled.awaitClose());
        EXPECT_TRUE(stalled.received.startsWith(c.answer)) << stalled.received.constData();
        EXPECT_EQ(stalled.received.isEmpty(), !*c.answer) << stalled.received.constData();
    }
    // The kept-alive one has been idle longer than the header timeout.
    kept.received.clear();
    kept.send("GET /second HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(runUntil([&] {
        kept.poll();
        return kept.received.endsWith("body of /second") || kept.closedByServer;
    }));
    EXPECT_TRUE(kept.received.endsWith("body of /second")) << kept.received.constData();
}

// Over TLS the header timeout answers as over plain HTTP once the request
// line came (the answer a record of the connection's session); a connection
// that sent no request, only its handshake, is closed without a word.
TEST_F(HttpServerTest, OverTlsAStalledHeadGets408LikePlain)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty() || !QSslSocket::supportsSsl())
        GTEST_SKIP() << "no openssl, or no TLS in Qt";
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                         "-keyout", m_dir.filePath("tls.key"), "-out", m_dir.filePath("tls.crt")});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    HttpServerOptions o;
    o.tlsCertificate = hosttest::readFile(m_dir.filePath("tls.crt"));
    o.tlsKey = hosttest::readFile(m_dir.filePath("tls.key"));
    o.idleTimeoutSeconds = 3600;
    o.headerTimeoutSeconds = 1;
    o.requestTimeoutSeconds = 3600;
    ASSERT_TRUE(m_server.start(o)) << m_server.errorString().toStdString();
    for (const QByteArray &sent : {QByteArray("GET /x HTTP/1.1\r\nHost: x\r\n"), QByteArray()}) {
        SCOPED_TRACE(sent.constData());
        QSslSocket client;
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted("127.0.0.1", m_server.port());
        ASSERT_TRUE(runUntil([&] { return client.isEncrypted(); })) << client.errorString().toStdString();
        client.write(sent);
        QByteArray got;
        ASSERT_TRUE(runUntil([&] {
            got += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        }));
        got += client.readAll();
        EXPECT_EQ(got.left(12), sent.isEmpty() ? QByteArray() : QByteArray("HTTP/1.1 408")) << got.constData();
    }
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

// A body whose end two readers could find in different places (a
// Transfer-Encoding beside a Content-Length, or one other than a single
// "chunked") gets 400 and its connection is closed: a request hidden in the
// body is never served, also when the bad one is not the first on its
// connection. A plain chunked body is read as such and the connection goes on.
TEST_F(HttpServerTest, ARequestWhoseBodyIsAmbiguousGets400AndNothingAfterIt)
{
    const QByteArray hidden = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray chunkedBody = "3\r\nabc\r\n0\r\n\r\n";
    struct Case
    {
        const char *name;
        QByteArray before; // a request served first on the same connection
        QByteArray head;
    };
    const Case cases[] = {
        {"length and chunked", "", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 15\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked and length, kept alive", "GET /first HTTP/1.1\r\nHost: x\r\n\r\n",
         "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 15\r\n"},
        {"gzip", "", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n"},
        {"chunked twice, kept alive", "GET /first HTTP/1.1\r\nHost: x\r\n\r\n",
         "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked after gzip", "", "POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_seen.clear();
        RawClient client(m_server.port());
        client.send(c.before + c.head + "\r\n" + chunkedBody + hidden);
        ASSERT_TRUE(client.awaitClose());
        const QByteArray answer = client.received.mid(client.received.indexOf("HTTP/1.1 ", c.before.isEmpty() ? 0 : 1));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400")) << client.received.constData();
        EXPECT_EQ(client.received.count("HTTP/1.1 "), c.before.isEmpty() ? 1 : 2) << client.received.constData();
        EXPECT_EQ(m_seen.size(), c.before.isEmpty() ? 0u : 1u);
        for (const HttpExchange &x : m_seen)
            EXPECT_NE(x.target, "/hidden");
    }
    m_seen.clear();
    RawClient plain(m_server.port());
    plain.send("POST /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody
               + "GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(plain.awaitClose());
    ASSERT_EQ(m_seen.size(), 2u) << plain.received.constData();
    EXPECT_EQ(m_seen[0].body, "abc");
    EXPECT_EQ(m_seen[1].target, "/next");
}

// At the connection cap a new connection takes the place of the oldest one
// whose request head is not complete (cut as at its header timeout: 408
// when it sent something, a bare close when nothing); a connection kept
// alive after a whole request keeps its slot. The log says so once.
TEST_F(HttpServerTest, AtTheCapTheOldestUnfinishedHeadMakesRoom)
{
    HttpServerOptions o;
    o.maxConnections = 4;
    o.idleTimeoutSeconds = 3600;
    o.headerTimeoutSeconds = 3600;
    o.requestTimeoutSeconds = 3600;
    ASSERT_TRUE(m_server.start(o));
    RawClient kept(m_server.port(), "127.0.0.5");
    kept.send("GET /kept HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(kept.awaitBytes());
    std::vector<std::unique_ptr<RawClient>> heads; // oldest first
    // Fills the slots left with heads: nothing, half a request line, half a
    // head.
    const auto fill = [&] {
        static const QByteArray kinds[] = {"", "GET /x HT", "GET /y HTTP/1.1\r\nHo"};
        while (m_server.openConnections() < 4) {
            heads.push_back(std::make_unique<RawClient>(m_server.port(), "127.0.0.2"));
            heads.back()->send(kinds[(heads.size() - 1) % 3]);
            const int open = m_server.openConnections();
            if (!runUntil([&] { return m_server.openConnections() > open; }) || !hosttest::runQueued())
                return false;
        }
        return true;
    };
    struct Step
    {
        size_t cut;         // the head that makes room
        const char *answer; // what it gets
    };
    for (const Step &step : {Step{0, ""}, Step{1, "HTTP/1.1 408"}, Step{2, "HTTP/1.1 408"}}) {
        SCOPED_TRACE(step.cut);
        ASSERT_TRUE(fill());
        RawClient now(m_server.port());
        now.send("GET /now HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(now.awaitClose()) << "not served at the cap";
        EXPECT_TRUE(now.received.startsWith("HTTP/1.1 200")) << now.received.constData();
        RawClient &cut = *heads[step.cut];
        ASSERT_TRUE(cut.awaitClose());
        EXPECT_EQ(cut.received.left(12), QByteArray(step.answer));
        ASSERT_TRUE(runUntil([&] { return m_server.openConnections() < 4; }));
    }
    for (size_t i = 3; i < heads.size(); ++i) {
        heads[i]->poll();
        EXPECT_FALSE(heads[i]->closedByServer) << i;
    }
    kept.poll();
    EXPECT_FALSE(kept.closedByServer);
    EXPECT_EQ(m_logged.filter("closed to make room").size(), 1) << m_logged.join('\n').toStdString();
}

// Half heads from sixteen addresses, thirty-two each (twice the slots),
// sent again as soon as they are cut: with time-outs so long that only
// making room frees a slot, a client that sends its whole request at once
// is answered, each time it asks. (The connections cut to make room hold
// their slots until the library has closed them; accepting must go on as
// they close, not wait for a tenth of the slots to empty.)
TEST_F(HttpServerTest, AWholeRequestGetsInPastReconnectingHalfHeadsFromManyAddresses)
{
    if (!rawconnection::haveDescriptors(2000))
        GTEST_SKIP() << "this test needs 2,000 descriptors";
    HttpServerOptions o;
    o.idleTimeoutSeconds = 3600;
    o.headerTimeoutSeconds = 3600;
    o.requestTimeoutSeconds = 3600;
    ASSERT_TRUE(m_server.start(o));
    constexpr int kAddresses = 16;
    ASSERT_GE(kAddresses * o.maxConnectionsPerAddress, 2 * o.maxConnections);
    struct Head
    {
        QByteArray from;
        std::unique_ptr<RawClient> client;
    };
    std::vector<Head> heads;
    int reconnects = 0;
    const auto connect = [&](Head &h) {
        h.client = std::make_unique<RawClient>(m_server.port(), h.from.constData());
        // Nothing, half a request line, half a head.
        static const QByteArray kinds[] = {"", "GET /x HT", "GET /y HTTP/1.1\r\nHost: x\r\nUser-Ag"};
        h.client->send(kinds[reconnects++ % 3]);
    };
    for (int a = 0; a < kAddresses; ++a) {
        for (int k = 0; k < o.maxConnectionsPerAddress; ++k) {
            heads.push_back({"127.0.8." + QByteArray::number(a + 1), nullptr});
            connect(heads.back());
            ASSERT_TRUE(heads.back().client->connected());
        }
    }
    const auto reconnectCut = [&] {
        for (Head &h : heads) {
            h.client->poll();
            if (h.client->closedByServer)
                connect(h);
        }
    };
    const int held = int(heads.size());
    ASSERT_TRUE(runUntil([&] {
        reconnectCut();
        return m_server.openConnections() >= o.maxConnections && reconnects > held;
    })) << m_server.openConnections() << " open, " << reconnects - held << " reconnected";
    for (int probe = 0; probe < 3; ++probe) {
        SCOPED_TRACE(probe);
        RawClient whole(m_server.port());
        whole.send("GET /whole HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(runUntil([&] {
            reconnectCut();
            whole.poll();
            return whole.closedByServer;
        })) << "not answered; " << m_server.openConnections() << " open\n" << m_logged.join('\n').toStdString();
        EXPECT_TRUE(whole.received.startsWith("HTTP/1.1 200")) << whole.received.constData();
    }
}

// A stop answers 503 every request it has received: one waiting for its
// handler, one whose body was still coming, and one still in its socket
// (the loop had not turned since it came).
TEST_F(HttpServerTest, AStopAnswersEveryReceivedRequest503)
{
    struct Case
    {
        const char *name;
        QByteArray first; // sent and read before the stop
        QByteArray rest;  // sent just before the stop, unread
    };
    const Case cases[] = {
        {"waiting for its handler", "GET /later HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"its body still coming", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 800\r\n\r\n" + QByteArray(400, 'a'),
         QByteArray(400, 'b')},
        {"in its socket", "", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 800\r\n\r\n" + QByteArray(800, 'c')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_server.start({}));
        m_replies.clear();
        RawClient client(m_server.port());
        ASSERT_TRUE(runUntil([&] { return m_server.openConnections() == 1; }));
        client.send(c.first);
        if (c.first.contains("/later"))
            ASSERT_TRUE(runUntil([&] { return m_replies.size() == 1; }));
        else
            ASSERT_TRUE(hosttest::runQueued());
        client.send(c.rest);
        m_server.stop();
        ASSERT_TRUE(client.awaitClose());
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 503")) << client.received.constData();
    }
}

// Kept-alive connections at a stop, each with a request answered before:
// its next request waits for its handler; or was answered by it just
// before the stop, its answer not yet sent, with one more behind it in the
// socket; or is in its socket (sent just before the stop). Every request
// sent before the stop is answered, the last one 503 with "Connection:
// close"; none is closed bare.
TEST_F(HttpServerTest, AStopAnswersWaitingKeptAliveRequests503)
{
    struct Case
    {
        const char *name;
        bool waitsForHandler; // the second request is /later
        bool answeredFirst;   // its handler answers just before the stop
        bool thirdInSocket;   // one more request sent just before the stop
        int answers;
    };
    const Case cases[] = {
        {"waiting for its handler", true, false, false, 2},
        {"answered, not yet sent, the next in its socket", true, true, true, 3},
        {"in its socket", false, false, true, 2},
    };
    const QByteArray kept = "GET /kept HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_server.start({}));
        m_replies.clear();
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 8; ++i) {
            clients.push_back(std::make_unique<RawClient>(m_server.port()));
            clients.back()->send(kept);
        }
        for (const auto &client : clients)
            ASSERT_TRUE(runUntil([&] {
                client->poll();
                return client->received.endsWith("body of /kept");
            }));
        if (c.waitsForHandler) {
            for (const auto &client : clients)
                client->send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n");
            ASSERT_TRUE(runUntil([&] { return m_replies.size() == clients.size(); }));
        }
        if (c.answeredFirst) {
            for (auto &reply : m_replies)
                reply(HttpAnswer::text(200, "text/plain", "later"));
        }
        if (c.thirdInSocket) {
            for (const auto &client : clients)
                client->send("GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        m_server.stop();
        for (const auto &client : clients) {
            ASSERT_TRUE(client->awaitClose());
            const QByteArray &got = client->received;
            EXPECT_EQ(got.count("HTTP/1.1 "), c.answers) << got.constData();
            const QByteArray last = got.mid(got.lastIndexOf("HTTP/1.1 "));
            EXPECT_TRUE(last.startsWith("HTTP/1.1 503")) << got.constData();
            EXPECT_TRUE(last.toLower().contains("\r\nconnection: close\r\n")) << got.constData();
        }
        for (auto &reply : m_replies)
            reply(HttpAnswer::text(200, "text/plain", "too late"));
    }
}

// Blanks around the number of a Content-Length are no part of it (an
// HTTP field value's optional whitespace): such a request is served with
// its body read to that length, from the client's own address, and its
// connection is closed after that one answer, so a request sent behind it
// is not served. Anything else that is not a plain number gets one 400
// answer (one status line, one head) and the connection is closed.
TEST_F(HttpServerTest, AContentLengthIsReadWithoutTheBlanksAroundIt)
{
    const QByteArray behind = "GET /behind HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case
    {
        QByteArray length;
        bool served;
    };
    const Case cases[] = {
        {"3 ", true},  {"3\t", true}, {" 3 ", true}, {"3 \t ", true}, {"3 3", false},   {"3x", false},
        {"-3", false}, {"", false},   {" ", false},  {"3, 3", false}, {"three", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(("\"" + c.length + "\"").constData());
        m_seen.clear();
        RawClient client(m_server.port(), "127.0.0.3");
        client.send("POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: " + c.length + "\r\n\r\nabc" + behind);
        ASSERT_TRUE(client.awaitClose(60000));
        EXPECT_EQ(client.received.count("HTTP/1.1 "), 1) << client.received.constData();
        if (!c.served) {
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 400")) << client.received.constData();
            EXPECT_TRUE(m_seen.empty());
            continue;
        }
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.constData();
        EXPECT_TRUE(client.received.toLower().contains("\r\nconnection: close\r\n")) << client.received.constData();
        EXPECT_TRUE(client.received.endsWith("\r\n\r\nbody of /x")) << client.received.constData();
        ASSERT_EQ(m_seen.size(), 1u);
        EXPECT_EQ(m_seen[0].body, "abc");
        EXPECT_EQ(m_seen[0].remoteAddress, "127.0.0.3");
        EXPECT_EQ(m_seen[0].header("Content-Length"), "3");
    }
}

// However a head arrives, in pieces or larger than a socket read of 8 KiB,
// first on its connection or after an answer on a kept-alive one, its
// Content-Length is read as above and the request gets exactly one answer:
// a first head with blanks around the number is served, a later one gets
// 400 (the library cannot read it, and it cannot be relayed), and a length
// that is no number 400.
TEST_F(HttpServerTest, AHeadInPiecesOrLargeGetsOneAnswer)
{
    QByteArray padding;
    for (int i = 0; i < 3; ++i)
        padding += "X-Padding-" + QByteArray::number(i) + ": " + QByteArray(3500, 'p') + "\r\n";
    struct Case
    {
        const char *name;
        QByteArray padding;       // headers before the length
        QList<qsizetype> splits; // where the head is cut into pieces, from its start
    };
    const QByteArray start = "POST /x HTTP/1.1\r\nHost: x\r\n";
    const Case cases[] = {
        {"whole", {}, {}},
        {"two pieces, cut before the length", {}, {start.size()}},
        {"two pieces, cut inside the length", {}, {start.size() + 17}},
        {"two pieces, cut before the blank line", {}, {start.size() + 20}},
        {"four pieces", {}, {5, start.size(), start.size() + 18}},
        {"over 8 KiB at once", padding, {}},
        {"over 8 KiB in two pieces", padding, {start.size() + 4000}},
    };
    for (const bool later : {false, true}) {
        for (const Case &c : cases) {
            for (const QByteArray &length : {QByteArray("3 "), QByteArray("3x")}) {
                SCOPED_TRACE(QStringLiteral("%1%2, \"%3\"")
                                 .arg(later ? "after an answer, " : "", QLatin1String(c.name), QString::fromLatin1(length))
                                 .toStdString());
                m_seen.clear();
                const QByteArray request = start + c.padding + "Content-Length: " + length + "\r\n\r\nabc";
                RawClient client(m_server.port());
                if (later) {
                    client.send("GET /first HTTP/1.1\r\nHost: x\r\n\r\n");
                    ASSERT_TRUE(runUntil([&] {
                        client.poll();
                        return client.received.endsWith("body of /first") || client.closedByServer;
                    }, 60000));
                }
                const qsizetype before = client.received.size();
                qsizetype from = 0;
                for (const qsizetype to : c.splits) {
                    client.send(request.mid(from, to - from));
                    from = to;
                    // The piece is read before the next is sent.
                    ASSERT_TRUE(runUntil([&] { return m_server.openConnections() == 1; }, 60000));
                    ASSERT_TRUE(hosttest::runQueued());
                    ASSERT_TRUE(hosttest::runQueued());
                }
                client.send(request.mid(from));
                ASSERT_TRUE(client.awaitClose(60000));
                const QByteArray got = client.received.mid(before);
                EXPECT_EQ(got.count("HTTP/1.1 "), 1) << got.constData();
                if (later || length == "3x") {
                    EXPECT_TRUE(got.startsWith("HTTP/1.1 400")) << got.constData();
                    EXPECT_EQ(m_seen.size(), later ? 1u : 0u);
                    continue;
                }
                EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << got.constData();
                EXPECT_TRUE(got.endsWith("\r\n\r\nbody of /x")) << got.constData();
                ASSERT_EQ(m_seen.size(), 1u);
                EXPECT_EQ(m_seen[0].body, "abc");
            }
        }
    }
}

// Such a request whose body comes after its head, and one whose answer is
// larger than what a socket buffer holds, are served whole; the server
// holds no descriptor more once their clients are gone.
TEST_F(HttpServerTest, ABlankAfterTheLengthWithALateBodyOrALargeAnswer)
{
    const auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const uint before = descriptors();
    {
        RawClient client(m_server.port());
        client.send("POST /late HTTP/1.1\r\nHost: x\r\nContent-Length: 600 \r\n\r\n" + QByteArray(200, 'a'));
        ASSERT_TRUE(runUntil([&] { return m_server.openConnections() == 1; }, 60000));
        ASSERT_TRUE(hosttest::runQueued());
        client.send(QByteArray(400, 'b') + "GET /behind HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(client.awaitClose(60000));
        EXPECT_TRUE(client.received.endsWith("body of /late")) << client.received.constData();
        ASSERT_EQ(m_seen.size(), 1u);
        EXPECT_EQ(m_seen[0].body, QByteArray(200, 'a') + QByteArray(400, 'b'));
    }
    const QByteArray large = QByteArray(3 * 1024 * 1024, 'f');
    hosttest::writeFile(m_dir.filePath("file.txt"), large);
    {
        RawClient client(m_server.port());
        client.send("GET /file HTTP/1.1\r\nHost: x\r\nContent-Length: 0\t\r\n\r\n");
        ASSERT_TRUE(client.awaitClose(60000));
        EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.left(200).constData();
        EXPECT_TRUE(client.received.endsWith("\r\n\r\n" + large));
    }
    EXPECT_TRUE(runUntil([&] { return m_server.openConnections() == 0 && descriptors() == before; }, 60000))
        << descriptors() << " descriptors, " << before << " before";
}

// A relayed request meets the server's limits as any other: a body that
// never comes whole gets 408 at the request deadline, one too large 413, a
// client gone before its body is released, a request waiting for its
// handler at a stop gets 503, and an answer its client does not take is
// given up after the idle time. Every time, the server holds no
// descriptor more afterwards.
TEST_F(HttpServerTest, ARelayedRequestMeetsTheServersLimits)
{
    HttpServerOptions o;
    o.maxBodyBytes = 1000;
    o.idleTimeoutSeconds = 2; // after the request deadline, so that has its 408 first
    o.headerTimeoutSeconds = 1;
    o.requestTimeoutSeconds = 1;
    hosttest::writeFile(m_dir.filePath("file.txt"), QByteArray(16 * 1024 * 1024, 'f'));
    const auto descriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    enum Then { Read, Close, Stop, Unread };
    struct Case
    {
        const char *name;
        QByteArray sent;
        Then then;
        const char *answer;
    };
    const Case cases[] = {
        {"its body never whole", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10 \r\n\r\nabc", Read, "HTTP/1.1 408"},
        {"too large", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 2000 \r\n\r\n" + QByteArray(2000, 'a'), Read,
         "HTTP/1.1 413"},
        {"its client gone before its body", "POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 10 \r\n\r\nabc", Close, ""},
        {"waiting for its handler at a stop", "GET /later HTTP/1.1\r\nHost: x\r\nContent-Length: 0 \r\n\r\n", Stop,
         "HTTP/1.1 503"},
        {"an answer not taken", "GET /file HTTP/1.1\r\nHost: x\r\nContent-Length: 0 \r\n\r\n", Unread, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_server.start(o));
        m_replies.clear();
        const uint before = descriptors();
        RawClient client(m_server.port(), "127.0.0.1", c.then == Unread ? 4096 : 0);
        client.send(c.sent);
        if (c.then == Close) {
            ASSERT_TRUE(runUntil([&] { return m_server.openConnections() == 1; }, 60000));
            ASSERT_TRUE(hosttest::runQueued());
            client.close();
        } else if (c.then == Unread) {
            ASSERT_TRUE(runUntil([&] { return m_server.openConnections() == 1; }, 60000));
        } else if (c.then == Stop) {
            ASSERT_TRUE(runUntil([&] { return m_replies.size() == 1; }, 60000));
            m_server.stop();
        }
        if (c.then == Read || c.then == Stop) {
            ASSERT_TRUE(client.awaitClose(60000));
            EXPECT_TRUE(client.received.startsWith(c.answer)) << client.received.constData();
            EXPECT_EQ(client.received.count("HTTP/1.1 "), 1) << client.received.constData();
            client.close();
        }
        if (c.then == Stop) {
            ASSERT_TRUE(m_server.start(o)); // its own descriptors back, to count as before
        }
        const uint expected = before + (c.then == Unread ? 1 : 0); // the client's own socket
        EXPECT_TRUE(runUntil([&] { return m_server.openConnections() == 0 && descriptors() == expected; }, 60000))
            << descriptors() << " descriptors, " << expected << " expected";
        if (c.then == Unread) {
            // What went out before is still delivered.
            ASSERT_TRUE(client.awaitBytes(60000));
            EXPECT_TRUE(client.received.startsWith("HTTP/1.1 200")) << client.received.left(200).constData();
        }
    }
}

// A relayed request whose handler answers after longer than the idle time
// is not given up meanwhile (the relay's idle time bounds only a client
// that does not take its answer), also after an interim "100 Continue".
TEST_F(HttpServerTest, ARelayedRequestWaitsForALateAnswer)
{
    HttpServerOptions o;
    o.idleTimeoutSeconds = 1;
    ASSERT_TRUE(m_server.start(o));
    RawClient client(m_server.port());
    client.send("POST /later HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3 \r\n\r\n");
    ASSERT_TRUE(client.awaitBytes(60000));
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 100")) << client.received.constData();
    client.send("abc");
    ASSERT_TRUE(runUntil([&] { return m_replies.size() == 1; }, 60000));
    runUntil([&] {
        client.poll();
        return client.closedByServer;
    }, 3000); // three idle times
    ASSERT_FALSE(client.closedByServer) << client.received.constData();
    m_replies[0](HttpAnswer::text(200, "text/plain", "late"));
    ASSERT_TRUE(client.awaitClose(60000));
    EXPECT_TRUE(client.received.endsWith("\r\n\r\nlate")) << client.received.constData();
    EXPECT_EQ(m_seen.back().body, "abc");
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
