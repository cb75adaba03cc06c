#include "settings/settingstext.h"

#include <gtest/gtest.h>

using namespace settingstext;

TEST(SettingsText, IniBooleanAcceptsTrueInAnyCaseOrExactlyOne)
{
    const struct { const char *text; bool expected; } cases[] = {
        {"\"True\"", true}, {"TRUE", true}, {"1", true}, {"\"1\"", true}, {"yes", false},
        {"-1", false},      {"", false},    {" 1", false}, {"0", false},  {"False", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IniBoolean(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(SettingsText, NumericIsAWholeTextTest)
{
    const struct { const char *text; bool numeric; } cases[] = {
        {"5", true},    {" 5 ", true},  {"-0.35", true}, {"+5", true},   {"1e3", true},  {".5", true},
        {"5.", true},   {"abc", false}, {"", false},     {" ", false},   {"1,5", false}, {"inf", false},
        {"nan", false}, {"0x10", false}, {"1e", false},  {"--5", false}, {"5 5", false}, {"12abc", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isNumeric(QString::fromLatin1(c.text)), c.numeric) << c.text;
    EXPECT_THROW(numericValue(QStringLiteral("abc")), ConversionError);
    EXPECT_THROW(numericValue(QStringLiteral("1e999")), ConversionError);
}

TEST(SettingsText, LeadingNumberReadsTheStartOfTheText)
{
    const struct { const char *text; double value; } cases[] = {
        {"12abc", 12}, {"  7.5x", 7.5}, {"abc", 0}, {"-3", -3}, {"", 0}, {"1e2x", 100}, {"\"1\"", 0}, {"-", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(SettingsText, RoundingGoesHalfToEvenAndChecksRange)
{
    const struct { double in, out; } cases[] = {
        {22.5, 22}, {67.5, 68}, {7.5, 8}, {8.5, 8}, {-2.5, -2}, {-3.5, -4}, {2.4, 2}, {2.6, 3}, {0.5, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(roundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(toInt16(-32768), -32768);
    EXPECT_THROW(toInt16(40000), ConversionError);
    EXPECT_THROW(toInt16(32767.5), ConversionError);
    EXPECT_THROW(toInt32(3e9), ConversionError);
    EXPECT_THROW(toSingle(1e39), ConversionError);
}

TEST(SettingsText, ParseSingleFallsBackOnlyForNonNumbers)
{
    EXPECT_FLOAT_EQ(ParseSingle(QString(), 16), 16);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("abc"), 1), 1);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("-0.35"), 0), -0.35f);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("\"2\""), 0), 2);
    EXPECT_THROW(ParseSingle(QStringLiteral("1e39"), 0), ConversionError);
}

TEST(SettingsText, FromHexShiftsOnEveryCharacterAndRefusesOverflow)
{
    EXPECT_EQ(fromHex(QStringLiteral("1F")), 31);
    EXPECT_EQ(fromHex(QStringLiteral("1g")), 16);
    EXPECT_EQ(fromHex(QStringLiteral(" 2E05FC")), 0x2E05FC);
    EXPECT_EQ(fromHex(QStringLiteral("7FFFFFFF")), 2147483647);
    EXPECT_EQ(fromHex(QStringLiteral("D0D0D0")), 13684944);
    EXPECT_EQ(fromHex(QString()), 0);
    EXPECT_FALSE(fromHex(QStringLiteral("FFFFFFFF")).has_value());
}

TEST(SettingsText, NumbersBecomeShortText)
{
    EXPECT_EQ(numberText(300.0), QStringLiteral("300"));
    EXPECT_EQ(numberText(-0.35), QStringLiteral("-0.35"));
    EXPECT_EQ(numberText(1.5f), QStringLiteral("1.5"));
    EXPECT_EQ(numberText(0.1f), QStringLiteral("0.1"));
}
