#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/webaccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QPasswordDigestor>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

using namespace host;

namespace {

// Fewer rounds keep the table quick; the store itself always uses the full
// count (checked below).
constexpr int kTestRounds = 1000;

TEST(PasswordHashTest, RecordsRoundTripAndOnlyTheRightPasswordPasses)
{
    const PasswordRecord a = hashPassword("correct horse", kTestRounds);
    const PasswordRecord b = hashPassword("correct horse", kTestRounds);
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.key, b.key);
    EXPECT_EQ(a.salt.size(), 16);

    struct Case
    {
        const char *password;
        bool passes;
    };
    for (const Case &c : {Case{"correct horse", true}, Case{"correct horse ", false}, Case{"Correct horse", false},
                          Case{"", false}}) {
        EXPECT_EQ(checkPassword(a, QString::fromUtf8(c.password)), c.passes) << c.password;
    }

    const auto back = PasswordRecord::fromText(a.toText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->iterations, kTestRounds);
    EXPECT_TRUE(checkPassword(*back, "correct horse"));
    EXPECT_FALSE(a.toText().contains("correct"));

    for (const char *bad : {"", "pbkdf2-sha256:1000:c2FsdA==", "md5:1000:c2FsdA==:a2V5", "pbkdf2-sha256:x:c2FsdA==:a2V5",
                            "pbkdf2-sha256:1000:c2FsdA==:a2V5", "pbkdf2-sha256:1000:!!!:a2V5"})
        EXPECT_FALSE(PasswordRecord::fromText(QString::fromLatin1(bad))) << bad;
    EXPECT_THROW(hashPassword(""), platform::HostError);
}

// The derivation of the worker thread gives what the store's own does, and
// gives up when told.
TEST(PasswordHashTest, CancellableDerivationMatchesTheLibrarysAndStops)
{
    const QByteArray salt("sixteen byte slt");
    for (const int rounds : {1, 2, 4096, 4097, 10000}) {
        EXPECT_EQ(derivePbkdf2("pässword", salt, rounds),
                  QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "pässword", salt, rounds, 32))
            << rounds;
    }
    const std::atomic<bool> cancelled(true);
    EXPECT_TRUE(derivePbkdf2("password", salt, 2000000000, &cancelled).isEmpty());

    UserStore::PendingCheck pending;
    pending.password = "correct horse";
    pending.record = hashPassword("correct horse", 10000);
    pending.knownUser = true;
    EXPECT_TRUE(UserStore::derivationPasses(pending));
    EXPECT_FALSE(UserStore::derivationPasses(pending, &cancelled));
    pending.knownUser = false; // an unknown user never passes
    EXPECT_FALSE(UserStore::derivationPasses(pending));
}

class UserStoreTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath("Config/users.ini"); }
    QTemporaryDir m_dir;
    UserStore m_store{path()};
};

TEST_F(UserStoreTest, UsersAreAddedCheckedAndRemoved)
{
    EXPECT_FALSE(m_store.hasUsers());
    m_store.addUser("alice", "first secret");
    m_store.addUser("bob", "first secret");
    EXPECT_TRUE(m_store.hasUsers());
    EXPECT_EQ(m_store.names(), QStringList({"alice", "bob"}));

    struct Case
    {
        const char *user;
        const char *password;
        bool passes;
    };
    for (const Case &c : {Case{"alice", "first secret", true}, Case{"alice", "first secret", true}, // remembered
                          Case{"alice", "wrong", false}, Case{"alice", "wrong", false}, // remembered
                          Case{"alice", "first secret", true}, Case{"ALICE", "first secret", false},
                          Case{"carol", "first secret", false}, Case{"alice", "", false}}) {
        EXPECT_EQ(m_store.check(c.user, c.password), c.passes) << c.user << " " << c.password;
    }

    const QString text = QString::fromUtf8(hosttest::readFile(path()));
    EXPECT_FALSE(text.contains("secret"));
    EXPECT_TRUE(text.contains(QStringLiteral("alice=pbkdf2-sha256:%1:").arg(PasswordRecord::kIterations)));
    // Same password, different users: different salts and keys.
    const auto lines = text.split('\n');
    const auto recordOf = [&](const QString &name) {
        for (const QString &l : lines)
            if (l.startsWith(name + '='))
                return l.mid(name.size() + 1);
        return QString();
    };
    EXPECT_NE(recordOf("alice"), recordOf("bob"));
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A new password replaces the old one, also for a process that checked
    // the old one before, once the file's notice has reached its event loop.
    UserStore other(path());
    EXPECT_TRUE(other.check("alice", "first secret"));
    m_store.addUser("alice", "second secret");
    EXPECT_TRUE(hosttest::runUntil([&] { return other.check("alice", "second secret"); }));
    EXPECT_FALSE(other.check("alice", "first secret"));

    EXPECT_TRUE(m_store.removeUser("bob"));
    EXPECT_FALSE(m_store.removeUser("bob"));
    EXPECT_TRUE(hosttest::runUntil([&] { return other.names() == QStringList({"alice"}); }));
    EXPECT_FALSE(other.check("bob", "first secret"));
}

