// A real full disk under the SQLite file and the journal of kept rows: the
// data folder on a small file system of its own (a tmpfs mounted for the
// test, which needs root: skipped otherwise), filled by a file of the
// test's and freed by removing it. An outage (a lock another program holds
// on the file) begins, the disk fills, the lock goes while the disk is
// still full, and space comes back later: every row of all that time goes
// in once, in order, with one line each way, none dropped for the full
// disk. Killed while the disk is full, the next start writes every row the
// journal holds once there is room.
#include "core/logging.h"
#include "database/eventrows.h"
#include "database/keptjournal.h"
#include "database/keptrows.h"
#include "database/periodicrow.h"
#include "database/sensortables.h"
#include "database/startupchecks.h"
#include "dbfixture.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A file system of `kib` KiB at `dir` while it lives.
class SmallDisk
{
public:
    SmallDisk(const QString &dir, int kib) : m_dir(dir)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a small file system needs root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options.constData())
            != 0) {
            m_why = QStringLiteral("no tmpfs could be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString why() const { return m_why; }

    // Takes every free block; true once a write met the full disk.
    bool fill()
    {
        const QByteArray path = QFile::encodeName(m_dir + QStringLiteral("/filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        bool full = false;
        while (!full) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            full = n < 0 && errno == ENOSPC;
            if (n < 0 && !full)
                break;
        }
        // The last bytes of a block (fewer than a block) too.
        for (char c = 'f'; full && ::write(fd, &c, 1) == 1;) {
        }
        ::close(fd);
        return full;
    }
    void free() { QFile::remove(m_dir + QStringLiteral("/filler")); }

private:
    QString m_dir;
    QString m_why;
    bool m_mounted = false;
};

struct Expected
{
    QDateTime at;
    int value;
};

class FullDiskOutage : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(appDir.path()).mkpath(QStringLiteral("Data")));
        disk = std::make_unique<SmallDisk>(appDir.filePath(QStringLiteral("Data")), 2048);
        if (!disk->mounted())
            GTEST_SKIP() << disk->why().toStdString();
        host = std::make_unique<FakeHost>(appDir.path());
        wire(ctx, *host);
        ctx.settings.UseDatabase = true;
        ctx.settings.Database = appDir.filePath(QStringLiteral("Data/sensors.db"));
        addLoggedRow(ctx.sensors.LoggedSensorList, QStringLiteral("R1"), QStringLiteral("Outside"), 0);
        addLoggedRow(ctx.sensors.LoggedSensorList, QStringLiteral("R2"), QStringLiteral("tblDoor"), 11);
        addDevices(*host);
    }
    void TearDown() override
    {
        holder.reset();
        next.reset();
        nextHost.reset();
        disk.reset(); // before the folder goes
    }

    void wire(PluginContext &c, FakeHost &h)
    {
        wireContext(c, h).clock(clock).weather(&weather).control(&control).serial(&boards);
        c.core.gBaseCode = QStringLiteral("R");
        c.database.SkipNextLog = false;
        c.serial.DISPending = true;
    }
    static void addDevices(FakeHost &h)
    {
        h.addDevice(QStringLiteral("R1"));
        h.addDevice(QStringLiteral("R2"));
    }

    dbaccess::ConnectionSpec spec() const { return dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, false); }

    QList<dbaccess::Row> rows(const QString &table, const QStringList &columns)
    {
        dbaccess::Session s(spec());
        return s.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                           .arg(dbaccess::Dialect::quotedList(columns), dbaccess::Dialect::quote(table),
                                dbaccess::Dialect::quote(QStringLiteral("ID"))));
    }

    // The minute row and an on/off row of the run `c`, as expected.
    void minuteRow(PluginContext &c, FakeHost &h)
    {
        const int value = 20 + int(minutes.size());
        h.device(QStringLiteral("R1"))->string = QString::number(value);
        Log_Temperature(c);
        minutes << Expected{clock, 100 * value};
    }
    void doorRow(PluginContext &c)
    {
        const int value = int(doors.size() % 2);
        Log_Discrete(c, QStringLiteral("tblDoor"), qint16(value));
        doors << Expected{clock, value};
    }
    // A switch turning every 2 s for `seconds`, a minute row each minute.
    void rowsFor(int seconds, PluginContext &c, FakeHost &h)
    {
        for (int s = 0; s < seconds; s += 2) {
            clock = clock.addSecs(2);
            doorRow(c);
            if (clock.time().second() < 2)
                minuteRow(c, h);
        }
    }

    void expectEveryRowOnceInOrder(const QList<Expected> &minuteRows, const QList<Expected> &doorRows)
    {
        const auto m = rows("Temperature", {"SampleDate", "Outside"});
        ASSERT_EQ(m.size(), minuteRows.size());
        for (qsizetype i = 0; i < m.size(); ++i) {
            EXPECT_EQ(dbaccess::Dialect::toDateTime(m[i][0]), minuteRows[i].at) << "minute row " << i;
            EXPECT_EQ(m[i][1].toInt(), minuteRows[i].value) << "minute row " << i;
        }
        const auto d = rows("tblDoor", {"SampleDate", "Discrete"});
        ASSERT_EQ(d.size(), doorRows.size());
        for (qsizetype i = 0; i < d.size(); ++i) {
            EXPECT_EQ(dbaccess::Dialect::toDateTime(d[i][0]), doorRows[i].at) << "on/off row " << i;
            EXPECT_EQ(d[i][1].toInt(), doorRows[i].value) << "on/off row " << i;
        }
    }

    // Tables and a first minute row; then another program locks the file
    // (an outage) for two minutes of rows; the disk fills and the rows go
    // on until the journal has met it too; the lock goes while the disk is
    // still full, and 14 s of rows follow.
    void outageThenFullDisk()
    {
        CreateTemperatureTable(ctx);
        CreateDiscreteTables(ctx);
        minuteRow(ctx, *host);
        holder = std::make_unique<dbaccess::Session>(spec());
        holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        holder->exec(QStringLiteral("DELETE FROM tblDoor WHERE 1 = 0"));
        rowsFor(120, ctx, *host);
        ASSERT_TRUE(QFile::exists(journal()));
        ASSERT_TRUE(disk->fill());
        // The journal's last block may still take a few lines.
        for (int i = 0; i < 2000 && logCount(*host, "kept rows are held in memory only") == 0; ++i)
            rowsFor(2, ctx, *host);
        ASSERT_EQ(logCount(*host, "kept rows are held in memory only"), 1)
            << hostlog::texts(*host, kLogSource).join('\n').toStdString();
        rowsFor(20, ctx, *host);
        holder->exec(QStringLiteral("ROLLBACK"));
        holder.reset();
        rowsFor(14, ctx, *host);
        EXPECT_EQ(ctx.database.Kept.rows.size(), minutes.size() + doors.size() - 1);
    }

    static int logCount(FakeHost &h, const QString &text) { return hostlog::containing(h, text); }
    QString journal() const { return appDir.filePath(QStringLiteral("Data/") + KeptRowJournalName); }

    QTemporaryDir appDir;
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 7, 9)};
    RowWeather weather;
    RowControl control;
    SerialBoards boards{ctx};
    std::unique_ptr<dbaccess::Session> holder;
    QList<Expected> minutes;
    QList<Expected> doors;
    // The next run, after a kill.
    std::unique_ptr<FakeHost> nextHost;
    std::unique_ptr<PluginContext> next;
};

} // namespace

