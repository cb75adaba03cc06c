// The program on a 1-Wire bus that answers each call 300 ms late (an
// owserver of the test's own behind a delaying relay): a poll takes
// seconds, and the port is still polled on its interval, not on its
// interval plus the poll. The poll times are read from the debug file.
#include "servicefixture.h"
#include "support/delayingproxy.h"
#include "support/privateowserver.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace servicetest;

namespace {

constexpr double kInterval = 3.0; // DSSampleInterval, seconds

struct Poll
{
    double start;
    double seconds;
};

// The polls the debug files tell of, from "Poll DS9097 Start" to the next
// "Poll DS9097 Complete", on the seconds since midnight each line carries
// (a midnight passed meanwhile adds a day).
std::vector<Poll> pollsOf(const QString &root)
{
    std::vector<Poll> polls;
    const QDir folder(root + QStringLiteral("/Data/Vorlanta"));
    const QStringList files = folder.entryList({QStringLiteral("*_GeneralDebug*")}, QDir::Files, QDir::Name);
    // "12/17/2026 9:25:14 AM 33914.06 | Vorlanta Debug | Poll DS9097 Complete"
    static const QRegularExpression line(QStringLiteral(R"(^.* ([0-9.]+) \| [^|]+ \| (.*)$)"));
    double day = 0;
    double last = 0;
    double startedAt = -1;
    for (const QString &name : files) {
        const QStringList lines = QString::fromLatin1(hosttest::readFile(folder.filePath(name))).split(QStringLiteral("\r\n"));
        for (const QString &text : lines) {
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch())
                continue;
            double at = m.captured(1).toDouble() + day;
            if (at < last - 3600) {
                day += 86400;
                at += 86400;
            }
            last = at;
            if (m.captured(2).startsWith(QLatin1String("Poll DS9097 Start")))
                startedAt = at;
            else if (m.captured(2) == QLatin1String("Poll DS9097 Complete") && startedAt >= 0) {
                polls.push_back({startedAt, at - startedAt});
                startedAt = -1;
            }
        }
    }
    return polls;
}

class SlowBusProgram : public ServiceTest
{
};

// Polls of a second or two on a three-second interval: they start three
// seconds apart. (Counting the seconds from the end of each poll made them
// three seconds plus the poll apart.) The bound follows the polls the
// machine made: on a machine so busy that a poll outlasts the interval they
// come one after the other, and still not an interval plus a poll apart.
TEST_F(SlowBusProgram, APortIsPolledOnItsIntervalHoweverLongItsPollTakes)
{
    PrivateOwserver daemon(QStringLiteral("10,28,22"));
    if (!daemon.installed())
        GTEST_SKIP() << "owserver is not installed";
    ASSERT_TRUE(daemon.running()) << daemon.error().toStdString();
    DelayingProxy proxy(daemon.port(), 300);
    ASSERT_TRUE(proxy.listening());
    hosttest::writeFile(root() + "/Config/Vorlanta.ini",
                        "[Temperature]\nUseDatabase=\"False\"\nHouseCode=\"82\"\nHouseCode2=\"83\"\nDebugLog=\"1\"\n"
                        "UseDS9097=\"1\"\nAdapterType=\"DS9097U\"\nDSPort=\"COM1\"\nDSSampleInterval=\"3\"\n"
                        "DS9097SwitchInterval=\"0\"\n");
    hosttest::writeFile(root() + "/Config/onewire.ini", "[Ports]\nCOM1=owserver:" + proxy.address().toUtf8() + "\n");
    start();
    ASSERT_TRUE(serving()) << output().constData();

    // The first polls register the devices; eight after them are measured.
    constexpr std::size_t kSkipped = 2;
    constexpr std::size_t kMeasured = 8;
    std::vector<Poll> polls;
    ASSERT_TRUE(hosttest::runUntil([&] {
        polls = pollsOf(root());
        return polls.size() >= kSkipped + kMeasured + 1;
    }, 240000)) << polls.size() << " polls; log:\n" << hostLog().right(2000).toStdString();
    polls.erase(polls.begin(), polls.begin() + kSkipped);
    polls.resize(kMeasured + 1);

    const double gap = (polls.back().start - polls.front().start) / double(kMeasured);
    const double took = std::accumulate(polls.begin(), polls.end() - 1, 0.0,
                                        [](double sum, const Poll &p) { return sum + p.seconds; })
        / double(kMeasured);
    ASSERT_GT(took, 0.6) << "the relay did not slow the polls";
    EXPECT_LT(gap, std::max(kInterval, took) + std::min(kInterval, took) / 2)
        << "polls " << gap << " s apart on average, each taking " << took << " s";
    EXPECT_GT(gap, kInterval - 0.5) << "polls " << gap << " s apart on average";
}

} // namespace
