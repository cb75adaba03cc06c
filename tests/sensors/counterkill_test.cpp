// A rain counter's day total across a kill around midnight: the process
// stops without warning, so a restart finds only what had reached the disk
// at that moment (Config/ is copied then and a new host opened on the
// copy). Whatever the moment, the day's total at the end differs from that
// of a run without the kill by one poll's counts at most.
#include "core/plugincontext.h"
#include "platform/host/embeddedhost.h"
#include "sensors/counters.h"
#include "support/qtprint.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kPollSeconds = 10;
constexpr int kMidnightPoll = 12; // 23:58:00 + 12 polls
constexpr int kLastPoll = 40;

const QString kIni = QStringLiteral("Vorlanta.ini");

QDateTime pollTime(int poll)
{
    return QDateTime(QDate(2026, 12, 14), QTime(23, 58)).addSecs(qint64(poll) * kPollSeconds);
}

// The counter gains 3 counts per poll: 0.03 inches.
QString countAt(int poll)
{
    return QString::number(5000 + 3 * poll);
}

bool copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString &name : names) {
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

class CounterKill : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(root("run") + QStringLiteral("/Config"));
        QFile f(root("run") + QStringLiteral("/Config/Vorlanta.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Temperature]\nHouseCode=82\nUseHTML=False\n");
        f.close();
        open(root("run"));
        for (const char *dc : {"36", "38"}) {
            auto d = m_host->GetDeviceByRef(m_host->NewDeviceRef(QStringLiteral("Rain ") + dc));
            d->setHc(QStringLiteral("R"));
            d->setDC(QString::fromLatin1(dc));
        }
        ASSERT_TRUE(m_host->save());
        m_ctx.settings.RainCalibration = 1;
        m_ctx.settings.RainCalibrationRate = 0.1f;
        m_ctx.now = [this] { return m_clock; };
    }

    QString root(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    void open(const QString &root)
    {
        m_host = std::make_unique<host::EmbeddedHost>(root);
        m_host->log().setEcho(false);
        m_host->setClock([this] { return m_clock; });
        m_host->open();
        m_ctx.hs = m_host.get();
        m_ctx.HostCallback = m_host.get();
    }

    void poll(int n)
    {
        m_clock = pollTime(n);
        ASSERT_TRUE(ComputeRainCount(m_ctx, countAt(n), QStringLiteral("R36"), QStringLiteral("R38"), 1)) << n;
    }

    // The day's total the total device shows after the last poll.
    QString totalAfterAllPolls(int killAfter)
    {
        for (int n = 0; n <= kLastPoll; ++n) {
            poll(n);
            if (n != killAfter)
                continue;
            // The kill: only the files as they lie now survive.
            const QString copy = root("restart") + QString::number(n);
            EXPECT_TRUE(copyFolder(root("run") + QStringLiteral("/Config"), copy + QStringLiteral("/Config")));
            m_abandoned = std::move(m_host);
            open(copy);
        }
        return m_host->DeviceString(QStringLiteral("R36"));
    }

    QTemporaryDir m_dir;
    QDateTime m_clock = pollTime(0);
    PluginContext m_ctx;
    std::unique_ptr<host::EmbeddedHost> m_host;
    std::unique_ptr<host::EmbeddedHost> m_abandoned; // the killed process's files are not touched again
};

TEST_P(CounterKill, DayTotalAfterARestartIsWithinOnePoll)
{
    const int killAfter = GetParam();
    // Without a kill the day counts from the first reading after midnight.
    const double expected = (kLastPoll - kMidnightPoll) * 3 * 0.01;
    const double total = totalAfterAllPolls(killAfter).toDouble();
    EXPECT_NEAR(total, expected, 3 * 0.01 + 1e-9) << "killed after poll " << killAfter << " at "
                                                  << pollTime(killAfter).toString().toStdString();
}

// Before midnight, the first reading of the day, the first minutes after it
// (before and after the next deferred write), and later in the day.
INSTANTIATE_TEST_SUITE_P(Moments, CounterKill, ::testing::Values(-1, 5, 11, 12, 13, 15, 17, 18, 19, 25, 31),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param < 0 ? std::string("NoKill")
                                                : "KilledAt" + pollTime(i.param).toString(QStringLiteral("HHmmss")).toStdString();
                         });

} // namespace