// Space comes back in the same run: the next row brings every kept one in,
// in order, once; one line said the database did not answer, one line says
// it answers again; none was logged and dropped.
TEST_F(FullDiskOutage, RowsOfTheOutageAndTheFullDiskAllGoInOnceThereIsRoom)
{
    ASSERT_NO_FATAL_FAILURE(outageThenFullDisk());
    const std::string log = hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount(*host, " Log_Discrete: "), 0) << log;
    EXPECT_EQ(logCount(*host, "not stored"), 0) << log;
    EXPECT_EQ(logCount(*host, "Database answers again"), 0) << log;

    disk->free();
    rowsFor(2, ctx, *host);
    EXPECT_FALSE(RowsKept(ctx));
    EXPECT_FALSE(QFile::exists(journal()));
    expectEveryRowOnceInOrder(minutes, doors);
    const std::string after = hostlog::texts(*host, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount(*host, "Database not answering: "), 1) << after;
    EXPECT_EQ(logCount(*host, QStringLiteral("Database answers again: %1 rows written")
                                  .arg(minutes.size() + doors.size() - 1)),
              1)
        << after;
    EXPECT_EQ(logCount(*host, " Log_Discrete: "), 0) << after;
    EXPECT_EQ(logCount(*host, " Log_Temperature"), 0) << after;
}

// Killed while the disk is full (no stop): the rows held in memory only
// are lost, as their line said; the next start reads the journal, and once
// there is room every row it held goes in once, in order, before the new
// ones.
TEST_F(FullDiskOutage, KilledWhileTheDiskIsFullTheNextStartWritesEveryRowOfTheJournalOnce)
{
    ASSERT_NO_FATAL_FAILURE(outageThenFullDisk());
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(keptjournal::read(journal(), &bytes, &error)) << error.toStdString();
    const keptjournal::Contents held = keptjournal::parse(bytes);
    ASSERT_GE(held.rows.size(), 60);
    QList<Expected> minutesHeld{minutes.first()};
    QList<Expected> doorsHeld;
    // The journal holds the first kept rows, up to the one it could not take.
    for (const KeptRow &row : held.rows) {
        QList<Expected> &into = row.kind == KeptRow::Kind::Periodic ? minutesHeld : doorsHeld;
        const QList<Expected> &all = row.kind == KeptRow::Kind::Periodic ? minutes : doors;
        into << all.at(into.size());
        EXPECT_EQ(into.last().at, row.sampled);
    }
    ASSERT_LT(held.rows.size(), ctx.database.Kept.rows.size());
    ctx.database.RowShape = {};

    // The next run; the disk still full at its start.
    nextHost = std::make_unique<FakeHost>(appDir.path());
    addDevices(*nextHost);
    next = std::make_unique<PluginContext>();
    wire(*next, *nextHost);
    next->settings = ctx.settings;
    next->sensors.LoggedSensorList = ctx.sensors.LoggedSensorList;
    LoadKeptRowJournal(*next);
    CheckDatabasesAtStartup(*next);
    EXPECT_EQ(next->database.Kept.rows.size(), held.rows.size());
    disk->free();
    minutes = minutesHeld;
    doors = doorsHeld;
    clock = clock.addSecs(60);
    rowsFor(2, *next, *nextHost);
    EXPECT_FALSE(RowsKept(*next));
    EXPECT_FALSE(QFile::exists(journal()));
    expectEveryRowOnceInOrder(minutes, doors);
    const std::string log = hostlog::texts(*nextHost, kLogSource).join('\n').toStdString();
    EXPECT_EQ(logCount(*nextHost, " Log_Discrete: "), 0) << log;
    EXPECT_EQ(logCount(*nextHost, "not stored"), 0) << log;
}
