// A healthy PostgreSQL server that works on one statement longer than the
// answer deadline (a pg_sleep in a trigger stands for a DELETE over a year
// of rows on a box whose core is shared with other work): it is busy, not
// hung. A record thinning the user started goes on past a statement's
// deadline within its own bound and says what the table holds; a routine row is given up at the deadline, cancelled on
// the server (so it never commits behind the program's back) and kept, and
// goes in once the server is free, once. The log says the database was
// busy, never that it did not answer.
#include "support/rowsinturn.h"
#include "core/logging.h"
#include "database/keptrows.h"
#include "database/periodicrow.h"
#include "database/recordthinning.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "platform/database/answerdeadline.h"
#include "platform/database/connectionpool.h"
#include "core/loopwaits.h"
#include "database/eventrows.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include "platform/database/session.h"
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

using dbaccess::Dialect;

namespace {

// A history page asked `afterMs` into the rows' first statement: held
// behind it, its read timed.
struct HeldPageTimes
{
    qint64 askedAt = 0;
    qint64 answeredAt = 0;
    qint64 readMs = 0;
    bool heldWhileOut = false;

    void askAfter(PluginContext &ctx, int afterMs)
    {
        QTimer::singleShot(afterMs, &ctx.core.HeldWorkOwner, [this, &ctx] {
            heldWhileOut = ctx.database.RowWriterOut;
            askedAt = QDateTime::currentMSecsSinceEpoch();
            const bool held = HoldRequest(ctx, [this, &ctx] {
                QElapsedTimer read;
                read.start();
                dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
                s.scalar(QStringLiteral("SELECT count(*) FROM \"Temperature\""));
                readMs = read.elapsed();
                answeredAt = QDateTime::currentMSecsSinceEpoch();
            }, HeldRequest::HistoryRead);
            EXPECT_TRUE(held);
        });
    }
};

class BusyDatabase : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseFixture::SetUp());
        if (IsSkipped())
            return;
        // A second of deadline: the server's 3 s of work is three of them.
        vorlanta::db::ServerConnections(ctx).setAnswerDeadline(1000);
        logDevice(QStringLiteral("R1"), QStringLiteral("Outside"), 0, QStringLiteral("20"));
        CreateTemperatureTable(ctx);
        admin("CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN PERFORM pg_sleep(3); RETURN NULL; END $$");
    }

    void admin(const char *sql) { open()->exec(QString::fromLatin1(sql)); }

    qint64 count(const QString &where = QString())
    {
        return open()->scalar(QStringLiteral("SELECT count(*) FROM \"Temperature\"") + where)->toLongLong();
    }

    std::string log() const { return hostlog::texts(*host, kLogSource).join('\n').toStdString(); }

    void routineRowIsCancelledKeptAndWrittenOnce();

    // A table the server was busy with waits a deadline before its rows are
    // tried again: until they are in (or the test's time is out).
    void awaitKeptRowsIn()
    {
        const QDeadlineTimer until(120000);
        while ((RowsKept(ctx) || RowsInTurn(ctx)) && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Counts the loop's turns while a database call is out, from its start.
    struct TurnsWhileOut
    {
        explicit TurnsWhileOut(PluginContext &ctx)
        {
            QObject::connect(&tick, &QTimer::timeout, [this, &ctx] {
                if (ctx.core.DatabaseCallsWaiting > 0)
                    ++turns;
            });
            tick.start(10);
        }
        int turns = 0;
        QTimer tick;
    };
};

} // namespace

