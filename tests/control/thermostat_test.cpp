// The thermostat's state as texts and the limits its schedules put in force
// as the clock moves through the day and the week.

#include "thermostatfixture.h"

#include "control/thermostatschedule.h"

namespace {

TEST(ScheduleTime, ReadsTimesAndDatesInTheSystemFormat)
{
    struct Case
    {
        const char *text;
        bool reads;
        const char *shown; // the default text of the value
    };
    const std::vector<Case> cases = {
        {"7:00", true, "7:00:00 AM"},
        {"6:30 PM", true, "6:30:00 PM"},
        {"12:15 am", true, "12:15:00 AM"},
        {"12:00 PM", true, "12:00:00 PM"},
        {"18:30:15", true, "6:30:15 PM"},
        {" 7 PM ", true, "7:00:00 PM"},
        {"3/5/2026 6:30", true, "3/5/2026 6:30:00 AM"},
        {"2026-03-05 18:00", true, "3/5/2026 6:00:00 PM"},
        {"3/5/2026", true, "3/5/2026"},
        {"7", false, ""},
        {"abc", false, ""},
        {"", false, ""},
        {"25:00", false, ""},
        {"6:60", false, ""},
        {"13:00 PM", false, ""},
        {"2/30/2026", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = ReadScheduleTime(QString::fromLatin1(c.text));
        ASSERT_EQ(value.has_value(), c.reads);
        if (value) {
            EXPECT_EQ(ScheduleTimeText(*value), QString::fromLatin1(c.shown));
        }
    }
}

TEST_F(ThermostatTest, ModeIsChosenByTheFirstSeasonWordFound)
{
    struct Case
    {
        const char *written;
        const char *reads;
    };
    // One instance: each write starts from the mode the previous one left.
    const std::vector<Case> cases = {
        {"Summer", "Summer"},
        {"ALL SEASONS", "All Seasons"},
        {"winter", "Winter"},
        {"all summer", "Summer"}, // "sum" is tested first
        {"spring", "Summer"},     // no season word: unchanged
        {"", "Summer"},
    };
    Thermostat t(ctx);
    EXPECT_EQ(t.Mode(), "Winter");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        t.setMode(QString::fromLatin1(c.written));
        EXPECT_EQ(t.Mode(), QString::fromLatin1(c.reads));
    }
}

TEST_F(ThermostatTest, DayOfWeekIsSelectedByPartOfItsName)
{
    Thermostat t(ctx);
    EXPECT_EQ(t.DayOfWeek(), "7"); // nothing selected yet
    t.setDayOfWeek("Mon");
    EXPECT_EQ(t.DayOfWeek(), "2");
    t.setDayOfWeek("Friday-ish");
    EXPECT_EQ(t.DayOfWeek(), "2"); // found in no name: unchanged
    t.setDayOfWeek("SAT");
    EXPECT_EQ(t.DayOfWeek(), "7");
    t.setDayOfWeek("day");
    EXPECT_EQ(t.DayOfWeek(), "1"); // every name holds it; Sunday comes first
    t.setDayOfWeek("");
    EXPECT_EQ(t.DayOfWeek(), "1");
}

TEST_F(ThermostatTest, WeekdayNamesDoNotDependOnTheDayOfConstruction)
{
    for (int day : {7, 10, 13}) { // Sunday, Wednesday, Saturday
        at(day, 23, 59, 59);
        Thermostat t(ctx);
        t.setDayOfWeek("tues");
        EXPECT_EQ(t.DayOfWeek(), "3") << "built on day " << day;
    }
}

TEST_F(ThermostatTest, ScheduleCarriesTheLastSlotIntoTheNextDay)
{
    Thermostat t(ctx);
    t.setDayOfWeek("Sunday");
    t.setUpperLimitSettings("7:00,21,23:00,17");
    t.setDayOfWeek("Monday");
    t.setUpperLimitSettings("6:30,20,22:00,16");
    EXPECT_EQ(t.UpperLimitSettings(), "6:30:00 AM,20,10:00:00 PM,16");
    t.setDayOfWeek("Sunday");
    EXPECT_EQ(t.UpperLimitSettings(), "7:00:00 AM,21,11:00:00 PM,17");

    struct Case
    {
        int day, hour, minute, second;
        float upper;
    };
    const std::vector<Case> cases = {
        {7, 0, 30, 0, 21},   // Sunday before its first slot: Saturday is empty, its own first slot
        {7, 23, 30, 0, 17},  // after the day's last slot until midnight
        {8, 5, 0, 0, 17},    // Monday before its first slot: Sunday's last
        {8, 6, 29, 59, 17},
        {8, 6, 30, 0, 20},   // exactly at a slot's time: that slot
        {8, 12, 0, 0, 20},
        {8, 22, 0, 0, 16},
        {8, 23, 59, 59, 16},
        {9, 0, 0, 0, 9999},  // Tuesday has no schedule
        {9, 23, 0, 0, 9999},
    };
    for (const Case &c : cases) {
        at(c.day, c.hour, c.minute, c.second);
        SCOPED_TRACE(clock.toString().toStdString());
        EXPECT_EQ(t.UpperLimit(), c.upper);
        EXPECT_EQ(t.LowerLimit(), -9999.0f); // no lower schedule at all
    }
}

TEST_F(ThermostatTest, SaturdayCarriesIntoSundayAcrossTheWeek)
{
    Thermostat t(ctx);
    t.setDayOfWeek("Sunday");
    t.setLowerLimitHumiditySettings("7:00,40");
    t.setDayOfWeek("Saturday");
    t.setLowerLimitHumiditySettings("8:00,45,22:00,35");
    at(13, 22, 0);
    EXPECT_EQ(t.LowerLimitHumidity(), 35.0f);
    at(14, 3, 0); // the next week's Sunday
    EXPECT_EQ(t.LowerLimitHumidity(), 35.0f);
    at(14, 7, 0);
    EXPECT_EQ(t.LowerLimitHumidity(), 40.0f);
    EXPECT_EQ(t.UpperLimitHumidity(), 9999.0f);
}

TEST_F(ThermostatTest, ClearedDayPassesOnNoStaleLimit)
{
    Thermostat t(ctx);
    t.setDayOfWeek("Monday");
    t.setUpperLimitSettings("6:30,20");
    t.setDayOfWeek("Sunday");
    t.setUpperLimitSettings("7:00,25");
    at(8, 5, 0);
    EXPECT_EQ(t.UpperLimit(), 25.0f);
    // Sunday emptied (and Saturday empty): Monday's early hours fall back to
    // Monday's own first limit, neither Sunday's old one nor a blank slot.
    t.setUpperLimitSettings("");
    EXPECT_EQ(t.UpperLimitSettings(), "");
    EXPECT_EQ(t.UpperLimit(), 20.0f);
    at(7, 12, 0);
    EXPECT_EQ(t.UpperLimit(), 9999.0f);
}

TEST_F(ThermostatTest, FaultyScheduleTextKeepsTheGoodPairsAndStillCarriesOver)
{
    Thermostat t(ctx);
    t.setDayOfWeek("Tuesday");
    t.setLowerLimitSettings("9:00,19");
    at(9, 3, 0);
    EXPECT_EQ(t.LowerLimit(), 19.0f); // Monday empty: Tuesday's own first slot

    t.setDayOfWeek("Monday");
    const auto lone = failureOf([&] { t.setLowerLimitSettings("6:00,20,abc,18,23:00"); });
    ASSERT_TRUE(lone);
    EXPECT_EQ(lone->number(), VbError::SubscriptOutOfRange);
    EXPECT_EQ(lone->source(), "Vorlanta (Thermostat.LowerLimitSettings.Let)");
    EXPECT_EQ(t.LowerLimitSettings(), "6:00:00 AM,20");
    EXPECT_EQ(t.LowerLimit(), 20.0f); // Tuesday's early hours follow Monday's new last slot

    t.setDayOfWeek("Monday");
    const auto huge = failureOf([&] { t.setLowerLimitSettings("6:00,21,7:00,1E39,8:00,22"); });
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->number(), VbError::Overflow);
    // The out-of-range pair is not counted with some older limit.
    EXPECT_EQ(t.LowerLimitSettings(), "6:00:00 AM,21");
    at(8, 7, 30);
    EXPECT_EQ(t.LowerLimit(), 21.0f);
    at(9, 3, 0);
    EXPECT_EQ(t.LowerLimit(), 21.0f);
}

