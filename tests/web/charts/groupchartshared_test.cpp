// The group chart of a trends page takes its data points from the
// statistics pass's read of the same window: what it draws from them is
// what its own read gives, series by series (a member left out of the chart,
// one column shown twice with and without its zeros), and where the window
// changed since the pass (a row came, rows were rewritten, a minute passed,
// another period) it reads again and shows the change.
#include "groupchartfixture.h"

#include "web/pages/statistics.h"
#include "web/trends/pointfold.h"

#include <functional>
#include <map>

namespace {

using chart::isNoValue;

const QString R1 = QStringLiteral("R1");
const QString R2 = QStringLiteral("R2");
const QString R3 = QStringLiteral("R3");

class GroupChartSharedTest : public GroupChartFixture
{
protected:
    void SetUp() override
    {
        GroupChartFixture::SetUp();
        if (IsSkipped())
            return;
        member(R1, 0, 0, 0xFF0000, true, QStringLiteral("Temperature"), true, QStringLiteral("A"));
        member(R2, 6, 1, 0x00FF00, true, QStringLiteral("Temperature"), false, QStringLiteral("B"));
        member(R3, 0, 0, 0x0000FF, false, QStringLiteral("Temperature"), false, QStringLiteral("C")); // not charted
        member(R1, 0, 0, 0x808080, true, QStringLiteral("Temperature"), false, QStringLiteral("D")); // R1 with its zeros
    }

    void rows()
    {
        auto s = open();
        s->exec(QStringLiteral("DELETE FROM \"Temperature\""));
        const qint64 span = start().secsTo(trend.gEndDate);
        QList<dbaccess::Row> rows;
        for (int i = -2; i < 200; ++i) {
            const QDateTime at = start().addSecs(span * i / 190 + (i % 5) * 41);
            rows << dbaccess::Row{dbaccess::Dialect::dateValue(at), i % 4 == 0 ? 0 : 1000 + (i * 37) % 900,
                                  i % 7 == 0 ? QVariant() : QVariant(4000 + (i * 53) % 2000), 300 + i};
        }
        s->insertRows(QStringLiteral("Temperature"), {QStringLiteral("SampleDate"), R1, R2, R3}, rows);
    }

    // The page: the statistics pass, then the chart.
    void pass(const QString &style)
    {
        trend.gGraphStyle = style;
        trend.ChartFollows = true;
        StatisticsPass(ctx, trend, TrendDataSources(ctx));
    }

    std::map<QString, chart::Values> drawn()
    {
        record->dataSets.clear();
        EXPECT_TRUE(draw());
        std::map<QString, chart::Values> out;
        for (const auto &set : record->dataSets)
            out[set.name] = set.values;
        return out;
    }
};

TEST_P(GroupChartSharedTest, TheChartTakesThePassReadOfItsWindowWhileItHolds)
{
    struct Case
    {
        const char *what;
        const char *style;
        std::function<void()> between; // after the pass, before the chart
        bool holds;
    };
    const QDateTime firstClock = clock;
    const QList<Case> cases{
        {"the page with mini graphs", "All", [] {}, true},
        {"the page without mini graphs", "LinTab", [] {}, true},
        // The window's latest row: the last of its data point.
        {"a row came", "All", [&] { row(trend.gQueryEndDate.addSecs(-1), {1777, 4777, 777}); }, false},
        {"rows rewritten",
         "LinTab",
         [&] {
             open()->exec(QStringLiteral("UPDATE \"Temperature\" SET \"R2\" = 5999 WHERE \"R2\" IS NOT NULL"));
             ++ctx.database.RowsRewritten;
         },
         false},
        {"a minute later", "All", [&] { clock = clock.addSecs(60); }, false},
        {"another period", "All", [&] { period(QStringLiteral("Week")); }, false},
    };
    for (const char *periodName : {"24Hour", "Month"}) {
        for (const Case &c : cases) {
            const std::string what = std::string(periodName) + " " + c.what;
            clock = firstClock;
            period(QString::fromLatin1(periodName));
            rows();
            pass(QString::fromLatin1(c.style));
            // Only SQLite folds the window while reading it.
            EXPECT_EQ(trend.ChartPoints != nullptr, !postgres()) << what;
            c.between();
            const auto fromPass = drawn();
            EXPECT_EQ(trend.ChartPoints, nullptr) << what; // taken once
            const auto own = drawn();
            ASSERT_EQ(fromPass.size(), 3u) << what;
            ASSERT_EQ(own.size(), 3u) << what;
            for (const auto &[name, values] : own) {
                ASSERT_TRUE(fromPass.count(name)) << what << " " << name.toStdString();
                const chart::Values &f = fromPass.at(name);
                ASSERT_EQ(f.size(), values.size()) << what << " " << name.toStdString();
                int shown = 0;
                for (qsizetype i = 0; i < values.size(); ++i) {
                    ASSERT_EQ(isNoValue(f[i]), isNoValue(values[i])) << what << " " << name.toStdString() << " " << i;
                    if (!isNoValue(values[i])) {
                        EXPECT_DOUBLE_EQ(f[i], values[i]) << what << " " << name.toStdString() << " " << i;
                        ++shown;
                    }
                }
                EXPECT_GT(shown, 5) << what << " " << name.toStdString();
            }
            if (!c.holds && std::string(c.what) != "a minute later" && std::string(c.what) != "another period") {
                // The change the pass did not see is on the chart.
                bool changed = false;
                for (const auto &[name, values] : own) {
                    for (const float v : values)
                        changed = changed || (!isNoValue(v) && (v == 17.77f || v == 59.99f));
                }
                EXPECT_TRUE(changed) << what;
            }
        }
    }
}

// A page whose chart does not follow the pass (the Table and Color styles,
// the forecast chart) leaves no points for it.
TEST_P(GroupChartSharedTest, NoPointsWhereNoChartFollows)
{
    rows();
    for (const char *style : {"Table", "Color"}) {
        trend.gGraphStyle = QString::fromLatin1(style);
        trend.ChartFollows = false;
        StatisticsPass(ctx, trend, TrendDataSources(ctx));
        EXPECT_EQ(trend.ChartPoints, nullptr) << style;
    }
}

VORLANTA_BOTH_PROVIDERS(GroupChartSharedTest);

} // namespace