// The thinning's DELETE takes the server three deadlines, and the loop
// turns meanwhile. Before, it was cut at the first: the page said the thinning failed and the log that the
// database did not answer, while the server went on and committed it.
TEST_P(BusyDatabase, AThinningTheServerWorksOnLongerThanTheDeadlineEndsWithWordsMatchingTheTable)
{
    addOldRows(500);
    admin("CREATE TRIGGER held_delete BEFORE DELETE ON \"Temperature\" FOR EACH STATEMENT EXECUTE FUNCTION hold()");

    ThinningValues v;
    v.WeedFirstDays = QStringLiteral("30");
    v.WeedLastDays = QStringLiteral("30");
    v.WeedMaxInterval = QStringLiteral("30");
    v.DataCollectionInterval = QStringLiteral("5");
    v.UseSQL = true;
    // The service goes on around it: the loop turns while the DELETE is out.
    TurnsWhileOut out(ctx);
    const std::optional<qint64> removed = RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, v);
    EXPECT_GT(out.turns, 0) << "the loop waited for the thinning";
    ASSERT_TRUE(removed.has_value()) << "the page says the thinning failed:\n" << log();
    // What the page says went is what went.
    EXPECT_GT(*removed, 0);
    EXPECT_EQ(count(), 500 - *removed) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();
    EXPECT_GE(logCount("Database busy: "), 1) << log();
    EXPECT_FALSE(ctx.core.DatabaseOutage.down);
}

// The minute row's INSERT takes the server three deadlines: a routine write
// waits no longer than the deadline, then it is cancelled (it never commits)
// and kept, with one line saying the database was busy. Once the server is
// free again, the row goes in at the end of its table's pause, once, and
// the next minute's row after it.
void BusyDatabase::routineRowIsCancelledKeptAndWrittenOnce()
{
    admin("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$");
    admin("CREATE TRIGGER held_insert BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE FUNCTION hold_row()");
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_TRUE(RowsKept(ctx)) << log();
    // Cancelled on the server: it did not go in behind the program's back.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(logCount("Database busy: "), 1) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();
    EXPECT_FALSE(ctx.core.DatabaseOutage.down);

    admin("DROP TRIGGER held_insert ON \"Temperature\"");
    awaitKeptRowsIn();
    EXPECT_FALSE(RowsKept(ctx)) << log();
    EXPECT_EQ(count(), 1) << log();
    EXPECT_EQ(logCount("Database free again: 1 row written"), 1) << log();
    clock = clock.addSecs(60);
    host->device(QStringLiteral("R1"))->string = QStringLiteral("21");
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_FALSE(RowsKept(ctx)) << log();
    EXPECT_EQ(count(), 2) << log();
    EXPECT_EQ(count(QStringLiteral(" WHERE \"Outside\" = 2000")), 1) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();
}

TEST_P(BusyDatabase, ARoutineRowIsCancelledAtTheDeadlineKeptAndWrittenOnceWhenTheServerIsFree)
{
    routineRowIsCancelledKeptAndWrittenOnce();
}

// The same on a server that tracks no activity (every backend `disabled`),
// which cannot say whether the row's statement is at work: before, it was
// taken for a hung one, the connection cut, an outage logged, and the row
// committed behind the program's back was written again.
TEST_P(BusyDatabase, ARoutineRowOnAServerThatTracksNoActivityIsCancelledNotCut)
{
    admin(QStringLiteral("ALTER DATABASE \"%1\" SET track_activities = off").arg(db->name()).toUtf8().constData());
    // Connections opened before keep the setting they started with.
    vorlanta::db::ServerConnections(ctx).closeIdle();
    ASSERT_EQ(open()->scalar(QStringLiteral("SHOW track_activities"))->toString(), QStringLiteral("off"));
    routineRowIsCancelledKeptAndWrittenOnce();
}

