// The demo root on a PostgreSQL server whose history reads take seconds
// (a row security policy that sleeps once per statement on "Temperature",
// the program signed in as a role that is no superuser), its switch input
// turning every two seconds and polled four times a second. A trends page is asked, and while its read is
// on the server the Sensors page is saved as it was shown: the save is held
// behind the page, and its settings load primes each switch's last state
// while the switch's newest rows still wait for the row writer's turn. A
// reload that primed from the table (or the kept rows) alone made the next
// poll write the switch's current state again: an on/off row equal to the
// one before it, counting one switching too many.
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/browser.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using hosttest::runUntil;

namespace {

constexpr int kReadSeconds = 6;
constexpr char kRole[] = "heldsaver";
// Saves held behind a page; each primes the switch once.
constexpr int kHeldSaves = 4;

class HeldSave : public servicetest::DemoProgramTest<>
{
protected:
    HeldSave() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        if (browsertest::Browser::executable().isEmpty())
            GTEST_SKIP() << browsertest::Browser::missingMessage().toStdString();
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        useServerAs(QLatin1String(kRole));
        // Each change of the switch is a row taken within the last two seconds.
        ASSERT_NO_FATAL_FAILURE(pollDemoSwitchFast("square 0 1 4"));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(runUntil([this] { return tableMade(); }, 120000)) << logTail();
        fillDayOfMinuteRows();
        slowHistoryReads(kReadSeconds);
    }

    // A read of the program's is out on the server and sleeping: only the
    // history reads take more than a moment.
    bool historyRead() const
    {
        return admin()
                   ->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND state = "
                                           "'active' AND query NOT LIKE 'INSERT%' AND now() - query_start > "
                                           "interval '1 second'")
                                .arg(QLatin1String(kRole)))
                   ->toLongLong()
               > 0;
    }

    // The on/off values of each table that has them, in the order they
    // went in.
    QMap<QString, QList<int>> onOffRows() const
    {
        auto s = admin();
        QMap<QString, QList<int>> out;
        for (const dbaccess::Row &t : s->query(QStringLiteral(
                 "SELECT table_name FROM information_schema.columns WHERE column_name = 'Discrete'"))) {
            const QString table = t[0].toString();
            for (const dbaccess::Row &r :
                 s->query(QStringLiteral("SELECT \"Discrete\" FROM \"%1\" ORDER BY \"ID\"").arg(table)))
                out[table] << r[0].toInt();
        }
        return out;
    }

    qsizetype rowCount() const
    {
        qsizetype n = 0;
        for (const QList<int> &rows : onOffRows())
            n += rows.size();
        return n;
    }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
};

// The Sensors page's form as the browser sends it with its Save button,
// nothing changed: the body of an untouched save.
QByteArray untouchedSensorsSave(browsertest::Browser &browser, const QString &page)
{
    if (!browser.navigate(page) || !browser.waitFor("document.querySelector(\"input[name='Save']\") != null"))
        return QByteArray();
    return browser
        .evaluate("(() => { const b = document.querySelector(\"input[name='Save']\");"
                  " return new URLSearchParams(new FormData(b.form, b)).toString(); })()")
        .toString()
        .toUtf8();
}

} // namespace

TEST_F(HeldSave, AnUntouchedSaveHeldBehindASlowPageWritesNoSwitchStateTwice)
{
    browsertest::Browser browser;
    ASSERT_TRUE(browser.start()) << browser.error().toStdString();
    const QByteArray save = untouchedSensorsSave(browser, url(QStringLiteral("/Temperature.asp?Page=sensor")));
    ASSERT_TRUE(save.contains("Save=")) << save.constData();
    // The switch writes its rows before the saves begin.
    ASSERT_TRUE(runUntil([&] { return rowCount() >= 3; }, 120000)) << logTail();

    QNetworkAccessManager nam;
    for (int i = 0; i < kHeldSaves; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<QNetworkReply> page(nam.get(QNetworkRequest(QUrl(url(QStringLiteral("/Temperature.asp"))))));
        ASSERT_TRUE(runUntil([&] { return historyRead() || page->isFinished(); }, 60000)) << logTail();
        QNetworkRequest post{QUrl(url(QStringLiteral("/Temperature.asp?Page=sensor")))};
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        QElapsedTimer since;
        since.start();
        std::unique_ptr<QNetworkReply> saved(nam.post(post, save));
        qint64 savedMs = -1;
        QObject::connect(saved.get(), &QNetworkReply::finished, [&] { savedMs = since.elapsed(); });
        ASSERT_TRUE(runUntil([&] { return page->isFinished() && saved->isFinished(); }, 120000)) << logTail();
        EXPECT_EQ(saved->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        std::cout << "save " << i + 1 << " answered in " << savedMs << " ms, the page in " << since.elapsed()
                  << " ms" << std::endl;
    }
    // The polls after the last reload have written their rows.
    const qsizetype after = rowCount();
    ASSERT_TRUE(runUntil([&] { return rowCount() >= after + 3; }, 120000)) << logTail();

    const QMap<QString, QList<int>> rows = onOffRows();
    ASSERT_FALSE(rows.isEmpty());
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const QList<int> &values = it.value();
        std::cout << it.key().toStdString() << ": " << values.size() << " rows" << std::endl;
        for (qsizetype k = 1; k < values.size(); ++k)
            EXPECT_NE(values[k], values[k - 1]) << it.key().toStdString() << ": rows " << k << " and " << k + 1
                                                << " of " << values.size() << " are both " << values[k];
    }
}