TEST_F(ThermostatTest, ScheduleNeedsASelectedWeekday)
{
    Thermostat t(ctx);
    const auto e = failureOf([&] { t.setUpperLimitSettings("7:00,21"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source(), "Vorlanta (Thermostat.UpperLimitSettings.Let)");
    EXPECT_EQ(t.UpperLimitSettings(), "");
}

TEST_F(ThermostatTest, SensorListsKeepPairsWithANumericWeight)
{
    Thermostat t(ctx);
    t.setTemperatureSensor("R5,1,R6,x,R7,2");
    EXPECT_EQ(t.TemperatureSensor(), "R5,1,R7,2");
    t.setOccupancySensor(" r8 ,0.5");
    EXPECT_EQ(t.OccupancySensor(), " r8 ,0.5"); // codes are kept as written

    const auto e = failureOf([&] { t.setTemperatureSensor("R5,1,R6"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source(), "Vorlanta (Thermostat.TemperatureSensor.Let)");
    EXPECT_EQ(t.TemperatureSensor(), "R5,1");

    t.setTemperatureSensor("");
    EXPECT_EQ(t.TemperatureSensor(), "");
}

TEST_F(ThermostatTest, DamperTypesAreNormallyClosedOrOpen)
{
    Thermostat t(ctx);
    t.setDamper("D1,nc,D2,NO,D3,closed");
    EXPECT_EQ(t.Damper(), "D1,NC,D2,NO,D3,NO");
    // A damper without its type is not guessed at.
    const auto e = failureOf([&] { t.setDamper("D1,NO,D2"); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source(), "Vorlanta (Thermostat.Damper.Let)");
    EXPECT_EQ(t.Damper(), "D1,NO");
    t.setDamper("");
    EXPECT_EQ(t.Damper(), "");
}

} // namespace