// The minute row's INSERT is held 12 s by the server while no busy spell is
// open, and the server takes a further 0.8 s to end it once cancelled. The
// row is kept when its statement is cut, within the deadline and the grace
// of that statement's start, the spell opening with it; it is not tried
// again at once; and the log's figure is the time the statement ran. Before,
// it was tried again at once on another connection and cut again, kept and
// the spell opened after two deadlines, and the log said "still ran after
// 5.0 s" of a statement that ran 5.8 s.
TEST_P(BusyDatabase, ARowCutForABusyServerIsKeptWithinTheDeadlineAndGraceOfItsFirstStatement)
{
    constexpr int DeadlineMs = 5000;
    vorlanta::db::ServerConnections(ctx).setAnswerDeadline(DeadlineMs);
    admin("CREATE SEQUENCE row_tries");
    admin("CREATE SEQUENCE row_started");
    admin("CREATE SEQUENCE row_ended");
    // Sequences keep what a cancelled statement set: when its first try
    // began on the server, and when it ended there. The server signals a
    // cancel to the backend and to its process group, one after the other:
    // on a loaded machine the second may come once the first was caught, so
    // the 0.8 s after the cancel are slept out whatever comes meanwhile.
    admin("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE cancelled timestamptz; BEGIN "
          "IF nextval('row_tries') = 1 THEN "
          "PERFORM setval('row_started', (extract(epoch FROM clock_timestamp()) * 1000)::bigint); END IF; "
          "PERFORM pg_sleep(12); RETURN NEW; "
          "EXCEPTION WHEN query_canceled THEN cancelled := clock_timestamp(); "
          "LOOP BEGIN "
          "PERFORM pg_sleep(greatest(0, 0.8 - extract(epoch FROM clock_timestamp() - cancelled))); EXIT; "
          "EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; "
          "PERFORM setval('row_ended', (extract(epoch FROM clock_timestamp()) * 1000)::bigint); RAISE; END $$");
    admin("CREATE TRIGGER held_insert BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE FUNCTION hold_row()");

    // When the row was kept with its write over, and when the spell opened.
    qint64 keptAt = 0;
    qint64 spellAt = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (!keptAt && RowsKept(ctx) && !ctx.database.RowWriterOut)
            keptAt = now;
        if (!spellAt && logCount("Database busy: ") > 0)
            spellAt = now;
    });
    look.start(10);
    Log_Temperature(ctx);
    const QDeadlineTimer until(120000);
    while ((!keptAt || !spellAt || RowsInTurn(ctx)) && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    look.stop();
    ASSERT_NE(keptAt, 0) << log();
    ASSERT_NE(spellAt, 0) << log();

    const auto value = [this](const char *sequence) {
        return open()->scalar(QStringLiteral("SELECT last_value FROM %1").arg(QLatin1String(sequence)))->toLongLong();
    };
    EXPECT_EQ(value("row_tries"), 1) << "the row was tried again at once\n" << log();
    const qint64 started = value("row_started");
    const qint64 ran = value("row_ended") - started;
    EXPECT_LE(keptAt - started, DeadlineMs + dbaccess::AnswerDeadline::CancelGraceMs) << log();
    EXPECT_LE(spellAt - started, DeadlineMs + dbaccess::AnswerDeadline::CancelGraceMs) << log();
    EXPECT_EQ(count(), 0) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();

    const QRegularExpression said(QStringLiteral("still ran after ([0-9.]+) s"));
    const QRegularExpressionMatch m = said.match(QString::fromStdString(log()));
    ASSERT_TRUE(m.hasMatch()) << log();
    EXPECT_NEAR(m.captured(1).toDouble(), double(ran) / 1000.0, 0.5)
        << "the statement ran " << ran << " ms on the server\n" << log();
}

