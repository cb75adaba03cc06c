// The demo root with its history on a PostgreSQL server of the test's own
// and the forecast on beside it: a national-service forecast document
// dropped in as Data/VorlantaGetWeatherIn.txt, fetched every minute and
// written into the same database (the site's route is on, so a forecast document writes its
// row; the test moves the document's creation date on every minute, so
// every minute is a new issue time and a new row). The switch input turns
// for on/off rows. A year of history comes back to the Year page's chart
// in slowed batches: a row security policy whose function sleeps once per
// batch of a batched read (a cursor's FETCH; the statistics' aggregates
// are not slowed), and the program signs in as a role of the test's own,
// no superuser, so the policy applies to it. Year pages asked back to back
// meet the minute work: every page answers and the on/off rows go on.
// When the forecast's row made its call inside the page's wait and queued
// behind the page's read on a worker that waited for the page to take the
// next batch, the page never answered and every row stopped.
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/testdocuments.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using hosttest::readFile;
using hosttest::runUntil;

namespace {

// A year at one row every five minutes: the Year page's chart reads it in
// fourteen batches, so a minute tick that falls inside the read nearly
// always finds three or more batches still to come (the reading side holds
// two at most before it waits for the page to take one).
constexpr int kYearRows = 365 * 24 * 12;
// A batched read sleeps this long once every this many rows it passes (the
// program's batch): about once a batch, so the page's time is its read's.
constexpr double kSleepSeconds = 1.0;
constexpr int kRowsPerSleep = 8000;
// Pages are asked for this long: at least three minute ticks, each with a
// forecast row, fall inside the reads.
constexpr qint64 kAskingMs = 200000;
// The bounds people notice.
constexpr qint64 kPageMostMs = 90000;
constexpr qint64 kOnOffGapMostMs = 60000;
// The Year page with its line chart, as its form asks for it.
constexpr char kYearForm[] = "EndDate=Now&Period=Year&Group=Default&GraphStyle=Line&SelectOrUpdate=Draw";
// The program's role on the test's server: no superuser, so the policy
// applies to it.
constexpr char kRole[] = "yearreader";

class ForecastBesideYear : public servicetest::DemoProgramTest<>
{
protected:
    // A program held in a wait may never stop: it is killed.
    ForecastBesideYear() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        useServerAs(QLatin1String(kRole));
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));
        const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
        QByteArray settings = readFile(ini);
        settings.replace("[Temperature]\n", "[Temperature]\nUseForecast=\"True\"\nUseWeatherXMLSite=\"1\"\n");
        hosttest::writeFile(ini, settings);
        // The forecast's table in the same database, fetched every minute.
        // Every address it may fetch is this machine's, on a port nothing
        // listens on: no name is looked up, no fetch waits on a network.
        hosttest::writeFile(root + QStringLiteral("/Config/qdzForecast.ini"),
                            "[Forecast]\nDatabaseName=\"sensors\"\nForecastUpdateInterval=\"1\"\nForecastRetry=\"0\"\n"
                            "RadarURL=\"http://127.0.0.1:1/radar.gif\"\nBigRadarURL=\"http://127.0.0.1:1/loop.gif\"\n"
                            "ForecastSite=\"http://127.0.0.1:1\"\nObservationSite=\"http://127.0.0.1:1\"\n");
        forecastDocument = testDocument(QStringLiteral("nws_dwml_byday/sgf_3day_2014-02-26.xml"));
        ASSERT_TRUE(forecastDocument.contains(kIssued));
        QDir().mkpath(root + QStringLiteral("/Data"));
        ASSERT_TRUE(issueForecast());

        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(runUntil([this] { return tableMade(); }, 120000)) << logTail();
        ASSERT_NO_FATAL_FAILURE(fillYear());
        slowBatches();
    }

    // In time order up to now, as the program adds them: the Year page's
    // window ends at the coming hour and reads the table's newest row for
    // its "Now".
    void fillYear() const
    {
        auto s = admin();
        const QStringList names = readingColumns();
        const QStringList values(names.size(), QStringLiteral("2000 + (g % 30) * 10"));
        ASSERT_FALSE(names.isEmpty());
        s->exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", %1) SELECT localtimestamp(0) - (%3 + 1 - g) * "
                               "interval '5 minutes', %2 FROM generate_series(1, %3) g")
                    .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")))
                    .arg(kYearRows));
    }
    // A read of the table in batches (a cursor's FETCH) sleeps at every
    // kRowsPerSleep-th row it passes; single statements (the statistics'
    // aggregates, the program's own rows going in) are not slowed.
    void slowBatches() const
    {
        auto s = admin();
        s->exec(QStringLiteral("CREATE FUNCTION slow_batch(id bigint) RETURNS boolean LANGUAGE plpgsql VOLATILE AS "
                               "$$ BEGIN IF id % %1 = 0 AND current_query() LIKE 'FETCH%' THEN PERFORM pg_sleep(%2); "
                               "END IF; RETURN true; END $$")
                    .arg(kRowsPerSleep)
                    .arg(kSleepSeconds));
        s->exec(QStringLiteral("ALTER TABLE \"Temperature\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY"));
        s->exec(QStringLiteral("CREATE POLICY slow_read ON \"Temperature\" FOR SELECT USING (slow_batch(\"ID\"))"));
        s->exec(QStringLiteral("CREATE POLICY rows_in ON \"Temperature\" FOR INSERT WITH CHECK (true)"));
    }
    // The forecast document issued this minute, put in place whole; false
    // when it could not be written. Unchanged within the minute.
    bool issueForecast()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString minute = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:00"));
        if (minute == issuedMinute)
            return true;
        QByteArray text = forecastDocument;
        text.replace(kIssued, minute.toLatin1());
        QSaveFile f(root + QStringLiteral("/Data/VorlantaGetWeatherIn.txt"));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
            return false;
        issuedMinute = minute;
        return true;
    }
    // On/off rows in the database: every row of every table with a Discrete
    // column; -1 when the server does not answer.
    qint64 onOffRows() const
    {
        try {
            auto s = admin();
            qint64 n = 0;
            for (const dbaccess::Row &t : s->query(QStringLiteral(
                     "SELECT table_name FROM information_schema.columns WHERE column_name = 'Discrete'")))
                n += s->scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t[0].toString()))->toLongLong();
            return n;
        } catch (const std::exception &) {
            return -1;
        }
    }
    // Rows of the forecast table; 0 before it is made, -1 when the server
    // does not answer.
    qint64 forecastRows() const
    {
        try {
            auto s = admin();
            const QVariant name = s->scalar(QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                                                           "lower(table_name) = 'forecast'"))
                                      .value_or(QVariant());
            if (name.isNull())
                return 0;
            return s->scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(name.toString()))->toLongLong();
        } catch (const std::exception &) {
            return -1;
        }
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/Temperature.asp").arg(port); }

    static constexpr char kIssued[] = "2014-02-26T21:46:51Z";
    QByteArray forecastDocument;
    QString issuedMinute;
};

} // namespace

