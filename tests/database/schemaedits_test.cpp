/*
 * Runs renames, deletions and history moves on real tables and checks column order, stored values
 * and log lines after each. The fixture registers two sensors, builds the temperature table from
 * them and stores one row, whose two different values show which column the data ended up in.
 * Names are matched without regard to case, and a refused change must leave both columns and
 * values as they were. Single renames come first, then batches that are applied whole or not at
 * all, then queued moves of a sensor's history.
 */
#include "database/schemaedits.h"
#include "database/sensortables.h"
#include "dbfixture.h"

namespace {

class SchemaEdits : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // lines below would run with no database.
        if (IsSkipped())
            return;
        logDevice("R1", "Outside", 0);
        logDevice("R2", "Attic", 0);
        // The devices have to be registered first, as the table gets its columns from them.
        CreateTemperatureTable(ctx);
        auto s = open();
        s->insertRow("Temperature", {"SampleDate", "Outside", "Attic"},
                     {dbaccess::Dialect::dateValue(clock), 2150, 1830});
    }

    QList<dbaccess::Row> values() { return rows("Temperature", {"Outside", "Attic"}); }
};

} // namespace

TEST_P(SchemaEdits, FieldRenamedWhateverTheCaseTyped)
{
    // The stored column is Outside; the log line quotes the name as typed.
    RenameDatabaseField(ctx, "OUTSIDE", "Garden");
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Garden", "Attic"}));
    EXPECT_TRUE(host->logged("Renaming local sensor table field OUTSIDE to Garden"));
    EXPECT_EQ(rows("Temperature", {"Garden"}).first().first().toInt(), 2150);

    RenameDatabaseField(ctx, "Cellar", "Basement");
    EXPECT_TRUE(host->logged("Unable to rename local sensor table field Cellar because it does not exist"));
    RenameDatabaseField(ctx, "", "X");
    RenameDatabaseField(ctx, "Garden", "");
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Garden", "Attic"}));
}

TEST_P(SchemaEdits, FieldRenameOntoAnExistingNameLeavesTheDataWhole)
{
    for (const QString &target : {QStringLiteral("Attic"), QStringLiteral("ATTIC"), QStringLiteral("bad name")}) {
        // Counted anew for each target, so that the last line checked below is known to come from
        // this attempt and not from the one before.
        const size_t lines = host->log.size();
        RenameDatabaseField(ctx, "Outside", target);
        ASSERT_GT(host->log.size(), lines);
        EXPECT_TRUE(host->log.back().text.startsWith("RenameDatabaseField:")) << target.toStdString();
        EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Outside", "Attic"}));
        EXPECT_EQ(values(), (QList<dbaccess::Row>{{2150, 1830}}));
    }
    // The table to change is taken from the settings at each call, so a name with no table behind
    // it is reported along with the field.
    ctx.settings.TemperatureTable = "Samples";
    RenameDatabaseField(ctx, "Outside", "Garden");
    EXPECT_TRUE(host->logged("Unable to find table Samples in database " + ctx.settings.Database
                             + " so field Outside could not be renamed"));
}

