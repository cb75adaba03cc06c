// The rows kept while the database does not answer, written once it does:
// a row that may have gone in already is not written twice, the bound drops
// the oldest and says how many once, a kept row the table no longer fits is
// repaired as a new one would be. The outages themselves (a lock, a stopped
// server) are in databaseoutage_test.cpp.
#include "support/rowsinturn.h"
#include "core/logging.h"
#include "database/databaseconnection.h"
#include "database/eventrows.h"
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "database/sensortables.h"
#include "dbfixture.h"

#include <QFile>

namespace {

class KeptRowsSqlite : public DatabaseFixture
{
protected:
    KeptRow doorRow(int second, int value, bool mayHaveLanded = false)
    {
        return KeptRow{KeptRow::Kind::Discrete, clock.addSecs(second), QStringLiteral("tblDoor"),
                       {QStringLiteral("SampleDate"), QStringLiteral("Discrete")},
                       {FormatSQLDate(clock.addSecs(second)), value}, mayHaveLanded};
    }
};

} // namespace

// A row whose answer was lost may be stored already: it is written only
// when it is not there, so no row goes in twice.
TEST_P(KeptRowsSqlite, RowThatMayHaveLandedIsNotWrittenTwice)
{
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateDiscreteTables(ctx);
    Log_Discrete(ctx, "tblDoor", 1); // stored, but its answer "lost"
    testrows::settle(ctx);
    KeepRow(ctx, doorRow(0, 1, true));
    KeepRow(ctx, doorRow(5, 0, true)); // never stored
    KeepRow(ctx, doorRow(9, 1));
    ASSERT_TRUE(WriteKeptRows(ctx));
    const auto r = rows("tblDoor", {"SampleDate", "Discrete"});
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0][1].toInt(), 1);
    EXPECT_EQ(r[1][1].toInt(), 0);
    EXPECT_EQ(r[2][1].toInt(), 1);
}

// A day of rows at most: past it the oldest go, and one line says how many.
TEST_P(KeptRowsSqlite, BoundDropsTheOldestAndSaysHowManyOnce)
{
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateDiscreteTables(ctx);
    for (int i = 0; i < MaxKeptRows + 5; ++i)
        KeepRow(ctx, doorRow(i, i % 2));
    ASSERT_TRUE(WriteKeptRows(ctx));
    const auto r = rows("tblDoor", {"SampleDate"});
    ASSERT_EQ(r.size(), MaxKeptRows);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r.first()[0]), clock.addSecs(5));
    EXPECT_EQ(logCount("5 rows kept for the database were dropped, the oldest first"), 1);
    KeepRow(ctx, doorRow(90000, 1));
    ASSERT_TRUE(WriteKeptRows(ctx));
    EXPECT_EQ(logCount("were dropped"), 1);
}

// A kept row the table no longer fits is handled as a new one: the sensor
// table gets the column, the row lands, the rows around it too.
TEST_P(KeptRowsSqlite, KeptRowOfAColumnAddedMeanwhileIsRepairedAndLands)
{
    logDevice("R1", "Outside", 0, "20");
    CreateTemperatureTable(ctx);
    const QStringList cols{QStringLiteral("SampleDate"), QStringLiteral("Outside")};
    KeepRow(ctx, KeptRow{KeptRow::Kind::Periodic, clock, QStringLiteral("Temperature"), cols,
                         {dbaccess::Dialect::dateValue(clock), 2000}, false});
    KeepRow(ctx, KeptRow{KeptRow::Kind::Periodic, clock.addSecs(60), QStringLiteral("Temperature"),
                         cols + QStringList{QStringLiteral("Attic")},
                         {dbaccess::Dialect::dateValue(clock.addSecs(60)), 2100, 3000}, false});
    KeepRow(ctx, KeptRow{KeptRow::Kind::Periodic, clock.addSecs(120), QStringLiteral("Temperature"), cols,
                         {dbaccess::Dialect::dateValue(clock.addSecs(120)), 2200}, false});
    ASSERT_TRUE(WriteKeptRows(ctx));
    const auto r = rows("Temperature", {"Outside", "Attic"});
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0][0].toInt(), 2000);
    EXPECT_EQ(r[1][1].toInt(), 3000);
    EXPECT_EQ(r[2][0].toInt(), 2200);
    EXPECT_TRUE(host->logged("Database field Attic is being created"));
}