// A request looks at the disk only after a notice: a change is seen once
// its notice has reached the event loop, also one that leaves the file's
// size and time as they were (a password replaced in place within the
// clock's tick), which a look at the file's status cannot tell.
TEST_F(UserStoreTest, AChangeOnDiskIsSeenThroughItsNotice)
{
    m_store.addUser("alice", "first secret");
    ASSERT_TRUE(m_store.check("alice", "first secret"));
    // The same user's line for another password: the same length.
    UserStore elsewhere(m_dir.filePath("elsewhere/users.ini"));
    elsewhere.addUser("alice", "second secret");
    const QByteArray before = hosttest::readFile(path());
    const QByteArray recordLine = hosttest::readFile(m_dir.filePath("elsewhere/users.ini")).split('\n').at(2);
    QByteArray after = before;
    const qsizetype at = after.indexOf("\nalice=") + 1;
    after.replace(at, after.indexOf('\n', at) - at, recordLine);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_NE(after, before);
    const QDateTime modified = QFileInfo(path()).lastModified();
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // in place
    ASSERT_EQ(file.write(after), after.size());
    file.flush();
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_EQ(QFileInfo(path()).lastModified(), modified);

    EXPECT_TRUE(hosttest::runUntil([&] { return m_store.check("alice", "second secret"); }));
    EXPECT_FALSE(m_store.check("alice", "first secret"));
}

// Who may sign in follows the file at its path however it got there: the
// Config folder replaced whole (a restore from a backup, a deployment that
// swaps the folder or a symlink to it) brings no notice of the old folder's
// watch, yet a user missing from the new file is refused soon after, and a
// user removed later from the new folder (as --remove-user does) too.
TEST(UserStoreFolderTest, AReplacedConfigFolderIsFollowed)
{
    enum class Swap { RenamedAway, SymlinkReplaced };
    struct Case
    {
        const char *name;
        Swap swap;
    };
    for (const Case &c : {Case{"the folder renamed away, a copy moved in", Swap::RenamedAway},
                          Case{"a symlink to the folder pointed at a copy", Swap::SymlinkReplaced}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString config = dir.filePath("Config");
        const QString first = c.swap == Swap::SymlinkReplaced ? dir.filePath("release-1") : config;
        ASSERT_TRUE(QDir().mkpath(first));
        if (c.swap == Swap::SymlinkReplaced) {
            ASSERT_TRUE(QFile::link(first, config));
        }
        const QString path = config + "/users.ini";
        UserStore service(path);
        UserStore(path).addUser("alice", "alice's secret");
        UserStore(path).addUser("bob", "bob's secret");
        ASSERT_TRUE(hosttest::runUntil([&] { return service.names().size() == 2; }));
        ASSERT_TRUE(service.check("bob", "bob's secret"));
        ASSERT_TRUE(service.check("alice", "alice's secret"));

        // The copy: the same file less bob.
        const QString copy = dir.filePath("release-2");
        ASSERT_TRUE(QDir().mkpath(copy));
        ASSERT_TRUE(QFile::copy(path, copy + "/users.ini"));
        ASSERT_TRUE(UserStore(copy + "/users.ini").removeUser("bob"));
        if (c.swap == Swap::RenamedAway) {
            ASSERT_TRUE(QDir().rename(config, dir.filePath("Config.old")));
            ASSERT_TRUE(QDir().rename(copy, config));
        } else {
            ASSERT_TRUE(QFile::link(copy, dir.filePath("Config.next")));
            ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("Config.next")).constData(),
                               QFile::encodeName(config).constData()),
                      0);
        }
        EXPECT_TRUE(hosttest::runUntil([&] { return !service.check("bob", "bob's secret"); }));
        EXPECT_TRUE(service.check("alice", "alice's secret"));

        ASSERT_TRUE(UserStore(path).removeUser("alice"));
        EXPECT_TRUE(hosttest::runUntil([&] { return !service.check("alice", "alice's secret"); }));
        EXPECT_FALSE(service.hasUsers());
    }
}

