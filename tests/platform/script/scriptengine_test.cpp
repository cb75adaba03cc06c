/*
 * Feeds VBScript expressions to the script engine and checks either the value that comes back or
 * the number of the error thrown. The fixture registers a recording host object under the name hs,
 * so tests can see which calls reached it and how they were spelled. Failures go through errorOf,
 * which turns a thrown ScriptError into its number and gives 0 when evaluation succeeds. Most
 * tests are tables of text and expected result, and print the text of a case that fails.
 */
#include "platform/errors.h"
#include "platform/script/scriptengine.h"

#include <gtest/gtest.h>

#include <QMap>

using script::ScriptEngine;

namespace {

// An object with two read members; any other name is refused, and every
// call is recorded.
class DeviceReader : public script::HostObject
{
public:
    // Keys are upper case because call() converts its argument before the lookup. An unknown key
    // reads as 0.
    QMap<QString, double> values{{QStringLiteral("R1"), 71.5}, {QStringLiteral("R2"), 68}};
    QStringList calls;

    bool hasMember(const QString &name) const override
    {
        return name.compare(QLatin1String("DeviceValue"), Qt::CaseInsensitive) == 0 ||
               name.compare(QLatin1String("DeviceString"), Qt::CaseInsensitive) == 0;
    }
    QVariant call(const QString &name, const QVariantList &args) override
    {
        // Catches an engine that calls a member without respecting hasMember; the test is marked
        // as failed but goes on.
        if (!hasMember(name))
            ADD_FAILURE() << "unexpected member " << name.toStdString();
        if (args.size() != 1)
            throw platform::ScriptError(450, QStringLiteral("Wrong number of arguments"));
        // Recorded only after the argument count passes, with name and argument as the script
        // spelled them.
        calls << name + '(' + args.at(0).toString() + ')';
        const double v = values.value(args.at(0).toString().toUpper());
        if (name.compare(QLatin1String("DeviceString"), Qt::CaseInsensitive) == 0)
            return QString::number(v) + QStringLiteral(" F");
        return v;
    }
};

struct Case
{
    const char *text;
    QVariant expected;
};

class ScriptEngineTest : public ::testing::Test
{
protected:
    // The last argument makes the members callable without the hs prefix. The fixture keeps its
    // own pointer to the reader, so tests can inspect the calls afterwards.
    ScriptEngineTest() { engine.AddObject(QStringLiteral("hs"), reader, true); }
    std::shared_ptr<DeviceReader> reader = std::make_shared<DeviceReader>();
    ScriptEngine engine;

    // Catches ScriptError only; any other exception escapes and fails the test.
    int errorOf(const char *text)
    {
        try {
            engine.Eval(QString::fromUtf8(text));
        } catch (const platform::ScriptError &e) {
            return e.number();
        }
        return 0;
    }
};

} // namespace

TEST_F(ScriptEngineTest, ArithmeticFollowsClassicPrecedence)
{
    // Power binds tighter than a leading minus, so -2^2 is -4, and it groups from the left:
    // (2^3)^2 = 64. Mod keeps the sign of its left side. Integer division first rounds halves to
    // the even number, so 2.5 becomes 2 and 3.5 becomes 4. &HFFFF is a signed 16-bit value, hence
    // -1.
    const Case cases[] = {
        {"71.3+0.5", 71.8},        {"71.3 - 2", 69.3},     {"(70+75)/2", 72.5},   {"2+3*4", 14.0},
        {"-2^2", -4.0},            {"2^3^2", 64.0},        {"2^-1", 0.5},         {"7\\2", 3.0},
        {"7 Mod 3", 1.0},          {"-7 Mod 3", -1.0},     {"10/4", 2.5},         {".5+1E1", 10.5},
        {"&H10", 16.0},            {"&HFFFF", -1.0},       {"&O17", 15.0},        {"- -3", 3.0},
        {"2.5\\1", 2.0},           {"3.5\\1", 4.0},        {"Abs(-2)+Int(-1.5)", 0.0}, {"Round(2.5)+Fix(-1.7)", 1.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(engine.Eval(QString::fromUtf8(c.text)).toDouble(), c.expected.toDouble()) << c.text;
}

TEST_F(ScriptEngineTest, ComparisonsAndLogic)
{
    // Not binds looser than a comparison, so Not 1 > 2 means Not (1 > 2). A number sorts below a
    // string, and Empty equals both 0 and the empty string.
    const Case cases[] = {
        {"1 < 2", true},           {"2 <= 2", true},          {"3 <> 3", false},       {"\"a\" < \"b\"", true},
        {"1 < \"a\"", true},       {"1 < 2 And 2 < 1", false}, {"1 < 2 Or 2 < 1", true}, {"Not 1 > 2", true},
        {"True Xor True", false},  {"Empty = 0", true},       {"Empty = \"\"", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(engine.Eval(QString::fromUtf8(c.text)), c.expected) << c.text;
    // On numbers the logic operators work bit by bit; True is -1.
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("12 And 10")).toDouble(), 8.0);
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("Not 0")).toDouble(), -1.0);
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("True + 1")).toDouble(), 0.0);
}

