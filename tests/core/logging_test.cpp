#include "core/databaseoutage.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDebug = QStringLiteral("Vorlanta Debug");
const QString kVorlanta = QStringLiteral("Vorlanta");

// A plug-in context on a fake host whose application folder is a fresh
// temporary root, with a clock the test sets.
class Logging : public ::testing::Test
{
protected:
    Logging() : host(tmp.path())
    {
        wireContext(ctx, host).clock(now);
        ctx.core.TracePath = tmp.path() + QStringLiteral("/VorlantaTrace.txt");
    }

    QString debugFolder() const { return tmp.path() + QStringLiteral("/Data/Vorlanta"); }
    QStringList debugFiles() const
    {
        return QDir(debugFolder()).entryList(QDir::Files, QDir::Name);
    }
    static QByteArray contents(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray debugContents() const
    {
        const QStringList files = debugFiles();
        return files.size() == 1 ? contents(debugFolder() + u'/' + files[0]) : QByteArray("<no single file>");
    }

    QTemporaryDir tmp;
    FakeHost host;
    PluginContext ctx;
    QDateTime now{QDate(2026, 12, 13), QTime(7, 25, 12, 340)};
};

TEST_F(Logging, OrdinaryLineGoesToTheHostLogOnly)
{
    ctx.settings.DebugLog2 = true; // a debug file is open, DebugLog is off
    OpenDebugLogFile(ctx);
    ctx.core.gLastErrorNumber = 99;
    LogMessage(ctx, kVorlanta, QStringLiteral("Starting"));
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].source, kVorlanta);
    EXPECT_EQ(host.log[0].text, QStringLiteral("Starting"));
    EXPECT_EQ(ctx.core.gLastErrorNumber, 0);
    EXPECT_EQ(debugContents(), QByteArray());
}

TEST_F(Logging, PendingErrorBecomesTheSuffixAndItsNumberIsKept)
{
    LogMessage(ctx, kVorlanta, QStringLiteral("NewDevice:"), VbError(VbError::DivisionByZero), 40);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].text, QStringLiteral("NewDevice: on line 40 Division by zero"));
    EXPECT_EQ(ctx.core.gLastErrorNumber, 11);

    LogMessage(ctx, kVorlanta, QStringLiteral("GetDevice:"), platform::HostError(QStringLiteral("no such device")));
    EXPECT_EQ(host.log[1].text, QStringLiteral("GetDevice: on line 0 no such device"));
    EXPECT_NE(ctx.core.gLastErrorNumber, 0);
}

TEST_F(Logging, DebugSourceGoesToTheDebugFileOnly)
{
    ctx.settings.DebugLog2 = true;
    OpenDebugLogFile(ctx);
    LogMessage(ctx, kDebug, QStringLiteral("Calibrate 5"));
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(debugContents(), QByteArray("12/13/2026 7:25:12 AM 26712.34 | Vorlanta Debug | Calibrate 5\r\n"));
}

TEST_F(Logging, DebugLogCopiesEveryLineWithItsSuffix)
{
    ctx.settings.DebugLog = true;
    OpenDebugLogFile(ctx);
    LogMessage(ctx, kVorlanta, QStringLiteral("FormatHTML:"), VbError(VbError::TypeMismatch), 20);
    LogMessage(ctx, QStringLiteral("Web Log"), QStringLiteral("caf\u00e9 \u20ac"));
    EXPECT_EQ(host.log.size(), 2u);
    EXPECT_EQ(debugContents(),
              QByteArray("12/13/2026 7:25:12 AM 26712.34 | Vorlanta | FormatHTML: on line 20 Type mismatch\r\n"
                         "12/13/2026 7:25:12 AM 26712.34 | Web Log | caf\xe9 ?\r\n"));
}

TEST_F(Logging, SourceDifferingOnlyInCaseIsOrdinary)
{
    LogMessage(ctx, QStringLiteral("vorlanta debug"), QStringLiteral("x"));
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].source, QStringLiteral("vorlanta debug"));
}

TEST_F(Logging, WithDebugLogOffDebugLinesAreDropped)
{
    LogMessage(ctx, kDebug, QStringLiteral("x"));
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(QDir(debugFolder()).exists());
}

TEST_F(Logging, DebugFileNameAndFolderOnAFreshRoot)
{
    ASSERT_FALSE(QDir(debugFolder()).exists());
    ctx.settings.DebugLog = true;
    OpenDebugLogFile(ctx);
    EXPECT_TRUE(ctx.core.DebugLogOpen);
    EXPECT_EQ(debugFiles(), QStringList{QStringLiteral("Vorlanta_GeneralDebug12_13_2026 7_25_12 AM.txt")});
}

TEST_F(Logging, OpenWhileOffDropsTheFileAndRecordsTheFlags)
{
    ctx.settings.DebugLog = true;
    OpenDebugLogFile(ctx);
    ASSERT_TRUE(ctx.core.DebugFile);
    ctx.settings.DebugLog = false;
    OpenDebugLogFile(ctx);
    EXPECT_FALSE(ctx.core.DebugFile);
    EXPECT_FALSE(ctx.core.DebugLogOpen);
}

