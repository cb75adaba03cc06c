/*
 * Pins down the conversions between text, numbers, booleans and dates, and the two ways of
 * rounding. Tables hold the ordinary values, and expectError runs the calls that must throw and
 * compares the error's number. Two families read text differently: CDbl and its relatives need the
 * whole text to be a number, while Val takes what it can from the start. Rounding differs as well:
 * RoundHalfEven sends a half to the even digit, FixedText sends it away from zero.
 */
#include "core/vbconvert.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// The decimal sign comes first, then the group sign.
const NumberFormat kGerman{u',', u'.'};

struct RoundCase
{
    double value;
    int decimals;
    double expected;
};

TEST(RoundHalfEven, DoubleTable)
{
    // A half is judged on the decimal digits, not on the binary value. 2.675 is held slightly
    // below the half, yet gives 2.68 because 7 is odd; 1.005 gives 1.0 because 0 is even. 1e20 is
    // beyond a 64-bit integer and has to come back unchanged.
    const RoundCase cases[] = {
        {22.5, 0, 22},       {67.5, 0, 68},      {2.5, 0, 2},          {3.5, 0, 4},
        {-2.5, 0, -2},       {-3.5, 0, -4},      {0.5, 0, 0},          {1.5, 0, 2},
        {0.6, 0, 1},         {0.4, 0, 0},        {-0.4, 0, 0},         {2.6, 0, 3},
        {29.895, 2, 29.9},   {0.125, 2, 0.12},   {0.135, 2, 0.14},     {2.675, 2, 2.68},
        {1.005, 2, 1.0},     {72.1251, 2, 72.13}, {9.995, 2, 10.0},    {99.5, 0, 100},
        {0.1 + 0.2, 1, 0.3}, {123.456, 5, 123.456}, {0.0004, 3, 0},    {0.0005, 3, 0},
        {0.0015, 3, 0.002},  {1e20, 0, 1e20},    {0, 2, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(RoundHalfEven(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
}

TEST(RoundHalfEven, SingleDecidesOnTheShownDigits)
{
    // 21.45f is a hair above 21.45 in binary, yet a reading shows 21.45.
    EXPECT_FLOAT_EQ(RoundHalfEven(21.45f, 1), 21.4f);
    EXPECT_FLOAT_EQ(RoundHalfEven(21.55f, 1), 21.6f);
    EXPECT_FLOAT_EQ(RoundHalfEven(72.125f, 2), 72.12f);
    EXPECT_FLOAT_EQ(RoundHalfEven(29.9f * 100, 0), 2990.0f);
    // The float comparison treats -0 and 0 as equal, so the sign is checked on its own: a small
    // negative reading must round to plain zero.
    EXPECT_FALSE(std::signbit(RoundHalfEven(-0.2f, 0)));
}

TEST(RoundHalfEven, NegativeDecimalsAreAnInvalidCall)
{
    // FAIL leaves the test by returning, not by throwing, so the handler below sees only what the
    // call threw.
    try {
        RoundHalfEven(1.5, -1);
        FAIL();
    } catch (const VbError &e) {
        EXPECT_EQ(e.number(), VbError::InvalidCall);
    }
}

// A call that does not throw is recorded as a failure without ending the test, so the remaining
// cases still run. An exception of another type is not caught here and goes on to the test
// framework.
void expectError(int number, const std::function<void()> &call, const char *what)
{
    try {
        call();
        ADD_FAILURE() << what << " did not throw";
    } catch (const VbError &e) {
        EXPECT_EQ(e.number(), number) << what;
    }
}

TEST(WholeNumbers, RoundHalfEvenAndReportOverflow)
{
    // The range is checked after rounding: -32768.5 goes to the even -32768 and fits, while
    // 32767.5 goes to 32768 and overflows. NaN is reported as an overflow too.
    EXPECT_EQ(CInt(2.5), 2);
    EXPECT_EQ(CInt(-32768.5), -32768);
    EXPECT_EQ(CInt(32767.4), 32767);
    EXPECT_EQ(CLng(2147483646.5), 2147483646);
    EXPECT_EQ(CInt(QStringLiteral(" 1,234 ")), 1234);
    expectError(VbError::Overflow, [] { CInt(32767.5); }, "CInt 32767.5");
    expectError(VbError::Overflow, [] { CInt(-32769.0); }, "CInt -32769");
    expectError(VbError::Overflow, [] { CLng(2147483647.5); }, "CLng 2147483647.5");
    expectError(VbError::Overflow, [] { CLng(std::nan("")); }, "CLng NaN");
    expectError(VbError::TypeMismatch, [] { CInt(QStringLiteral("12a")); }, "CInt 12a");
}

// One text with the answer expected in the default US format and in the German one.
struct NumericCase
{
    const char *text;
    bool us;
    bool german;
};

TEST(IsNumeric, WholeTextInTheSystemFormat)
{
    // Group signs may stand anywhere after the first digit and before the decimal sign; their
    // spacing is not checked. So "1.2.3" is a number in German, where points group, but not in US
    // format, where it has two decimal signs. A number cannot begin with a group sign: ",1" fails
    // in US format while "1," passes. Spaces around the number are allowed, but not inside it.
    const NumericCase cases[] = {
        {"5", true, true},        {" 12 ", true, true},     {"-3.25", true, true},
        {"+7", true, true},       {"1,000", true, true},    {"1,000.5", true, false},
        {"1.2.3", false, true},   {".5", true, false},      {",5", false, true},
        {"5.", true, true},       {"1e5", true, true},      {"1E-3", true, true},
        {"1e", false, false},     {"", false, false},       {" ", false, false},
        {"-", false, false},      {".", false, false},      {",", false, false},
        {"- 5", false, false},    {"5-", false, false},     {"abc", false, false},
        {"12 34", false, false},  {"0x10", false, false},   {"True", false, false},
        {",1", false, true},      {"1,", true, true},
    };
    for (const auto &c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(IsNumeric(t), c.us) << c.text;
        EXPECT_EQ(IsNumeric(t, kGerman), c.german) << c.text << " (German)";
    }
}

TEST(Conversions, WholeTextToNumber)
{
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral(" 1,000.5 ")), 1000.5);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("1.000,5"), kGerman), 1000.5);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("-.5")), -0.5);
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("+2e3")), 2000);
    // A value too small for a double becomes 0 without an error, whereas one too large is an
    // overflow.
    EXPECT_DOUBLE_EQ(CDbl(QStringLiteral("1e-400")), 0);
    EXPECT_FLOAT_EQ(CSng(QStringLiteral("72.5")), 72.5f);
    expectError(VbError::TypeMismatch, [] { CDbl(QString()); }, "CDbl empty");
    expectError(VbError::TypeMismatch, [] { CDbl(QStringLiteral("72.5F")); }, "CDbl 72.5F");
    expectError(VbError::Overflow, [] { CDbl(QStringLiteral("1e400")); }, "CDbl 1e400");
    // 1e39 fits a double but not a single, whose largest value is about 3.4e38.
    expectError(VbError::Overflow, [] { CSng(QStringLiteral("1e39")); }, "CSng 1e39");
}

