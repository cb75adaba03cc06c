// The demo root with a PostgreSQL host that takes the connection and never
// answers (a firewall dropping packets, a hung server): the program starts,
// serves /stat every time it is asked while its rows are kept, logs one
// outage line, and once the real server answers at that address (through a
// forwarder on the same port) the start-up's table check runs and the kept
// rows go in.
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"
#include "support/privatepostgres.h"
#include "support/silentpostgres.h"
#include "support/sourcepaths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using hosttest::readFile;
using hosttest::runUntil;
using servicetest::copyTree;
using servicetest::programPath;

namespace {

class SilentDatabase : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "program not built: " << programPath().toStdString();
        ASSERT_NO_FATAL_FAILURE(startPrivatePostgres(server, QStringLiteral("sensors")));
        if (IsSkipped())
            return;
        socketPath = server->socketPath();

        root = dir.filePath(QStringLiteral("demo"));
        copyTree(sourcePath(QStringLiteral("demo")), root);
        ASSERT_NO_FATAL_FAILURE(servicetest::toggleDemoSwitchInput(root));

        silent = std::make_unique<silentpg::SilentListener>();
        ASSERT_TRUE(silent->ok());
        servicetest::useServerDatabase(root, QStringLiteral("postgres@127.0.0.1:%1").arg(silent->port()));
        journal = root + QStringLiteral("/Data/") + KeptRowJournalName;
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(30000);
        }
    }

    void startProgram()
    {
        port = servicetest::startOnFreePort(program, root);
        ASSERT_NE(port, 0) << program.readAll().constData();
    }

    qsizetype keptRows() const { return keptjournal::parse(readFile(journal)).rows.size(); }
    QString log() const { return QString::fromUtf8(readFile(root + QStringLiteral("/Data/host.log"))); }
    int logCount(const QString &text) const { return int(log().count(text)); }

    QTemporaryDir dir;
    QString root;
    QString journal;
    QString socketPath;
    std::unique_ptr<PrivatePostgres> server;
    std::unique_ptr<silentpg::SilentListener> silent;
    std::unique_ptr<silentpg::Forwarder> forwarder;
    QProcess program;
    quint16 port = 0;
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
        << "no row kept within 240 s; log:\n" << log().right(3000).toStdString();
    for (qsizetype rows = keptRows() + 1; rows <= 3; ++rows) {
        ASSERT_TRUE(runUntil([&] { return keptRows() >= rows || program.state() != QProcess::Running; }, 240000))
            << "row " << rows << " not kept; log:\n" << log().right(3000).toStdString();
        ASSERT_TRUE(prober.awaitAnswers(2)) << "/stat not answered after kept row " << rows;
    }
    EXPECT_EQ(prober.failed, 0);
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_EQ(logCount(QStringLiteral("Database not answering: ")), 1) << log().right(3000).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("does not exist")), 0) << log().right(3000).toStdString();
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
        << "the kept rows did not go in; log:\n" << log().right(3000).toStdString();
    dbaccess::Session s(dbaccess::ConnectionSpec::postgres(server->source(), QStringLiteral("sensors")));
    dbaccess::Catalog catalog(s);
    qint64 stored = 0;
    for (const QString &table : catalog.tables())
        stored += s.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table))->toLongLong();
    EXPECT_GE(stored, kept);
    EXPECT_EQ(logCount(QStringLiteral("Database not answering: ")), 1) << log().right(3000).toStdString();
    EXPECT_EQ(logCount(QStringLiteral("Created Temperature database Table sensors/")), 1)
        << log().right(3000).toStdString();
}
