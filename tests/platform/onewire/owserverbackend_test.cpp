// The owserver client against a real owserver (VORLANTA_OWSERVER, started
// by scripts/test.sh with simulated devices) and against peers that fail.
#include "platform/onewire/onewireaccessprovider.h"
#include "platform/onewire/owserverbackend.h"
#include "platform/onewire/owserverprotocol.h"

#include "platform/host/hosttestutil.h"
#include "support/privateowserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace onewire;

namespace {

TEST(OwserverBackend, DeadPeersGiveErrorsNotHangs)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    OwserverBackend refused(QStringLiteral("127.0.0.1"), closedPort, 2000);
    EXPECT_THROW(refused.open(), platform::OneWireError);

    // Accepts the connection (the kernel does, on the listener's behalf)
    // and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    OwserverBackend mute(QStringLiteral("127.0.0.1"), silent.serverPort(), 300);
    try {
        mute.read(QStringLiteral("/uncached/28.000028D70100/temperature"));
        ADD_FAILURE() << "a silent peer must time out";
    } catch (const platform::OneWireError &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("no answer"))) << qPrintable(e.description());
        EXPECT_TRUE(e.description().contains(QStringLiteral("temperature")));
    }
}

// A hung owserver (stopped with SIGSTOP) costs one deadline per back-off
// step, not one per call; the log hears one line when it stops answering
// and one when it answers again. What a call did shows in its error: a try
// ends in "no answer within", a call while backing off says "not
// answering; next try in N s" without trying.
namespace {
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const platform::OneWireError &e) {
        return e.description();
    }
    return QStringLiteral("(no error)");
}
// The seconds a backed-off call names; -1 when it tried.
int nextTryIn(const QString &failure)
{
    static const QRegularExpression re(QStringLiteral("not answering; next try in (\\d+) s"));
    const QRegularExpressionMatch m = re.match(failure);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

TEST(OwserverBackend, FrozenDaemonIsBackedOffAndRecovered)
{
    PrivateOwserver daemon;
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    // A daemon just started may take longer than the short answer time
    // below for its first answer on a busy machine: it has answered once
    // before the backend under test opens.
    OwserverBackend warmUp(QStringLiteral("127.0.0.1"), daemon.port(), 60000);
    ASSERT_NO_THROW(warmUp.open());
    ASSERT_NO_THROW(warmUp.dir(QStringLiteral("/")));
    OwserverBackend bus(QStringLiteral("127.0.0.1"), daemon.port(), 300);
    bus.setBackoff(3000, 60000);
    QStringList notes;
    bus.setStateNotifier([&](const QString &t) { notes << t; });
    ASSERT_NO_THROW(bus.open());

    daemon.freeze();
    const QString first = failureOf([&] { bus.dir(QStringLiteral("/")); });
    EXPECT_TRUE(first.contains(QStringLiteral("no answer within 300 ms"))) << first.toStdString();
    // Backing off: the next calls fail at once, without trying.
    for (int i = 0; i < 20; ++i) {
        const QString f = failureOf([&] { bus.read(QStringLiteral("/10.67C6697351FF/temperature")); });
        EXPECT_GE(nextTryIn(f), 0) << f.toStdString();
    }
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("stopped answering"))) << notes[0].toStdString();

    // Once the back-off has passed, the next call tries again, times out,
    // and doubles the back-off: more than the first's 3 s remain.
    QString retried;
    ASSERT_TRUE(hosttest::runUntil([&] {
        retried = failureOf([&] { bus.open(); });
        return nextTryIn(retried) < 0;
    }, 60000)) << "the first back-off never ended: " << retried.toStdString();
    EXPECT_TRUE(retried.contains(QStringLiteral("no answer within"))) << retried.toStdString();
    const QString backedOff = failureOf([&] { bus.open(); });
    EXPECT_GE(nextTryIn(backedOff), 4) << "the back-off should have doubled to 6 s: " << backedOff.toStdString();
    EXPECT_EQ(notes.size(), 1);

    daemon.thaw();
    QString recovered;
    EXPECT_TRUE(hosttest::runUntil([&] {
        recovered = failureOf([&] { bus.open(); });
        return recovered == QStringLiteral("(no error)");
    }, 60000)) << "no answer after the thaw: " << recovered.toStdString();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[1].contains(QStringLiteral("answers again")));
    EXPECT_NO_THROW(bus.dir(QStringLiteral("/")));
}

