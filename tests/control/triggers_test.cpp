/*
 * Follows temperature triggers from the host's events to their firing. GetPluginTriggers loads the
 * trigger strings into a table, and EvaluateTrigger takes the entries of one device, tests their
 * conditions against the readings and the clock, and has the host check the string of a trigger
 * that fires. Trig and add() make the events, set() changes a reading, and run() evaluates a
 * series of readings while moving the clock. The table has to be loaded before an evaluation, and
 * a load resets the entries' state when the number of triggers has changed, so the order of these
 * calls decides what a test sees.
 */
#include "control/expression.h"
#include "control/triggerevaluation.h"
#include "control/triggertable.h"
#include "controlfixture.h"
#include "platform/script/scriptengine.h"

namespace {

const QString kTrig = QStringLiteral("Temperature Controls");

// The defaults give a trigger on R5 with no condition enabled. Such a trigger is not met as it
// stands, but is met at once when andConditions is set, which several tests use to get a trigger
// that needs no particular reading.
struct Trig
{
    QString sensor = QStringLiteral("r5: Upstairs Temperature");
    QString compare = QStringLiteral(" ");
    bool andConditions = false;
    QString rate, upper, lower;
    bool incUpper = false, decLower = false, outside = false, inside = false, deltaAbove = false, deltaBelow = false;
    QString dwell = QStringLiteral("0"), retrigger = QStringLiteral("0");

    // The position of a field is its meaning: the sensor is field 2, the limits are fields 6 and
    // 7, and dwell and retrigger close the string as fields 14 and 15.
    QString text() const
    {
        auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
        return QStringList{QStringLiteral("h0"), QStringLiteral("h1"), sensor, compare, b(andConditions), rate, upper,
                           lower, b(incUpper), b(decLower), b(outside), b(inside), b(deltaAbove), b(deltaBelow), dwell,
                           retrigger}
            .join(QChar(2));
    }
};

} // namespace

class TriggerTest : public ControlFixture
{
protected:
    TriggerTest()
    {
        // Limits may be expressions such as "R6 - 1", which need this script to be worked out.
        ctx.control.ExpressionScript = CreateExpressionScript(host);
        addDevice(QStringLiteral("R5"));
        addDevice(QStringLiteral("R6"));
    }
    void add(const Trig &t, const QString &name = QStringLiteral("Ev")) { host.addEvent(name, kTrig, t.text()); }
    // The device is used without a null check, so it must have been added before. The unit behind
    // the number makes the code under test pick the value out of a text.
    void set(const char *code, float v) { host.device(QString::fromLatin1(code))->string = NumberText(v) + QStringLiteral(" F"); }
    PluginTriggerEntry &entry(int i) { return ctx.control.PluginTrigger.Entry[i]; }
    // Evaluates R5 at each value, `step` seconds apart; the seconds (from
    // the first evaluation) at which the trigger fired.
    QList<int> run(const QList<float> &values, int step)
    {
        const QDateTime start = clock;
        QList<int> fired;
        for (float v : values) {
            set("R5", v);
            // A firing shows as a new string in checkedTriggers, and its time is taken before the
            // clock moves on. The clock is stepped after the last value too, so a further run
            // starts one step later.
            const qsizetype before = host.checkedTriggers.size();
            EvaluateTrigger(ctx, QStringLiteral("r5"));
            if (host.checkedTriggers.size() > before)
                fired << int(start.secsTo(clock));
            clock = clock.addSecs(step);
        }
        return fired;
    }
};

