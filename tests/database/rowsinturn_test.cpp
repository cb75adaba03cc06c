// Rows for a server while other waits hold the row writer: a record
// thinning the server works on for seconds, slow history pages that follow
// one another, a server that takes nearly the answer deadline for every
// row. No reading is dropped for them, none waits in memory alone past the
// deadline (it is in the table or the journal by then), and a kill loses at
// most the rows of the last deadline and doubles none at the next start.
#include "support/rowsinturn.h"
#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/loopwaits.h"
#include "database/eventrows.h"
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "database/periodicrow.h"
#include "database/recordthinning.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"
#include "platform/database/serverpatience.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QTimer>

using dbaccess::Dialect;

namespace {

constexpr int DeadlineMs = 2000;

class RowsWhileWaiting : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseFixture::SetUp());
        if (IsSkipped())
            return;
        vorlanta::db::ServerConnections(ctx).setAnswerDeadline(DeadlineMs);
        logDevice(QStringLiteral("R1"), QStringLiteral("Outside"), 0, QStringLiteral("20"));
        CreateTemperatureTable(ctx);
        NewTablePrefixed(ctx, QStringLiteral("Door"), true);
    }

    void admin(const QString &sql) { open()->exec(sql); }

    std::string log() const { return hostlog::texts(*host, kLogSource).join('\n').toStdString(); }

    // A switch change every `everyMs` while the test's waits run: each
    // taken a second after the one before (the clock is the test's), so each
    // row is told by its time; when each was taken, on the monotonic clock.
    struct Switch
    {
        Switch(RowsWhileWaiting &t, int everyMs) : test(t)
        {
            QObject::connect(&tick, &QTimer::timeout, [this] { change(); });
            tick.start(everyMs);
        }
        void change()
        {
            test.clock = test.clock.addSecs(1);
            Log_Discrete(test.ctx, QStringLiteral("tblDoor"), qint16(times.size() % 2));
            times << test.clock;
            takenMs << QDeadlineTimer::current().deadline();
        }
        RowsWhileWaiting &test;
        QTimer tick;
        QList<QDateTime> times;
        QList<qint64> takenMs;
    };

    // The on/off rows' times in the table, as many times as they are there.
    QList<QDateTime> doorTimes()
    {
        QList<QDateTime> t;
        for (const dbaccess::Row &r : rows(QStringLiteral("tblDoor"), {QStringLiteral("SampleDate")}))
            t << Dialect::toDateTime(r.at(0));
        return t;
    }

    // The sample times of the rows in the journal now.
    QSet<QDateTime> journalTimes()
    {
        QFile f(KeptRowJournalPath(ctx));
        QSet<QDateTime> t;
        if (!f.open(QIODevice::ReadOnly))
            return t;
        for (const KeptRow &r : keptjournal::parse(f.readAll()).rows)
            t << r.sampled;
        return t;
    }

    // Every switch row once, none doubled.
    void expectEachOnce(const QList<QDateTime> &taken)
    {
        const QList<QDateTime> stored = doorTimes();
        EXPECT_EQ(stored.size(), taken.size()) << log();
        for (const QDateTime &t : taken)
            EXPECT_EQ(stored.count(t), 1) << t.toString(Qt::ISODate).toStdString();
    }
};

} // namespace

// Record thinning holds the tables while its DELETE waits, three seconds a
// batch, and the poll goes on meanwhile. Every switch change and the minute
// row taken then are written after it, each once. Before, each was dropped
// ("... discarded because database schema is being adjusted").
TEST_P(RowsWhileWaiting, RowsTakenDuringAThinningOnSlowStatementsAreWrittenAfterItOnce)
{
    // An hour of five-minute rows: the walk keeps one in six, in two DELETE
    // statements.
    addOldRows(12);
    admin(QStringLiteral("CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$ BEGIN PERFORM pg_sleep(3); RETURN NULL; END $$"));
    admin(QStringLiteral("CREATE TRIGGER held_delete BEFORE DELETE ON \"Temperature\" "
                         "FOR EACH STATEMENT EXECUTE FUNCTION hold()"));

    ThinningValues v;
    // Not a quick rule: the general walk, which holds the tables.
    v.WeedFirstDays = QStringLiteral("30");
    v.WeedLastDays = QStringLiteral("60");
    v.WeedMaxInterval = QStringLiteral("30");
    v.DataCollectionInterval = QStringLiteral("5");
    v.UseSQL = true;
    Switch door(*this, 250);
    QDateTime minute;
    QTimer::singleShot(1000, [&] {
        minute = clock;
        Log_Temperature(ctx);
    });
    const std::optional<qint64> removed = RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, v);
    door.tick.stop();
    ASSERT_TRUE(removed.has_value()) << log();
    EXPECT_GT(*removed, 0) << log();
    ASSERT_TRUE(minute.isValid()) << "the minute work did not run during the thinning";
    ASSERT_GE(door.times.size(), 4) << "the poll did not run during the thinning";

    testrows::settle(ctx);
    EXPECT_EQ(logCount("discarded because database schema is being adjusted"), 0) << log();
    expectEachOnce(door.times);
    EXPECT_EQ(open()->scalar(QStringLiteral("SELECT count(*) FROM \"Temperature\" WHERE \"SampleDate\" = ?"),
                             {Dialect::dateValue(minute)})
                  ->toLongLong(),
              1)
        << log();
    EXPECT_FALSE(RowsKept(ctx)) << log();
}

