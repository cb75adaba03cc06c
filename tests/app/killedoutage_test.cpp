// The demo root during a database outage (another program holding the
// SQLite file, or the PostgreSQL server stopped), killed with SIGKILL while
// rows are kept, and started again once the database answers: every row the
// killed run kept is in its table once, and the rows of the new run follow
// them. And the service slowed (stopped and continued over and over): one
// on/off row per change it reads.
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "demoprogram.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"
#include "support/privatepostgres.h"
#include "support/sourcepaths.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>

using hosttest::readFile;
using hosttest::runUntil;
using servicetest::copyTree;
using servicetest::programPath;

namespace {

enum class Outage { SqliteHeld, PostgresStopped };

std::string outageName(const testing::TestParamInfo<Outage> &info)
{
    return info.param == Outage::SqliteHeld ? "SqliteHeld" : "PostgresStopped";
}

// A row by its table and sample time: what identifies it.
using RowKey = QPair<QString, QDateTime>;

// Hands `each` the value of `column` in every row of every table that has
// that column and an ID (names in any case), table by table in the order the
// rows were added; stops where the database does not answer.
void forEachValue(const dbaccess::ConnectionSpec &spec, const QString &column,
                  const std::function<void(const QString &table, const QVariant &value)> &each)
{
    try {
        dbaccess::Session s(spec);
        dbaccess::Catalog c(s);
        for (const QString &table : c.tables()) {
            const auto value = c.findColumn(table, column, Qt::CaseInsensitive);
            const auto id = c.findColumn(table, QStringLiteral("ID"), Qt::CaseInsensitive);
            if (!value || !id)
                continue;
            for (const auto &row : s.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                               .arg(dbaccess::Dialect::quote(value->name), dbaccess::Dialect::quote(table),
                                                    dbaccess::Dialect::quote(id->name))))
                each(table, row.at(0));
        }
    } catch (const std::exception &) {
    }
}

// A session holding the SQLite file under BEGIN EXCLUSIVE, as another
// program would; null when it got no hold within 30 s (the program's own
// short writes may hold the file a moment).
std::unique_ptr<dbaccess::Session> holdExclusive(const dbaccess::ConnectionSpec &spec)
{
    std::unique_ptr<dbaccess::Session> holder;
    runUntil([&] {
        try {
            holder = std::make_unique<dbaccess::Session>(spec);
            holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            return true;
        } catch (const std::exception &) {
            holder.reset();
            return false;
        }
    }, 30000);
    return holder;
}

class KilledOutage : public servicetest::DemoProgramTest<testing::TestWithParam<Outage>>
{
protected:
    KilledOutage() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(GetParam() == Outage::PostgresStopped ? Server::Private : Server::None));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));
        if (GetParam() == Outage::PostgresStopped) {
            servicetest::useServerDatabase(root, server->source());
            spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors"));
        } else {
            spec = dbaccess::ConnectionSpec::sqlite(root + QStringLiteral("/Data/Vorlanta.mdb"), false);
        }
        journal = root + QStringLiteral("/Data/") + KeptRowJournalName;
    }
    void TearDown() override
    {
        holder.reset();
        DemoProgramTest::TearDown();
    }

    void block()
    {
        if (server) {
            ASSERT_TRUE(server->stop()) << server->error().toStdString();
            return;
        }
        holder = holdExclusive(spec);
        ASSERT_TRUE(holder);
    }
    void release()
    {
        if (server) {
            ASSERT_TRUE(server->start()) << server->error().toStdString();
            return;
        }
        holder->exec(QStringLiteral("COMMIT"));
        holder.reset();
    }

    // The sample times of every periodic and on/off row in the database,
    // by table (in lower case), in the order the rows were added; empty when it does not
    // answer.
    QList<RowKey> storedRows()
    {
        QList<RowKey> out;
        forEachValue(spec, QStringLiteral("SampleDate"), [&](const QString &table, const QVariant &sampled) {
            out << RowKey(table.toLower(), dbaccess::Dialect::toDateTime(sampled));
        });
        return out;
    }

    keptjournal::Contents journalRows() const { return keptjournal::parse(readFile(journal)); }

    QString journal;
    dbaccess::ConnectionSpec spec = dbaccess::ConnectionSpec::sqlite(QString(), false);
    std::unique_ptr<dbaccess::Session> holder;
};

} // namespace

