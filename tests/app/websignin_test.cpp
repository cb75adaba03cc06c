// Sign-in, listen address and HTTPS of the running program, asked with curl.
#include "platform/host/webaccess.h"
#include "servicefixture.h"
#include "support/rawconnection.h"

#include <QDirIterator>
#include <QSaveFile>
#include <functional>
#include <sys/socket.h>

using namespace servicetest;

namespace {

const QByteArray kPassword = "Tr0ub4dor & 3 horses";

class WebSignInTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        if (IsSkipped())
            return;
        m_curl = QStandardPaths::findExecutable("curl");
        if (m_curl.isEmpty())
            GTEST_SKIP() << "curl is not installed (scripts/install-deps.sh installs it)";
    }
    // The HTTP status curl got; extra arguments go before the address.
    int curl(const QString &path, const QStringList &extra = {}, const QString &scheme = "http")
    {
        QProcess p;
        p.start(m_curl, QStringList{"-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10"} + extra
                            + QStringList{QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path)});
        p.waitForFinished(60000);
        return p.readAllStandardOutput().toInt();
    }
    QStringList signIn(const QByteArray &password = kPassword) const
    {
        return {"-u", "alice:" + QString::fromUtf8(password)};
    }
    // True when no file below the root holds the text.
    bool inNoFile(const QByteArray &text) const
    {
        QDirIterator it(root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (hosttest::readFile(it.next()).contains(text)) {
                ADD_FAILURE() << "found in " << it.filePath().toStdString();
                return false;
            }
        }
        return true;
    }

    QString m_curl;
};

TEST_F(WebSignInTest, WithAUserEveryAddressMustSignInAndWrongPasswordsEndIn429)
{
    ASSERT_EQ(addUser("alice", kPassword), 0) << m_toolOutput.constData();
    EXPECT_FALSE(m_toolOutput.contains(kPassword));
    settings("ListenAddress=0.0.0.0\n");
    start();
    ASSERT_TRUE(serving()) << output().constData();

    EXPECT_EQ(curl("/stat"), 401);
    EXPECT_EQ(curl("/stat", signIn()), 200);
    EXPECT_EQ(curl("/", signIn()), 200);
    EXPECT_EQ(curl("/images/none.gif"), 401); // files too
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(curl("/stat", signIn("wrong " + QByteArray::number(i))), 401) << i;
    EXPECT_EQ(curl("/stat", signIn()), 429); // even with the right password, for a minute

    EXPECT_TRUE(hostLog().contains("Failed sign-in as \"alice\" from 127.0.0.1"));
    EXPECT_TRUE(hostLog().contains("Warning: sign-in over plain HTTP on 0.0.0.0"));
    m_process.terminate();
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_TRUE(inNoFile(kPassword));
    EXPECT_TRUE(inNoFile("wrong 3"));
    EXPECT_FALSE(output().contains(kPassword));
    EXPECT_FALSE(output().contains("wrong 3"));
}