TEST_P(SchemaEdits, TableRenamedUnlessTheNewNameExists)
{
    NewTablePrefixed(ctx, "A", true);
    NewTablePrefixed(ctx, "B", true);
    {
        auto s = open();
        s->insertRow("tblA", {"SampleDate", "Discrete"}, {dbaccess::Dialect::dateValue(clock), 1});
    }
    const size_t lines = host->log.size();
    // TBLB differs from the existing tblB only in case and still counts as taken: one line
    // announces the rename, the next refuses it, and tblA keeps its row.
    RenameDatabaseTable(ctx, "tblA", "TBLB");
    ASSERT_EQ(host->log.size(), lines + 2);
    EXPECT_EQ(host->log[lines].text, "Renaming database table tblA to TBLB");
    EXPECT_EQ(host->log[lines + 1].text, "Database Table tblA could not be renamed because TBLB already exists in the "
                                         + ctx.settings.Database + " database");
    EXPECT_EQ(rows("tblA", {"Discrete"}).size(), 1);

    RenameDatabaseTable(ctx, "TBLA", "tblDoor");
    EXPECT_FALSE(hasTable("tblA", Qt::CaseInsensitive));
    EXPECT_EQ(rows("tblDoor", {"Discrete"}), (QList<dbaccess::Row>{{1}}));
    // The old name is free for a new table, on both providers.
    EXPECT_EQ(NewTablePrefixed(ctx, "A", true), "tblA");
    EXPECT_TRUE(hasTable("tblA"));
    // PostgreSQL leaves index and constraint names alone when a table is renamed, so making tblA
    // again could clash with names the renamed table still holds.
    EXPECT_FALSE(host->logged("NewTable:"));

    RenameDatabaseTable(ctx, "tblGone", "tblX");
    EXPECT_TRUE(host->logged("Database Table tblGone could not be renamed because it does not exist in the "
                             + ctx.settings.Database + " database"));
}

TEST_P(SchemaEdits, DeleteTableInAnyCaseAndMissingQuietly)
{
    NewTablePrefixed(ctx, "Relay1", true);
    // Counted after the table is made, so that only the two deletions could add lines; neither the
    // one that succeeds nor the one that finds nothing may log.
    const size_t lines = host->log.size();
    DeleteTable(ctx, "TBLRELAY1");
    DeleteTable(ctx, "tblNothing");
    EXPECT_FALSE(hasTable("tblRelay1"));
    EXPECT_EQ(host->log.size(), lines);
    EXPECT_TRUE(hasTable("Temperature"));
}

TEST_P(SchemaEdits, BatchSwapsColumnsAndTablesInOneTransaction)
{
    NewTablePrefixed(ctx, "A", true);
    NewTablePrefixed(ctx, "B", true);
    {
        auto s = open();
        s->insertRow("tblA", {"SampleDate", "Discrete"}, {dbaccess::Dialect::dateValue(clock), 1});
    }
    // Taken one at a time, the first rename would hit the existing Attic, so the batch has to be
    // judged by the names it ends with. The third value marks a table. Cellar, which does not
    // exist, is logged and passed over without failing the rest.
    EXPECT_TRUE(RenameDatabaseNames(ctx, {{"outside", "Attic"}, {"Attic", "Outside"}, {"tblA", "tblB", true},
                                          {"tblB", "tblA", true}, {"Cellar", "Basement"}, {"", "X"}}));
    EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Attic", "Outside"}));
    // Columns keep their place and data and only trade names: 2150, once under Outside, is now
    // read under Attic.
    EXPECT_EQ(rows("Temperature", {"Outside", "Attic"}), (QList<dbaccess::Row>{{1830, 2150}}));
    EXPECT_EQ(rows("tblB", {"Discrete"}), (QList<dbaccess::Row>{{1}}));
    EXPECT_TRUE(rows("tblA", {"Discrete"}).isEmpty());
    EXPECT_TRUE(host->logged("Renaming local sensor table field Outside to Attic"));
    EXPECT_TRUE(host->logged("Renaming database table tblA to tblB"));
    EXPECT_TRUE(host->logged("Unable to rename local sensor table field Cellar because it does not exist"));
}

