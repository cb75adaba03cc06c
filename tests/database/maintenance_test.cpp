/*
 * Runs the commands that compact, back up, restore, recreate and delete against a live database,
 * then checks what is left: the bytes of the files, the row counts and the log lines. The fixture
 * first fills one table with 200 rows, and the tests compare with that number. On SQLite the
 * database, its backup and the compaction's temporary file are separate files, so tests copy their
 * bytes before a command and compare them after it. On PostgreSQL there are no such files, so
 * those tests skip, return early or check that nothing happened. Sessions opened by a test must be
 * closed before a command that replaces the file, because an open one makes it refuse.
 */
#include "database/compaction.h"
#include "database/maintenance.h"
#include "database/sensortables.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"

#include <QFile>

using dbaccess::Dialect;

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file, so tests that ask
// whether a file is there use QFile::exists instead.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed when f
// goes out of scope, so the bytes are on hand for whatever the caller runs next.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Maintenance : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the rows
        // would be prepared for a test that is not going to run.
        if (IsSkipped())
            return;
        logDevice("R1", "Outside", 0);
        CreateTemperatureTable(ctx);
        addRows(200);
    }

    void addRows(int n)
    {
        auto s = open();
        // One transaction for all the rows, so they go in together and SQLite does not sync the
        // disk for each.
        dbaccess::Transaction t(*s);
        // Outside counts up from 0, so the 200 rows of SetUp hold 0 to 199. Each call starts again
        // at clock, so later calls repeat the first sample times.
        for (int i = 0; i < n; ++i)
            s->insertRow("Temperature", {"SampleDate", "Outside"}, {Dialect::dateValue(clock.addSecs(i)), i});
        t.commit();
    }

    int count(const QString &file = QString())
    {
        // Without a file the rows are counted through the fixture; with one, a session of its own
        // opens that SQLite file, which lets a backup be counted without restoring it.
        if (file.isEmpty())
            return int(rows("Temperature", {"ID"}).size());
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(file, false));
        return s.scalar("SELECT COUNT(*) FROM \"Temperature\"")->toInt();
    }

    QString dbFile() const { return db->name(); }
};

} // namespace

