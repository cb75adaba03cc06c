// The demo root on a PostgreSQL server that hangs while the program holds
// connections to it, after a trends page left one in the pool: the server's
// processes stopped with SIGSTOP, or a TCP relay in front of it that stops
// passing bytes on its open connections. /stat is answered each time it is
// asked during the silence, the trends page says the database is busy, the
// log has one outage line, the minute and
// on/off rows of the silence are kept in the journal, and once the server
// answers each of them is in its table once; or a stop during the silence
// ends the program with the host's state saved and the rows in the journal.
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "demoprogram.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/silentpostgres.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using hosttest::readFile;
using hosttest::runUntil;

namespace {

enum class Silence { ProcessesStopped, RelayStalled };
enum class Ending { ServerAnswers, ProgramStopped };

struct HungCase
{
    const char *name;
    Silence silence;
    Ending ending;
};

const HungCase HungCases[] = {
    {"StoppedServerAnswersAgain", Silence::ProcessesStopped, Ending::ServerAnswers},
    {"StalledRelayPassesAgain", Silence::RelayStalled, Ending::ServerAnswers},
    {"StoppedServerAndAStop", Silence::ProcessesStopped, Ending::ProgramStopped},
    {"StalledRelayAndAStop", Silence::RelayStalled, Ending::ProgramStopped},
};

class HungDatabase : public servicetest::DemoProgramTest<testing::TestWithParam<HungCase>>
{
protected:
    HungDatabase() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors"));
        QString source = server->source();
        if (GetParam().silence == Silence::RelayStalled) {
            relay = std::make_unique<silentpg::Forwarder>(0, server->socketPath());
            ASSERT_TRUE(relay->listening());
            source = QStringLiteral("postgres@127.0.0.1:%1").arg(relay->port());
        }
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));
        servicetest::useServerDatabase(root, source);
        journal = root + QStringLiteral("/Data/") + KeptRowJournalName;
    }
    void TearDown() override
    {
        if (paused)
            server->resume();
        DemoProgramTest::TearDown();
    }

    void silence()
    {
        if (GetParam().silence == Silence::ProcessesStopped) {
            ASSERT_TRUE(server->pause());
            paused = true;
        } else {
            relay->stall();
        }
    }
    void answer()
    {
        if (GetParam().silence == Silence::ProcessesStopped) {
            ASSERT_TRUE(server->resume());
            paused = false;
        } else {
            relay->resume();
        }
    }

    // How many rows of a kind the journal holds.
    qsizetype kept(KeptRow::Kind kind) const
    {
        const auto rows = keptjournal::parse(readFile(journal)).rows;
        return std::count_if(rows.cbegin(), rows.cend(), [&](const KeptRow &r) { return r.kind == kind; });
    }

    // How many rows of its table have the kept row's sample time (and, for
    // an on/off row, its value); -1 when the server does not answer.
    int storedCount(const KeptRow &row)
    {
        try {
            dbaccess::Session s(spec);
            dbaccess::Catalog c(s);
            const auto name = c.findTable(row.table, Qt::CaseInsensitive);
            if (!name)
                return 0;
            QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                              .arg(dbaccess::Dialect::quote(*name), dbaccess::Dialect::quote(row.columns.first()));
            QVariantList binds{dbaccess::Dialect::dateValue(row.sampled)};
            if (row.kind == KeptRow::Kind::Discrete) {
                sql += QStringLiteral(" AND %1 = ?").arg(dbaccess::Dialect::quote(row.columns.last()));
                binds << row.values.last();
            }
            return int(s.scalar(sql, binds)->toLongLong());
        } catch (const std::exception &) {
            return -1;
        }
    }
    bool anyRowStored()
    {
        try {
            dbaccess::Session s(spec);
            dbaccess::Catalog c(s);
            for (const QString &table : c.tables())
                if (s.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(dbaccess::Dialect::quote(table)))->toLongLong() > 0)
                    return true;
        } catch (const std::exception &) {
        }
        return false;
    }

    // Stops the program while the server is silent: it ends without
    // waiting for the server, the host's state saved, and the journal still
    // holds the rows it held before the stop.
    void stopWhileSilent()
    {
        const qsizetype before = keptjournal::parse(readFile(journal)).rows.size();
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(120000)) << "the stop waited for the server:\n" << logTail();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(logCount(QStringLiteral("Host state saved")), 1) << logTail();
        EXPECT_GE(keptjournal::parse(readFile(journal)).rows.size(), before) << logTail();
    }

    QString journal;
    std::unique_ptr<silentpg::Forwarder> relay;
    dbaccess::ConnectionSpec spec = dbaccess::ConnectionSpec::sqlite(QString(), false);
    bool paused = false;
};

} // namespace

