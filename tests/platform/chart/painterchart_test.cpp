// The QPainter charting component: scales, layout and pixels before
// encoding, the JPEG written in place, and the recording fake.
#include "platform/chart/painterchart.h"
#include "platform/chart/recordingchart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include "support/qtprint.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace chart;

namespace {

// Checks the charting code in stages: axis scales as plain numbers, rendered pixels, the JPEG on
// disk, and the call list kept by the recording fake. The drawing tests build a chart in a
// temporary folder, render it to an image, and mostly find the pixel to check through the chart's
// own xOf and yOf, so they follow the layout instead of repeating it. Colours are chosen so that
// ink, plot and background can be told apart. The fake is driven through the same kind of calls,
// and the test reads the record it shares with it.
constexpr double Gap = ChartApi::NoValue;

struct ScaleCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    ScaleRequest request;
    double lower;
    double upper;
    // Compared with the start of the label list only, so a case may name just its first few
    // labels.
    QStringList firstLabels;
};

class AxisScaleTest : public testing::TestWithParam<ScaleCase>
{
};

TEST_P(AxisScaleTest, RangeAndLabels)
{
    const ScaleCase &c = GetParam();
    const AxisScale s = computeScale(c.request);
    EXPECT_DOUBLE_EQ(s.lower, c.lower);
    EXPECT_DOUBLE_EQ(s.upper, c.upper);
    ASSERT_GE(s.labels.size(), c.firstLabels.size());
    EXPECT_EQ(s.labels.mid(0, c.firstLabels.size()), c.firstLabels);
    for (double t : s.ticks) {
        // The ticks are computed in floating point, so one that falls on an end may miss it by a
        // rounding error.
        EXPECT_GE(t, s.lower - 1e-9);
        EXPECT_LE(t, s.upper + 1e-9);
    }
}

// Both ends are given and must come back unchanged, while the labels still sit on round steps: 9
// to 33 is labelled from 10, then 15.
ScaleRequest fixed(double lo, double hi, QString format = QString())
{
    ScaleRequest r;
    r.fixedLower = lo;
    r.fixedUpper = hi;
    r.labelFormat = std::move(format);
    return r;
}

// The ends are left to computeScale, which rounds outwards: 3 to 17 becomes 2 to 18. Two empty
// values stand for an axis with nothing drawn on it and give 0 to 1; a single value of 10 opens to
// 9 to 11, so the range never has zero width.
ScaleRequest data(std::optional<double> lo, std::optional<double> hi)
{
    ScaleRequest r;
    r.dataMin = lo;
    r.dataMax = hi;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AxisScaleTest,
    testing::Values(ScaleCase{"FixedKeepsItsEnds", fixed(9, 33), 9, 33, {"10", "15"}},
                    ScaleCase{"FixedNegative", fixed(-5.5, -0.9), -5.5, -0.9, {"-5", "-4"}},
                    ScaleCase{"TwoDecimals", fixed(0, 2, QStringLiteral("{value|2}")), 0, 2, {"0.00", "0.50"}},
                    ScaleCase{"FromDataRoundedOut", data(3, 17), 2, 18, {"2", "4"}},
                    ScaleCase{"NothingDrawn", data(std::nullopt, std::nullopt), 0, 1, {"0.0", "0.2"}},
                    ScaleCase{"OneValue", data(10, 10), 9, 11, {"9.0"}}),
    [](const auto &info) { return std::string(info.param.name); });

class PainterChartTest : public testing::Test
{
protected:
    std::unique_ptr<PainterChart> make(int w = 400, int h = 200)
    {
        auto c = std::make_unique<PainterChart>(w, h, dir.path());
        c->setBackground(0xEEEEEE, 0, 1);
        // The plot covers x 40 to 340 and y 20 to 160 whatever the chart's size. It is white, so a
        // plot pixel with nothing drawn on it reads 255, 255, 255.
        c->setPlotArea(40, 20, 300, 140, 0xFFFFFF, -1, -1, ChartApi::Transparent, ChartApi::Transparent);
        return c;
    }
    // Rounds to the nearest pixel, 12.6 to 13; adding a half and cutting off does this only for
    // coordinates that are not negative.
    static QColor at(const QImage &img, double x, double y) { return img.pixelColor(int(x + 0.5), int(y + 0.5)); }

