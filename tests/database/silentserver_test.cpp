// A PostgreSQL host that takes the connection and never answers (a firewall
// dropping packets, a hung server): every call comes back with no
// connection waited out (the question to the server stays open, and no
// call sat through a connect time-out that closed one), the rows wait with
// one outage line, and once a real server answers at the address the
// start-up's table check runs and the kept rows go in. Over TCP (the real
// server reached through a forwarder on the silent port once it answers)
// and on the server's own socket path.
#include "core/logging.h"
#include "database/databaseconnection.h"
#include "database/keptrows.h"
#include "database/periodicrow.h"
#include "database/startupchecks.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"
#include "support/privatepostgres.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool runUntil(const std::function<bool()> &done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A listening socket whose connections the system completes and nobody
// answers: the server side of a firewall that drops what comes back.
class SilentListener
{
public:
    // On 127.0.0.1 at a free port, or at a Unix socket path.
    explicit SilentListener(const QString &unixPath = QString()) : m_path(unixPath)
    {
        if (m_path.isEmpty()) {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int on = 1;
            ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0;
            socklen_t n = sizeof a;
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n);
            m_port = ntohs(a.sin_port);
        } else {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            const QByteArray p = QFile::encodeName(m_path);
            qstrncpy(a.sun_path, p.constData(), sizeof a.sun_path);
            m_ok = ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_fd, 64) == 0;
        }
    }
    ~SilentListener() { close(); }

    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }

    // Connections whose client still waits for an answer: the ones waiting
    // to be accepted are taken, what they sent is read, and those the
    // client has not closed are counted.
    int unanswered()
    {
        for (;;) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK);
            if (c < 0)
                break;
            m_open << c;
        }
        int waiting = 0;
        for (qsizetype i = 0; i < m_open.size();) {
            char buf[512];
            ssize_t got = 0;
            while ((got = ::recv(m_open[i], buf, sizeof buf, 0)) > 0) {
            }
            if (got == 0) {
                ::close(m_open[i]);
                m_open.removeAt(i);
                ++m_givenUp;
                continue;
            }
            ++waiting;
            ++i;
        }
        return waiting;
    }

    // Connections the client closed without an answer: a call that waited
    // out its connect time-out.
    int givenUp()
    {
        unanswered();
        return m_givenUp;
    }

    // The silence ends: every connection and the listener close.
    void close()
    {
        for (int c : std::as_const(m_open))
            ::close(c);
        m_open.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }

private:
    QString m_path;
    int m_fd = -1;
    quint16 m_port = 0;
    bool m_ok = false;
    QList<int> m_open;
    int m_givenUp = 0;
};

// The real server reached over TCP: each connection to the port is passed
// on to the server's socket, on a thread of its own (a session's connection
// waits on the test's thread).
class Forwarder : public QThread
{
public:
    Forwarder(quint16 port, const QString &socketPath) : m_port(port), m_path(socketPath)
    {
        start();
        m_ready.acquire();
    }
    ~Forwarder() override
    {
        quit();
        wait();
    }
    bool listening() const { return m_listening; }

protected:
    void run() override
    {
        QTcpServer server;
        m_listening = server.listen(QHostAddress::LocalHost, m_port);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, this] {
            while (QTcpSocket *in = server.nextPendingConnection()) {
                auto *out = new QLocalSocket(in);
                QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                QObject::connect(out, &QLocalSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                QObject::connect(out, &QLocalSocket::connected, out, [in, out] { out->write(in->readAll()); });
                QObject::connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                QObject::connect(out, &QLocalSocket::disconnected, in, [in] { in->disconnectFromHost(); });
                out->connectToServer(m_path);
            }
        });
        m_ready.release();
        exec();
    }

private:
    quint16 m_port;
    QString m_path;
    std::atomic<bool> m_listening{false};
    QSemaphore m_ready;
};

enum class Address { Tcp, SocketPath };

std::string addressName(const testing::TestParamInfo<Address> &info)
{
    return info.param == Address::Tcp ? "Tcp" : "SocketPath";
}

