// The thermostat's control passes: what they send to the host for a zone
// reading against the limits in force.

#include "thermostatfixture.h"

namespace {

// Gives each test a thermostat with heater, cooler, three dampers and one sensor of each kind, so
// that a pass can be judged by the commands in host.execX10. The limits are set for Wednesday
// only, and tests that leave the clock alone depend on it standing on that day.
class ThermostatControlTest : public ThermostatTest
{
protected:
    ThermostatControlTest()
    {
        for (const char *code : {"H1", "C1", "HF", "CF", "HFC", "CFC", "D1", "D2", "D3", "T1", "T2", "U1"})
            host.addDevice(QString::fromLatin1(code));
        host.device("D1")->status = 3; // normally closed, closed
        host.device("D2")->status = 3; // normally open, open
        host.device("D3")->status = 4; // normally closed, in no known state
        t.setHeater("H1");
        t.setCooler("C1");
        t.setDamper("D1,NC,D2,NO,D3,NC");
        t.setTemperatureSensor("T1,1");
        t.setHumiditySensor("U1,1");
        // Wednesday: upper 22, lower 18 all day; humidity 60 / 40.
        t.setDayOfWeek("Wed");
        // Settings go to the weekday selected last, so setDayOfWeek has to come first. One slot at
        // 0:00 holds for the whole day.
        t.setUpperLimitSettings("0:00,22");
        t.setLowerLimitSettings("0:00,18");
        t.setUpperLimitHumiditySettings("0:00,60");
        t.setLowerLimitHumiditySettings("0:00,40");
    }

    void reading(const QString &code, const QString &text) { host.device(code)->string = text; }
    void status(const QString &code, int s) { host.device(code)->status = s; }

