// The vorlanta program run as a separate process: start, serve, stop.
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using hosttest::http;
using hosttest::readFile;

using servicetest::freePort;
using servicetest::programPath;

namespace {

// Fixture that runs the program as a child process against a private folder and port. A test calls
// start(), may poll with statWhileRunning(), then waits for the process to finish before it reads
// the exit code, the error output or the host log. Tests that need another environment or port set
// it before start(), because the child takes both at launch.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running, so a build without the
        // program reports skips and not failures.
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "program not built: " << programPath().toStdString();
        m_port = freePort();
    }
    // Passes the root and port, then the test's own options. A failed ASSERT here leaves only this
    // helper; the test body goes on and fails at its next wait or status check.
    void start(const QStringList &extra)
    {
        // Error messages are checked on standard error and the root folder notice on standard
        // output, so the two streams must not be merged.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(programPath(), QStringList{"--root", root(), "--port", QString::number(m_port)} + extra);
        ASSERT_TRUE(m_process.waitForStarted(30000));
    }
    // Polls /stat until it answers or the program ended.
    int statWhileRunning()
    {
        // The last status seen is returned, so a timeout or an early exit shows up as a value
        // other than 200.
        int status = 0;
        hosttest::runUntil([&] {
            status = http(QStringLiteral("http://127.0.0.1:%1/stat").arg(m_port)).status;
            return status == 200 || m_process.state() == QProcess::NotRunning;
        }, 90000);
        return status;
    }
    // A path below the temporary folder that the fixture does not create, so the program has to
    // make it unless a test does so first.
    QString root() const { return m_dir.filePath("root"); }
    QString hostLog() const { return QString::fromUtf8(readFile(root() + "/Data/host.log")); }

    // Declared before the process, so it is destroyed after it: QProcess kills a child that is
    // still running before the folder is deleted.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

TEST_F(ProgramTest, RunsForTheGivenTimeServesAndShutsDownCleanly)
{
    // No signal is sent here; the run time alone must end the program.
    start({"--run-seconds", "2"});
    // EXPECT and not ASSERT, so the exit code and error output are still reported when the page
    // did not answer.
    EXPECT_EQ(statWhileRunning(), 200);
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().constData();
    for (const char *sub : {"Config", "Data", "HTML"})
        EXPECT_TRUE(QFileInfo(QDir(root()).filePath(sub)).isDir()) << sub;
    EXPECT_TRUE(hostLog().contains("Registered with host"));
    EXPECT_TRUE(hostLog().contains("| Vorlanta | Return to HS following Shutdown"));
}

TEST_F(ProgramTest, SigtermStopsCleanly)
{
    start({});
    // Waiting for a served page first means the signal reaches a running service and not one still
    // starting.
    ASSERT_EQ(statWhileRunning(), 200);
    // On Unix this sends SIGTERM. Unhandled, it would kill the process and QProcess would report
    // CrashExit, so NormalExit below shows that the program handled it.
    m_process.terminate();
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0);
    EXPECT_TRUE(hostLog().contains("Return to HS following Shutdown"));
}

TEST_F(ProgramTest, SetupWindowOpenKeepsServingAndSigtermExitsCleanly)
{
    // The environment set on a QProcess replaces the inherited one, so it starts as a full copy
    // with one variable changed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")); // a display nobody sees
    m_process.setProcessEnvironment(env);
    start({"--setup"});
    ASSERT_EQ(statWhileRunning(), 200); // pages answer while the modal window is open
    m_process.terminate();
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAllStandardError().constData();
    EXPECT_TRUE(hostLog().contains("Return to HS following Shutdown"));
}

TEST_F(ProgramTest, SetupWithoutADisplayIsAClearFailure)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three must go: any one left over from the developer's session could give the program a
    // display.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    m_process.setProcessEnvironment(env);
    // The run time bounds a program that wrongly starts without its window; its exit code of 0
    // would then fail the check below.
    start({"--setup", "--run-seconds", "5"});
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_NE(m_process.exitCode(), 0);
    EXPECT_TRUE(m_process.readAllStandardError().contains("--setup needs a display"));
}

// Qt Widgets (and the window module) are loaded only where a window can be
// seen; a service drawing offscreen or without a display runs without them.
TEST_F(ProgramTest, QtWidgetsIsLoadedOnlyWithTheWindows)
{
    struct Case
    {
        const char *name;
        const char *platform; // nullptr: no platform, no display
        QStringList args;
        bool windows;
    };
    // The first and third cases share a platform and differ only in --setup, so the option and not
    // the platform must decide what is loaded.
    const Case cases[] = {
        {"offscreen", "offscreen", {}, false},
        {"no display", nullptr, {}, false},
        {"offscreen, --setup", "offscreen", {"--setup"}, true},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
        if (c.platform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(c.platform));
        m_process.setProcessEnvironment(env);
        // Each pass takes a new port but keeps the root, so the later cases start on the folder
        // the first one created.
        m_port = freePort();
        start(c.args);
        ASSERT_EQ(statWhileRunning(), 200) << c.name;
        // Lists the files mapped into the live process, including libraries loaded at run time. It
        // must be read before terminate(), as the entry goes away with the process.
        const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(m_process.processId()));
        EXPECT_EQ(maps.contains("libQt6Widgets"), c.windows) << c.name;
        EXPECT_EQ(maps.contains("vorlanta-windows.so"), c.windows) << c.name;
        m_process.terminate();
        ASSERT_TRUE(m_process.waitForFinished(60000)) << c.name;
        EXPECT_EQ(m_process.exitCode(), 0) << c.name << m_process.readAllStandardError().constData();
    }
}

