// The running program's listener after hostile loads: once the clients let
// go, it accepts again, and says in host.log when it paused and resumed.
// Nothing here depends on the machine's speed: every wait is on a condition
// with a generous deadline.
#include "servicefixture.h"
#include "support/rawconnection.h"

#include <sys/socket.h>

using namespace servicetest;

namespace {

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
    EXPECT_GE(logCount("Web server: accepting paused"), 1) << hostLog().toStdString();
    EXPECT_EQ(logCount("Web server: accepting paused"), logCount("Web server: accepting again"))
        << hostLog().toStdString();
}

TEST_F(WebRecoveryTest, IdleConnectionsUnderALowDescriptorLimitClosedByTheClient)
{
    if (!rawconnection::haveDescriptors(1200))
        GTEST_SKIP() << "this test needs 1,200 descriptors of its own";
    settings("MaxConnections=100000\nMaxConnectionsPerAddress=100000\n");
    start(1024);
    ASSERT_TRUE(serving()) << output().constData();
    ASSERT_TRUE(open(1020));
    ASSERT_TRUE(hosttest::runUntil([&] { return logCount("Web server: accepting paused") > 0; }, 60000))
        << "accepting never paused\n" << hostLog().toStdString();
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
