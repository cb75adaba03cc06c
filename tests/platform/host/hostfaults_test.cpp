// The host's files under injected faults: a full file system, a settings
// file that cannot be read, garbled INI lines, a second host on one root,
// control bytes in log text. Nothing stored before the fault may be lost.
#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/embeddedhost.h"
#include "platform/host/safewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using host::DeviceStore;
using host::EmbeddedHost;
using host::IniStore;
using hosttest::readFile;
using hosttest::runUntil;
using hosttest::writeFile;

namespace {

// A small tmpfs, so a full file system is a real one. Mounting needs root;
// elsewhere the tests that use it skip and the seam tests below cover the
// same paths.
class SmallFileSystem
{
public:
    // A failed mount is no error here; callers must ask mounted() first. Any result but 0 counts
    // as not mounted, including a mount program that cannot be started.
    explicit SmallFileSystem(const QString &where, int kib)
        : m_path(where)
    {
        QDir().mkpath(where);
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                                 QStringLiteral("size=%1k").arg(kib), QStringLiteral("tmpfs"), where})
            == 0;
    }
    // Has to run before the temporary folder around it is deleted. The tests make this object
    // local while the folder belongs to the fixture, so the order of destruction sees to it.
    ~SmallFileSystem()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_path});
    }
    bool mounted() const { return m_mounted; }
    // Fills what is left with one file but `leave` bytes; returns its path.
    QString fill(qint64 leave = 0) const
    {
        const QString filler = m_path + QStringLiteral("/filler");
        {
            QFile f(filler);
            // Unbuffered, so each write meets the file system directly and a full one shows up at
            // once as a short count.
            if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                const QByteArray block(4096, 'x');
                // Ends at the first write that stores fewer than 4096 bytes or fails.
                while (f.write(block) == block.size()) {
                }
            }
        }
        // The file is closed by now, so its size is final. With a filler of 40960 bytes and leave
        // at 4096 it shrinks to 36864; qMax stops a leave larger than the filler from giving a
        // negative size.
        QFile::resize(filler, qMax<qint64>(0, QFileInfo(filler).size() - leave));
        return filler;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

// Fails each write in the way a writer must: the reason goes into *error and the result is false.
// The counter is held by pointer, so it has to live until the store gets another writer or is
// gone.
host::FileWriter failingWriter(int *attempts, const QString &why = QStringLiteral("No space left on device"))
{
    return [attempts, why](const QString &, const QByteArray &, QString *error) {
        ++*attempts;
        *error = why;
        return false;
    };
}

// Ends an injected fault by putting real writing back in place.
host::FileWriter realWriter()
{
    return [](const QString &path, const QByteArray &bytes, QString *error) {
        return host::writeFileWhole(path, bytes, error);
    };
}

class DeviceFileFaults : public ::testing::Test
{
protected:
    QString file() const { return m_dir.filePath("devices.json"); }
    std::unique_ptr<DeviceStore> makeStore(const QString &path)
    {
        // The short delays let saves and retries that the store starts by itself happen within the
        // time the tests wait.
        auto s = std::make_unique<DeviceStore>(path, [this](const QString &t) { m_logged << t; });
        s->setSaveDelay(5);
        s->setRetryDelay(30);
        s->load();
        return s;
    }
    // Numbers start at 1 in each call, so callers pass another hc to keep the codes apart: R1 to
    // R3, then S1 and S2. The 200-character location pads each record, which lets the device count
    // steer the file size.
    static void addDevices(DeviceStore &s, int n, const QString &hc)
    {
        for (int i = 1; i <= n; ++i) {
            auto d = s.deviceByRef(s.newDevice(QStringLiteral("a sensor with a long name number %1").arg(i)));
            d->setHc(hc);
            d->setDC(QString::number(i));
            d->setLocation(QString(200, QLatin1Char('L')));
        }
    }

    // Serializes the current records in memory, so a test can check the size of a save before
    // trying it.
    static qsizetype devicesJsonSize(const DeviceStore &s) { return host::devicesToJson(s.records()).size(); }

    QTemporaryDir m_dir;
    QStringList m_logged;
};

