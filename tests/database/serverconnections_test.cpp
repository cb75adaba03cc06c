// Sessions on a server database reuse the connection the session before
// them left (a page opens one per chart): one backend serves them one after
// the other; two sessions open at once have two; a connection the server
// ended (a restart) or left inside a transaction is never handed out.
#include "database/databaseconnection.h"
#include "dbfixture.h"
#include "platform/database/connectionpool.h"
#include "support/privatepostgres.h"

namespace {

class ServerConnections : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
        if (IsSkipped())
            return;
        host = std::make_unique<FakeHost>(appDir.path());
        wireContext(ctx, *host);
        ctx.settings.UseDatabase = true;
        ctx.settings.UseSQL = true;
        ctx.settings.SQLSource = server->source();
        ctx.settings.Database = QStringLiteral("sensors");
        ASSERT_TRUE(testdb::awaitServer(vorlanta::db::ServerConnections(ctx), vorlanta::db::SensorDatabase(ctx)));
    }

    qint64 backend(dbaccess::Session &s) { return s.scalar(QStringLiteral("SELECT pg_backend_pid()"))->toLongLong(); }
    qint64 backend()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        return backend(s);
    }

    QTemporaryDir appDir;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
};

} // namespace

TEST_F(ServerConnections, OneSessionAfterAnotherUsesOneConnectionAndTwoAtOnceUseTwo)
{
    const qint64 first = backend();
    EXPECT_EQ(backend(), first);
    EXPECT_EQ(backend(), first);
    {
        dbaccess::Session a(vorlanta::db::SensorDatabase(ctx));
        dbaccess::Session b(vorlanta::db::SensorDatabase(ctx));
        const qint64 pa = backend(a);
        const qint64 pb = backend(b);
        EXPECT_NE(pa, pb);
        EXPECT_TRUE(pa == first || pb == first);
    }
    // Both went back: two sessions at once now open nothing new.
    EXPECT_EQ(vorlanta::db::ServerConnections(ctx).idleCount(), 2);
}

TEST_F(ServerConnections, AConnectionTheServerEndedOrLeftInATransactionIsNotHandedOut)
{
    const qint64 first = backend();
    // The server restarts: the kept connection is dead; the next session
    // gets a working one, not a failure.
    ASSERT_TRUE(server->stop()) << server->error().toStdString();
    ASSERT_TRUE(server->start()) << server->error().toStdString();
    qint64 afterRestart = 0;
    ASSERT_NO_THROW(afterRestart = backend());
    EXPECT_NE(afterRestart, first);

    // A session that ends inside a transaction of its own leaves nothing
    // for the next one to run inside.
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx));
        s.exec(QStringLiteral("CREATE TABLE t (v integer)"));
        s.exec(QStringLiteral("BEGIN"));
        s.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    }
    dbaccess::Session next(vorlanta::db::SensorDatabase(ctx));
    EXPECT_EQ(next.scalar(QStringLiteral("SELECT COUNT(*) FROM t"))->toInt(), 0);
    next.exec(QStringLiteral("INSERT INTO t VALUES (2)"));
    dbaccess::Session other(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors")));
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT COUNT(*) FROM t"))->toInt(), 1) << "the row went in at once";
}
