// The forecast comparison table on both databases: the first fill and a
// later refresh, both forecast list layouts, several records a day, no
// local sensor, empty and missing tables, and short forecasts whose empty
// fields leave their columns as they are.
#include "database/dbfixture.h"
#include "database/forecasttables.h"
#include "platform/database/dialect.h"
#include "web/charts/forecastcompare.h"

#include <QMap>
#include <iostream>

using dbaccess::Dialect;

namespace {

const QString kCompare = QStringLiteral("tblTemperatureForecast");

QDate march(int day)
{
    return QDate(2024, 3, day);
}

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(march(day), QTime(hour, minute));
}

// A day list of the current layout (45 fields): highs in 20-24, lows in 40-44.
QString currentList(const QStringList &highs, const QStringList &lows)
{
    QStringList f(45, QStringLiteral("0"));
    for (int i = 0; i < 5; ++i) {
        f[20 + i] = highs.value(i);
        f[40 + i] = lows.value(i);
    }
    return f.join(QLatin1Char('|'));
}

// The forecast made on day d: highs d*10 + i, lows -(d*10 + i) for i days ahead.
QString madeOn(int d)
{
    QStringList highs, lows;
    for (int i = 1; i <= 5; ++i) {
        highs << QString::number(d * 10 + i);
        lows << QString::number(-(d * 10 + i));
    }
    return currentList(highs, lows);
}

class ForecastCompareTest : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        if (IsSkipped())
            return;
        clock = at(12, 15);
        SettingsVars &s = ctx.settings;
        s.DatabaseName = db->name();
        s.ForecastTable = QStringLiteral("Forecast");
        s.TemperatureTable = QStringLiteral("Temperature");
        s.DateFieldName = QStringLiteral("SampleDate");
        s.LocalTemperatureField = QStringLiteral("Outside");
        auto sess = open();
        sess->exec(sess->dialect().createTableSql(
            {QStringLiteral("Temperature"),
             {{QStringLiteral("ID"), dbaccess::ColumnType::Identity, false},
              {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true},
              {QStringLiteral("Outside"), dbaccess::ColumnType::Integer, false}}}));
    }

    void TearDown() override
    {
        if (HasFailure() && host) {
            for (const auto &l : host->log)
                std::cerr << "log: " << l.source.toStdString() << " | " << l.text.toStdString() << "\n";
        }
    }

    void makeForecastTable(bool expanded = false)
    {
        ctx.settings.UseForecast = expanded;
        CreateForecastTable(ctx);
        ASSERT_TRUE(hasTable(QStringLiteral("Forecast")));
    }
    void forecastRecord(const QDateTime &time, qint32 temp, const QVariant &list)
    {
        auto s = open();
        s->insertRow(QStringLiteral("Forecast"),
                     {QStringLiteral("Time"), QStringLiteral("V_Temp"), QStringLiteral("v_LastUp"), QStringLiteral("v_Forecast")},
                     {Dialect::dateValue(time), ctx.settings.UseForecast ? QVariant(temp) : QVariant(QString::number(temp)),
                      Dialect::dateValue(time), list});
    }
    void reading(const QDateTime &time, const QVariant &value)
    {
        auto s = open();
        s->insertRow(QStringLiteral("Temperature"), {QStringLiteral("SampleDate"), QStringLiteral("Outside")},
                     {Dialect::dateValue(time), value});
    }

    // Day -> R1..R14 (index 0 is R1) of the comparison table.
    QMap<QDate, QVariantList> table()
    {
        QStringList columns{QStringLiteral("SampleDate")};
        for (int i = 1; i <= 14; ++i)
            columns << QStringLiteral("R%1").arg(i);
        QMap<QDate, QVariantList> out;
        for (const dbaccess::Row &r : rows(kCompare, columns)) {
            const QDateTime day = Dialect::toDateTime(r.value(0));
            EXPECT_EQ(day.time(), QTime(0, 0));
            EXPECT_FALSE(out.contains(day.date())) << "two rows of " << day.date().toString().toStdString();
            out.insert(day.date(), r.mid(1));
        }
        return out;
    }
    // R<n> of a day, as text ("" for null), "no row" without a row.
    QString r(const QMap<QDate, QVariantList> &t, int day, int n)
    {
        if (!t.contains(march(day)))
            return QStringLiteral("no row");
        const QVariant v = t.value(march(day)).value(n - 1);
        return v.isNull() ? QString() : QString::number(v.toLongLong());
    }
    QString hundreds(int v) { return QString::number(v * 100); }
    void setR(int day, int n, int value)
    {
        auto s = open();
        s->exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                    .arg(Dialect::quote(kCompare), Dialect::quote(QStringLiteral("R%1").arg(n)),
                         Dialect::quote(QStringLiteral("SampleDate"))),
                {value, Dialect::dateValue(QDateTime(march(day), QTime(0, 0)))});
    }
};

