// What the maintenance routines need of the database layer: table renames
// with their keys, minute and wall-clock expressions that agree on both
// providers, streaming reads and batched statements, the open-session count
// that guards file replacement, transient failures, and whole-file work.

#include "platform/database/catalog.h"
#include "platform/database/databasefile.h"
#include "platform/database/errorkind.h"
#include "platform/database/session.h"
#include "support/testdatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using dbaccess::Catalog;
using dbaccess::ColumnType;
using dbaccess::Dialect;
using dbaccess::Provider;
using dbaccess::Session;
using Kind = platform::DatabaseError::Kind;

namespace {

// SampleDate is NOT NULL, which the failing batch below depends on when it binds NULL to it.
// Outside may be NULL, so a row can be inserted with a date alone.
const dbaccess::TableDef Samples{"Samples",
                                 {{"ID", ColumnType::Identity, false},
                                  {"SampleDate", ColumnType::DateTime, true},
                                  {"Outside", ColumnType::Integer, false}}};

// Each TEST_P runs once per provider on a database of its own that already holds an empty Samples
// table. Sessions are locals of the test body, so they close before the fixture's database goes.
class MaintenanceSql : public testing::TestWithParam<Provider>
{
protected:
    void SetUp() override
    {
        // Comes before the database is made, because making one for PostgreSQL needs the server;
        // after a skip, db stays null.
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        // This session closes when SetUp returns. The session count test relies on that: it
        // expects to start from zero.
        auto s = db->open();
        s->exec(s->dialect().createTableSql(Samples));
    }
    std::unique_ptr<testdb::TestDatabase> db;
};

// A file that cannot be opened reads as empty, so comparing two reads proves something only where
// one of the files is known to have content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_P(MaintenanceSql, RenamedTableTakesItsKeyAlongSoTheOldNameCanBeMadeAgain)
{
    auto s = db->open();
    // One row goes in before the rename, so that the count at the end can tell the renamed table
    // from the new empty one.
    s->insertRow("Samples", {"SampleDate"}, {Dialect::dateValue(QDateTime(QDate(2026, 1, 1), QTime(0, 0)))});
    s->exec(s->dialect().renameTableSql("Samples", "Renamed"));
    Catalog c(*s);
    // PostgreSQL keeps the constraint's name when its table is renamed, and the index behind a
    // primary key takes a name in the schema. Until PK_Samples is renamed too, a new Samples table
    // with that key name would collide with it.
    if (GetParam() == Provider::PostgreSQL) {
        EXPECT_EQ(c.primaryKeyConstraint("Renamed"), QString("PK_Samples"));
        s->exec(s->dialect().renameConstraintSql("Renamed", "PK_Samples", "PK_Renamed"));
        EXPECT_EQ(c.primaryKeyConstraint("Renamed"), QString("PK_Renamed"));
    } else {
        // SQLite reports no name for the key, so there is nothing to rename. The dialect throws
        // while building the text, before a statement reaches the database.
        EXPECT_FALSE(c.primaryKeyConstraint("Renamed").has_value());
        EXPECT_THROW(s->dialect().renameConstraintSql("Renamed", "a", "b"), platform::DatabaseError);
    }
    // Succeeds only if both the table name and its key name are free again.
    s->exec(s->dialect().createTableSql(Samples));
    EXPECT_EQ(s->scalar("SELECT COUNT(*) FROM \"Renamed\"")->toInt(), 1);
    // A double quote would end the quoted identifier early, so the name is refused instead of
    // being put into the statement.
    EXPECT_THROW(s->dialect().renameTableSql("Renamed", "x\"y"), platform::DatabaseError);
}

TEST_P(MaintenanceSql, MinuteAndWallSecondsAgreeWithTheWrittenTime)
{
    auto s = db->open();
    // Written as wall-clock fields, across a night the clocks change in
    // Europe: no zone may shift them.
    const QDateTime base(QDate(2025, 3, 30), QTime(1, 0), Qt::UTC);
    QList<QDateTime> written;
    // m runs 0, 7, ... 175, which gives 26 times from 01:00:13 to 03:55:13, on both sides of the
    // hour that Central European clocks skip that night. The odd 13 seconds would show up an
    // expression that cuts to the minute.
    for (int m = 0; m < 180; m += 7) {
        written << base.addSecs(m * 60 + 13);
        s->insertRow("Samples", {"SampleDate"}, {Dialect::dateValue(written.last())});
    }
    // The identity rises with each insert, so ordering by it lines up row i with written[i].
    const auto rows = s->query(QStringLiteral("SELECT %1, %2 FROM \"Samples\" ORDER BY \"ID\"")
                                   .arg(s->dialect().minuteOfSql("SampleDate"),
                                        s->dialect().wallSecondsSql("SampleDate")));
    // An ASSERT, because the loop below indexes both lists by the same i.
    ASSERT_EQ(rows.size(), written.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0].toInt(), written[i].time().minute());
        // The written times are UTC, so their epoch seconds are the wall-clock fields counted
        // without any zone. A provider that applied its session's zone would be off by whole hours
        // here while the minute above still matched.
        EXPECT_EQ(rows[i][1].toLongLong(), written[i].toSecsSinceEpoch());
    }
}