TEST_F(Logging, UnwritableFolderLeavesDebuggingWithoutAFileSilently)
{
    QDir().mkpath(tmp.path() + QStringLiteral("/Data"));
    QFile blocker(debugFolder()); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ctx.settings.DebugLog = true;
    OpenDebugLogFile(ctx);
    EXPECT_FALSE(ctx.core.DebugFile);
    EXPECT_TRUE(ctx.core.DebugLogOpen);
    LogMessage(ctx, kVorlanta, QStringLiteral("still logged"));
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].text, QStringLiteral("still logged"));
}

TEST_F(Logging, NewDayStartsANewFile)
{
    ctx.settings.DebugLog = true;
    ctx.core.DebugDay = now.date().day();
    OpenDebugLogFile(ctx);
    LogMessage(ctx, kDebug, QStringLiteral("day one"));

    now = now.addSecs(30);
    NewDebugFileOnNewDay(ctx); // same day: nothing happens
    EXPECT_EQ(debugFiles().size(), 1);

    now = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 5));
    NewDebugFileOnNewDay(ctx);
    EXPECT_EQ(ctx.core.DebugDay, 14);
    LogMessage(ctx, kDebug, QStringLiteral("day two"));
    const QStringList files = debugFiles();
    ASSERT_EQ(files.size(), 2);
    const QString second = QStringLiteral("Vorlanta_GeneralDebug12_14_2026 12_00_05 AM.txt");
    EXPECT_TRUE(files.contains(second));
    EXPECT_EQ(contents(debugFolder() + u'/' + second), QByteArray("12/14/2026 12:00:05 AM 5 | Vorlanta Debug | day two\r\n"));
}

TEST_F(Logging, ReopenInTheSameSecondKeepsEarlierLines)
{
    ctx.settings.DebugLog = true;
    OpenDebugLogFile(ctx);
    LogMessage(ctx, kDebug, QStringLiteral("first"));
    OpenDebugLogFile(ctx);
    LogMessage(ctx, kDebug, QStringLiteral("second"));
    EXPECT_EQ(debugContents().count("\r\n"), 2);
}

TEST_F(Logging, FailingHostLogNeverReachesTheCaller)
{
    struct ThrowingHost : FakeHost
    {
        using FakeHost::FakeHost;
        void writelog(const QString &, const QString &) override
        {
            throw platform::HostError(QStringLiteral("log refused"));
        }
    } throwing(tmp.path());
    ctx.hs = &throwing;
    EXPECT_NO_THROW(LogMessage(ctx, kVorlanta, QStringLiteral("x"), VbError(VbError::Overflow), 10));
    EXPECT_EQ(ctx.core.gLastErrorNumber, 6);
}

TEST_F(Logging, TraceOnOffKeepsOneFile)
{
    SetTrace(ctx, 5);
    EXPECT_TRUE(ctx.core.TraceOn);
    ASSERT_TRUE(ctx.core.TraceFile);
    QFile *first = ctx.core.TraceFile.get();
    WriteTrace(ctx, QStringLiteral("Periodic Timer"));
    SetTrace(ctx, 3);
    EXPECT_EQ(ctx.core.TraceFile.get(), first);
    WriteTrace(ctx, QStringLiteral("Periodic Timer End"));
    SetTrace(ctx, 0);
    EXPECT_FALSE(ctx.core.TraceOn);
    EXPECT_FALSE(ctx.core.TraceFile);
    EXPECT_NO_THROW(SetTrace(ctx, 0));
    EXPECT_EQ(contents(ctx.core.TracePath), QByteArray("12/13/2026 7:25:12 AM...Periodic Timer\r\n"
                                                       "12/13/2026 7:25:12 AM...Periodic Timer End\r\n"));
    SetTrace(ctx, 1); // appends to the existing file
    WriteTrace(ctx, QStringLiteral("SetIO End"));
    EXPECT_EQ(contents(ctx.core.TracePath).count("\r\n"), 3);
}

TEST_F(Logging, TraceFailuresReachTheCaller)
{
    EXPECT_THROW(WriteTrace(ctx, QStringLiteral("x")), VbError);
    ctx.core.TracePath = tmp.path() + QStringLiteral("/missing/VorlantaTrace.txt");
    try {
        SetTrace(ctx, 1);
        FAIL();
    } catch (const VbError &e) {
        EXPECT_EQ(e.number(), VbError::PathNotFound);
    }
}

} // namespace