TEST_P(ForecastCompareTest, FirstFillThenRefreshFromSixDaysBeforeTheNewestRow)
{
    makeForecastTable();
    forecastRecord(at(10, 8, 15), 1200, madeOn(10));
    forecastRecord(at(10, 14), 1800, madeOn(99)); // a later record of the day: no forecast columns
    forecastRecord(at(11, 9), 1000, madeOn(11));
    forecastRecord(at(12, 7, 30), 900, madeOn(12));
    // 9 March: the local start is 9 March 8:15, bound as 8:00; the day's
    // first reading lies before it, so the day is left out.
    reading(at(9, 7, 30), 100);
    reading(at(9, 10), 150);
    reading(at(10, 6), 500);
    reading(at(10, 23, 50), 700);
    reading(at(11, 8), 300);
    reading(at(11, 12), 900);
    ASSERT_FALSE(hasTable(kCompare));

    BuildForecastTable(ctx);
    QMap<QDate, QVariantList> t = table();
    EXPECT_EQ(t.firstKey(), march(10));
    EXPECT_EQ(t.lastKey(), march(17));
    EXPECT_EQ(t.size(), 8);
    // 10 March: local and current extremes, no earlier forecast.
    EXPECT_EQ(r(t, 10, 1), QStringLiteral("500"));
    EXPECT_EQ(r(t, 10, 8), QStringLiteral("700"));
    EXPECT_EQ(r(t, 10, 2), QStringLiteral("1200"));
    EXPECT_EQ(r(t, 10, 9), QStringLiteral("1800"));
    for (int n : {3, 4, 5, 6, 7, 10, 11, 12, 13, 14})
        EXPECT_EQ(r(t, 10, n), QString()) << "R" << n;
    // 13 March: the 1-, 2- and 3-day forecasts made on 12, 11 and 10 March.
    EXPECT_EQ(r(t, 13, 3), hundreds(-121));
    EXPECT_EQ(r(t, 13, 4), hundreds(-112));
    EXPECT_EQ(r(t, 13, 5), hundreds(-103));
    EXPECT_EQ(r(t, 13, 6), QString());
    EXPECT_EQ(r(t, 13, 10), hundreds(121));
    EXPECT_EQ(r(t, 13, 12), hundreds(103));
    EXPECT_EQ(r(t, 13, 2), QString());
    EXPECT_EQ(r(t, 13, 1), QString());
    EXPECT_EQ(r(t, 17, 7), hundreds(-125));
    EXPECT_EQ(r(t, 17, 14), hundreds(125));
    EXPECT_EQ(r(t, 11, 1), QStringLiteral("300"));
    EXPECT_EQ(r(t, 11, 8), QStringLiteral("900"));
    EXPECT_TRUE(host->logged(QStringLiteral("Creating database table for normalize forecast data")));

    // Second run: the table ends at 17 March, so the refresh starts on 11
    // March; 10 March is not touched.
    setR(10, 2, 4242);
    setR(10, 1, 4343);
    forecastRecord(at(10, 22), 100, madeOn(98)); // after the start, but 10 March's first record is not
    forecastRecord(at(11, 20), 400, madeOn(97));  // lowers 11 March's current minimum
    forecastRecord(at(13, 8), 1300, madeOn(13));
    forecastRecord(at(14, 8), 1400, madeOn(14));
    reading(at(10, 23, 55), -900);
    reading(at(12, 9), 650);
    clock = at(14, 12);
    BuildForecastTable(ctx);
    t = table();
    EXPECT_EQ(t.firstKey(), march(10));
    EXPECT_EQ(t.lastKey(), march(19));
    EXPECT_EQ(r(t, 10, 2), QStringLiteral("4242"));
    EXPECT_EQ(r(t, 10, 1), QStringLiteral("4343"));
    EXPECT_EQ(r(t, 11, 2), QStringLiteral("400"));
    EXPECT_EQ(r(t, 11, 9), QStringLiteral("1000"));
    EXPECT_EQ(r(t, 12, 1), QStringLiteral("650"));
    EXPECT_EQ(r(t, 15, 3), hundreds(-141));
    EXPECT_EQ(r(t, 15, 4), hundreds(-132));
    EXPECT_EQ(r(t, 15, 7), hundreds(-105));
    EXPECT_EQ(r(t, 19, 14), hundreds(145));
    // The 1-day forecast of 12 March still comes from 11 March's first record.
    EXPECT_EQ(r(t, 12, 3), hundreds(-111));
    EXPECT_FALSE(host->logged(QStringLiteral(" BuildForecastTable")));
}

