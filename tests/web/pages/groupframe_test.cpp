// The trends page's chart frame for a group of 45 sensors, drawn by the real
// group chart on an SQLite sensor database: the chart's legend needs room
// below the plot, so the image is taller than the screen's setting, and the
// frame that shows it is as tall as the image.
#include "platform/database/session.h"
#include "support/chartsettings.h"
#include "support/testdatabase.h"
#include "trendsfixture.h"
#include "web/pages/trendspage.h"

#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Draws the trends page for one group of 45 sensors and compares the size in the page's IFRAME tag
// with the image file the chart wrote. SetUp uses the names R1 to R45 and S1 to S45 in three
// places that have to agree: the logged devices, the group definition and the columns of the
// Temperature table. It also puts the chart service into ctx.services before the page is asked
// for. The test then reads the HTML from the trend page buffer and the picture from
// trend.gChartImagePath.
class GroupFrame : public ::testing::Test, public TrendsContext
{
protected:
    static constexpr int kSensors = 45;

    void SetUp() override
    {
        db.useAsSensorDatabase(ctx.settings);
        setClientChartSettings(ctx.settings);
        charts = makeTrendCharts(ctx);
        ctx.services.trendCharts = charts.get();
        QList<dbaccess::ColumnDef> columns{{QStringLiteral("ID"), dbaccess::ColumnType::Identity, false},
                                           {QStringLiteral("SampleDate"), dbaccess::ColumnType::DateTime, true}};
        // ID is left out because it is an identity column, which the database fills in. From here
        // on the order of names must match the order of values in each row.
        QStringList names{QStringLiteral("SampleDate")};
        QString definition = QStringLiteral("\"None\",\"Line\"");
        for (int i = 1; i <= kSensors; ++i) {
            const QString code = QStringLiteral("R%1").arg(i);
            const QString field = QStringLiteral("S%1").arg(i);
            columns << dbaccess::ColumnDef{field, dbaccess::ColumnType::Integer, false};
            names << field;
            logDevice(code, field, 0, QStringLiteral("Radiator %1").arg(i));
            // For i = 7 this appends ,"R7"1+1: axis 1, ExZero off, drawn, no colour of its own.
            definition += QStringLiteral(",\"%1\"1+1").arg(code);
            setAsp(QStringLiteral("HereRadiator%1").arg(i), QStringLiteral("checked"));
        }
        setGroup(QStringLiteral("Many"), definition);
        auto s = db.open();
        s->exec(s->dialect().createTableSql({QStringLiteral("Temperature"), columns}));
        QList<dbaccess::Row> rows;
        // Runs from 1380 minutes ago down to 0 in steps of 10, which gives 139 rows, oldest first.
        for (int m = 23 * 60; m >= 0; m -= 10) {
            dbaccess::Row r{dbaccess::Dialect::dateValue(clock.addSecs(-60 * m))};
            for (int i = 1; i <= kSensors; ++i)
                r << 1000 + 30 * i + m / 10;
            rows << r;
        }
        s->insertRows(QStringLiteral("Temperature"), names, rows);
    }

    // Declared before charts, so it is destroyed after them.
    testdb::TestDatabase db{dbaccess::Provider::SQLite};
    std::unique_ptr<TrendCharts> charts;
};

TEST_F(GroupFrame, TheFrameOfAManySensorChartIsAsTallAsItsImage)
{
    request.f(QStringLiteral("Group"), QStringLiteral("Many"));
    ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
    Temperature_ASP(ctx, trend);
    const QString html = ctx.web.gTrendPageBuffer->value();
    static const QRegularExpression frame(QStringLiteral("<IFRAME [^>]* height='(\\d+)' width='(\\d+)'"));
    const QRegularExpressionMatch m = frame.match(html);
    ASSERT_TRUE(m.hasMatch()) << html.toStdString();
    const QImage image(trend.gChartImagePath);
    ASSERT_FALSE(image.isNull()) << trend.gChartImagePath.toStdString();
    // Were the image no taller than the setting, the comparison below could not tell a frame sized
    // from the image from one sized from the setting.
    EXPECT_GT(image.height(), ctx.settings.ClientChartImageHeight.value(0).toInt()) << "the legend found room above?";
    EXPECT_EQ(m.captured(1).toInt(), image.height());
    EXPECT_EQ(m.captured(2).toInt(), image.width());
}

} // namespace
