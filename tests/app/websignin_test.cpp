// Sign-in, listen address and HTTPS of the running program, asked with curl.
#include "servicefixture.h"

#include <QDirIterator>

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

} // namespace