TEST_F(DeviceFileFaults, FailedSaveKeepsThePreviousFileIsLoggedOnceAndRetried)
{
    auto s = makeStore(file());
    addDevices(*s, 3, "R");
    ASSERT_TRUE(s->save());
    const QByteArray before = readFile(file());

    int attempts = 0;
    // Set before more devices are added, so no save of them can reach the real file.
    s->setWriter(failingWriter(&attempts));
    addDevices(*s, 2, "S");
    EXPECT_FALSE(s->save());
    EXPECT_EQ(readFile(file()), before);
    ASSERT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(m_logged[0].contains("No space left on device")) << m_logged[0].toStdString();
    // Retried by itself, without another line for the same reason.
    ASSERT_TRUE(runUntil([&] { return attempts >= 3; }, 30000));
    EXPECT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(s->hasUnsavedChanges());

    s->setWriter(realWriter());
    // No save() call here: the store's own retry has to pick up the working writer and clear the
    // pending state.
    ASSERT_TRUE(runUntil([&] { return !s->hasUnsavedChanges(); }, 30000));
    EXPECT_TRUE(m_logged.last().contains("written again"));
    auto reloaded = makeStore(file());
    // 3 devices from before the fault and 2 added during it.
    EXPECT_EQ(reloaded->count(), 5);
}

TEST_F(DeviceFileFaults, FullFileSystemNeitherTruncatesNorReportsSuccess)
{
    const QString folder = m_dir.filePath("Config");
    SmallFileSystem fs(folder, 64);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the writer seam test covers the path";
    const QString path = folder + "/devices.json";
    // Declared after the file system, so the store is destroyed before the unmount.
    auto s = makeStore(path);
    addDevices(*s, 5, "R");
    ASSERT_TRUE(s->save());
    const QByteArray before = readFile(path);

    // Room for part of the new file only, which is small enough to sit in
    // the write buffer until the commit: the case a plain QSaveFile commit
    // reports as success while it leaves a truncated file in place.
    const QString filler = fs.fill(4096);
    addDevices(*s, 20, "S");
    // These two bounds keep the case meaningful. Above 8192 bytes the new file cannot fit into the
    // 4096 left free; below 16384 it still sits in the write buffer until the commit.
    ASSERT_LT(devicesJsonSize(*s), 16 * 1024);
    ASSERT_GT(devicesJsonSize(*s), 8 * 1024);
    EXPECT_FALSE(s->save());
    EXPECT_EQ(readFile(path), before) << "the previous file must stay whole";
    ASSERT_FALSE(m_logged.isEmpty());
    EXPECT_TRUE(m_logged.last().contains("cannot be written")) << m_logged.last().toStdString();
    EXPECT_TRUE(QDir(folder).entryList({"devices.json.*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file left behind";

    // Frees the space and nothing more; the store's own retry must then write all 25 devices.
    QFile::remove(filler);
    ASSERT_TRUE(runUntil([&] { return !s->hasUnsavedChanges(); }, 30000));
    EXPECT_EQ(makeStore(path)->count(), 25);
}

// A device file out of reach (no permission, no file handle left) is not a
// damaged one: it is neither set aside nor started over empty and saved.
TEST_F(DeviceFileFaults, FileThatCannotBeOpenedFailsTheLoadAndIsNeverOverwritten)
{
    QDir().mkpath(file()); // a folder where the file should be: opening fails, also as root
    DeviceStore s(file(), [this](const QString &t) { m_logged << t; });
    EXPECT_THROW(s.load(), platform::HostError);
    ASSERT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(m_logged[0].contains("cannot be read")) << m_logged[0].toStdString();
    // Gives the store something to save. After a failed load save() must still refuse, or a list
    // holding just "x" would replace devices that were never read.
    s.newDevice("x");
    EXPECT_FALSE(s.save());
    EXPECT_TRUE(QFileInfo(file()).isDir());
    // Folders are listed as well, because the thing that would have been set aside here is itself
    // a folder.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"devices.json.*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST(HostShutdownFaults, UnreadableDeviceFileStopsTheHostFromOpening)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    // Creates Config and, inside it, a folder where the device file belongs, so reading it fails
    // for root too.
    QDir().mkpath(root + "/Config/devices.json");
    EmbeddedHost host(root);
    host.log().setEcho(false);
    // The store's error has to leave open(); a host that swallowed it would run with an empty
    // device list.
    EXPECT_THROW(host.open(), platform::HostError);
    EXPECT_TRUE(QFileInfo(root + "/Config/devices.json").isDir());
}

TEST(HostShutdownFaults, StateSavedIsOnlyLoggedAfterASuccessfulSave)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    {
        // The block makes the host's destructor run before the log is read, so lines written at
        // that point are checked too.
        EmbeddedHost host(root);
        host.log().setEcho(false);
        host.open();
        int attempts = 0;
        host.devices().setWriter(failingWriter(&attempts));
        host.devices().newDevice("x");
        EXPECT_FALSE(host.shutdown());
        // This also drops the pointer to attempts, which goes out of scope before the host does.
        host.devices().setWriter(realWriter()); // the destructor may save now
    }
    const QByteArray log = readFile(root + "/Data/host.log");
    EXPECT_TRUE(log.contains("Host state could not be saved"));
    // The failure message does not contain this text, so a match could only come from a false
    // report of success.
    EXPECT_FALSE(log.contains("Host state saved"));
}

// The map entry naming a device must never be on disk while the device is
// not: the host saves pending devices before any settings file is written.
TEST(HostShutdownFaults, DevicesReachTheDiskBeforeTheSettingsThatNameThem)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    EmbeddedHost host(root);
    host.log().setEcho(false);
    host.open();
    auto d = host.GetDeviceByRef(host.NewDeviceRef("28AAAAAAAAAAAAAA"));
    d->setHc("R");
    d->setDC("1");
    // Without a device still waiting to be written, the checks after the settings call would prove
    // nothing.
    ASSERT_TRUE(host.devices().hasUnsavedChanges());
    host.SaveIniSetting("Devices", "28AAAAAAAAAAAAAA", "\"R1,97,0,0,0\"", "Vorlanta.ini");
    EXPECT_FALSE(host.devices().hasUnsavedChanges());
    EXPECT_TRUE(readFile(root + "/Config/devices.json").contains("28AAAAAAAAAAAAAA"));
}

class IniFileFaults : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath("Vorlanta.ini"); }

    QTemporaryDir m_dir;
    QStringList m_logged;
    // Has to stay the last member: its initializer reads m_dir and its callback appends to
    // m_logged. Members are destroyed in reverse, so the store goes before both.
    IniStore m_ini{m_dir.path(), [this](const QString &t) { m_logged << t; }};
};