    // Initialised before the constructor body runs, which is why the body can already call its
    // setters.
    Thermostat t{ctx};
};

TEST_F(ThermostatControlTest, TemperatureSwitchesBySeason)
{
    struct Case
    {
        const char *mode;
        const char *temperature;
        int heater, cooler; // host status before the pass
        bool result;
        QStringList sent;
    };
    // D1 is closed and gets "on"; D2 is normally open and at rest, so it needs nothing; D3 is in
    // no known state and gets its command anyway.
    const QStringList open = {"D1|on", "D3|on"};
    // The reverse: D1 is closed already, D2 has to be driven shut with "on", and D3 is sent "off".
    const QStringList close = {"D2|on", "D3|off"};
    // A result of false means the reading was outside the limits, even if the appliance was
    // already in the right state. Winter drives only the heater and Summer only the cooler; All
    // Seasons drives both, sending the "On" before the "Off".
    const std::vector<Case> cases = {
        {"Winter", "23", 2, 3, false, QStringList{"H1|Off"} + close},
        {"Winter", "23", 3, 3, false, close}, // heater already off
        {"Winter", "17", 3, 3, false, QStringList{"H1|On"} + open},
        {"Winter", "20", 3, 3, true, {}},
        {"Winter", "22", 2, 3, true, {}}, // equal to a limit: no act
        {"Winter", "18", 3, 3, true, {}},
        {"Summer", "17", 3, 2, false, QStringList{"C1|Off"} + close},
        {"Summer", "23", 3, 3, false, QStringList{"C1|On"} + open},
        {"Summer", "23", 3, 2, false, open}, // cooler already on
        {"All Seasons", "17", 3, 2, false, QStringList{"H1|On", "C1|Off"} + close},
        {"All Seasons", "23", 2, 3, false, QStringList{"C1|On", "H1|Off"} + open},
        {"All Seasons", "20", 2, 2, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " at " + c.temperature);
        t.setMode(QString::fromLatin1(c.mode));
        // The reading arrives with markup, an entity and a unit around it, and only the number may
        // count.
        reading("T1", QStringLiteral("<b>%1 &nbsp;°F</b>").arg(QLatin1String(c.temperature)));
        status("H1", c.heater);
        status("C1", c.cooler);
        // Commands sent by one pass change the statuses the next one sees, so each case puts the
        // dampers back first.
        status("D1", 3);
        status("D2", 3);
        status("D3", 4);
        host.execX10.clear();
        EXPECT_EQ(t.ControlTemperature(), c.result);
        EXPECT_EQ(host.execX10, c.sent);
    }
}

TEST_F(ThermostatControlTest, DampersInAnUnknownStateGetTheCommandEveryPass)
{
    reading("T1", "17");
    status("D1", 2); // already open
    t.ControlTemperature();
    status("D3", 4); // the host still knows no state for it
    t.ControlTemperature();
    // The heater gets one command over two passes because the second finds it on. D1 and D2 are
    // open already and get none.
    EXPECT_EQ(host.execX10, (QStringList{"H1|On", "D3|on", "D3|on"}));
}

TEST_F(ThermostatControlTest, FansFollowTheirControlWhileTheApplianceIsOff)
{
    struct Case
    {
        int heater, control, fan;
        const char *controlCode;
        QStringList sent;
    };
    // With the heater off, the fan is brought to the state of its control device, and a command
    // goes out only when the two differ.
    const std::vector<Case> cases = {
        {2, 2, 3, "HFC", {}},         // heater on: the fan is left alone
        {3, 2, 3, "HFC", {"HF|on"}},
        {3, 2, 2, "HFC", {}},         // already on
        {3, 3, 2, "HFC", {"HF|off"}},
        {3, 3, 3, "HFC", {}},
        {3, 2, 3, "", {}},            // no control device: never touched
    };
    // 20 lies between 18 and 22, so no heater or damper command can mix with those of the fan.
    reading("T1", "20"); // within the limits
    t.setHeaterFan("HF");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.heater << "/" << c.control << "/" << c.fan << c.controlCode);
        t.setHeaterFanControl(QString::fromLatin1(c.controlCode));
        status("H1", c.heater);
        status("HFC", c.control);
        status("HF", c.fan);
        host.execX10.clear();
        EXPECT_TRUE(t.ControlTemperature());
        EXPECT_EQ(host.execX10, c.sent);
    }
    // The cooler's fan the same way, after the heater's.
    t.setCoolerFan("CF");
    t.setCoolerFanControl("CFC");
    // The last case left this code empty, which would keep the heater's fan from being touched.
    t.setHeaterFanControl("HFC");
    status("H1", 3);
    status("HFC", 2);
    status("HF", 3);
    status("C1", 3);
    status("CFC", 2);
    status("CF", 3);
    host.execX10.clear();
    t.ControlTemperature();
    EXPECT_EQ(host.execX10, (QStringList{"HF|on", "CF|on"}));
}

TEST_F(ThermostatControlTest, NoLimitInForceLeavesOnlyTheFansWorking)
{
    // A day without slots has no limit at all and does not take over Wednesday's, so even 35
    // causes no switching.
    at(11, 12); // Thursday: no schedule
    reading("T1", "35");
    t.setHeaterFan("HF");
    t.setHeaterFanControl("HFC");
    status("HFC", 2);
    EXPECT_TRUE(t.ControlTemperature());
    EXPECT_EQ(host.execX10, QStringList{"HF|on"});
}

TEST_F(ThermostatControlTest, LimitsFollowTheClockOverMidnight)
{
    t.setDayOfWeek("Tue");
    t.setUpperLimitSettings("8:00,22");
    t.setDayOfWeek("Wed");
    // Replaces the slot at 0:00 from the constructor, which leaves the hours before 8:00 to
    // Tuesday's last slot.
    t.setUpperLimitSettings("8:00,26");
    // 24 is above Tuesday's 22 but below Wednesday's 26, so the result shows which limit is in
    // force.
    reading("T1", "24");
    status("H1", 2);
    struct Case
    {
        int day, hour, minute;
        bool acts;
    };
    const std::vector<Case> cases = {
        {9, 23, 59, true},  // Tuesday: 22 until midnight
        {10, 0, 1, true},   // Wednesday before 8:00: Tuesday's last slot
        {10, 8, 0, false},  // 26 from 8:00
    };
    for (const Case &c : cases) {
        at(c.day, c.hour, c.minute);
        SCOPED_TRACE(clock.toString().toStdString());
        EXPECT_EQ(t.ControlTemperature(), !c.acts);
    }
}