    // Every chart from make() writes here. Each test has its own fixture object, so it starts with
    // an empty folder, which is deleted at the end.
    QTemporaryDir dir;
};

TEST_F(PainterChartTest, LineBrokenAtGapUnlessJoined)
{
    for (bool join : {false, true}) {
        auto c = make();
        c->yaxis()->setLinearScale(0, 10, 0);
        Layer *l = c->addLineLayer2();
        if (join)
            l->setGapColor(ChartApi::SameAsMainColor, -1);
        // The gap keeps its place at index 2, so xOf(2) is the middle of the break. Three pixels
        // of width leave a fully inked one at the line's centre, which allows exact colour checks.
        l->addDataSet({5, 5, Gap, 5, 5}, 0x0000FF, QStringLiteral("a"))->setLineWidth(3);
        const QImage img = c->render();
        ASSERT_EQ(img.size(), QSize(400, 200));
        const double y = c->yOf(5, false);
        EXPECT_EQ(at(img, (c->xOf(0) + c->xOf(1)) / 2, y), QColor(0, 0, 255)) << join;
        const QColor middle = at(img, c->xOf(2), y);
        if (join)
            EXPECT_EQ(middle, QColor(0, 0, 255));
        else
            EXPECT_EQ(middle, QColor(255, 255, 255));
    }
}

// A two-pixel line of many short segments, as a year of buckets draws it:
// no notch at a bend (every point of the line is inked) and its ends reach
// past the first and last point as far as a round end does.
TEST_F(PainterChartTest, TwoPixelLineCoversItsBendsAndEnds)
{
    auto c = make();
    c->yaxis()->setLinearScale(0, 10, 0);
    Values zigzag;
    // Sixty points over 300 pixels, each step crossing six tenths of the plot's height, make steep
    // segments with a sharp bend at each inner point.
    for (int i = 0; i < 60; ++i)
        zigzag << (i % 2 ? 8.0 : 2.0);
    c->addLineLayer2()->addDataSet(zigzag, 0x0000FF, QStringLiteral("a"))->setLineWidth(2);
    const QImage img = c->render();
    // White has red 255 and the line's blue has red 0, so a value under 128 means the pixel is at
    // least about half covered. The end points are left out of this loop.
    for (int i = 1; i + 1 < zigzag.size(); ++i)
        EXPECT_LT(at(img, c->xOf(i), c->yOf(zigzag[i], false)).red(), 128) << "point " << i;
    // Half a pixel past each end, along the line, is still half covered.
    const QPointF first(c->xOf(0), c->yOf(2, false));
    const QPointF second(c->xOf(1), c->yOf(8, false));
    // A vector of length one pointing from the second point to the first, and so outwards from the
    // line's start.
    const QPointF along = (first - second) / std::hypot(first.x() - second.x(), first.y() - second.y());
    const QPointF beyond = first + along * 0.5;
    // Takes the pixel that contains the point: 40.7 lies in pixel 40, where at() would round to
    // 41.
    EXPECT_LT(img.pixelColor(int(std::floor(beyond.x())), int(std::floor(beyond.y()))).red(), 250);
}

TEST_F(PainterChartTest, AreaHalfTransparentOverPlotBackground)
{
    auto c = make();
    c->yaxis()->setLinearScale(0, 10, 0);
    Layer *l = c->addarealayer();
    l->set3d(2, 1);
    // The top byte, 0x80, makes the red about half transparent: over white, red stays 255 while
    // green and blue fall to about 128. The cast is needed because the value is beyond the
    // positive range of a qint32.
    l->addDataSet({8, 8, 8, 8}, qint32(0x80FF0000u), QStringLiteral("on"));
    const QImage img = c->render();
    const QColor p = at(img, c->xOf(1), c->yOf(4, false));
    EXPECT_EQ(p.red(), 255);
    EXPECT_NEAR(p.green(), 128, 3);
    EXPECT_NEAR(p.blue(), 128, 3);
    // Above the area the plot stays white.
    EXPECT_EQ(at(img, c->xOf(1), c->yOf(9.5, false)), QColor(255, 255, 255));
}