// Two sections, so a test that edits the first can tell whether the second came through unharmed.
const QByteArray kSettings = "[Temperature]\nUseDS9097=True\nHouseCode=82\n[Database]\nR1=\"t28AA,0,1\"\n";

TEST_F(IniFileFaults, UnreadableFileIsNeitherTakenAsEmptyNorRewritten)
{
    writeFile(path(), kSettings);
    bool fail = true;
    // Stands in for reading the disk. While fail is set it gives a reason and false, which must
    // stay distinct from a file that was read and is empty.
    m_ini.setReader([&](const QString &p, QByteArray *bytes, QString *error) {
        if (fail) {
            *error = QStringLiteral("Too many open files");
            return false;
        }
        *bytes = readFile(p);
        return true;
    });
    // Throws and does not hand back the default, since a caller could not tell that from a missing
    // key.
    EXPECT_THROW(m_ini.value("Temperature", "HouseCode", "", "Vorlanta.ini"), platform::HostError);
    EXPECT_THROW(m_ini.section("Database", "Vorlanta.ini"), platform::HostError);
    // A change rewrites the whole file, so going on without its old content would lose the other
    // entries.
    EXPECT_THROW(m_ini.setValue("Temperature", "HouseCode2", "83", "Vorlanta.ini"), platform::HostError);
    EXPECT_THROW(m_ini.clearSection("Database", "Vorlanta.ini"), platform::HostError);
    EXPECT_EQ(readFile(path()), kSettings);
    ASSERT_EQ(m_logged.size(), 1) << "one line per failure, not per call";
    EXPECT_TRUE(m_logged[0].contains("cannot be read") && m_logged[0].contains("Too many open files"));

    fail = false;
    // The same store recovers once reading works again; the earlier failure is not remembered as
    // an empty file.
    EXPECT_EQ(m_ini.value("Temperature", "HouseCode", "", "Vorlanta.ini"), "82");
    m_ini.setValue("Temperature", "HouseCode2", "83", "Vorlanta.ini");
    EXPECT_TRUE(readFile(path()).contains("[Database]\nR1=\"t28AA,0,1\""));
    EXPECT_TRUE(readFile(path()).contains("HouseCode2=83"));
}

