#pragma once
// An owserver of the test's own, with the tester's simulated devices, for
// tests that stop it (SIGSTOP) or kill it: the shared one that
// scripts/test.sh starts serves other tests at the same time.

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

class PrivateOwserver
{
public:
    explicit PrivateOwserver(const QString &families = QStringLiteral("10,28"))
    {
        const QString bin = QStandardPaths::findExecutable(QStringLiteral("owserver"));
        if (bin.isEmpty())
            return;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            m_port = probe.serverPort();
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(bin, {QStringLiteral("--foreground"), QStringLiteral("--tester=") + families,
                              QStringLiteral("-p"), QStringLiteral("127.0.0.1:%1").arg(m_port)});
        if (!m_process.waitForStarted(30000))
            return;
        for (int i = 0; i < 100 && !m_running; ++i) {
            QTcpSocket s;
            s.connectToHost(QStringLiteral("127.0.0.1"), m_port);
            m_running = s.waitForConnected(100);
            if (!m_running)
                QThread::msleep(50);
        }
    }
    ~PrivateOwserver()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        thaw();
        m_process.terminate();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(60000);
    }
    bool running() const { return m_running; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Stopped, it still accepts connections (the kernel does) but answers
    // nothing: a hung daemon.
    void freeze() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_running = false;
};
