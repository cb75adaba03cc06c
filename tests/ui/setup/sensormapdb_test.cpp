// The sensor-map save against a real database (SQLite, and the PostgreSQL
// server scripts/test.sh starts): renamed columns keep their history.
#include "setupfixture.h"

#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/catalog.h"
#include "settings/initinivariables.h"
#include "support/testdatabase.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupvalues.h"

namespace {

QString q(const char *s) { return QString::fromLatin1(s); }
QString m(const char *a, int i) { return member(a, i); }

// Runs each test once per provider named at the end of the file. SetUp builds a real table with
// one row, the tests edit the sensor rows in the window and press Update, and values() then reads
// the table back to see under which column each number ended up.
class SensorMapDb : public SetupTest, public testing::WithParamInterface<dbaccess::Provider>
{
protected:
    void SetUp() override
    {
        // Has to come before the database is made, which for PostgreSQL needs the server to be
        // there.
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<testdb::TestDatabase>(GetParam());
        const bool pg = GetParam() == dbaccess::Provider::PostgreSQL;
        setTemp(q("UseDatabase"), q("1"));
        setTemp(q("Database"), db->name());
        setTemp(q("UseSQL"), pg ? q("1") : q("0"));
        setTemp(q("SQLSource"), pg ? testdb::postgresSource() : QString());
        for (const auto &[code, field] : {std::pair{"R1", "Alpha"}, std::pair{"R2", "Beta"}, std::pair{"R3", "Gamma"}})
            setIni("Vorlanta.ini", "Database", q(code), Quoted(q(field) + q(",0,1")));
        // Loads the map written above into ctx; the table made below gets its Alpha, Beta and
        // Gamma columns from it.
        InitINIVariables(ctx);
        if (pg) {
            // Asked for the first time: the table is made once it answers.
            ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
        }
        CreateTemperatureTable(ctx);
        auto s = db->open();
        // Three different numbers, so that a number tells which column it was first stored in: 101
        // found under Beta can only be the old Alpha.
        s->insertRow(q("Temperature"), {q("SampleDate"), q("Alpha"), q("Beta"), q("Gamma")},
                     {dbaccess::Dialect::dateValue(QDateTime(QDate(2026, 3, 1), QTime(12, 0))), 101, 202, 303});
        realRows = std::make_shared<SetupSensorRows>(ctx);
    }

    // Column -> stored value of the one row.
    QMap<QString, int> values()
    {
        // Asks the catalog for the columns instead of naming them, so a column left behind or
        // added by a rename shows up as an extra entry and fails the comparison of the whole map.
        auto s = db->open();
        QMap<QString, int> out;
        for (const auto &c : dbaccess::Catalog(*s).columns(q("Temperature"))) {
            if (c.name == q("ID") || c.name == q("SampleDate"))
                continue;
            const auto rows = s->query(QStringLiteral("SELECT %1 FROM %2").arg(dbaccess::Dialect::quote(c.name),
                                                                                dbaccess::Dialect::quote(q("Temperature"))));
            out.insert(c.name, rows.value(0).value(0).toInt());
        }
        return out;
    }
    int rowOf(const SetupWindow &w, const char *code) const
    {
        // Looks through the 49 analog rows only, and finds the row by its code so that the tests
        // don't depend on the sort order. Gives -1 when no row shows the code.
        for (int i = 0; i < 49; ++i)
            if (window->form().text(m("VirtualDeviceId", i)) == q(code))
                return i;
        Q_UNUSED(w);
        return -1;
    }

    std::unique_ptr<testdb::TestDatabase> db;
};

TEST_P(SensorMapDb, ChangedAndSwappedFieldsKeepTheirHistory)
{
    SetupWindow &w = open();
    SetupForm &f = w.form();
    // R1 and R2 exchange their fields while R3 takes a free name. Neither half of the exchange
    // could run alone, as its target column still exists.
    f.setText(m("DatabaseId", rowOf(w, "R1")), q("Beta"));
    f.setText(m("DatabaseId", rowOf(w, "R2")), q("Alpha"));
    f.setText(m("DatabaseId", rowOf(w, "R3")), q("Garden"));
    w.update();
    EXPECT_EQ(values(), (QMap<QString, int>{{q("Beta"), 101}, {q("Alpha"), 202}, {q("Garden"), 303}}))
        << logLines().join('\n').toStdString();
    EXPECT_EQ(host.ini(q("Vorlanta.ini"), q("Database"), q("R3")), q("\"Garden,0,1\""));
}

TEST_P(SensorMapDb, ARenameOntoAnExistingColumnIsRefusedAndNothingIsWritten)
{
    SetupWindow &w = open();
    w.form().setText(m("DatabaseId", rowOf(w, "R3")), q("Alpha_Old"));
    w.form().setText(m("VirtualDeviceId", rowOf(w, "R1")), QString()); // R1 leaves, its column stays
    {
        // The column is added after the window has loaded and no entry of the map names it, so
        // only a look into the database itself can find the clash.
        auto s = db->open();
        s->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER")
                    .arg(dbaccess::Dialect::quote(q("Temperature")), dbaccess::Dialect::quote(q("Alpha_Old"))));
    }
    host.savedIni.clear();
    w.update();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0], q("Gamma cannot be renamed to Alpha_Old: that name exists in the database"));
    EXPECT_EQ(values().value(q("Gamma")), 303);
}

INSTANTIATE_TEST_SUITE_P(Providers, SensorMapDb,
                         testing::Values(dbaccess::Provider::SQLite, dbaccess::Provider::PostgreSQL), testdb::paramName);

} // namespace