TEST_F(IniFileFaults, FileWithoutReadPermissionIsNotRewritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "runs as root, which reads any file; the reader seam test covers the path";
    writeFile(path(), kSettings);
    // The owner may still write, so only the store's own refusal keeps the file from being
    // replaced.
    QFile::setPermissions(path(), QFile::WriteOwner);
    EXPECT_THROW(m_ini.setValue("Temperature", "HouseCode2", "83", "Vorlanta.ini"), platform::HostError);
    // Reading is allowed again so that the test itself can compare the content.
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readFile(path()), kSettings);
}

TEST_F(IniFileFaults, FailedWriteKeepsTheOldFileAndTheChangeUntilItLands)
{
    writeFile(path(), kSettings);
    int attempts = 0;
    m_ini.setWriter(failingWriter(&attempts));
    // Unlike a failed read, a failed write does not throw: the store keeps the change and holds it
    // as pending.
    m_ini.setValue("Temperature", "HouseCode2", "83", "Vorlanta.ini");
    m_ini.setValue("Temperature", "HouseCode", "84", "Vorlanta.ini");
    EXPECT_EQ(readFile(path()), kSettings);
    // The value comes from memory, since the file still has the old text.
    EXPECT_EQ(m_ini.value("Temperature", "HouseCode2", "", "Vorlanta.ini"), "83");
    EXPECT_TRUE(m_ini.hasPendingWrites());
    // Two changes failed for the same reason, and that makes one log line.
    EXPECT_EQ(m_logged.size(), 1);
    EXPECT_FALSE(m_ini.flush());

    m_ini.setWriter(realWriter());
    EXPECT_TRUE(m_ini.flush());
    EXPECT_FALSE(m_ini.hasPendingWrites());
    // HouseCode changes from 82 to 84 on its own line, while the new HouseCode2 goes to the end of
    // its section, ahead of [Database].
    EXPECT_EQ(readFile(path()),
              "[Temperature]\nUseDS9097=True\nHouseCode=84\nHouseCode2=83\n[Database]\nR1=\"t28AA,0,1\"\n");
}

TEST_F(IniFileFaults, FullFileSystemKeepsTheSettingsFileWhole)
{
    const QString folder = m_dir.filePath("full");
    SmallFileSystem fs(folder, 16);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the writer seam test covers the path";
    // A store of its own, because m_ini works in the folder above and not on the small file
    // system.
    IniStore ini(folder, [this](const QString &t) { m_logged << t; });
    // Written before the filler, while there is still room.
    writeFile(folder + "/Vorlanta.ini", kSettings);
    const QString filler = fs.fill(4096);
    // The value alone takes 8000 bytes and 4096 are free, so the new file cannot be written next
    // to the old one.
    ini.setValue("Temperature", "Big", QString(8000, QLatin1Char('b')), "Vorlanta.ini");
    EXPECT_EQ(readFile(folder + "/Vorlanta.ini"), kSettings);
    ASSERT_FALSE(m_logged.isEmpty());
    EXPECT_TRUE(m_logged.last().contains("cannot be written"));
    QFile::remove(filler);
    EXPECT_TRUE(ini.flush());
    EXPECT_TRUE(readFile(folder + "/Vorlanta.ini").contains("Big=bbbb"));
}

// One odd file with the log lines it must cause, in order, and one lookup whose result must not
// change because of the fault.
struct GarbleCase
{
    const char *name;
    QByteArray file;
    QStringList expectedLines; // each must appear in one logged line
    const char *section;
    const char *key;
    const char *value; // as the classic reader reads it
};

class GarbledIni : public IniFileFaults, public ::testing::WithParamInterface<GarbleCase> {};

