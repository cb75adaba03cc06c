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

using servicetest::freePort;
using servicetest::programPath;

namespace {

void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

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

bool runFor(const QString &root, int seconds)
{
    QProcess p;
    p.start(programPath(), {"--root", root, "--port", QString::number(freePort()), "--run-seconds",
                            QString::number(seconds)});
    return p.waitForFinished((seconds + 30) * 1000) && p.exitCode() == 0;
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
    ASSERT_TRUE(runFor(root, 4)); // registers the switch and creates its tables
    const int afterFirst = onOffRows(database);
    ASSERT_GE(afterFirst, 1);

    // The input changed while the service was stopped: the read that primes
    // the bus at start-up is a transition.
    holdSwitchInput(root, "0");
    ASSERT_TRUE(runFor(root, 3));
    const QString log = QString::fromUtf8(hosttest::readFile(root + QStringLiteral("/Data/host.log")));
    EXPECT_FALSE(log.contains(QStringLiteral("discarded because database schema is being adjusted"))) << qPrintable(log);
    EXPECT_EQ(onOffRows(database), afterFirst + 1);
}

} // namespace
