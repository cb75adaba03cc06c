// The vorlanta program under faults an operator meets: kills at any moment
// of a first start, a second instance on the same root, a closed log pipe,
// SIGHUP, a hung owserver, and the long wait for the action-list script.
// Nothing stored before a fault may be lost, and the web server keeps
// answering.
#include "platform/host/hosttestutil.h"
#include "servicefixture.h"
#include "support/delayingproxy.h"
#include "support/privateowserver.h"
#include "support/sourcepaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>
#include <initializer_list>
#include <optional>

using hosttest::http;
using hosttest::readFile;
using hosttest::runUntil;
using hosttest::writeFile;

using servicetest::freePort;
using servicetest::programPath;

namespace {

// A root with the 1-Wire bus on COM1 polled every two seconds.
void writeRoot(const QString &root, const QString &port1, bool database)
{
    QDir().mkpath(root + "/Config");
    writeFile(root + "/Config/Vorlanta.ini",
              QByteArray("[Temperature]\nUseDatabase=\"") + (database ? "True" : "False")
                  + "\"\nDataCollectionInterval=\"1\"\nHouseCode=\"82\"\nHouseCode2=\"83\"\nUseDS9097=\"1\"\n"
                    "AdapterType=\"DS9097U\"\nDSPort=\"COM1\"\nDSSampleInterval=\"2\"\nDS9097SwitchInterval=\"0\"\n");
    writeFile(root + "/Config/onewire.ini", "[Ports]\nCOM1=" + port1.toUtf8() + "\n");
}

// A simulated bus of n thermometers (the family code last in the address).
void writeBus(const QString &root, int n)
{
    QByteArray text = "[Bus]\n";
    for (int i = 0; i < n; ++i)
        text += "[" + QString::number(i, 16).rightJustified(2, '0').toUpper().toUtf8()
            + QString::number(0x1000 + i, 16).rightJustified(12, '0').toUpper().toUtf8()
            + "28]\ntemperature=wave 20 2 600\n";
    writeFile(root + "/Config/bus.ini", text);
}

// [Devices] of Vorlanta.ini: sensor key -> device code.
QMap<QString, QString> devicesSection(const QString &root)
{
    QMap<QString, QString> map;
    const QStringList lines = QString::fromUtf8(readFile(root + "/Config/Vorlanta.ini")).split('\n');
    bool in = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) {
            in = line.compare("[Devices]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (in && eq > 0) {
            QString value = line.mid(eq + 1);
            value.remove('"');
            map.insert(line.left(eq).trimmed(), value.section(',', 0, 0));
        }
    }
    return map;
}

// Device codes of devices.json; false when the file exists but is not whole.
bool deviceCodes(const QString &root, QSet<QString> *codes)
{
    const QString path = root + "/Config/devices.json";
    if (!QFileInfo::exists(path))
        return true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(path), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return false;
    for (const QJsonValue &v : doc.array())
        codes->insert((v.toObject().value("hc").toString() + v.toObject().value("DC").toString()).toUpper());
    return true;
}

class ProgramFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(programPath()).isExecutable())
            GTEST_SKIP() << "program not built: " << programPath().toStdString();
        m_port = freePort();
    }
    QString root() const { return m_dir.filePath("root"); }
    QString hostLog() const { return QString::fromUtf8(readFile(root() + "/Data/host.log")); }
    qsizetype logLines() const { return readFile(root() + "/Data/host.log").count('\n'); }
    void start(QProcess &p, const QStringList &extra = {})
    {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(programPath(), QStringList{"--root", root(), "--port", QString::number(m_port)} + extra);
        ASSERT_TRUE(p.waitForStarted(30000));
    }
    // The free port may be taken meanwhile by a client socket of a test
    // running beside this one: the program then ends saying so, and is
    // started again on another port.
    bool waitForStat(QProcess &p)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const bool up = runUntil([&] {
                return p.state() == QProcess::NotRunning
                    || http(QStringLiteral("http://127.0.0.1:%1/stat").arg(m_port)).status == 200;
            }, 90000) && p.state() == QProcess::Running;
            if (up || p.state() == QProcess::Running || !p.readAllStandardError().contains("(in use?)"))
                return up;
            m_port = freePort();
            start(p);
        }
        return false;
    }
    // Asks /stat for `ms` milliseconds, one request after the other and
    // at most one every 50 ms (a probe rate over a window the caller counts
    // in, not a wait for anything); the time each took.
    QList<qint64> statTimes(int ms)
    {
        QList<qint64> times;
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < ms) {
            QElapsedTimer one;
            one.start();
            if (http(QStringLiteral("http://127.0.0.1:%1/stat").arg(m_port)).status != 200)
                ++m_failedStats; // the client gave up: slow as it took
            times << one.elapsed();
            runUntil([&] { return one.elapsed() >= 50; }, 50);
        }
        return times;
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    int m_failedStats = 0;
};

