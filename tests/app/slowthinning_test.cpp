// The demo root on a PostgreSQL server where every statement that reads the
// sensor table takes 8 s (a row security policy that sleeps once per
// statement; the program signs in as a role that is no superuser, which the
// policy applies to): the thinning's DELETEs are such statements, and the
// server reports their backend active all the while. Three days of minute
// rows older than a day wait to be thinned, one DELETE per run of IDs. The
// switch input turns every two seconds, polled four times a second, so
// on/off rows are taken all the time.
// - The thinning started on the Database page is cut at its bound, and the
//   page and the log say how long it ran and how many rows went (as many as
//   the table lost); a Year page asked while it runs answers within its own
//   bound, and on/off rows reach their table while it runs.
// - A thinning whose backend is ended on the server (pg_terminate_backend)
//   is told as that, not as a database that stopped answering.
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using hosttest::runUntil;

namespace {

constexpr int kReadSeconds = 8;
constexpr char kRole[] = "thinner";
// The thinning's form: rows older than a day thinned to one per 30 minutes
// (the texts of the two day counts differ, so the general walk runs).
constexpr char kThinningForm[] = "SelectivelyRemoveRecords=pressed&ConfirmDatabaseAction=1&WeedFirstDays=1&"
                                 "WeedLastDays=4&WeedMaxInterval=30&clientinput=yes";
// The Year page with its line chart, as its form asks for it.
constexpr char kYearForm[] = "EndDate=Now&Period=Year&Group=Default&GraphStyle=Line&SelectOrUpdate=Draw";
// The bounds as the README gives them: a thinning is cut 20 s after its
// start, and a statement out then ends within one answer deadline (5 s)
// and the 2 s grace of its cancel; a history page answers within 30 s of
// its request.
constexpr double kThinningMostSeconds = 27.0;
constexpr qint64 kPageMostMs = 30000;
// What HTTP and a loaded machine add to the program's own time.
constexpr qint64 kAnswerSlackMs = 10000;

class SlowThinning : public servicetest::DemoProgramTest<>
{
protected:
    SlowThinning() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        useServerAs(QLatin1String(kRole));
        // Each change of the switch is a row taken within the last two seconds.
        ASSERT_NO_FATAL_FAILURE(pollDemoSwitchFast("square 0 1 4"));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(runUntil([this] { return tableMade(); }, 120000)) << logTail();
        fillOldMinuteRows();
        fillDayOfMinuteRows();
        ASSERT_TRUE(runUntil([this] {
            return hosttest::http(url("/Temperature.asp")).status == 200;
        }, 120000)) << logTail();
        // The switch writes its rows before the thinning begins.
        ASSERT_TRUE(runUntil([this] { return onOffRows() >= 2; }, 120000)) << logTail();
        slowHistoryReads(kReadSeconds);
        // Its DELETEs read the table too: slowed alike.
        admin()->exec(QStringLiteral("CREATE POLICY rows_out ON \"Temperature\" FOR DELETE USING (true)"));
    }

    // Three days of minute rows in time order, as the program writes them,
    // the newest a day and an hour old.
    void fillOldMinuteRows() const
    {
        const QStringList names = readingColumns();
        const QStringList values(names.size(), QStringLiteral("20 + (g % 30) / 10.0"));
        admin()->exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", %1) SELECT localtimestamp(0) - "
                                     "interval '25 hours' - (4319 - g) * interval '1 minute', %2 FROM "
                                     "generate_series(0, 4319) g")
                          .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    }

    // Rows old enough to be thinned.
    qint64 oldRows() const
    {
        return admin()
            ->scalar(QStringLiteral("SELECT count(*) FROM \"Temperature\" WHERE \"SampleDate\" < localtimestamp - "
                                    "interval '1 day'"))
            ->toLongLong();
    }

    qint64 onOffRows() const
    {
        auto s = admin();
        qint64 n = 0;
        for (const dbaccess::Row &t :
             s->query(QStringLiteral("SELECT table_name FROM information_schema.columns WHERE column_name = 'Discrete'")))
            n += s->scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t[0].toString()))->toLongLong();
        return n;
    }

    // The backend of the thinning's DELETE while one is out on the server
    // and sleeping, once the thinning's read of the old rows has returned
    // (its busy line is in the log): the driver may show the DELETE as the
    // EXECUTE of its prepared statement, and the program's other reads of
    // the table sleep alike. 0 when none is.
    qint64 deleteOut() const
    {
        if (!log().contains(QLatin1String("on a statement (SELECT \"ID\"")))
            return 0;
        return admin()
            ->scalar(QStringLiteral("SELECT coalesce(max(pid), 0) FROM pg_stat_activity WHERE usename = '%1' AND "
                                    "state = 'active' AND wait_event = 'PgSleep' AND query NOT LIKE 'FETCH%' AND "
                                    "query NOT LIKE 'DECLARE%' AND query NOT LIKE 'SELECT%'")
                         .arg(QLatin1String(kRole)))
            ->toLongLong();
    }

    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    }

    std::unique_ptr<QNetworkReply> post(QNetworkAccessManager &nam, const char *path, const char *form) const
    {
        QNetworkRequest request{QUrl(url(path))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        return std::unique_ptr<QNetworkReply>(nam.post(request, QByteArray(form)));
    }
};

