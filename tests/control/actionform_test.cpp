/*
 * Checks two sides of a temperature action. The string tests feed a joined action to
 * ParseActionString and ActionUIFormat, which split it into three device groups and word it as a
 * sentence. The form tests let ActionUI describe the entry form as text, have FormControlList turn
 * that text into control records, and pass these to ModifyActionUI, which changes their positions
 * in place. Both sides rest on the same numbering: form row r of the description is field 2 + r of
 * the action string.
 */
#include "control/actionstring.h"
#include "control/actionui.h"

#include "control/controlfixture.h"
#include "platform/host/formcontrollist.h"

namespace {

const QChar Sep(2);

// A current-form ActionString: rows r = 0..35 as field 2 + r.
QString actionOf(const std::map<int, QString> &rows)
{
    // Two leading fields plus 36 rows make 38 fields, so the last valid index is 37. The first
    // field marks the action as the plug-in's own.
    QStringList f{QStringLiteral("Vorlanta"), QStringLiteral("host")};
    // A row missing from the map becomes one space, not an empty field, so a test names just the
    // rows it cares about.
    for (int r = 0; r < 36; ++r)
        f << (rows.count(r) ? rows.at(r) : QStringLiteral(" "));
    return f.join(Sep);
}

// Rows come in threes, one per group, so the rows used here (0, 6, 9, 12, 15, 18, 24, 27, 30) all
// fall in the first group. Rows 24 and 27 hold the lower and upper limit: "UL" in the condition
// becomes 25 and "LL" becomes 20.
TEST(ActionStringTest, SentenceOfTheWorkedExample)
{
    const QString action = actionOf({{0, "R60: Hall Switch"}, {6, "R70: Fan"}, {9, "R61: Kitchen"},
                                     {12, "R61: Kitchen"}, {15, "Above Upper Limit (UL)"},
                                     {18, "Below Lower Limit (LL)"}, {24, "20"}, {27, "25"}, {30, "1"}});
    EXPECT_EQ(ActionUIFormat(action),
              "Turn ON R70: Fan If R60: Hall Switch is ON<br>WHEN R61: Kitchen is Above Upper Limit (25),<br>"
              "Turn OFF R70: Fan <BR>WHEN R61: Kitchen is Below Lower Limit (20)");
}

TEST(ActionStringTest, ConditionsGroupsAndLimits)
{
    // Groups 0 and 2 have a device in rows 6 and 8, while group 1 has none and is left out of the
    // sentence. The conditions in rows 0, 1 and 3 are repeated for both devices. Group 0 has no
    // source in row 9, so it gets no WHEN part. The odd lower limit "xULx" does not show, because
    // the condition text of group 2 holds no "LL" to replace.
    const QString action = actionOf({{0, "A"}, {1, "B"}, {3, "C"}, {6, "R70: Fan"}, {8, "R72: Pump"},
                                     {17, "Below Upper Limit (UL)"}, {11, "R9: Tank"}, {26, "xULx"}, {29, "9"},
                                     {30, " -1 "}, {31, "1"}, {33, "True"}});
    EXPECT_EQ(ActionUIFormat(action),
              "Turn ON R70: Fan If A is ON AND B is ON,<br>Turn OFF R70: Fan If C is OFF "
              "Turn ON R72: Pump If A is ON AND B is ON<br>WHEN R9: Tank is Below Upper Limit (9),<br>"
              "Turn OFF R72: Pump If C is OFF ");
    // A lower limit that holds "UL" is changed again by the upper limit.
    const QString twice = actionOf({{6, "R70: Fan"}, {9, "R9"}, {15, "Below Lower Limit (LL)"}, {24, "UL"}, {27, "5"}});
    EXPECT_TRUE(ActionUIFormat(twice).contains(QStringLiteral("Below Lower Limit (5)")));
}

TEST(ActionStringTest, CheckBoxValues)
{
    // A box counts as checked when its text, without surrounding spaces, is 1 or -1. The word
    // "True" counts as unchecked, as does an empty field.
    struct Case { const char *value; bool checked; };
    for (const Case &c : std::vector<Case>{{"1", true}, {"-1", true}, {" 2 ", true}, {"0", false}, {"True", false}, {"", false}}) {
        const ParsedAction a = ParseActionString(actionOf({{30, QString::fromUtf8(c.value)}}));
        EXPECT_EQ(a.CondOnState[0], c.checked) << c.value;
    }
}

TEST(ActionStringTest, OldFormFillsTheFirstGroupOnly)
{
    // The old form has one field per kind, with no threes: index 4 is the switched device, 9 the
    // duration, 10 and 11 the limits, 12 and 13 the two check boxes.
    QStringList f{"Vorlanta", "host", "R1: A", " ", "R70: Fan", "R9: T", " ", "On", "Off", "Forever", "1", "2", "1", "0"};
    while (f.size() < 35) // last index 34: still the old form
        f << QStringLiteral("x");
    const ParsedAction a = ParseActionString(f.join(Sep));
    EXPECT_EQ(a.CondOnDevice[0], "R1: A");
    // The field holds one space, and a blank device comes out as an empty string.
    EXPECT_EQ(a.CondOffDevice[0], "");
    EXPECT_EQ(a.TurnDevice[0], "R70: Fan");
    EXPECT_EQ(a.ContinueText[0], "Forever");
    EXPECT_EQ(a.UL[0], "2");
    EXPECT_TRUE(a.CondOnState[0]);
    EXPECT_FALSE(a.CondOffState[0]);
    // The "x" filler from index 14 on must not leak into the other two groups.
    EXPECT_EQ(a.TurnDevice[1], "");
    EXPECT_EQ(a.TurnDevice[2], "");
}

// Two different outcomes: an action whose first field is another name gives an empty sentence,
// while one of the plug-in's own with too few fields throws VbError.
TEST(ActionStringTest, ForeignAndShortActions)
{
    EXPECT_EQ(ActionUIFormat(QStringLiteral("Sprinkler") + Sep + QStringLiteral("x")), "");
    EXPECT_THROW(ActionUIFormat(QStringLiteral("Vorlanta") + Sep + QStringLiteral("x")), VbError);
    QStringList f = actionOf({}).split(Sep);
    f.removeLast(); // 37 fields: current form, one missing
    EXPECT_THROW(ParseActionString(f.join(Sep)), VbError);
}

// The form tests need a context and a host. The string tests above work on their text alone and
// use plain TEST.
class ActionUITest : public ControlFixture
{
};

// Without a device to choose from there is no form on either kind of host, and this is not logged
// as an error.
TEST_F(ActionUITest, NoDevicesNoForm)
{
    EXPECT_EQ(ActionUI(ctx), "");
    ctx.core.gHostV2 = false;
    EXPECT_EQ(ActionUI(ctx), "");
    EXPECT_TRUE(host.log.empty());
}

TEST_F(ActionUITest, DescriptionRowsAndDeviceOrder)
{
    addDevice(QStringLiteral("R123"), QStringLiteral("Attic"), QStringLiteral("Fan"));
    addDevice(QStringLiteral("R7"), QStringLiteral("Hall"), QStringLiteral("Lamp"));
    addDevice(QStringLiteral("A60"), QStringLiteral("Yard"), QStringLiteral("Pump"));
    // Character 13 separates the rows, and the 36 rows match the 36 row fields of an action
    // string.
    const QStringList lines = ActionUI(ctx).split(QChar(13));
    ASSERT_EQ(lines.size(), 36);
    // The sort key is the house letter plus the last two digits of the unit, padded with a zero.
    // R123 therefore sorts as R23, after R07, although the devices were added in another order.
    const QString devices = QStringLiteral("\tA60: Yard Pump\tR7: Hall Lamp\tR123: Attic Fan"); // keys A60, R07, R23
    EXPECT_EQ(lines[0], QStringLiteral("Temperature Actions\t1\t0\tConditional Turn On only When Following Device is "
                                       "[On=Checked, Off=Unchecked]\t ") + devices);
    EXPECT_EQ(lines[1], "\t\t5\t0vbTab");
    EXPECT_EQ(lines[9], QStringLiteral("\t\t1\t0\tOn When\t ") + devices + QStringLiteral("\tElapsed Time (minutes)"));
    EXPECT_TRUE(lines[15].endsWith(QStringLiteral("\tWithin 50% of Lower Limit (LL)\tOff\tOn")));
    EXPECT_EQ(lines[21], "\t\t1\t0\tand Continue\t \t\tOnly when Event is Triggered\tFor One On/Off or Off/On Cycle\t"
                         "Until Device is Manually Turned On or Off\tForever");
    EXPECT_EQ(lines[24], "\t\t2\t0\\M=2\tLower Limit (LL)\t");
    EXPECT_EQ(lines[25], "\t\t5\t0vbTabvbTab");
    EXPECT_EQ(lines[33], "\t\t3\t0\tEnable Conditional Turn Off Device\t");
    EXPECT_EQ(lines[35], "\t\t5\t0vbTab");

    ctx.core.gHostV2 = false; // older host: devices by position, no "\M=2"
    const QStringList old = ActionUI(ctx).split(QChar(13));
    EXPECT_EQ(old[0], lines[0]);
    EXPECT_EQ(old[27], "\t\t2\t0\tUpper Limit (UL)\t");
}

TEST_F(ActionUITest, PlacingTheControls)
{
    addDevice(QStringLiteral("R5"), QStringLiteral("Hall"), QStringLiteral("Lamp"));
    host::FormControlList form = host::FormControlList::fromDescription(ActionUI(ctx));
    ASSERT_EQ(form.Count(), 66);
    ModifyActionUI(ctx, form);
    // Zeros are compared as well, so a height or alignment that should stay at zero cannot change
    // unnoticed.
    struct Expect { int control, left, top, width, height, alignment; };
    const std::vector<Expect> expected = {
        {1, 500, 50, 3255, 375, 2},  {7, 4840, 50, 3255, 375, 2}, {12, 4840, 1200, 3575, 0, 0},
        {13, 50, 1800, 900, 0, 1},   {43, 4325, 1800, 1020, 0, 0}, {44, 5395, 1800, 3370, 0, 0},
        {31, 4820, 2160, 255, 0, 2}, {32, 5125, 2160, 2000, 0, 0}, {55, 7325, 2160, 255, 0, 1},
        {56, 7630, 2160, 700, 0, 2}, {50, 7630, 2520, 700, 0, 2},  {54, 7630, 4900, 700, 0, 2},
        {48, 5395, 4180, 3370, 0, 0}, {61, 200, 480, 255, 0, 0},  {66, 4540, 1200, 255, 0, 0},
    };
    // Neighbours in a row follow from each other: control 31 starts at 4820 and is 255 wide, and
    // with a gap of 50 control 32 starts at 5125. In the same way 43 ends at 5345 and 44 starts at
    // 5395.
    for (const Expect &e : expected) {
        const host::FormControlRecord &r = form.record(e.control);
        EXPECT_EQ(r.left, e.left) << e.control;
        EXPECT_EQ(r.top, e.top) << e.control;
        EXPECT_EQ(r.width, e.width) << e.control;
        EXPECT_EQ(r.height, e.height) << e.control;
        EXPECT_EQ(r.alignment, e.alignment) << e.control;
    }
    EXPECT_TRUE(host.log.empty());

    // One row yields far fewer controls than the placing addresses. The failure must end in a
    // single log line, not in an exception that reaches the caller.
    host::FormControlList small = host::FormControlList::fromDescription(QStringLiteral("T\t1\t0\tA\tx"));
    ModifyActionUI(ctx, small);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith("ModifyActionUI: on line"));
}

} // namespace