TEST_P(HungDatabase, StatIsAnsweredRowsAreKeptAndEachGoesInOnceOrWaitsInTheJournalAtAStop)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The tables are there once an on/off row went in.
    ASSERT_TRUE(runUntil([&] { return anyRowStored(); }, 120000)) << "no row stored within 120 s:\n" << logTail();
    // A trends page: its sessions hand their connection back to the pool,
    // where the next row takes it.
    ASSERT_EQ(hosttest::http(base + QStringLiteral("/Temperature.asp")).status, 200);
    silence();

    servicetest::StatProber prober(port);
    ASSERT_TRUE(prober.start());
    // The rows of the silence are kept: on/off changes, and a minute row
    // where the server is to answer again (the first minute row of a run
    // comes two minutes after its start).
    const qsizetype minuteRows = GetParam().ending == Ending::ServerAnswers ? 1 : 0;
    ASSERT_TRUE(runUntil([&] {
        return program.state() != QProcess::Running
               || (kept(KeptRow::Kind::Periodic) >= minuteRows && kept(KeptRow::Kind::Discrete) >= 2);
    }, 300000)) << "rows not kept within 300 s:\n" << logTail();
    ASSERT_EQ(program.state(), QProcess::Running) << logTail();
    ASSERT_TRUE(prober.awaitAnswers(2)) << "/stat not answered during the silence:\n" << logTail();
    EXPECT_EQ(prober.failed, 0);
    // The trends page says why it has no rows.
    const hosttest::HttpResult page = hosttest::http(base + QStringLiteral("/Temperature.asp"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("The database is busy")) << page.body.right(2000).constData();
    EXPECT_EQ(logCount(QStringLiteral("Database not answering: ")), 1) << logTail();
    prober.stop();

    if (GetParam().ending == Ending::ProgramStopped) {
        stopWhileSilent();
        return;
    }

    const keptjournal::Contents silent = keptjournal::parse(readFile(journal));
    ASSERT_TRUE(silent.damage.isEmpty()) << silent.damage.toStdString();
    answer();
    ASSERT_TRUE(runUntil([&] {
        return !QFile::exists(journal) && logCount(QStringLiteral("Database answers again")) > 0;
    }, 180000)) << "the kept rows did not go in:\n" << logTail();
    for (const KeptRow &row : silent.rows) {
        EXPECT_EQ(storedCount(row), 1) << row.table.toStdString() << " "
                                       << row.sampled.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(logCount(QStringLiteral("Database not answering: ")), 1) << logTail();
    EXPECT_EQ(logCount(QStringLiteral("not stored")), 0) << logTail();
}

namespace {

// After minute rows went in: the periodic row's statement stays prepared on
// a connection of its own.
class HungAfterMinuteRows : public HungDatabase
{
protected:
    qint64 minuteRows()
    {
        try {
            dbaccess::Session s(spec);
            const auto name = dbaccess::Catalog(s).findTable(QStringLiteral("Temperature"), Qt::CaseInsensitive);
            return name ? s.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(dbaccess::Dialect::quote(*name)))->toLongLong()
                        : 0;
        } catch (const std::exception &) {
            return 0;
        }
    }
};

} // namespace

// A stop while the server is silent, once a minute row went in: the
// statements of the silence (on/off rows, kept) met other connections, and
// the end of the run releases the periodic row's prepared statement on a
// server known to be silent. The program ends, the host's state saved and
// the kept rows in the journal, without waiting for the server (which stays
// silent until the test ends).
TEST_P(HungAfterMinuteRows, AStopEndsTheProgramWithTheRowsInTheJournal)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(runUntil([&] { return minuteRows() > 0; }, 300000)) << "no minute row within 300 s:\n" << logTail();
    silence();
    ASSERT_TRUE(runUntil([&] {
        return program.state() != QProcess::Running || kept(KeptRow::Kind::Discrete) >= 1;
    }, 300000)) << "no row kept within 300 s:\n" << logTail();
    ASSERT_EQ(program.state(), QProcess::Running) << logTail();
    stopWhileSilent();
}

INSTANTIATE_TEST_SUITE_P(StoppedServer, HungAfterMinuteRows, testing::Values(HungCases[2]),
                         [](const testing::TestParamInfo<HungCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Silences, HungDatabase, testing::ValuesIn(HungCases),
                         [](const testing::TestParamInfo<HungCase> &info) { return std::string(info.param.name); });