TEST_F(UserStoreTest, BadNamesAndEmptyPasswordsAreRefused)
{
    for (const char *bad : {"", "with space", "colon:name", "a=b", "[Users]", "ü", "x123456789012345678901234567890123456789012345678901234567890123456"})
        EXPECT_THROW(m_store.addUser(QString::fromUtf8(bad), "secret"), platform::HostError) << bad;
    EXPECT_THROW(m_store.addUser("alice", ""), platform::HostError);
    EXPECT_FALSE(m_store.hasUsers());
    for (const char *good : {"alice", "bob.smith", "x-1_2@home"})
        EXPECT_TRUE(UserStore::validName(QString::fromLatin1(good))) << good;
}

TEST_F(UserStoreTest, DamagedLinesAreSkipped)
{
    QDir().mkpath(m_dir.filePath("Config"));
    m_store.addUser("alice", "secret");
    QByteArray text = hosttest::readFile(path());
    text += "mallory=plain-password\nbroken line\n[Other]\neve=" + text.split('=').last();
    hosttest::writeFile(path(), text);
    EXPECT_EQ(m_store.names(), QStringList({"alice"}));
    EXPECT_FALSE(m_store.check("mallory", "plain-password"));
    EXPECT_TRUE(m_store.check("alice", "secret"));
}