TEST_F(ForecastBesideYear, YearPagesReadInSlowedBatchesBackToBackAnswerAndOnOffRowsGoOn)
{
    QNetworkAccessManager nam;
    QElapsedTimer asking;
    asking.start();
    QElapsedTimer sinceNewRow;
    sinceNewRow.start();
    qint64 rows = onOffRows();
    const qint64 forecastsBefore = forecastRows();
    qint64 longestGapMs = 0;
    int pagesAnswered = 0;
    bool stuck = false;
    QByteArray firstPage;
    // Checked between every step of the waits below; the forecast document
    // is issued anew as each minute begins.
    QElapsedTimer sinceLook;
    sinceLook.start();
    auto lookAtRows = [&] {
        if (sinceLook.elapsed() < 2000)
            return false;
        sinceLook.restart();
        EXPECT_TRUE(issueForecast());
        const qint64 now = onOffRows();
        if (now > rows) {
            rows = now;
            sinceNewRow.restart();
        }
        longestGapMs = std::max(longestGapMs, sinceNewRow.elapsed());
        return longestGapMs > kOnOffGapMostMs;
    };
    while (asking.elapsed() < kAskingMs && !stuck) {
        QElapsedTimer since;
        since.start();
        QNetworkRequest request{QUrl(url())};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        std::unique_ptr<QNetworkReply> reply(nam.post(request, QByteArray(kYearForm)));
        bool answered = false;
        QObject::connect(reply.get(), &QNetworkReply::finished, [&] { answered = true; });
        runUntil([&] { return answered || since.elapsed() > kPageMostMs || lookAtRows(); }, kPageMostMs + 30000);
        if (!answered) {
            ADD_FAILURE() << "a Year page asked " << asking.elapsed() / 1000 << " s in did not answer within "
                          << since.elapsed() / 1000 << " s";
            stuck = true;
            break;
        }
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        if (firstPage.isEmpty())
            firstPage = reply->readAll();
        ++pagesAnswered;
        std::cout << "page " << pagesAnswered << " in " << since.elapsed() << " ms" << std::endl;
        if (lookAtRows())
            break;
    }
    EXPECT_LE(longestGapMs, kOnOffGapMostMs) << "no new on/off row for " << longestGapMs / 1000 << " s";
    EXPECT_GE(pagesAnswered, 2);
    // The pages read the year (its lowest value, far below the demo's, is
    // shown), and the forecast wrote its rows meanwhile: else the test
    // showed nothing.
    EXPECT_TRUE(firstPage.contains("<option selected value='Year'>")) << firstPage.right(2000).toStdString();
    EXPECT_FALSE(firstPage.contains("No data for this period.")) << firstPage.right(2000).toStdString();
    EXPECT_TRUE(firstPage.contains(">20.0<")) << firstPage.right(2000).toStdString();
    const qint64 forecasts = forecastRows();
    std::cout << pagesAnswered << " pages, forecast rows " << forecastsBefore << " -> " << forecasts
              << ", longest on/off gap " << longestGapMs << " ms" << std::endl;
    EXPECT_GE(forecasts - forecastsBefore, 2);
    EXPECT_FALSE(log().contains(QLatin1String("the page's time for its reads is over"))) << logTail();
}