// A listening socket on a free loopback port for the stand-ins below; port
// stays 0 when none could be had.
int listenOnLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd, 64) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    return fd;
}

// An owserver stand-in on a thread of its own: it accepts, notes the type of
// every message, and either never answers (frozen) or answers every message
// (a no-op with nothing, a read with "21.5").
class FakeOwserver
{
public:
    FakeOwserver()
    {
        m_listen = listenOnLoopback(port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeOwserver()
    {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held)
            ::close(fd);
        ::close(m_listen);
    }
    std::vector<qint32> types()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_types;
    }

    quint16 port = 0;
    std::atomic<bool> answering{false};

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }
    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listen))
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            QByteArray head;
            while (!m_stop && head.size() < owproto::HeaderSize) {
                char b[owproto::HeaderSize];
                if (!readable(fd))
                    continue;
                const ssize_t n = ::recv(fd, b, size_t(owproto::HeaderSize - head.size()), 0);
                if (n <= 0)
                    break;
                head.append(b, n);
            }
            const auto header = owproto::decodeHeader(head);
            if (header) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_types.push_back(header->typeOrRet);
            }
            if (!answering || !header) {
                m_held.push_back(fd); // frozen: the connection stays, unanswered
                continue;
            }
            const QByteArray data = header->typeOrRet == qint32(owproto::MessageType::Read) ? QByteArray("      21.5")
                                                                                             : QByteArray();
            owproto::Header reply;
            reply.payload = qint32(data.size());
            reply.typeOrRet = qint32(data.size());
            reply.flags = owproto::DefaultFlags;
            reply.size = qint32(data.size());
            const QByteArray bytes = owproto::encodeHeader(reply) + data;
            (void)::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int m_listen = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<qint32> m_types;
    std::vector<int> m_held;
};

// A frozen daemon costs one probe per retry: after the first time-out, no
// read goes out until a no-op has been answered. Counted in the messages the
// daemon receives, so the machine's speed does not matter.
TEST(OwserverBackend, RetriesOfAFrozenDaemonAreShortProbesOnly)
{
    FakeOwserver fake;
    ASSERT_NE(fake.port, 0);
    OwserverBackend bus(QStringLiteral("127.0.0.1"), fake.port, 3000);
    bus.setBackoff(50, 100);
    const QString path = QStringLiteral("/28.000028D70100/temperature");
    const auto nop = qint32(owproto::MessageType::Nop);
    const auto read = qint32(owproto::MessageType::Read);

    // Calls while backing off fail at once without sending anything; the
    // first call after the back-off is the one that tries.
    QString outcome;
    QString value;
    const auto callPastTheBackoff = [&] {
        return hosttest::runUntil([&] {
            outcome = failureOf([&] { value = bus.read(path); });
            return nextTryIn(outcome) < 0;
        }, 60000);
    };
    EXPECT_THROW(bus.read(path), platform::OneWireError);
    for (int retry = 0; retry < 4; ++retry) {
        ASSERT_TRUE(callPastTheBackoff()) << "the back-off never ended: " << outcome.toStdString();
        EXPECT_NE(outcome, QStringLiteral("(no error)"));
    }
    ASSERT_TRUE(hosttest::runUntil([&] { return fake.types().size() >= 5; }, 60000))
        << fake.types().size() << " messages";
    const std::vector<qint32> frozen = fake.types();
    EXPECT_EQ(frozen.front(), read);
    EXPECT_EQ(std::count(frozen.begin(), frozen.end(), read), 1) << "a full call went out to a frozen daemon";
    EXPECT_EQ(std::count(frozen.begin(), frozen.end(), nop), qsizetype(frozen.size()) - 1);

    // Once the probe is answered, the call itself goes out again.
    fake.answering = true;
    ASSERT_TRUE(callPastTheBackoff()) << "the back-off never ended: " << outcome.toStdString();
    EXPECT_EQ(outcome, QStringLiteral("(no error)"));
    EXPECT_EQ(value, QStringLiteral("21.5"));
    const std::vector<qint32> after = fake.types();
    ASSERT_GE(after.size(), frozen.size() + 2);
    EXPECT_EQ(after.back(), read);
    EXPECT_EQ(after[after.size() - 2], nop);
}