// A fresh root of 200 thermometers killed at random points of its first
// seconds, twenty times over: every device file left is whole, no code is
// ever given to a second sensor or moved, every code of the map has its
// device, and what was stored before a kill is there after it.
TEST_F(ProgramFaults, KillsDuringTheFirstSecondsLoseNothingAndReuseNoCode)
{
    writeRoot(root(), "sim:bus.ini", true);
    writeBus(root(), 200);
    QMap<QString, QString> mapBefore;
    QSet<QString> devicesBefore;
    QRandomGenerator random(20260214);
    for (int round = 0; round < 20; ++round) {
        // Killed at a random point of its progress rather than of the
        // clock, so that a busy machine kills at the same points as an idle
        // one: once this start has written a random number of log lines (up
        // to 60; a first start writes one per sensor given a code, every
        // start at least the 134 sensors left without one).
        const qsizetype linesBefore = logLines();
        const qsizetype awaited = random.bounded(61);
        QProcess p;
        start(p);
        ASSERT_TRUE(runUntil([&] { return logLines() >= linesBefore + awaited || p.state() != QProcess::Running; },
                             120000))
            << "kill " << round << " awaited " << awaited << " new log lines within 120 s, got "
            << logLines() - linesBefore << "; log:\n" << hostLog().right(2000).toStdString();
        if (p.state() == QProcess::Running) // (a pid of 0 would be this test's own group)
            ::kill(pid_t(p.processId()), SIGKILL);
        ASSERT_TRUE(p.waitForFinished(60000));

        const QMap<QString, QString> map = devicesSection(root());
        QSet<QString> devices;
        ASSERT_TRUE(deviceCodes(root(), &devices)) << "devices.json not whole after kill " << round;
        QSet<QString> codes;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().isEmpty())
                continue;
            EXPECT_FALSE(codes.contains(it.value().toUpper())) << "code " << it.value().toStdString() << " given twice";
            codes.insert(it.value().toUpper());
            EXPECT_TRUE(devices.contains(it.value().toUpper()))
                << "map names " << it.value().toStdString() << " but no device holds it, kill " << round;
        }
        for (auto it = mapBefore.cbegin(); it != mapBefore.cend(); ++it)
            EXPECT_EQ(map.value(it.key()), it.value()) << it.key().toStdString() << " lost or moved, kill " << round;
        EXPECT_TRUE(devices.contains(devicesBefore)) << "devices lost at kill " << round;
        mapBefore = map;
        devicesBefore = devices;
        if (::testing::Test::HasFailure())
            break;
    }
    // A last, clean run: it ends whole and saved.
    QProcess p;
    start(p, {"--run-seconds", "4"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().right(2000).constData();
    const QMap<QString, QString> map = devicesSection(root());
    EXPECT_EQ(map.size(), 66) << "R1 to R31 and R65 to R99";
    for (auto it = mapBefore.cbegin(); it != mapBefore.cend(); ++it)
        EXPECT_EQ(map.value(it.key()), it.value());
}

// How often each file of a folder was written whole (replaced by a rename)
// or in place, from the kernel's notices.
class FileWrites
{
public:
    explicit FileWrites(const QString &folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watching = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
    }
    ~FileWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watching; }
    bool overflowed() const { return m_overflowed; }
    int of(const QString &name)
    {
        drain();
        return m_counts.value(name);
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (const char *at = buffer; at < buffer + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(at);
                m_overflowed |= (e->mask & IN_Q_OVERFLOW) != 0;
                if (e->len > 0)
                    ++m_counts[QString::fromUtf8(e->name)];
                at += sizeof(inotify_event) + e->len;
            }
        }
    }
    int m_fd = -1;
    bool m_watching = false;
    bool m_overflowed = false;
    QHash<QString, int> m_counts;
};

