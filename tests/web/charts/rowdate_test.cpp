// The StartDate of a chart row read back as a date: the quick reading of the
// common shapes gives what the general parser gives, in every shape and in
// a zone whose clock skips and repeats an hour.
#include "platform/database/dialect.h"
#include "web/charts/groupchartwork.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// The reading without the quick path: stored dates first, then bucket texts.
QDateTime parsed(const QVariant &v)
{
    const QDateTime stored = dbaccess::Dialect::toDateTime(v);
    if (stored.isValid())
        return stored;
    const QString text = v.toString().trimmed();
    for (const char *format : {"yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd HH:mm", "yyyy/MM/dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

class ZoneGuard
{
public:
    explicit ZoneGuard(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

TEST(RowDateTest, QuickShapesReadAsTheParserReadsThem)
{
    const char *texts[] = {
        "2026/03/29 00:00", "2026/03/29 07:40:00", "2026-03-29 07:41:09", "2026/12/31 23:58",
        "2024/02/29 12:00", "2026-02-29 12:00:00", "2026/02/29 12:00", "2026/13/01 00:00", "2026/01/01 24:00",
        "2026/01/01 23:60", "2026-01-01 23:59:60", "2026/0a/01 00:00", " 2026/01/01 00:00", "2026/01/01 00:00 ",
        "0999/01/01 00:00", "2026/01/01", "2026/01/01 ", "2026-01-01T10:00:00", "2026-01-01 10:00",
        "2026-01-01 9:05", "2026-01-01 10:00:00.250", "2026/01-01 00:00", "2026-01-01 10:00:00+01",
        // Skipped and repeated local hours in Europe and the US.
        "2026/03/29 02:00", "2026/03/29 02:30:00", "2026-03-29 02:37:10", "2026/10/25 02:00", "2026-10-25 02:15:00",
        "2026/03/08 02:00", "2026-03-08 02:30:00", "2026/11/01 01:30",
    };
    for (const char *zone : {"UTC", "Europe/Berlin", "America/New_York"}) {
        ZoneGuard guard(zone);
        for (const char *t : texts) {
            const QVariant v = QString::fromLatin1(t);
            const QDateTime expected = parsed(v);
            const QDateTime got = groupchart::RowDate(v);
            EXPECT_EQ(got.isValid(), expected.isValid()) << zone << " " << t;
            if (expected.isValid()) {
                EXPECT_EQ(got, expected) << zone << " " << t;
                EXPECT_EQ(got.date(), expected.date()) << zone << " " << t;
                EXPECT_EQ(got.time(), expected.time()) << zone << " " << t;
            }
        }
    }
}

} // namespace
