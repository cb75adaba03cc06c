// A fresh root set up only for a Temp05/08 board (on a pseudo-terminal) and
// the SQLite history: the plug-in, started as the host starts it, stores the
// board's first row within two board cycles.
#include "boardroot.h"
#include "plugin/hspi.h"
#include "serial/serialboards.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "support/hostlog.h"

#include <gtest/gtest.h>

namespace {

class FirstStart : public ::testing::Test, protected BoardRoot
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareRoot());
    }

    PluginContext &ctx() { return plugin.context(); }
    QString logText() const { return hostlog::lines(host).join(QLatin1Char('\n')); }

    // One reading cycle of the board: sensor 1 first, as it always sends.
    void cycle(const char *first, const char *second)
    {
        board.send(QByteArray("Reading sensors\r\nTemp #01 [28A1B2C3D4E5F601] = ") + first
                   + "F\r\nTemp #02 [28A1B2C3D4E5F602] = " + second + "F\r\n");
        const QString shown = QString::fromLatin1(second);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = ctx().sensors.Temp05DeviceCode[2][0];
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
        })) << "the board's second reading was not shown";
    }

    QList<dbaccess::Row> rows()
    {
        dbaccess::Session s(vorlanta::db::SensorDatabase(ctx()));
        const auto table = dbaccess::Catalog(s).findTable(QStringLiteral("Temperature"), Qt::CaseInsensitive);
        if (!table)
            return {};
        return s.query(QStringLiteral("SELECT * FROM %1").arg(dbaccess::Dialect::quote(*table)));
    }

    hspi plugin;
};

TEST_F(FirstStart, ABoardAloneStoresItsFirstRowWithinTwoCycles)
{
    ASSERT_FALSE(QFile::exists(root.filePath(QStringLiteral("Data/Vorlanta.mdb"))));
    plugin.RegisterCallback(&host);
    plugin.InitIO(0);
    ASSERT_TRUE(ctx().core.PluginReady);
    EXPECT_TRUE(ctx().database.DatabaseCreated);
    EXPECT_TRUE(host.logged(QStringLiteral("Created Temperature database Table ")
                            + root.filePath(QStringLiteral("Data/Vorlanta.mdb/Temperature"))))
        << qPrintable(logText());

    // A cycle the board stops sending ends after this quiet time.
    dynamic_cast<SerialBoards &>(*ctx().services.serial).setCycleQuietTime(std::chrono::milliseconds(50));
    cycle("71.6", "65.1");
    cycle("71.8", "65.3");
    ASSERT_TRUE(waitFor([&] { return !rows().isEmpty(); }));
    const QList<dbaccess::Row> stored = rows();
    ASSERT_EQ(stored.size(), 1); // the first row after a start is skipped
    // ID, date, then the two sensors (times 100) as the second cycle read them.
    ASSERT_EQ(stored[0].size(), 4);
    EXPECT_EQ(stored[0].at(2).toInt(), 7180);
    EXPECT_EQ(stored[0].at(3).toInt(), 6530);
    for (const auto &l : host.log)
        EXPECT_FALSE(l.text.contains(QStringLiteral("Log_Temperature"))) << qPrintable(l.text);
}

} // namespace