TEST_F(TriggerTest, LoadsOnlyWellFormedTriggersOfThisPlugin)
{
    Trig a;
    a.compare = QStringLiteral("r6: Other");
    a.dwell = QStringLiteral("2.5");
    a.retrigger = QStringLiteral("x");
    a.incUpper = true;
    add(a, QStringLiteral("A"));
    host.addEvent(QStringLiteral("Other"), QStringLiteral("Other Plugin"), a.text());
    Trig noSensor;
    noSensor.sensor = QStringLiteral(" ");
    add(noSensor, QStringLiteral("NoSensor"));
    // With two fields there is no sensor to read, so the event is logged and passed over, and B
    // behind it still loads. The log shows character 2 as ~, 1 as | and 0 as ;.
    host.addEvent(QStringLiteral("Bad"), kTrig, QStringLiteral("x") + QChar(2) + QStringLiteral("y") + QChar(1) + QChar(0));
    Trig b;
    add(b, QStringLiteral("B"));

    EXPECT_TRUE(GetPluginTriggers(ctx));
    const PluginTriggerTable &t = ctx.control.PluginTrigger;
    EXPECT_EQ(t.Loaded, 2);
    EXPECT_EQ(t.TriggerDevice, (QStringList{"R5", "R5"}));
    EXPECT_EQ(entry(0).CompareDevice, QStringLiteral("R6"));
    EXPECT_EQ(entry(1).CompareDevice, QStringLiteral(" "));
    EXPECT_EQ(entry(0).TriggerDwell, 2); // half to even
    EXPECT_EQ(entry(0).RetriggerMinutes, 0);
    EXPECT_TRUE(entry(0).IncreasesToUpper);
    EXPECT_EQ(entry(0).TriggerString, a.text());
    EXPECT_TRUE(host.logged(QStringLiteral("Ill-formed trigger for Bad=x~y|;")));
    // This is the last index and not the count: two triggers give 1.
    EXPECT_EQ(ctx.control.PriorTriggerUbound, 1);
    EXPECT_FALSE(ctx.control.TriggersDirty);
}

// The events whose trigger or action of the plug-in names a device code:
// as a device field (the code before its colon, any letter case) or as a
// word of an expression; never by a device's name, another plug-in's
// string or a longer code.
TEST_F(TriggerTest, EventsNamingADevice)
{
    Trig boiler;
    boiler.sensor = QStringLiteral("R20: Temperature Boiler");
    add(boiler, QStringLiteral("Boiler hot"));
    Trig expression;
    expression.upper = QStringLiteral("(r20 + R6) / 2");
    add(expression, QStringLiteral("Average"));
    Trig byName;
    byName.sensor = QStringLiteral("R5: Beside R20");
    // R200 begins with the code looked for, and the sensor's name above contains it; neither may
    // count as a match for R20.
    byName.upper = QStringLiteral("R200 + 1");
    add(byName, QStringLiteral("Near"));
    host.addEvent(QStringLiteral("Other"), QStringLiteral("Other Plugin"), boiler.text());
    const QString action = QStringList{QStringLiteral("Vorlanta"), QStringLiteral("Temperature Actions"), QStringLiteral(" "),
                                       QStringLiteral("r20: Temperature Boiler")}
                               .join(QChar(2));
    host.addEvent(QStringLiteral("Pump"), QStringLiteral("Something"), QString(), action);
    // Dropping the first 8 characters removes "Vorlanta", so this action differs from the one
    // above in its plug-in alone.
    host.addEvent(QStringLiteral("Foreign action"), QStringLiteral("Something"), QString(),
                  QStringLiteral("Other") + action.mid(8));
    EXPECT_EQ(EventsNamingDevice(ctx, QStringLiteral("R20")), (QStringList{"Boiler hot", "Average", "Pump"}));
    EXPECT_EQ(EventsNamingDevice(ctx, QStringLiteral("r5")), (QStringList{"Average", "Near"}));
    EXPECT_EQ(EventsNamingDevice(ctx, QStringLiteral("R2")), QStringList());
    // Triggers without a second sensor hold a blank in that field, so a blank code would match
    // them if it were not refused.
    EXPECT_EQ(EventsNamingDevice(ctx, QStringLiteral(" ")), QStringList());
}

TEST_F(TriggerTest, ResetOnlyWhenTheCountChanges)
{
    set("R5", 70);
    Trig t;
    add(t);
    add(t);
    add(t);
    ASSERT_TRUE(GetPluginTriggers(ctx));
    EXPECT_TRUE(entry(2).SampleEventTriggered);
    EXPECT_FLOAT_EQ(entry(2).priorValue, 70);
    // Serves as a marker: a reset would set it to true again, so false after a load means the
    // state was kept.
    entry(0).SampleEventTriggered = false;

    EXPECT_FALSE(GetPluginTriggers(ctx)); // same count: state kept
    EXPECT_FALSE(entry(0).SampleEventTriggered);

    const auto kept = host.events;
    host.events.clear();
    EXPECT_FALSE(GetPluginTriggers(ctx)); // none: placeholder, prior bound kept
    EXPECT_EQ(ctx.control.PluginTrigger.TriggerDevice, QStringList{QString()});
    EXPECT_EQ(ctx.control.PriorTriggerUbound, 2);

    host.events = kept;
    // Three triggers have the last index 2, the bound kept over the empty load, so they count as
    // unchanged.
    EXPECT_FALSE(GetPluginTriggers(ctx)); // three again: nothing reset
    EXPECT_FALSE(entry(0).SampleEventTriggered);
    host.events.resize(1);
    EXPECT_TRUE(GetPluginTriggers(ctx));
    EXPECT_TRUE(entry(0).SampleEventTriggered);
}

