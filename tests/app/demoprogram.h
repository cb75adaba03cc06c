#pragma once
// The program run on a copy of the demo root, for tests of the running
// service on the demo's own settings and bus: the copy, a PostgreSQL server
// of the test's own where the test wants one, the program's start on a free
// port, its end after the test, and its log.

#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"
#include "support/privatepostgres.h"
#include "support/sourcepaths.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace servicetest {

// Base is testing::Test, or testing::TestWithParam<...> for tables of cases.
template <class Base = testing::Test>
class DemoProgramTest : public Base
{
protected:
    // How the program ends after the test: asked to stop (killed when it
    // has not within a minute), or killed at once, where the test may have
    // left its database silent and a stop would only wait on it.
    enum class ProgramEnd { Stop, Kill };
    // Whether the test has a PostgreSQL server of its own, with the
    // database "sensors" (the demo's settings still name none).
    enum class Server { None, Private };

    explicit DemoProgramTest(ProgramEnd end = ProgramEnd::Stop) : m_end(end) {}

    // Skips the test where the program is not built or, for a server of its
    // own, PostgreSQL is not installed: the caller's SetUp() returns then
    // (IsSkipped()). Otherwise the demo is copied to root.
    void prepareDemo(Server wanted = Server::None)
    {
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "program not built: " << programPath().toStdString();
        if (wanted == Server::Private) {
            ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
            if (testing::Test::IsSkipped())
                return;
        }
        root = dir.filePath(QStringLiteral("demo"));
        copyTree(sourcePath(QStringLiteral("demo")), root);
    }

    // The test's own connection to its server, as the server's superuser:
    // its statements wait as long as they take, and no policy of the
    // program's role applies to them.
    std::unique_ptr<dbaccess::Session> admin(const QString &database = QStringLiteral("sensors")) const
    {
        auto spec = dbaccess::ConnectionSpec::postgres(server->source(), database);
        spec.answerDeadlineMs = 0;
        // A loaded machine may take seconds to start the server's backend.
        spec.connectTimeoutSeconds = 120;
        return std::make_unique<dbaccess::Session>(spec);
    }

    // The program signs in to the test's server as `role`, made here and
    // owning "sensors": no superuser, so a row policy applies to it.
    void useServerAs(const QString &role)
    {
        admin(QStringLiteral("postgres"))->exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        admin(QStringLiteral("postgres"))->exec(QStringLiteral("ALTER DATABASE sensors OWNER TO %1").arg(role));
        admin()->exec(QStringLiteral("GRANT ALL ON SCHEMA public TO %1").arg(role));
        QString source = server->source();
        source.replace(0, source.indexOf(QLatin1Char('@')), role);
        useServerDatabase(root, source);
    }

    // The program made its sensor table on the test's server.
    bool tableMade() const
    {
        return admin()->scalar(QStringLiteral("SELECT to_regclass('\"Temperature\"') IS NOT NULL"))->toBool();
    }

    // The reading columns of the program's sensor table on the test's
    // server, quoted, for the history a test writes in beforehand.
    QStringList readingColumns() const
    {
        QStringList names;
        for (const dbaccess::Row &c :
             admin()->query(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_name = "
                                           "'Temperature' AND column_name NOT IN ('ID', 'SampleDate')")))
            names << QStringLiteral("\"%1\"").arg(c[0].toString());
        return names;
    }

    // A day of minute rows before the program's own, for a page to read.
    void fillDayOfMinuteRows() const
    {
        auto s = admin();
        const QStringList names = readingColumns();
        const QStringList values(names.size(), QStringLiteral("20 + (g % 30) / 10.0"));
        s->exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", %1) SELECT now()::timestamp(0) - g * "
                               "interval '1 minute', %2 FROM generate_series(1, 1440) g")
                    .arg(names.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))));
    }

    // The demo switch on the square wave `wave`, polled four times a second,
    // also inside a page's wait: each change is a row taken at its time.
    void pollDemoSwitchFast(const QByteArray &wave) const
    {
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root, wave));
        const QString ini = root + QStringLiteral("/Config/Vorlanta.ini");
        QByteArray settings = hosttest::readFile(ini);
        ASSERT_TRUE(settings.contains("DS9097SwitchInterval=\"0\""));
        settings.replace("DS9097SwitchInterval=\"0\"", "DS9097SwitchInterval=\"250\"");
        hosttest::writeFile(ini, settings);
    }

    // Every read of the sensor table sleeps `seconds` on the server, once
    // per statement (an uncorrelated subquery of a row policy, which binds
    // the program's role, no superuser); its rows still go in at once.
    void slowHistoryReads(int seconds) const
    {
        auto s = admin();
        s->exec(QStringLiteral("ALTER TABLE \"Temperature\" ENABLE ROW LEVEL SECURITY, FORCE ROW LEVEL SECURITY"));
        s->exec(QStringLiteral("CREATE POLICY slow_read ON \"Temperature\" FOR SELECT USING ((SELECT true FROM "
                               "pg_sleep(%1)))")
                    .arg(seconds));
        s->exec(QStringLiteral("CREATE POLICY rows_in ON \"Temperature\" FOR INSERT WITH CHECK (true)"));
    }

    // Once the program's start-up has returned (servicetest::pluginStarted);
    // what the program said when it did not come up.
    void startProgram()
    {
        port = startOnFreePort(program, root);
        ASSERT_NE(port, 0) << program.readAll().toStdString();
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            if (m_end == ProgramEnd::Stop) {
                program.terminate();
                if (!program.waitForFinished(60000))
                    program.kill();
            } else {
                program.kill();
                program.waitForFinished(30000);
            }
        }
        if (testing::Test::HasFailure() && !testing::Test::IsSkipped())
            std::cerr << logTail();
    }

    QString log() const { return QString::fromUtf8(hosttest::readFile(root + QStringLiteral("/Data/host.log"))); }
    std::string logTail() const { return log().right(4000).toStdString(); }
    int logCount(const QString &text) const { return int(log().count(text)); }

    QTemporaryDir dir;
    QString root;
    std::unique_ptr<PrivatePostgres> server;
    QProcess program;
    quint16 port = 0;

private:
    ProgramEnd m_end;
};

} // namespace servicetest
