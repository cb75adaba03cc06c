// The Database Setup page on the fake host with a SQLite sensor database:
// the destructive actions need the confirmation box; the save's checks.
#include "setupfixture.h"
#include "web/setup/setupfields.h"

#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "web/framework/hostwebfiles.h"
#include "web/setup/databasepage.h"
#include "web/setup/setupfields.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// Each test runs on a new instance, so it starts with a new directory and a table holding one row.
// The row counts the tests expect build on that single row.
class DatabasePageTest : public SetupPageTest
{
protected:
    DatabasePageTest()
    {
        host.appPath = root.path();
        // SQLite creates a missing database file but not a missing directory, so Data has to exist
        // before the session below opens.
        QDir(root.path()).mkpath(QStringLiteral("Data"));
        SettingsVars &s = ctx.settings;
        s.UseDatabase = true;
        // The page gets its database from this setting and the tests get theirs from spec(). Both
        // must lead to the same file, or rows() would count in a table the page does not touch.
        s.Database = dbPath();
        s.TemperatureTable = QStringLiteral("Temperature");
        s.DateFieldName = QStringLiteral("SampleDate");
        LoggedSensorTable &l = ctx.sensors.LoggedSensorList;
        l.resetToSpare();
        // The lists run in parallel: index 0 of each describes the same sensor, device R5 stored
        // in column Outdoor. The table created below needs a column of that name.
        l.SensorDeviceCode.insert(0, QStringLiteral("R5"));
        l.SensorDatabaseField.insert(0, QStringLiteral("Outdoor"));
        l.SensorDeviceType.insert(0, 0);
        // Table and date column are named as in the settings above; a name changed in one place
        // has to change in the other.
        dbaccess::Session db(spec());
        db.exec(QStringLiteral("CREATE TABLE \"Temperature\" (\"ID\" INTEGER PRIMARY KEY, \"SampleDate\" TEXT, "
                               "\"Outdoor\" INTEGER)"));
        db.exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", \"Outdoor\") VALUES ('2026-12-01 10:00:00', 1)"));
    }
    QString dbPath() const { return root.path() + QStringLiteral("/Data/sensors.db"); }
    dbaccess::ConnectionSpec spec() const { return dbaccess::ConnectionSpec::sqlite(dbPath(), true); }
    // Opens its own session at each call, so the count comes from the file as it stands after the
    // page has emptied or restored it.
    int rows()
    {
        dbaccess::Session db(spec());
        return int(db.query(QStringLiteral("SELECT \"ID\" FROM \"Temperature\"")).size());
    }
    // The form is taken by value, so the added clientinput field stays out of the caller's map and
    // a case lists just the fields it is about.
    QString post(QMap<QString, QString> form)
    {
        form.insert(QStringLiteral("clientinput"), QStringLiteral("yes"));
        return request(DatabaseUIPage, form);
    }
    // Without confirmation the box is left out of the form instead of being sent as 0, because a
    // browser sends nothing for an unticked checkbox.
    static QMap<QString, QString> action(const char *name, bool confirm)
    {
        QMap<QString, QString> f{{QLatin1String(name), QStringLiteral("pressed")}};
        if (confirm)
            f.insert(QStringLiteral("ConfirmDatabaseAction"), QStringLiteral("1"));
        return f;
    }

    // Deletes the directory, with the database and any _bck file in it, when the fixture is
    // destroyed.
    QTemporaryDir root;
};

TEST_F(DatabasePageTest, FirstVisitShowsDefaultsAndTheConfirmationBox)
{
    // No form is sent here. The boxes show defaults such as SampleDate and 180, and the database
    // box does not show the temporary path that the constructor put into the settings.
    const QString html = request(DatabaseUIPage);
    EXPECT_TRUE(html.contains(QStringLiteral("Sensor Database&nbsp;<input type='text' size='60' name='Database' value ='Vorlanta.mdb'>")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='DateFieldName' value ='SampleDate'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='WeedLastDays' value ='180'")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='ConfirmDatabaseAction'>&nbsp;Confirm: this deletes or replaces stored sensor data")));
    // The box has to come before the button it guards. Its presence was checked just above, so its
    // index is not -1, and a missing button would give -1 and fail the comparison.
    EXPECT_LT(html.indexOf(QStringLiteral("ConfirmDatabaseAction")), html.indexOf(QStringLiteral("SelectivelyRemoveRecords")));
}