// A first start on a bus of a hundred new sensors (60 thermometers, 40
// switches: each range has room for its own) saves the settings and the
// devices a few times, not two or three times per sensor, each synced to
// a small machine's card; every sensor is on disk at the end with its device.
TEST_F(ProgramFaults, AFirstStartWithAHundredNewSensorsSavesEachFileAFewTimes)
{
    writeRoot(root(), "sim:bus.ini", false);
    QByteArray bus = "[Bus]\n";
    for (int i = 0; i < 100; ++i)
        bus += "[" + QString::number(i, 16).rightJustified(2, '0').toUpper().toUtf8()
            + QString::number(0x2000 + i, 16).rightJustified(12, '0').toUpper().toUtf8()
            + (i < 60 ? "28]\ntemperature=wave 20 2 600\n" : "05]\nsensed=1\n");
    writeFile(root() + "/Config/bus.ini", bus);
    FileWrites writes(root() + "/Config");
    ASSERT_TRUE(writes.watching());
    QProcess p;
    start(p);
    QSet<QString> devices;
    const auto allOnDisk = [&] {
        const QMap<QString, QString> map = devicesSection(root());
        devices.clear();
        if (map.size() < 100 || !deviceCodes(root(), &devices))
            return false;
        return std::all_of(map.cbegin(), map.cend(), [&](const QString &code) { return devices.contains(code.toUpper()); });
    };
    EXPECT_TRUE(runUntil([&] { return allOnDisk() || p.state() != QProcess::Running; }, 120000))
        << "registered: " << devicesSection(root()).size() << "; log:\n" << hostLog().right(3000).toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().right(2000).constData();
    EXPECT_TRUE(allOnDisk());
    EXPECT_EQ(devicesSection(root()).size(), 100);
    EXPECT_FALSE(hostLog().contains("gets no device code")) << hostLog().toStdString();
    EXPECT_FALSE(writes.overflowed());
    EXPECT_LE(writes.of("Vorlanta.ini"), 10);
    EXPECT_LE(writes.of("devices.json"), 10);
}