TEST_F(TriggerTest, ShortTriggerStringEndsTheLoadKeepingEarlierEntries)
{
    Trig t;
    add(t, QStringLiteral("Good"));
    // This string does have a sensor in field 2, so it passes the first check and fails on the
    // fields missing after field 3. Unlike a string without a sensor it ends the whole load:
    // "Later" is not reached, and R6 must not stay in TriggerDevice.
    host.addEvent(QStringLiteral("Short"), kTrig, QStringList{"a", "b", "R6: x", "c"}.join(QChar(2)));
    add(t, QStringLiteral("Later"));
    ctx.control.TriggersDirty = true;
    EXPECT_FALSE(GetPluginTriggers(ctx));
    EXPECT_EQ(ctx.control.PluginTrigger.Loaded, 1);
    EXPECT_EQ(ctx.control.PluginTrigger.TriggerDevice, QStringList{"R5"});
    EXPECT_TRUE(host.logged(QStringLiteral(" GetPluginTriggers EventRecord")));
    EXPECT_FALSE(ctx.control.TriggersDirty);
    EXPECT_EQ(ctx.control.PriorTriggerUbound, -1); // the reset was skipped
}

TEST_F(TriggerTest, TableHoldsAtMost101Triggers)
{
    Trig t;
    // The entries run from 0 to 100, so 103 triggers are two more than fit.
    for (int i = 0; i < 103; ++i)
        add(t);
    GetPluginTriggers(ctx);
    EXPECT_EQ(ctx.control.PluginTrigger.Loaded, 101);
    EXPECT_TRUE(host.logged(QStringLiteral(" GetPluginTriggers EventRecord")));
}

TEST_F(TriggerTest, EnumeratorPassesRepeatWhileTheCountChanges)
{
    Trig t;
    add(t);
    // The pass is run again after the change, and the second pass must not count the same trigger
    // twice.
    host.countChangedOnce = true;
    GetPluginTriggers(ctx);
    EXPECT_EQ(ctx.control.PluginTrigger.Loaded, 1);
    ctx.core.gHostV2 = false; // older hosts: the event list
    add(t);
    GetPluginTriggers(ctx);
    EXPECT_EQ(ctx.control.PluginTrigger.Loaded, 2);
}

TEST_F(TriggerTest, FirstFiringWaitsBeyondTheSettleTime)
{
    Trig t;
    t.upper = QStringLiteral("75");
    t.incUpper = true;
    add(t);
    set("R5", 74);
    GetPluginTriggers(ctx);
    // At 0 s 74 is below the limit, at 30 s 76 meets it and the wait begins, and at 60 s the
    // trigger fires.
    EXPECT_EQ(run({74, 76, 76}, 30), QList<int>{60});
    EXPECT_EQ(host.checkedTriggers, QStringList{t.text()});
    EXPECT_EQ(ctx.core.LastTriggerDevice, QStringLiteral("r5"));
}

TEST_F(TriggerTest, UpperLimitIsEdgeSensitiveUntilMet)
{
    Trig t;
    t.upper = QStringLiteral("75");
    t.incUpper = true;
    add(t);
    set("R5", 82);
    GetPluginTriggers(ctx);
    run({80}, 30);
    EXPECT_FALSE(entry(0).Started); // falling, not yet met
    // 81 is a rise from 80 and above 75, so the condition is met. 78 and 77 are falling but still
    // above 75, which is enough to keep it met.
    run({81, 78, 77}, 30);
    EXPECT_TRUE(entry(0).Started); // once met, beyond the limit is enough
}

