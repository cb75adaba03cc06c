/*
 * Covers the trigger form and the text made from it. TriggerUI describes the controls, the host's
 * control list is built from that description, and ModifyTriggerUI then places the controls;
 * ValidateTriggerUI checks what was entered and TriggerUIFormat turns a stored trigger string into
 * a sentence. The devices made in SetUp supply the names in the lists and the codes that the
 * expressions may use.
 */
#include "control/triggerui.h"

#include "control/controlfixture.h"
#include "platform/host/formcontrollist.h"

namespace {

const QChar Sep(2);

QString trigger(const QStringList &fields) { return fields.join(Sep); }

// A TriggerString with the given fields [2] onwards.
QString triggerOf(const QStringList &from2) { return trigger(QStringList({"h0", "h1"}) + from2); }

class TriggerUITest : public ControlFixture
{
protected:
    void SetUp() override
    {
        addDevice(QStringLiteral("R5"), QStringLiteral("Upstairs"), QStringLiteral("Temperature"));
        addDevice(QStringLiteral("R6"), QStringLiteral("Cellar"), QStringLiteral("Humidity"));
        addDevice(QStringLiteral("R40"), QStringLiteral("Forecast"), QStringLiteral("Day 1"));
        addLogged(QStringLiteral("R5"), QStringLiteral("Up"), 0);
        addLogged(QStringLiteral("R7"), QStringLiteral("Gone"), 0); // unknown to the host
        addLogged(QStringLiteral("R6"), QStringLiteral("Cellar"), 6);
        ctx.settings.ForecastVD[3] = true;
        ctx.settings.ForecastVDCode[3] = QStringLiteral("R40");
    }
};

TEST_F(TriggerUITest, FormsAreOfferedOnlyWithTriggersEnabled)
{
    EXPECT_TRUE(SupportsTriggerUI(ctx));
    EXPECT_TRUE(SupportsActionUI(ctx));
    ctx.settings.EnableTriggers = false;
    EXPECT_FALSE(SupportsTriggerUI(ctx));
    EXPECT_FALSE(SupportsActionUI(ctx));
}

TEST_F(TriggerUITest, DescriptionListsLoggedAndForecastDevices)
{
    // Logged devices come first and forecast devices after them, and R7 is left out because the
    // host does not know it. The leading tab of each item lets the list be put straight behind a
    // caption.
    const QString items = QStringLiteral("\tR5: Upstairs Temperature\tR6: Cellar Humidity\tR40: Forecast Day 1");
    EXPECT_EQ(AddTemperatureAndForecastDevices(ctx), items);

    const QStringList lines = TriggerUI(ctx).split(QChar(13));
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], QStringLiteral("Temperature Controls\t1\t0\tSensor on which to Trigger") + items);
    EXPECT_EQ(lines[1], QStringLiteral("\t\t1\t0\tSensor for Delta Comparison or Averaging\t ") + items);
    EXPECT_EQ(lines[2], "\t\t3\t0\tAND Conditions\t");
    EXPECT_EQ(lines[3], "\t\t2\t0\tChanges at rate of");
    EXPECT_EQ(lines[4], "\t\t2\t0\\M=2\tUpper Limit ");
    EXPECT_EQ(lines[5], "\t\t2\t0\\M=2\tLower Limit ");
    EXPECT_EQ(lines[13], "\t\t2\t0\tReTrigger after\t");

    ctx.core.gHostV2 = false;
    const QStringList old = TriggerUI(ctx).split(QChar(13));
    EXPECT_EQ(old[4], "\t\t2\t0\tUpper Limit ");
    EXPECT_EQ(old[5], "\t\t2\t0\tLower Limit ");
}

TEST_F(TriggerUITest, SentenceOfATrigger)
{
    struct Case { const char *name; QStringList from2; const char *sentence; };
    const QString s5 = QStringLiteral("R5: Upstairs Temperature");
    const QString s6 = QStringLiteral("R6: Cellar Humidity");
    const std::vector<Case> cases = {
        {"limits with persistence", {s5, " ", "0", "", "80", "60", "1", "1", "0", "0", "0", "0", "5", ""},
         "R5 increases to 80 or decreases to 60 and persists for 5 minutes with no retrigger"},
        {"average and AND", {s5, s6, "1", "2", "80", "60", "0", "0", "1", "1", "0", "0", "0", "0"},
         "Average of R5 and R6 changes at 2 per minute and Goes Outside Range 60 to 80 and Goes Inside Range 60 to 80"},
        {"delta tells the second sensor", {s5, s6, "0", "", "3", "1", "0", "0", "0", "0", "1", "0", "1", "10"},
         "R5 vs. R6 delta increases to 3 and persists for 1 minute with retrigger after 10 minutes"},
        {"empty persist, no retrigger word", {"R5", "", "0", "", "", "", "0", "0", "0", "0", "0", "1", "", "0"},
         "?? vs.  delta decreases to  and persists for 0 minutes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TriggerUIFormat(ctx, triggerOf(c.from2)), QString::fromUtf8(c.sentence)) << c.name;
}

TEST_F(TriggerUITest, SentenceFailureNamesTheEvent)
{
    host.lastEvent = QStringLiteral("Attic Fan");
    EXPECT_EQ(TriggerUIFormat(ctx, triggerOf({"R5: x", " "})), "");
    // When the host cannot name the event either, the log line goes without the name instead of
    // failing a second time.
    host.failGetLastEvent = true;
    EXPECT_EQ(TriggerUIFormat(ctx, QStringLiteral("short")), "");
    const QStringList texts = logTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(" TriggerUIFormat Attic Fan Error: on line")) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(" TriggerUIFormat Error: on line")) << texts[1].toStdString();
}

