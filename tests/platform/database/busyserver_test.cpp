// A healthy server that works on one statement longer than the answer
// deadline (a pg_sleep in a trigger or a function stands for a DELETE over
// years of rows on a slow box), or meets another connection's lock: it is
// busy, not hung. The call goes on as long as its caller's patience allows
// (work the user watches: up to its own bound from its start; a page's
// read: up to the page's bound; routine writes: the deadline), then the
// statement is cancelled on the server, so nothing given up commits behind
// the caller's back. The server still counts as answering, and the
// connection is not cut.
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "platform/database/session.h"
#include "support/privatepostgres.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>

using dbaccess::Patience;
using dbaccess::Session;

namespace {

enum class Held { Insert, Read, Lock };

struct BusyCase
{
    const char *name;
    Patience patience;
    int pageBoundMs; // the pool's page read bound
    int ownBoundMs;  // the page's own, shorter bound; 0: the pool's
    Held held;
    // The call came back with its answer; otherwise failed as busy.
    bool answered;
};

// The private server "busy", reached through `pool` with a 1 s answer
// deadline, holding slow(): three deadlines of work on each read of it.
template <class Base>
class BusyServerFixture : public Base
{
protected:
    // Starts the server, its busy lines going to `report`; returns with the
    // test skipped when there is no server.
    void startServer(std::function<void(const QString &what, bool again)> report)
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("busy")));
        if (this->IsSkipped())
            return;
        spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("busy"));
        spec.answerDeadlineMs = 1000;
        spec.pool = &pool;
        pool.setBusyReport(std::move(report));
        ASSERT_TRUE(testdb::awaitServer(pool, spec));
        Session s(spec);
        s.exec(QStringLiteral("CREATE FUNCTION slow() RETURNS integer LANGUAGE sql AS $$ SELECT 7 FROM pg_sleep(3) $$"));
    }

    std::unique_ptr<PrivatePostgres> server;
    dbaccess::ConnectionPool pool;
    dbaccess::ConnectionSpec spec;
};

class BusyServer : public BusyServerFixture<testing::TestWithParam<BusyCase>>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startServer([this](const QString &what, bool) { busyLines << what; }));
        if (IsSkipped())
            return;
        Session s(spec);
        s.exec(QStringLiteral("CREATE TABLE held (x integer)"));
        // 3 s of work for the server on each insert, as on each read of
        // slow(): three answer deadlines.
        s.exec(QStringLiteral("CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$"));
        s.exec(QStringLiteral("CREATE TRIGGER held_insert BEFORE INSERT ON held FOR EACH ROW EXECUTE FUNCTION hold()"));
    }

    qint64 heldRows()
    {
        Session s(spec);
        return s.scalar(QStringLiteral("SELECT count(*) FROM held"))->toLongLong();
    }

    QStringList busyLines;
};

// The same server, for the lines a busy server's calls give.
class BusyServerLines : public BusyServerFixture<testing::Test>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startServer([this](const QString &what, bool again) {
            told << what;
            toldAgain << again;
        }));
    }

    QStringList told;
    QList<bool> toldAgain;
};

} // namespace

