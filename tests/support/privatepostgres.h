#pragma once
// A PostgreSQL server of the test's own (initdb and pg_ctl into a temporary
// folder, a socket folder and port of its own, no TCP listener), for tests
// that stop and start it: the shared server that scripts/test.sh starts
// serves other tests at the same time. Run as root, the server runs as the
// postgres user, as scripts/services/postgres.sh does.

#include "platform/database/session.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

class PrivatePostgres
{
public:
    PrivatePostgres()
    {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &v : versions)
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (m_bin.isEmpty() || !m_dir.isValid())
            return;
        m_installed = true;
        {
            // A port number nobody listens on in TCP is free for the socket too.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        if (geteuid() == 0 && !run({QStringLiteral("chown"), QStringLiteral("postgres"), m_dir.path()}, false)) {
            m_error = QStringLiteral("cannot hand the folder to postgres");
            return;
        }
        if (!run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), dataDir(), QStringLiteral("-A"),
                  QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres")})) {
            m_error = QStringLiteral("initdb failed: ") + m_output;
            return;
        }
        m_running = start();
    }
    ~PrivatePostgres()
    {
        if (m_installed)
            run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                 QStringLiteral("immediate"), QStringLiteral("stop")});
    }
    bool installed() const { return m_installed; }
    bool running() const { return m_running; }
    QString error() const { return m_error; }
    // "user@socketfolder:port", as the SQLSource setting holds it.
    QString source() const { return QStringLiteral("postgres@%1:%2").arg(m_dir.path()).arg(m_port); }
    // The server's own socket, for a relay or listener put in front of it.
    QString socketPath() const { return QStringLiteral("%1/.s.PGSQL.%2").arg(m_dir.path()).arg(m_port); }

    // Waits (pg_ctl -w, up to a minute) until the server is up or down.
    bool start()
    {
        m_running = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir(), QStringLiteral("-l"),
                         m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
                         QStringLiteral("60"), QStringLiteral("-o"),
                         QStringLiteral("-k %1 -p %2 -c listen_addresses=''").arg(m_dir.path()).arg(m_port),
                         QStringLiteral("start")});
        if (!m_running)
            m_error = QStringLiteral("pg_ctl start failed: ") + m_output;
        return m_running;
    }
    bool stop()
    {
        const bool ok = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                             QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                             QStringLiteral("stop")});
        m_running = !ok;
        return ok;
    }

    // Every process of the server stops (SIGSTOP) or goes on (SIGCONT):
    // a server that hangs with its clients connected. The connections
    // stay open; nothing answers on them, and a new one is taken by the
    // system and never answered.
    bool pause() { return signalAll(SIGSTOP); }
    bool resume() { return signalAll(SIGCONT); }

private:
    // The postmaster (the first line of postmaster.pid) and its children.
    bool signalAll(int signal)
    {
        QFile pidFile(dataDir() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(pidFile.readLine().trimmed().toLong());
        if (pid <= 0)
            return false;
        QList<pid_t> all{pid};
        const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &p : procs) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // "pid (name) state ppid ...": the name may hold spaces.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLong() == pid)
                all << pid_t(p.toLong());
        }
        bool ok = true;
        // A backend that ended after the listing (a client gone) is no
        // failure: it has nothing left to stop.
        for (const pid_t p : std::as_const(all))
            ok = (::kill(p, signal) == 0 || (p != pid && errno == ESRCH)) && ok;
        return ok;
    }

    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    // Runs a program to its end (as postgres when the test runs as root).
    bool run(QStringList args, bool asPostgres = true)
    {
        if (asPostgres && geteuid() == 0)
            args = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                               QStringLiteral("--")}
                   + args;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(args.takeFirst(), args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        m_output = QString::fromLocal8Bit(p.readAll().right(2000));
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_bin;
    quint16 m_port = 0;
    bool m_installed = false;
    bool m_running = false;
    QString m_error;
    QString m_output;
};

// Starts a server of the test's own into `server`; skips the test where
// PostgreSQL is not installed, fails it where the server does not run, and
// makes the database named `database` when one is given. Callers wrap it in
// ASSERT_NO_FATAL_FAILURE and then return if IsSkipped().
inline void startPrivatePostgres(std::unique_ptr<PrivatePostgres> &server, const QString &database = {})
{
    server = std::make_unique<PrivatePostgres>();
    if (!server->installed())
        GTEST_SKIP() << "PostgreSQL is not installed";
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    if (!database.isEmpty()) {
        dbaccess::Session admin(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("postgres")));
        admin.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(database));
    }
}