TEST(OwserverBackend, KilledDaemonIsReportedOnceWithoutBackingOff)
{
    auto daemon = std::make_unique<PrivateOwserver>();
    if (!daemon->installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon->running()) << daemon->error().toStdString();
    const quint16 port = daemon->port();
    OwserverBackend bus(QStringLiteral("127.0.0.1"), port, 300);
    QStringList notes;
    bus.setStateNotifier([&](const QString &t) { notes << t; });
    ASSERT_NO_THROW(bus.open());
    daemon.reset();
    for (int i = 0; i < 5; ++i) {
        try {
            bus.open();
            ADD_FAILURE() << "a killed daemon must fail";
        } catch (const platform::OneWireError &e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("cannot connect"))) << qPrintable(e.description());
        }
    }
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("stopped answering")));
}

// What the event loop ran while a call waited: a timer that ticks as often
// as it can. A call that blocks the loop for its whole wait sees no tick.
class LoopTicks
{
public:
    LoopTicks()
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { ++count; });
        m_timer.start(1);
    }
    int count = 0;

private:
    QTimer m_timer;
};

// A frozen daemon (stopped with SIGSTOP: the kernel still takes the
// connection) costs the event loop nothing: the call returns with its
// time-out, the loop ran while it waited, and the daemon is backed off. When
// the daemon goes on again, the connection held meanwhile is answered and
// the recovery line comes at once, from the event loop alone, with no call
// and long before the back-off has passed; the next call is served at once.
TEST(OwserverBackend, FrozenDaemonNeitherHoldsTheLoopNorDelaysItsRecovery)
{
    PrivateOwserver daemon;
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    OwserverBackend bus(QStringLiteral("127.0.0.1"), daemon.port(), 1500);
    bus.setBackoff(600'000, 600'000);
    QStringList notes;
    bus.setStateNotifier([&](const QString &t) { notes << t; });
    ASSERT_NO_THROW(bus.open());

    daemon.freeze();
    LoopTicks ticks;
    const QString timedOut = failureOf([&] { bus.read(QStringLiteral("/10.67C6697351FF/temperature")); });
    EXPECT_TRUE(timedOut.contains(QStringLiteral("no answer within 1500 ms"))) << timedOut.toStdString();
    EXPECT_GT(ticks.count, 0) << "the event loop did not run while the call waited";
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("stopped answering"))) << notes[0].toStdString();
    EXPECT_GT(nextTryIn(failureOf([&] { bus.dir(QStringLiteral("/")); })), 0) << "not backed off";

    daemon.thaw();
    EXPECT_TRUE(hosttest::runUntil([&] { return notes.size() == 2; }, 60000))
        << "no recovery line without a call, while the back-off runs";
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[1].contains(QStringLiteral("answers again"))) << notes[1].toStdString();
    EXPECT_EQ(failureOf([&] { bus.dir(QStringLiteral("/")); }), QStringLiteral("(no error)"));
}

