#include "hosttestutil.h"
#include "platform/host/localzone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <gtest/gtest.h>

using host::LocalZone;

namespace {

const QString kZones = QStringLiteral("/usr/share/zoneinfo/");

// The test process's TZ, put back after each test.
class LocalZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_tz = qgetenv("TZ");
        qunsetenv("TZ");
        tzset();
        for (const char *zone : {"Etc/UTC", "Asia/Tokyo"}) {
            if (!QFile::exists(kZones + QLatin1String(zone)))
                GTEST_SKIP() << "no zone file " << zone;
        }
    }
    void TearDown() override
    {
        if (m_hadTz)
            qputenv("TZ", m_tz);
        else
            qunsetenv("TZ");
        tzset();
    }
    QString zoneFile() const { return m_dir.filePath(QStringLiteral("localtime")); }
    // The zone file replaced as a package upgrade or a zone change does: a
    // new file renamed over it.
    void installZone(const char *zone)
    {
        const QString fresh = zoneFile() + QStringLiteral(".new");
        QFile::remove(fresh);
        ASSERT_TRUE(QFile::copy(kZones + QLatin1String(zone), fresh));
        ASSERT_EQ(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(zoneFile()).constData()), 0);
    }
    static int offsetNow() { return QDateTime::currentDateTime().offsetFromUtc(); }

    QTemporaryDir m_dir;
    bool m_hadTz = false;
    QByteArray m_tz;
};

TEST_F(LocalZoneTest, TheZoneIsReadOnceAndAgainWhenItsFileChanges)
{
    installZone("Etc/UTC");
    {
        LocalZone zone(zoneFile());
        ASSERT_TRUE(zone.pinned());
        EXPECT_EQ(offsetNow(), 0);
        installZone("Asia/Tokyo");
        // Conversions do not look at the file: until the watch reports the
        // change, the zone loaded stays.
        EXPECT_EQ(offsetNow(), 0);
        EXPECT_TRUE(hosttest::runUntil([] { return offsetNow() == 9 * 3600; }));
        // Replaced again: the watch followed the new file.
        installZone("Etc/UTC");
        EXPECT_TRUE(hosttest::runUntil([] { return offsetNow() == 0; }));
    }
    EXPECT_FALSE(qEnvironmentVariableIsSet("TZ")); // left as found
}

TEST_F(LocalZoneTest, AZoneTheUserChoseIsLeftAlone)
{
    installZone("Etc/UTC");
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    {
        LocalZone zone(zoneFile());
        EXPECT_FALSE(zone.pinned());
        EXPECT_EQ(qgetenv("TZ"), QByteArray("Asia/Tokyo"));
        zone.reload();
        EXPECT_EQ(offsetNow(), 9 * 3600);
    }
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Asia/Tokyo"));
}

} // namespace
