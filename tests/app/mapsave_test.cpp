// The sensor map saved from the setup window and from the Sensors page on
// the running service (the demo root on the embedded host, its SQLite
// sensor database on disk): a field the file maps to two codes is put right
// without moving either device's history, every way out the window's note
// offers works, a field added by hand while the window is open is not
// written twice, and an untouched save keeps what the file holds and the
// counts the service counted.
#include "windowstandins.h"

#include "core/plugincontext.h"
#include "core/services/databaseservices.h"
#include "database/databaseconnection.h"
#include "database/sensortables.h"
#include "platform/database/catalog.h"
#include "platform/database/dialect.h"
#include "platform/database/session.h"
#include "database/rowsinturn.h"
#include "sensors/readings.h"
#include "ui/setup/setupform.h"
#include "ui/setup/setupwindow.h"
#include "web/framework/pagefakes.h"
#include "web/setup/sensorrecordset.h"
#include "web/setup/sensorspage.h"
#include "support/sensorsform.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

using hosttest::readFile;
using testdb::Provider;

namespace {

QString q(const char *s) { return QString::fromLatin1(s); }

// The demo bus's boiler thermometer, R20 in the demo's file.
const QString kBoilerKey = q("7C0000063B11A228");

// A started demo whose Vorlanta.ini was given `seed` (from, to) first.
class SeededDemo
{
public:
    // On PostgreSQL the history (and the forecast's tables) go to a test
    // database of the test server.
    explicit SeededDemo(const QList<std::pair<QByteArray, QByteArray>> &seed, Provider provider = Provider::SQLite)
        : root(StartedDemo::copyOfDemo(dir))
        , ini(root + QStringLiteral("/Config/Vorlanta.ini"))
    {
        for (const auto &[from, to] : seed)
            EXPECT_TRUE(editByRename(ini, from, to)) << from.constData();
        if (provider == Provider::PostgreSQL) {
            server = std::make_unique<testdb::TestDatabase>(Provider::PostgreSQL);
            servicetest::useServerDatabase(root, testdb::postgresSource(), server->name());
            hosttest::writeFile(root + QStringLiteral("/Config/qdzForecast.ini"),
                                "[Forecast]\nDatabaseName=\"" + server->name().toUtf8() + "\"\n");
        }
        host = std::make_unique<host::EmbeddedHost>(root);
        plugin = startPlugin(*host);
    }
    ~SeededDemo()
    {
        plugin->ShutdownIO();
        host->shutdown();
    }

    // The service stopped and started again on the same root.
    void restart()
    {
        plugin->ShutdownIO();
        host->shutdown();
        plugin.reset();
        host = std::make_unique<host::EmbeddedHost>(root);
        plugin = startPlugin(*host);
    }

    PluginContext &ctx() { return plugin->context(); }
    QString text() const { return QString::fromUtf8(readFile(ini)); }

    std::unique_ptr<SetupWindow> open()
    {
        auto window = std::make_unique<SetupWindow>(ctx(), windowSeams(ctx(), prompter), custom);
        window->load();
        EXPECT_TRUE(window->loadComplete());
        return window;
    }

    // The Sensors page: a view (no form), or a post of `form`.
    QString page(const QMap<QString, QString> &form = {})
    {
        // The file as it stands, an edit whose notice has not come included.
        host->GetIniSectionNow(q("Devices"), q("Vorlanta.ini"));
        FakeRequest rq;
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            rq.f(it.key(), it.value());
        FakeResponse rs;
        return StatusPage(ctx(), rq, rs);
    }
    // The page's form as the last view showed it, saved as shown.
    QMap<QString, QString> shownForm() { return sensorsform::shown(ctx()); }
    // The number of the page's row of a code (a device row) or sensor key.
    QString pageRow(const QString &codeOrKey)
    {
        for (const websetup::SensorRow &r : ctx().setupPages.SensorTable->rows)
            if (r.SensorID.compare(codeOrKey, Qt::CaseInsensitive) == 0
                || websetup::UnescapeDeviceID(r.DeviceID).compare(codeOrKey, Qt::CaseInsensitive) == 0)
                return QString::number(r.Key);
        ADD_FAILURE() << "no page row " << codeOrKey.toStdString();
        return QString();
    }

