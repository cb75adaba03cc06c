// The demo root on a PostgreSQL server whose reads take seconds (a row
// security policy that sleeps once per statement on each table the program
// reads, the program signed in as a role that is no superuser). The
// Display page is saved, and while the save waits on the server another
// browser asks a setup page, which is built inside the save's wait. Each
// save was applied and its page says "Saved"; the page built meanwhile says
// nothing of it. Before, the page built inside cleared the save's answer
// line, and the save answered its page with no word.
#include "demoprogram.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/browser.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using hosttest::runUntil;

namespace {

constexpr int kReadSeconds = 3;
constexpr char kRole[] = "savedanswer";
const QString kSaved = QStringLiteral("<p class='answer'><b>Saved</b></p>");

class SavedAnswer : public servicetest::DemoProgramTest<>
{
protected:
    SavedAnswer() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        if (browsertest::Browser::executable().isEmpty())
            GTEST_SKIP() << browsertest::Browser::missingMessage().toStdString();
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        useServerAs(QLatin1String(kRole));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(runUntil([this] { return tableMade(); }, 120000)) << logTail();
        const QString display = url(QStringLiteral("/Temperature.asp?Page=display"));
        ASSERT_TRUE(runUntil([&] { return hosttest::http(display).status == 200; }, 120000)) << logTail();
        // The demo's switch has its on/off table, which a save's settings
        // load reads.
        ASSERT_TRUE(runUntil([this] { return onOffTableMade(); }, 120000)) << logTail();
        slowReadsOfEveryTable();
    }

    bool onOffTableMade() const
    {
        return admin()
                   ->scalar(QStringLiteral("SELECT count(*) FROM information_schema.columns WHERE column_name = "
                                           "'Discrete'"))
                   ->toLongLong()
               > 0;
    }

    // Every table of the program's sleeps kReadSeconds over each read.
    void slowReadsOfEveryTable() const
    {
        auto s = admin();
        for (const dbaccess::Row &t :
             s->query(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public'"))) {
            const QString table = t[0].toString();
            s->exec(QStringLiteral("ALTER TABLE \"%1\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY")
                        .arg(table));
            s->exec(QStringLiteral("CREATE POLICY slow_read ON \"%1\" FOR SELECT USING "
                                   "((SELECT true FROM pg_sleep(%2)))")
                        .arg(table)
                        .arg(kReadSeconds));
            s->exec(QStringLiteral("CREATE POLICY rows_in ON \"%1\" FOR INSERT WITH CHECK (true)").arg(table));
        }
    }

    // A read of the program's is out on the server and sleeping.
    bool readOut() const
    {
        return admin()
                   ->scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND state = "
                                           "'active' AND query LIKE 'SELECT%'")
                                .arg(QLatin1String(kRole)))
                   ->toLongLong()
               > 0;
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
};

// One request over HTTP and when it answered.
struct Asked
{
    std::unique_ptr<QNetworkReply> reply;
    QElapsedTimer since;
    qint64 answeredMs = -1;
    QByteArray body;
};

std::unique_ptr<Asked> watch(QNetworkReply *reply)
{
    auto a = std::make_unique<Asked>();
    a->since.start();
    a->reply.reset(reply);
    Asked *raw = a.get();
    QObject::connect(reply, &QNetworkReply::finished, [raw] {
        raw->answeredMs = raw->since.elapsed();
        raw->body = raw->reply->readAll();
    });
    return a;
}

} // namespace

TEST_F(SavedAnswer, EveryAppliedDisplaySaveSaysSavedWhateverPageIsBuiltInsideItsWait)
{
    browsertest::Browser browser;
    ASSERT_TRUE(browser.start()) << browser.error().toStdString();
    ASSERT_TRUE(browser.navigate(url(QStringLiteral("/Temperature.asp?Page=display"))));
    ASSERT_TRUE(browser.waitFor("document.querySelector(\"input[name='UpdateButton']\") != null"));
    const QString action =
        browser.evaluate("document.querySelector(\"input[name='UpdateButton']\").form.action").toString();
    const QString form = browser
                             .evaluate("(() => { const b = document.querySelector(\"input[name='UpdateButton']\");"
                                       " return new URLSearchParams(new FormData(b.form, b)).toString(); })()")
                             .toString();
    ASSERT_TRUE(form.contains(QLatin1String("UserDefinedLabel0="))) << form.toStdString();

    QNetworkAccessManager nam;
    const char *pages[] = {"sensor", "interface", "database", "display", "files", "temp0x", "forecast"};
    for (const char *inside : pages) {
        SCOPED_TRACE(inside);
        // A change each time: the save is applied.
        QUrlQuery body(form);
        body.removeAllQueryItems(QStringLiteral("UserDefinedLabel0"));
        body.addQueryItem(QStringLiteral("UserDefinedLabel0"), QStringLiteral("Label-") + QLatin1String(inside));
        QNetworkRequest post{QUrl(action)};
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        const auto save = watch(nam.post(post, body.toString(QUrl::FullyEncoded).toUtf8()));
        ASSERT_TRUE(runUntil([&] { return readOut() || save->answeredMs >= 0; }, 120000)) << logTail();
        ASSERT_LT(save->answeredMs, 0) << "the save read nothing on the server";
        const QUrl asked(url(QStringLiteral("/Temperature.asp?Page=") + QLatin1String(inside)));
        const auto page = watch(nam.get(QNetworkRequest(asked)));
        ASSERT_TRUE(runUntil([&] { return save->answeredMs >= 0 && page->answeredMs >= 0; }, 120000)) << logTail();
        std::cout << inside << ": save answered in " << save->answeredMs << " ms, the page in " << page->answeredMs
                  << " ms" << std::endl;
        // The page was built inside the save's wait.
        EXPECT_LT(page->answeredMs, save->answeredMs);
        EXPECT_EQ(save->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        EXPECT_EQ(page->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const QString saved = QString::fromUtf8(save->body), shown = QString::fromUtf8(page->body);
        EXPECT_TRUE(saved.contains(kSaved)) << saved.left(3000).toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("class='answer'"))) << shown.left(3000).toStdString();
        // It was applied.
        EXPECT_TRUE(hosttest::readFile(root + QStringLiteral("/Config/Vorlanta.ini"))
                        .contains("UserDefinedLabel0=\"Label-" + QByteArray(inside) + "\""));
    }
}
