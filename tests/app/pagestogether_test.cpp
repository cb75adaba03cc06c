// The demo root with a day of minute rows, on SQLite and on the PostgreSQL
// test server: five pages that read the history and the Sensors setup page
// asked at once, as people opening them together do. On the server a page
// that reads the history waits for the database, and the setup page asked
// meanwhile is served inside that wait: it must not wait for the page
// beneath it (which goes on only once the setup page has returned). When
// it did, every page of the burst took the ten seconds of the pending-
// request wait, the held history pages outlived their reads' bound
// ("busy") and later requests were refused 503, on a server that was not
// busy.
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/testdatabase.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using hosttest::runUntil;
using testdb::Provider;

namespace {

// The pages of one burst, in the order they are asked: the setup page comes
// once the first history page is out.
constexpr const char *kPages[] = {
    "/Temperature.asp",
    "/Temperature.asp?Page=trend",
    "/Temperature.asp?Page=sensor",
    "/Temperature.asp?Page=weather",
    "/Forecast.asp",
    "/Temperature.asp?Page=group",
};
constexpr int kRounds = 3;
// The people's bound is two seconds; the fault held every page ten. The
// test asserts well below the fault and well above a busy machine's
// slowest healthy answer.
constexpr qint64 kMostMs = 5000;

class PagesTogether : public servicetest::DemoProgramTest<testing::TestWithParam<Provider>>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo());
        if (IsSkipped())
            return;
        VORLANTA_SKIP_WITHOUT_SERVER(GetParam());
        if (GetParam() == Provider::PostgreSQL) {
            database = std::make_unique<testdb::TestDatabase>(Provider::PostgreSQL);
            servicetest::useServerDatabase(root, testdb::postgresSource(), database->name());
            // The forecast's tables in the same database.
            hosttest::writeFile(root + QStringLiteral("/Config/qdzForecast.ini"),
                                "[Forecast]\nDatabaseName=\"" + database->name().toUtf8() + "\"\n");
        }
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(runUntil([this] { return tableMade(); }, 120000)) << logTail();
        ASSERT_NO_FATAL_FAILURE(fillDay());
        // The plug-in's pages are there once its start-up has ended.
        ASSERT_TRUE(runUntil([this] { return hosttest::http(url(kPages[0])).status == 200; }, 120000)) << logTail();
    }
    // The test's own connection: its statements wait as long as they take.
    std::unique_ptr<dbaccess::Session> session() const
    {
        dbaccess::ConnectionSpec spec = database ? database->spec()
                                                 : dbaccess::ConnectionSpec::sqlite(
                                                       root + QStringLiteral("/Data/Vorlanta.mdb"), false);
        spec.answerDeadlineMs = 0;
        return std::make_unique<dbaccess::Session>(spec);
    }
    bool tableMade() const
    {
        try {
            return testdb::columnNames(*session(), QStringLiteral("Temperature")).size() > 1;
        } catch (const std::exception &) {
            return false; // the file or database is being made
        }
    }
    // A day of minute rows before the program's own, for the pages to read.
    void fillDay() const
    {
        auto s = session();
        QStringList names;
        QStringList values;
        for (const QString &c : testdb::columnNames(*s, QStringLiteral("Temperature"))) {
            if (c == QLatin1String("ID") || c == QLatin1String("SampleDate"))
                continue;
            names << QStringLiteral("\"%1\"").arg(c);
            values << QStringLiteral("20 + (n % 30) / 10.0");
        }
        ASSERT_FALSE(names.isEmpty());
        const QString when = database ? QStringLiteral("CAST(now() AS timestamp(0)) - n * interval '1 minute'")
                                      : QStringLiteral("datetime('now', 'localtime', '-' || n || ' minutes')");
        s->exec(QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 1440) "
                               "INSERT INTO \"Temperature\" (\"SampleDate\", %1) SELECT %2, %3 FROM g")
                    .arg(names.join(QStringLiteral(", ")), when, values.join(QStringLiteral(", "))));
    }

    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)); }

    std::unique_ptr<testdb::TestDatabase> database;
};

// One page asked, on a connection of its own, and when it answered.
struct PageAsked
{
    const char *path;
    QNetworkAccessManager nam;
    QNetworkReply *reply = nullptr;
    QElapsedTimer since;
    qint64 answeredMs = -1;
};

} // namespace

TEST_P(PagesTogether, HistoryPagesAndTheSensorsPageAskedAtOnceAnswerWithoutWaitingForOneAnother)
{
    // Each page alone first: the first answer of a page builds what later
    // ones reuse.
    QString alone;
    for (const char *path : kPages) {
        QElapsedTimer t;
        t.start();
        const hosttest::HttpResult r = hosttest::http(url(path));
        ASSERT_EQ(r.status, 200) << path;
        alone += QStringLiteral(" %1 %2 ms;").arg(QLatin1String(path)).arg(t.elapsed());
    }
    std::cout << "alone:" << alone.toStdString() << std::endl;

    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<PageAsked>> pages;
        for (const char *path : kPages) {
            auto p = std::make_unique<PageAsked>();
            p->path = path;
            p->since.start();
            p->reply = p->nam.get(QNetworkRequest(QUrl(url(path))));
            PageAsked *raw = p.get();
            QObject::connect(p->reply, &QNetworkReply::finished, [raw] { raw->answeredMs = raw->since.elapsed(); });
            pages.push_back(std::move(p));
        }
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(pages.cbegin(), pages.cend(), [](const auto &p) { return p->answeredMs >= 0; });
        }, 180000)) << "a page never answered";
        QString times;
        for (const auto &p : pages) {
            times += QStringLiteral(" %1 %2 ms;").arg(QLatin1String(p->path)).arg(p->answeredMs);
            EXPECT_EQ(p->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << p->path;
            EXPECT_LT(p->answeredMs, kMostMs) << p->path << " in round " << round;
            const QString body = QString::fromUtf8(p->reply->readAll());
            EXPECT_FALSE(body.contains(QLatin1String("The database is busy"))) << p->path;
        }
        std::cout << "round " << round << ":" << times.toStdString() << std::endl;
    }
    const QString text = log();
    EXPECT_FALSE(text.contains(QLatin1String("Timeout On Pending ASP Request"))) << logTail();
    EXPECT_FALSE(text.contains(QLatin1String("the page's time for its reads is over"))) << logTail();
    EXPECT_FALSE(text.contains(QLatin1String("too many requests wait to be served"))) << logTail();
    EXPECT_FALSE(text.contains(QLatin1String("Database busy"))) << logTail();
}

INSTANTIATE_TEST_SUITE_P(Providers, PagesTogether, testing::Values(Provider::SQLite, Provider::PostgreSQL),
                         testdb::paramName);