TEST_F(ThermostatControlTest, WeightedTemperatureCountsEverySensorByItsWeight)
{
    reading("T1", "<img src='t.gif'>20");
    reading("T2", "23 °F");
    t.setTemperatureSensor("T1,1,T2,2");
    // (20 * 1 + 23 * 2) / 3 = 22.
    EXPECT_EQ(t.ControlTemperturePoint(), 22.0f);
    reading("T2", "no reading");
    // A text without a number counts as 0 but keeps its weight: (20 * 1 + 0 * 2) / 3, about 6.67.
    EXPECT_FLOAT_EQ(t.ControlTemperturePoint(), 20.0f / 3.0f);
    t.setOccupancySensor("T1,0.5,T2,0.5");
    EXPECT_EQ(t.WeightedOccupancy(), 10.0f);
}

TEST_F(ThermostatControlTest, FailuresReachTheCallerWithTheMemberNamed)
{
    t.setTemperatureSensor("T1,1,T2,-1"); // weights adding up to 0
    auto e = failureOf([&] { t.ControlTemperature(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->number(), VbError::DivisionByZero);
    EXPECT_EQ(e->source(), "Vorlanta (Thermostat.WeightedTemperture.Get)");
    // The weighted reading is worked out before any command, so a failure there leaves the
    // appliances and dampers as they were.
    EXPECT_TRUE(host.execX10.isEmpty());

    t.setHumiditySensor("");
    e = failureOf([&] { t.ControlHumidity(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source(), "Vorlanta (Thermostat.WeightedHumidity.Get)");

    // Puts valid weights back, so the next failure can only come from the host.
    t.setTemperatureSensor("T1,1");
    host.failDeviceCalls = true;
    e = failureOf([&] { t.ControlTemperature(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source(), "Vorlanta (Thermostat.WeightedTemperture.Get)");
}

TEST_F(ThermostatControlTest, HumiditySwitchesTheCoolerInEverySeason)
{
    struct Case
    {
        const char *humidity;
        int cooler; // host status before the pass
        bool result;
        QStringList sent;
    };
    // Limits are 60 and 40. At 65 the cooler goes on although the mode is Winter, at 35 it goes
    // off, and exactly 60 does nothing.
    const std::vector<Case> cases = {
        {"65 %", 3, false, {"C1|On", "D1|on", "D3|on"}},
        {"35 %", 2, false, {"C1|Off", "D2|on", "D3|off"}},
        {"35 %", 3, false, {"D2|on", "D3|off"}},
        {"50 %", 2, true, {}},
        {"60 %", 3, true, {}},
    };
    t.setMode("Winter");
    t.setHeaterFan("HF");
    t.setHeaterFanControl("HFC");
    // The fan's control is on, yet no case expects an HF command: the humidity pass leaves the
    // fans alone.
    status("HFC", 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.humidity);
        reading("U1", QString::fromLatin1(c.humidity));
        status("C1", c.cooler);
        status("D1", 3);
        status("D2", 3);
        status("D3", 4);
        host.execX10.clear();
        EXPECT_EQ(t.ControlHumidity(), c.result);
        EXPECT_EQ(host.execX10, c.sent);
    }
}

TEST_F(ThermostatControlTest, FanCommandsIgnoreTheFanState)
{
    // setHeaterFan stores the device code, while SetHeaterFan further down sends a command; the
    // names differ only in their first letter.
    t.setHeaterFan("HF");
    t.setCoolerFan("CF");
    // The fan is already on, so the "HF|on" expected below shows that the state is not checked.
    // Words are matched in any case, and "maybe" sends nothing.
    status("HF", 2);
    t.SetHeaterFan("ON");
    t.SetHeaterFan("oFF");
    t.SetHeaterFan("maybe");
    t.SetCoolerFan("On");
    EXPECT_EQ(host.execX10, (QStringList{"HF|on", "HF|off", "CF|on"}));
}

} // namespace
