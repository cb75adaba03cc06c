// The mini graphs' time legend: cell widths, lead cells, labels and their
// wrap, reversed bars, and the faults that append nothing.
#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "web/charts/minilegend.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Calls WriteLegend with small sets of numbers and reads the HTML back out of the page buffer,
// either as one whole string or as lists of widths and labels picked out by regular expressions.
// legend() makes the call with the shared context and request, and numbers() does the extracting
// for labels(), tableWidth() and cells(). Tests that need another colour scale, text colour or
// image base set it before they call legend(). run() drives AdvanceLegendLabel alone, and its
// sequences also serve as expected labels.
class MiniLegendTest : public testing::Test
{
protected:
    MiniLegendTest()
    {
        ctx.hs = &host;
        ctx.settings.TextColor = QStringLiteral("gray");
        trend.gImageBase = QStringLiteral("/");
        ctx.web.gTrendPageBuffer = std::make_unique<FastString>();
    }

    QString legend(int cells, int step, int pixels, int first, int wrap, int offset,
                   const QString &unit = QStringLiteral("Hour of Day"))
    {
        // WriteLegend appends, so without the reset a second call in the same test would return
        // two legends.
        ctx.web.gTrendPageBuffer->Reset();
        WriteLegend(ctx, trend, cells, step, pixels, 10, first, wrap, unit, offset);
        return ctx.web.gTrendPageBuffer->value();
    }

    static QList<int> numbers(const QString &html, const QString &pattern)
    {
        QList<int> out;
        auto it = QRegularExpression(pattern).globalMatch(html);
        while (it.hasNext())
            out << it.next().captured(1).toInt();
        return out;
    }
    static QList<int> labels(const QString &html) { return numbers(html, QStringLiteral("<I>(-?\\d+)</I>")); }
    static int tableWidth(const QString &html) { return numbers(html, QStringLiteral("<TABLE [^>]*WIDTH=(-?\\d+)>")).value(0); }
    // Widths of the image cells showing `image`, in order.
    static QList<int> cells(const QString &html, const QString &image)
    {
        // Matches only while gImageBase is "/", as the constructor sets it. With another base the
        // list would be empty, which is why the image base test searches the text directly.
        return numbers(html, QStringLiteral("<TD WIDTH=(-?\\d+) VALIGN=top ALIGN=left><IMG SRC=/motion/") + image);
    }

    // Order matters: host is built from dir's path and ctx keeps a pointer to host, so each is
    // declared after what it uses.
    QTemporaryDir dir;
    FakeHost host{dir.path()};
    PluginContext ctx;
    TrendRequest trend;
};

QList<int> run(int from, int count, int step, int wrap)
{
    QList<int> out;
    for (int i = 0, x = from; i < count; ++i) {
        out << x;
        x = AdvanceLegendLabel(qint16(x), qint16(step), qint16(wrap));
    }
    return out;
}

TEST_F(MiniLegendTest, WholeTextOfASmallLegend)
{
    // 24 pixels over 2 cells make 12 each, and one more cell's width brings the table to 36. The
    // empty third cell in the tick and label rows takes up that extra 12.
    EXPECT_EQ(legend(2, 1, 24, 22, 23, 0),
              QStringLiteral(
                  "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=36><TR>"
                  "<TD WIDTH=12 VALIGN=top ALIGN=left><IMG SRC=/motion/BARWHITE.GIF WIDTH=1 HEIGHT=10></TD>"
                  "<TD WIDTH=12 VALIGN=top ALIGN=left><IMG SRC=/motion/BARWHITE.GIF WIDTH=1 HEIGHT=10></TD>"
                  "<TD WIDTH=12></TD></TR><TR>"
                  "<TD WIDTH=12 VALIGN=top ALIGN=left><FONT color='gray' FACE=Arial,Helvetica SIZE='1'><I>22</I></FONT></TD>"
                  "<TD WIDTH=12 VALIGN=top ALIGN=left><FONT color='gray' FACE=Arial,Helvetica SIZE='1'><I>23</I></FONT></TD>"
                  "<TD WIDTH=12></TD></TR><TR><TD COLSPAN ='2' VALIGN=top ALIGN=center><FONT FACE=Arial,Helvetica size ='1' color='gray'>"
                  "Hour of Day</FONT></TD></TR></TABLE>"));
}

