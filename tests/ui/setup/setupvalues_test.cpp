// The window's value rules: check values, colour texts, the colour chooser
// round trip, the house-code caption and the default trend group.
#include "setupfixture.h"

#include "ui/setup/setupvalues.h"

TEST(CheckValue, StoredTextsLoadAsTheConventionSays)
{
    struct Case { const char *stored; bool checked; };
    // The text must match exactly after one pair of quotes is taken off. Case does not matter, but
    // blanks do: "true " and " 1" are false, and so are yes, on, -1 and 2.
    const Case cases[] = {
        {"true", true},   {"TRUE", true},    {"True", true}, {"\"true\"", true}, {"1", true},  {"\"1\"", true},
        {"true ", false}, {" 1", false},     {"yes", false}, {"on", false},      {"-1", false}, {"", false},
        {"False", false}, {"0", false},      {"2", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IniToCheckValue(QString::fromLatin1(c.stored)), c.checked) << c.stored;
    // Writing uses one form only, so a stored TRUE that is written anew becomes 1.
    EXPECT_EQ(CheckValueToIni(true), QStringLiteral("1"));
    EXPECT_EQ(CheckValueToIni(false), QStringLiteral("0"));
}

TEST(ColorText, HexFunctionsReadAnyTextAndWriteSixUpperCaseDigits)
{
    EXPECT_EQ(HexDigitValue(u'7'), 7);
    EXPECT_EQ(HexDigitValue(u'b'), 11);
    // A character that is no hexadecimal digit counts as 0 instead of failing.
    EXPECT_EQ(HexDigitValue(u'G'), 0);
    EXPECT_EQ(HexPairValue(QStringLiteral("fF")), 255);
    struct Case { const char *text; int value; };
    // In 0A0B0G only the last digit is lost, which gives 0A0B00. The text gray gives 0 although it
    // contains the digit a.
    const Case cases[] = {{"FF0000", 0xFF0000}, {"d0d0d0", 0xD0D0D0}, {"0A0B0G", 0x0A0B00}, {"gray", 0},
                          {"#000000", 0},        {"motion/TEMP", 0},    {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(HexColorValue(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(ColorText(0x0A0B0C), QStringLiteral("0A0B0C"));
    EXPECT_EQ(ColorText(0), QStringLiteral("000000"));
}

TEST(PickColor, ChooserStartsAtTheTextAndCancelKeepsIt)
{
    ScriptedChooser chooser;
    std::array<QColor, 16> custom;
    custom.fill(QColor(Qt::black));
    chooser.answer = QColor(10, 11, 12);
    // The chosen 10, 11, 12 comes back as two digits each: 0A, 0B, 0C.
    EXPECT_EQ(PickColor(QStringLiteral("FF0000"), chooser, custom), QStringLiteral("0A0B0C"));
    EXPECT_EQ(chooser.starts.last(), QColor(255, 0, 0));
    chooser.answer.reset();
    // Cancel gives no value at all, so the caller can tell it from choosing black and keep its
    // text. The chooser still started, at black, as gray is no hexadecimal colour.
    EXPECT_EQ(PickColor(QStringLiteral("gray"), chooser, custom), std::nullopt);
    EXPECT_EQ(chooser.starts.last(), QColor(0, 0, 0));
    EXPECT_EQ(PickColor(QStringLiteral("d0d0dG"), chooser, custom), std::nullopt);
    EXPECT_EQ(chooser.starts.last(), QColor(0xD0, 0xD0, 0xD0));
}

TEST(HouseCodeCaption, NamesBothCodesOrSaysUnassigned)
{
    EXPECT_EQ(HouseCodeCaption(QStringLiteral("["), QStringLiteral("\\")),
              QStringLiteral("Plugin House Codes are [ and \\"));
    // The first code decides: without it the caption says unassigned even though the second code
    // is Q.
    EXPECT_EQ(HouseCodeCaption(QString(), QStringLiteral("Q")), QStringLiteral("Plugin House Code is Unassigned"));
}

TEST(GroupDefault, AggregateGraphAndMappedRowsInOrder)
{
    // Of the 98 rows only 0 and 49 hold a device. Empty rows are left out, and the blank and lower
    // case of " r2" are kept.
    QStringList rows(98);
    rows[0] = QStringLiteral("R1");
    rows[49] = QStringLiteral(" r2");
    EXPECT_EQ(GroupDefaultText(QStringLiteral("Avg"), QStringLiteral("LinSel"), rows),
              QStringLiteral("\"Avg\",\"LinSel\",\"R1\"-1,\" r2\"-1"));
    EXPECT_EQ(GroupDefaultText(QStringLiteral("None"), QStringLiteral("LinSel"), QStringList(98)),
              QStringLiteral("\"None\",\"LinSel\""));
}
