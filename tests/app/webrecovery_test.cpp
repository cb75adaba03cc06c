// The running program's listener after hostile loads: once the clients let
// go, it accepts again, and says in host.log when it paused and resumed.
// Nothing here depends on the machine's speed: every wait is on a condition
// with a generous deadline.
#include "servicefixture.h"
#include "support/rawconnection.h"

#include <sys/socket.h>

using namespace servicetest;

namespace {

// Connections from eight loopback addresses (127.0.0.2-9), 32 each, that
// send half a request head and stop there; each one the server closes is
// opened again at once (pump() on every turn of the test's loop).
class HalfHeadAttack
{
public:
    explicit HalfHeadAttack(quint16 port) : m_port(port)
    {
        for (int i = 0; i < 8 * 32; ++i)
            m_sockets.push_back({open(i), false});
    }
    ~HalfHeadAttack()
    {
        for (const Socket &s : m_sockets)
            ::close(s.fd);
    }
    void pump()
    {
        static const QByteArray half = "GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: half-";
        for (size_t i = 0; i < m_sockets.size(); ++i) {
            Socket &s = m_sockets[i];
            if (!s.sent) {
                s.sent = ::send(s.fd, half.constData(), size_t(half.size()), MSG_NOSIGNAL | MSG_DONTWAIT) == half.size();
                continue;
            }
            if (!rawconnection::closedByPeer(s.fd))
                continue;
            ::close(s.fd);
            s = {open(int(i)), false};
            ++reopened;
        }
    }
    int sent() const
    {
        return int(std::count_if(m_sockets.begin(), m_sockets.end(), [](const Socket &s) { return s.sent; }));
    }
    int reopened = 0;

private:
    struct Socket
    {
        int fd;
        bool sent;
    };
    int open(int i) const
    {
        const QByteArray from = "127.0.0." + QByteArray::number(2 + i % 8);
        return rawconnection::open(m_port, from.constData());
    }
    quint16 m_port;
    std::vector<Socket> m_sockets;
};

class WebRecoveryTest : public ServiceTest
{
protected:
    void TearDown() override
    {
        closeAll();
        ServiceTest::TearDown();
    }
    void closeAll()
    {
        for (int fd : m_sockets)
            ::close(fd);
        m_sockets.clear();
    }
    bool open(int count, const char *source = "127.0.0.1")
    {
        for (int i = 0; i < count; ++i) {
            const int fd = rawconnection::open(m_port, source);
            if (fd < 0)
                return false;
            m_sockets.push_back(fd);
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        return true;
    }
    int closedCount() const
    {
        return int(std::count_if(m_sockets.begin(), m_sockets.end(), [](int fd) { return rawconnection::closedByPeer(fd); }));
    }
    // /stat answered 200 on a new connection from the given address.
    bool answers(const char *source = "127.0.0.1")
    {
        const int fd = rawconnection::open(m_port, source);
        if (fd < 0)
            return false;
        const QByteArray request = "GET /stat HTTP/1.0\r\n\r\n";
        bool sent = false;
        QByteArray got;
        hosttest::runUntil([&] {
            if (!sent)
                sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL | MSG_DONTWAIT)
                       == request.size();
            char b[4096];
            ssize_t n;
            while ((n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0)
                got.append(b, n);
            return n == 0 || got.size() >= 12;
        }, 3000);
        ::close(fd);
        return got.startsWith("HTTP/1.1 200") || got.startsWith("HTTP/1.0 200");
    }
    // Waits (generously) until the server answers again after a load.
    void expectAnswersAgain(const char *what)
    {
        EXPECT_TRUE(hosttest::runUntil([&] { return answers(); }, 60000))
            << "the server did not answer /stat again after " << what << "\n" << hostLog().toStdString();
    }
    int logCount(const char *text) const { return int(hostLog().count(QLatin1String(text))); }

    std::vector<int> m_sockets;
};

TEST_F(WebRecoveryTest, PartialRequestsHeldPastTheTimeoutsThenClosed)
{
    // More clients than connection slots, all from one address.
    settings("IdleTimeout=2\nRequestTimeout=3\nMaxConnectionsPerAddress=1000\n");
    start();
    ASSERT_TRUE(serving()) << output().constData();
    ASSERT_TRUE(open(300));
    for (int fd : m_sockets)
        (void)::send(fd, "GET /stat HTTP/1.1\r\nHost: 12", 28, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Held until the server has given up on every connection it took.
    ASSERT_TRUE(hosttest::runUntil([&] { return closedCount() >= 256; }, 60000))
        << closedCount() << " of 300 closed by the server";
    closeAll();
    expectAnswersAgain("300 partial requests");
    // At the cap the newer ones took the place of the oldest.
    EXPECT_GE(logCount("closed to make room"), 1) << hostLog().toStdString();
    EXPECT_EQ(logCount("Web server: accepting paused"), logCount("Web server: accepting again"))
        << hostLog().toStdString();
}

// Half heads from eight addresses, 32 each (so the connection cap of 256
// is full and no address is past its own), opened again as soon as they are
// closed: a client that sends its request at once takes the place of the
// oldest half head and is answered, not after a header timeout (the
// timeouts are an hour long here, so only the room made at the cap can
// answer a probe). How fast is measured in bench/webserver_bench.cpp.
TEST_F(WebRecoveryTest, ReconnectingHalfHeadsAtTheCapKeepNoRequestWaiting)
{
    if (!rawconnection::haveDescriptors(600))
        GTEST_SKIP() << "this test needs 600 descriptors of its own";
    settings("IdleTimeout=3600\nHeaderTimeout=3600\nRequestTimeout=3600\n");
    start(1024); // a cap of 256, half the descriptors
    ASSERT_TRUE(serving()) << output().constData();
    const int before = openFiles();
    HalfHeadAttack attack(m_port);
    ASSERT_TRUE(hosttest::runUntil([&] {
        attack.pump();
        return attack.sent() == 8 * 32 && openFiles() >= before + 8 * 32;
    }, 60000)) << attack.sent() << " half heads sent, " << openFiles() - before << " taken";
    std::vector<qint64> took;
    for (int probe = 0; probe < 15; ++probe) {
        QElapsedTimer clock;
        clock.start();
        const int fd = rawconnection::open(m_port, "127.0.0.1");
        ASSERT_GE(fd, 0);
        const QByteArray request = "GET /stat HTTP/1.0\r\n\r\n";
        bool sent = false;
        QByteArray got;
        const bool answered = hosttest::runUntil([&] {
            attack.pump();
            if (!sent)
                sent = ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL | MSG_DONTWAIT)
                    == request.size();
            char b[4096];
            ssize_t n;
            while ((n = ::recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0)
                got.append(b, n);
            return sent && (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
        }, 60000);
        took.push_back(clock.elapsed());
        ::close(fd);
        ASSERT_TRUE(answered) << "probe " << probe << " never answered";
        EXPECT_TRUE(got.startsWith("HTTP/1.1 200")) << probe << ": " << got.left(100).constData();
    }
    std::sort(took.begin(), took.end());
    RecordProperty("median_ms", int(took[took.size() / 2]));
    RecordProperty("slowest_ms", int(took.back()));
    // One line a minute, however many were closed.
    EXPECT_GE(logCount("closed to make room"), 1) << hostLog().toStdString();
    EXPECT_LT(logCount("closed to make room"), 5) << hostLog().toStdString();
}

TEST_F(WebRecoveryTest, IdleConnectionsUnderALowDescriptorLimitClosedByTheClient)
{
    if (!rawconnection::haveDescriptors(1200))
        GTEST_SKIP() << "this test needs 1,200 descriptors of its own";
    settings("MaxConnections=100000\nMaxConnectionsPerAddress=100000\n");
    start(1024);
    ASSERT_TRUE(serving()) << output().constData();
    ASSERT_TRUE(open(1020));
    // At the limit the server pauses, or makes room by closing the oldest
    // connection that has not sent a whole head.
    ASSERT_TRUE(hosttest::runUntil(
        [&] { return logCount("Web server: accepting paused") > 0 || logCount("closed to make room") > 0; }, 60000))
        << "the limit was never reached\n" << hostLog().toStdString();
    // The client gives up first: the connections wait in CLOSE-WAIT, most of
    // them still in the listen queue.
    closeAll();
    expectAnswersAgain("1,020 idle connections closed by the client");
    EXPECT_TRUE(hosttest::runUntil(
        [&] { return logCount("Web server: accepting paused") == logCount("Web server: accepting again"); }, 30000))
        << hostLog().toStdString();
    EXPECT_FALSE(hostLog().contains("cannot")) << hostLog().toStdString();
}

TEST_F(WebRecoveryTest, OneAddressTakesNoMoreThanItsShareOfTheSlots)
{
    settings("IdleTimeout=60\nHeaderTimeout=60\nRequestTimeout=60\n");
    start();
    ASSERT_TRUE(serving()) << output().constData();
    ASSERT_TRUE(open(256));
    // Past the 32 of its own, the address's connections are answered 503 and
    // closed at once.
    ASSERT_TRUE(hosttest::runUntil([&] { return closedCount() >= 256 - 32; }, 60000))
        << closedCount() << " of 256 closed";
    EXPECT_EQ(closedCount(), 256 - 32);
    // Another address is served meanwhile, and this one as soon as it lets go.
    EXPECT_TRUE(answers("127.0.0.2"));
    EXPECT_FALSE(answers("127.0.0.1"));
    closeAll();
    expectAnswersAgain("256 connections from one address");
}

} // namespace