// An owserver stand-in that answers every read with "21.5", sending the
// reply in the steps of a script: after each step's delay, its bytes (a
// keep-alive, the header, the data). A thread of its own accepts and reads
// each request; the steps are timers of the test's event loop, which the
// backend serves while it waits, so the pacing is measured where the
// backend measures its deadline and no thread sleeps.
class PacedOwserver
{
public:
    enum class Part { KeepAlive, Header, Data };
    struct Step
    {
        int delayMs;
        Part part;
    };

    explicit PacedOwserver(std::vector<Step> script) : m_script(std::move(script))
    {
        m_listen = listenOnLoopback(port);
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { startNextReply(); });
        m_poll.start(1);
        m_thread = std::thread([this] { serve(); });
    }
    ~PacedOwserver()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        for (int fd : m_ready)
            ::close(fd);
        ::close(m_listen);
    }

    quint16 port = 0;

private:
    static QByteArray bytesOf(Part part)
    {
        const QByteArray data("      21.5");
        owproto::Header h;
        h.flags = owproto::DefaultFlags;
        if (part == Part::KeepAlive) {
            h.payload = owproto::KeepAlivePayload;
            return owproto::encodeHeader(h);
        }
        if (part == Part::Data)
            return data;
        h.payload = h.typeOrRet = h.size = qint32(data.size());
        return owproto::encodeHeader(h);
    }
    bool readable(int fd, int ms = 20)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // The whole request: its header, then the payload it announces.
    bool readRequest(int fd)
    {
        QByteArray in;
        qsizetype want = owproto::HeaderSize;
        while (!m_stop && in.size() < want) {
            if (!readable(fd))
                continue;
            char b[512];
            const ssize_t n = ::recv(fd, b, size_t(qMin<qsizetype>(sizeof b, want - in.size())), 0);
            if (n <= 0)
                return false;
            in.append(b, n);
            if (in.size() == owproto::HeaderSize)
                want += qMax(0, owproto::decodeHeader(in)->payload);
        }
        return !m_stop;
    }
    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listen))
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (!readRequest(fd)) {
                ::close(fd);
                continue;
            }
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_ready.push_back(fd);
        }
    }
    // On the event loop: the next connection whose request was read gets
    // its reply, one at a time.
    void startNextReply()
    {
        if (m_fd >= 0)
            return;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ready.empty())
                return;
            m_fd = m_ready.front();
            m_ready.erase(m_ready.begin());
        }
        sendStep(0);
    }
    void sendStep(std::size_t i)
    {
        if (i == m_script.size()) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        QTimer::singleShot(m_script[i].delayMs, &m_poll, [this, i] {
            const QByteArray bytes = bytesOf(m_script[i].part);
            (void)::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
            sendStep(i + 1);
        });
    }

    std::vector<Step> m_script;
    int m_listen = -1;
    int m_fd = -1; // the connection being answered, on the event loop
    QTimer m_poll;
    std::mutex m_mutex;
    std::vector<int> m_ready; // read requests waiting for their reply
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// A daemon that answers slowly but surely is read, however its answer is
// paced: late as a whole, in pieces, or after keep-alives that together
// last well beyond the call's deadline (2 s here): every piece and every
// keep-alive shows it is working, only silence for the whole deadline is a
// frozen daemon. None of them is taken for a daemon that stopped answering.
TEST(OwserverBackend, SlowButSureDaemonIsRead)
{
    using Part = PacedOwserver::Part;
    struct Case
    {
        const char *name;
        std::vector<PacedOwserver::Step> script;
    };
    const std::vector<Case> cases = {
        {"whole reply after 150 ms", {{150, Part::Header}, {0, Part::Data}}},
        {"header, then data 1.2 s later", {{100, Part::Header}, {1200, Part::Data}}},
        {"keep-alives for 3 s, then the reply",
         {{500, Part::KeepAlive}, {500, Part::KeepAlive}, {500, Part::KeepAlive}, {500, Part::KeepAlive},
          {500, Part::KeepAlive}, {500, Part::Header}, {0, Part::Data}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PacedOwserver daemon(c.script);
        ASSERT_NE(daemon.port, 0);
        OwserverBackend bus(QStringLiteral("127.0.0.1"), daemon.port, 2000);
        QStringList notes;
        bus.setStateNotifier([&](const QString &t) { notes << t; });
        for (int call = 0; call < 2; ++call) {
            QString value;
            const QString outcome = failureOf([&] { value = bus.read(QStringLiteral("/28.000028D70100/temperature")); });
            EXPECT_EQ(outcome, QStringLiteral("(no error)")) << outcome.toStdString();
            EXPECT_EQ(value, QStringLiteral("21.5"));
        }
        EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
    }
}

// What the event loop runs while a call waits may call the backend again
// (a timer tick of the bus cycle): that call is refused at once, and the
// waiting call still gets its answer.
TEST(OwserverBackend, CallInsideAWaitingCallIsRefused)
{
    using Part = PacedOwserver::Part;
    PacedOwserver daemon({{2000, Part::Header}, {0, Part::Data}});
    ASSERT_NE(daemon.port, 0);
    OwserverBackend bus(QStringLiteral("127.0.0.1"), daemon.port, 30000);
    QStringList inner;
    QTimer nested;
    nested.setSingleShot(true);
    QObject::connect(&nested, &QTimer::timeout, &nested,
                     [&] { inner << failureOf([&] { bus.read(QStringLiteral("/10.67C6697351FF/temperature")); }); });
    nested.start(OwserverBackend::BlockingSliceMs + 10);
    QString value;
    const QString outcome = failureOf([&] { value = bus.read(QStringLiteral("/28.000028D70100/temperature")); });
    EXPECT_EQ(outcome, QStringLiteral("(no error)")) << outcome.toStdString();
    EXPECT_EQ(value, QStringLiteral("21.5"));
    ASSERT_EQ(inner.size(), 1) << "the timer did not fire while the call waited";
    EXPECT_TRUE(inner[0].contains(QStringLiteral("busy"))) << inner[0].toStdString();
}

// A wait that says its call is abandoned (the service stops, or the event
// loop quits and every wait returns at once): the call fails at once as
// refused, neither going round until its deadline nor backing off, and the
// daemon is not reported as not answering. A wait already abandoned lets no
// call go out.
class AbandoningWait : public onewire::CallWait
{
public:
    explicit AbandoningWait(std::shared_ptr<bool> stop) : m_stop(std::move(stop)) {}
    void wait(int) override
    {
        ++waits;
        *m_stop = true;
    }
    void wake() override {}
    bool abandoned() const override { return *m_stop; }
    static inline int waits = 0;

private:
    std::shared_ptr<bool> m_stop;
};

TEST(OwserverBackend, AnAbandonedCallFailsAtOnceAsRefused)
{
    FakeOwserver daemon; // frozen: takes the call and never answers
    OwserverBackend bus(QStringLiteral("127.0.0.1"), daemon.port, 30000);
    QStringList lines;
    bus.setStateNotifier([&](const QString &text) { lines << text; });
    auto stop = std::make_shared<bool>(false);
    bus.setCallWait([stop] { return std::make_unique<AbandoningWait>(stop); });
    AbandoningWait::waits = 0;
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(bus.read(QStringLiteral("/28.000028D70100/temperature")), onewire::OneWireCallRefused);
    EXPECT_LT(t.elapsed(), 20000) << "the call went on after its wait was abandoned";
    EXPECT_EQ(AbandoningWait::waits, 1);
    // No back-off: a later call is not refused as "not answering"; it is
    // refused before it goes out, as the stop still holds.
    const QString next = failureOf([&] { bus.read(QStringLiteral("/28.000028D70100/temperature")); });
    EXPECT_FALSE(next.contains(QStringLiteral("not answering"))) << next.toStdString();
    EXPECT_TRUE(next.contains(QStringLiteral("abandoned"))) << next.toStdString();
    EXPECT_EQ(AbandoningWait::waits, 1);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

class RealOwserver : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString address = qEnvironmentVariable("VORLANTA_OWSERVER");
        if (address.isEmpty())
            GTEST_SKIP() << "VORLANTA_OWSERVER is not set: no owserver to test against "
                            "(scripts/test.sh starts one when owserver is installed)";
        QFile ini(QDir(dir.path()).filePath(QStringLiteral("onewire.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Ports]\nCOM1=owserver:%1\n").arg(address).toUtf8());
        ini.close();
        provider = std::make_unique<AccessProvider>(dir.path());
        ASSERT_TRUE(provider->configErrors().isEmpty());
        adapter = provider->getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1"));
        ASSERT_TRUE(adapter->beginExclusive(true));
        adapter->setSearchAllDevices();
        adapter->targetAllFamilies();
        adapter->Reset();
        adapter->setSpeed(DSPortAdapter::SPEED_REGULAR);
        for (bool found = adapter->findFirstDevice(); found; found = adapter->findNextDevice())
            addresses << adapter->getAddressAsString();
    }

    QStringList ofFamily(const QString &code) const
    {
        QStringList out;
        for (const QString &a : addresses) {
            if (a.endsWith(code))
                out << a;
        }
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<AccessProvider> provider;
    std::unique_ptr<DSPortAdapter> adapter;
    QStringList addresses;
};

TEST_F(RealOwserver, SearchGivesAddressesWithTheFamilyCodeLast)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{16}$"));
    QSet<QString> families;
    for (const QString &a : std::as_const(addresses)) {
        EXPECT_TRUE(form.match(a).hasMatch()) << qPrintable(a);
        families << a.right(2);
    }
    for (const char *code : {"10", "28", "22"})
        EXPECT_TRUE(families.contains(QLatin1String(code))) << code << " missing from the tester bus";
    EXPECT_EQ(adapter->getDeviceContainer(ofFamily("28").value(0))->getName(), QStringLiteral("DS18B20"));
    EXPECT_EQ(adapter->getDeviceContainer(ofFamily("22").value(0))->getName(), QStringLiteral("DS1822"));
    EXPECT_EQ(adapter->getDeviceContainer(ofFamily("10").value(0))->getName(), QStringLiteral("DS1920"));

    adapter->targetFamily(0x28);
    ASSERT_TRUE(adapter->findFirstDevice());
    EXPECT_TRUE(adapter->getAddressAsString().endsWith(QStringLiteral("28")));
    EXPECT_FALSE(adapter->findNextDevice());

    // The tester raises no alarms; the alarm search must still work.
    adapter->targetAllFamilies();
    adapter->setSearchOnlyAlarmingDevices();
    EXPECT_NO_THROW(adapter->findFirstDevice());
}

TEST_F(RealOwserver, ThermometersReadAtTheirResolutions)
{
    struct Case { const char *family; double low; double high; };
    for (const Case &c : {Case{"28", TemperatureContainer::RESOLUTION_9_BIT, TemperatureContainer::RESOLUTION_12_BIT},
                          Case{"22", TemperatureContainer::RESOLUTION_9_BIT, TemperatureContainer::RESOLUTION_12_BIT},
                          Case{"10", TemperatureContainer::RESOLUTION_NORMAL, TemperatureContainer::RESOLUTION_MAXIMUM}}) {
        for (const QString &address : ofFamily(QLatin1String(c.family))) {
            auto container = adapter->getDeviceContainer(address);
            auto &t = container->getMostSpecificComponent().as<TemperatureContainer>();
            for (double resolution : {c.low, c.high}) {
                DeviceState s = container->readDevice();
                t.setTemperatureResolution(resolution, s);
                t.doTemperatureConvert(s);
                const double celsius = t.getTemperature(s);
                EXPECT_TRUE(celsius >= -55 && celsius <= 125) << qPrintable(address) << " " << celsius;
            }
        }
    }
}

TEST_F(RealOwserver, SwitchesCountersAndAnalogDevicesAnswer)
{
    if (ofFamily("12").isEmpty() && ofFamily("1D").isEmpty())
        GTEST_SKIP() << "this owserver simulates no switches or counters";
    for (const char *code : {"05", "12", "3A", "29"}) {
        for (const QString &address : ofFamily(QLatin1String(code))) {
            auto c = adapter->getDeviceContainer(address);
            auto &sw = c->as<SwitchContainer>();
            DeviceState s = c->readDevice();
            sw.getLevel(0, s);
            sw.getLatchState(0, s);
            sw.SetLatchState(0, true, false, s);
            EXPECT_NO_THROW(c->writeDevice(s)) << code;
            if (QLatin1String(code) == u"12" || QLatin1String(code) == u"29")
                EXPECT_NO_THROW(sw.getSensedActivity(0, s));
            else
                EXPECT_THROW(sw.getSensedActivity(0, s), UnsupportedError);
        }
    }
    for (const QString &address : ofFamily(QStringLiteral("1D"))) {
        auto c = adapter->getDeviceContainer(address);
        EXPECT_GE(c->as<CounterContainer>().readCounter(15), 0);
        EXPECT_GE(c->as<CounterContainer>().readCounter(14), 0);
    }
    for (const QString &address : ofFamily(QStringLiteral("26"))) {
        auto c = adapter->getDeviceContainer(address);
        DeviceState s = c->readDevice();
        EXPECT_TRUE(std::isfinite(c->as<HumidityContainer>().getHumidity(s)));
        EXPECT_TRUE(std::isfinite(c->as<ADContainer>().getADVoltage(2, s)));
    }
    for (const QString &address : ofFamily(QStringLiteral("20"))) {
        auto c = adapter->getDeviceContainer(address);
        auto &ad = c->as<ADContainer>();
        DeviceState s = c->readDevice();
        ad.setADResolution(3, 8, s);
        ad.setADRange(3, 5.12, s);
        c->writeDevice(s);
        const double v = ad.getADVoltage(3, s);
        EXPECT_TRUE(v >= 0 && v <= 5.12) << v;
    }
    for (const QString &address : ofFamily(QStringLiteral("30"))) {
        auto c = adapter->getDeviceContainer(address);
        DeviceState s = c->readDevice();
        EXPECT_TRUE(std::isfinite(c->as<CurrentContainer>().getCurrent(s)));
    }
}

TEST_F(RealOwserver, ThermochronLogCanBeRead)
{
    if (ofFamily("21").isEmpty())
        GTEST_SKIP() << "this owserver simulates no Thermochron";
    auto c = adapter->getDeviceContainer(ofFamily("21").first());
    EXPECT_EQ(c->getName(), QStringLiteral("DS1921"));
    auto &m = c->as<MissionContainer>();
    DeviceState s = c->readDevice();
    EXPECT_GE(m.getSampleRate(s), 0);
    EXPECT_GE(m.getMissionTimeStamp(s), 0);
    EXPECT_GT(m.getTemperatureLog(s).getSize(), 0);
    EXPECT_THROW(m.setTemperatureAlarm(MissionContainer::ALARM_LOW, 20, s), UnsupportedError);
}

TEST_F(RealOwserver, AnUnreachablePortFailsToOpen)
{
    QFile ini(QDir(dir.path()).filePath(QStringLiteral("onewire.ini")));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("COM2=owserver:127.0.0.1:1\n");
    ini.close();
    AccessProvider second(dir.path());
    EXPECT_NO_THROW(second.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM1")));
    EXPECT_THROW(second.getAdapter(QStringLiteral("{DS9097U}"), QStringLiteral("COM2")), platform::OneWireError);
}

} // namespace
