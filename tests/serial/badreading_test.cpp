// A board sensor whose readings fail ("???") on a started plug-in, a board on
// a pseudo-terminal and the history on either provider: the periodic row
// stores NULL for a reading the service does not have, never a 0; with
// usePreviousOnBadReadings on, a good reading of this run stands for a
// failed one.
#include "boardroot.h"
#include "plugin/hspi.h"
#include "serial/serialboards.h"
#include "database/databaseconnection.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "support/testdatabase.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kFailing = "Temp #05[21000000032E4E22]=???";

struct BadReadingCase
{
    const char *name;
    bool usePrevious;
    QByteArray firstCycle;  // sensor 5's line in the first cycle
    QByteArray secondCycle; // and in the second, the one the checked row holds
    std::optional<int> stored;
};

const BadReadingCase kCases[] = {
    {"AlwaysFailing", false, kFailing, kFailing, std::nullopt},
    {"AlwaysFailingPreviousOn", true, kFailing, kFailing, std::nullopt},
    {"FailsAfterAGoodOne", false, "Temp #05[21000000032E4E22]=70.5F", kFailing, std::nullopt},
    {"FailsAfterAGoodOnePreviousOn", true, "Temp #05[21000000032E4E22]=70.5F", kFailing, 7050},
    {"ImpossibleAfterAGoodOne", false, "Temp #05[21000000032E4E22]=70.5F", "Temp #05[21000000032E4E22]=185.3F",
     std::nullopt},
    {"RecoversAfterFailing", false, kFailing, "Temp #05[21000000032E4E22]=69.8F", 6980},
};

void PrintTo(const BadReadingCase &c, std::ostream *os) { *os << c.name; }

class BadBoardReading : public ::testing::TestWithParam<std::tuple<testdb::Provider, BadReadingCase>>,
                        protected BoardRoot
{
protected:
    void SetUp() override
    {
        VORLANTA_SKIP_WITHOUT_SERVER(provider());
        ASSERT_NO_FATAL_FAILURE(prepareRoot());
        db = std::make_unique<testdb::TestDatabase>(provider());
        const bool pg = provider() == testdb::Provider::PostgreSQL;
        const QString database = pg ? db->name() : root.filePath(QStringLiteral("Data/sensors.db"));
        const std::pair<const char *, QString> settings[] = {
            {"UseSQL", pg ? QStringLiteral("True") : QStringLiteral("False")},
            {"SQLSource", pg ? testdb::postgresSource() : QString()},
            {"Database", database},
            {"usePreviousOnBadReadings", badCase().usePrevious ? QStringLiteral("True") : QStringLiteral("False")}};
        for (const auto &[key, value] : settings)
            setTemperature(key, value);
    }

    testdb::Provider provider() const { return std::get<0>(GetParam()); }
    const BadReadingCase &badCase() const { return std::get<1>(GetParam()); }
    PluginContext &ctx() { return plugin.context(); }

    // One reading cycle: sensor 1 first, then sensor 5, then sensor 2 with
    // a marker that tells the cycle was read.
    void cycle(const QByteArray &sensor5, const char *marker)
    {
        board.send("Reading sensors\r\nTemp #01 [28A1B2C3D4E5F601] = 71.6F\r\n" + sensor5
                   + "\r\nTemp #02 [28A1B2C3D4E5F602] = " + marker + "F\r\n");
        const QString shown = QString::fromLatin1(marker);
        ASSERT_TRUE(waitFor([&] {
            const QString dc = ctx().sensors.Temp05DeviceCode[2][0];
            return !dc.isEmpty() && host.device(dc) && host.device(dc)->string == shown;
        })) << "the board's cycle with marker " << marker << " was not shown";
    }

    QList<dbaccess::Row> rows() { return temperatureRows(ctx()); }
    // The position of a device's column in the rows, -1 when it has none.
    int columnOf(const QString &device) { return temperatureColumnOf(ctx(), device); }

    std::unique_ptr<testdb::TestDatabase> db;
    hspi plugin;
};

TEST_P(BadBoardReading, TheRowStoresNullForAReadingTheServiceDoesNotHave)
{
    const BadReadingCase &c = badCase();
    plugin.RegisterCallback(&host);
    plugin.InitIO(0);
    ASSERT_TRUE(ctx().core.PluginReady);
    // A server's first answer may come after the start: its checks follow it.
    ASSERT_TRUE(waitFor([&] { return ctx().database.DatabaseCreated; }));
    // A cycle the board stops sending ends after this quiet time.
    dynamic_cast<SerialBoards &>(*ctx().services.serial).setCycleQuietTime(std::chrono::milliseconds(50));

    cycle(c.firstCycle, "65.1");  // no row: the first after a start is skipped
    cycle(c.secondCycle, "65.2"); // the row of the second cycle, once it is read
    ASSERT_TRUE(waitFor([&] { return !rows().isEmpty(); }));
    const QList<dbaccess::Row> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    const QString device5 = ctx().sensors.Temp05DeviceCode[5][0];
    ASSERT_FALSE(device5.isEmpty()) << "sensor 5 was not registered";
    const int at = columnOf(device5);
    ASSERT_GE(at, 0) << "no column for sensor 5";
    const QVariant v = stored[0].at(at);
    if (c.stored) {
        EXPECT_EQ(v.toInt(), *c.stored);
    } else {
        EXPECT_TRUE(v.isNull()) << "stored " << qPrintable(v.toString());
    }
    // The sensors that answered are stored as read.
    const int at2 = columnOf(ctx().sensors.Temp05DeviceCode[2][0]);
    ASSERT_GE(at2, 0);
    EXPECT_EQ(stored[0].at(at2).toInt(), 6520);
    // A failed reading is never shown as 0.
    EXPECT_NE(host.device(device5)->string, QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBoardReading,
                         testing::Combine(testing::Values(testdb::Provider::SQLite, testdb::Provider::PostgreSQL),
                                          testing::ValuesIn(kCases)),
                         [](const auto &info) {
                             return std::string(testdb::providerName(std::get<0>(info.param))) + "_"
                                    + std::get<1>(info.param).name;
                         });

} // namespace
