#pragma once
// An owserver of the test's own, with the tester's simulated devices, for
// tests that stop it (SIGSTOP) or kill it: the shared one that
// scripts/test.sh starts serves other tests at the same time.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class PrivateOwserver
{
public:
    // Starts owserver and waits (up to a minute, for a busy machine) until
    // it takes connections. installed() is false without owserver; running()
    // is false with error() saying why when it did not come up.
    explicit PrivateOwserver(const QString &families = QStringLiteral("10,28"))
    {
        const QString bin = QStandardPaths::findExecutable(QStringLiteral("owserver"));
        if (bin.isEmpty())
            return;
        m_installed = true;
        // A port free when probed may be taken before owserver binds it (by
        // another test's daemon, say): this one then ends, and one that
        // answered on the port was not ours. It is tried on another port.
        for (int attempt = 0; attempt < 5 && !m_running; ++attempt)
            start(bin, families);
    }
    ~PrivateOwserver()
    {
        stop();
    }
    bool installed() const { return m_installed; }
    bool running() const { return m_running; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Stopped, it still accepts connections (the kernel does) but answers
    // nothing: a hung daemon.
    // Stops the daemon and returns once the kernel reports it stopped (all
    // its threads): the signal takes effect when the kernel next runs the
    // process, which a busy machine delays, and an answer given meanwhile
    // would be taken for one given before the stop. The report is left for
    // QProcess (WNOWAIT); an ending daemon ends the wait too.
    void freeze()
    {
        const pid_t pid = pid_t(m_process.processId());
        ::kill(pid, SIGSTOP);
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WSTOPPED | WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
    }
    void thaw() { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    void start(const QString &bin, const QString &families)
    {
        stop();
        m_error.clear();
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                m_error = QStringLiteral("no free port: ") + probe.errorString();
                return;
            }
            m_port = probe.serverPort();
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(bin, {QStringLiteral("--foreground"), QStringLiteral("--tester=") + families,
                              QStringLiteral("-p"), QStringLiteral("127.0.0.1:%1").arg(m_port)});
        if (!m_process.waitForStarted(30000)) {
            m_error = QStringLiteral("owserver did not start: ") + m_process.errorString();
            return;
        }
        // Until it listens or ends; a refused try is retried once owserver
        // has had a moment (or at once when it ended meanwhile).
        QDeadlineTimer deadline(60000);
        while (!m_running && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_running = listens();
            if (!m_running)
                m_process.waitForFinished(50);
        }
        if (!m_running)
            m_error = QStringLiteral("owserver did not take connections on port %1 within 60 s (%2): %3")
                          .arg(m_port)
                          .arg(m_process.state() == QProcess::Running ? QStringLiteral("still running")
                                                                      : QStringLiteral("it ended"))
                          .arg(QString::fromLocal8Bit(m_process.readAll().left(2000)));
    }
    // The port's listening socket is one of this daemon's descriptors.
    bool listens() const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = QByteArray("0100007F:") + QByteArray::number(m_port, 16).toUpper().rightJustified(4, '0');
        QByteArray inode;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() > 9 && f[1] == local && f[3] == "0A")
                inode = f[9];
        }
        if (inode.isEmpty())
            return false;
        const QString fds = QStringLiteral("/proc/%1/fd").arg(m_process.processId());
        const QByteArray socket = "socket:[" + inode + "]";
        for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target,
                                         sizeof target - 1);
            if (n > 0 && socket == QByteArray(target, int(n)))
                return true;
        }
        return false;
    }
    void stop()
    {
        m_running = false;
        if (m_process.state() == QProcess::NotRunning)
            return;
        thaw();
        m_process.terminate();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(60000);
    }

    QProcess m_process;
    quint16 m_port = 0;
    bool m_installed = false;
    bool m_running = false;
    QString m_error;
};
