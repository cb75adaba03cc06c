// The demo root on a PostgreSQL server reached through a relay that passes
// every connection but never answers a cancel request, the server busy on
// each row (a trigger that sleeps): a row given up at its deadline has its
// cancel request out, in a child process of the service, when the service
// is stopped (SIGTERM) or killed (SIGKILL). Nothing of the service outlives
// it: no process of it is alive 5 s after its exit, and the pipe of its
// output, read by the test as a supervisor would, ends with it. Before, the
// child lived on with parent 1, holding the service's output and a
// connection to the relay, until the peer answered.
#include "demoprogram.h"
#include "platform/host/hosttestutil.h"
#include "support/cancelrelay.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

using hosttest::runUntil;

namespace {

enum class Ending { Stopped, Killed };

struct EndingCase
{
    const char *name;
    Ending ending;
};

class CancelChildAtTheEnd : public servicetest::DemoProgramTest<testing::TestWithParam<EndingCase>>
{
protected:
    CancelChildAtTheEnd() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        relay = std::make_unique<CancelRelay>(server->socketPath(), CancelRelay::Cancels::NeverAnswered);
        ASSERT_TRUE(relay->listening());
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root, "square 0 1 4"));
        servicetest::useServerDatabase(root, QStringLiteral("postgres@127.0.0.1:%1").arg(relay->port()));
        // The service's output goes to a pipe of the test's, and each of its
        // processes carries a mark in its environment.
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        output = fds[0];
        const int writeEnd = fds[1];
        program.setChildProcessModifier([writeEnd] {
            ::dup2(writeEnd, STDOUT_FILENO);
            ::dup2(writeEnd, STDERR_FILENO);
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VORLANTA_TEST_MARK"), mark);
        program.setProcessEnvironment(env);
        ASSERT_NO_FATAL_FAILURE(holdEveryInsert());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ::close(writeEnd);
    }
    void TearDown() override
    {
        DemoProgramTest::TearDown();
        if (output >= 0)
            ::close(output);
    }

    // The processes that carry the mark.
    int marked() const
    {
        int n = 0;
        const QByteArray entry = "VORLANTA_TEST_MARK=" + mark.toUtf8();
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly))
                continue;
            if (environ.readAll().split('\0').contains(entry))
                ++n;
        }
        return n;
    }
    // The output pipe has ended: every writer closed it.
    bool outputEnded() const
    {
        char buf[4096];
        for (;;) {
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                return false;
            const ssize_t n = ::read(output, buf, sizeof buf);
            if (n == 0)
                return true;
            if (n < 0)
                return errno != EINTR && errno != EAGAIN;
        }
    }
    // Every insert into a table of the service's sleeps ten minutes: each
    // table it makes gets the trigger as it is made.
    void holdEveryInsert()
    {
        const auto a = admin();
        a->exec(QStringLiteral("CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$ BEGIN PERFORM pg_sleep(600); RETURN NEW; END $$"));
        a->exec(QStringLiteral(
            "CREATE FUNCTION hold_new() RETURNS event_trigger LANGUAGE plpgsql AS $$ DECLARE r record; BEGIN "
            "FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP "
            "EXECUTE format('CREATE TRIGGER held BEFORE INSERT ON %s FOR EACH ROW EXECUTE FUNCTION hold()', "
            "r.object_identity); END LOOP; END $$"));
        a->exec(QStringLiteral("CREATE EVENT TRIGGER hold_new ON ddl_command_end WHEN TAG IN ('CREATE TABLE') "
                               "EXECUTE FUNCTION hold_new()"));
    }

    std::unique_ptr<CancelRelay> relay;
    const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    int output = -1;
};

} // namespace

TEST_P(CancelChildAtTheEnd, NoProcessOfTheServiceOutlivesItAndItsOutputEnds)
{
    // A row given up at its deadline: its cancel request is out, unanswered.
    ASSERT_TRUE(runUntil([&] { return relay->cancels() > 0 || program.state() != QProcess::Running; }, 120000))
        << "no cancel request within 120 s:\n" << logTail();
    ASSERT_EQ(program.state(), QProcess::Running) << logTail();
    if (GetParam().ending == Ending::Stopped)
        program.terminate();
    else
        program.kill();
    ASSERT_TRUE(program.waitForFinished(60000)) << "the service did not end:\n" << logTail();
    EXPECT_TRUE(runUntil([&] { return marked() == 0; }, 5000))
        << marked() << " processes of the service alive 5 s after its end";
    EXPECT_TRUE(runUntil([&] { return outputEnded(); }, 5000)) << "its output still open 5 s after its end";
    EXPECT_TRUE(relay->waitForCancelsClosed(5000)) << "a cancel request's connection still open";
}

INSTANTIATE_TEST_SUITE_P(Endings, CancelChildAtTheEnd,
                         testing::Values(EndingCase{"Stopped", Ending::Stopped}, EndingCase{"Killed", Ending::Killed}),
                         [](const testing::TestParamInfo<EndingCase> &info) { return std::string(info.param.name); });