// The users file changed under a running store, each way it goes in the
// field. One that says there are no users (gone from its folder, emptied,
// every user removed, the folder swapped for one without it) is taken: no
// users. One that cannot be used (cut in the middle of a line, damaged, a
// folder in its place, its folder gone, replaced by a file or a symlink
// loop) changes nobody's access: the users read before still sign in, one
// log line names the file and why, and one more says when it reads well
// again.
TEST(UserStoreChangeTest, AFileThatCannotBeUsedKeepsTheUsersAndOneWithoutUsersHasNone)
{
    enum class Outcome { NoUsers, Kept };
    struct Case
    {
        const char *name;
        std::function<void(const QString &config, const QString &path)> change;
        Outcome outcome;
        const char *why; // in the log line, where kept
    };
    const auto cut = [](const QString &, const QString &path) {
        const QByteArray text = hosttest::readFile(path);
        // A half-written copy: the new file ends within bob's record.
        QSaveFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.left(text.indexOf("\nbob=") + 20));
        ASSERT_TRUE(f.commit());
    };
    const auto damaged = [](const QString &, const QString &path) {
        QByteArray text = hosttest::readFile(path);
        text.replace(text.indexOf("\nbob=") + 1, 10, QByteArray("\xff\x00\x13garbage", 10));
        QSaveFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        ASSERT_TRUE(f.commit());
    };
    const auto elsewhere = [](const QString &config) { return config + ".old"; };
    const std::vector<Case> cases{
        {"deleted", [](const QString &, const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, Outcome::NoUsers, ""},
        {"emptied", [](const QString &, const QString &path) { hosttest::writeFile(path, ""); }, Outcome::NoUsers, ""},
        {"every user removed",
         [](const QString &, const QString &path) {
             ASSERT_TRUE(UserStore(path).removeUser("alice"));
             ASSERT_TRUE(UserStore(path).removeUser("bob"));
         },
         Outcome::NoUsers, ""},
        {"the folder swapped for a copy without it",
         [&](const QString &config, const QString &) {
             const QString copy = config + ".new";
             ASSERT_TRUE(QDir().mkpath(copy));
             hosttest::writeFile(copy + "/settings.ini", "[Settings]\n");
             ASSERT_TRUE(QDir().rename(config, elsewhere(config)));
             ASSERT_TRUE(QDir().rename(copy, config));
         },
         Outcome::NoUsers, ""},
        {"cut in the middle of a line", cut, Outcome::Kept, "line 4 is"},
        {"damaged", damaged, Outcome::Kept, "line 4 is"},
        {"a folder in its place",
         [](const QString &, const QString &path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkpath(path));
         },
         Outcome::Kept, "it is a folder"},
        {"its folder gone",
         [&](const QString &config, const QString &) { ASSERT_TRUE(QDir().rename(config, elsewhere(config))); },
         Outcome::Kept, "cannot be read"},
        {"its folder replaced by a file",
         [&](const QString &config, const QString &) {
             ASSERT_TRUE(QDir().rename(config, elsewhere(config)));
             hosttest::writeFile(config, "not a folder");
         },
         Outcome::Kept, ""},
        {"its folder replaced by a symlink loop",
         [&](const QString &config, const QString &) {
             ASSERT_TRUE(QDir().rename(config, elsewhere(config)));
             ASSERT_TRUE(QFile::link(config, config));
         },
         Outcome::Kept, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString config = dir.filePath("Config");
        const QString path = config + "/users.ini";
        QStringList log;
        UserStore service(path, [&log](const QString &line) { log << line; });
        // As --add-user writes it, with fewer rounds.
        ASSERT_TRUE(QDir().mkpath(config));
        hosttest::writeFile(path, "; Users of the web pages\n[Users]\nalice="
                                      + hashPassword("alice's secret", kTestRounds).toText().toUtf8() + "\nbob="
                                      + hashPassword("bob's secret", kTestRounds).toText().toUtf8() + "\n");
        ASSERT_TRUE(hosttest::runUntil([&] { return service.names().size() == 2; }));
        ASSERT_TRUE(service.check("alice", "alice's secret"));
        const QByteArray good = hosttest::readFile(path);

        c.change(config, path);
        if (c.outcome == Outcome::NoUsers) {
            EXPECT_TRUE(hosttest::runUntil([&] { return !service.hasUsers(); }));
            EXPECT_FALSE(service.check("alice", "alice's secret"));
            EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
            continue;
        }
        const auto linesAbout = [&](const QString &what) {
            return std::count_if(log.cbegin(), log.cend(), [&](const QString &l) {
                return l.startsWith(QStringLiteral("Users file %1 %2").arg(path, what));
            });
        };
        ASSERT_TRUE(hosttest::runUntil([&] {
            service.hasUsers();
            return linesAbout("cannot be used") > 0;
        }, 30000)) << log.join('\n').toStdString();
        EXPECT_TRUE(log.value(0).contains(QString::fromLatin1(c.why))) << log.value(0).toStdString();
        EXPECT_EQ(service.names(), QStringList({"alice", "bob"}));
        EXPECT_TRUE(service.check("alice", "alice's secret"));
        EXPECT_TRUE(service.check("bob", "bob's secret"));
        EXPECT_FALSE(service.check("bob", "alice's secret"));
        // Asked again and again (past the folder's recheck), it says so once.
        QElapsedTimer asked;
        asked.start();
        hosttest::runUntil([&] {
            service.hasUsers();
            return asked.elapsed() > 2 * FileChangeWatch::kRecheckMs;
        });
        EXPECT_EQ(linesAbout("cannot be used"), 1) << log.join('\n').toStdString();

        // The good file back, less bob: read, and said so.
        QDir(config).removeRecursively();
        QFile::remove(config);
        ASSERT_TRUE(QDir().mkpath(config));
        hosttest::writeFile(path, good);
        ASSERT_TRUE(UserStore(path).removeUser("bob"));
        EXPECT_TRUE(hosttest::runUntil([&] { return service.names() == QStringList({"alice"}); })) << log.join('\n').toStdString();
        EXPECT_EQ(linesAbout("reads well again: 1 users"), 1) << log.join('\n').toStdString();
        EXPECT_FALSE(service.check("bob", "bob's secret"));
        EXPECT_TRUE(service.check("alice", "alice's secret"));
    }
}