// History pages whose reads the server takes 2.5 s over follow one another,
// so the writer's turn (after the outermost wait) never comes while they
// do. Each switch row taken meanwhile is in the journal within the answer
// deadline of being taken, and in the table once after the pages. Before,
// the rows waited in memory alone until the pages ended.
TEST_P(RowsWhileWaiting, RowsTakenWhileSlowPagesFollowOneAnotherReachTheJournalWithinTheDeadline)
{
    Switch door(*this, 200);
    // Looked at while the pages read: the rows taken a deadline ago or more
    // must be in the journal (the writer cannot have written them).
    int looks = 0;
    QSet<QDateTime> late;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const qint64 now = QDeadlineTimer::current().deadline();
        const QSet<QDateTime> journal = journalTimes();
        ++looks;
        for (qsizetype i = 0; i < door.times.size(); ++i)
            if (now - door.takenMs.at(i) >= DeadlineMs && !journal.contains(door.times.at(i)))
                late << door.times.at(i);
    });
    look.start(100);
    {
        // One page after the other, no turn of the loop outside their waits
        // between them.
        const dbaccess::ServerPatience page(vorlanta::db::ServerConnections(ctx), dbaccess::Patience::PageRead);
        for (int i = 0; i < 4; ++i) {
            dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
            s.scalar(QStringLiteral("SELECT pg_sleep(2.5)"));
        }
    }
    door.tick.stop();
    look.stop();
    ASSERT_GE(door.times.size(), 10) << "the poll did not run during the pages";
    EXPECT_GT(looks, 0);
    EXPECT_TRUE(late.isEmpty()) << late.size() << " of " << door.times.size()
                                << " rows in memory alone past the deadline";

    testrows::settle(ctx);
    expectEachOnce(door.times);
    EXPECT_FALSE(RowsKept(ctx)) << log();
}