TEST_F(DatabasePageTest, DestructiveActionsNeedTheBox)
{
    // The backup is the database path with _bck appended. It is made by hand so that the refused
    // DeleteBackup has a file to leave alone and the confirmed restore below has something to
    // read.
    const QString backup = dbPath() + QStringLiteral("_bck");
    ASSERT_TRUE(QFile::copy(dbPath(), backup));
    for (const char *a : {"DeleteAndRecreate", "RestoreFromBackup", "DeleteBackup", "SelectivelyRemoveRecords"}) {
        const QString page = post(action(a, false));
        EXPECT_EQ(rows(), 1) << a;
        EXPECT_TRUE(QFile::exists(backup)) << a;
        const QString line = QLatin1String(a) + QStringLiteral(" not run: the confirmation box was not ticked");
        EXPECT_TRUE(logTexts().contains(line));
        // The page says it too, in the log's words, above the save row.
        const qsizetype shown = page.indexOf(QStringLiteral("<p class='refusal'><b>") + line + QStringLiteral("</b></p>"));
        // This has to be checked apart from the next line: a missing text gives -1, which would
        // pass as being above the save row.
        EXPECT_GE(shown, 0) << a;
        EXPECT_LT(shown, page.indexOf(QStringLiteral("name ='UpdateButton'"))) << a;
    }
    EXPECT_TRUE(host.savedIni.isEmpty()); // not even the thinning fields
    // The order matters: recreating empties the table (0 rows), restoring brings back the copied
    // row (1), and the backup is deleted last because the restore needs it.
    post(action("DeleteAndRecreate", true));
    EXPECT_EQ(rows(), 0);
    post(action("RestoreFromBackup", true));
    EXPECT_EQ(rows(), 1);
    post(action("DeleteBackup", true));
    EXPECT_FALSE(QFile::exists(backup));
}

// Every command answers at the top of the page with what it did.
TEST_F(DatabasePageTest, EveryCommandSaysWhatItDid)
{
    const QString db = dbPath();
    ASSERT_TRUE(QFile::copy(db, db + QStringLiteral("_bck")));
    // The steps share one database and depend on their order. The first DeleteBackup removes the
    // copy, so the second finds none and the restore after it has to report the missing backup.
    // One arg(db) fills both places in a text with two %1 markers.
    const std::pair<const char *, QString> steps[] = {
        {"DeleteAndRecreate", QStringLiteral("Sensor table Temperature deleted and created again, empty")},
        {"RestoreFromBackup", QStringLiteral("Database %1 restored from backup %1_bck").arg(db)},
        {"DeleteBackup", QStringLiteral("Backup %1_bck deleted").arg(db)},
        {"DeleteBackup", QStringLiteral("No backup %1_bck to delete").arg(db)},
        {"RestoreFromBackup", QStringLiteral("Backup database %1_bck does not exist.  Original database left intact").arg(db)},
        {"CompactAndRepair", QStringLiteral("%1 compacted; the file as it was is kept as %1_bck").arg(db)},
    };
    for (const auto &[name, words] : steps) {
        const QString page = post(action(name, true));
        // The expected words go through HtmlText because they are searched for in the page's HTML,
        // and the path in them may hold characters that are escaped there.
        const qsizetype shown = page.indexOf(QStringLiteral("<p class='answer'><b>") + HtmlText(words) + QStringLiteral("</b></p>"));
        EXPECT_GE(shown, 0) << name << "\n" << page.toStdString();
        EXPECT_LT(shown, page.indexOf(QStringLiteral("name ='UpdateButton'"))) << name;
    }
}