// The first read takes what a damaged file names in full (there are no
// users read before to keep), and says so.
TEST_F(UserStoreTest, AFirstReadOfADamagedFileTakesItsWholeEntries)
{
    {
        UserStore tool(path());
        tool.addUser("alice", "secret");
    }
    hosttest::writeFile(path(), hosttest::readFile(path()) + "bob=pbkdf2-sha256:100000:c2Fs");
    QStringList log;
    UserStore service(path(), [&log](const QString &line) { log << line; });
    EXPECT_EQ(service.names(), QStringList({"alice"}));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.at(0).startsWith(QStringLiteral("Users file %1 cannot be used in full (line 4 is not a whole user "
                                                     "entry)").arg(path())))
        << log.at(0).toStdString();
}

TEST(SignInGuardTest, TenFailuresWithinAMinuteBlockTheAddressForAMinute)
{
    struct Step
    {
        qint64 at;
        const char *address;
        bool fail; // else: just ask
        bool blockedAfter;
    };
    SignInGuard guard;
    // Nine failures spread over more than a minute never block.
    for (int i = 0; i < 9; ++i)
        guard.failed("10.0.0.1", i * 10000);
    EXPECT_FALSE(guard.failed("10.0.0.1", 95000)); // the first ones are older than a minute
    EXPECT_FALSE(guard.blocked("10.0.0.1", 95000));

    const Step steps[] = {
        {100000, "10.0.0.2", true, false}, {100100, "10.0.0.2", true, false}, {100200, "10.0.0.2", true, false},
        {100300, "10.0.0.2", true, false}, {100400, "10.0.0.2", true, false}, {100500, "10.0.0.2", true, false},
        {100600, "10.0.0.2", true, false}, {100700, "10.0.0.2", true, false}, {100800, "10.0.0.2", true, false},
        {100900, "10.0.0.2", true, true},   // the tenth
        {101000, "10.0.0.3", false, false}, // another address is not affected
        {160800, "10.0.0.2", false, true},  // still within the minute
        {160901, "10.0.0.2", false, false}, // a minute later it may try again
    };
    for (const Step &s : steps) {
        if (s.fail)
            guard.failed(s.address, s.at);
        EXPECT_EQ(guard.blocked(s.address, s.at), s.blockedAfter) << s.address << " at " << s.at;
    }
    // The count starts afresh after a block.
    EXPECT_FALSE(guard.failed("10.0.0.2", 161000));
    EXPECT_FALSE(guard.blocked("10.0.0.2", 161000));
}

TEST(SignInGuardTest, ManyAddressesKeepTheTableBoundedAndBlocksStay)
{
    SignInGuard guard;
    for (int i = 0; i < SignInGuard::kMaxFailures; ++i)
        guard.failed("10.9.9.9", i);
    for (int i = 0; i < 3 * SignInGuard::kMaxAddresses; ++i)
        guard.failed(QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250), 1000);
    EXPECT_TRUE(guard.blocked("10.9.9.9", 2000));
}