TEST_F(ScriptEngineTest, StringsConcatenateAndConvert)
{
    // A doubled quote inside a literal stands for one quote, and & turns the number into text. The
    // + joins when both sides are strings, while * converts numeric text and gives error 13 for
    // other text.
    EXPECT_EQ(engine.Eval(QStringLiteral("\"a\"\"b\" & 1.5")).toString(), QStringLiteral("a\"b1.5"));
    EXPECT_EQ(engine.Eval(QStringLiteral("\"a\" + \"b\"")).toString(), QStringLiteral("ab"));
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("\"2.5\" * 2")).toDouble(), 5.0);
    EXPECT_EQ(errorOf("\"x\" * 2"), 13);
}

TEST_F(ScriptEngineTest, HostMembersByObjectOrGlobally)
{
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("hs.DeviceValue(\"R1\") + 1")).toDouble(), 72.5);
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("HS.devicevalue(\"r2\")")).toDouble(), 68.0);
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("DeviceValue(\"R2\") / 2")).toDouble(), 34.0);
    EXPECT_EQ(reader->calls, (QStringList{"DeviceValue(R1)", "devicevalue(r2)", "DeviceValue(R2)"}));
    // What the object does not offer cannot be reached.
    EXPECT_EQ(errorOf("hs.SetDeviceString(\"R1\", \"x\")"), 438);
    // An unknown name gives 438 after an object but 500 on its own, where it counts as an
    // undefined variable. The 450 two lines on is thrown by the reader itself and must come
    // through unchanged.
    EXPECT_EQ(errorOf("SetDeviceString(\"R1\", \"x\")"), 500);
    EXPECT_EQ(errorOf("hs"), 438);
    EXPECT_EQ(errorOf("hs.DeviceValue(\"R1\", 2)"), 450);
}

TEST_F(ScriptEngineTest, FailuresCarryTheirNumbers)
{
    // 1002 covers text that does not parse, including empty text. R1 is known only as an argument
    // to the reader, so as a bare name it is undefined. CInt(40000) overflows because the 16-bit
    // limit is 32767.
    const std::pair<const char *, int> cases[] = {
        {"", 1002},       {"1+", 1002},        {"(1+2", 1002},      {"1 2", 1002},   {"\"open", 1002},
        {"1/0", 11},      {"1 Mod 0", 11},     {"1\\0", 11},        {"R1+2", 500},   {"2*R1", 500},
        {"1E308*10", 6},  {"Sqr(-1)", 5},      {"Abs(1,2)", 450},   {"1 # 2", 1002}, {"&HZZ", 1002},
        {"CInt(40000)", 6},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(errorOf(text), number) << text;
}

// A recursive parser could exhaust the stack on such input and end the process. Brackets and
// repeated minus signs must both stop with error 28, while 50 levels still evaluate.
TEST_F(ScriptEngineTest, DeepNestingIsRefusedNotFatal)
{
    const QString deep = QString(5000, u'(') + u'1' + QString(5000, u')');
    EXPECT_EQ(errorOf(deep.toUtf8().constData()), 28);
    const QString minus = QString(5000, u'-') + u'1';
    EXPECT_EQ(errorOf(minus.toUtf8().constData()), 28);
    EXPECT_DOUBLE_EQ(engine.Eval(QString(50, u'(') + u'1' + QString(50, u')')).toDouble(), 1.0);
}

// The language name is matched without regard to case.
TEST(ScriptEngineSetup, OnlyVBScriptIsUnderstood)
{
    EXPECT_THROW(ScriptEngine(QStringLiteral("JScript")), platform::ScriptError);
    EXPECT_NO_THROW(ScriptEngine(QStringLiteral("vbscript")));
}
