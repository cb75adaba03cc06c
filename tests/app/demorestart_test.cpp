// The demo root started twice, as a user would: the switch's first on/off
// sample after the second start (read while the settings load primes the
// bus) reaches its on/off table instead of being discarded.
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"
#include "support/sourcepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using servicetest::copyTree;
using servicetest::freePort;
using servicetest::programPath;

namespace {

// Rows of every on/off table (a table with a Discrete column).
int onOffRows(const QString &databaseFile)
{
    int rows = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demorestart"));
        db.setDatabaseName(databaseFile);
        if (!db.open())
            return -1;
        for (const QString &table : db.tables()) {
            if (db.record(table).indexOf(QStringLiteral("Discrete")) < 0)
                continue;
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
            if (q.next())
                rows += q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demorestart"));
    return rows;
}

// Runs the program on root until done() holds and /stat answers (its start
// is over), then stops it as a user would. Empty when it got there and
// ended cleanly; otherwise what went wrong, naming what was awaited.
std::string runUntilThenStop(const QString &root, const std::function<bool()> &done, const std::string &awaited)
{
    for (int attempt = 0;; ++attempt) {
        const quint16 port = freePort();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(programPath(), {"--root", root, "--port", QString::number(port)});
        if (!p.waitForStarted(30000))
            return "the program did not start: " + p.errorString().toStdString();
        const QString stat = QStringLiteral("http://127.0.0.1:%1/stat").arg(port);
        const bool reached = hosttest::runUntil([&] {
            return p.state() != QProcess::Running || (done() && hosttest::http(stat).status == 200);
        }, 120000);
        if (p.state() != QProcess::Running) {
            const QByteArray output = p.readAll();
            // The free port was taken meanwhile by a test running beside.
            if (attempt < 4 && output.contains("(in use?)"))
                continue;
            return "the program ended before " + awaited + ": " + output.right(2000).toStdString();
        }
        if (!reached) {
            p.kill();
            p.waitForFinished(60000);
            return "not within 120 s: " + awaited;
        }
        p.terminate();
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(60000);
            return "the program did not end within 60 s of its stop";
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return "the program ended with code " + std::to_string(p.exitCode()) + ": "
                + p.readAll().right(2000).toStdString();
        return {};
    }
}

// The demo bus file with the switch's input A held at one level.
void holdSwitchInput(const QString &root, const char *level)
{
    const QString file = root + QStringLiteral("/Config/demo-bus.ini");
    QByteArray text = hosttest::readFile(file);
    const qsizetype at = text.indexOf("sensed.A=");
    ASSERT_GE(at, 0);
    const qsizetype end = text.indexOf('\n', at);
    text.replace(at, end - at, QByteArray("sensed.A=") + level);
    hosttest::writeFile(file, text);
}

TEST(DemoRestart, FirstSwitchSampleAfterASecondStartIsStored)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "program not built: " << programPath().toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("demo"));
    copyTree(sourcePath(QStringLiteral("demo")), root);
    const QString database = root + QStringLiteral("/Data/Vorlanta.mdb");

    holdSwitchInput(root, "1");
    // Registers the switch and creates its tables.
    const std::string first = runUntilThenStop(root, [&] { return onOffRows(database) >= 1; },
                                               "the switch's first on/off row");
    ASSERT_EQ(first, "");
    const int afterFirst = onOffRows(database);
    ASSERT_GE(afterFirst, 1);

    // The input changed while the service was stopped: the read that primes
    // the bus at start-up is a transition.
    holdSwitchInput(root, "0");
    const QString logFile = root + QStringLiteral("/Data/host.log");
    const std::string second = runUntilThenStop(root, [&] {
        return onOffRows(database) > afterFirst
            || hosttest::readFile(logFile).contains("discarded because database schema is being adjusted");
    }, "the on/off row of the second start (or the line that discards it)");
    ASSERT_EQ(second, "");
    const QString log = QString::fromUtf8(hosttest::readFile(logFile));
    EXPECT_FALSE(log.contains(QStringLiteral("discarded because database schema is being adjusted"))) << qPrintable(log);
    EXPECT_EQ(onOffRows(database), afterFirst + 1);
}

} // namespace