// A stop while the database still does not answer: the kept rows wait in
// the journal for the next start, and the line says so, with the rows the
// bound dropped, which are lost; the next start does not count them again.
TEST_P(KeptRowsSqlite, StopDuringAnOutageLeavesTheRowsInTheJournalAndCountsTheDropped)
{
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateDiscreteTables(ctx);
    auto holder = open();
    holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    for (int i = 0; i < MaxKeptRows + 5; ++i)
        KeepRow(ctx, doorRow(i, i % 2));
    WriteKeptRowsAtStop(ctx);
    EXPECT_EQ(logCount(QStringLiteral("2880 rows kept for the database wait in %1 and are written at the next start: it "
                                      "did not answer before the stop; 5 older rows dropped at the bound of 2880 are lost")
                           .arg(KeptRowJournalPath(ctx))),
              1)
        << hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount("are lost: it did not answer"), 0);
    EXPECT_FALSE(RowsKept(ctx));
    holder->exec(QStringLiteral("COMMIT"));
    holder.reset();

    // The next start.
    host->log.clear();
    LoadKeptRowJournal(ctx);
    EXPECT_EQ(ctx.database.Kept.rows.size(), MaxKeptRows);
    ASSERT_TRUE(WriteKeptRows(ctx));
    const auto r = rows("tblDoor", {"SampleDate"});
    ASSERT_EQ(r.size(), MaxKeptRows);
    EXPECT_EQ(dbaccess::Dialect::toDateTime(r.first()[0]), clock.addSecs(5));
    EXPECT_EQ(logCount("were dropped"), 0) << "counted once, at the stop";
    EXPECT_FALSE(QFile::exists(KeptRowJournalPath(ctx)));
}

// A journal that is not one (another program's file, a header not ours):
// set aside under a new name with one line, none of its rows written, and
// the start goes on; the next kept row starts a journal of its own. A
// damaged line among good ones costs only itself: it is kept aside in a
// file named by one line, and the rows before and after it are written.
TEST_P(KeptRowsSqlite, DamagedJournalOrLineIsSetAsideWithOneLine)
{
    logDevice("R2", "tblDoor", 11, "OFF");
    CreateDiscreteTables(ctx);
    const QString path = KeptRowJournalPath(ctx);
    QByteArray flipped = keptjournal::rowLine(doorRow(3, 0));
    flipped[30] = char(flipped[30] ^ 0x01);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qsizetype rowsWritten;
        QString aside;     // the file set aside
        QByteArray kept;   // what it holds, when not the whole journal
        QString line;      // the one line
    };
    const QByteArray header = keptjournal::headerLine(0);
    const QString whole = path + QStringLiteral(".damaged-20260305-140709");
    const QString lines = path + QStringLiteral(".damaged-lines-20260305-140709");
    const std::vector<Case> cases{
        {"another program's file", "SampleDate,Discrete\n" + keptjournal::rowLine(doorRow(0, 1)), 0, whole, {},
         QStringLiteral("Journal of kept rows %1 is damaged (line 1 is not the header of a journal of kept rows): set "
                        "aside as %2, its rows are not written")
             .arg(path, whole)},
        {"a line that is no row", header + keptjournal::rowLine(doorRow(0, 1)) + "not a row\n"
                                      + keptjournal::rowLine(doorRow(9, 0)),
         2, lines, "not a row\n",
         QStringLiteral("Journal of kept rows %1 has 1 damaged lines (line 3: no check), not written and kept aside in "
                        "%2; its other rows are written")
             .arg(path, lines)},
        {"a flipped bit in a middle line", header + keptjournal::rowLine(doorRow(0, 1)) + flipped
                                              + keptjournal::rowLine(doorRow(9, 1)),
         2, lines, flipped,
         QStringLiteral("Journal of kept rows %1 has 1 damaged lines (line 3: check failed), not written and kept "
                        "aside in %2; its other rows are written")
             .arg(path, lines)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open()->exec(QStringLiteral("DELETE FROM tblDoor"));
        QFile::remove(c.aside);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        host->log.clear();
        LoadKeptRowJournal(ctx);
        EXPECT_EQ(logCount(c.line), 1) << hostlog::texts(*host, kLogSource).join('\n').toStdString();
        EXPECT_EQ(logCount(QStringLiteral("Journal of kept rows")), 1);
        ASSERT_TRUE(QFile::exists(c.aside));
        if (!c.kept.isEmpty()) {
            QFile kept(c.aside);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.kept);
        }
        EXPECT_TRUE(WriteKeptRows(ctx));
        EXPECT_EQ(rows("tblDoor", {"SampleDate"}).size(), c.rowsWritten);
        EXPECT_FALSE(QFile::exists(path));
    }

    // The next kept row starts a journal of its own.
    auto holder = open();
    holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    Log_Discrete(ctx, "tblDoor", 1);
    testrows::settle(ctx);
    EXPECT_TRUE(QFile::exists(path));
    holder->exec(QStringLiteral("COMMIT"));
    holder.reset();
    clock = clock.addSecs(5);
    Log_Discrete(ctx, "tblDoor", 0);
    testrows::settle(ctx);
    EXPECT_EQ(rows("tblDoor", {"SampleDate"}).size(), 4);
    EXPECT_FALSE(QFile::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Providers, KeptRowsSqlite, testing::Values(dbaccess::Provider::SQLite), testdb::paramName);