// The minute row's INSERT is held 12 s by the server, more than two answer
// deadlines, while a switch turns and a history page is asked during the
// row's first statement. The row is cut at the deadline and its table waits:
// its next statement begins no sooner than one deadline after the first
// ended, the page is served in that pause (within the deadline and the
// grace of being asked, plus its own read), the switch's rows go into their
// own table meanwhile, and the busy line names the row's INSERT. Once the
// server takes the row, every row is in once. Before, the row's INSERT went
// out again at once, every time: the page waited a further deadline, the
// switch's rows waited with the minute row for the whole spell, and the
// line named the look at the table's columns made before the INSERT.
TEST_P(BusyDatabase, ARowCutForABusyServerWaitsADeadlineWhileOtherTablesRowsAndAHeldPageGoOn)
{
    constexpr int DeadlineMs = 5000;
    vorlanta::db::ServerConnections(ctx).setAnswerDeadline(DeadlineMs);
    NewTablePrefixed(ctx, QStringLiteral("Door"), true);
    admin("CREATE SEQUENCE row_tries");
    admin("CREATE SEQUENCE first_ended");
    admin("CREATE SEQUENCE second_started");
    // Sequences keep what a cancelled statement set: when the second try
    // began on the server, and when the first ended there.
    admin("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS $$ DECLARE try bigint; BEGIN "
          "try := nextval('row_tries'); "
          "IF try = 2 THEN "
          "PERFORM setval('second_started', (extract(epoch FROM clock_timestamp()) * 1000)::bigint); END IF; "
          "PERFORM pg_sleep(12); RETURN NEW; "
          "EXCEPTION WHEN query_canceled THEN "
          "IF try = 1 THEN "
          "PERFORM setval('first_ended', (extract(epoch FROM clock_timestamp()) * 1000)::bigint); END IF; "
          "RAISE; END $$");
    admin("CREATE TRIGGER held_insert BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE FUNCTION hold_row()");
    const auto value = [this](const char *sequence) {
        return open()->scalar(QStringLiteral("SELECT last_value FROM %1").arg(QLatin1String(sequence)))->toLongLong();
    };

    // The switch turns every 250 ms.
    QList<int> doorTaken;
    QTimer door;
    QObject::connect(&door, &QTimer::timeout, [&] {
        clock = clock.addSecs(1);
        doorTaken << int(doorTaken.size() % 2);
        Log_Discrete(ctx, QStringLiteral("tblDoor"), qint16(doorTaken.constLast()));
    });
    door.start(250);

    HeldPageTimes page;
    page.askAfter(ctx, 1000);

    Log_Temperature(ctx);
    // Until the row's second statement is out: by then its first was cut
    // and its table's pause is over.
    const QDeadlineTimer until(120000);
    QElapsedTimer sinceLook;
    sinceLook.start();
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (sinceLook.elapsed() >= 100) {
            sinceLook.restart();
            if (value("row_tries") >= 2)
                break;
        }
    }
    ASSERT_GE(value("row_tries"), 2) << log();
    ASSERT_TRUE(page.heldWhileOut) << "the page was not asked while the row was out";
    ASSERT_NE(page.answeredAt, 0) << log();
    // The switch's rows taken up to the second statement are in their own
    // table, while the minute row is not.
    const qsizetype doorBefore = doorTaken.size();
    while (rows(QStringLiteral("tblDoor"), {QStringLiteral("Discrete")}).size() < doorBefore && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(rows(QStringLiteral("tblDoor"), {QStringLiteral("Discrete")}).size(), doorBefore) << log();
    EXPECT_EQ(count(), 0);

    const qint64 firstEnded = value("first_ended");
    const qint64 secondStarted = value("second_started");
    EXPECT_GE(secondStarted - firstEnded, DeadlineMs) << "the row went out again " << secondStarted - firstEnded
                                                       << " ms after its cut\n" << log();
    EXPECT_LE(page.answeredAt - page.askedAt, DeadlineMs + dbaccess::AnswerDeadline::CancelGraceMs + page.readMs)
        << "the page waited " << page.answeredAt - page.askedAt << " ms, its own read " << page.readMs << " ms\n" << log();
    EXPECT_GE(logCount("a statement (INSERT INTO \"Temperature\""), 1) << log();
    EXPECT_EQ(logCount("SELECT a.attname"), 0) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();

    // The server takes the row once the trigger is gone; every row goes in
    // once, the switch's in the order taken.
    admin("DROP TRIGGER held_insert ON \"Temperature\"");
    door.stop();
    while ((RowsInTurn(ctx) || RowsKept(ctx)) && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(RowsKept(ctx)) << log();
    EXPECT_EQ(count(), 1) << log();
    const QList<dbaccess::Row> stored = rows(QStringLiteral("tblDoor"), {QStringLiteral("Discrete")});
    ASSERT_EQ(stored.size(), doorTaken.size()) << log();
    for (qsizetype i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored.at(i).at(0).toInt(), doorTaken.at(i)) << "row " << i;
    EXPECT_EQ(logCount("Database free again: "), 1) << log();
}

// Two tables are slow at once: the minute row's INSERT and the switch's
// are each held 12 s by the server, and a history page is asked a second
// into the minute row's statement. The writer and the held page take
// turns, row, page, row: the page waits for the one statement it was asked
// behind (its deadline and grace), not for the switch's row after it as
// well. Before, the switch's row, moved to the kept rows while the minute
// row was out, was tried at the end of the same pass, before the page:
// the page waited two deadlines.
TEST_P(BusyDatabase, WithTwoTablesSlowAHeldPageWaitsForOneRowStatementOnly)
{
    constexpr int DeadlineMs = 5000;
    vorlanta::db::ServerConnections(ctx).setAnswerDeadline(DeadlineMs);
    NewTablePrefixed(ctx, QStringLiteral("Door"), true);
    admin("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_sleep(12); RETURN NEW; END $$");
    admin("CREATE TRIGGER held_insert BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE FUNCTION hold_row()");
    admin("CREATE TRIGGER held_door BEFORE INSERT ON \"tblDoor\" FOR EACH ROW EXECUTE FUNCTION hold_row()");

    HeldPageTimes page;
    page.askAfter(ctx, 1000);

    Log_Temperature(ctx);
    Log_Discrete(ctx, QStringLiteral("tblDoor"), 1);
    const QDeadlineTimer until(120000);
    while (!page.answeredAt && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(page.heldWhileOut) << "the page was not asked while the row was out";
    ASSERT_NE(page.answeredAt, 0) << log();
    EXPECT_LE(page.answeredAt - page.askedAt, DeadlineMs + dbaccess::AnswerDeadline::CancelGraceMs + page.readMs)
        << "the page waited " << page.answeredAt - page.askedAt << " ms, its own read " << page.readMs << " ms\n" << log();

    // Once the server takes them, both rows go in once.
    admin("DROP TRIGGER held_insert ON \"Temperature\"");
    admin("DROP TRIGGER held_door ON \"tblDoor\"");
    awaitKeptRowsIn();
    EXPECT_FALSE(RowsKept(ctx)) << log();
    EXPECT_EQ(count(), 1) << log();
    EXPECT_EQ(rows(QStringLiteral("tblDoor"), {QStringLiteral("Discrete")}).size(), 1) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();
}

// The server holds every row's INSERT three deadlines while a switch turns.
// The minute work and the reader return at once; the loop turns while the
// statement is out (a timer ticks inside its wait); each row taken
// meanwhile waits its turn behind it and goes in once, in order: the
// switch's while the minute row's table waits, the minute row when the
// server is free. Before, the loop itself waited
// for each statement: no tick came while one was out.
TEST_P(BusyDatabase, WhileTheServerHoldsTheRowsTheLoopTurnsAndEveryRowGoesInOnce)
{
    admin("CREATE FUNCTION hold_row() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_sleep(3); RETURN NEW; END $$");
    admin("CREATE TRIGGER held_insert BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE FUNCTION hold_row()");
    NewTablePrefixed(ctx, QStringLiteral("Door"), true);

    TurnsWhileOut out(ctx);

    Log_Temperature(ctx);
    EXPECT_TRUE(RowsInTurn(ctx)); // taken, not written: the minute work returned
    // The switch turns while the row is out: each change is taken at once.
    constexpr int Changes = 6;
    for (int i = 0; i < Changes; ++i) {
        const QDeadlineTimer until(200);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        Log_Discrete(ctx, QStringLiteral("tblDoor"), qint16(i % 2));
    }
    testrows::settle(ctx);
    EXPECT_GT(out.turns, 0) << "the loop waited for the statement";

    admin("DROP TRIGGER held_insert ON \"Temperature\"");
    awaitKeptRowsIn();
    clock = clock.addSecs(60);
    Log_Temperature(ctx);
    testrows::settle(ctx);
    EXPECT_FALSE(RowsKept(ctx)) << log();
    EXPECT_EQ(count(), 2) << log();
    const QList<dbaccess::Row> door = rows(QStringLiteral("tblDoor"), {QStringLiteral("Discrete")});
    ASSERT_EQ(door.size(), Changes) << log();
    for (int i = 0; i < Changes; ++i)
        EXPECT_EQ(door.at(i).at(0).toInt(), i % 2) << "row " << i;
    EXPECT_EQ(logCount("not answering"), 0) << log();
}

// A stop during a row's INSERT the server works on far longer: the wait
// ends at once, the statement is cancelled on the server, the row waits in
// the journal, and the next start writes it once. Before, the stop waited
// for the statement.
TEST_P(BusyDatabase, AStopDuringABusyInsertEndsAtOnceAndTheNextStartWritesTheRowOnce)
{
    // The server's 20 s of work is well inside the deadline's patience.
    vorlanta::db::ServerConnections(ctx).setAnswerDeadline(60000);
    admin("CREATE FUNCTION hold_long() RETURNS trigger LANGUAGE plpgsql AS "
          "$$ BEGIN PERFORM pg_sleep(20); RETURN NEW; END $$");
    admin("CREATE TRIGGER held_insert BEFORE INSERT ON \"Temperature\" FOR EACH ROW EXECUTE FUNCTION hold_long()");

    Log_Temperature(ctx);
    QElapsedTimer stopping;
    QTimer::singleShot(300, [&] {
        stopping.start();
        AbandonWaits(ctx);
    });
    testrows::settle(ctx);
    WriteKeptRowsAtStop(ctx);
    ASSERT_TRUE(stopping.isValid());
    // Well before the server's work would have ended.
    EXPECT_LT(stopping.elapsed(), 15000);
    EXPECT_TRUE(QFile::exists(KeptRowJournalPath(ctx))) << log();
    EXPECT_EQ(logCount("not answering"), 0) << log();

    // Cancelled on the server: nothing goes in behind the stop. The server
    // grants a lock that conflicts with the INSERT's only once the INSERT's
    // transaction has ended, however it ended; the wait is bounded by the
    // lock's own time-out.
    {
        dbaccess::ConnectionSpec spec = db->spec();
        spec.answerDeadlineMs = 0; // the lock is waited for as long as it takes
        dbaccess::Session watch(spec);
        watch.begin();
        watch.exec(QStringLiteral("SET LOCAL lock_timeout = '60s'"));
        watch.exec(QStringLiteral("LOCK TABLE \"Temperature\" IN SHARE MODE"));
        watch.rollback();
    }
    EXPECT_EQ(count(), 0);

    // The next start.
    admin("DROP TRIGGER held_insert ON \"Temperature\"");
    ctx.core.WaitsAbandoned = false;
    ctx.database.Kept = {};
    LoadKeptRowJournal(ctx);
    ASSERT_TRUE(RowsKept(ctx));
    EXPECT_TRUE(WriteKeptRows(ctx)) << log();
    EXPECT_EQ(count(), 1) << log();
}

INSTANTIATE_TEST_SUITE_P(Server, BusyDatabase, testing::Values(dbaccess::Provider::PostgreSQL), testdb::paramName);