class SilentServer : public testing::TestWithParam<Address>
{
protected:
    void SetUp() override
    {
        server = std::make_unique<PrivatePostgres>();
        if (!server->installed())
            GTEST_SKIP() << "PostgreSQL is not installed";
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        {
            dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("postgres")));
            admin.exec(QStringLiteral("CREATE DATABASE sensors"));
        }
        // "postgres@folder:port": the server's socket is .s.PGSQL.<port> in the folder.
        const QString source = server->source();
        const QString folder = source.section(QLatin1Char('@'), 1).section(QLatin1Char(':'), 0, 0);
        port = source.section(QLatin1Char(':'), -1);
        socketPath = folder + QStringLiteral("/.s.PGSQL.") + port;

        host = std::make_unique<FakeHost>(appDir.path());
        QDir(appDir.path()).mkpath(QStringLiteral("Data"));
        wireContext(ctx, *host).clock(clock).weather(&weather).control(&control).serial(&boards);
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        s.UseSQL = true;
        s.Database = QStringLiteral("sensors");
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.database.SkipNextLog = false;
        ctx.serial.DISPending = true;
        // A question to the silent server outlasts the test; another is
        // asked soon after one fails.
        vorlanta::db::ServerConnections(ctx).setTimes(600000, 50, 30000);

        if (GetParam() == Address::SocketPath) {
            ASSERT_TRUE(server->stop()) << server->error().toStdString();
            silent = std::make_unique<SilentListener>(socketPath);
            s.SQLSource = source;
        } else {
            silent = std::make_unique<SilentListener>();
            s.SQLSource = QStringLiteral("postgres@127.0.0.1:%1").arg(silent->port());
        }
        ASSERT_TRUE(silent->ok());
        addLoggedRow(ctx.sensors.LoggedSensorList, QStringLiteral("R1"), QStringLiteral("Outside"), 0);
        host->addDevice(QStringLiteral("R1"));
        host->device(QStringLiteral("R1"))->string = QStringLiteral("20");
    }

    // The server answers at the address the settings name.
    void answer()
    {
        const quint16 tcpPort = silent->port();
        silent->close();
        if (GetParam() == Address::SocketPath) {
            ASSERT_TRUE(server->start()) << server->error().toStdString();
        } else {
            forwarder = std::make_unique<Forwarder>(tcpPort, socketPath);
            ASSERT_TRUE(forwarder->listening());
        }
    }

    QList<dbaccess::Row> rows(const QString &sql)
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors")));
        return s.query(sql);
    }

    int logCount(const QString &text) const { return hostlog::containing(*host, text); }
    std::string log() const { return hostlog::texts(*host, kLogSource).join('\n').toStdString(); }

    QTemporaryDir appDir;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<SilentListener> silent;
    std::unique_ptr<Forwarder> forwarder;
    QString port;
    QString socketPath;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 7, 9)};
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
};

} // namespace

// The start-up check and three minute rows each come back while the
// question to the server still waits, and none waited out a connection
// (before, each call sat through libpq's connect time-out, which closed
// its connection); the log has one line for
// the outage. Once the server answers, the sensor table the start-up could
// not check is made, and the three rows go in with their own times.
TEST_P(SilentServer, CallsComeBackWhileTheServerIsSilentAndTheStartUpCatchesUpOnceItAnswers)
{
    CheckDatabasesAtStartup(ctx);
    EXPECT_GE(silent->unanswered(), 1);
    EXPECT_EQ(silent->givenUp(), 0) << "the start-up check waited out a connection";
    EXPECT_FALSE(ctx.database.DatabaseCreated);

    const QDateTime first = clock;
    for (int minute = 0; minute < 3; ++minute) {
        if (minute > 0)
            clock = clock.addSecs(60);
        host->device(QStringLiteral("R1"))->string = QString::number(20 + minute);
        Log_Temperature(ctx);
        EXPECT_GE(silent->unanswered(), 1) << "minute " << minute;
        EXPECT_EQ(silent->givenUp(), 0) << "minute " << minute << " waited out a connection";
    }
    EXPECT_TRUE(RowsKept(ctx));
    EXPECT_EQ(logCount("Database not answering: "), 1) << log();
    EXPECT_EQ(logCount("Temperature database Table"), 0) << log();

    answer();
    ASSERT_TRUE(runUntil([&] { return ctx.database.DatabaseCreated && !RowsKept(ctx); })) << log();
    const auto got = rows(QStringLiteral("SELECT \"SampleDate\", \"Outside\" FROM \"Temperature\" ORDER BY \"ID\""));
    ASSERT_EQ(got.size(), 3) << log();
    for (int m = 0; m < 3; ++m) {
        EXPECT_EQ(dbaccess::Dialect::toDateTime(got[m][0]), first.addSecs(60 * m)) << "row " << m;
        EXPECT_EQ(got[m][1].toInt(), 100 * (20 + m)) << "row " << m;
    }
    EXPECT_EQ(logCount("Database not answering: "), 1) << log();
    EXPECT_EQ(logCount("Database answers again: 3 rows written"), 1) << log();
}

INSTANTIATE_TEST_SUITE_P(Addresses, SilentServer, testing::Values(Address::Tcp, Address::SocketPath), addressName);