// A sign-in whose key derivation takes (nearly) forever: the user "slow" has
// two thousand million rounds. Whatever the machine's speed, it is still
// running while a signed-in user is served; more such sign-ins wait up to a
// limit, then get 429; a stop does not wait for them.
TEST_F(WebSignInTest, ASlowKeyDerivationHoldsNoOtherRequest)
{
    ASSERT_EQ(addUser("alice", kPassword), 0) << m_toolOutput.constData();
    ASSERT_NO_FATAL_FAILURE(addSlowUser());
    start();
    ASSERT_TRUE(serving()) << output().constData();
    ASSERT_EQ(curl("/stat", signIn()), 200);

    const QByteArray slowRequest = "GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
                                   + QByteArray("slow:guess").toBase64() + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    const auto sendSlow = [&] {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, m_port);
        if (!hosttest::runUntil([&] { return s->state() == QAbstractSocket::ConnectedState; }, 5000))
            return QByteArray("not connected");
        s->write(slowRequest);
        // A refusal comes at once; a waiting sign-in says nothing.
        QByteArray answer;
        hosttest::runUntil([&] {
            answer += s->readAll();
            return !answer.isEmpty();
        }, 1000);
        waiting.push_back(std::move(s));
        return answer;
    };
    EXPECT_TRUE(sendSlow().isEmpty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curl("/stat", signIn()), 200) << i;
    EXPECT_TRUE(waiting.front()->readAll().isEmpty()) << "the slow sign-in was answered";

    // Waiting sign-ins are bounded: one of the next few is refused with 429.
    QByteArray refused;
    for (int i = 0; i < 12 && refused.isEmpty(); ++i) {
        const QByteArray answer = sendSlow();
        if (!answer.isEmpty())
            refused = answer;
    }
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 429")) << refused.left(200).constData();
    EXPECT_LE(waiting.size(), 10u);
    EXPECT_EQ(curl("/stat", signIn()), 200);

    m_process.terminate();
    ASSERT_TRUE(m_process.waitForFinished(15000)) << "the stop waited for the derivations";
    EXPECT_EQ(m_process.exitCode(), 0);
}

// Workers that each keep one bad sign-in (a new wrong password, so a key
// derivation) under way, from addresses taken in turn from a list: one
// request per connection, the next from the next address once answered.
class SignInFlood
{
public:
    // newNames: each sign-in as a name never tried before, else as alice.
    SignInFlood(quint16 port, int workers, QList<QByteArray> addresses, bool newNames = false)
        : m_port(port), m_addresses(std::move(addresses)), m_workers(size_t(workers)), m_newNames(newNames)
    {
        for (Worker &w : m_workers)
            begin(w);
    }
    ~SignInFlood()
    {
        for (const Worker &w : m_workers)
            ::close(w.fd);
    }
    void pump()
    {
        for (Worker &w : m_workers) {
            if (w.sent < w.request.size()) {
                const ssize_t n = ::send(w.fd, w.request.constData() + w.sent, size_t(w.request.size() - w.sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0)
                    w.sent += n;
                continue;
            }
            if (!rawconnection::closedByPeer(w.fd))
                continue;
            ::close(w.fd);
            ++answered;
            begin(w);
        }
    }
    int answered = 0;

private:
    struct Worker
    {
        int fd = -1;
        QByteArray request;
        qsizetype sent = 0;
    };
    void begin(Worker &w)
    {
        const QByteArray &from = m_addresses.at(m_next++ % m_addresses.size());
        w.fd = rawconnection::open(m_port, from.constData());
        w.request = "GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic "
            + ((m_newNames ? "visitor" + QByteArray::number(m_next) : QByteArray("alice")) + ":guess "
               + QByteArray::number(m_next))
                  .toBase64()
            + "\r\n\r\n";
        w.sent = 0;
    }
    quint16 m_port;
    QList<QByteArray> m_addresses;
    std::vector<Worker> m_workers;
    bool m_newNames = false;
    int m_next = 0;
};

// The status of one sign-in as name:password sent while the flood goes on.
int signInDuring(SignInFlood &flood, quint16 port, const QString &credentials)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    const QByteArray request = "GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic "
        + credentials.toUtf8().toBase64() + "\r\n\r\n";
    bool written = false;
    QByteArray answer;
    hosttest::runUntil([&] {
        flood.pump();
        if (!written && s.state() == QAbstractSocket::ConnectedState)
            written = s.write(request) == request.size();
        answer += s.readAll();
        return written && s.state() == QAbstractSocket::UnconnectedState;
    }, 60000);
    answer += s.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// A hundred and twenty workers send bad sign-ins as a known user from 250
// addresses in as many networks, each address below the failure limit, so
// the sign-in queue is always full. Thirty users who have not signed in
// before (their passwords need a derivation too) sign in one after another
// from this machine's network, from the flood's first failure on, while
// most of its networks have not failed yet: they all get in, each ahead of
// the flood.
TEST_F(WebSignInTest, FreshUsersGetInDuringAWideFloodOfBadSignIns)
{
    if (!rawconnection::haveDescriptors(400))
        GTEST_SKIP() << "this test needs 400 descriptors of its own";
    host::UserStore users(root() + "/Config/users.ini");
    users.addUser("alice", QString::fromUtf8(kPassword));
    for (int i = 0; i < 30; ++i)
        users.addUser(QStringLiteral("user%1").arg(i), QStringLiteral("password of user %1").arg(i));
    start();
    ASSERT_TRUE(serving()) << output().constData();
    QList<QByteArray> addresses;
    for (int i = 0; i < 250; ++i)
        addresses << "127.1." + QByteArray::number(i) + ".1";
    SignInFlood flood(m_port, 120, addresses);
    ASSERT_TRUE(hosttest::runUntil([&] {
        flood.pump();
        return hostLog().contains("Failed sign-in as \"alice\"");
    }, 300000)) << flood.answered << " bad sign-ins answered";

    int gotIn = 0;
    QStringList refused;
    for (int i = 0; i < 30; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_port);
        const QByteArray request = "GET /stat HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic "
            + QStringLiteral("user%1:password of user %1").arg(i).toUtf8().toBase64() + "\r\n\r\n";
        bool written = false;
        QByteArray answer;
        hosttest::runUntil([&] {
            flood.pump();
            if (!written && s.state() == QAbstractSocket::ConnectedState)
                written = s.write(request) == request.size();
            answer += s.readAll();
            return written && s.state() == QAbstractSocket::UnconnectedState;
        }, 60000);
        answer += s.readAll();
        if (answer.startsWith("HTTP/1.1 200"))
            ++gotIn;
        else
            refused << QStringLiteral("user%1: %2").arg(i).arg(QString::fromLatin1(answer.left(12)));
    }
    EXPECT_EQ(gotIn, 30) << refused.join(", ").toStdString() << "; " << flood.answered << " bad sign-ins answered";
}