TEST_P(Maintenance, CompactingTwiceWithBackupKeepsTheDataAndReplacesTheBackup)
{
    if (postgres()) {
        CompactAndRepair(ctx); // the server keeps its own storage
        EXPECT_FALSE(host->logged("compaction"));
        EXPECT_TRUE(BackupFilePath(ctx).isEmpty());
        EXPECT_EQ(count(), 200);
        EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
        return;
    }
    {
        // The inner block closes the session before compaction, which is refused while one is
        // open. Rows 100 to 199 go, so 100 stay.
        auto s = open();
        s->exec("DELETE FROM \"Temperature\" WHERE \"Outside\" >= 100");
    }
    const QByteArray before = readAll(dbFile());
    CompactAndRepair(ctx);
    EXPECT_EQ(logCount(ctx.settings.Database + " compaction complete"), 1);
    EXPECT_EQ(readAll(BackupFilePath(ctx)), before);
    EXPECT_EQ(count(), 100);
    // SQLite keeps the pages of deleted rows inside the file, so only a file written anew gets
    // smaller.
    EXPECT_LT(QFile(dbFile()).size(), before.size());

    addRows(5);
    CompactAndRepair(ctx);
    EXPECT_EQ(logCount(ctx.settings.Database + " compaction complete"), 2);
    // 100 rows left by the first run plus 5 added make 105. A backup still held over from the
    // first run would have 200 rows' pages but count 100.
    EXPECT_EQ(count(BackupFilePath(ctx)), 105); // the second run's old file
    EXPECT_EQ(count(), 105);
    EXPECT_FALSE(QFile::exists(CompactionTempPath(ctx)));
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(Maintenance, AFailedFinalRenameLeavesTheDatabaseWhole)
{
    if (postgres())
        GTEST_SKIP() << "no file to rename on a server";
    // Stands in for the last step, where the compacted file takes the database's place, and fails
    // as a busy device would.
    ctx.database.ReplaceDatabaseFile = [](const QString &, const QString &) {
        throw platform::DatabaseError(platform::DatabaseError::Kind::Other, "Cannot rename: Device or resource busy");
    };
    const QByteArray before = readAll(dbFile());
    CompactDatabase(ctx, false, true);
    EXPECT_TRUE(host->logged("Unable to rename temporary database sensors.db_compact to " + ctx.settings.Database
                             + " due to Cannot rename: Device or resource busy"));
    EXPECT_FALSE(host->logged("compaction complete"));
    EXPECT_EQ(readAll(dbFile()), before);
    // The backup is complete even though the swap failed, and the database beside it has the same
    // bytes.
    EXPECT_EQ(readAll(BackupFilePath(ctx)), before);
    EXPECT_FALSE(QFile::exists(CompactionTempPath(ctx)));
    EXPECT_EQ(count(), 200);
}

TEST_P(Maintenance, CompactionAndRestoreAreRefusedWhileASessionIsOpen)
{
    if (postgres())
        GTEST_SKIP() << "no file to replace on a server";
    // The backup is taken before one more row is added, so it holds 200 rows and the database 201.
    // A restore that went ahead would therefore change the bytes compared below.
    writeFile(BackupFilePath(ctx), readAll(dbFile()));
    addRows(1);
    const QByteArray before = readAll(dbFile());
    {
        // Held across both calls: it is the one other operation that each of the two log lines
        // counts.
        auto held = open();
        CompactDatabase(ctx, false, false);
        RestoreFromBackup(ctx, MaintenanceCaller::WebPage, Confirmed::Yes);
    }
    EXPECT_TRUE(host->logged("CompactDatabase:"));
    EXPECT_TRUE(host->logged("RestoreFromBackup:"));
    EXPECT_EQ(logCount("is in use by 1 other operation(s)"), 2);
    EXPECT_EQ(readAll(dbFile()), before);
    EXPECT_FALSE(QFile::exists(CompactionTempPath(ctx)));
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(Maintenance, ATemporaryFileGoesOnlyWhileTheDatabaseExists)
{
    if (postgres())
        GTEST_SKIP() << "no files on a server";
    const QString temp = CompactionTempPath(ctx);
    // A leftover from an earlier run must not stop the next compaction, which ends with the file
    // gone.
    writeFile(temp, "left over");
    CompactDatabase(ctx, false, false);
    EXPECT_TRUE(host->logged("compaction complete"));
    EXPECT_FALSE(QFile::exists(temp));

    // Without the database the temporary file may be the only copy.
    ASSERT_TRUE(QFile::rename(dbFile(), dbFile() + ".elsewhere"));
    writeFile(temp, "maybe the only copy");
    CompactDatabase(ctx, false, false);
    EXPECT_EQ(readAll(temp), "maybe the only copy");
    // SQLite by default creates a missing file when it opens it, so this makes sure no empty
    // database appeared under the old name.
    EXPECT_FALSE(QFile::exists(dbFile()));
    EXPECT_TRUE(host->logged("does not exist"));
}

TEST_P(Maintenance, RestoreNeedsConfirmationAndABackup)
{
    const QString missing = "Backup database " + ctx.settings.Database
                            + "_bck does not exist.  Original database left intact";
    // Without confirmation the command stops before it looks for the backup, so not even the
    // missing one is reported.
    RestoreFromBackup(ctx, MaintenanceCaller::WebPage, Confirmed::No);
    EXPECT_FALSE(host->logged(missing));
    RestoreFromBackup(ctx, MaintenanceCaller::SetupWindow, Confirmed::Yes);
    EXPECT_TRUE(host->logged(missing));
    EXPECT_EQ(count(), 200);
    if (postgres())
        return;
    const QByteArray saved = readAll(dbFile());
    writeFile(BackupFilePath(ctx), saved);
    // The database now has 210 rows and the backup 200, which tells a refused restore from one
    // that was done.
    addRows(10);
    RestoreFromBackup(ctx, MaintenanceCaller::WebPage, Confirmed::No);
    EXPECT_EQ(count(), 210);
    RestoreFromBackup(ctx, MaintenanceCaller::WebPage, Confirmed::Yes);
    EXPECT_TRUE(host->logged("Database " + ctx.settings.Database + " restored from backup " + ctx.settings.Database
                             + "_bck"));
    EXPECT_EQ(readAll(dbFile()), saved);
    // Restoring leaves the backup in place, so it can be used again.
    EXPECT_TRUE(QFile::exists(BackupFilePath(ctx)));
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(Maintenance, DeleteAndRecreateNeedsConfirmation)
{
    DeleteAndRecreate(ctx, MaintenanceCaller::WebPage, Confirmed::No);
    DeleteAndRecreate(ctx, MaintenanceCaller::SetupWindow, Confirmed::No);
    EXPECT_EQ(count(), 200);
    // The device is added after the table was made. Its column in the new table shows that the
    // layout comes from the devices logged now, not from the old table.
    logDevice("R2", "Attic", 0);
    DeleteAndRecreate(ctx, MaintenanceCaller::SetupWindow, Confirmed::Yes);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Outside", "Attic"}));
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

// Delete and Recreate on a server that works 3 s on each CREATE TABLE (an
// event trigger stands for a slow box), three answer deadlines and past the
// command's bound from its start: the new table's statement is cancelled at
// the bound, and the drop before it goes back with it, so the table and its
// rows are as they were, the command says it failed, and one line says why.
// Before, the drop committed on its own and the create was cut: the table
// was gone, its rows with it, and the page said "deleted and created again".
TEST_P(Maintenance, DeleteAndRecreateCutAtItsBoundLeavesTheTableAsItWas)
{
    if (!postgres())
        GTEST_SKIP() << "a server's patience";
    shortServerPatience();
    // The function has to exist before the trigger that names it. The trigger fires before the
    // command runs and only for CREATE TABLE, so the drop is not slowed.
    open()->exec("CREATE FUNCTION slow_ddl() RETURNS event_trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN PERFORM pg_sleep(3); END $$");
    open()->exec("CREATE EVENT TRIGGER slow_create ON ddl_command_start WHEN TAG IN ('CREATE TABLE') "
                 "EXECUTE FUNCTION slow_ddl()");
    EXPECT_EQ(DeleteAndRecreate(ctx, MaintenanceCaller::WebPage, Confirmed::Yes), MaintenanceResult::Failed);
    EXPECT_EQ(count(), 200);
    EXPECT_EQ(hostlog::containing(*host, "DeleteAndRecreate stopped after"), 1);
    EXPECT_EQ(hostlog::containing(*host, "left as it was"), 1);
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);

    // With the delay gone the same command succeeds, so the cancelled run left nothing behind that
    // blocks the next.
    open()->exec("DROP EVENT TRIGGER slow_create");
    EXPECT_EQ(DeleteAndRecreate(ctx, MaintenanceCaller::WebPage, Confirmed::Yes), MaintenanceResult::Done);
    EXPECT_EQ(count(), 0);
}

TEST_P(Maintenance, DeleteBackupNeedsConfirmation)
{
    // The number of log lines is compared at the end too: a missing backup, a refusal and a real
    // deletion all leave the log as it was.
    const size_t lines = host->log.size();
    DeleteBackup(ctx, Confirmed::Yes); // none there: nothing happens
    EXPECT_EQ(host->log.size(), lines);
    if (postgres())
        return;
    writeFile(BackupFilePath(ctx), "backup");
    DeleteBackup(ctx, Confirmed::No);
    EXPECT_TRUE(QFile::exists(BackupFilePath(ctx)));
    DeleteBackup(ctx, Confirmed::Yes);
    EXPECT_FALSE(QFile::exists(BackupFilePath(ctx)));
    EXPECT_EQ(host->log.size(), lines);
}

TEST_P(Maintenance, VersionNamesTheDriver)
{
    const QString v = GetADOVersion(ctx);
    EXPECT_TRUE(v.startsWith(postgres() ? "PostgreSQL " : "SQLite 3.")) << v.toStdString();
    if (postgres()) {
        ctx.settings.SQLSource = appDir.path() + ":55999"; // no server there
        // A server that cannot be reached gives an empty version.
        EXPECT_EQ(GetADOVersion(ctx), "");
    }
}

TEST_P(Maintenance, QuestionsNameTheDatabase)
{
    // The first two questions are compared word for word, the last only by its opening.
    const QString &db = ctx.settings.Database;
    EXPECT_EQ(RestoreFromBackupQuestion(ctx), "Existing " + db + " will be deleted and replace with one from " + db
                                                  + "_bck.  Are you certain?  Select OK or Cancel");
    EXPECT_EQ(DeleteBackupQuestion(ctx),
              "Backup Database " + db + "_bck will be permanently deleted.  Are you certain?  Select OK or Cancel");
    EXPECT_TRUE(DeleteAndRecreateQuestion(ctx).startsWith("All data records in Sensor table"));
}

VORLANTA_BOTH_PROVIDERS(Maintenance);