TEST_P(KilledOutage, EveryRowKeptBeforeTheKillIsWrittenOnceAtTheNextStart)
{
    startProgram();
    // The tables are there once an on/off row went in.
    ASSERT_TRUE(runUntil([&] { return !storedRows().isEmpty(); }, 120000)) << "no on/off row within 120 s";
    block();

    // A minute row and some on/off rows kept (the first minute row of a run
    // is skipped: it comes two minutes after the start).
    const auto kept = [&](KeptRow::Kind kind) {
        const auto rows = journalRows().rows;
        return std::count_if(rows.cbegin(), rows.cend(), [&](const KeptRow &r) { return r.kind == kind; });
    };
    ASSERT_TRUE(runUntil([&] { return kept(KeptRow::Kind::Periodic) >= 1 && kept(KeptRow::Kind::Discrete) >= 2; },
                         240000))
        << "no rows kept in the journal within 240 s:\n" << readFile(journal).constData();
    program.kill(); // SIGKILL: no stop, no last write
    ASSERT_TRUE(program.waitForFinished(30000));
    const keptjournal::Contents before = journalRows();
    ASSERT_TRUE(before.damage.isEmpty()) << before.damage.toStdString();
    release();

    const QDateTime restarted = QDateTime::currentDateTime();
    startProgram();
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(journal); }, 120000))
        << "the journal is still there; log:\n" << readFile(root + "/Data/host.log").right(3000).constData();
    // A new on/off row of this run, after them.
    ASSERT_TRUE(runUntil([&] {
        const auto rows = storedRows();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const RowKey &k) { return k.second > restarted; });
    }, 120000));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));

    const QList<RowKey> stored = storedRows();
    for (const KeptRow &row : before.rows) {
        const QString table = row.table.toLower();
        const QDateTime second = dbaccess::Dialect::toDateTime(row.values.at(0));
        EXPECT_EQ(std::count_if(stored.cbegin(), stored.cend(),
                                [&](const RowKey &k) {
                                    return k.first == table && k.second == second;
                                }),
                  1)
            << table.toStdString() << " " << second.toString(Qt::ISODate).toStdString();
    }
    // None twice, and each table in time order (the kept rows before the
    // new run's rows).
    QHash<QString, QList<QDateTime>> byTable;
    for (const RowKey &k : stored)
        byTable[k.first] << k.second;
    for (auto it = byTable.cbegin(); it != byTable.cend(); ++it)
        for (qsizetype i = 1; i < it->size(); ++i)
            EXPECT_LT(it->at(i - 1), it->at(i)) << it.key().toStdString() << " at " << i;
    // The killed run's minute rows: one a minute.
    const QList<QDateTime> minutes = byTable.value(QStringLiteral("temperature"));
    for (qsizetype i = 1; i < minutes.size(); ++i)
        if (minutes[i] < restarted) {
            EXPECT_LT(minutes[i - 1].secsTo(minutes[i]), 100) << "a minute's row is missing after "
                                                              << minutes[i - 1].toString(Qt::ISODate).toStdString();
        }
    const QString log = QString::fromUtf8(readFile(root + QStringLiteral("/Data/host.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("rows kept for the database in an earlier run, read from")))
        << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("not stored"))) << log.right(3000).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral(" Log_Discrete: "))) << log.right(3000).toStdString();
}

namespace {

// The on/off values of every on/off table, by table, in the order stored.
QHash<QString, QList<int>> onOffRows(const dbaccess::ConnectionSpec &spec)
{
    QHash<QString, QList<int>> out;
    forEachValue(spec, QStringLiteral("Discrete"),
                 [&](const QString &table, const QVariant &discrete) { out[table] << discrete.toInt(); });
    return out;
}

// An on/off table holding `rows` rows or more (the switch that turns),
// waited for up to 120 s; empty when none does.
QString changingSwitch(const dbaccess::ConnectionSpec &spec, qsizetype rows)
{
    QString table;
    runUntil([&] {
        const auto stored = onOffRows(spec);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            if (it->size() >= rows)
                table = it.key();
        return !table.isEmpty();
    }, 120000);
    return table;
}

} // namespace