// A user who mistyped the password once signs in while 120 workers keep the
// sign-in queue full with bad sign-ins from 40 networks (8 addresses each,
// below the failure limit), each as a name never tried before, once every
// one of those networks has failed twice: the user's one failure does not
// put the user behind them.
TEST_F(WebSignInTest, AUserWhoMistypedOnceGetsInDuringAFloodOfNewNames)
{
    if (!rawconnection::haveDescriptors(400))
        GTEST_SKIP() << "this test needs 400 descriptors of its own";
    host::UserStore(root() + "/Config/users.ini").addUser("jane", QStringLiteral("jane's password"));
    start();
    ASSERT_TRUE(serving()) << output().constData();
    ASSERT_EQ(curl("/stat", {"-u", "jane:jane's pasword"}), 401);

    constexpr int kNetworks = 40;
    QList<QByteArray> addresses;
    for (int a = 1; a <= 8; ++a) {
        for (int n = 0; n < kNetworks; ++n)
            addresses << "127.1." + QByteArray::number(n) + "." + QByteArray::number(a);
    }
    SignInFlood flood(m_port, 120, addresses, true);
    const QRegularExpression failure(QStringLiteral("Failed sign-in as \"visitor\\d+\" from 127\\.1\\.(\\d+)\\."));
    const auto everyNetworkFailedTwice = [&] {
        QHash<QString, int> failures;
        auto it = failure.globalMatch(hostLog());
        while (it.hasNext())
            ++failures[it.next().captured(1)];
        return failures.size() == kNetworks
            && std::all_of(failures.cbegin(), failures.cend(), [](int n) { return n >= 2; });
    };
    ASSERT_TRUE(hosttest::runUntil([&] {
        flood.pump();
        return everyNetworkFailedTwice();
    }, 300000)) << flood.answered << " bad sign-ins answered";

    EXPECT_EQ(signInDuring(flood, m_port, QStringLiteral("jane:jane's password")), 200)
        << flood.answered << " bad sign-ins answered";
}