TEST_F(ProgramFaults, TwoHundredSensorsOnOneRangeAreEachAccountedFor)
{
    writeRoot(root(), "sim:bus.ini", false);
    writeBus(root(), 200);
    QProcess p;
    start(p, {"--run-seconds", "5"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString log = hostLog();
    const int registered = int(devicesSection(root()).size());
    const int reported = int(log.count(QRegularExpression("Sensor [0-9A-F]{16} gets no device code: units R1 to R31 "
                                                          "and R65 to R99 are all taken")));
    EXPECT_EQ(registered, 66); // R1 to R31 and R65 to R99
    EXPECT_EQ(reported, 200 - 66) << "each sensor without a code is logged once";
}

TEST_F(ProgramFaults, SecondInstanceOnTheSameRootExitsNamingTheFirst)
{
    writeRoot(root(), "sim:bus.ini", false);
    writeBus(root(), 3);
    QProcess first;
    start(first);
    ASSERT_TRUE(waitForStat(first));
    QProcess second;
    second.start(programPath(), {"--root", root(), "--port", QString::number(freePort()), "--run-seconds", "5"});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_NE(second.exitCode(), 0);
    const QByteArray err = second.readAllStandardError();
    EXPECT_TRUE(err.contains("process " + QByteArray::number(first.processId()))) << err.constData();
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ProgramFaults, SighupShutsDownCleanly)
{
    writeRoot(root(), "sim:bus.ini", false);
    writeBus(root(), 3);
    QProcess p;
    start(p);
    ASSERT_TRUE(waitForStat(p));
    ::kill(pid_t(p.processId()), SIGHUP);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(hostLog().contains("Stopping: Hangup"));
    EXPECT_TRUE(hostLog().contains("Host state saved"));
}

// Standard error is a pipe whose reader is gone from the start: every log
// line's echo fails, and the service must go on and end saved.
TEST_F(ProgramFaults, ClosedLogPipeDoesNotKillTheService)
{
    writeRoot(root(), "sim:bus.ini", false);
    writeBus(root(), 3);
    QProcess p;
    p.start("/bin/sh", {"-c", "\"$@\" 2>&1 >/dev/null | true; echo \"rc=$?\" >&2", "sh", programPath(), "--root", root(),
                        "--port", QString::number(m_port), "--run-seconds", "3"});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString log = hostLog();
    EXPECT_TRUE(log.contains("Return to HS following Shutdown")) << log.right(1000).toStdString();
    EXPECT_TRUE(log.contains("Host state saved"));
}

// The first control tick collects the action status devices and waits at
// least a second for the action-list script (the host writes the list on a
// later turn of the loop, inside that wait) before it makes the event's
// status device. A request sent once the host has listed the actions, and
// answered with a page that has no status device yet, was served during the
// wait, provided the device comes after it. A frozen wait answers it only
// after the device is made; a wait that serves no turn of the loop reads no
// list and never makes the device. A slow machine may let one wait pass
// unseen: the program is started again, a few times.
TEST_F(ProgramFaults, PagesAreAnsweredWhileTheActionListIsAwaited)
{
    const QByteArray statusRow = "Boiler hot</td>"; // the demo event's status device on /stat
    bool servedDuringTheWait = false;
    for (int attempt = 1; attempt <= 3 && !servedDuringTheWait; ++attempt) {
        SCOPED_TRACE(attempt);
        QDir(root()).removeRecursively();
        writeRoot(root(), "sim:bus.ini", false);
        writeBus(root(), 3);
        writeFile(root() + "/Config/events.json", readFile(sourcePath("demo/Config/events.json")));
        QProcess p;
        start(p);
        ASSERT_TRUE(waitForStat(p));
        const QString url = QStringLiteral("http://127.0.0.1:%1/stat").arg(m_port);
        bool answeredBeforeTheDevice = false;
        bool deviceMade = false;
        const bool decided = runUntil([&] {
            const bool listed = hostLog().contains("Run VorlantaActions.vb: 1 action(s)");
            const hosttest::HttpResult r = http(url);
            if (r.status != 200)
                ++m_failedStats;
            deviceMade = r.body.contains(statusRow);
            answeredBeforeTheDevice = listed && r.status == 200 && !deviceMade;
            return answeredBeforeTheDevice || deviceMade || p.state() != QProcess::Running;
        }, 120000);
        ASSERT_TRUE(decided) << "neither the action list nor the status device within 120 s; log:\n"
                             << hostLog().right(2000).toStdString();
        ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().right(2000).constData();
        if (answeredBeforeTheDevice) {
            ASSERT_TRUE(runUntil([&] { return http(url).body.contains(statusRow); }, 120000))
                << "the event's status device was never made: the wait read no action list; log:\n"
                << hostLog().right(2000).toStdString();
            servedDuringTheWait = true;
        }
        EXPECT_EQ(m_failedStats, 0);
        p.terminate();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
    }
    EXPECT_TRUE(servedDuringTheWait) << "no /stat answer came while the action list was awaited (3 starts)";
}

// The clients' ends (address:port, hex) of the connections to a local port
// in the given states ("01" established, "08" closed by the client): with
// taken, those its listener took (a socket of a process); else those it
// never took (no socket yet, inode 0): with a stopped listener, each one
// try of a client since it stopped.
QSet<QByteArray> daemonConnectionEnds(quint16 port, std::initializer_list<const char *> states,
                                      std::optional<bool> taken)
{
    QSet<QByteArray> ends;
    const QList<QByteArray> lines = readFile("/proc/net/tcp").split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 10 || !f[1].contains(':'))
            continue;
        const quint16 local = quint16(f[1].split(':').value(1).toUInt(nullptr, 16));
        const bool inState = std::any_of(states.begin(), states.end(), [&](const char *s) { return f[3] == s; });
        if (local == port && inState && (!taken || (f[9] != "0") == *taken))
            ends.insert(f[2]);
    }
    return ends;
}
int daemonConnections(quint16 port, std::initializer_list<const char *> states, std::optional<bool> taken)
{
    return int(daemonConnectionEnds(port, states, taken).size());
}
int unacceptedConnections(quint16 port) { return daemonConnections(port, {"01", "08"}, false); }
// The open connections the stopped daemon never took: calls made since it
// stopped, each waiting for its answer.
QSet<QByteArray> openCallEnds(quint16 port) { return daemonConnectionEnds(port, {"01"}, false); }
// Calls that wait for the daemon's answer: connections it took or not that
// the client keeps open.
int waitingCalls(quint16 port) { return daemonConnections(port, {"01"}, std::nullopt); }