TEST_P(BusyServer, TheCallGoesOnWhileItsPatienceLastsAndIsCancelledAfter)
{
    const BusyCase &c = GetParam();
    pool.setPageReadBound(c.pageBoundMs);
    // Another client's lock on the table, held for the whole call.
    std::unique_ptr<Session> locker;
    if (c.held == Held::Lock) {
        locker = std::make_unique<Session>(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("busy")));
        locker->begin();
        locker->exec(QStringLiteral("LOCK TABLE held IN ACCESS EXCLUSIVE MODE"));
    }
    std::optional<QVariant> value;
    try {
        const dbaccess::ServerPatience patience(pool, c.patience, 0, c.ownBoundMs);
        Session s(spec);
        if (c.held == Held::Read)
            value = s.scalar(QStringLiteral("SELECT slow()"));
        else
            s.exec(QStringLiteral("INSERT INTO held (x) VALUES (1)"));
        EXPECT_TRUE(c.answered) << "the call was not given up";
        if (c.held == Held::Read) {
            ASSERT_TRUE(value.has_value());
            EXPECT_EQ(value->toInt(), 7);
        }
        EXPECT_EQ(busyLines.size(), 1) << busyLines.join('\n').toStdString();
        if (!busyLines.isEmpty()) {
            EXPECT_TRUE(busyLines.first().startsWith(QStringLiteral("Database busy: "))) << busyLines.first().toStdString();
        }
    } catch (const platform::DatabaseError &e) {
        EXPECT_FALSE(c.answered) << e.what();
        EXPECT_TRUE(dbaccess::isBusy(dbaccess::Provider::PostgreSQL, e)) << e.nativeCode().toStdString() << " " << e.what();
        EXPECT_FALSE(dbaccess::mayHaveLanded(dbaccess::Provider::PostgreSQL, e)) << e.what();
    }
    if (locker)
        locker->rollback();
    // Busy is not silent: the server answers, and a session goes on at once.
    EXPECT_TRUE(pool.answers(spec));
    // The insert given up was cancelled on the server: it never commits.
    if (c.held != Held::Read) {
        QCoreApplication::processEvents();
        EXPECT_EQ(heldRows(), c.answered ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patience, BusyServer,
    testing::Values(BusyCase{"UserWorkToItsEnd", Patience::UserWork, 30000, 0, Held::Insert, true},
                    BusyCase{"RoutineWriteCancelledAtTheDeadline", Patience::Routine, 30000, 0, Held::Insert, false},
                    // Work the user watches has the time of a page's reads
                    // from its own start, however long the server works.
                    BusyCase{"UserWorkPastItsBound", Patience::UserWork, 1500, 0, Held::Insert, false},
                    BusyCase{"PageReadWithinItsBound", Patience::PageRead, 30000, 0, Held::Read, true},
                    BusyCase{"PageReadPastItsBound", Patience::PageRead, 1500, 0, Held::Read, false},
                    // A page built inside another caller's wait, which it
                    // holds: its own bound, not the pool's.
                    BusyCase{"PageReadPastItsOwnShorterBound", Patience::PageRead, 30000, 1500, Held::Read, false},
                    BusyCase{"RoutineWriteUnderAnotherClientsLock", Patience::Routine, 30000, 0, Held::Lock, false}),
    [](const testing::TestParamInfo<BusyCase> &info) { return std::string(info.param.name); });

// Work the user watches that meets a slow server at every statement (a
// thinning of many batches, each longer than the deadline) is told once, at
// its first slow statement; the rest are for the debug file only. Before, a
// slow thinning logged one "worked 8.0 s" line per batch: 104 in 14
// minutes. The next piece of work is told again.
TEST_F(BusyServerLines, OneLinePerPieceOfWorkNotOnePerSlowStatement)
{
    for (int work = 0; work < 2; ++work) {
        const dbaccess::ServerPatience patience(pool, Patience::UserWork);
        Session s(spec);
        for (int statement = 0; statement < 2; ++statement)
            EXPECT_EQ(s.scalar(QStringLiteral("SELECT slow()"))->toInt(), 7);
    }
    ASSERT_EQ(told.size(), 4) << told.join('\n').toStdString();
    const QList<bool> again{false, true, false, true};
    EXPECT_EQ(toldAgain, again);
}

namespace {

struct LongReadCase
{
    const char *name;
    Patience patience;
    // The read is cut once its bound has passed, between two batches.
    bool cut;
};

class LongRead : public BusyServerFixture<testing::TestWithParam<LongReadCase>>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startServer([](const QString &, bool) {}));
        if (IsSkipped())
            return;
        // 0.4 s of work at the first row of each of the read's batches:
        // every call well inside the 1 s deadline, the read as a whole
        // longer than the time the bound leaves it.
        Session s(spec);
        s.exec(QStringLiteral("CREATE FUNCTION paced(g integer) RETURNS integer LANGUAGE plpgsql AS $$ BEGIN "
                              "IF g % 8000 = 1 THEN PERFORM pg_sleep(0.4); END IF; RETURN g; END $$"));
    }
};

} // namespace

// A page's read whose server answers every batch within the deadline, but
// whose batches together outlast the page's bound (a year of rows on a slow
// box): no batch is asked past the bound, so the page answers within it
// with what it read. Work the user watches has the same bound from its own
// start; a routine read is never cut short. Before, the bound was looked
// at only as a read began: a long read went on batch after batch past it.
TEST_P(LongRead, NoBatchIsAskedPastTheBound)
{
    const LongReadCase &c = GetParam();
    constexpr int Rows = 80000;
    // The bound leaves the reads 1.5 s, the read takes about 4 s.
    pool.setPageReadBound(3000);
    qint64 read = 0;
    bool failed = false;
    {
        const dbaccess::ServerPatience patience(pool, c.patience);
        try {
            Session s(spec);
            s.queryRows(QStringLiteral("SELECT paced(g) FROM generate_series(1, %1) AS g").arg(Rows), {},
                        [&read](const dbaccess::RowView &) { ++read; });
        } catch (const platform::DatabaseError &e) {
            failed = true;
            EXPECT_TRUE(c.cut) << e.what();
            EXPECT_TRUE(dbaccess::isBusy(dbaccess::Provider::PostgreSQL, e)) << e.nativeCode().toStdString() << " "
                                                                              << e.what();
        }
    }
    EXPECT_EQ(failed, c.cut) << read << " rows read";
    if (c.cut)
        EXPECT_LT(read, Rows);
    else
        EXPECT_EQ(read, Rows);
    // The server still answers, and the next read on it goes through.
    EXPECT_TRUE(pool.answers(spec));
    Session s(spec);
    EXPECT_EQ(s.scalar(QStringLiteral("SELECT 1"))->toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Patience, LongRead,
                         testing::Values(LongReadCase{"PageRead", Patience::PageRead, true},
                                         LongReadCase{"UserWork", Patience::UserWork, true},
                                         LongReadCase{"Routine", Patience::Routine, false}),
                         [](const testing::TestParamInfo<LongReadCase> &info) { return std::string(info.param.name); });