TEST_F(TriggerTest, RetriggerIntervals)
{
    Trig t;
    t.upper = QStringLiteral("75");
    t.incUpper = true;
    t.retrigger = QStringLiteral("5");
    add(t);
    set("R5", 70);
    GetPluginTriggers(ctx);
    QList<float> values{70};
    for (int i = 0; i < 40; ++i)
        values << 80;
    EXPECT_EQ(run(values, 30), (QList<int>{60, 360, 660, 960}));

    host.checkedTriggers.clear();
    set("R5", 70);
    run({70}, 20);
    values.resize(1);
    for (int i = 0; i < 60; ++i)
        values << 80;
    // Evaluated 30 seconds apart, the trigger did not repeat after 270 seconds but did after 300.
    // At 20 seconds apart it repeats after 280, so a retrigger time of 5 minutes may be undercut a
    // little. The single 70 evaluated before ends the condition left from the first run.
    const QList<int> fired = run(values, 20);
    ASSERT_GE(fired.size(), 3);
    EXPECT_EQ(fired.at(1) - fired.at(0), 280);
    EXPECT_EQ(fired.at(2) - fired.at(1), 280);
}

TEST_F(TriggerTest, ConditionsTable)
{
    struct Case
    {
        const char *name;
        Trig trig;
        float prior, value, compare;
        bool met;
    };
    auto make = [](auto f) {
        Trig t;
        f(t);
        return t;
    };
    // The bounds themselves count as inside and not as outside. A delta is the distance between
    // the readings: 70 and 75 are 5 apart, which reaches an upper limit of 5 but is not below a
    // lower limit of 5. With R6 at 75, "R6 - 1" gives 74, which 74.5 passes. Without a delta the
    // second sensor is averaged in, and (76 + 70) / 2 = 73 stays under 75.
    const std::vector<Case> cases = {
        {"inside at lower bound", make([](Trig &t) { t.inside = true; t.lower = "70"; t.upper = "75"; }), 0, 70, 0, true},
        {"inside at upper bound", make([](Trig &t) { t.inside = true; t.lower = "70"; t.upper = "75"; }), 0, 75, 0, true},
        {"outside at bound", make([](Trig &t) { t.outside = true; t.lower = "70"; t.upper = "75"; }), 0, 75, 0, false},
        {"outside above", make([](Trig &t) { t.outside = true; t.lower = "70"; t.upper = "75"; }), 0, 75.5f, 0, true},
        {"delta above equal", make([](Trig &t) { t.deltaAbove = true; t.compare = "R6: x"; t.upper = "5"; }), 0, 70, 75, true},
        {"delta below equal", make([](Trig &t) { t.deltaBelow = true; t.compare = "R6: x"; t.lower = "5"; }), 0, 70, 75, false},
        {"rate rising", make([](Trig &t) { t.rate = "2"; }), 70, 72, 0, true},
        {"rate falling", make([](Trig &t) { t.rate = "2"; }), 72, 70, 0, false},
        {"and, nothing enabled", make([](Trig &t) { t.andConditions = true; }), 0, 1, 0, true},
        {"or, nothing enabled", make([](Trig &) {}), 0, 1, 0, false},
        {"and, one of two", make([](Trig &t) { t.andConditions = true; t.incUpper = true; t.upper = "75"; t.deltaAbove = true; t.compare = "R6: x"; }), 70, 76, 76, false},
        {"or, one of two", make([](Trig &t) { t.incUpper = true; t.upper = "75"; t.deltaAbove = true; t.compare = "R6: x"; }), 70, 76, 76, true},
        {"limit from devices", make([](Trig &t) { t.incUpper = true; t.upper = "R6 - 1"; }), 70, 74.5f, 75, true},
        {"averaged with compare", make([](Trig &t) { t.incUpper = true; t.upper = "75"; t.compare = "R6: x"; }), 70, 76, 70, false},
    };
    for (const Case &c : cases) {
        host.events.clear();
        add(c.trig);
        // Each case loads a single trigger, so the count would look unchanged and Started would
        // carry over from the case before. A bound of -1 matches no loaded table and forces the
        // reset.
        ctx.control.PriorTriggerUbound = -1;
        GetPluginTriggers(ctx);
        // This has to follow the load, whose reset fills priorValue from the device.
        entry(0).priorValue = c.prior;
        set("R6", c.compare);
        set("R5", c.value);
        EvaluateTrigger(ctx, QStringLiteral("R5"));
        EXPECT_EQ(entry(0).Started, c.met) << c.name;
    }
}