// A database that does not answer is one line per outage: the handlers that
// meet it after the first (page reads, every request) are counted, and the
// answer ends it with one line. Other database errors are logged each time.
TEST_F(Logging, DatabaseThatDoesNotAnswerIsOneLinePerOutage)
{
    using Kind = platform::DatabaseError::Kind;
    ctx.settings.UseSQL = true;
    const platform::DatabaseError locked(Kind::Connection,
                                         QStringLiteral("Unable to fetch row: server closed the connection"),
                                         QStringLiteral("08006"), QString());
    const platform::DatabaseError missing(Kind::MissingTable, QStringLiteral("relation \"T\" does not exist"),
                                          QStringLiteral("42P01"), QStringLiteral("T"));
    for (int i = 0; i < 5; ++i)
        LogMessage(ctx, kVorlanta, QStringLiteral("Statistics Outside"), locked);
    LogMessage(ctx, kVorlanta, QStringLiteral("DrawGraph:"), missing);
    LogMessage(ctx, kVorlanta, QStringLiteral("DrawGraph:"), missing);
    ASSERT_EQ(host.log.size(), 3u);
    EXPECT_EQ(host.log[0].text, QStringLiteral("Database not answering: Unable to fetch row: server closed the "
                                               "connection (Statistics Outside); rows are kept and written when it "
                                               "answers again"));
    EXPECT_TRUE(host.log[1].text.startsWith(QStringLiteral("DrawGraph: on line 0 relation")));
    EXPECT_EQ(ctx.core.DatabaseOutage.seen, 5u);

    now = now.addSecs(62);
    NoteDatabaseAnswers(ctx, 3, 62);
    NoteDatabaseAnswers(ctx, 1, 0); // no outage on: nothing
    ASSERT_EQ(host.log.size(), 4u);
    EXPECT_EQ(host.log[3].text, QStringLiteral("Database answers again: 3 rows written that waited 62 s "
                                               "(5 failed attempts meanwhile)"));

    // A new outage is a new first line; one that ends without rows says how long it lasted.
    LogMessage(ctx, kVorlanta, QStringLiteral("Statistics Outside"), locked);
    now = now.addSecs(30);
    NoteDatabaseAnswers(ctx, 0, 0);
    ASSERT_EQ(host.log.size(), 6u);
    EXPECT_TRUE(host.log[4].text.startsWith(QStringLiteral("Database not answering: ")));
    EXPECT_EQ(host.log[5].text, QStringLiteral("Database answers again after 30 s (1 failed attempt meanwhile)"));
}

// A SQLite file another program holds locked is busy, as a PostgreSQL table
// under another client's lock: one busy line for the whole spell however
// many statements meet it, never "not answering", and one free line once
// the statement that met it went through: the kept rows written, or the
// page reads that met it. A row of another table going in meanwhile (the
// lock may be on one table only) ends nothing, nor do rows that only
// waited for their turn in a spell that only reads met, and a spell without
// rows tells no length, as the lock may have gone long before.
TEST_F(Logging, ABusySpellIsOneBusyLineAndOneFreeLineOnceItsStatementWentThrough)
{
    using Kind = platform::DatabaseError::Kind;
    const platform::DatabaseError locked(Kind::Connection, QStringLiteral("Unable to fetch row: database is locked"),
                                         QStringLiteral("5"), QString());
    // As the row writers note their statements' failures.
    for (int i = 0; i < 4; ++i)
        NoteRowsNotWritten(ctx, QStringLiteral("Log_Temperature"), locked);
    now = now.addSecs(40);
    NoteDatabaseAnswers(ctx, 0, 0);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_EQ(host.log[0].text, QStringLiteral("Database busy: Unable to fetch row: database is locked "
                                               "(Log_Temperature); rows that cannot wait are kept and written once "
                                               "it is free"));
    EXPECT_FALSE(ctx.core.DatabaseOutage.down);
    NoteDatabaseAnswers(ctx, 4, 40);
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_EQ(host.log[1].text, QStringLiteral("Database free again: 4 rows written that waited 40 s"));

    // A spell a page's read met.
    LogMessage(ctx, kVorlanta, QStringLiteral("Statistics Now tOutside"), locked);
    NoteDatabaseAnswers(ctx, 0, 0);
    LogMessage(ctx, kVorlanta, QStringLiteral("Statistics Now tOutside"), locked);
    ASSERT_EQ(host.log.size(), 3u);
    EXPECT_TRUE(host.log[2].text.startsWith(QStringLiteral("Database busy: "))) << host.log[2].text.toStdString();
    // Rows that only waited for their turn behind the pages go in: no row
    // met this spell, so they say nothing of it and do not end it.
    NoteDatabaseAnswers(ctx, 5, 30);
    ASSERT_EQ(host.log.size(), 3u) << host.log.back().text.toStdString();
    now = now.addSecs(85);
    NoteDatabaseReadsAnswered(ctx, QStringLiteral("the trends page"));
    NoteDatabaseReadsAnswered(ctx, QStringLiteral("the trends page"));
    ASSERT_EQ(host.log.size(), 4u);
    EXPECT_EQ(host.log[3].text, QStringLiteral("Database free again: the reads of the trends page went through"));
}