struct LayoutCase
{
    const char *name;
    int fields;
    int high1; // field of the 1-day high
    int low1;  // field of the 1-day low
    QString highText;
    QString expectedHigh;
};

class ForecastLayoutTest : public ForecastCompareTest
{
};

TEST_P(ForecastLayoutTest, BothListLayoutsAndWholeNumbers)
{
    const std::vector<LayoutCase> cases{
        {"45 fields", 45, 20, 40, QStringLiteral("71"), QStringLiteral("7100")},
        {"30 fields", 30, 15, 25, QStringLiteral("71"), QStringLiteral("7100")},
        {"32 fields are the current layout", 32, 20, 40, QStringLiteral("-4"), QStringLiteral("-400")},
        {"a half rounds to even", 45, 20, 40, QStringLiteral("72.5"), QStringLiteral("7200")},
        {"blanks around the number", 45, 20, 40, QStringLiteral(" 73.5 "), QStringLiteral("7400")},
    };
    makeForecastTable();
    int day = 1;
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList f(c.fields, QStringLiteral("9"));
        if (c.low1 < c.fields)
            f[c.low1] = QStringLiteral("-12");
        f[c.high1] = c.highText;
        forecastRecord(at(day, 8), 1000, f.join(QLatin1Char('|')));
        day += 2;
    }
    ctx.settings.LocalTemperatureField.clear();
    BuildForecastTable(ctx);
    const QMap<QDate, QVariantList> t = table();
    day = 1;
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r(t, day + 1, 10), c.expectedHigh);
        EXPECT_EQ(r(t, day + 1, 3), c.low1 < c.fields ? QStringLiteral("-1200") : QString());
        EXPECT_EQ(r(t, day + 2, 11), QStringLiteral("900"));
        day += 2;
    }
}

TEST_P(ForecastCompareTest, ExpandedForecastTableAndNoLocalSensor)
{
    makeForecastTable(true);
    ctx.settings.LocalTemperatureField.clear();
    forecastRecord(at(10, 8), 2150, madeOn(10));
    forecastRecord(at(10, 9), -35, madeOn(50));
    reading(at(10, 12), 999);
    BuildForecastTable(ctx);
    const QMap<QDate, QVariantList> t = table();
    EXPECT_EQ(r(t, 10, 2), QStringLiteral("-35"));
    EXPECT_EQ(r(t, 10, 9), QStringLiteral("2150"));
    EXPECT_EQ(r(t, 10, 1), QString());
    EXPECT_EQ(r(t, 10, 8), QString());
    EXPECT_EQ(r(t, 11, 10), hundreds(101));
    EXPECT_EQ(r(t, 15, 7), hundreds(-105));
}