// The users file is followed wherever it came from: the Config folder
// renamed away and a copy without bob moved in (a restore from a backup)
// brings no notice of the old folder's watch, yet bob is refused soon
// after, and alice too once --remove-user took her out of the new folder
// (carol stays: without users, loopback requests need no sign-in).
TEST_F(WebSignInTest, AReplacedConfigFolderDecidesWhoSignsIn)
{
    ASSERT_EQ(addUser("alice", kPassword), 0) << m_toolOutput.constData();
    ASSERT_EQ(addUser("bob", kPassword), 0) << m_toolOutput.constData();
    ASSERT_EQ(addUser("carol", kPassword), 0) << m_toolOutput.constData();
    start();
    ASSERT_TRUE(serving()) << output().constData();
    const QStringList bob{"-u", "bob:" + QString::fromUtf8(kPassword)};
    ASSERT_EQ(curl("/stat", bob), 200);
    ASSERT_EQ(curl("/stat", signIn()), 200);

    const QString restored = m_dir.filePath("restored");
    ASSERT_TRUE(QDir().mkpath(restored + "/Config"));
    for (const QString &name : QDir(root() + "/Config").entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(root() + "/Config/" + name, restored + "/Config/" + name)) << name.toStdString();
    QProcess remove;
    remove.start(programPath(), {"--root", restored, "--remove-user", "bob"});
    ASSERT_TRUE(remove.waitForFinished(60000));
    ASSERT_EQ(remove.exitCode(), 0);
    ASSERT_TRUE(QDir().rename(root() + "/Config", root() + "/Config.old"));
    ASSERT_TRUE(QDir().rename(restored + "/Config", root() + "/Config"));

    EXPECT_TRUE(hosttest::runUntil([&] { return curl("/stat", bob) == 401; }, 60000));
    EXPECT_EQ(curl("/stat", signIn()), 200);

    remove.start(programPath(), {"--root", root(), "--remove-user", "alice"});
    ASSERT_TRUE(remove.waitForFinished(60000));
    ASSERT_EQ(remove.exitCode(), 0);
    EXPECT_TRUE(hosttest::runUntil([&] { return curl("/stat", signIn()) == 401; }, 60000));
    EXPECT_EQ(curl("/stat", {"-u", "carol:" + QString::fromUtf8(kPassword)}), 200);
}