TEST_F(TriggerTest, AveragingFeedsPriorValue)
{
    Trig t;
    t.compare = QStringLiteral("R6: x");
    t.inside = true;
    t.lower = QStringLiteral("0");
    t.upper = QStringLiteral("100");
    add(t);
    GetPluginTriggers(ctx);
    set("R5", 70);
    set("R6", 80);
    EvaluateTrigger(ctx, QStringLiteral("R5"));
    // The average (70 + 80) / 2 is kept rather than R5's own 70, so that the next evaluation
    // compares one average with another.
    EXPECT_FLOAT_EQ(entry(0).priorValue, 75);
}

TEST_F(TriggerTest, OnlyTriggersOfTheDeviceAreTouched)
{
    Trig t;
    t.andConditions = true;
    add(t);
    add(t);
    Trig other = t;
    other.sensor = QStringLiteral("R6: x");
    add(other);
    GetPluginTriggers(ctx);
    EvaluateTrigger(ctx, QStringLiteral("R5"));
    EXPECT_TRUE(entry(0).Started);
    EXPECT_TRUE(entry(1).Started);
    EXPECT_FALSE(entry(2).Started);
}

TEST_F(TriggerTest, PlaceholderOfAnEmptyLoadNeverFires)
{
    Trig t;
    // The text before the colon is empty, so the trigger loads under the empty code, the same code
    // that the placeholder of an empty load carries.
    t.sensor = QStringLiteral(": no device");
    t.andConditions = true;
    t.retrigger = QStringLiteral("1");
    add(t);
    GetPluginTriggers(ctx);
    EvaluateTrigger(ctx, QString()); // a real trigger on the empty code
    clock = clock.addSecs(120);
    EvaluateTrigger(ctx, QString());
    EXPECT_EQ(host.checkedTriggers.size(), 2); // repeated: a fresh table counts as fired

    host.events.clear();
    host.checkedTriggers.clear();
    GetPluginTriggers(ctx); // nothing loaded; the old entry stays behind
    clock = clock.addSecs(120);
    // The code matches the placeholder and the old entry would be due again, so a match on the
    // code alone would fire a trigger that no longer exists.
    EvaluateTrigger(ctx, QString());
    EXPECT_TRUE(host.checkedTriggers.isEmpty());
}

TEST_F(TriggerTest, PassCoversLoggedAndEnabledForecastDevices)
{
    Trig t;
    t.andConditions = true;
    add(t);
    Trig f = t;
    f.sensor = QStringLiteral("R6: forecast");
    add(f);
    Trig off = t;
    off.sensor = QStringLiteral("R7: forecast");
    add(off);
    addDevice(QStringLiteral("R7"));
    addLogged(QStringLiteral("R5"), QStringLiteral("Upstairs"), 0);
    // R5 is reached through the logged devices and R6 through this switched-on forecast slot,
    // whatever the case of its code. Slot 4 names R7 but is not switched on, so its trigger is
    // left alone.
    ctx.settings.ForecastVD[3] = true;
    ctx.settings.ForecastVDCode[3] = QStringLiteral("r6");
    ctx.settings.ForecastVDCode[4] = QStringLiteral("R7");
    ctx.control.TriggersDirty = true;
    CheckTemperatureTrigger(ctx);
    EXPECT_EQ(ctx.control.PluginTrigger.Loaded, 3);
    EXPECT_TRUE(entry(0).Started);
    EXPECT_TRUE(entry(1).Started);
    EXPECT_FALSE(entry(2).Started);
}

TEST_F(TriggerTest, CheckTriggerReloadsEvenWhenTriggersAreOff)
{
    Trig t;
    t.andConditions = true;
    add(t);
    ctx.settings.EnableTriggers = false;
    // The known count now differs from the host's one event, which calls for a reload.
    // EnableTriggers holds back the evaluation alone.
    ctx.control.KnownEventCount = 0;
    CheckTrigger(ctx, QStringLiteral("R5"));
    EXPECT_EQ(ctx.control.PluginTrigger.Loaded, 1);
    EXPECT_FALSE(entry(0).Started);
    ctx.settings.EnableTriggers = true;
    CheckTrigger(ctx, QStringLiteral("R5"));
    EXPECT_TRUE(entry(0).Started);

    host.failEventCount = true;
    EXPECT_THROW(CheckTrigger(ctx, QStringLiteral("R5")), platform::HostError);
    CheckTemperatureTrigger(ctx); // logged, not thrown
    EXPECT_TRUE(host.logged(QStringLiteral(" EvaluateTemperatureTrigger:")));
}
