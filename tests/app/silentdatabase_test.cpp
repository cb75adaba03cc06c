// The demo root with a PostgreSQL host that takes the connection and never
// answers (a firewall dropping packets, a hung server): the program starts,
// serves /stat every time it is asked while its rows are kept, logs one
// outage line, and once the real server answers at that address (through a
// forwarder on the same port) the start-up's table check runs and the kept
// rows go in.
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "demoprogram.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "support/silentpostgres.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using hosttest::readFile;
using hosttest::runUntil;

namespace {

class SilentDatabase : public servicetest::DemoProgramTest<>
{
protected:
    SilentDatabase() : DemoProgramTest(ProgramEnd::Kill) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareDemo(Server::Private));
        if (IsSkipped())
            return;
        socketPath = server->socketPath();
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));

        silent = std::make_unique<silentpg::SilentListener>();
        ASSERT_TRUE(silent->ok());
        servicetest::useServerDatabase(root, QStringLiteral("postgres@127.0.0.1:%1").arg(silent->port()));
        journal = root + QStringLiteral("/Data/") + KeptRowJournalName;
    }

    qsizetype keptRows() const { return keptjournal::parse(readFile(journal)).rows.size(); }

    QString journal;
    QString socketPath;
    std::unique_ptr<silentpg::SilentListener> silent;
    std::unique_ptr<silentpg::Forwarder> forwarder;
};

} // namespace

TEST_F(SilentDatabase, StatIsAnsweredWhileRowsAreKeptAndTheRowsGoInOnceTheServerAnswers)
{
    startProgram();
    servicetest::StatProber prober(port);
    ASSERT_TRUE(prober.start());

    // Rows kept one after another, /stat answered every time it was asked
    // meanwhile, and answered again after each kept row.
    ASSERT_TRUE(runUntil([&] { return keptRows() >= 1; }, 240000))
        << "no row kept within 240 s; log:\n" << logTail();
    for (qsizetype rows = keptRows() + 1; rows <= 3; ++rows) {
        ASSERT_TRUE(runUntil([&] { return keptRows() >= rows || program.state() != QProcess::Running; }, 240000))
            << "row " << rows << " not kept; log:\n" << logTail();
        ASSERT_TRUE(prober.awaitAnswers(2)) << "/stat not answered after kept row " << rows;
    }
    EXPECT_EQ(prober.failed, 0);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(logCount(QStringLiteral("Database not answering: ")), 1) << logTail();
    EXPECT_EQ(logCount(QStringLiteral("does not exist")), 0) << logTail();
    prober.stop();

    // The real server answers at that address: the table is made, the kept
    // rows go in, and the outage ends with one line.
    const qsizetype kept = keptRows();
    const quint16 databasePort = silent->port();
    silent->close();
    forwarder = std::make_unique<silentpg::Forwarder>(databasePort, socketPath);
    ASSERT_TRUE(forwarder->listening());
    ASSERT_TRUE(runUntil([&] { return !QFile::exists(journal) && logCount(QStringLiteral("Database answers again")) > 0; },
                         120000))
        << "the kept rows did not go in; log:\n" << logTail();
    dbaccess::Session s(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors")));
    dbaccess::Catalog catalog(s);
    qint64 stored = 0;
    for (const QString &table : catalog.tables())
        stored += s.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table))->toLongLong();
    EXPECT_GE(stored, kept);
    EXPECT_EQ(logCount(QStringLiteral("Database not answering: ")), 1) << logTail();
    EXPECT_EQ(logCount(QStringLiteral("Created Temperature database Table sensors/")), 1) << logTail();
}