// With users and listening on every address, the users file changed each
// way it goes in the field never opens the pages: one that lists no users
// (deleted, emptied, every user removed, Config/ swapped for a copy without
// it) lets nobody in, with a page that says how to add one; one that cannot
// be used (cut in the middle of a line, damaged, a folder in its place)
// keeps the users read before. After each the good file comes back.
TEST_F(WebSignInTest, AUsersFileThatGoesAwayOpensNoPage)
{
    ASSERT_EQ(addUser("alice", kPassword), 0) << m_toolOutput.constData();
    ASSERT_EQ(addUser("bob", kPassword), 0) << m_toolOutput.constData();
    settings("ListenAddress=0.0.0.0\n");
    start();
    ASSERT_TRUE(serving()) << output().constData();
    const QString config = root() + "/Config";
    const QString users = config + "/users.ini";
    const QByteArray good = hosttest::readFile(users);
    const auto replace = [](const QString &path, const QByteArray &text) {
        QSaveFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
    };
    const auto removeUser = [&](const char *name) {
        QProcess remove;
        remove.start(programPath(), {"--root", root(), "--remove-user", name});
        return remove.waitForFinished(60000) && remove.exitCode() == 0;
    };
    enum class Outcome { NobodyIn, Kept };
    struct Case
    {
        const char *name;
        std::function<void()> change;
        Outcome outcome;
    };
    int swaps = 0;
    const std::vector<Case> cases{
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(users)); }, Outcome::NobodyIn},
        {"emptied", [&] { hosttest::writeFile(users, ""); }, Outcome::NobodyIn},
        {"every user removed",
         [&] {
             ASSERT_TRUE(removeUser("alice"));
             ASSERT_TRUE(removeUser("bob"));
         },
         Outcome::NobodyIn},
        {"Config/ swapped for a copy without users.ini",
         [&] {
             const QString copy = m_dir.filePath("copy");
             ASSERT_TRUE(QDir().mkpath(copy));
             for (const QString &name : QDir(config).entryList(QDir::Files)) {
                 if (!name.startsWith("users.ini")) {
                     ASSERT_TRUE(QFile::copy(config + "/" + name, copy + "/" + name)) << name.toStdString();
                 }
             }
             ASSERT_TRUE(QDir().rename(config, m_dir.filePath(QStringLiteral("Config.%1").arg(++swaps))));
             ASSERT_TRUE(QDir().rename(copy, config));
         },
         Outcome::NobodyIn},
        {"cut in the middle of a line", [&] { ASSERT_TRUE(replace(users, good.left(good.indexOf("\nbob=") + 30))); },
         Outcome::Kept},
        {"damaged",
         [&] {
             QByteArray text = good;
             text.replace(text.indexOf("\nbob=") + 1, 8, QByteArray("\x01\xfe\x00junk\x7f", 8));
             ASSERT_TRUE(replace(users, text));
         },
         Outcome::Kept},
        {"a folder in its place",
         [&] {
             ASSERT_TRUE(QFile::remove(users));
             ASSERT_TRUE(QDir().mkpath(users));
         },
         Outcome::Kept},
    };
    const QStringList bob{"-u", "bob:" + QString::fromUtf8(kPassword)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(curl("/stat"), 401);
        ASSERT_EQ(curl("/stat", bob), 200);
        const qsizetype before = hostLog().count("Users file " + users + " cannot be used");
        ASSERT_NO_FATAL_FAILURE(c.change());
        if (c.outcome == Outcome::NobodyIn) {
            EXPECT_TRUE(hosttest::runUntil([&] { return curl("/stat") == 403; }, 60000));
            EXPECT_EQ(curl("/stat", bob), 403);
            EXPECT_EQ(curl("/setup"), 403);
            QProcess page;
            page.start(m_curl, {"-s", "--max-time", "10", QStringLiteral("http://127.0.0.1:%1/").arg(m_port)});
            page.waitForFinished(60000);
            EXPECT_TRUE(page.readAllStandardOutput().contains("--add-user"));
        } else {
            // Asked on until the service has read the file and said why.
            EXPECT_TRUE(hosttest::runUntil([&] {
                curl("/stat");
                return hostLog().count("Users file " + users + " cannot be used") > before;
            }, 60000)) << hostLog().toStdString();
            EXPECT_EQ(curl("/stat"), 401);
            EXPECT_EQ(curl("/", {"-u", "alice:" + QString::fromUtf8(kPassword)}), 200);
            EXPECT_EQ(curl("/stat", bob), 200);
        }
        if (QFileInfo(users).isDir()) {
            ASSERT_TRUE(QDir(users).removeRecursively());
        }
        ASSERT_TRUE(replace(users, good));
        EXPECT_TRUE(hosttest::runUntil([&] { return curl("/stat", bob) == 200; }, 60000));
    }
    EXPECT_EQ(hostLog().count("No user may sign in: "), 4) << hostLog().toStdString();
}

TEST_F(WebSignInTest, WithoutUsersAnotherAddressIsRefusedAtStart)
{
    settings("ListenAddress=0.0.0.0\n");
    start();
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_NE(m_process.exitCode(), 0);
    EXPECT_TRUE(output().contains("refusing to listen on 0.0.0.0 without users")) << output().constData();
}