TEST_P(GarbledIni, EachOddLineIsLoggedOnceWithItsLineAndReadAsBefore)
{
    const GarbleCase &c = GetParam();
    writeFile(path(), c.file);
    EXPECT_EQ(m_ini.value(c.section, c.key, "default", "Vorlanta.ini"), c.value);
    // The repeated lookup shows that reading again does not log the same lines again.
    EXPECT_EQ(m_ini.value(c.section, c.key, "default", "Vorlanta.ini"), c.value);
    // Must stop the test on a mismatch, since the loop below indexes m_logged by the expected
    // count.
    ASSERT_EQ(m_logged.size(), c.expectedLines.size()) << m_logged.join('\n').toStdString();
    for (int i = 0; i < c.expectedLines.size(); ++i)
        EXPECT_TRUE(m_logged[i].contains(c.expectedLines[i])) << m_logged[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GarbledIni,
    ::testing::Values(
        GarbleCase{"GarbageGluedToTheFirstHeader", QByteArray("\x00\xff\xfe", 3) + "[Temperature]\nUseDS9097=True\n",
                   {"Vorlanta.ini line 1 cannot be read", "Vorlanta.ini line 2 is outside any section"},
                   "Temperature", "UseDS9097", "default"},
        GarbleCase{"DuplicateSection", "[A]\nx=1\n[B]\ny=2\n[a]\nx=3\n",
                   {"Vorlanta.ini line 5: section [a] appears again (first at line 1)"}, "A", "x", "1"},
        GarbleCase{"StrayTextInASection", "[A]\nx=1\nthis is not an entry\n; a comment\n\n",
                   {"Vorlanta.ini line 3 cannot be read: this is not an entry"}, "A", "x", "1"},
        GarbleCase{"CleanFile", "; head\n[A]\nx=1\n", {}, "A", "x", "1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OneHostPerRoot, SecondHostOnTheSameRootFailsNamingTheFirst)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    EmbeddedHost first(root);
    first.log().setEcho(false);
    first.open();
    // Both hosts live in one process, so the lock has to hold within a process as well as between
    // two.
    EmbeddedHost second(root);
    second.log().setEcho(false);
    try {
        second.open();
        FAIL() << "a second host opened the same root";
    } catch (const platform::HostError &e) {
        // The first host runs in this process, so the holder named in the message is the test's
        // own process id.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
            << e.what();
    }
}

TEST(OneHostPerRoot, LockOfADeadProcessIsTakenOver)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    // The folder must exist before the child can create a lock file in it.
    QDir().mkpath(root);
    // A lock file as a killed host leaves it: written by a process that
    // ended without letting it go.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QLockFile held(root + "/vorlanta.lock");
        // _exit() skips destructors, so the lock file stays behind and the child does not delete
        // the temporary folder it shares with the parent. The exit code tells the parent whether
        // the lock was taken.
        _exit(held.tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process id still exists and the lock would not
    // look abandoned.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Makes sure there is a leftover lock to take over; without it open() would succeed for the
    // wrong reason.
    ASSERT_TRUE(QFileInfo::exists(root + "/vorlanta.lock"));
    EmbeddedHost host(root);
    host.log().setEcho(false);
    EXPECT_NO_THROW(host.open());
}

TEST(HostLogText, ControlAndUndecodableCharactersAreEscaped)
{
    QTemporaryDir dir;
    // A fixed clock makes the whole line, time stamp included, comparable.
    host::HostLog log(dir.filePath("host.log"), [] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    log.setEcho(false);
    QString text = QStringLiteral("T05 ");
    text += QChar(0);
    text += QChar(0x1B);
    text += QChar(0xFFFD);
    text += QChar(0x9B);
    text += QStringLiteral("\t25.3 \u00b0C");
    log.write("Vorlanta", text);
    const QByteArray line = readFile(dir.filePath("host.log"));
    // Codes up to 0xFF are written with two digits, as in \x1B, and larger ones in braces, as in
    // \x{FFFD}. The tab is escaped too, while the printable degree sign stays and is written as
    // UTF-8.
    EXPECT_EQ(line, QStringLiteral("2024-01-02 03:04:05 | Vorlanta | T05 \\x00\\x1B\\x{FFFD}\\x9B\\x0925.3 \u00b0C\n").toUtf8());
    // The cast matters where char is signed: the UTF-8 bytes of the degree sign would be negative
    // and fail the comparison.
    for (const char c : line)
        EXPECT_TRUE(uchar(c) >= 0x20 || c == '\n') << int(c);
}

} // namespace