// A hung owserver (SIGSTOP): one line when it stops answering, and the bus
// costs one deadline (5 s) per back-off step (10 s, then 20 s), not one per
// read of every poll (every 2 s): the connections the stopped daemon holds
// count the tries. A slow machine makes fewer tries, never more. The pages
// are answered while a call waits for the stopped daemon.
TEST_F(ProgramFaults, FrozenOwserverIsBackedOffAndLogged)
{
    PrivateOwserver daemon;
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    writeRoot(root(), "owserver:" + daemon.address(), false);
    QProcess p;
    start(p);
    ASSERT_TRUE(waitForStat(p));
    ASSERT_TRUE(runUntil([&] { return !devicesSection(root()).isEmpty(); }, 60000)) << "no sensor registered";
    daemon.freeze();
    // A call waits for an answer that will not come: one the daemon took or
    // had not yet taken when it stopped, else the next poll's.
    // (While it is stopped the count of connections it never took only grows.)
    const int frozenAt = unacceptedConnections(daemon.port());
    ASSERT_TRUE(runUntil([&] { return waitingCalls(daemon.port()) > 0; }, 60000))
        << "no poll tried the stopped owserver";
    ASSERT_TRUE(runUntil([&] { return hostLog().contains("stopped answering"); }, 60000))
        << "no line when the owserver stopped answering";
    // The line comes at the end of the first deadline; the next try is 10 s
    // later. Without a back-off, the reads of the polls would try again
    // and again meanwhile. The web server answers all the while.
    const QList<qint64> times = statTimes(16000);
    EXPECT_GT(times.size(), 0);
    const int tries = unacceptedConnections(daemon.port()) - frozenAt;
    EXPECT_LE(tries, 3) << "tries of the stopped owserver in its first 16 s of back-off";
    EXPECT_LE(m_failedStats, 1);
    EXPECT_EQ(hostLog().count("stopped answering"), 1);
    // The back-off ends in a try, however late a busy machine makes it.
    EXPECT_TRUE(runUntil([&] { return unacceptedConnections(daemon.port()) > frozenAt; }, 60000))
        << "the stopped owserver was never tried again";
    // Served during the wait: the call that waited when the page was asked
    // still waits when its answer comes. (A page held until the call's
    // deadline comes after the call gave up and closed its connection.) A
    // busy machine may start the page so late that the call's deadline ends
    // first; then the next try's wait is taken.
    bool servedDuringAWait = false;
    for (int round = 0; round < 3 && !servedDuringAWait; ++round) {
        QSet<QByteArray> waiting;
        ASSERT_TRUE(runUntil([&] { return !(waiting = openCallEnds(daemon.port())).isEmpty(); }, 60000))
            << "no call waits for the stopped owserver";
        EXPECT_EQ(http(QStringLiteral("http://127.0.0.1:%1/stat").arg(m_port)).status, 200);
        servedDuringAWait = waiting.intersects(openCallEnds(daemon.port()));
    }
    EXPECT_TRUE(servedDuringAWait) << "the page waited for the call's time-out, each time";
    daemon.thaw();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(60000));
}

