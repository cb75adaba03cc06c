#pragma once
// The vorlanta program started on a temporary root and a free port, for
// tests against the running service: settings, users, resource readings of
// the process, and small raw HTTP clients that run on the event loop.

#include "platform/host/hosttestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace servicetest {

using hosttest::copyTree; // every file below from, to the same place below to

inline QString programPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/vorlanta"));
}

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The demo's switch input A as `wave` says (demo-bus.ini's "square LOW
// HIGH SECONDS"): by default turning every 20 s, for on/off rows.
inline void toggleDemoSwitchInput(const QString &root, const QByteArray &wave = "square 0 1 40")
{
    const QString file = root + QStringLiteral("/Config/demo-bus.ini");
    QByteArray text = hosttest::readFile(file);
    const qsizetype at = text.indexOf("sensed.A=");
    ASSERT_GE(at, 0);
    text.replace(at, text.indexOf('\n', at) - at, "sensed.A=" + wave);
    hosttest::writeFile(file, text);
}

// The root's readings stored in the database `database` of the PostgreSQL
// server at `source` ("user@host:port" or "user@socketfolder:port").
inline void useServerDatabase(const QString &root, const QString &source,
                              const QString &database = QStringLiteral("sensors"))
{
    const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
    QByteArray settings = hosttest::readFile(ini);
    settings.replace("[Temperature]\n", "[Temperature]\nUseSQL=\"1\"\nSQLSource=\"" + source.toUtf8()
                                            + "\"\nDatabase=\"" + database.toUtf8() + "\"\n");
    hosttest::writeFile(ini, settings);
}

// The test's own connection to the service's SQLite file, as another
// program on the same file would hold one.
class SqliteFileClient
{
public:
    explicit SqliteFileClient(const QString &file)
        : m_name(QStringLiteral("other-program-%1").arg(reinterpret_cast<quintptr>(this), 0, 16))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        // It waits for the service's own short reads and writes to end.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_db.open();
    }
    ~SqliteFileClient()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    SqliteFileClient(const SqliteFileClient &) = delete;
    SqliteFileClient &operator=(const SqliteFileClient &) = delete;
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_db);
        return q.exec(sql);
    }
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// The plug-in's start-up has returned. /stat answers as soon as the web
// server runs, while the start-up may still load its settings and check its
// database; until it returns, a path the plug-in has not registered answers
// 503 "Starting" (and after it 404, or the sign-in where one is asked for).
inline bool pluginStarted(quint16 port)
{
    const int status =
        hosttest::http(QStringLiteral("http://127.0.0.1:%1/vorlanta-test-start-probe").arg(port)).status;
    return status != 0 && status != 503;
}

// Starts the program on `root` and a free port and waits until its
// start-up has returned (pluginStarted); its port, 0 when it did not come
// up. A port taken meanwhile by a test running beside this one ends the
// program saying so: it is started again on another.
inline quint16 startOnFreePort(QProcess &program, const QString &root)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = freePort();
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(programPath(), {"--root", root, "--port", QString::number(port)});
        if (!program.waitForStarted(30000))
            return 0;
        hosttest::runUntil([&] { return program.state() != QProcess::Running || pluginStarted(port); }, 240000);
        if (program.state() == QProcess::Running)
            return pluginStarted(port) ? port : 0;
        if (!program.readAll().contains("(in use?)"))
            return 0;
    }
    return 0;
}

// One answer read from a raw connection.
struct RawAnswer
{
    QByteArray bytes;
    bool closedByServer = false;
    int status() const { return bytes.startsWith("HTTP/1.") ? bytes.mid(9, 3).toInt() : 0; }
    QByteArray body() const
    {
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : bytes.mid(end + 4);
    }
};

// Sends raw bytes and reads until the server closes or ms pass; the event
// loop keeps running meanwhile.
inline RawAnswer rawExchange(quint16 port, const QByteArray &request, int ms = 3000)
{
    RawAnswer a;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // Until connected or refused.
    hosttest::runUntil([&] { return s.state() == QAbstractSocket::ConnectedState || s.state() == QAbstractSocket::UnconnectedState; }, 30000);
    if (s.state() != QAbstractSocket::ConnectedState)
        return a;
    s.write(request);
    hosttest::runUntil([&] {
        a.bytes += s.readAll();
        return s.state() != QAbstractSocket::ConnectedState;
    }, ms);
    a.bytes += s.readAll();
    a.closedByServer = s.state() != QAbstractSocket::ConnectedState;
    return a;
}

// A second client that asks for /stat every 100 ms on one kept-alive
// connection (the next request once the answer is in): the answers it
// counts while a test keeps the server busy show that the loop served
// others meanwhile. How fast it was served is measured in
// bench/webserver_bench.cpp, not here.
class StatProber : public QObject
{
public:
    explicit StatProber(quint16 port, QByteArray extraHeaders = {}) : m_port(port), m_extra(std::move(extraHeaders))
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, this, [this] { read(); });
    }
    bool start()
    {
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        hosttest::runUntil([&] {
            return m_socket.state() == QAbstractSocket::ConnectedState || m_socket.state() == QAbstractSocket::UnconnectedState;
        }, 30000);
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return false;
        m_timer.start();
        tick();
        return true;
    }
    void stop() { m_timer.stop(); }
    // Runs the event loop until n more answers came (or the generous
    // deadline passed); false when they did not.
    bool awaitAnswers(int n, int ms = 60000)
    {
        const int target = answered + n;
        return hosttest::runUntil([&] { return answered >= target || m_socket.state() != QAbstractSocket::ConnectedState; }, ms)
            && answered >= target;
    }
    int answered = 0;
    int failed = 0;
    qint64 worstMs = 0; // for failure messages only

