// The demo root with its history moved to a PostgreSQL server by editing
// Vorlanta.ini as the README says (UseSQL, SQLSource, Database), the
// forecast database left at its default "Vorlanta.mdb", a name the server
// has no database of and none could make. A Sensors page save adding a row
// makes the row's device and its column all the same, and so does its
// environment creation for a row added to the file by hand; the log says
// once that the forecast database is missing and cannot be made, naming
// its setting, and no refusal of the name ends the save's other steps.
#include "windowstandins.h"

#include "core/hostdevices.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/privatepostgres.h"
#include "web/framework/pagefakes.h"
#include "web/setup/sensorspage.h"
#include "support/sensorsform.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using hosttest::runUntil;

namespace {

class ServerForecastNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
        if (IsSkipped())
            return;
        root = StartedDemo::copyOfDemo(dir);
        ASSERT_NO_FATAL_FAILURE(beforeStart());
        servicetest::useServerDatabase(root, serviceSource());
        // A sensorless row added by hand: the environment creation of the
        // next settings save makes its device and its column.
        ASSERT_TRUE(editByRename(root + QStringLiteral("/Config/Vorlanta.ini"), "R20=\"t7C0000063B11A228,0,1\"",
                                 "R20=\"t7C0000063B11A228,0,1\"\nR45=\"tHand,0,1\""));
        host = std::make_unique<host::EmbeddedHost>(root);
        plugin = startPlugin(*host);
        // The start-up is over once its sensor table is on the server.
        ASSERT_TRUE(runUntil([this] { return !columns().isEmpty(); }, 120000)) << log().toStdString();
    }
    void TearDown() override
    {
        if (plugin)
            plugin->ShutdownIO();
        if (host)
            host->shutdown();
    }

    // What a case sets up on the server and in the files before the start.
    virtual void beforeStart() {}
    virtual QString serviceSource() const { return server->source(); }

    PluginContext &ctx() { return plugin->context(); }
    std::unique_ptr<dbaccess::Session> admin() const
    {
        auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors"));
        spec.answerDeadlineMs = 0;
        return std::make_unique<dbaccess::Session>(spec);
    }
    QStringList columns() const
    {
        QStringList names;
        for (const dbaccess::Row &c : admin()->query(QStringLiteral(
                 "SELECT column_name FROM information_schema.columns WHERE table_name = 'Temperature'")))
            names << c.at(0).toString();
        return names;
    }
    QString log() const { return QString::fromUtf8(hosttest::readFile(root + QStringLiteral("/Data/host.log"))); }
    QStringList logLines(const QString &containing) const
    {
        QStringList out;
        for (const QString &line : log().split(QLatin1Char('\n')))
            if (line.contains(containing))
                out << line;
        return out;
    }

    // The Sensors page: a view (no form), or a post of `form`.
    QString page(const sensorsform::Form &form = {})
    {
        // The file as it stands, an edit whose notice has not come included.
        host->GetIniSectionNow(QStringLiteral("Devices"), QStringLiteral("Vorlanta.ini"));
        FakeRequest rq;
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            rq.f(it.key(), it.value());
        FakeResponse rs;
        return StatusPage(ctx(), rq, rs);
    }
    // Views the page and saves it with a new sensorless row in its closing
    // row: the code, its name and its field.
    QString saveWithNewRow(const QString &code, const QString &name, const QString &field)
    {
        page();
        sensorsform::Form f = sensorsform::shown(ctx());
        const QString k = QString::number(ctx().setupPages.SensorTable->rows.last().Key);
        f[QStringLiteral("DeviceID") + k] = code;
        f[QStringLiteral("SensorName") + k] = name;
        f[QStringLiteral("SensorType") + k] = QStringLiteral("Temperature");
        f[QStringLiteral("Database") + k] = field;
        return page(f);
    }

    std::unique_ptr<PrivatePostgres> server;
    QTemporaryDir dir;
    QString root;
    std::unique_ptr<host::EmbeddedHost> host;
    std::unique_ptr<hspi> plugin;
};

// The answer line of a setup page ("Saved", or why not).
QString answerOf(const QString &html)
{
    static const QRegularExpression answer(QStringLiteral("<p class='answer'><b>(.*?)</b>"));
    return answer.match(html).captured(1);
}

