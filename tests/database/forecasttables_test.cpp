#include "database/forecasttables.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"

using dbaccess::Dialect;

namespace {

class ForecastTables : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        if (IsSkipped())
            return;
        ctx.settings.DatabaseName = ctx.settings.Database;
        ctx.settings.UseForecast = true;
    }

    // A forecast table as an older version made it: text value columns.
    void makeOldTable()
    {
        ctx.settings.UseForecast = false;
        CreateForecastTable(ctx);
        ctx.settings.UseForecast = true;
    }

    void addRow(const QString &temp, const QString &list, const QString &wind = "12")
    {
        auto s = open();
        const QVariant now = Dialect::dateValue(clock);
        s->insertRow("Forecast", {"Time", "V_Temp", "vWindS", "v_LastUp", "v_Forecast"}, {now, temp, wind, now, list});
    }

    static QString fields(int count, const std::function<QString(int)> &value)
    {
        QStringList f;
        for (int i = 0; i < count; ++i)
            f << value(i);
        return f.join('|');
    }
};

const QStringList OldColumns{"ID", "Time", "V_Temp", "v_CIcon", "vWindS", "vWindD", "vBarometer", "vHumidity",
                             "v_Real", "vUV", "vVisibility", "v_LastUp", "v_Forecast"};

} // namespace

TEST_P(ForecastTables, ComparisonTableOnceByItsExactName)
{
    CreateTemperatureForecastTable(ctx);
    QStringList expected{"ID", "SampleDate"};
    for (int i = 1; i <= 14; ++i)
        expected << QString("R%1").arg(i);
    EXPECT_EQ(columnNames("tblTemperatureForecast"), expected);
    EXPECT_TRUE(host->logged("Creating database table for normalize forecast data in " + ctx.settings.Database
                             + "/tblTemperatureForecast"));
    CreateTemperatureForecastTable(ctx);
    EXPECT_EQ(logCount("normalize forecast data"), 1);
}

TEST_P(ForecastTables, NewTableWithoutForecastUseKeepsTextColumns)
{
    makeOldTable();
    EXPECT_EQ(columnNames("Forecast"), OldColumns);
    EXPECT_TRUE(host->logged("Creating database table for forecast data in " + ctx.settings.DatabaseName + "/Forecast"));
    ctx.settings.UseForecast = false;
    EXPECT_TRUE(ExpandForecastTable(ctx));
    EXPECT_EQ(columnNames("Forecast"), OldColumns);
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(ForecastTables, ExpansionConvertsEveryRowOnce)
{
    makeOldTable();
    // 45 fields: highs at 20..24, lows at 40..44.
    addRow("21.5", fields(45, [](int i) {
               return i >= 20 && i < 25 ? QString::number(70 + i) : i >= 40 ? QString::number(i) : "0";
           }));
    // 30 fields: highs at 15..19, lows at 25..29; one field not a number.
    addRow("", fields(30, [](int i) { return i == 17 ? "n/a" : QString::number(i); }), "abc");
    // 40 fields: too short for the newer layout: all zero.
    addRow("-3.25", fields(40, [](int i) { return QString::number(i + 1); }));
    addRow("7", "");

    EXPECT_TRUE(ExpandForecastTable(ctx));
    EXPECT_TRUE(host->logged("Expanding " + ctx.settings.DatabaseName + "/Forecast to support charting"));
    QStringList expected = OldColumns;
    for (const char *c : {"vWindS", "vHumidity", "vBarometer", "vUV", "vVisibility", "v_Real", "V_Temp"})
        expected.removeOne(c);
    expected << "F1Max" << "F2Max" << "F3Max" << "F4Max" << "F5Max" << "F1Min" << "F2Min" << "F3Min" << "F4Min"
             << "F5Min" << "vWindS" << "vHumidity" << "vBarometer" << "vUV" << "vVisibility" << "v_Real" << "V_Temp";
    EXPECT_EQ(columnNames("Forecast"), expected);

    const auto r = rows("Forecast", {"V_Temp", "vWindS", "F1Max", "F5Max", "F1Min", "F5Min", "F3Max"});
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0], (dbaccess::Row{2150, 1200, 9000, 9400, 4000, 4400, 9200}));
    EXPECT_EQ(r[1], (dbaccess::Row{0, 0, 1500, 1900, 2500, 2900, 0}));
    EXPECT_EQ(r[2], (dbaccess::Row{-325, 1200, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[3], (dbaccess::Row{700, 1200, 0, 0, 0, 0, 0}));

    const auto columns = columnNames("Forecast");
    EXPECT_TRUE(ExpandForecastTable(ctx)); // F1MIN marks it expanded
    EXPECT_EQ(columnNames("Forecast"), columns);
    EXPECT_EQ(logCount("Expanding "), 1);
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);
}