TEST_F(ProgramTest, PortInUseIsAClearFailure)
{
    QTcpServer holder;
    // Port 0 lets the system pick a free port. The holder keeps it until the test ends, so the
    // program cannot bind it.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    m_port = holder.serverPort();
    start({"--run-seconds", "2"});
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_NE(m_process.exitCode(), 0);
    EXPECT_TRUE(m_process.readAllStandardError().contains(QByteArray::number(m_port)));
}

// A settings file that cannot be read ends the start with one line and exit
// 1. Run as root, a file of mode 000 is still readable, so a folder in the
// file's place stands in for it there.
TEST_F(ProgramTest, UnreadableSettingsFileEndsTheStart)
{
    for (const char *name : {"Vorlanta.ini", "users.ini", "settings.ini", "events.json"}) {
        // Clears the previous pass, so that one unreadable file is present at a time and the host
        // log holds only this pass's message.
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root() + "/Config"));
        const QString path = root() + "/Config/" + name;
        if (geteuid() == 0) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            // The content is written first, since the empty permission set on the next line (mode
            // 000) would block the write.
            hosttest::writeFile(path, "[Settings]\n");
            QFile::setPermissions(path, {});
        }
        // The run time of 20 seconds is longer than the 15 second wait, so a program that ignores
        // the file and keeps serving fails the wait.
        start({"--run-seconds", "20"});
        ASSERT_TRUE(m_process.waitForFinished(15000)) << name;
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit) << name;
        EXPECT_EQ(m_process.exitCode(), 1) << name;
        const QByteArray said = m_process.readAllStandardError();
        EXPECT_TRUE(said.contains("cannot read the settings file") && said.contains(name)) << said.constData();
        // The program's prefix may appear once only, which holds the report to a single message.
        EXPECT_EQ(said.count("vorlanta:"), 1) << said.constData();
        EXPECT_TRUE(hostLog().contains("cannot read the settings file")) << hostLog().toStdString();
    }
}

TEST_F(ProgramTest, RootThatCannotBeCreatedIsAClearFailure)
{
    // A plain file stands where a parent folder is needed, so creating "file/root" fails even for
    // the superuser.
    hosttest::writeFile(m_dir.filePath("file"), "x");
    // Started directly because start() always passes root().
    m_process.start(programPath(), {"--root", m_dir.filePath("file/root"), "--run-seconds", "1"});
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_NE(m_process.exitCode(), 0);
    EXPECT_TRUE(m_process.readAllStandardError().contains("cannot create"));
}

} // namespace

namespace {

// Every command-line error exits 2 with a message; --help and --version 0.
TEST(ProgramCommandLine, ExitCodes)
{
    // This test does not use the fixture, so it makes the same skip check itself.
    if (!QFileInfo(programPath()).isExecutable())
        GTEST_SKIP() << "program not built: " << programPath().toStdString();
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    struct Case { const char *what; QStringList args; int code; const char *says; };
    // The bad values fail in different ways: 70000 is a number but above the highest port, 65535,
    // while "http" is no number at all.
    const Case cases[] = {
        {"unknown option", {"--root", root, "--colour"}, 2, "colour"},
        {"missing value", {"--root"}, 2, "root"},
        {"no root", {}, 2, "--root"},
        {"bad port", {"--root", root, "--port", "70000"}, 2, "--port"},
        {"port not a number", {"--root", root, "--port", "http"}, 2, "--port"},
        {"bad run time", {"--root", root, "--run-seconds", "-3"}, 2, "--run-seconds"},
        {"extra argument", {"--root", root, "surplus"}, 2, "surplus"},
        {"help", {"--help"}, 0, "--root"},
        {"version", {"--version"}, 0, "vorlanta"},
    };
    for (const Case &c : cases) {
        QProcess p;
        p.start(programPath(), c.args);
        ASSERT_TRUE(p.waitForFinished(60000)) << c.what;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), c.code) << c.what;
        // Both streams are joined, so the check does not depend on which one carries the help, the
        // version or an error.
        const QByteArray said = p.readAllStandardError() + p.readAllStandardOutput();
        EXPECT_TRUE(said.contains(c.says)) << c.what << ": " << said.constData();
    }
    // Checked once after the loop, since all cases that name a root share this path.
    EXPECT_FALSE(QFileInfo::exists(root)) << "a refused command line must not create the root";
}

TEST_F(ProgramTest, NewRootIsCreatedAndSaidSo)
{
    start({"--run-seconds", "1"});
    ASSERT_TRUE(m_process.waitForFinished(30000));
    EXPECT_EQ(m_process.exitCode(), 0);
    // The notice must be the very first line of output; value(0) gives an empty array rather than
    // failing if there is none.
    const QByteArray firstLine = m_process.readAllStandardOutput().split('\n').value(0);
    EXPECT_TRUE(firstLine.contains("created the root folder")) << firstLine.constData();
    EXPECT_TRUE(QFileInfo(root() + "/Config").isDir());
}

TEST_F(ProgramTest, RootThatCannotBeWrittenIsAClearFailure)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write to any folder";
    // The folder exists beforehand, so the failure comes from writing into it and not from
    // creating it.
    ASSERT_TRUE(QDir().mkpath(root()));
    // The owner may still list and enter the folder but not create anything in it.
    QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    start({"--run-seconds", "1"});
    ASSERT_TRUE(m_process.waitForFinished(60000));
    // Write permission is restored before the checks, as deleting anything inside the folder
    // during cleanup would need it.
    QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_NE(m_process.exitCode(), 0);
    EXPECT_TRUE(m_process.readAllStandardError().contains("cannot write to the folder"));
}

} // namespace
