/*
 * Builds one shared fixture whose constructor works in a fixed order: the context and its clock,
 * then the period, whose end date places the first row, then the table rows, and last the group
 * that points at the table's columns. Benchmarks reach it through fixture(), so whatever one of
 * them changes in ctx or trend the next one sees.
 */
#pragma once
// A year of sensor history for the chart benchmarks: 8 sensors, 5-minute rows
// for the 365 days before 13 December 2026 (105,120 rows) in an SQLite
// sensor table "Temperature" (columns R1 .. R8), a group of the eight, and
// the Year period of a 700-pixel client. Made once per program.

#include "support/fakehost.h"
#include "web/trends/periods.h"
#include "yearsetup.h"

#include <cmath>

namespace {

constexpr int kSensors = 8;
// 288 five-minute rows make a day (1440 / 5).
constexpr int kRows = 365 * 288;
constexpr int kWidth = 700;  // the client chart of setClientChartSettings
constexpr int kHeight = 305;

struct YearChart
{
    // Declared before host, so it is destroyed after it: the folder outlives the host that works
    // in it.
    QTemporaryDir dir;
    std::unique_ptr<FakeHost> host;
    PluginContext ctx;
    TrendRequest trend;
    QDateTime first;
    QDateTime end{QDate(2026, 12, 13), QTime(0, 0)};

    YearChart()
    {
        host = std::make_unique<FakeHost>(dir.path());
        benchyear::chartClient(ctx, trend, host.get(), dir, end);
        FillPeriodTable(ctx, trend);
        trend.gPeriodName = QStringLiteral("Year");
        trend.gStartDate = ComputePeriod(ctx, trend, QStringLiteral("Year"), QStringLiteral("12/13/2026"));
        trend.gQueryEndDate = trend.gEndDate.addDays(1);
        // Counted back from the query's end, not from the clock, so the last row falls five
        // minutes before gQueryEndDate.
        first = QDateTime(trend.gQueryEndDate.date().addDays(-365), QTime(0, 0));
        fill();
        group();
    }

    // A daily swing, a yearly one and some noise, per sensor.
    static int value(int i, int k)
    {
        // Depends on i and k alone, so every run charts the same data. For i = 72, k = 0: 1800 +
        // 300 (day peak) + 3.4 (year) + 504 % 37 = 23 gives 2126.
        const double day = std::sin(2 * M_PI * (i % 288) / 288.0);
        const double year = std::sin(2 * M_PI * i / double(kRows));
        return int(1800 + k * 150 + 300 * day + 800 * year + (i * (7 + k)) % 37);
    }

    void fill()
    {
        dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(ctx.settings.Database, true));
        dbaccess::TableDef def{QStringLiteral("Temperature"),
                               {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, true},
                                {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, false}}};
        // ID is left out because the database numbers it; the rest must keep the order of the
        // values in each row.
        QStringList columns{QStringLiteral("SampleDate")};
        for (int k = 1; k <= kSensors; ++k) {
            def.columns << dbaccess::ColumnDef{QStringLiteral("R%1").arg(k), dbaccess::ColumnType::Integer, false};
            columns << QStringLiteral("R%1").arg(k);
        }
        s.exec(s.dialect().createTableSql(def));
        QList<dbaccess::Row> rows;
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            dbaccess::Row r{dbaccess::Dialect::dateValue(first.addSecs(qint64(i) * 300))};
            for (int k = 0; k < kSensors; ++k)
                r << value(i, k);
            rows << r;
        }
        dbaccess::Transaction tx(s);
        s.insertRows(QStringLiteral("Temperature"), columns, rows);
        tx.commit();
    }

    void group()
    {
        TrendGroup &g = trend.group;
        g.reset(kSensors);
        g.DisplaySensorCount = kSensors;
        for (int k = 0; k < kSensors; ++k) {
            g.DisplaySensorField[k] = QStringLiteral("R%1").arg(k + 1);
            g.DisplaySensorDatabase[k] = ctx.settings.Database;
            g.DisplaySensorTable[k] = QStringLiteral("Temperature");
            g.DisplaySensorName[k] = QStringLiteral("Sensor%1").arg(k + 1);
            g.DisplaySensorLocation[k] = QStringLiteral("Room");
            // Equal bytes give greys, from 0x303030 for the first sensor to 0xA0A0A0 for the
            // eighth.
            g.DisplaySensorColor[k] = 0x101010 * (k + 3);
            host->setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("ASP"), QStringLiteral("RoomSensor%1").arg(k + 1),
                         QStringLiteral("checked"));
        }
    }

    void resetRanges() { benchyear::resetRanges(trend); }
};

// The first call pays for filling the table, so make it before timing starts.
YearChart &fixture()
{
    return benchyear::once<YearChart>();
}

} // namespace