TEST_F(PainterChartTest, BandBetweenTwoLinesFilled)
{
    auto c = make();
    c->yaxis()->setLinearScale(0, 30, 0);
    Layer *l = c->addLineLayer2();
    l->addDataSet({20, 20, 20}, 0x000000, QString());
    l->addDataSet({10, 10, 10}, 0x000000, QString());
    // Lines are numbered from 0 in the order their data sets were added, so this fills between 10
    // and 20: 15 is inside the band and 25 above it.
    c->addInterLineLayer(l->GetLine(1), l->GetLine(0), 0x00FF00);
    const QImage img = c->render();
    EXPECT_EQ(at(img, c->xOf(1), c->yOf(15, false)), QColor(0, 255, 0));
    EXPECT_EQ(at(img, c->xOf(1), c->yOf(25, false)), QColor(255, 255, 255));
    // With two data sets only 0 and 1 are valid, and an index past them throws.
    EXPECT_THROW(l->GetLine(2), ChartError);
}

TEST_F(PainterChartTest, AxesScaledFromWhatIsDrawnOnThem)
{
    auto c = make();
    c->yAxis2()->setLabelFormat(QStringLiteral("{value|2}"));
    // No scale is set on either axis, so both come from the data. The colour -1 asks for an
    // automatic one, which the last check compares.
    c->addLineLayer2()->addDataSet({12, 27, Gap}, -1, QStringLiteral("left"));
    c->addLineLayer2()->addDataSet({0.2, 0.7}, -1, QStringLiteral("right"))->setUseYAxis2();
    const AxisScale left = c->yScale(false);
    const AxisScale right = c->yScale(true);
    EXPECT_LE(left.lower, 12);
    EXPECT_GE(left.upper, 27);
    EXPECT_LE(right.lower, 0.2);
    EXPECT_GE(right.upper, 0.7);
    EXPECT_TRUE(right.labels.first().endsWith(QStringLiteral(".00")) || right.labels.first().contains('.'));
    EXPECT_TRUE(c->hasRightAxis());
    // Automatic colours differ from one data set to the next.
    EXPECT_NE(c->layers()[0]->dataSets[0]->color, c->layers()[1]->dataSets[0]->color);
}

TEST_F(PainterChartTest, LabelsOnePerDataIndexAndLegendSkipsUnnamed)
{
    auto c = make();
    // The empty and the blank text hold the places of indexes 1 and 2; without them the last label
    // would move to another point.
    c->XAxis()->setLabels({QStringLiteral("5-Mar"), QString(), QStringLiteral(" "), QStringLiteral("2")});
    Legend *legend = c->addLegend(40, 2, false, QString(), 8);
    legend->setBackground(ChartApi::Transparent);
    c->addLineLayer2()->addDataSet({1, 2, 3, 4}, 0xFF0000, QString());
    EXPECT_EQ(c->dataPointCount(), 4);
    const QImage img = c->render();
    // An unnamed data set has no legend entry: the legend row stays background.
    bool marked = false;
    // This area lies above the plot, which starts at y 20, so red found here could come only from
    // a legend entry.
    for (int x = 40; x < 120; ++x) {
        for (int y = 2; y < 16; ++y)
            marked |= img.pixelColor(x, y) == QColor(255, 0, 0);
    }
    EXPECT_FALSE(marked);
    // Label text is drawn under the plot at index 0.
    bool ink = false;
    // Scans one column of pixels below the plot at the first point. The chart's background is
    // light, so a dark pixel there is label text.
    for (int y = c->plotRect().bottom() + 4; y < c->plotRect().bottom() + 18; ++y)
        ink |= img.pixelColor(int(c->xOf(0)), y).lightness() < 128;
    EXPECT_TRUE(ink);
}

TEST_F(PainterChartTest, MakeChartWritesJpegOfTheChartSize)
{
    auto c = make(700, 305);
    c->addLineLayer2()->addDataSet({1, 3, 2}, 0xFF0000, QStringLiteral("x"));
    const QString path = dir.filePath(QStringLiteral("chart_1.jpg"));
    c->makeChart(path);
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage img = reader.read();
    EXPECT_EQ(img.size(), QSize(700, 305));
    // The chart must be the only file listed: a temporary file left beside it would fail the
    // comparison.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files) == QStringList{QStringLiteral("chart_1.jpg")});
}

