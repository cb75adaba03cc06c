// A database call made inside another call's wait (a timer, the minute
// work, a page served meanwhile) is its own caller's: it goes on as long as
// its own patience allows, never under the patience or the bound of the
// call it waits in. Before, a forecast row written while a page waited for
// its reads failed "the page's time for its reads is over", and a routine
// row written inside a thinning's wait was waited for as long as the server
// worked on it.
#include "core/databasecallwait.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "platform/database/connectionpool.h"
#include "platform/database/errorkind.h"
#include "platform/database/session.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

using dbaccess::Patience;

struct InnerCase
{
    const char *name;
    // The patience of the outer caller, and how long ago (s) it was asked
    // for: a page asked long ago is past its bound.
    Patience outer;
    int outerAskedSecondsAgo;
    // What the inner call runs, and whether it comes back with its answer
    // (otherwise it is given up as busy at its own deadline).
    const char *sql;
    bool answered;
};

class InnerCall : public testing::TestWithParam<InnerCase>
{
protected:
    void SetUp() override
    {
        if (!testdb::postgresConfigured())
            GTEST_SKIP() << "no PostgreSQL server (VORLANTA_PG_HOST)";
        InstallDatabaseCallWait(ctx, pool);
        spec = dbaccess::ConnectionSpec::postgres(testdb::postgresSource(), QStringLiteral("postgres"));
        // Long enough for a healthy server on a busy machine, shorter than
        // the inner call's slow statement.
        spec.answerDeadlineMs = 3000;
        spec.pool = &pool;
        pool.greet(spec);
        QDeadlineTimer deadline(120000);
        while (!pool.answers(spec)) {
            ASSERT_FALSE(deadline.hasExpired()) << "the server did not answer";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Runs `inner` from a timer inside a wait that serves the loop, as the
    // outer caller's wait for its own call does.
    void insideAWait(const std::function<void()> &inner)
    {
        QEventLoop loop;
        const LoopWait counted(ctx, [&loop] { loop.quit(); });
        QTimer::singleShot(0, &loop, [&] {
            inner();
            loop.quit();
        });
        loop.exec();
    }

    PluginContext ctx;
    dbaccess::ConnectionPool pool;
    dbaccess::ConnectionSpec spec;
};

} // namespace

TEST_P(InnerCall, KeepsItsOwnPatienceNotThatOfTheCallItRunsInside)
{
    const InnerCase &c = GetParam();
    const long long askedNs = dbaccess::MonotonicNowNs() - c.outerAskedSecondsAgo * 1000000000LL;
    const dbaccess::ServerPatience outer(pool, c.outer, askedNs);
    std::optional<QVariant> value;
    QString failure;
    QString failureCode;
    insideAWait([&] {
        try {
            dbaccess::Session s(spec);
            value = s.scalar(QString::fromLatin1(c.sql));
        } catch (const platform::DatabaseError &e) {
            failure = QString::fromUtf8(e.what());
            failureCode = e.nativeCode();
        }
    });
    if (c.answered) {
        EXPECT_TRUE(value.has_value()) << failure.toStdString();
    } else {
        EXPECT_FALSE(value.has_value()) << "the inner call was waited for to its end";
        EXPECT_EQ(failureCode, QLatin1String(dbaccess::BusyCancelled)) << failure.toStdString();
    }
    // The outer caller's own calls still have its patience: a page past its
    // bound reads no more.
    if (c.outer == Patience::PageRead) {
        dbaccess::Session s(spec);
        EXPECT_THROW(s.scalar(QStringLiteral("SELECT 1")), platform::DatabaseError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patience, InnerCall,
    testing::Values(InnerCase{"RowInsideAPagePastItsBound", Patience::PageRead, 600, "SELECT 1", true},
                    InnerCase{"SlowRowInsideUserWorkIsGivenUpAtItsDeadline", Patience::UserWork, 0,
                              "SELECT 7 FROM pg_sleep(8)", false}),
    [](const testing::TestParamInfo<InnerCase> &info) { return std::string(info.param.name); });
