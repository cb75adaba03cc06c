// Series clipping to the group's axis limits.
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "web/charts/clipchartdata.h"

#include <gtest/gtest.h>

namespace {

// Checks that ClipChartData replaces values beyond the group's axis limits with Gap, the limits
// themselves being kept. Each case passes its limits as text and clips the middle of three series,
// so a wrong index would show in the neighbours. A separate test passes an index past the end and
// expects a log line.
constexpr double Gap = chart::ChartApi::NoValue;

struct ClipCase
{
    const char *name;
    QString lower;
    QString upper;
    chart::Values in;
    chart::Values out;
};

class ClipChartDataTest : public testing::TestWithParam<ClipCase>
{
};

TEST_P(ClipChartDataTest, BlanksOutsideNumericLimits)
{
    const ClipCase &c = GetParam();
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    QList<chart::Values> series{{1, 2}, c.in, {-1000}};
    ClipChartData(ctx, c.lower, c.upper, series, 1, Gap);
    // Gaps are compared with ==, so this relies on NoValue being equal to itself.
    EXPECT_EQ(series[1], c.out);
    EXPECT_EQ(series[0], (chart::Values{1, 2}));
    EXPECT_EQ(series[2], chart::Values{-1000});
    EXPECT_TRUE(host.log.empty());
}

// With lower 50 and upper 10 every number breaks one of the limits: 5 and 30 are below 50, and 60
// is above 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipChartDataTest,
    testing::Values(ClipCase{"BothEmpty", "", "", {1e9, -1e9, Gap}, {1e9, -1e9, Gap}},
                    ClipCase{"UpperOnly", "", "30", {30, 30.5, -100}, {30, Gap, -100}},
                    ClipCase{"LowerOnly", "-5", "", {-5, -5.1, 99}, {-5, Gap, 99}},
                    ClipCase{"BlanksAroundCount", " 10 ", "20", {9, 10, 21}, {Gap, 10, Gap}},
                    ClipCase{"LettersAfterDigitsMeanNoLimit", "12abc", "20", {1, 25}, {1, Gap}},
                    ClipCase{"LowerAboveUpper", "50", "10", {5, 30, 60}, {Gap, Gap, Gap}},
                    ClipCase{"GapsStayGaps", "0", "1", {Gap, 0.5}, {Gap, 0.5}},
                    ClipCase{"SingleComparison", "", "21.45", {21.45f, 21.46}, {float(21.45f), Gap}},
                    ClipCase{"Empty", "0", "1", {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ClipChartDataErrors, BadIndexLogged)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    QList<chart::Values> series{{1}};
    // The list holds one series, so index 3 is out of range.
    ClipChartData(ctx, QStringLiteral("0"), QStringLiteral("1"), series, 3, Gap);
    EXPECT_TRUE(host.logged(QStringLiteral(" Draw CD Chart ")));
}

} // namespace