// A stop (SIGTERM) while a call waits for an owserver that never answers:
// the wait ends at once and the call fails, then the stop runs as always
// (the web server first, then the host's state saved) and the program exits
// 0 without going round until the call's deadline: the call never reaches
// its deadline ("stopped answering" is not logged), and nothing is logged
// after the save. How long the stop takes is measured in
// bench/stop_bench.cpp.
TEST_F(ProgramFaults, StopWhileACallNeverAnswersEndsTheWaitAndExitsSaved)
{
    PrivateOwserver daemon;
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    writeRoot(root(), "owserver:" + daemon.address(), false);
    QProcess p;
    start(p);
    ASSERT_TRUE(waitForStat(p));
    ASSERT_TRUE(runUntil([&] { return !devicesSection(root()).isEmpty(); }, 60000)) << "no sensor registered";
    daemon.freeze();
    ASSERT_TRUE(runUntil([&] { return waitingCalls(daemon.port()) > 0; }, 60000))
        << "no poll tried the stopped owserver";
    ASSERT_FALSE(hostLog().contains("stopped answering")) << "the call's deadline passed before the stop was sent";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    daemon.thaw();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString log = hostLog();
    const qsizetype stopping = log.indexOf("Stopping: ");
    const qsizetype saved = log.indexOf("Host state saved");
    ASSERT_GE(stopping, 0) << log.toStdString();
    ASSERT_GT(saved, stopping) << log.toStdString();
    // Nothing runs after the save: no poll goes on, no deadline passes.
    EXPECT_EQ(log.mid(saved).trimmed().count('\n'), 0) << log.mid(stopping).toStdString();
    EXPECT_FALSE(log.contains("stopped answering")) << log.mid(stopping).toStdString();
}

// A device as devices.json holds it (hc and DC together), empty when none.
QJsonObject savedDevice(const QString &root, const QString &code)
{
    const QJsonDocument doc = QJsonDocument::fromJson(readFile(root + "/Config/devices.json"));
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject d = v.toObject();
        if ((d.value("hc").toString() + d.value("DC").toString()).compare(code, Qt::CaseInsensitive) == 0)
            return d;
    }
    return {};
}

// A stop (SIGTERM) while a read of the poll waits (a thermometer's, the
// presence device DS2401 after it on the bus not yet reached): the read and
// the rest of the search are abandoned, not failed. The DS2401 stays on
// with its last change, and no adapter or sensor error is counted. (The
// fault turned the DS2401 off at the stop's time and counted the abandoned
// read as an adapter error.)
TEST_F(ProgramFaults, StopWhileAReadWaitsChangesNoDeviceAndCountsNoError)
{
    PrivateOwserver daemon(QStringLiteral("28,01"));
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    DelayingProxy proxy(daemon.port(), 20);
    ASSERT_TRUE(proxy.listening());
    writeRoot(root(), "owserver:" + proxy.address(), false);
    QProcess p;
    start(p);
    ASSERT_TRUE(waitForStat(p));
    // The DS2401 registered and shown present, as the host saved it.
    QString presence;
    ASSERT_TRUE(runUntil([&] {
        const QMap<QString, QString> map = devicesSection(root());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().endsWith("01S") && !it.value().isEmpty())
                presence = it.value();
        }
        return !presence.isEmpty() && savedDevice(root(), presence).value("status").toInt() == 2
            && !savedDevice(root(), "R61").isEmpty() && !savedDevice(root(), "R63").isEmpty();
    }, 120000)) << "no DS2401 saved as present; log:\n" << hostLog().right(3000).toStdString();
    const QJsonObject before = savedDevice(root(), presence);
    const int adapterErrors = savedDevice(root(), "R61").value("value").toInt();
    const int sensorErrors = savedDevice(root(), "R63").value("value").toInt();

    // The next poll's thermometer read waits; the DS2401 comes after it.
    proxy.holdFrom("/temperature");
    ASSERT_TRUE(runUntil([&] { return proxy.holding() && proxy.inFlight() > 0; }, 60000))
        << "no poll read the thermometer";
    ::kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    ASSERT_TRUE(hostLog().contains("Host state saved")) << hostLog().right(2000).toStdString();

    const QJsonObject after = savedDevice(root(), presence);
    EXPECT_EQ(after.value("status").toInt(), 2) << "the DS2401 was turned off by the stop";
    EXPECT_EQ(after.value("value").toInt(), before.value("value").toInt());
    EXPECT_EQ(after.value("lastchange").toString(), before.value("lastchange").toString());
    EXPECT_EQ(savedDevice(root(), "R61").value("value").toInt(), adapterErrors) << "the abandoned read was counted";
    EXPECT_EQ(savedDevice(root(), "R63").value("value").toInt(), sensorErrors) << "the abandoned read was counted";
}

} // namespace