    // The test's own connection, once the server has answered (a loaded
    // machine's server answers late), its statements waiting as long as
    // they take.
    dbaccess::Session database()
    {
        dbaccess::ConnectionSpec spec = vorlanta::db::SensorDatabase(ctx());
        if (server) {
            EXPECT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx()), spec));
        }
        spec.answerDeadlineMs = 0;
        return dbaccess::Session(spec);
    }

    std::shared_ptr<QuietPrompter> prompter = std::make_shared<QuietPrompter>();

private:
    QTemporaryDir dir;

public:
    const QString root;
    const QString ini;
    std::unique_ptr<testdb::TestDatabase> server; // dropped after the service's stop
    std::unique_ptr<host::EmbeddedHost> host;
    std::unique_ptr<hspi> plugin;
    std::array<QColor, 16> custom;
};

// The window's row that shows `code`; -1 when none does.
int windowRow(SetupForm &form, const QString &code)
{
    for (int i = 0; i < 98; ++i)
        if (form.text(member("VirtualDeviceId", i)).compare(code, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The answer line of a setup page ("Saved", or why not).
QString answerOf(const QString &html)
{
    static const QRegularExpression answer(QStringLiteral("<p class='answer'><b>(.*?)</b>"));
    return answer.match(html).captured(1);
}

// The lines of a section of the file.
QStringList sectionLines(const QString &text, const QString &section)
{
    QStringList out;
    bool in = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            in = line.trimmed() == QLatin1Char('[') + section + QLatin1Char(']');
        else if (in && !line.trimmed().isEmpty() && !line.startsWith(QLatin1Char(';')))
            out << line;
    }
    return out;
}

enum class Where { Window, SensorsPage };

std::string whereName(Where w) { return w == Where::Window ? "Window" : "SensorsPage"; }

// A field (or an on/off table) the file maps to two codes at the start.
struct SharedName
{
    const char *name;
    QList<std::pair<QByteArray, QByteArray>> seed;
    const char *keeps;   // the code that keeps the shared name
    const char *gives;   // the code given another name
    const char *shared;  // the shared column or table
    const char *newName; // the name given
    bool table;
};

const QList<SharedName> &sharedNames()
{
    static const QList<SharedName> cases{
        {"column",
         {{"R20=\"t7C0000063B11A228,0,1\"", "R20=\"t7C0000063B11A228,0,1\"\nR29=\"t7C0000063B11A228,0,1\""}},
         "R20", "R29", "t7C0000063B11A228", "tR29own", false},
        {"relayTable",
         {{"R20=\"t7C0000063B11A228,0,1\"", "R20=\"t7C0000063B11A228,0,1\"\nS70=\"Pump,12,1\"\nS71=\"Pump,12,1\""}},
         "S70", "S71", "Pump", "PumpTwo", true},
    };
    return cases;
}

class SharedNameTest : public ::testing::TestWithParam<std::tuple<int, Where>>
{
};

// A row of the kept code's history, put in before the mend, stays in its
// column (or table); the code given another name gets a new, empty one.
TEST_P(SharedNameTest, TheOtherCodesHistoryStaysWhereItIs)
{
    const SharedName &c = sharedNames().at(std::get<0>(GetParam()));
    const Where where = std::get<1>(GetParam());
    SeededDemo demo(c.seed);
    PluginContext &ctx = demo.ctx();
    const QVariant marked = dbaccess::Dialect::dateValue(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    const QString date = ctx.settings.DateFieldName;
    {
        if (c.table)
            CreateDiscreteTables(ctx); // made at its first write otherwise
        dbaccess::Session s = demo.database();
        const auto table = dbaccess::Catalog(s).findTable(c.table ? q(c.shared) : ctx.settings.TemperatureTable,
                                                          Qt::CaseInsensitive);
        ASSERT_TRUE(table) << c.shared;
        if (c.table)
            s.insertRow(*table, {date, q("Discrete")}, {marked, 1});
        else
            s.insertRow(*table, {date, q(c.shared)}, {marked, 4242});
    }
    if (where == Where::Window) {
        auto window = demo.open();
        const int row = windowRow(window->form(), q(c.gives));
        ASSERT_GE(row, 0);
        window->form().setText(member("DatabaseId", row), q(c.newName));
        window->update();
        EXPECT_EQ(window->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
    } else {
        demo.page();
        QMap<QString, QString> f = demo.shownForm();
        f[q("Database") + demo.pageRow(q(c.gives))] = q(c.newName);
        const QString answer = answerOf(demo.page(f));
        EXPECT_TRUE(answer.startsWith(q("Saved"))) << answer.toStdString();
    }
    const QString text = demo.text();
    EXPECT_TRUE(sectionLines(text, q("Database")).contains(q(c.keeps) + q("=\"") + q(c.shared) + q(",")
                                                             + (c.table ? q("12") : q("0")) + q(",1\"")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(q(c.gives) + q("=\"") + q(c.newName) + q(","))) << text.toStdString();
    dbaccess::Session s = demo.database();
    dbaccess::Catalog catalog(s);
    // A column's values in the rows of a table dated as the marked row.
    const auto atMarked = [&](const QString &column, const QString &table) {
        return s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                           .arg(dbaccess::Dialect::quote(column), dbaccess::Dialect::quote(table),
                                dbaccess::Dialect::quote(date)),
                       {marked});
    };
    if (c.table) {
        const auto kept = catalog.findTable(q(c.shared), Qt::CaseInsensitive);
        ASSERT_TRUE(kept) << "the kept code's table was renamed away: " << catalog.tables().join(',').toStdString();
        EXPECT_EQ(atMarked(q("Discrete"), *kept).size(), 1) << "the kept code's history left its table";
        const auto given = catalog.findTable(q(c.newName), Qt::CaseInsensitive);
        if (given) {
            EXPECT_TRUE(s.query(QStringLiteral("SELECT * FROM %1").arg(dbaccess::Dialect::quote(*given))).isEmpty())
                << "the kept code's history moved to the other code's table";
        }
    } else {
        const QString table = *catalog.findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        const auto columns = catalog.columns(table);
        const auto kept = dbaccess::Catalog::findIn(columns, q(c.shared), Qt::CaseInsensitive);
        ASSERT_TRUE(kept) << "the kept code's column was renamed away";
        const auto rows = atMarked(kept->name, table);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.value(0).value(0).toInt(), 4242) << "the kept code's history left its column";
        const auto given = dbaccess::Catalog::findIn(columns, q(c.newName), Qt::CaseInsensitive);
        ASSERT_TRUE(given) << "the new field has no column";
        EXPECT_TRUE(atMarked(given->name, table).value(0).value(0).isNull()) << "the kept code's history shows under the other code";
    }
}

INSTANTIATE_TEST_SUITE_P(Mends, SharedNameTest,
                         ::testing::Combine(::testing::Range(0, 2), ::testing::Values(Where::Window, Where::SensorsPage)),
                         [](const auto &info) {
                             return std::string(sharedNames().at(std::get<0>(info.param)).name) + "_"
                                    + whereName(std::get<1>(info.param));
                         });

// The boiler R20, whose device wrote the history of its field, and a code
// added by hand naming the same field (after R20's entry in the file, or
// before it; sorting after R20 or before it), both given new names in one
// save: the history goes to R20's new column and the other code's new one
// is empty, whatever the codes' order, in the window and on the Sensors
// page alike, and the window's note says R20 keeps it.
struct GiveUpCase
{
    const char *name;
    QByteArray databaseSection; // R20's entry and the added one, in file order
    const char *added;
};

const QList<GiveUpCase> &giveUpCases()
{
    static const QList<GiveUpCase> cases{
        {"R29after", "R20=\"t7C0000063B11A228,0,1\"\nR29=\"t7C0000063B11A228,0,1\"", "R29"},
        {"R10after", "R20=\"t7C0000063B11A228,0,1\"\nR10=\"t7C0000063B11A228,0,1\"", "R10"},
        {"R10before", "R10=\"t7C0000063B11A228,0,1\"\nR20=\"t7C0000063B11A228,0,1\"", "R10"},
    };
    return cases;
}

class BothGiveUpTest : public ::testing::TestWithParam<std::tuple<int, Where, Provider>>
{
};

TEST_P(BothGiveUpTest, TheHistoryGoesWithTheCodeWhoseDeviceWroteIt)
{
    const GiveUpCase &c = giveUpCases().at(std::get<0>(GetParam()));
    const Where where = std::get<1>(GetParam());
    VORLANTA_SKIP_WITHOUT_SERVER(std::get<2>(GetParam()));
    SeededDemo demo({{"R20=\"t7C0000063B11A228,0,1\"", c.databaseSection}}, std::get<2>(GetParam()));
    PluginContext &ctx = demo.ctx();
    const QVariant marked = dbaccess::Dialect::dateValue(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    const QString date = ctx.settings.DateFieldName;
    {
        dbaccess::Session s = demo.database();
        const auto table = dbaccess::Catalog(s).findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        ASSERT_TRUE(table);
        s.insertRow(*table, {date, q("t7C0000063B11A228")}, {marked, 4242});
    }
    const QString boilerNew = q("tBoilerOwn"), addedNew = q("tAddedOwn");
    if (where == Where::Window) {
        auto window = demo.open();
        const QString told = window->form().text(QLatin1String(kUpdateAnswer));
        EXPECT_TRUE(told.contains(q("given up by every row, its history goes with R20, whose device wrote it")))
            << told.toStdString();
        const int boiler = windowRow(window->form(), q("R20"));
        const int added = windowRow(window->form(), q(c.added));
        ASSERT_GE(boiler, 0);
        ASSERT_GE(added, 0);
        window->form().setText(member("DatabaseId", boiler), boilerNew);
        window->form().setText(member("DatabaseId", added), addedNew);
        window->update();
        EXPECT_EQ(window->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
    } else {
        demo.page();
        QMap<QString, QString> f = demo.shownForm();
        f[q("Database") + demo.pageRow(q("R20"))] = boilerNew;
        f[q("Database") + demo.pageRow(q(c.added))] = addedNew;
        const QString answer = answerOf(demo.page(f));
        EXPECT_TRUE(answer.startsWith(q("Saved"))) << answer.toStdString();
    }
    const QString text = demo.text();
    EXPECT_TRUE(text.contains(q("R20=\"") + boilerNew + q(","))) << text.toStdString();
    EXPECT_TRUE(text.contains(q(c.added) + q("=\"") + addedNew + q(","))) << text.toStdString();
    dbaccess::Session s = demo.database();
    dbaccess::Catalog catalog(s);
    const QString table = *catalog.findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
    const auto columns = catalog.columns(table);
    const auto atMarked = [&](const QString &column) {
        const auto found = dbaccess::Catalog::findIn(columns, column, Qt::CaseInsensitive);
        EXPECT_TRUE(found) << "no column " << column.toStdString();
        return !found ? QVariant()
                      : s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(dbaccess::Dialect::quote(found->name), dbaccess::Dialect::quote(table),
                                         dbaccess::Dialect::quote(date)),
                                {marked})
                            .value(0)
                            .value(0);
    };
    EXPECT_EQ(atMarked(boilerNew).toInt(), 4242) << "R20's history did not go with R20";
    EXPECT_TRUE(atMarked(addedNew).isNull()) << "R20's history shows under " << c.added;
}

INSTANTIATE_TEST_SUITE_P(Saves, BothGiveUpTest,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Values(Where::Window, Where::SensorsPage),
                                            ::testing::Values(Provider::SQLite, Provider::PostgreSQL)),
                         [](const auto &info) {
                             return std::string(giveUpCases().at(std::get<0>(info.param)).name) + "_"
                                    + whereName(std::get<1>(info.param)) + "_"
                                    + (std::get<2>(info.param) == Provider::SQLite ? "SQLite" : "PostgreSQL");
                         });

// The value of `column` in the newest row of the sensor table (any letter
// case of the name); invalid when there is no such column or row.
QVariant newestValue(dbaccess::Session &s, const PluginContext &ctx, const QString &column)
{
    dbaccess::Catalog catalog(s);
    const auto table = catalog.findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
    if (!table)
        return QVariant();
    const auto found = dbaccess::Catalog::findIn(catalog.columns(*table), column, Qt::CaseInsensitive);
    if (!found)
        return QVariant();
    const QString date = dbaccess::Dialect::quote(ctx.settings.DateFieldName);
    const auto rows = s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = (SELECT MAX(%3) FROM %2)")
                                  .arg(dbaccess::Dialect::quote(found->name), dbaccess::Dialect::quote(*table), date));
    return rows.isEmpty() ? QVariant() : rows.constFirst().value(0);
}

// The minute work once the start has checked the database and the device
// `code` has shown a reading of this run: a row.
void writeRowOnceRead(SeededDemo &demo, const QString &code)
{
    PluginContext &ctx = demo.ctx();
    ASSERT_TRUE(hosttest::runUntil([&] { return !ctx.database.StartUpHold && ReadSinceStart(ctx, code); }, 120000))
        << code.toStdString() << " was not read";
    // The first minute work after a start stores no row.
    if (ctx.database.SkipNextLog)
        ctx.services.database->Log_Temperature();
    ctx.services.database->Log_Temperature();
    // A server's row is written in its turn.
    EXPECT_TRUE(hosttest::runUntil([&] { return !RowsInTurn(ctx); }, 120000)) << "the row was not written";
}

// A code added by hand on the boiler's field, on a line before R20's or
// after it, at a start and at a restart (when the added code has a device
// of its own, made at the start before): the minute rows hold the boiler's
// reading, never the added code's NULL.
struct BesideTheBoilerCase
{
    const char *name;
    QByteArray databaseSection; // R20's entry and the added one, in file order
};

const QList<BesideTheBoilerCase> &besideTheBoilerCases()
{
    static const QList<BesideTheBoilerCase> cases{
        {"R10before", "R10=\"t7C0000063B11A228,0,1\"\nR20=\"t7C0000063B11A228,0,1\""},
        {"R10after", "R20=\"t7C0000063B11A228,0,1\"\nR10=\"t7C0000063B11A228,0,1\""},
        {"R29before", "R29=\"t7C0000063B11A228,0,1\"\nR20=\"t7C0000063B11A228,0,1\""},
    };
    return cases;
}

std::string providerName(Provider p) { return p == Provider::SQLite ? "SQLite" : "PostgreSQL"; }

class BesideTheBoilerTest : public ::testing::TestWithParam<std::tuple<int, Provider>>
{
};

TEST_P(BesideTheBoilerTest, MinuteRowsHoldTheBoilersReading)
{
    VORLANTA_SKIP_WITHOUT_SERVER(std::get<1>(GetParam()));
    SeededDemo demo({{"R20=\"t7C0000063B11A228,0,1\"", besideTheBoilerCases().at(std::get<0>(GetParam())).databaseSection}},
                    std::get<1>(GetParam()));
    for (const char *run : {"start", "restart"}) {
        SCOPED_TRACE(run);
        if (QByteArray(run) == "restart")
            demo.restart();
        writeRowOnceRead(demo, q("R20"));
        dbaccess::Session s = demo.database();
        const QVariant stored = newestValue(s, demo.ctx(), q("t7C0000063B11A228"));
        EXPECT_TRUE(stored.isValid()) << "no row";
        EXPECT_FALSE(stored.isNull()) << "the boiler's column holds NULL";
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, BesideTheBoilerTest,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Values(Provider::SQLite, Provider::PostgreSQL)),
                         [](const auto &info) {
                             return std::string(besideTheBoilerCases().at(std::get<0>(info.param)).name) + "_"
                                    + providerName(std::get<1>(info.param));
                         });

// The boiler R20 and a code added by hand on its field (R29); R20's row
// emptied in the window or on the Sensors page, or "Delete Sensor" answered
// Yes there: "Saved", and the bus registers the boiler again. It gets a
// field no other code maps, its readings are stored there, the boiler's
// history goes with its code, and it stays with it when both rows then
// give their fields up.
struct BoilerGoesCase
{
    const char *name;
    Where where;
    bool deleted; // "Delete Sensor" chosen, else the code emptied
};

const QList<BoilerGoesCase> &boilerGoesCases()
{
    static const QList<BoilerGoesCase> cases{
        {"WindowEmptied", Where::Window, false},
        {"PageEmptied", Where::SensorsPage, false},
        {"PageDeleted", Where::SensorsPage, true},
    };
    return cases;
}

class BoilerBackTest : public ::testing::TestWithParam<std::tuple<int, Provider>>
{
};

TEST_P(BoilerBackTest, GetsAFieldOfItsOwnWithItsHistory)
{
    const QString shared = q("t7C0000063B11A228");
    const BoilerGoesCase &c = boilerGoesCases().at(std::get<0>(GetParam()));
    const Where where = c.where;
    VORLANTA_SKIP_WITHOUT_SERVER(std::get<1>(GetParam()));
    SeededDemo demo(
        {{"R20=\"t7C0000063B11A228,0,1\"", QByteArray("R20=\"t7C0000063B11A228,0,1\"\nR29=\"t7C0000063B11A228,0,1\"")}},
        std::get<1>(GetParam()));
    PluginContext &ctx = demo.ctx();
    const QVariant marked = dbaccess::Dialect::dateValue(QDateTime(QDate(2020, 1, 2), QTime(3, 4)));
    const QString date = ctx.settings.DateFieldName;
    {
        dbaccess::Session s = demo.database();
        const auto table = dbaccess::Catalog(s).findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        ASSERT_TRUE(table);
        s.insertRow(*table, {date, shared}, {marked, 4242});
    }
    // Each code given its field, in one save, where the test runs.
    const auto save = [&](const QList<std::pair<QString, QString>> &fields, const char *column) {
        if (where == Where::Window) {
            auto window = demo.open();
            for (const auto &[code, field] : fields) {
                const int row = windowRow(window->form(), code);
                ASSERT_GE(row, 0) << code.toStdString();
                window->form().setText(member(column == std::string("code") ? "VirtualDeviceId" : "DatabaseId", row), field);
            }
            window->update();
            EXPECT_EQ(window->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
        } else {
            demo.page();
            QMap<QString, QString> f = demo.shownForm();
            for (const auto &[code, field] : fields)
                f[(column == std::string("code") ? q("DeviceID") : q("Database")) + demo.pageRow(code)] = field;
            const QString answer = answerOf(demo.page(f));
            EXPECT_TRUE(answer.startsWith(q("Saved"))) << answer.toStdString();
        }
    };
    if (c.deleted) {
        demo.page();
        QMap<QString, QString> f = demo.shownForm();
        f[q("SensorType") + demo.pageRow(q("R20"))] = q("Delete Sensor");
        EXPECT_TRUE(demo.page(f).contains(q("name='ConfirmDelete'")));
        f[q("ConfirmDelete")] = q("Yes, delete");
        const QString answer = answerOf(demo.page(f));
        EXPECT_TRUE(answer.startsWith(q("Saved"))) << answer.toStdString();
    } else {
        save({{q("R20"), QString()}}, "code");
    }
    const auto boilerCode = [&] {
        const int slot = slotOf(ctx.sensors.SensorList, kBoilerKey);
        return slot < 0 ? QString() : ctx.sensors.SensorList.SerialDeviceCode.value(slot);
    };
    ASSERT_TRUE(hosttest::runUntil([&] { return !boilerCode().isEmpty(); }, 120000)) << "the boiler was not registered again";
    const QString code = boilerCode();
    // Every field of the file mapped once; the boiler's is its own.
    const QString text = demo.text();
    QHash<QString, QStringList> codesOf;
    QString boilerField;
    for (const QString &line : sectionLines(text, q("Database"))) {
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        const QString field = line.section(QLatin1Char('='), 1).remove(QLatin1Char('"')).section(QLatin1Char(','), 0, 0);
        codesOf[field.toUpper()] << key;
        if (key.compare(code, Qt::CaseInsensitive) == 0)
            boilerField = field;
    }
    ASSERT_FALSE(boilerField.isEmpty()) << text.toStdString();
    for (auto it = codesOf.cbegin(); it != codesOf.cend(); ++it)
        EXPECT_EQ(it->size(), 1) << it.key().toStdString() << " is mapped to " << it->join(',').toStdString() << "\n"
                                 << text.toStdString();
    // The history moves with the sensor table's columns, once the waits
    // have returned.
    EXPECT_TRUE(hosttest::runUntil([&] { return ctx.database.HistoryMoves.isEmpty(); }, 120000));
    writeRowOnceRead(demo, code);
    dbaccess::Session s = demo.database();
    EXPECT_FALSE(newestValue(s, ctx, boilerField).isNull()) << "the boiler's readings are not stored";
    const auto atMarked = [&](const QString &column) {
        dbaccess::Catalog catalog(s);
        const QString table = *catalog.findTable(ctx.settings.TemperatureTable, Qt::CaseInsensitive);
        const auto found = dbaccess::Catalog::findIn(catalog.columns(table), column, Qt::CaseInsensitive);
        return !found ? QVariant()
                      : s.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(dbaccess::Dialect::quote(found->name), dbaccess::Dialect::quote(table),
                                         dbaccess::Dialect::quote(date)),
                                {marked})
                            .value(0)
                            .value(0);
    };
    EXPECT_EQ(atMarked(boilerField).toInt(), 4242) << "the boiler's history is not under its code";
    EXPECT_TRUE(atMarked(shared).isNull()) << "the boiler's history is under R29";
    save({{code, q("tBoilerOwn")}, {q("R29"), q("tAddedOwn")}}, "field");
    EXPECT_EQ(atMarked(q("tBoilerOwn")).toInt(), 4242) << "the boiler's history did not go with its code";
    EXPECT_TRUE(atMarked(q("tAddedOwn")).isNull()) << "the boiler's history went with R29";
}

INSTANTIATE_TEST_SUITE_P(Saves, BoilerBackTest,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Values(Provider::SQLite, Provider::PostgreSQL)),
                         [](const auto &info) {
                             return std::string(boilerGoesCases().at(std::get<0>(info.param)).name) + "_"
                                    + providerName(std::get<1>(info.param));
                         });

// The other way out the note offers: the row emptied in the window, any
// code (a relay's S70 to S99 too). The note names the tab the rows are on
// and the column by its heading; the entry leaves the file, and the next
// opening tells nothing.
class EmptiedRowTest : public ::testing::TestWithParam<int>
{
};

TEST_P(EmptiedRowTest, TakesItsEntryOutAndTheNoteSaysWhere)
{
    const SharedName &c = sharedNames().at(GetParam());
    SeededDemo demo(c.seed);
    auto window = demo.open();
    const QString told = window->form().text(QLatin1String(kUpdateAnswer));
    const QString tab = c.table ? q("Discrete (1)") : q("Analog (1)");
    EXPECT_TRUE(told.contains(q(c.shared) + q(" is mapped to ") + q(c.keeps) + q(" and ") + q(c.gives)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(q("on the ") + tab + q(" tab"))) << told.toStdString();
    EXPECT_TRUE(told.contains(c.table ? q("another Database Table") : q("another Database Field"))) << told.toStdString();
    const int row = windowRow(window->form(), q(c.gives));
    ASSERT_GE(row, 0);
    window->form().setText(member("VirtualDeviceId", row), QString());
    window->update();
    EXPECT_EQ(window->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
    const QString text = demo.text();
    for (const QString &line : sectionLines(text, q("Database")))
        EXPECT_FALSE(line.startsWith(q(c.gives) + q("="))) << text.toStdString();
    EXPECT_TRUE(text.contains(q(c.keeps) + q("=\"") + q(c.shared) + q(","))) << text.toStdString();
    auto again = demo.open();
    EXPECT_FALSE(again->form().visible(QLatin1String(kUpdateAnswer)))
        << again->form().text(QLatin1String(kUpdateAnswer)).toStdString();
    again->cancel();
}

INSTANTIATE_TEST_SUITE_P(Codes, EmptiedRowTest, ::testing::Range(0, 2),
                         [](const auto &info) { return std::string(sharedNames().at(info.param).name); });

// A field added to the file by hand while the window is open, then given
// to a row in the window: the Update refuses, naming both codes, and
// writes the field once.
TEST(WindowHandAddedField, GivenToARowIsRefusedAndNamed)
{
    SeededDemo demo({});
    auto window = demo.open();
    ASSERT_TRUE(editByRename(demo.ini, "R20=\"t7C0000063B11A228,0,1\"",
                             "R20=\"t7C0000063B11A228,0,1\"\nR30=\"tByHand,0,1\""));
    const int row = windowRow(window->form(), q("R20"));
    ASSERT_GE(row, 0);
    window->form().setText(member("DatabaseId", row), q("tByHand"));
    window->update();
    const QString said = demo.prompter->said.join('\n') + window->closingAnswer();
    EXPECT_NE(window->closingAnswer(), q("Saved"));
    EXPECT_TRUE(said.contains(q("tByHand is mapped to R20 and R30"))) << said.toStdString();
    const QString text = demo.text();
    int uses = 0;
    for (const QString &line : sectionLines(text, q("Database")))
        uses += line.contains(q("\"tByHand,")) ? 1 : 0;
    EXPECT_EQ(uses, 1) << text.toStdString();
}

// A thermometer of the demo bus that the file does not know: the service
// registers it at its first poll.
const QString kFoundThisRun = q("3A0000054A913C28");
const QString kInTheFile = q("7C0000063B11A228");

// An untouched save sets no running count back, for a sensor found in
// this run as for one the file held at the start.
class UntouchedCountsTest : public ::testing::TestWithParam<Where>
{
};

TEST_P(UntouchedCountsTest, EverySensorKeepsItsRunningCount)
{
    SeededDemo demo({});
    PluginContext &ctx = demo.ctx();
    ASSERT_TRUE(hosttest::runUntil([&] { return slotOf(ctx.sensors.SensorList, kFoundThisRun) >= 0; }, 120000))
        << "the demo bus's thermometer was not registered";
    if (GetParam() == Where::Window) {
        auto window = demo.open(); // writes the counts so far
        for (const QString &key : {kFoundThisRun, kInTheFile})
            ctx.sensors.SensorList.SensorErrors[slotOf(ctx.sensors.SensorList, key)] = 14;
        window->update();
        EXPECT_EQ(window->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
    } else {
        for (const QString &key : {kFoundThisRun, kInTheFile})
            ctx.sensors.SensorList.SensorErrors[slotOf(ctx.sensors.SensorList, key)] = 14;
        for (int save = 1; save <= 2; ++save) {
            demo.page();
            const QString answer = answerOf(demo.page(demo.shownForm()));
            EXPECT_TRUE(answer.startsWith(q("Saved"))) << answer.toStdString();
        }
    }
    for (const QString &key : {kFoundThisRun, kInTheFile}) {
        const int slot = slotOf(ctx.sensors.SensorList, key);
        ASSERT_GE(slot, 0) << key.toStdString();
        EXPECT_GE(ctx.sensors.SensorList.SensorErrors[slot], 14) << key.toStdString() << ": the count was set back";
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, UntouchedCountsTest, ::testing::Values(Where::Window, Where::SensorsPage),
                         [](const auto &info) { return whereName(info.param); });

// A barometer whose [Devices] key letter was edited by hand to "H" while
// [Database] still gives it the barometer's type, and a calibration typed
// into [Cals] for R20, whose sensor has a row: an untouched save keeps both
// lines, and the sensor entries beside them, byte for byte.
class UntouchedHandLinesTest : public ::testing::TestWithParam<Where>
{
};

TEST_P(UntouchedHandLinesTest, AreKeptByteForByte)
{
    SeededDemo demo({{"BE00000012A5C305Y=\"R21,97,,0,0\"",
                      "BE00000012A5C305Y=\"R21,97,,0,0\"\n26AA000000000001B=\"R42,97,,0,0\""},
                     {"R20=\"t7C0000063B11A228,0,1\"", "R20=\"t7C0000063B11A228,0,1\"\nR42=\"tBaro,8,1\""}});
    // The rules' own first writes (the window's) settle first.
    if (GetParam() == Where::Window) {
        auto first = demo.open();
        first->update();
        ASSERT_EQ(first->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
    } else {
        demo.page();
        ASSERT_TRUE(answerOf(demo.page(demo.shownForm())).startsWith(q("Saved")));
    }
    ASSERT_TRUE(editByRename(demo.ini, "26AA000000000001B=", "26AA000000000001H="));
    ASSERT_TRUE(editByRename(demo.ini, "[Group]\n", "[Cals]\nR20=\"10\"\n[Group]\n"));
    const QString before = demo.text();
    if (GetParam() == Where::Window) {
        auto window = demo.open();
        const QString told = window->form().text(QLatin1String(kUpdateAnswer));
        EXPECT_TRUE(told.contains(q("Sensor 26AA000000000001H: its type letter H"))) << told.toStdString();
        window->update();
        EXPECT_EQ(window->closingAnswer(), q("Saved")) << demo.prompter->said.join('\n').toStdString();
    } else {
        demo.page();
        const QString answer = answerOf(demo.page(demo.shownForm()));
        EXPECT_TRUE(answer.startsWith(q("Saved"))) << answer.toStdString();
    }
    const QString after = demo.text();
    // The error counts are the service's own field of a [Devices] entry.
    const auto withoutCounts = [](QStringList lines) {
        static const QRegularExpression count(QStringLiteral("^(.*,)\\d*(,\\d*\"?)$"));
        for (QString &line : lines)
            line.replace(count, QStringLiteral("\\1n\\2"));
        return lines;
    };
    for (const char *section : {"Devices", "Cals", "Database"})
        EXPECT_EQ(withoutCounts(sectionLines(after, q(section))), withoutCounts(sectionLines(before, q(section))))
            << section << "\nbefore:\n" << before.toStdString() << "\nafter:\n" << after.toStdString();
    EXPECT_TRUE(after.contains(q("\n26AA000000000001H=\"R42,97,,"))) << after.toStdString();
    EXPECT_TRUE(sectionLines(after, q("Cals")).contains(q("R20=\"10\""))) << after.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Saves, UntouchedHandLinesTest, ::testing::Values(Where::Window, Where::SensorsPage),
                         [](const auto &info) { return whereName(info.param); });

} // namespace