private:
    void tick()
    {
        if (m_waiting)
            return;
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            ++failed;
            return;
        }
        m_socket.write("GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + m_extra + "\r\n");
        m_sent.start();
        m_waiting = true;
    }
    void read()
    {
        m_buffer += m_socket.readAll();
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = m_buffer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            if (!m_buffer.startsWith("HTTP/1.1 200"))
                ++failed;
            m_buffer.remove(0, end + 4 + length);
            worstMs = std::max(worstMs, m_sent.elapsed());
            ++answered;
            m_waiting = false;
        }
    }

    quint16 m_port;
    QByteArray m_extra;
    QTcpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_sent;
    QByteArray m_buffer;
    bool m_waiting = false;
};

class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "program not built: " << programPath().toStdString();
        m_port = freePort();
        QDir().mkpath(root() + "/Config");
    }
    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(60000))
                m_process.kill();
        }
    }
    QString root() const { return m_dir.filePath("root"); }
    void settings(const QByteArray &lines) { hosttest::writeFile(root() + "/Config/settings.ini", "[Settings]\n" + lines); }
    // vorlanta --add-user with the password on standard input.
    int addUser(const QString &name, const QByteArray &password)
    {
        QProcess p;
        p.start(programPath(), {"--root", root(), "--add-user", name});
        p.write(password + "\n");
        p.closeWriteChannel();
        p.waitForFinished(60000);
        m_toolOutput += p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitCode();
    }
    // The user "slow", whose key derivation has two thousand million rounds:
    // on any machine it is still running while the test goes on.
    void addSlowUser()
    {
        QFile users(root() + "/Config/users.ini");
        ASSERT_TRUE(users.open(QIODevice::Append));
        users.write("slow=pbkdf2-sha256:2000000000:" + QByteArray(16, 's').toBase64() + ":"
                    + QByteArray(32, 'k').toBase64() + "\n");
    }
    // Starts the program; a descriptor limit other than 0 is set in it.
    void start(int fileLimit = 0)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (fileLimit > 0) {
            m_process.setChildProcessModifier([fileLimit] {
                rlimit lim{rlim_t(fileLimit), rlim_t(fileLimit)};
                setrlimit(RLIMIT_NOFILE, &lim);
            });
        }
        m_process.start(programPath(), QStringList{"--root", root(), "--port", QString::number(m_port)});
        ASSERT_TRUE(m_process.waitForStarted(30000));
    }
    // Waits until the port answers at all (any status).
    // The free port may be taken meanwhile by a client socket of a test
    // running beside this one: the program then ends saying so, and is
    // started again on another port.
    bool serving()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const bool ended = !hosttest::runUntil([&] {
                if (m_process.state() == QProcess::NotRunning)
                    return true;
                return rawExchange(m_port, "HEAD /stat HTTP/1.0\r\n\r\n", 5000).status() != 0;
            }, 90000) || m_process.state() != QProcess::Running;
            if (!ended)
                return true;
            collect();
            if (m_process.state() == QProcess::Running || !m_errors.contains("(in use?)"))
                return false;
            m_errors.clear();
            m_port = freePort();
            m_process.start(programPath(), QStringList{"--root", root(), "--port", QString::number(m_port)});
            if (!m_process.waitForStarted(30000))
                return false;
        }
        return false;
    }
    QByteArray procFile(const char *name) const
    {
        return hosttest::readFile(QStringLiteral("/proc/%1/%2").arg(m_process.processId()).arg(QLatin1String(name)));
    }
    qint64 residentKb() const
    {
        const QByteArray status = procFile("status");
        const qsizetype at = status.indexOf("VmRSS:");
        return at < 0 ? -1 : status.mid(at + 6, status.indexOf('\n', at) - at - 6).replace("kB", "").trimmed().toLongLong();
    }
    int openFiles() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(m_process.processId())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    }
    // User and system CPU time of the program, in clock ticks.
    qint64 cpuTicks() const
    {
        const QByteArray stat = procFile("stat");
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return f.size() > 12 ? f.at(11).toLongLong() + f.at(12).toLongLong() : -1;
    }
    QString hostLog() const { return QString::fromUtf8(hosttest::readFile(root() + "/Data/host.log")); }
    // Everything the program wrote to its channels so far.
    QByteArray output()
    {
        collect();
        return m_output + m_errors;
    }
    // What it wrote to standard error.
    QByteArray errors()
    {
        collect();
        return m_errors;
    }
    void collect()
    {
        m_output += m_process.readAllStandardOutput();
        m_errors += m_process.readAllStandardError();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_output;
    QByteArray m_errors;
    QByteArray m_toolOutput;
};

} // namespace servicetest
