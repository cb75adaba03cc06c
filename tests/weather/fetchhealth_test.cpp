// Failure reports of the web fetches: what reaches the host log for a
// sequence of outcomes, and the words a failed transfer is told in.
#include "weather/fetchhealth.h"
#include "weather/httpfetch.h"
#include "fetchfixture.h"

#include <QTcpServer>

namespace {

struct Outcome
{
    const char *url;
    const char *failure; // nullptr: the source answered
};

// One sequence of outcomes and the complete log it must leave. The name becomes the test's
// parameter name, so it may hold only letters, digits and underscores and must differ from the
// other names.
struct HealthCase
{
    const char *name;
    std::vector<Outcome> outcomes;
    std::vector<const char *> lines;
};

// The query string here must be missing from the expected log lines, which end at the file name.
const char *const kObs = "http://mirror.local/nws/data/current_obs/KSGF.xml?cachebust=123";
// User name and password stand before the host and in the query. The expected line begins at the
// host and ends before the question mark.
const char *const kUpload = "https://user:pw@wu.local/weatherstation/updateweatherstation.php?ID=K1&PASSWORD=s3cr3t";

class FetchHealthLines : public FetchFixture, public ::testing::WithParamInterface<HealthCase> {};

TEST_P(FetchHealthLines, OneLinePerKindAndOneForTheRecovery)
{
    for (const Outcome &o : GetParam().outcomes) {
        if (o.failure)
            ReportFetchFailure(ctx, QLatin1String(o.url), QLatin1String(o.failure));
        else
            ReportFetchAnswer(ctx, QLatin1String(o.url));
    }
    // The whole log is compared in order, so a surplus line fails the test just as a missing one
    // does.
    std::vector<std::string> lines;
    for (const auto &l : host.log)
        lines.push_back(l.text.toStdString());
    std::vector<std::string> expected(GetParam().lines.begin(), GetParam().lines.end());
    EXPECT_EQ(lines, expected);
}

// In newKind two failures with status 500 write one line. The first time limit is a new reason, so
// it writes a second line that counts the 2 before it, and the recovery counts all 4. In the last
// case the failure of kObs between the two of kUpload does not make the second one look new,
// because each source is followed apart. kUpload never answers there, so it gets no recovery line.
// A source that was healthy throughout logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Sequences, FetchHealthLines,
    ::testing::Values(
        HealthCase{"healthy", {{kObs, nullptr}, {kObs, nullptr}}, {}},
        HealthCase{"repeatedFailureCounted",
                   {{kObs, "HTTP status 500"}, {kObs, "HTTP status 500"}, {kObs, "HTTP status 500"}, {kObs, nullptr},
                    {kObs, nullptr}},
                   {"Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml failed: HTTP status 500",
                    "Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml answers again after 3 failures"}},
        HealthCase{"newKind",
                   {{kObs, "HTTP status 500"}, {kObs, "HTTP status 500"}, {kObs, "no answer within 30 seconds"},
                    {kObs, "no answer within 30 seconds"}, {kObs, nullptr}},
                   {"Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml failed: HTTP status 500",
                    "Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml failed: no answer within 30 "
                    "seconds (after 2 failures: HTTP status 500)",
                    "Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml answers again after 4 failures"}},
        HealthCase{"sourcesApartAndNoSecrets",
                   {{kUpload, "connection refused"}, {kObs, "host not found"}, {kUpload, "connection refused"},
                    {kObs, nullptr}},
                   {"Web fetch of https://wu.local/weatherstation/updateweatherstation.php failed: connection refused",
                    "Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml failed: host not found",
                    "Web fetch of http://mirror.local/nws/data/current_obs/KSGF.xml answers again after 1 failures"}}),
    [](const auto &info) { return std::string(info.param.name); });

// The words of a failed transfer: the server's status, the network's error,
// or the time limit; never Qt's own number for an HTTP status.
class TransferWords : public FetchFixture
{
protected:
    // Runs one transfer to its end and returns its error text. The checks do not stop the
    // function, so a transfer that wrongly succeeds still yields a text to compare. The address
    // must come back unchanged, query included, although the error text carries none of it.
    QString failureOf(const QString &url, int timeoutMs = 0)
    {
        HttpFetch fetch;
        bool done = false;
        QObject::connect(&fetch, &HttpFetch::finished, [&done] { done = true; });
        fetch.start(url, timeoutMs);
        EXPECT_TRUE(WaitFor([&] { return done; }, 10000)) << qPrintable(url);
        EXPECT_FALSE(fetch.succeeded());
        EXPECT_EQ(fetch.address(), url);
        return fetch.errorText();
    }
};

TEST_F(TransferWords, StatusNetworkErrorOrTimeLimit)
{
    server.set(QStringLiteral("/broken"), {500, "text/html", "<html>oops</html>"});
    server.set(QStringLiteral("/gone"), {404, "text/html", ""});
    // The last flag makes the server hold the request without answering, so only the limit of 1000
    // ms given below can end that transfer.
    server.set(QStringLiteral("/silent"), {200, "text/plain", "", 0, true});
    EXPECT_EQ(failureOf(server.url(QStringLiteral("/broken?PASSWORD=x"))), QStringLiteral("HTTP status 500"));
    EXPECT_EQ(failureOf(server.url(QStringLiteral("/gone"))), QStringLiteral("HTTP status 404"));
    EXPECT_EQ(failureOf(server.url(QStringLiteral("/silent")), 1000), QStringLiteral("no answer within 1 second"));
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. Leaving the block closes the listener, so the
        // number is known but nobody listens there and the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    EXPECT_EQ(failureOf(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), QStringLiteral("connection refused"));
}

TEST(SiteAddresses, ASiteWithOrWithoutPrefixOrSlash)
{
    const QString path = QStringLiteral("/data/current_obs/KSGF.xml");
    EXPECT_EQ(SiteAddress(QStringLiteral("http://www.weather.gov"), path),
              QStringLiteral("http://www.weather.gov/data/current_obs/KSGF.xml"));
    EXPECT_EQ(SiteAddress(QStringLiteral(" http://proxy.lan:8080/nws// "), path),
              QStringLiteral("http://proxy.lan:8080/nws/data/current_obs/KSGF.xml"));
}

} // namespace