TEST_P(SchemaEdits, BatchThatCannotCompleteChangesNothing)
{
    // Onto a column that stays; two columns onto one name (found only while renaming).
    for (const QList<NameChange> &batch : {QList<NameChange>{{"Attic", "Loft"}, {"Outside", "ATTIC2"}, {"Outside", "LOFT"}},
                                           QList<NameChange>{{"Outside", "Garden"}, {"Attic", "GARDEN"}},
                                           QList<NameChange>{{"Outside", "ATTIC"}},
                                           QList<NameChange>{{"Attic", "Loft"}, {"Outside", "Loft"}}}) {
        // Unlike a missing name, a clash fails the whole batch. Each round relies on the one
        // before having changed nothing, since all four batches start from Outside and Attic.
        EXPECT_FALSE(RenameDatabaseNames(ctx, batch));
        EXPECT_TRUE(host->log.back().text.startsWith("RenameDatabaseNames:")) << host->log.back().text.toStdString();
        EXPECT_EQ(columnNames("Temperature"), (QStringList{"ID", "SampleDate", "Outside", "Attic"}));
        EXPECT_EQ(values(), (QList<dbaccess::Row>{{2150, 1830}}));
    }
}

// A registered sensor's history moved from the name another code maps now
// to its own: renamed while the new name is not there, and the old name
// made again, empty; into a column a row's repair made meanwhile, the
// values that column lacks; an on/off table renamed; a name that is not
// there passed over without a word.
TEST_P(SchemaEdits, ASensorsHistoryMovesToItsOwnName)
{
    const auto move = [&](const QString &from, const QString &to, bool table) {
        ctx.database.HistoryMoves.append({from, to, table});
        MoveSensorHistories(ctx);
        // Outside and Attic are still registered, so a column renamed away is made again here,
        // empty. This must follow the move: with the new column already there, the old one could
        // not simply be renamed.
        CreateTemperatureTable(ctx);
        EXPECT_TRUE(ctx.database.HistoryMoves.isEmpty());
    };
    // The rows' values as text, NULL as "-".
    const auto texts = [&](const QString &table, const QStringList &columns) {
        QStringList out;
        for (const dbaccess::Row &row : rows(table, columns)) {
            QStringList values;
            for (const QVariant &v : row)
                values << (v.isNull() ? QStringLiteral("-") : v.toString());
            out << values.join(',');
        }
        return out;
    };
    // The rename carries 2150 to Outside_2, and the Outside made afterwards holds NULL, hence
    // "2150,-,1830".
    move("OUTSIDE", "Outside_2", false);
    EXPECT_EQ(texts("Temperature", {"Outside_2", "Outside", "Attic"}), QStringList{"2150,-,1830"});

    // A column made meanwhile, holding the row written since.
    logDevice("R3", "Attic_2", 0);
    // Now both Attic and Attic_2 exist, so the move below has to copy values instead of renaming.
    CreateTemperatureTable(ctx);
    open()->insertRow("Temperature", {"SampleDate", "Attic_2"}, {dbaccess::Dialect::dateValue(clock.addSecs(60)), 1900});
    move("Attic", "Attic_2", false);
    // The older row had no Attic_2 value and takes 1830; the newer one keeps its own 1900. Attic
    // ends up NULL in both.
    EXPECT_EQ(texts("Temperature", {"Attic_2", "Attic"}), (QStringList{"1830,-", "1900,-"}));
    EXPECT_TRUE(host->logged("Moving the values of local sensor table field Attic to Attic_2"));

    NewTablePrefixed(ctx, "A", true);
    open()->insertRow("tblA", {"SampleDate", "Discrete"}, {dbaccess::Dialect::dateValue(clock), 1});
    move("tblA", "tblA_2", true);
    EXPECT_EQ(texts("tblA_2", {"Discrete"}), QStringList{"1"});

    // Names that are not there must leave the log as it is, make no table and still be taken off
    // the queue, which the lambda checks.
    const size_t lines = host->log.size();
    move("Cellar", "Cellar_2", false);
    move("tblCellar", "tblCellar_2", true);
    EXPECT_EQ(host->log.size(), lines);
    EXPECT_FALSE(hasTable("tblCellar_2", Qt::CaseInsensitive));
}

// Parameterised tests run only once instantiated; this gives the suite its providers.
VORLANTA_BOTH_PROVIDERS(SchemaEdits);