TEST_F(WebSignInTest, WithoutUsersLoopbackRequestsAreTheLocalUser)
{
    start();
    ASSERT_TRUE(serving()) << output().constData();
    EXPECT_EQ(curl("/stat"), 200);
    EXPECT_EQ(curl("/stat", {"-H", "Host: rebound.example"}), 421);
}

TEST_F(WebSignInTest, HttpsWithTheConfiguredCertificate)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", root() + "/Config/tls.key", "-out",
                         root() + "/Config/tls.crt"});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().constData();
    ASSERT_EQ(addUser("alice", kPassword), 0);
    settings("ListenAddress=127.0.0.1\nTlsCertificate=tls.crt\nTlsKey=tls.key\n");
    start();
    ASSERT_TRUE(hosttest::runUntil([&] { return hostLog().contains("listening on https://"); }, 90000))
        << output().constData();

    const QStringList ca{"--cacert", root() + "/Config/tls.crt"};
    EXPECT_EQ(curl("/stat", ca + signIn(), "https"), 200);
    EXPECT_EQ(curl("/stat", ca, "https"), 401);
    EXPECT_EQ(curl("/stat", signIn()), 0); // no plain HTTP
    EXPECT_EQ(curl("/stat", signIn(), "https"), 0); // an unknown certificate is not trusted
}

// Makes a self-signed certificate and its key in Config/<name>.crt and .key.
bool makeCertificate(const QString &openssl, const QString &config, const QString &name)
{
    QProcess make;
    make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", config + "/" + name + ".key", "-out",
                         config + "/" + name + ".crt"});
    return make.waitForFinished(30000) && make.exitCode() == 0;
}

TEST_F(WebSignInTest, HttpsSpeaksTls12AndLaterOnly)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(makeCertificate(openssl, root() + "/Config", "tls"));
    settings("TlsCertificate=tls.crt\nTlsKey=tls.key\n");
    start();
    ASSERT_TRUE(hosttest::runUntil([&] { return hostLog().contains("listening on https://"); }, 15000))
        << output().constData();
    struct Case { const char *option; bool served; };
    for (const Case &c : {Case{"-tls1", false}, Case{"-tls1_1", false}, Case{"-tls1_2", true}, Case{"-tls1_3", true}}) {
        // Security level 0 lets the client offer the old versions at all:
        // refusing them is the server's part.
        QProcess client;
        client.start(openssl, {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(m_port), c.option,
                               "-cipher", "DEFAULT@SECLEVEL=0", "-brief"});
        client.closeWriteChannel();
        ASSERT_TRUE(client.waitForFinished(20000)) << c.option;
        const QByteArray said = client.readAllStandardOutput() + client.readAllStandardError();
        EXPECT_EQ(client.exitCode() == 0 && said.contains("CONNECTION ESTABLISHED"), c.served)
            << c.option << ": " << said.constData();
        if (c.served) {
            // Forward-secret key exchange and an AEAD suite.
            EXPECT_TRUE(said.contains("GCM") || said.contains("CHACHA20")) << c.option << ": " << said.constData();
        }
    }
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(WebSignInTest, AKeyThatIsNotTheCertificatesIsAClearStartError)
{
    const QString openssl = QStandardPaths::findExecutable("openssl");
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    ASSERT_TRUE(makeCertificate(openssl, root() + "/Config", "one"));
    ASSERT_TRUE(makeCertificate(openssl, root() + "/Config", "two"));
    struct Case { const char *name; const char *lines; };
    for (const Case &c : {Case{"another certificate's key", "TlsCertificate=one.crt\nTlsKey=two.key\n"},
                          Case{"the two swapped", "TlsCertificate=one.key\nTlsKey=one.crt\n"}}) {
        settings(c.lines);
        QFile::remove(root() + "/Data/host.log");
        m_output.clear();
        m_errors.clear();
        start();
        ASSERT_TRUE(m_process.waitForFinished(15000)) << c.name;
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(m_process.exitCode(), 1) << c.name;
        const QByteArray line = "TlsKey and TlsCertificate of settings.ini cannot be used together";
        EXPECT_TRUE(errors().contains(line)) << c.name << ": " << errors().constData();
        EXPECT_EQ(errors().count("vorlanta:"), 1) << c.name << ": " << errors().constData();
        EXPECT_TRUE(hostLog().contains(QString::fromLatin1(line))) << c.name << ": " << hostLog().toStdString();
    }
}