TEST_F(MiniLegendTest, CellsLeadCellsAndLabels)
{
    struct Case
    {
        const char *what;
        int cells, step, pixels, first, wrap, offset;
        int width;            // table width
        QList<int> ticks;     // tick cell widths (all w)
        QList<int> leads;     // lead cell widths: tick row, label row
        QList<int> labels;
        int filler; // the empty cell closing both rows: 0 for none
    };
    const QList<int> hours14 = run(14, 24, 1, 23);
    // The cell width w is pixels divided by cells, rounded: 720 / 7 gives 103. The offset acts as
    // a percentage of w, rounded down: 62 at 3 gives 1, 48 at 54 gives 25, 12 at 5 gives 0, 96 at
    // -4 gives -4. The table is pixels plus w less that part: 744 + 62 - 1 = 805, 672 + 96 + 4 =
    // 772. A positive part brings lead cells of w - part and part, and the labels then start one
    // step after first, so 11 becomes 12.
    const Case cases[] = {
        {"24 hours from 14 on 288 pixels", 24, 1, 288, 14, 23, 0, 300, QList<int>(24, 12), {}, hours14, 12},
        {"a week on 720 pixels", 7, 1, 720, 5, 31, 0, 823, QList<int>(7, 103), {}, {5, 6, 7, 8, 9, 10, 11}, 102},
        {"months from 11", 12, 1, 744, 11, 12, 0, 806, QList<int>(12, 62), {}, {11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 62},
        {"months from 11, lead cell", 12, 1, 744, 11, 12, 3, 805, QList<int>(12, 62), {61, 1},
         {12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
        {"week from 30 March 14:00", 7, 1, 336, 30, 31, 54, 359, QList<int>(7, 48), {23, 25}, {31, 1, 2, 3, 4, 5, 6}, 0},
        {"offset -4", 7, 1, 672, 12, 31, -4, 772, QList<int>(7, 96), {}, {12, 13, 14, 15, 16, 17, 18}, 100},
        {"offset rounding to 0", 24, 1, 288, 3, 23, 5, 300, QList<int>(24, 12), {}, run(3, 24, 1, 23), 12},
        {"days by two past the end", 3, 2, 300, 29, 31, 0, 400, QList<int>(3, 100), {}, {29, 31, 2}, 100},
    };
    for (const Case &c : cases) {
        const QString html = legend(c.cells, c.step, c.pixels, c.first, c.wrap, c.offset);
        EXPECT_EQ(tableWidth(html), c.width) << c.what;
        EXPECT_EQ(cells(html, QStringLiteral("BARWHITE.GIF")), c.ticks) << c.what;
        EXPECT_EQ(cells(html, QStringLiteral("BARBLACK.GIF")), c.leads) << c.what;
        EXPECT_EQ(labels(html), c.labels) << c.what;
        EXPECT_TRUE(html.contains(QStringLiteral("<TD COLSPAN ='%1' ").arg(c.cells))) << c.what;
        // Without a lead cell each row's cells fill the table exactly, so
        // that a browser keeps every tick cell at its width.
        const QList<int> fillers = c.filler > 0 ? QList<int>{c.filler, c.filler} : QList<int>();
        EXPECT_EQ(numbers(html, QStringLiteral("<TD WIDTH=(\\d+)></TD>")), fillers) << c.what;
        if (c.filler > 0) {
            EXPECT_EQ(c.ticks.size() * c.ticks.value(0) + c.filler, c.width) << c.what;
        }
    }
    EXPECT_TRUE(host.log.empty());
}

TEST_F(MiniLegendTest, LabelsWrap)
{
    // A wrap of 23 restarts at 0, while 12 and 31 restart at 1. A step past the end keeps its
    // excess: 30 + 2 is one beyond 31 and gives 1, just as 31 + 2 gives 2 in the days by two
    // above. The last sequence stops short of its wrap of 53.
    EXPECT_EQ(run(22, 4, 1, 23), (QList<int>{22, 23, 0, 1}));
    EXPECT_EQ(run(11, 4, 1, 12), (QList<int>{11, 12, 1, 2}));
    EXPECT_EQ(run(30, 3, 1, 31), (QList<int>{30, 31, 1}));
    EXPECT_EQ(run(30, 2, 2, 31), (QList<int>{30, 1}));
    EXPECT_EQ(run(50, 3, 1, 53), (QList<int>{50, 51, 52}));
}

TEST_F(MiniLegendTest, ReversedScaleSwapsTheBars)
{
    ctx.settings.ReverseColorScale = true;
    const QString html = legend(12, 1, 744, 11, 12, 3);
    EXPECT_EQ(cells(html, QStringLiteral("BARBLACK.GIF")), QList<int>(12, 62));
    EXPECT_EQ(cells(html, QStringLiteral("BARWHITE.GIF")), (QList<int>{61, 1}));
}

TEST_F(MiniLegendTest, ImageBaseAndColourAreWrittenSafely)
{
    trend.gImageBase = QStringLiteral("http://127.0.0.1:8081/");
    ctx.settings.TextColor = QStringLiteral("red' onmouseover='alert(1)");
    const QString html = legend(2, 1, 24, 0, 23, 0, QStringLiteral("Hour <b>"));
    EXPECT_TRUE(html.contains(QStringLiteral("<IMG SRC=http://127.0.0.1:8081/motion/BARWHITE.GIF ")));
    // The colour is written between single quotes, so a raw quote in it would end the attribute
    // and begin a new one. As &#39; it stays part of the value.
    EXPECT_TRUE(html.contains(QStringLiteral("color='red&#39; onmouseover=&#39;alert(1)'")));
    EXPECT_FALSE(html.contains(QStringLiteral("onmouseover='")));
    EXPECT_TRUE(html.contains(QStringLiteral(">Hour &lt;b&gt;</FONT>")));
}

TEST_F(MiniLegendTest, FaultsAppendNothing)
{
    struct Case
    {
        const char *what;
        int cells, pixels, wrap, offset;
    };
    // The limit is 32767. One cell of 32767 pixels still fits by itself, but the extra cell's
    // width doubles the table to 65534.
    const Case cases[] = {
        {"0 cells", 0, 288, 23, 0},
        {"wrap -1", 2, 288, -1, 0},
        {"table width beyond 16 bits", 1, 32767, 23, 0},
        {"offset times width beyond 16 bits", 1, 20000, 23, 2},
        {"pixels beyond 16 bits", 2, 40000, 23, 0},
    };
    for (const Case &c : cases) {
        host.log.clear();
        ctx.web.gTrendPageBuffer->Reset();
        // Text already in the buffer shows that a fault also leaves earlier page content as it
        // was, which an empty buffer could not show.
        ctx.web.gTrendPageBuffer->Add(QStringLiteral("before"));
        WriteLegend(ctx, trend, c.cells, 1, c.pixels, 10, 1, c.wrap, QStringLiteral("Hour"), c.offset);
        EXPECT_EQ(ctx.web.gTrendPageBuffer->value(), QStringLiteral("before")) << c.what;
        EXPECT_TRUE(host.logged(QStringLiteral(" WriteLegend:"))) << c.what;
    }
}

} // namespace