TEST_P(ForecastTables, AFailedExpansionLeavesTheTableAsItWas)
{
    makeOldTable();
    addRow("21.5", "1|2|3");
    {
        // A column left over from an earlier attempt: adding it again fails
        // after the day columns were added.
        auto s = open();
        s->exec(s->dialect().addColumnSql("Forecast", {"V_Temp1", dbaccess::ColumnType::Integer, false}));
    }
    const QStringList before = columnNames("Forecast");
    EXPECT_FALSE(ExpandForecastTable(ctx));
    EXPECT_TRUE(host->logged("ExpandForecastTable:"));
    EXPECT_EQ(columnNames("Forecast"), before);
    EXPECT_EQ(rows("Forecast", {"V_Temp"}), (QList<dbaccess::Row>{{"21.5"}}));
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);

    ctx.settings.ForecastTable = "Elsewhere";
    EXPECT_FALSE(ExpandForecastTable(ctx));
    EXPECT_TRUE(host->logged("Forecast table could not be located in database " + ctx.settings.DatabaseName));

    // A table without the columns the expansion reads is not touched.
    {
        auto s = open();
        s->exec(s->dialect().createTableSql({"Other", {{"ID", dbaccess::ColumnType::Identity, false},
                                                       {"V_Temp", dbaccess::ColumnType::Text, false}}}));
    }
    ctx.settings.ForecastTable = "Other";
    EXPECT_FALSE(ExpandForecastTable(ctx));
    EXPECT_TRUE(host->logged("Column v_Forecast not found in Other"));
    EXPECT_EQ(columnNames("Other"), (QStringList{"ID", "V_Temp"}));
}

// The expansion is one transaction of many statements with one bound from
// its start. On a server that works 0.4 s on each row's UPDATE (a trigger
// stands for a slow box; each well inside the deadline) and more rows than
// the bound leaves time for, no statement starts past the bound: the whole
// expansion is rolled back, the table is as it was, one line says why, and
// it is expanded at the next try once the server is quick. Before, the
// updates went on one after the other however long they took.
TEST_P(ForecastTables, AnExpansionPastItsBoundIsRolledBackWhole)
{
    if (!postgres())
        GTEST_SKIP() << "a server's patience";
    shortServerPatience();
    makeOldTable();
    for (int i = 0; i < 10; ++i)
        addRow(QString::number(20 + i), "1|2|3");
    open()->exec("CREATE FUNCTION slow_update() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN PERFORM pg_sleep(0.4); RETURN NEW; END $$");
    open()->exec("CREATE TRIGGER slow_update BEFORE UPDATE ON \"Forecast\" FOR EACH ROW "
                 "EXECUTE FUNCTION slow_update()");
    const QStringList before = columnNames("Forecast");
    EXPECT_FALSE(ExpandForecastTable(ctx));
    EXPECT_EQ(columnNames("Forecast"), before);
    EXPECT_EQ(rows("Forecast", {"V_Temp"}).size(), 10);
    EXPECT_EQ(logCount("stopped after"), 1);
    EXPECT_EQ(logCount("ExpandForecastTable:"), 0);
    EXPECT_EQ(ctx.database.databaseSchemaIsBeingChanged, 0);

    open()->exec("DROP TRIGGER slow_update ON \"Forecast\"");
    EXPECT_TRUE(ExpandForecastTable(ctx));
    EXPECT_TRUE(columnNames("Forecast").contains("F1Min"));
}

TEST_P(ForecastTables, AnExistingTableIsFoundInAnyLetterCaseAndLeftAlone)
{
    makeOldTable();
    ctx.settings.ForecastTable = "FORECAST";
    const size_t lines = host->log.size();
    CreateForecastTable(ctx); // the expansion of older tables is the environment's business
    EXPECT_FALSE(hasTable("FORECAST"));
    EXPECT_EQ(host->log.size(), lines);
    EXPECT_EQ(columnNames("Forecast"), OldColumns);
}

VORLANTA_BOTH_PROVIDERS(ForecastTables);