// The removal says how many rows it took out, counted as the page's
// English words group digits.
TEST_F(DatabasePageTest, RecordRemovalSaysHowManyRowsWent)
{
    ctx.settings.DataCollectionInterval = QStringLiteral("1");
    // Forty days back is older than a limit of 30 days and younger than one of 60, which is what
    // separates the first two cases below.
    const QDateTime first(QDate::currentDate().addDays(-40), QTime(0, 0));
    {
        // One row a minute for 23 hours makes 1,380 rows. The transaction spares SQLite a commit
        // for each insert, and the block ends this session before the page is asked to work on the
        // table.
        dbaccess::Session s(spec());
        s.exec(QStringLiteral("DELETE FROM \"Temperature\""));
        s.begin();
        for (int m = 0; m < 23 * 60; ++m)
            s.exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", \"Outdoor\") VALUES (?, 1)"),
                   {first.addSecs(qint64(m) * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
        s.commit();
    }
    struct Case
    {
        const char *name, *firstDays, *lastDays, *widest;
        const char *answer; // "" : the rows that went
    };
    // The cases run on the same table, so each one sees what the one before left. The first takes
    // 50 rows from each of 23 hours, 23 * 50 = 1,150, and leaves 230; the second takes none, so
    // the third starts with those 230.
    const Case cases[] = {{"one row an hour: 50 of each 60 go", "30", "30", "60", "1,150 rows removed"},
                          {"nothing is old enough", "60", "60", "60", "0 rows removed"},
                          {"the general walk", "30", "180", "60", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be read before the post, since the third case gets its expected number from the
        // difference.
        const int before = rows();
        QMap<QString, QString> f = action("SelectivelyRemoveRecords", true);
        f.insert(QStringLiteral("WeedFirstDays"), QLatin1String(c.firstDays));
        f.insert(QStringLiteral("WeedLastDays"), QLatin1String(c.lastDays));
        f.insert(QStringLiteral("WeedMaxInterval"), QLatin1String(c.widest));
        const QString page = post(f);
        // The English locale is named outright so that the expected text has comma grouping, as in
        // 1,150, whatever locale the test machine uses.
        const QString answer = *c.answer ? QLatin1String(c.answer)
                                         : QLocale(QLocale::English).toString(before - rows()) + QStringLiteral(" rows removed");
        EXPECT_TRUE(page.contains(QStringLiteral("<p class='answer'><b>") + answer + QStringLiteral("</b></p>")))
            << answer.toStdString() << "\n" << page.toStdString();
    }
}

TEST_F(DatabasePageTest, SaveChecksNamesPathsAndServer)
{
    // The common start for the refusals: each round copies it and changes one field, so the
    // caption in the answer can be tied to that field.
    QMap<QString, QString> good{{QStringLiteral("UpdateButton"), QStringLiteral("Save Changes")},
                                {QStringLiteral("Database"), QStringLiteral("sensors.db")},
                                {QStringLiteral("TemperatureTable"), QStringLiteral("Temperature")},
                                {QStringLiteral("DateFieldName"), QStringLiteral("SampleDate")},
                                {QStringLiteral("TemperatureFieldPrefix"), QStringLiteral("R")},
                                {QStringLiteral("DatabaseName"), QStringLiteral("sensors.db")},
                                {QStringLiteral("ForecastTable"), QStringLiteral("Forecast")},
                                {QStringLiteral("WeedFirstDays"), QStringLiteral("30")},
                                {QStringLiteral("WeedLastDays"), QStringLiteral("180")},
                                {QStringLiteral("WeedMaxInterval"), QStringLiteral("60")}};
    const std::pair<const char *, const char *> bad[] = {
        {"TemperatureTable", "x;DROP"}, {"Database", "../../etc/passwd"}, {"DatabaseName", "/etc/passwd"},
        {"WeedFirstDays", "0"},         {"WeedLastDays", "1.5"},            {"SQLSource", "host;rm -rf"},
        {"DateFieldName", "Sample Date"}, {"WeedMaxInterval", "-5"}};
    for (const auto &[field, value] : bad) {
        QMap<QString, QString> f = good;
        // The index operator replaces a field the form has and adds one it lacks, such as
        // SQLSource.
        f[QLatin1String(field)] = QLatin1String(value);
        const QString html = post(f);
        // Nothing clears savedIni between rounds, so it has to stay empty throughout: one bad
        // field stops the other, unchanged fields from being written too.
        EXPECT_TRUE(host.savedIni.isEmpty()) << field;
        // The refusal names the field by its caption, not by its form key: for Database the text
        // is Sensor Database, as the last check below spells out.
        EXPECT_TRUE(html.contains(QStringLiteral("DatabaseUI Changes not accepted: ") + FieldCaption(QLatin1String(field)))) << field;
    }
    // The database name is the same as in the form above; with UseSQL added, that name becomes the
    // reason for the refusal.
    QMap<QString, QString> server = good;
    server.insert(QStringLiteral("UseSQL"), QStringLiteral("1"));
    server[QStringLiteral("Database")] = QStringLiteral("sensors.db"); // no file names on the server
    EXPECT_TRUE(post(server).contains(QStringLiteral("not accepted: Sensor Database")));
}

} // namespace