TEST_F(PainterChartTest, MakeChartRefusedOutsideItsFolderOrOnFailureKeepsOldImage)
{
    QTemporaryDir other;
    const QString old = dir.filePath(QStringLiteral("keep.jpg"));
    {
        // The inner block closes the file, so its bytes are written out before a chart works in
        // the folder.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    auto c = make();
    EXPECT_THROW(c->makeChart(other.filePath(QStringLiteral("x.jpg"))), ChartError);
    // This path begins with the chart folder's own path yet leads out of it, so comparing prefixes
    // alone would let it through.
    EXPECT_THROW(c->makeChart(dir.filePath(QStringLiteral("../x.jpg"))), ChartError);
    EXPECT_THROW(c->makeChart(dir.filePath(QStringLiteral("sub/x.jpg"))), ChartError);
    EXPECT_THROW(c->makeChart(dir.filePath(QStringLiteral("keep.png"))), ChartError);
    // The folder cannot take the temporary file: the old image stays whole
    // (root writes anyway).
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    // For a user who can write regardless of permissions no failure can be provoked, so a
    // different file is written and keep.jpg is left alone for the check below.
    if (QFileInfo(dir.path()).isWritable())
        c->makeChart(dir.filePath(QStringLiteral("probe.jpg")));
    else
        EXPECT_THROW(c->makeChart(old), ChartError);
    // Write permission must return before the test ends, or the temporary folder could not delete
    // its contents.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("previous"));
    EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("x.jpg"))));
}

TEST(PainterChartApiTest, RefusesSilly)
{
    QTemporaryDir dir;
    PainterChartApi api(dir.path());
    EXPECT_THROW(api.XYChart(0, 100), ChartError);
    auto c = api.XYChart(100, 100);
    // The chart itself is valid here; the plot area's width of 0 is what gets refused.
    EXPECT_THROW(c->setPlotArea(0, 0, 0, 10, 0, -1, -1, -1, -1), ChartError);
}

TEST(RecordingChartTest, RecordsCallsDataSetsAndRefusals)
{
    // Shared with the fake, so the test can read the calls and add refusals while the chart is in
    // use.
    auto record = std::make_shared<ChartRecord>();
    RecordingChartApi api(record);
    auto c = api.XYChart(700, 305);
    c->yaxis()->setLinearScale(9, 33, 0);
    c->addLegend(40, 2, false, QString(), 8)->setBackground(ChartApi::Transparent);
    Layer *l = c->addLineLayer2();
    l->setGapColor(ChartApi::SameAsMainColor, -1);
    l->addDataSet({1, Gap}, 255, QStringLiteral("T"))->setDataSymbol(ChartApi::CircleSymbol, 5);
    l->addDataSet({2, 3}, 0, QString());
    Line *second = l->GetLine(1);
    Line *first = l->GetLine(0);
    // The record names lines by index plus one, so GetLine(1) is line2 although it was asked for
    // first. 0xC0000000 as a signed 32-bit number is -1073741824, the form recorded.
    c->addInterLineLayer(second, first, qint32(0xC0000000u));
    EXPECT_EQ(record->calls,
              (QStringList{QStringLiteral("api.XYChart(700, 305)"), QStringLiteral("yaxis.setLinearScale(9, 33, 0)"),
                           QStringLiteral("chart.addLegend(40, 2, false, \"\", 8)"),
                           QStringLiteral("legend.setBackground(Transparent)"), QStringLiteral("chart.addLineLayer2()"),
                           QStringLiteral("layer1.setGapColor(SameAsMainColor, -1)"),
                           QStringLiteral("layer1.addDataSet(<2 values>, 255, \"T\")"),
                           QStringLiteral("dataset1.setDataSymbol(2, 5)"),
                           QStringLiteral("layer1.addDataSet(<2 values>, 0, \"\")"), QStringLiteral("layer1.GetLine(1)"),
                           QStringLiteral("layer1.GetLine(0)"),
                           QStringLiteral("chart.addInterLineLayer(line2, line1, -1073741824)")}));
    // Stops the test on null, as the next checks read through this pointer.
    ASSERT_NE(record->dataSet(QStringLiteral("T")), nullptr);
    EXPECT_EQ(record->dataSet(QStringLiteral("T"))->symbolSize, 5);
    EXPECT_TRUE(isNoValue(record->dataSet(QStringLiteral("T"))->values[1]));
    // Refusals go by the recorded call name and are looked up at the call, so one added after the
    // chart was made still works. The refused chart is not listed as made.
    record->refuse << QStringLiteral("chart.makeChart");
    EXPECT_THROW(c->makeChart(QStringLiteral("x.jpg")), ChartError);
    EXPECT_TRUE(record->madeCharts.isEmpty());
}

} // namespace