TEST_P(MaintenanceSql, StreamedRowsAndBatchedStatements)
{
    auto s = db->open();
    // On a fresh table the identity starts at 1, so the row with Outside i gets ID i + 1. The
    // later expectations convert between the two.
    QList<dbaccess::Row> rows;
    for (int i = 0; i < 50; ++i)
        rows << dbaccess::Row{Dialect::dateValue(QDateTime(QDate(2026, 1, 1), QTime(0, i))), i};
    s->insertRows("Samples", {"SampleDate", "Outside"}, rows);
    // Starts at a value no count can have, so the 2 below must have been written by execBatch.
    qsizetype done = -1;
    // Each inner list is one run of the statement, and done counts runs, not rows: two runs remove
    // twenty rows. IDs 1 to 10 and 20 to 29 are the rows with Outside 0 to 9 and 19 to 28.
    s->execBatch("DELETE FROM \"Samples\" WHERE \"ID\" BETWEEN ? AND ?", {{1, 10}, {20, 29}}, &done);
    EXPECT_EQ(done, 2);
    QList<int> seen;
    s->queryEach("SELECT \"Outside\" FROM \"Samples\" WHERE \"Outside\" < ? ORDER BY \"ID\"", {25},
                 [&seen](const dbaccess::Row &r) { seen << r.at(0).toInt(); });
    // IDs 11 to 19 survive between the two deleted ranges, which is Outside 10 to 18. The next
    // survivor has Outside 29 and is cut off by the bound 25.
    EXPECT_EQ(seen, (QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // A failing row stops the batch; the count says how far it got.
    EXPECT_THROW(s->execBatch("UPDATE \"Samples\" SET \"SampleDate\" = ? WHERE \"ID\" = ?",
                              {{Dialect::dateValue(QDateTime::currentDateTime()), 31}, {QVariant(), 32}}, &done),
                 platform::DatabaseError);
    // The row with ID 31 still exists and takes its date; the second run puts NULL into the NOT
    // NULL column and throws. The count is therefore written even when the call ends in an
    // exception.
    EXPECT_EQ(done, 1);
}

TEST_P(MaintenanceSql, OpenSessionsAreCountedPerDatabase)
{
    const auto spec = db->spec(false);
    // Having a spec opens nothing, and SetUp's session is already closed.
    EXPECT_EQ(Session::openSessionsOn(spec), 0);
    {
        auto a = db->open();
        Session b(spec);
        // A session from the test helper and one built directly from the spec count alike.
        EXPECT_EQ(Session::openSessionsOn(spec), 2);
        testdb::TestDatabase other(GetParam());
        // Asked while two sessions are open on the first database: the count goes by database, not
        // by provider or process.
        EXPECT_EQ(Session::openSessionsOn(other.spec()), 0);
    }
    // Leaving the block must bring the count back to zero, or code that waits for the last session
    // before replacing a file would never go on.
    EXPECT_EQ(Session::openSessionsOn(spec), 0);
}

INSTANTIATE_TEST_SUITE_P(Providers, MaintenanceSql, testing::Values(Provider::SQLite, Provider::PostgreSQL),
                         testdb::paramName);

TEST(MaintenanceSqlOnSqlite, VacuumIntoWritesACompleteCopyOnlyWhereAllowed)
{
    testdb::TestDatabase db(Provider::SQLite);
    auto s = db.open();
    s->exec(s->dialect().createTableSql(Samples));
    s->insertRow("Samples", {"SampleDate", "Outside"}, {Dialect::dateValue(QDateTime::currentDateTime()), 7});
    const QString copy = db.folder() + "/copy.db";
    s->exec(s->dialect().vacuumIntoSql(), {copy});
    // Opened without leave to create, so a copy that was not written fails here instead of
    // appearing as a new empty database.
    Session c(dbaccess::ConnectionSpec::sqlite(copy, false));
    EXPECT_EQ(c.scalar("SELECT \"Outside\" FROM \"Samples\"")->toInt(), 7);
    // The target must not exist: an old copy is never silently merged.
    EXPECT_THROW(s->exec(s->dialect().vacuumIntoSql(), {copy}), platform::DatabaseError);
    // The dialect refuses what its provider lacks while building the text. These checks need no
    // connection, so they run without a server.
    EXPECT_THROW(Dialect(Provider::PostgreSQL).vacuumIntoSql(), platform::DatabaseError);
    EXPECT_THROW(Dialect(Provider::SQLite).createDatabaseSql("x"), platform::DatabaseError);
    EXPECT_EQ(Dialect(Provider::PostgreSQL).createDatabaseSql("Weather"), "CREATE DATABASE \"Weather\"");
    // CREATE DATABASE takes no bound value, so the name becomes part of the statement and anything
    // but a plain name is refused.
    EXPECT_THROW(Dialect(Provider::PostgreSQL).createDatabaseSql("a; DROP"), platform::DatabaseError);
}

TEST(MaintenanceSqlErrors, TransientFailures)
{
    struct Case { Provider p; QString code; QString text; bool transient; };
    // A code decides where there is one; an extended SQLite code counts by its low byte (517 = 2 *
    // 256 + 5). Without a code the SQLite message is searched, even behind the driver's prefix.
    // The last row shows that neither SQLite's numbers nor its wording count on PostgreSQL.
    const std::vector<Case> cases = {
        {Provider::SQLite, "5", "database is locked", true},
        {Provider::SQLite, "517", "", true},          // busy, extended code
        {Provider::SQLite, "6", "", true},
        {Provider::SQLite, "", "Unable to fetch row: database is locked", true},
        {Provider::SQLite, "1", "no such table: T", false},
        {Provider::SQLite, "", "disk I/O error", false},
        {Provider::PostgreSQL, "40001", "", true},
        {Provider::PostgreSQL, "40P01", "", true},
        {Provider::PostgreSQL, "55P03", "", true},
        {Provider::PostgreSQL, "42P01", "", false},
        {Provider::PostgreSQL, "5", "database is locked", false},
    };
    for (const Case &c : cases) {
        // The constructor takes the text before the code. The kind is Other throughout, so the
        // answer has to come from provider, code and text.
        const platform::DatabaseError e(Kind::Other, c.text, c.code, QString());
        EXPECT_EQ(dbaccess::isTransient(c.p, e), c.transient) << c.code.toStdString() << c.text.toStdString();
    }
}

// Not answering: a lock past the short wait, a server away, restarting or
// out of connections, a connection broken, a full disk; only a connection
// broken may have taken the statement before its answer was lost.
TEST(MaintenanceSqlErrors, UnavailableFailures)
{
    struct Case { Provider p; QString code; QString text; bool unavailable; bool mayHaveLanded; };
    // The pairs to keep apart are 08001, where no connection was made and nothing can have been
    // stored, and 08006, where it broke in use and the statement may have gone in. A wrong
    // password, a missing database or a refused name is not an outage.
    const std::vector<Case> cases = {
        {Provider::SQLite, "13", "Unable to fetch row: database or disk is full", true, false},
        {Provider::SQLite, "", "Unable to fetch row: database or disk is full", true, false},
        {Provider::SQLite, "10", "disk I/O error", false, false},
        {Provider::PostgreSQL, "53100", "could not extend file: No space left on device", true, false},
        {Provider::SQLite, "5", "database is locked", true, false},
        {Provider::SQLite, "517", "", true, false},
        {Provider::SQLite, "6", "", true, false},
        {Provider::SQLite, "", "Unable to fetch row: database is locked", true, false},
        {Provider::SQLite, "14", "unable to open database file", false, false},
        {Provider::SQLite, "1", "no such table: T", false, false},
        {Provider::PostgreSQL, "08001", "Cannot open PostgreSQL database", true, false},
        {Provider::PostgreSQL, "08006", "server closed the connection unexpectedly", true, true},
        {Provider::PostgreSQL, "57P01", "terminating connection due to administrator command", true, true},
        {Provider::PostgreSQL, "57P03", "the database system is starting up", true, false},
        {Provider::PostgreSQL, "55P03", "canceling statement due to lock timeout", true, false},
        {Provider::PostgreSQL, "53300", "too many connections", true, false},
        {Provider::PostgreSQL, "3D000", "database does not exist", false, false},
        {Provider::PostgreSQL, "28P01", "password authentication failed", false, false},
        {Provider::PostgreSQL, "", "Database name x refused: not a plain database name", false, false},
    };
    for (const Case &c : cases) {
        // Every case carries Kind::Connection, including those expected not to be unavailable, so
        // the kind alone must not decide.
        const platform::DatabaseError e(Kind::Connection, c.text, c.code, QString());
        EXPECT_EQ(dbaccess::isUnavailable(c.p, e), c.unavailable) << c.code.toStdString() << c.text.toStdString();
        EXPECT_EQ(dbaccess::mayHaveLanded(c.p, e), c.mayHaveLanded) << c.code.toStdString() << c.text.toStdString();
    }
    // A full disk is of the same kind on both providers.
    EXPECT_EQ(dbaccess::kindOf(Provider::SQLite, "13", "database or disk is full", false), Kind::Connection);
    EXPECT_EQ(dbaccess::kindOf(Provider::PostgreSQL, "53100", "could not extend file", false), Kind::Connection);
}

TEST(DatabaseFiles, CopiesAndReplacementsNeverLeaveAGap)
{
    namespace files = dbaccess::files;
    QTemporaryDir dir;
    const QString a = dir.filePath("a.db"), b = dir.filePath("b.db");
    {
        // The inner scope closes the file, which flushes it, before it is copied.
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3 << 20, 'x') + "end"); // more than one copy block
    }
    // The target does not exist yet; the next copy runs over an existing one.
    files::copyFile(a, b);
    EXPECT_EQ(readAll(b), readAll(a));
    EXPECT_FALSE(QFile::exists(b + ".part"));

    // A failed copy leaves the old copy as it was and no part file.
    EXPECT_THROW(files::copyFile(dir.filePath("missing.db"), b), platform::DatabaseError);
    EXPECT_EQ(readAll(b), readAll(a));
    EXPECT_FALSE(QFile::exists(b + ".part"));

    {
        QFile f(dir.filePath("new.db"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new");
    }
    // The first path is the source and is used up: afterwards the content is under the second path
    // only.
    files::replaceFile(dir.filePath("new.db"), a);
    EXPECT_EQ(readAll(a), "new");
    EXPECT_FALSE(QFile::exists(dir.filePath("new.db")));
    // With no source the call must throw before it gives up the target, whose content is checked
    // again below.
    EXPECT_THROW(files::replaceFile(dir.filePath("gone.db"), a), platform::DatabaseError);
    EXPECT_EQ(readAll(a), "new");

    files::removeFile(a);
    EXPECT_FALSE(files::exists(a));
    EXPECT_NO_THROW(files::removeFile(a)); // missing is no failure
}