TEST(Conversions, Booleans)
{
    EXPECT_TRUE(CBool(QStringLiteral("True")));
    EXPECT_TRUE(CBool(QStringLiteral(" true ")));
    EXPECT_FALSE(CBool(QStringLiteral("FALSE")));
    EXPECT_TRUE(CBool(QStringLiteral("-1")));
    // Any number other than zero is true, and it is not rounded first: 0.5 rounded to even would
    // be 0 and give false.
    EXPECT_TRUE(CBool(QStringLiteral("0.5")));
    EXPECT_FALSE(CBool(QStringLiteral("0")));
    expectError(VbError::TypeMismatch, [] { CBool(QStringLiteral("yes")); }, "CBool yes");
    EXPECT_EQ(BoolText(true), QStringLiteral("True"));
    EXPECT_EQ(BoolText(false), QStringLiteral("False"));
}

struct ValCase
{
    const char *text;
    double expected;
};

TEST(Val, NumberAtTheStart)
{
    // Reading stops at the first character that cannot continue the number, so the comma in
    // "1,000" leaves 1. An exponent without digits is ignored, as in "5e+", and D works like E.
    // Text with no number at its start gives 0 where CDbl would throw.
    const ValCase cases[] = {
        {"12.5abc", 12.5}, {"  \t42", 42}, {"-3e2x", -300}, {"+7", 7},    {".5", 0.5},
        {"1,000", 1},      {"1.2.3", 1.2}, {"abc", 0},      {"", 0},      {"-", 0},
        {".", 0},          {"5e", 5},      {"5e+", 5},      {"2D3", 2000}, {"12 34", 12},
        {"x5", 0},         {"0010", 10},   {"1e-400", 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(Val(QString::fromLatin1(c.text)), c.expected) << c.text;
    expectError(VbError::Overflow, [] { Val(QStringLiteral("9e999")); }, "Val 9e999");
}

struct DoubleTextCase
{
    double value;
    const char *text;
};

TEST(NumberText, ShortestDoubleForm)
{
    // At most 15 significant digits are shown, which turns 0.1 + 0.2 into "0.3". A whole number of
    // 15 digits is written out, but 1e15 has 16 and takes the exponent form. On the small side
    // 0.0001 is still plain and 0.00001 is not. Negative zero loses its sign.
    const DoubleTextCase cases[] = {
        {20, "20"},
        {20.5, "20.5"},
        {29.90, "29.9"},
        {-0.5, "-0.5"},
        {0.1 + 0.2, "0.3"},
        {-0.0, "0"},
        {1e15, "1E+15"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346E+15"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1e100, "1E+100"},
        {2.0 / 3.0, "0.666666666666667"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NumberText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(NumberText, ShortestSingleForm)
{
    // A single shows at most seven significant digits: 1234567 stays plain, while 12345678 is
    // rounded and takes an exponent. Whole-number types are not limited this way.
    EXPECT_EQ(NumberText(25812.34f), QStringLiteral("25812.34"));
    EXPECT_EQ(NumberText(21.45f), QStringLiteral("21.45"));
    EXPECT_EQ(NumberText(0.1f), QStringLiteral("0.1"));
    EXPECT_EQ(NumberText(1234567.0f), QStringLiteral("1234567"));
    EXPECT_EQ(NumberText(12345678.0f), QStringLiteral("1.234568E+07"));
    EXPECT_EQ(NumberText(72), QStringLiteral("72"));
    EXPECT_EQ(NumberText(qint64(-5000000000)), QStringLiteral("-5000000000"));
}

// A half of the last decimal has no exact single: the single's own decimal
// digits are rounded, half away from zero, not the binary value held.
TEST(FixedText, RoundsTheSinglesDecimalDigits)
{
    struct Case
    {
        float value;
        int decimals;
        const char *text;
    };
    // The seven digits of a single are fixed first and padded with zeros, so 12345678 gives
    // "12345680.0". Large values are written out without an exponent. The 2.5 that RoundHalfEven
    // takes to 2 becomes "3" here.
    const Case cases[] = {
        {7.95f, 1, "8.0"},     {6.55f, 1, "6.6"},       {7.05f, 1, "7.1"},       {7.45f, 1, "7.5"},
        {-7.95f, 1, "-8.0"},   {-6.55f, 1, "-6.6"},     {7.94f, 1, "7.9"},       {0.0f, 1, "0.0"},
        {0.04f, 1, "0.0"},     {0.05f, 1, "0.1"},       {21.445f, 2, "21.45"},   {2.5f, 0, "3"},
        {-2.5f, 0, "-3"},      {1234.5f, 0, "1235"},    {99.95f, 1, "100.0"},    {0.005f, 2, "0.01"},
        {1e-9f, 2, "0.00"},    {12345678.0f, 1, "12345680.0"}, {3.0e12f, 0, "3000000000000"},
        {3.0e20f, 0, "300000000000000000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FixedText(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value << " " << c.decimals;
}

TEST(GeneralDate, UsTwelveHourForm)
{
    const QDate d(2026, 12, 13);
    // Month, day and hour are not padded, but minutes and seconds are. At exactly midnight the
    // time is left out, while one second later it shows as 12:00:01 AM. A null date gives empty
    // text.
    EXPECT_EQ(GeneralDate(QDateTime(d, QTime(7, 25, 12))), QStringLiteral("12/13/2026 7:25:12 AM"));
    EXPECT_EQ(GeneralDate(QDateTime(d, QTime(13, 5, 0))), QStringLiteral("12/13/2026 1:05:00 PM"));
    EXPECT_EQ(GeneralDate(QDateTime(d, QTime(12, 0, 0))), QStringLiteral("12/13/2026 12:00:00 PM"));
    EXPECT_EQ(GeneralDate(QDateTime(d, QTime(0, 0, 1))), QStringLiteral("12/13/2026 12:00:01 AM"));
    EXPECT_EQ(GeneralDate(QDateTime(QDate(2026, 3, 5), QTime(0, 0))), QStringLiteral("3/5/2026"));
    EXPECT_EQ(GeneralDate(QDateTime()), QString());
}

TEST(Errors, NumberAndDescription)
{
    EXPECT_EQ(ErrorNumber(VbError(VbError::DivisionByZero)), 11);
    EXPECT_EQ(ErrorDescription(VbError(VbError::DivisionByZero)), QStringLiteral("Division by zero"));
    // A HostError has no number of its own here, so it reports the automation error's number and
    // keeps its own message as the description.
    EXPECT_EQ(ErrorNumber(platform::HostError(QStringLiteral("no device"))), VbError::AutomationError);
    EXPECT_EQ(ErrorDescription(platform::HostError(QStringLiteral("no device"))), QStringLiteral("no device"));
}

} // namespace