TEST_F(ServerForecastNameTest, ASensorsPageSaveMakesTheNewRowsDeviceAndColumn)
{
    const QString html = saveWithNewRow(QStringLiteral("R40"), QStringLiteral("Porch Air"), QStringLiteral("tPorch"));
    ASSERT_EQ(answerOf(html), QStringLiteral("Saved")) << html.mid(html.indexOf(QStringLiteral("<p class")), 800).toStdString();
    // The new row, and the row added by hand.
    for (const auto &[code, field] : {std::pair{"R40", "tPorch"}, std::pair{"R45", "tHand"}}) {
        SCOPED_TRACE(code);
        EXPECT_NE(hsDeviceExists(ctx(), QLatin1String(code)), -1) << log().toStdString();
        EXPECT_TRUE(columns().contains(QLatin1String(field))) << columns().join(u',').toStdString();
    }
    EXPECT_EQ(logLines(QStringLiteral("Refused database name")), QStringList());
    EXPECT_EQ(logLines(QStringLiteral("CreateEnvironment")), QStringList());
    // One line for the forecast database, naming it, the server, why it
    // cannot be made and the setting that names it.
    const QStringList told = logLines(QStringLiteral("Vorlanta.mdb"));
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    for (const QString &part : {QStringLiteral("Forecast database Vorlanta.mdb does not exist on the PostgreSQL server ")
                                    + server->source(),
                                QStringLiteral("cannot be made there (a database name there has only letters, digits "
                                               "and underscore, at most 63 characters)"),
                                QStringLiteral("set Forecast Database on the Database setup page")})
        EXPECT_TRUE(told.first().contains(part)) << told.first().toStdString();
}

// The forecast database named "forecast", which the server does not have,
// and the service signing in with a role that may not create databases
// (no CREATEDB), the forecast collected or not. The start says so in one
// line naming the database, the server and the setting, with no driver
// text; a Sensors page save, whose environment creation tries to make it,
// says nothing more and still makes its row's device and column.
struct NotCreatableCase
{
    const char *name;
    bool useForecast;
};

class ForecastDatabaseNotCreatable : public ServerForecastNameTest,
                                     public ::testing::WithParamInterface<NotCreatableCase>
{
protected:
    void beforeStart() override
    {
        const auto a = admin();
        a->exec(QStringLiteral("CREATE ROLE plain LOGIN NOCREATEDB"));
        a->exec(QStringLiteral("ALTER DATABASE sensors OWNER TO plain"));
        hosttest::writeFile(root + QStringLiteral("/Config/qdzForecast.ini"), "[Forecast]\nDatabaseName=\"forecast\"\n");
        if (GetParam().useForecast) {
            const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
            QByteArray settings = hosttest::readFile(ini);
            settings.replace("[Temperature]\n", "[Temperature]\nUseForecast=\"True\"\n");
            hosttest::writeFile(ini, settings);
        }
    }
    QString serviceSource() const override
    {
        return QString(server->source()).replace(QStringLiteral("postgres@"), QStringLiteral("plain@"));
    }
    void expectToldOnce(const char *when)
    {
        SCOPED_TRACE(when);
        const QStringList told = logLines(QStringLiteral("database forecast "));
        ASSERT_EQ(told.size(), 1) << log().toStdString();
        for (const QString &part : {QStringLiteral("Forecast database forecast does not exist on the PostgreSQL "
                                                   "server ") + serviceSource(),
                                    QStringLiteral("cannot be made there (the role the service signs in with may "
                                                   "not create databases)"),
                                    QStringLiteral("set Forecast Database on the Database setup page")})
            EXPECT_TRUE(told.first().contains(part)) << told.first().toStdString();
        for (const char *driver : {"Unable to create query", "permission denied", "42501", "CreateEnvironment"})
            EXPECT_FALSE(log().contains(QLatin1String(driver))) << log().toStdString();
    }
};

TEST_P(ForecastDatabaseNotCreatable, IsToldOnceAtTheStartAndNotAgainAtSaves)
{
    ASSERT_TRUE(runUntil([this] { return !logLines(QStringLiteral("database forecast ")).isEmpty(); }, 60000))
        << "nothing said at the start:\n" << log().toStdString();
    expectToldOnce("the start");
    // A save adding a row, then one that changes nothing: each runs the
    // environment creation, which tries to make the forecast database.
    const QString html = saveWithNewRow(QStringLiteral("R40"), QStringLiteral("Porch Air"), QStringLiteral("tPorch"));
    ASSERT_EQ(answerOf(html), QStringLiteral("Saved")) << log().toStdString();
    EXPECT_NE(hsDeviceExists(ctx(), QStringLiteral("R40")), -1) << log().toStdString();
    EXPECT_TRUE(columns().contains(QStringLiteral("tPorch"))) << columns().join(u',').toStdString();
    expectToldOnce("a save adding a row");
    page();
    ASSERT_EQ(answerOf(page(sensorsform::shown(ctx()))), QStringLiteral("Saved")) << log().toStdString();
    expectToldOnce("a save changing nothing");
}

INSTANTIATE_TEST_SUITE_P(Cases, ForecastDatabaseNotCreatable,
                         ::testing::Values(NotCreatableCase{"ForecastNotCollected", false},
                                           NotCreatableCase{"ForecastCollected", true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
