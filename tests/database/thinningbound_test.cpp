// Record thinning on a PostgreSQL server that takes its time over every
// DELETE (a trigger that sleeps once per statement, reported active all the
// while) or ends the thinning's backend under it. The run has one bound
// from its start whatever the server says: at it the statement out is
// cancelled, its step rolled back, the steps before it kept, and one line
// says how long it ran and what went, the table agreeing. A switch changing
// meanwhile gets its rows into the table while the thinning still runs. A
// backend ended on the server is told as that, with the server's own first
// line, and starts no outage.
#include "core/logging.h"
#include "database/eventrows.h"
#include "database/recordthinning.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

using dbaccess::Dialect;

namespace {

constexpr int DeadlineMs = 1000;
// The pool's page bound: work the user watches has it less two deadlines
// from its start (at least half of it), 4 s here.
constexpr int PageBoundMs = 6000;
constexpr int WorkBoundMs = PageBoundMs - 2 * DeadlineMs;
// Five-minute rows forty days old: the walk keeps about one row in three
// (a twenty-minute spacing at that age), in about 30 runs, one DELETE each.
constexpr int OldRows = 120;

class ThinningBound : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DatabaseFixture::SetUp());
        if (IsSkipped())
            return;
        dbaccess::ConnectionPool &pool = vorlanta::db::ServerConnections(ctx);
        pool.setAnswerDeadline(DeadlineMs);
        pool.setPageReadBound(PageBoundMs);
        logDevice(QStringLiteral("R1"), QStringLiteral("Outside"), 0, QStringLiteral("20"));
        CreateTemperatureTable(ctx);
        NewTablePrefixed(ctx, QStringLiteral("Door"), true);
    }

    void admin(const QString &sql) { open()->exec(sql); }
    std::string log() const { return hostlog::texts(*host, kLogSource).join('\n').toStdString(); }
    qint64 count(const QString &table) const
    {
        return open()->scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table))->toLongLong();
    }

    static ThinningValues values()
    {
        ThinningValues v;
        // Not a quick rule: the general walk, one DELETE per run.
        v.WeedFirstDays = QStringLiteral("30");
        v.WeedLastDays = QStringLiteral("50");
        v.WeedMaxInterval = QStringLiteral("30");
        v.DataCollectionInterval = QStringLiteral("5");
        v.UseSQL = true;
        return v;
    }
};

struct StopCase
{
    const char *name;
    // The trigger's body, run once per DELETE statement.
    const char *body;
    // The log line's reason, after "Record thinning stopped after <s> s".
    const char *line;
};

const StopCase StopCases[] = {
    {"at its bound", "PERFORM pg_sleep(1.5);", ", the most it may take: "},
    // The second statement's backend is ended under it; the first
    // statement's step stays.
    {"when the server ends its backend",
     "PERFORM pg_sleep(1.5); IF nextval('deletes') = 2 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
     "PERFORM pg_sleep(5); END IF;",
     ": the server ended its connection (terminating connection due to administrator command); "},
};

} // namespace

// Before, a thinning whose every statement the server worked on went on to
// its end (here 30 statements of 1.5 s, 45 s; on the user's server over
// half an hour), its rows' writers held the whole time; a backend ended
// under it was told as an outage, with the server's CONTEXT lines.
TEST_P(ThinningBound, TheRunStopsWhereItStandsKeepsItsStepsAndSaysWhatWent)
{
    for (const StopCase &c : StopCases) {
        SCOPED_TRACE(c.name);
        admin(QStringLiteral("DROP TRIGGER IF EXISTS held_delete ON \"Temperature\""));
        admin(QStringLiteral("DELETE FROM \"Temperature\""));
        addOldRows(OldRows);
        admin(QStringLiteral("DROP SEQUENCE IF EXISTS deletes"));
        admin(QStringLiteral("CREATE SEQUENCE deletes"));
        admin(QStringLiteral("CREATE OR REPLACE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %1 "
                             "RETURN NULL; END $$")
                  .arg(QLatin1String(c.body)));
        admin(QStringLiteral("CREATE TRIGGER held_delete BEFORE DELETE ON \"Temperature\" FOR EACH STATEMENT "
                             "EXECUTE FUNCTION hold()"));
        const qsizetype linesBefore = hostlog::texts(*host, kLogSource).size();
        const qint64 doorBefore = count(QStringLiteral("tblDoor"));

        // A switch changing while the thinning runs, and how many of its
        // rows are in the table, looked at from inside the thinning's waits.
        int changes = 0;
        qint64 doorDuring = doorBefore;
        QTimer door;
        QObject::connect(&door, &QTimer::timeout, [&] {
            clock = clock.addSecs(1);
            Log_Discrete(ctx, QStringLiteral("tblDoor"), qint16(++changes % 2));
            doorDuring = std::max(doorDuring, count(QStringLiteral("tblDoor")));
        });
        door.start(200);
        const std::optional<qint64> removed = RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, values());
        door.stop();

        EXPECT_TRUE(removed.has_value()) << log();
        if (!removed)
            continue;
        const QString text = hostlog::texts(*host, kLogSource).mid(linesBefore).join(QLatin1Char('\n'));
        const QRegularExpression line(QStringLiteral("Record thinning stopped after ([0-9.]+) s%1([0-9,]+) rows? removed")
                                          .arg(QRegularExpression::escape(QLatin1String(c.line))));
        const auto m = line.match(text);
        EXPECT_TRUE(m.hasMatch()) << text.toStdString();
        if (!m.hasMatch())
            continue;
        EXPECT_EQ(text.count(QLatin1String("Record thinning stopped")), 1) << text.toStdString();
        EXPECT_EQ(QLocale(QLocale::English).toLongLong(m.captured(2)), *removed);
        // What it says went is what went: the step cut was rolled back.
        EXPECT_EQ(count(QStringLiteral("Temperature")), OldRows - *removed) << text.toStdString();
        EXPECT_LT(*removed, 10) << "it ran on";
        // Its bound, and the one statement out then: given up at its own
        // deadline at the latest, and ended within the cancel's grace.
        EXPECT_LE(m.captured(1).toDouble() * 1000, WorkBoundMs + DeadlineMs + 2000 + 500) << text.toStdString();
        EXPECT_TRUE(ctx.database.ThinningStopped.startsWith(QLatin1String("stopped after")))
            << ctx.database.ThinningStopped.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("not answering"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("CONTEXT"))) << text.toStdString();
        EXPECT_FALSE(ctx.core.DatabaseOutage.down);
        EXPECT_FALSE(ctx.database.ThinningOutcomeUnknown);
        EXPECT_GT(doorDuring, doorBefore) << "no switch row went in while the thinning ran (" << changes << " taken)";
    }
}

INSTANTIATE_TEST_SUITE_P(Server, ThinningBound, testing::Values(dbaccess::Provider::PostgreSQL), testdb::paramName);