TEST_P(ForecastCompareTest, EmptyAndMissingTables)
{
    // No forecast table: the comparison table is made, nothing is written
    // and the failure is logged.
    reading(at(10, 12), 999);
    BuildForecastTable(ctx);
    EXPECT_TRUE(hasTable(kCompare));
    EXPECT_TRUE(table().isEmpty());
    EXPECT_EQ(logCount(QStringLiteral(" BuildForecastTable: 440,")), 1);

    // An empty forecast table: nothing written, the local columns neither.
    makeForecastTable();
    BuildForecastTable(ctx);
    EXPECT_TRUE(table().isEmpty());
    EXPECT_EQ(logCount(QStringLiteral(" BuildForecastTable")), 1);

    // No forecast database or table named: nothing at all.
    ctx.settings.ForecastTable.clear();
    forecastRecord(at(10, 8), 1000, madeOn(10));
    BuildForecastTable(ctx);
    EXPECT_TRUE(table().isEmpty());

    // A local column the sensor table lacks: the forecast rows stay, the
    // failure (after the repair and retry) is logged.
    ctx.settings.ForecastTable = QStringLiteral("Forecast");
    ctx.settings.LocalTemperatureField = QStringLiteral("Gone");
    BuildForecastTable(ctx);
    EXPECT_EQ(table().size(), 6);
    EXPECT_EQ(logCount(QStringLiteral(" BuildForecastTable: 440,")), 2);
    EXPECT_TRUE(host->logged(QStringLiteral("Gone")));
}

TEST_P(ForecastCompareTest, ShortForecastsLeaveTheirColumnsAndTheRefreshGoesOn)
{
    makeForecastTable();
    // 10 March: a 3-day forecast, as the forecast row writes it ("" for the
    // days without a value).
    forecastRecord(at(10, 8), 1000,
                   currentList({QStringLiteral("61"), QStringLiteral("62"), QStringLiteral("63"), QString(), QString()},
                               {QStringLiteral("41"), QStringLiteral("42"), QStringLiteral("43"), QString(), QString()}));
    // 11 March: garbage, too short for either layout, then a null list.
    forecastRecord(at(11, 8), 1100, QStringLiteral("1|2|x"));
    forecastRecord(at(12, 8), 1200, QVariant(QMetaType(QMetaType::QString)));
    // 13 March: a whole forecast, with one field that is no number.
    QString full = madeOn(13);
    QStringList f = full.split(QLatin1Char('|'));
    f[21] = QStringLiteral("n/a");
    forecastRecord(at(13, 8), 1300, f.join(QLatin1Char('|')));
    reading(at(13, 9), 777);

    BuildForecastTable(ctx);
    QMap<QDate, QVariantList> t = table();
    EXPECT_EQ(r(t, 11, 3), QStringLiteral("4100"));
    EXPECT_EQ(r(t, 13, 12), QStringLiteral("6300"));
    // The 4- and 5-day columns stay null, their rows exist.
    EXPECT_EQ(r(t, 14, 6), QString());
    EXPECT_EQ(r(t, 14, 13), QString());
    EXPECT_EQ(r(t, 15, 7), QString());
    EXPECT_EQ(r(t, 15, 14), QString());
    // The refresh went on past them: the current values of the later days,
    // 13 March's forecast and the local columns.
    EXPECT_EQ(r(t, 12, 2), QStringLiteral("1200"));
    EXPECT_EQ(r(t, 14, 3), hundreds(-131));
    EXPECT_EQ(r(t, 15, 11), QString()); // the field that was no number
    EXPECT_EQ(r(t, 15, 4), hundreds(-132));
    EXPECT_EQ(r(t, 18, 14), hundreds(135));
    EXPECT_EQ(r(t, 13, 1), QStringLiteral("777"));
    // One line for the run: 4 empty fields, 10 + 10 missing ones and one that is no number.
    EXPECT_EQ(logCount(QStringLiteral(" BuildForecastTable: 25 forecast fields empty or no number")), 1);
    EXPECT_TRUE(host->logged(QStringLiteral("(first: field 43 of 2024/03/10)")));

    // Later days fill: a forecast of 14 March fills 15 March's 1-day
    // columns and leaves the rest of the row as it was.
    forecastRecord(at(14, 8), 1400, madeOn(14));
    clock = at(14, 12);
    BuildForecastTable(ctx);
    t = table();
    EXPECT_EQ(r(t, 15, 3), hundreds(-141));
    EXPECT_EQ(r(t, 15, 4), hundreds(-132));
    EXPECT_EQ(r(t, 15, 11), QString());
    EXPECT_EQ(r(t, 19, 14), hundreds(145));
}

VORLANTA_BOTH_PROVIDERS(ForecastCompareTest);
VORLANTA_BOTH_PROVIDERS(ForecastLayoutTest);

} // namespace