// No outage: the service, stopped once (the host saved its device states
// then), is killed right after an on/off row and started again. The
// switch's history goes on from the row stored, not from the device state
// of the stop: no value twice in a row, no change left out.
TEST(KilledRun, FirstOnOffRowAfterTheRestartFollowsTheLastStored)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "program not built: " << programPath().toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("demo"));
    copyTree(sourcePath(QStringLiteral("demo")), root);
    ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));
    const auto spec = dbaccess::ConnectionSpec::sqlite(root + QStringLiteral("/Data/Vorlanta.mdb"), false);
    const auto log = [&] { return readFile(root + QStringLiteral("/Data/host.log")).right(4000).toStdString(); };
    QProcess program;
    // The switch that turns (its input A): the table whose newest row went
    // from on to off. Stopped then, so the host saves its device off.
    ASSERT_NE(servicetest::startOnFreePort(program, root), 0) << program.readAll().constData();
    QString table;
    ASSERT_TRUE(runUntil([&] {
        const auto rows = onOffRows(spec);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            if (it->size() >= 2 && it->last() == 0)
                table = it.key();
        return !table.isEmpty();
    }, 120000)) << "no switch turned off within 120 s\n" << log();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));

    // Killed as soon as it turns on.
    ASSERT_NE(servicetest::startOnFreePort(program, root), 0) << program.readAll().constData();
    const qsizetype stopped = onOffRows(spec).value(table).size();
    ASSERT_TRUE(runUntil([&] {
        const QList<int> rows = onOffRows(spec).value(table);
        return rows.size() > stopped && rows.last() == 1;
    }, 120000)) << "the switch did not turn on within 120 s\n" << log();
    program.kill();
    ASSERT_TRUE(program.waitForFinished(30000));
    const qsizetype killed = onOffRows(spec).value(table).size();

    // Two changes of the new run.
    ASSERT_NE(servicetest::startOnFreePort(program, root), 0) << program.readAll().constData();
    const bool changed = runUntil([&] { return onOffRows(spec).value(table).size() >= killed + 2; }, 120000);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_TRUE(changed) << "no two on/off rows after the restart within 120 s\n" << log();
    const auto rows = onOffRows(spec);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        for (qsizetype i = 1; i < it->size(); ++i)
            EXPECT_NE(it->at(i - 1), it->at(i)) << it.key().toStdString() << " repeats its value at row " << i
                                                << " (the kill came after row " << killed << ")";
}

