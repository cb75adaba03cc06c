/*
 * Runs Expression and ControlValue on plain numbers, device codes and script text. Device codes
 * are replaced by numbers before the script engine evaluates the result, and a failure gives 0
 * plus a line in the host log. The constructor supplies the engine and four devices whose texts
 * differ in how a number is found in them.
 */
#include "control/expression.h"
#include "controlfixture.h"
#include "platform/script/scriptengine.h"
#include "support/hostlog.h"

class ExpressionTest : public ControlFixture
{
protected:
    ExpressionTest()
    {
        ctx.control.ExpressionScript = CreateExpressionScript(host);
        addDevice(QStringLiteral("R1"))->string = QString::fromUtf8("<b>71.3</b> °F");
        addDevice(QStringLiteral("R2"))->string = QStringLiteral("68.7");
        FakeDevice *empty = addDevice(QStringLiteral("R3"));
        empty->value = 42;
        // A device text that looks like more expression: only its number counts.
        addDevice(QStringLiteral("R4"))->string = QStringLiteral("5; hs.DeviceValue(\"R3\")*1000");
    }
    bool loggedExpressionError() const
    {
        // Both the source and the prefix must match, so other log lines are not mistaken for an
        // evaluation failure.
        return hostlog::count(host, [](const hostlog::Line &l) {
                   return l.source == QLatin1String("Vorlanta") && l.text.startsWith(QLatin1String("Expression "));
               }) > 0;
    }
};

TEST_F(ExpressionTest, NumbersAndDeviceCodes)
{
    struct Case
    {
        const char *text;
        const char *decimal;
        float expected;
        bool logged;
    };
    // For example, "(R1+R2)/2" becomes (71.3 + 68.7) / 2 = 70, and "&H10+1" gives 0 + 1 because
    // the unknown device counts as 0.
    const Case cases[] = {
        {"", ".", 0, false},
        {"72.5", ".", 72.5f, false},
        {"21,5", ",", 21.5f, false},
        {"-3", ".", -3, false},
        {"&H10", ".", 16, false},
        {"R1+0.5", ".", 71.8f, false},
        {"(R1+R2)/2", ".", 70, false},
        {"R1 - 2", ".", 69.3f, false},
        {"R3+1", ".", 43, false},          // empty string: the device value
        {"R4*2", ".", 10, false},          // only the number of the text
        {"R1^2", ".", 0, false},           // one token, an unknown device
        {"&H10+1", ".", 1, false},         // "&H10" is taken as a device code
        {"2*R1", ".", 0, true},            // starts with a digit: no substitution
        {"R1 +", ".", 0, true},            // the engine cannot evaluate it
        {"R1+0,5", ",", 71.8f, false},
    };
    for (const Case &c : cases) {
        // The whole log is searched, so a failure left from an earlier case would count for this
        // one.
        host.log.clear();
        ctx.settings.decimalCharacter = QString::fromLatin1(c.decimal);
        EXPECT_FLOAT_EQ(Expression(ctx, QString::fromUtf8(c.text)), c.expected) << c.text;
        EXPECT_EQ(loggedExpressionError(), c.logged) << c.text;
    }
}

TEST_F(ExpressionTest, FailureLogNamesTextAndSubstitution)
{
    EXPECT_FLOAT_EQ(Expression(ctx, QStringLiteral("R1 +")), 0);
    // back() needs a non-empty log, so the test must stop here if nothing was written.
    ASSERT_FALSE(host.log.empty());
    // The message holds the text as given, a slash, then the text after substitution, where R1 has
    // become 71.3 without its markup and unit.
    EXPECT_TRUE(host.log.back().text.startsWith(QStringLiteral("Expression R1 +/71.3 + "))) << host.log.back().text.toStdString();
}

TEST_F(ExpressionTest, WithoutEngineLogsAndGivesZero)
{
    ctx.control.ExpressionScript.reset();
    EXPECT_FLOAT_EQ(Expression(ctx, QStringLiteral("R1+1")), 0);
    EXPECT_TRUE(loggedExpressionError());
    EXPECT_FLOAT_EQ(Expression(ctx, QStringLiteral("7")), 7); // plain numbers need no engine
}

TEST_F(ExpressionTest, ControlValueAndDebugLine)
{
    ctx.settings.DebugLog = true;
    EXPECT_EQ(ControlValue(ctx, QStringLiteral("R1+0.5")), QStringLiteral("71.8"));
    EXPECT_EQ(ControlValue(ctx, QStringLiteral("2*R1")), QStringLiteral("0"));
}

TEST_F(ExpressionTest, EngineReadsDevicesButChangesNothing)
{
    // The leading "0+" makes the text start with a digit, so nothing is substituted and the quoted
    // R3 reaches the engine as written.
    EXPECT_FLOAT_EQ(Expression(ctx, QStringLiteral("0+hs.DeviceValue(\"R3\")")), 42);
    EXPECT_FLOAT_EQ(Expression(ctx, QStringLiteral("0+DeviceValue(\"R3\")")), 42);
    EXPECT_FLOAT_EQ(Expression(ctx, QStringLiteral("0+hs.SetDeviceValue(\"R3\", 1)")), 0);
    EXPECT_EQ(host.device(QStringLiteral("R3"))->value, 42);
}
