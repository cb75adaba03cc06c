/*
 * Runs FormatCell over a table of cases and compares the whole HTML cell, blanks included. For an
 * ordinary client the class name goes into the tag; for a touchscreen client the class is turned
 * into a background colour and a font element.
 */
#include "nativefixture.h"
#include "support/qtprint.h"
#include "web/framework/formatcell.h"

namespace {

struct CellCase
{
    bool touch;
    const char *cellClass;
    const char *colspan;
    const char *align;
    const char *expected;
};

// WithParamInterface adds the case to a fixture that already is a test class, so ctx comes from
// NativePageTest.
class FormatCellTest : public NativePageTest, public ::testing::WithParamInterface<CellCase>
{
};

TEST_P(FormatCellTest, CellsTakeAClassOrTheirLookInline)
{
    const CellCase &c = GetParam();
    ctx.web.gTouchscreenClient = c.touch;
    EXPECT_EQ(FormatCell(ctx, QStringLiteral("T"), QLatin1String(c.cellClass), QLatin1String(c.colspan),
                         QLatin1String(c.align)),
              QLatin1String(c.expected));
}

// An empty colspan or align leaves its attribute out, while an empty class is still written as
// class="". The touch rows spell their classes in capitals, lower case and mixed case and still
// get colours; the unknown class "other" keeps its colspan but loses the text T.
INSTANTIATE_TEST_SUITE_P(
    Cells, FormatCellTest,
    ::testing::Values(
        CellCase{false, "TableHeader", "2", "", "<td class=\"TableHeader\" colspan=\"2\" >T</td>"},
        CellCase{false, "tablerowodd", "", "", "<td class=\"tablerowodd\" >T</td>"},
        CellCase{false, "", "", "left", "<td class=\"\" align=\"left\" >T</td>"},
        CellCase{true, "TABLEHEADER", "2", "",
                 "<td bgcolor=\"#63639C\" colspan=\"2\" ><font face=\"Verdana, Arial, sans-serif\" size=\"2\" "
                 "color=\"#FFFFFF\"><b>T</b></font></td>"},
        CellCase{true, "tablerowodd", "", "center",
                 "<td bgcolor=\"#C0C0C0\" align=\"center\" ><font face=\"Verdana, Arial, sans-serif\" size=\"2\" "
                 "color=\"#000000\">T</font></td>"},
        CellCase{true, "TableRowEven", "", "",
                 "<td bgcolor=\"#949494\" ><font face=\"Verdana, Arial, sans-serif\" size=\"2\" "
                 "color=\"#000000\">T</font></td>"},
        CellCase{true, "other", "3", "", "<td colspan=\"3\" ></td>"}));

} // namespace