// The answer line of the Database page.
QString answerLine(const QString &page)
{
    static const QRegularExpression line(QStringLiteral("<p class='(?:answer|refusal)'><b>([^<]*)</b>"));
    const auto m = line.match(page);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

// Before, the thinning ran one 8 s DELETE after the other for as long as the
// server worked on them (over half an hour for these rows), the Year page
// waited behind it past its bound, and no on/off row went in meanwhile.
TEST_F(SlowThinning, AThinningIsCutAtItsBoundWhileAYearPageAnswersAndOnOffRowsGoIn)
{
    const qint64 oldBefore = oldRows();
    QNetworkAccessManager nam;
    QElapsedTimer thinningAsked;
    thinningAsked.start();
    const std::unique_ptr<QNetworkReply> thinning = post(nam, "/Temperature.asp?Page=database", kThinningForm);
    qint64 thinningMs = -1;
    QObject::connect(thinning.get(), &QNetworkReply::finished, [&] { thinningMs = thinningAsked.elapsed(); });

    ASSERT_TRUE(runUntil([&] { return deleteOut() > 0 || thinning->isFinished(); }, 60000)) << logTail();
    ASSERT_FALSE(thinning->isFinished()) << answerLine(QString::fromUtf8(thinning->readAll())).toStdString();
    const qint64 onOffAtStart = onOffRows();
    QElapsedTimer yearAsked;
    yearAsked.start();
    const std::unique_ptr<QNetworkReply> year = post(nam, "/Temperature.asp", kYearForm);
    qint64 yearMs = -1;
    QObject::connect(year.get(), &QNetworkReply::finished, [&] { yearMs = yearAsked.elapsed(); });

    qint64 onOffDuring = onOffAtStart;
    const bool ended = runUntil([&] {
        if (!thinning->isFinished())
            onOffDuring = std::max(onOffDuring, onOffRows());
        return thinning->isFinished() && year->isFinished();
    }, 150000);
    std::cout << "thinning answered in " << thinningMs << " ms, the Year page in " << yearMs << " ms; on/off rows "
              << onOffAtStart << " -> " << onOffDuring << " while it ran" << std::endl;
    ASSERT_TRUE(ended) << "the thinning answered after " << thinningMs << " ms, the Year page after " << yearMs
                       << " ms\n"
                       << logTail();
    EXPECT_GT(onOffDuring, onOffAtStart) << "no on/off row went in while the thinning ran";

    // The log says how long it ran, by the program's own clock, and what
    // went; the page says the same.
    const QString text = log();
    static const QRegularExpression cut(
        QStringLiteral("Record thinning stopped after ([0-9.]+) s, the most it may take: ([0-9,]+) rows? removed"));
    const auto m = cut.match(text);
    ASSERT_TRUE(m.hasMatch()) << logTail();
    EXPECT_LE(m.captured(1).toDouble(), kThinningMostSeconds) << logTail();
    EXPECT_EQ(text.count(QLatin1String("Record thinning stopped")), 1) << logTail();
    const qint64 removed = QLocale(QLocale::English).toLongLong(m.captured(2));
    EXPECT_EQ(oldRows(), oldBefore - removed);
    EXPECT_LT(thinningMs, qint64(kThinningMostSeconds * 1000) + kAnswerSlackMs);
    const QString answer = answerLine(QString::fromUtf8(thinning->readAll()));
    EXPECT_TRUE(answer.contains(QStringLiteral("stopped after"))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(m.captured(2) + QStringLiteral(" row"))) << answer.toStdString();

    EXPECT_EQ(year->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_LT(yearMs, kPageMostMs + kAnswerSlackMs);
    EXPECT_FALSE(text.contains(QLatin1String("not answering"))) << logTail();
}

// Before, the log said the database was not answering, with the server's
// CONTEXT lines, and the page that it stopped answering during the
// thinning: it answered throughout.
TEST_F(SlowThinning, AThinningWhoseBackendIsEndedOnTheServerIsToldSo)
{
    const qint64 oldBefore = oldRows();
    QNetworkAccessManager nam;
    const std::unique_ptr<QNetworkReply> thinning = post(nam, "/Temperature.asp?Page=database", kThinningForm);
    qint64 pid = 0;
    ASSERT_TRUE(runUntil([&] { return (pid = deleteOut()) > 0 || thinning->isFinished(); }, 60000)) << logTail();
    ASSERT_FALSE(thinning->isFinished()) << answerLine(QString::fromUtf8(thinning->readAll())).toStdString();
    ASSERT_TRUE(admin()->scalar(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid))->toBool());
    ASSERT_TRUE(runUntil([&] { return thinning->isFinished(); }, 120000)) << logTail();

    const QString answer = answerLine(QString::fromUtf8(thinning->readAll()));
    EXPECT_TRUE(answer.contains(QStringLiteral("the server ended its connection"))) << answer.toStdString();
    EXPECT_FALSE(answer.contains(QStringLiteral("stopped answering"))) << answer.toStdString();
    const QString text = log();
    static const QRegularExpression ended(
        QStringLiteral("Record thinning stopped after [0-9.]+ s: the server ended its connection \\(terminating "
                       "connection due to administrator command\\); ([0-9,]+) rows? removed"));
    const auto m = ended.match(text);
    ASSERT_TRUE(m.hasMatch()) << logTail();
    EXPECT_EQ(oldRows(), oldBefore - QLocale(QLocale::English).toLongLong(m.captured(1)));
    EXPECT_FALSE(text.contains(QLatin1String("not answering"))) << logTail();
    EXPECT_FALSE(text.contains(QLatin1String("CONTEXT"))) << logTail();
}
