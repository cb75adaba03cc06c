// The demo root with its history moved to a PostgreSQL server by editing
// Vorlanta.ini (UseSQL, SQLSource and Database), the forecast database
// left at its default "Vorlanta.mdb", which the server does not have. The
// Weather and Forecast pages, loaded again and again, say that the forecast
// database is missing, naming it and where to set it, never that the
// database is busy; the log has one line for it and no outage (no "not
// answering", no "answers again", no rows kept).
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"

#include <QStringList>
#include <gtest/gtest.h>

using hosttest::runUntil;

namespace {

class MissingForecastDatabase : public servicetest::DemoProgramTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        servicetest::useServerDatabase(root, server->source());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        // The start-up is over once the sensor table is on the server and
        // the plug-in's pages answer.
        ASSERT_TRUE(runUntil([this] {
            auto spec = dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors"));
            spec.answerDeadlineMs = 0;
            return dbaccess::Session(spec).scalar(QStringLiteral("SELECT to_regclass('\"Temperature\"') IS NOT NULL"))->toBool()
                   && page(QStringLiteral("/Temperature.asp")).status == 200;
        }, 120000)) << log().toStdString();
    }
    hosttest::HttpResult page(const QString &path) const
    {
        return hosttest::http(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    }
    QStringList logLines(const QString &containing) const
    {
        QStringList out;
        for (const QString &line : log().split(QLatin1Char('\n')))
            if (line.contains(containing))
                out << line;
        return out;
    }
};

} // namespace

TEST_F(MissingForecastDatabase, TheWeatherPagesSayItIsMissingAndTheLogSaysItOnce)
{
    // Each page twice, as a person reloading it would.
    for (const QString &path : {QStringLiteral("/Temperature.asp?Page=weather"), QStringLiteral("/Forecast.asp"),
                                QStringLiteral("/Temperature.asp?Page=weather"), QStringLiteral("/Forecast.asp")}) {
        SCOPED_TRACE(path.toStdString());
        const hosttest::HttpResult r = page(path);
        ASSERT_EQ(r.status, 200);
        const QString html = QString::fromUtf8(r.body);
        EXPECT_FALSE(html.contains(QStringLiteral("The database is busy"))) << html.left(3000).toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("The forecast database Vorlanta.mdb is missing")))
            << html.left(3000).toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("Forecast Database on the Database setup page")));
        // The page itself is there around the line.
        EXPECT_TRUE(html.contains(QStringLiteral("5 Day Forecast")));
    }
    const QStringList told = logLines(QStringLiteral("Vorlanta.mdb"));
    ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("Forecast database Vorlanta.mdb does not exist on the PostgreSQL "
                                                      "server ")
                                      + server->source()))
        << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("set Forecast Database on the Database setup page")))
        << told.first().toStdString();
    for (const char *outage : {"not answering", "answers again", "rows are kept", "Database busy"})
        EXPECT_TRUE(logLines(QLatin1String(outage)).isEmpty()) << outage;
}