// A switch on the fast poll changing four times a second, its rows kept
// while another program holds the SQLite file, and the service killed:
// once the file is free, the next start writes every row of the journal,
// in its order, right after the rows stored before the lock, each once,
// though many share their second and their value with others.
TEST(KilledRun, FastSwitchKeptThroughALockAndAKillHasEveryJournalRowOnce)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "program not built: " << programPath().toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("demo"));
    copyTree(sourcePath(QStringLiteral("demo")), root);
    ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root, "square 0 1 0.5"));
    const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
    QByteArray settings = readFile(ini);
    ASSERT_TRUE(settings.contains("DS9097SwitchInterval=\"0\""));
    settings.replace("DS9097SwitchInterval=\"0\"", "DS9097SwitchInterval=\"100\"");
    hosttest::writeFile(ini, settings);
    const auto spec = dbaccess::ConnectionSpec::sqlite(root + QStringLiteral("/Data/Vorlanta.mdb"), false);
    const QString journal = root + QStringLiteral("/Data/") + KeptRowJournalName;
    const auto log = [&] { return readFile(root + QStringLiteral("/Data/host.log")).right(4000).toStdString(); };

    QProcess program;
    ASSERT_NE(servicetest::startOnFreePort(program, root), 0) << program.readAll().constData();
    const QString table = changingSwitch(spec, 8);
    ASSERT_FALSE(table.isEmpty()) << "no switch changing within 120 s\n" << log();

    // The lock, and the rows stored before it (read inside it).
    std::unique_ptr<dbaccess::Session> holder = holdExclusive(spec);
    ASSERT_TRUE(holder);
    const qsizetype storedBefore =
        holder->query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(dbaccess::Dialect::quote(table))).first().at(0).toLongLong();
    const auto keptRows = [&] {
        QList<KeptRow> out;
        for (const KeptRow &r : keptjournal::parse(readFile(journal)).rows)
            if (r.table.compare(table, Qt::CaseInsensitive) == 0)
                out << r;
        return out;
    };
    ASSERT_TRUE(runUntil([&] { return keptRows().size() >= 60; }, 120000))
        << "no 60 on/off rows kept within 120 s\n" << log();
    program.kill();
    ASSERT_TRUE(program.waitForFinished(30000));
    const QList<KeptRow> kept = keptRows();
    holder->exec(QStringLiteral("COMMIT"));
    holder.reset();

    ASSERT_NE(servicetest::startOnFreePort(program, root), 0) << program.readAll().constData();
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(journal); }, 120000)) << "the journal is still there\n" << log();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));

    dbaccess::Session s(spec);
    const auto stored = s.query(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4")
                                    .arg(dbaccess::Dialect::quote(QStringLiteral("SampleDate")),
                                         dbaccess::Dialect::quote(QStringLiteral("Discrete")),
                                         dbaccess::Dialect::quote(table), dbaccess::Dialect::quote(QStringLiteral("ID"))));
    ASSERT_GE(stored.size(), storedBefore + kept.size()) << log();
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const auto &row = stored.at(storedBefore + i);
        EXPECT_EQ(dbaccess::Dialect::toDateTime(row.at(0)), dbaccess::Dialect::toDateTime(kept[i].values.at(0)))
            << "journal row " << i;
        EXPECT_EQ(row.at(1).toInt(), kept[i].values.at(1).toInt()) << "journal row " << i;
    }
    // The new run's rows come after them, none of the journal again.
    for (qsizetype i = storedBefore + kept.size(); i < stored.size(); ++i)
        EXPECT_GE(dbaccess::Dialect::toDateTime(stored.at(i).at(0)), kept.last().sampled.addSecs(-1)) << "row " << i;
}

// The service slowed as a loaded machine slows it: stopped with SIGSTOP
// for 1.5 s and let run for 1 s, over and over, with the demo switch
// turning every 2 s (SQLite, no database fault). Changes come faster than
// the late reads see them: every change read is a row, and the table never
// holds one value twice in a row.
TEST(SlowedRun, SwitchReadWhileTheLoopRunsLateHasOneRowPerChange)
{
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "program not built: " << programPath().toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("demo"));
    copyTree(sourcePath(QStringLiteral("demo")), root);
    ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root, "square 0 1 4"));
    const auto spec = dbaccess::ConnectionSpec::sqlite(root + QStringLiteral("/Data/Vorlanta.mdb"), false);
    const auto log = [&] { return readFile(root + QStringLiteral("/Data/host.log")).right(4000).toStdString(); };

    QProcess program;
    ASSERT_NE(servicetest::startOnFreePort(program, root), 0) << program.readAll().constData();
    const QString table = changingSwitch(spec, 2);
    ASSERT_FALSE(table.isEmpty()) << "no switch changing within 120 s\n" << log();
    const qsizetype before = onOffRows(spec).value(table).size();
    const qint64 pid = program.processId();
    bool enough = false;
    for (QDeadlineTimer cap(600000); !enough && !cap.hasExpired() && program.state() == QProcess::Running;) {
        // The stop is the fault: the program is held for 1.5 s unless it
        // ends meanwhile (killed from outside); then let run for 1 s.
        ::kill(pid_t(pid), SIGSTOP);
        program.waitForFinished(1500);
        ::kill(pid_t(pid), SIGCONT);
        program.waitForFinished(1000);
        enough = onOffRows(spec).value(table).size() >= before + 20;
    }
    ::kill(pid_t(pid), SIGCONT);
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_TRUE(enough) << "no 20 on/off rows within 600 s of the slowed run\n" << log();
    const QList<int> rows = onOffRows(spec).value(table);
    for (qsizetype i = 1; i < rows.size(); ++i)
        EXPECT_NE(rows.at(i - 1), rows.at(i)) << table.toStdString() << " repeats its value at row " << i << " of "
                                              << rows.size();
}

INSTANTIATE_TEST_SUITE_P(Outages, KilledOutage, testing::Values(Outage::SqliteHeld, Outage::PostgresStopped),
                         outageName);