// Sign-ins start in turn by address: a flooding address gets one turn in
// each round like any other, and is refused past its own cap.
TEST(SignInQueueTest, AddressesAreGroupedByNetwork)
{
    struct Case
    {
        const char *address;
        const char *network;
    };
    const Case cases[] = {
        {"192.168.1.77", "192.168.1.0/24"},
        {"192.168.1.0", "192.168.1.0/24"},
        {"::ffff:192.168.1.200", "192.168.1.0/24"}, // mapped: the same network
        {"10.0.0.1", "10.0.0.0/24"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SignInQueue::networkOf(c.address), c.network) << c.address;
}

TEST(SignInQueueTest, NetworksTakeTurns)
{
    SignInQueue q;
    const qint64 now = 1000;
    quint64 id = 0;
    // Four addresses of one /24 fill its share, however many it has.
    for (int i = 0; i < SignInQueue::kMaxPerNetwork; ++i)
        EXPECT_TRUE(q.add(QStringLiteral("10.0.0.%1").arg(i + 1), "a", ++id, now).admitted); // ids 1..4
    EXPECT_FALSE(q.add("10.0.0.200", "a", 99, now).admitted);
    EXPECT_TRUE(q.add("10.0.1.1", "a", 10, now).admitted);        // another /24
    EXPECT_TRUE(q.add("2001:db8::1", "a", 20, now).admitted);
    EXPECT_TRUE(q.add("2001:db8::ffff:2", "a", 21, now).admitted); // the same /64
    std::vector<quint64> order;
    while (const auto next = q.next(now))
        order.push_back(*next);
    EXPECT_EQ(order, (std::vector<quint64>{1, 10, 20, 2, 21, 3, 4}));
    // Started ones count against the network's share until they end.
    EXPECT_FALSE(q.add("10.0.0.9", "a", 98, now).admitted);
    q.finished("10.0.0.4");
    EXPECT_TRUE(q.add("10.0.0.9", "a", 97, now).admitted);
    EXPECT_EQ(q.waiting(), 7);
    q.clear();
    EXPECT_EQ(q.waiting(), 0);
    EXPECT_FALSE(q.next(now));
}

// A full queue from many networks, each with one waiting: a newcomer is
// refused when it ranks as the rest, and takes the place of one of them
// when they rank above it: their networks failed lately and its did not,
// or the name they try failed lately (from any network, before their own
// networks failed: a flood's first round), or both while only its network
// failed. It then starts next, ahead of them all.
TEST(SignInQueueTest, AFullQueueOfFailingNetworksOrNamesStillTakesAUser)
{
    struct Case
    {
        const char *name;
        bool floodNetworksFailed; // each flooding network had a failed sign-in
        bool floodNameFailed;     // the name the flood tries failed, elsewhere
        qint64 failedAgoMs;       // that long before the user came
        bool userFailed;          // the user's network had one too
        bool admitted;
    };
    const Case cases[] = {
        {"flood's networks failing, user's network not", true, false, 1000, false, true},
        {"flood's and user's networks failing", true, false, 1000, true, false},
        {"nobody failed", false, false, 0, false, false},
        {"the flood's failures old enough to be forgotten", true, true, SignInQueue::kSuspectMs, false, false},
        {"the flood's name failing, its networks not yet", false, true, 1000, false, true},
        {"the flood's name and networks failing, the user's network too", true, true, 1000, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignInQueue q;
        const qint64 start = 100000;
        const qint64 now = start + c.failedAgoMs;
        if (c.floodNameFailed)
            q.failed("203.0.113.9", "alice", start);
        for (int n = 0; n < SignInQueue::kMaxWaiting; ++n) {
            const QString address = QStringLiteral("10.%1.%2.7").arg(n / 256).arg(n % 256);
            if (c.floodNetworksFailed)
                q.failed(address, QStringLiteral("earlier %1").arg(n), start);
            ASSERT_TRUE(q.add(address, "alice", quint64(n + 1), start).admitted);
        }
        if (c.userFailed)
            q.failed("192.168.1.9", "someone", start);
        const SignInQueue::Admission user = q.add("192.168.1.5", "jane", 1000, now);
        EXPECT_EQ(user.admitted, c.admitted);
        EXPECT_EQ(user.displaced.has_value(), c.admitted);
        EXPECT_EQ(q.waiting(), SignInQueue::kMaxWaiting);
        if (c.admitted) {
            EXPECT_EQ(q.next(now), 1000u);
        }
        // Another failing network's newcomer, with a name failing from
        // other networks too, is refused all the same (one that failed
        // only from its own network is a user's mistype: the next test).
        q.failed("172.16.5.1", "mallory", start);
        q.failed("172.16.0.1", "mallory", start);
        EXPECT_FALSE(q.add("172.16.0.1", "mallory", 2000, now).admitted);
    }
}

// A real user who mistyped a password once, at a full queue of sign-ins
// from failing networks that try a new name each time: the mistype marks
// the user's network once and the name not at all, so the user ranks with
// the flood's newcomers only while their networks failed once each, and
// ahead of them once those failed again, or once the user's name or network
// signed in lately; a flood borrowing the user's trusted name gains nothing.
TEST(SignInQueueTest, AUserWhoMistypedOnceIsNotBehindAFloodOfNewNames)
{
    struct Case
    {
        const char *name;
        int floodFailures;        // failed sign-ins of each flooding network, each with a new name
        bool floodTriesUsersName; // the flood asks (and failed) as the user instead
        const char *signedInFrom; // where the user signed in lately (nullptr: not lately)
        bool admitted;
    };
    const Case cases[] = {
        {"the flood's networks failed again", 2, false, nullptr, true},
        {"the flood's networks failed once, like the user's", 1, false, nullptr, false},
        {"the user's name signed in lately elsewhere", 1, false, "198.51.100.7", true},
        {"the user's network signed in lately", 1, false, "192.168.1.77", true},
        {"the flood borrows the user's name", 1, true, "198.51.100.7", false},
        {"the flood borrows the user's name, the network signed in", 1, true, "192.168.1.77", true},
        {"the user's sign-in is a day old", 1, false, "kDayOld", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SignInQueue q;
        const qint64 start = SignInQueue::kTrustMs + 100000;
        qint64 now = start;
        if (c.signedInFrom) {
            const bool dayOld = QByteArray(c.signedInFrom) == "kDayOld";
            q.succeeded(dayOld ? "192.168.1.77" : c.signedInFrom, "jane", dayOld ? now - SignInQueue::kTrustMs : now);
        }
        // The user's mistype.
        q.failed("192.168.1.5", "jane", now);
        int flooded = 0;
        for (int n = 0; n < SignInQueue::kMaxWaiting; ++n) {
            const QString address = QStringLiteral("10.%1.%2.7").arg(n / 256).arg(n % 256);
            for (int f = 0; f < c.floodFailures; ++f)
                q.failed(address, c.floodTriesUsersName ? QStringLiteral("jane") : QStringLiteral("guess %1.%2").arg(n).arg(f),
                         now);
            const QString name = c.floodTriesUsersName ? QStringLiteral("jane") : QStringLiteral("guess %1").arg(n);
            flooded += q.add(address, name, quint64(n + 1), now).admitted;
        }
        ASSERT_EQ(flooded, SignInQueue::kMaxWaiting);
        now += 1000;
        const SignInQueue::Admission user = q.add("192.168.1.5", "jane", 1000, now);
        EXPECT_EQ(user.admitted, c.admitted);
        EXPECT_EQ(user.displaced.has_value(), c.admitted);
        EXPECT_EQ(q.waiting(), SignInQueue::kMaxWaiting);
        if (c.admitted) {
            EXPECT_EQ(q.next(now), 1000u);
        }
    }
}

// With the queue full from a few busy networks, a newcomer from a network
// with nothing waiting displaces the busiest network's newest not yet
// started; its second sign-in too (1 waiting against 4).
TEST(SignInQueueTest, ANewcomerDisplacesTheBusiestWhenFull)
{
    SignInQueue q;
    const qint64 now = 1000;
    quint64 id = 0;
    const int networks = SignInQueue::kMaxWaiting / SignInQueue::kMaxPerNetwork;
    for (int n = 0; n < networks; ++n) {
        for (int i = 0; i < SignInQueue::kMaxPerNetwork; ++i)
            ASSERT_TRUE(q.add(QStringLiteral("10.0.%1.%2").arg(n).arg(i + 1), "a", ++id, now).admitted);
    }
    ASSERT_EQ(q.waiting(), SignInQueue::kMaxWaiting);
    const SignInQueue::Admission user = q.add("192.168.1.5", "a", 1000, now);
    EXPECT_TRUE(user.admitted);
    ASSERT_TRUE(user.displaced.has_value());
    EXPECT_EQ(*user.displaced % SignInQueue::kMaxPerNetwork, 0u); // a network's newest
    EXPECT_EQ(q.waiting(), SignInQueue::kMaxWaiting);
    EXPECT_TRUE(q.add("192.168.1.6", "a", 1001, now).admitted);
    // The user's first sign-in comes within the first round.
    bool seen = false;
    for (int i = 0; i <= networks && !seen; ++i)
        seen = q.next(now) == 1000u;
    EXPECT_TRUE(seen);
}

TEST(HostRuleTest, WithoutUsersOnlyThisServersNamesPass)
{
    struct Case
    {
        const char *host;
        const char *listen;
        bool passes;
    };
    const Case cases[] = {
        {"127.0.0.1:8081", "127.0.0.1", true},  {"localhost:8081", "127.0.0.1", true},
        {"LOCALHOST", "127.0.0.1", true},       {"127.0.0.1", "127.0.0.1", true},
        {"", "127.0.0.1", true}, // HTTP/1.0 without Host
        {"10.0.0.5:8081", "10.0.0.5", true},    {"[::1]:8081", "::1", true},
        {"evil.example:8081", "127.0.0.1", false}, {"evil.example", "127.0.0.1", false},
        {"127.0.0.1.evil.example", "127.0.0.1", false}, {"localhost.evil.example:80", "127.0.0.1", false},
        {"10.0.0.6:8081", "10.0.0.5", false},   {"127.0.0.1:x", "127.0.0.1", false},
        {"[::1]:8081", "127.0.0.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hostAllowed(c.host, QString::fromLatin1(c.listen)), c.passes) << c.host << " on " << c.listen;
}

TEST(OriginRuleTest, PostsMustComeFromThisServerWhenTheySayWhere)
{
    struct Case
    {
        const char *method;
        const char *origin;
        const char *referer;
        const char *host;
        bool tls;
        bool passes;
    };
    const Case cases[] = {
        {"POST", "", "", "box:8081", false, true}, // neither header: a non-browser client
        {"POST", "http://box:8081", "", "box:8081", false, true},
        {"POST", "http://BOX:8081", "", "box:8081", false, true},
        {"POST", "", "http://box:8081/Temperature.asp?Page=sensor", "box:8081", false, true},
        {"POST", "https://box", "", "box", true, true},
        {"POST", "https://box:443", "", "box", true, true},
        {"POST", "http://box", "", "box:80", false, true},
        {"POST", "http://evil.example", "", "box:8081", false, false},
        {"POST", "http://box:8082", "", "box:8081", false, false},
        {"POST", "https://box:8081", "", "box:8081", false, false}, // other scheme
        {"POST", "http://box:8081", "", "box:8081", true, false},
        {"POST", "null", "", "box:8081", false, false},
        {"POST", "http://evil.example", "http://box:8081/", "box:8081", false, false}, // Origin decides
        {"POST", "", "http://box:8081.evil.example/", "box:8081", false, false},
        {"POST", "", "not a url", "box:8081", false, false},
        {"POST", "http://box:8081", "", "", false, false}, // no Host to compare with
        {"GET", "http://evil.example", "", "box:8081", false, true},
        {"HEAD", "http://evil.example", "", "box:8081", false, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(originAllowed(c.method, c.origin, c.referer, c.host, c.tls), c.passes)
            << c.method << " origin " << c.origin << " referer " << c.referer << " host " << c.host;
}

} // namespace