TEST_F(TriggerUITest, ExpressionsThatMayBeStored)
{
    struct Case { const char *text; bool valid; };
    // An empty text has to pass, since a rate or limit may be left blank, as the rate is in the
    // next test's second trigger.
    const std::vector<Case> cases = {
        {"", true}, {"12.5", true}, {"5+R9", true}, {"R5 + 2", true}, {"(R5*2)-R6/3", true},
        {"R5+XYZ", false}, {"XYZ", false}, {"R5  +  R99", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ValidateExpression(ctx, QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST_F(TriggerUITest, ValidationCollectsMessagesAndMarksTriggersDirty)
{
    // The rate is "abc", the upper limit 80 and the lower limit R99. The messages follow the order
    // of the fields, and the valid upper limit adds none.
    const QVariant r = ValidateTriggerUI(ctx, triggerOf({"R5: x", " ", "0", "abc", "80", "R99"}));
    EXPECT_EQ(r.toString(), "[Rate of Change is not a valid expression][Lower Limit is not numeric or a defined device]");
    EXPECT_TRUE(ctx.control.TriggersDirty);

    // Cleared so that the next check shows the accepted trigger setting it, just as the refused
    // one did.
    ctx.control.TriggersDirty = false;
    EXPECT_EQ(ValidateTriggerUI(ctx, triggerOf({"R5: x", " ", "0", "", "R5", "60"})).toString(), "");
    EXPECT_TRUE(ctx.control.TriggersDirty);
}

TEST_F(TriggerUITest, PlacingTheControls)
{
    host::FormControlList form = host::FormControlList::fromDescription(TriggerUI(ctx));
    // Positions count from 1. A line of type 1 or 2 gives a caption and an input, type 3 a single
    // control, so the first four lines give 2 + 2 + 1 + 2 controls and position 7 is the input for
    // the rate of change.
    ASSERT_EQ(form.Count(), 21);
    EXPECT_TRUE(form.problems().isEmpty());
    // An expression is emptied from the rate input, while a plain number stays there, as the
    // second call below shows.
    form.record(7).value = QStringLiteral("R5*2");
    form.record(9).value = QStringLiteral("1.5");
    ModifyTriggerUI(ctx, form);
    EXPECT_EQ(form.record(7).text(), "");
    EXPECT_EQ(form.record(9).text(), "1.5");
    struct Expect { int position, left, top, width, alignment; };
    for (const Expect &e : std::vector<Expect>{{2, 0, 295, 4300, 0}, {6, 2500, 1355, 0, 0}, {7, 3900, 1305, 500, 2},
                                               {11, 3900, 2175, 550, 2}, {17, 0, 2685, 3000, 0}, {21, 3650, 2985, 400, 2}}) {
        const host::FormControlRecord &r = form.record(e.position);
        EXPECT_EQ(r.left, e.left) << e.position;
        EXPECT_EQ(r.top, e.top) << e.position;
        EXPECT_EQ(r.width, e.width) << e.position;
        EXPECT_EQ(r.alignment, e.alignment) << e.position;
    }

    form.record(7).value = QStringLiteral("1.5");
    ModifyTriggerUI(ctx, form);
    EXPECT_EQ(form.record(7).text(), "1.5");
}

TEST_F(TriggerUITest, PlacingStopsAtAMissingControl)
{
    host.lastEvent = QStringLiteral("Attic Fan");
    // Three lines give five controls, so placing fails at the sixth. The five before it keep the
    // places they were given, and the failure is logged once with the event's name.
    host::FormControlList form = host::FormControlList::fromDescription(
        QStringLiteral("T\t1\t0\tA\tx\r\t\t1\t0\tB\ty\r\t\t3\t0\tC\t"));
    ASSERT_EQ(form.Count(), 5);
    ModifyTriggerUI(ctx, form);
    EXPECT_EQ(form.record(4).top, 905);
    EXPECT_EQ(form.record(5).left, 550);
    EXPECT_EQ(form.record(5).top, 1355);
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_TRUE(host.log[0].text.startsWith("ModifyTriggerUI: Attic Fan Error on line"));
}

} // namespace