// Two people's history pages follow one another as held work, each asked
// while the one before it reads, each read cut at the deadline (the page
// then says the database is busy); the server takes inserts at once. The
// switch's rows go in between two pages, so the table gains rows from page
// to page, and the log says no busy spell ended with rows: only the reads
// were slow. Before, the writer's turn came only once no held page was
// left, so no row went in while the pages followed one another, and the
// rows that went in after them were logged "Database free again: <n> rows
// written that waited <s> s".
TEST_P(RowsWhileWaiting, RowsGoInBetweenHeldPagesThatFollowOneAnother)
{
    Switch door(*this, 200);
    constexpr int Pages = 6;
    int asked = 0;
    int served = 0;
    // The switch rows in the table as each page starts.
    QList<qsizetype> inTable;
    std::function<void()> page;
    page = [&] {
        inTable << doorTimes().size();
        // The next page is asked while this one reads: it is held.
        if (++asked < Pages)
            QTimer::singleShot(300, &ctx.core.HeldWorkOwner,
                               [&] { EXPECT_TRUE(HoldRequest(ctx, page, HeldRequest::HistoryRead)); });
        try {
            dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
            s.scalar(QStringLiteral("SELECT pg_sleep(3)"));
        } catch (const std::exception &e) {
            // As a page notes the read it gave up.
            EXPECT_TRUE(NoteDatabaseUnavailable(ctx, QStringLiteral("Statistics"), e)) << e.what();
        }
        ++served;
    };
    ASSERT_TRUE(HoldRequest(ctx, page, HeldRequest::HistoryRead));
    const QDeadlineTimer until(180000);
    while (served < Pages && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    door.tick.stop();
    ASSERT_EQ(served, Pages);
    for (qsizetype i = 1; i < inTable.size(); ++i)
        EXPECT_GT(inTable.at(i), inTable.at(i - 1)) << "no row went in between page " << i << " and page " << i + 1
                                                    << "\n" << log();
    EXPECT_GE(logCount("Database busy: "), 1) << log();

    testrows::settle(ctx);
    expectEachOnce(door.times);
    EXPECT_FALSE(RowsKept(ctx)) << log();
    EXPECT_EQ(logCount("rows written that waited"), 0) << log();
    EXPECT_EQ(logCount("row written that waited"), 0) << log();
}

// The server takes 1.5 s of the 2 s deadline for every on/off row while the
// switch changes ten times a second, and the service is killed (its state
// abandoned where it stands, no stop: the journal as it was then is what
// the next start finds). Of the rows taken a deadline or more before the
// kill, none is lost but the one out to the server at the kill (a stop
// cancels it there); the next start doubles none. Before, the rows behind
// the row out waited in memory alone, without bound, and the kill lost them.
TEST_P(RowsWhileWaiting, AKillWhileABusyServerHoldsARowLosesAtMostTheLastDeadlinesRows)
{
    admin(QStringLiteral("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$ BEGIN PERFORM pg_sleep(1.5); RETURN NEW; END $$"));
    admin(QStringLiteral("CREATE TRIGGER held_insert BEFORE INSERT ON \"tblDoor\" "
                         "FOR EACH ROW EXECUTE FUNCTION hold_row()"));
    Switch door(*this, 100);
    QByteArray journal;
    bool journalThere = false;
    qint64 killedMs = 0;
    QList<QDateTime> taken;
    QTimer::singleShot(8000, [&] {
        // The kill: what is on the disk now is all the next start has.
        door.tick.stop();
        killedMs = QDeadlineTimer::current().deadline();
        taken = door.times;
        QFile f(KeptRowJournalPath(ctx));
        journalThere = f.open(QIODevice::ReadOnly);
        if (journalThere)
            journal = f.readAll();
        // Nothing more of this run reaches the server or the disk.
        AbandonWaits(ctx);
    });
    const QDeadlineTimer until(120000);
    while (killedMs == 0 && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_NE(killedMs, 0);
    // The run's calls end (the row out cancelled on the server).
    testrows::settle(ctx);
    {
        dbaccess::ConnectionSpec spec = db->spec();
        spec.answerDeadlineMs = 0;
        dbaccess::Session watch(spec);
        watch.begin();
        watch.exec(QStringLiteral("SET LOCAL lock_timeout = '60s'"));
        watch.exec(QStringLiteral("LOCK TABLE \"tblDoor\" IN SHARE MODE"));
        watch.rollback();
    }

    // The next start, on the journal the kill left.
    admin(QStringLiteral("DROP TRIGGER held_insert ON \"tblDoor\""));
    ctx.core.WaitsAbandoned = false;
    ctx.database.Kept = {};
    ctx.database.RowsWaiting.clear();
    QFile::remove(KeptRowJournalPath(ctx));
    if (journalThere) {
        QFile f(KeptRowJournalPath(ctx));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(journal);
    }
    LoadKeptRowJournal(ctx);
    EXPECT_TRUE(WriteKeptRows(ctx)) << log();

    const QList<QDateTime> stored = doorTimes();
    qsizetype lostOld = 0;
    qsizetype lostRecent = 0;
    for (qsizetype i = 0; i < taken.size(); ++i) {
        const qsizetype n = stored.count(taken.at(i));
        EXPECT_LE(n, 1) << "doubled: " << taken.at(i).toString(Qt::ISODate).toStdString();
        if (n == 0)
            ++(killedMs - door.takenMs.at(i) >= DeadlineMs ? lostOld : lostRecent);
    }
    EXPECT_GE(taken.size(), 40);
    EXPECT_LE(lostOld, 1) << lostOld << " rows taken a deadline or more before the kill lost, " << lostRecent
                          << " later ones, of " << taken.size() << "\n"
                          << log();
    EXPECT_EQ(stored.size(), QSet<QDateTime>(stored.cbegin(), stored.cend()).size()) << "a row doubled";
}

INSTANTIATE_TEST_SUITE_P(Server, RowsWhileWaiting, testing::Values(dbaccess::Provider::PostgreSQL),
                         testdb::paramName);