TEST_F(WebSignInTest, AMissingCertificateIsAClearStartError)
{
    settings("TlsCertificate=missing.crt\nTlsKey=missing.key\n");
    start();
    ASSERT_TRUE(m_process.waitForFinished(60000));
    EXPECT_NE(m_process.exitCode(), 0);
    EXPECT_TRUE(output().contains("cannot read TlsCertificate")) << output().constData();
    EXPECT_TRUE(output().contains("missing.crt"));
}

TEST_F(WebSignInTest, UsersAreAddedAndRemovedFromTheCommandLine)
{
    EXPECT_NE(addUser("bad name", kPassword), 0);
    EXPECT_NE(addUser("alice", ""), 0);
    ASSERT_EQ(addUser("alice", kPassword), 0);
    QProcess remove;
    remove.start(programPath(), {"--root", root(), "--remove-user", "alice"});
    ASSERT_TRUE(remove.waitForFinished(60000));
    EXPECT_EQ(remove.exitCode(), 0);
    remove.start(programPath(), {"--root", root(), "--remove-user", "alice"});
    ASSERT_TRUE(remove.waitForFinished(60000));
    EXPECT_NE(remove.exitCode(), 0); // no longer there
    EXPECT_FALSE(hosttest::readFile(root() + "/Config/users.ini").contains("alice="));
}

// Runs of --add-user that overlap (a provisioning script started for each
// user at once) each read the users file, add one and write it: every
// user is kept, and so are those already there. A long file (many users
// already) makes each run's read and write take a while, as a busy
// machine's would.
TEST_F(WebSignInTest, OverlappingAddUserRunsKeepEveryUser)
{
    constexpr int kThere = 2000;
    QByteArray file = "[Users]\n";
    const QByteArray record = ":pbkdf2-sha256:1000:" + QByteArray(16, 's').toBase64() + ":" + QByteArray(32, 'k').toBase64() + "\n";
    for (int n = 0; n < kThere; ++n)
        file += "there" + QByteArray::number(n) + "=" + record.mid(1);
    hosttest::writeFile(root() + "/Config/users.ini", file);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int n = 0; n < 16; ++n) {
        auto run = std::make_unique<QProcess>();
        run->start(programPath(), {"--root", root(), "--add-user", QStringLiteral("user%1").arg(n)});
        runs.push_back(std::move(run));
    }
    // The passwords go in once every run has started (each handed over
    // now: a QProcess writes its buffer only while waited on), so the runs
    // derive their keys side by side and write close together.
    for (auto &run : runs)
        ASSERT_TRUE(run->waitForStarted(30000));
    for (auto &run : runs) {
        run->write(kPassword + "\n");
        ASSERT_TRUE(run->waitForBytesWritten(30000));
        run->closeWriteChannel();
    }
    for (auto &run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().constData();
    }
    host::UserStore users(root() + "/Config/users.ini");
    const QStringList names = users.names();
    QStringList lost;
    for (int n = 0; n < 16; ++n) {
        if (!names.contains(QStringLiteral("user%1").arg(n)))
            lost << QStringLiteral("user%1").arg(n);
    }
    EXPECT_TRUE(lost.isEmpty()) << "lost: " << lost.join(' ').toStdString();
    EXPECT_EQ(names.size(), kThere + 16);
    EXPECT_TRUE(users.check("user7", QString::fromUtf8(kPassword)));
}

} // namespace
