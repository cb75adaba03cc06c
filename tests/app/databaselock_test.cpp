// The demo root while another program holds its SQLite file under BEGIN
// EXCLUSIVE for more than a minute, as a backup job or a database browser
// left open would: the web server keeps answering at once, the trends page
// says the database is busy, and once the lock goes every minute's row and
// the switch's on/off rows are in the tables, in order, with one log line
// saying the database is busy and one when it is free again (a locked file
// is busy, never "not answering").
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"
#include "support/sourcepaths.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using hosttest::http;
using hosttest::readFile;
using hosttest::runUntil;
using servicetest::copyTree;
using servicetest::programPath;

namespace {

// The test's own connection to the service's database file: a second
// program on the same file.
class OtherProgram : public servicetest::SqliteFileClient
{
public:
    using SqliteFileClient::SqliteFileClient;
    // (sample time, value) of a table's rows in the order they were added.
    QList<QPair<QDateTime, int>> rows(const QString &table, const QString &valueColumn)
    {
        QList<QPair<QDateTime, int>> out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT SampleDate, \"%1\" FROM \"%2\" ORDER BY ID").arg(valueColumn, table));
        while (q.next())
            out << qMakePair(QDateTime::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                             q.value(1).toInt());
        return out;
    }
    // Tables with a Discrete column.
    QStringList onOffTables()
    {
        QStringList out;
        for (const QString &t : db().tables())
            if (db().record(t).indexOf(QStringLiteral("Discrete")) >= 0)
                out << t;
        return out;
    }
    int onOffRows()
    {
        int n = 0;
        for (const QString &t : onOffTables())
            n += int(rows(t, QStringLiteral("Discrete")).size());
        return n;
    }
};

} // namespace

TEST(DatabaseLock, FileHeldExclusiveForOverAMinuteStallsNothingAndLosesNoRow)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "program not built: " << programPath().toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("demo"));
    copyTree(sourcePath(QStringLiteral("demo")), root);
    ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));
    const QString database = root + QStringLiteral("/Data/Vorlanta.mdb");
    const QString logFile = root + QStringLiteral("/Data/host.log");

    QProcess p;
    const quint16 port = servicetest::startOnFreePort(p, root);
    ASSERT_NE(port, 0) << p.readAll().constData();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Rows before the lock: a minute row and an on/off row.
    OtherProgram other(database);
    ASSERT_TRUE(runUntil([&] {
        return other.rows(QStringLiteral("Temperature"), QStringLiteral("ID")).size() >= 1 && other.onOffRows() >= 1;
    }, 180000)) << "no minute row and on/off row within 180 s";

    ASSERT_TRUE(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    QElapsedTimer held;
    held.start();
    const QDateTime lockedAt = QDateTime::currentDateTime();
    int stats = 0;
    bool busyShown = false;
    while (held.elapsed() < 75000) {
        QElapsedTimer one;
        one.start();
        // Answered while the lock is held (it goes only after this loop).
        EXPECT_EQ(http(base + QStringLiteral("/stat")).status, 200);
        ++stats;
        if (stats % 10 == 0)
            busyShown = http(base + QStringLiteral("/Temperature.asp")).body.contains("The database is busy") || busyShown;
        runUntil([&] { return one.elapsed() >= 100; }, 100);
    }
    ASSERT_TRUE(other.exec(QStringLiteral("COMMIT")));
    const QDateTime releasedAt = QDateTime::currentDateTime();

    // The next minute row brings the kept rows in.
    ASSERT_TRUE(runUntil([&] { return readFile(logFile).contains("Database free again: "); }, 150000))
        << "no recovery line within 150 s; log:\n" << readFile(logFile).right(3000).constData();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));

    // How long a page takes while the lock lasts is measured in
    // bench/databaselock_bench.cpp (the fault held the loop 8 to 10 s a page).
    EXPECT_TRUE(busyShown) << "the trends page never said the database was busy (" << stats
                           << " requests of /stat)";

    // Every minute's row: no gap of two minutes from before the lock to after it.
    const auto minuteRows = other.rows(QStringLiteral("Temperature"), QStringLiteral("ID"));
    QList<QDateTime> times;
    for (const auto &r : minuteRows)
        times << r.first;
    EXPECT_GE(std::count_if(times.cbegin(), times.cend(), [&](const QDateTime &t) { return t > lockedAt && t < releasedAt; }), 1);
    for (qsizetype i = 1; i < times.size(); ++i) {
        EXPECT_LE(times[i - 1], times[i]) << "minute rows out of order at " << i;
        EXPECT_LT(times[i - 1].secsTo(times[i]), 100) << "a minute's row is missing after "
                                                      << times[i - 1].toString(Qt::ISODate).toStdString();
    }
    // On/off rows in order, alternating, some of them from the lock.
    int during = 0;
    for (const QString &t : other.onOffTables()) {
        const auto r = other.rows(t, QStringLiteral("Discrete"));
        for (qsizetype i = 1; i < r.size(); ++i) {
            EXPECT_LE(r[i - 1].first, r[i].first) << t.toStdString() << " out of order at " << i;
            EXPECT_NE(r[i - 1].second, r[i].second) << t.toStdString() << " repeats a state at " << i;
        }
        for (const auto &row : r)
            during += row.first > lockedAt && row.first < releasedAt ? 1 : 0;
    }
    EXPECT_GE(during, 2) << "the switch's on/off rows of the lock are missing";

    const QString log = QString::fromUtf8(readFile(logFile));
    // One line when the lock began and one when it ended, not one per
    // failed attempt. (A busy machine may also make this test's own reads
    // before the lock hold a write up past its short wait: a short outage of
    // its own, logged and ended the same way.)
    const auto linesAt = [&](const QString &text) {
        QList<QDateTime> at;
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(text))
                at << QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return at;
    };
    const QList<QDateTime> outages = linesAt(QStringLiteral("Database busy: "));
    EXPECT_GE(outages.size(), 1) << log.right(3000).toStdString();
    EXPECT_EQ(linesAt(QStringLiteral("Database free again: ")).size(), outages.size()) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not answering"))) << log.right(3000).toStdString();
    EXPECT_LE(std::count_if(outages.cbegin(), outages.cend(),
                            [&](const QDateTime &t) { return t >= lockedAt.addSecs(-1) && t <= releasedAt; }),
              1)
        << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not stored"))) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral(" Log_Discrete: "))) << log.right(3000).toStdString();
}
