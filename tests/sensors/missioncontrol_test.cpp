// The mission window: what it shows of a stored profile, what it saves on
// every way of closing, and the requests its buttons leave for the reader.
#include "ui/setup/missioncontrol.h"
#include "sensors/onewirereaders.h"
#include "thermochronfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

class MissionWindowTest : public ThermochronFixture
{
protected:
    MissionWindowTest()
    {
        // The window finds its sensor through these setup fields; row 4 comes back as the prefix
        // of the saved caption, as in "4|15;23;...".
        ctx.setup.MissionSensorKey = kKey;
        ctx.setup.MissionDeviceCode = kDevice;
        ctx.setup.MissionRow = 4;
    }

    std::unique_ptr<MissionControl> open(const QString &profile)
    {
        // The profile must be stored before the window is built, since the window fills its fields
        // from it.
        setProfile(profile);
        auto w = std::make_unique<MissionControl>(ctx);
        w->show();
        return w;
    }
};

struct LoadCase
{
    const char *name;
    bool metricTemp;
    QString highAlarm;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

class MissionWindowLoad : public MissionWindowTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(MissionWindowLoad, ShowsTheProfileWithItsRangesApplied)
{
    ctx.settings.metricTemp = GetParam().metricTemp;
    // The twelve fields start with sample interval, low alarm, high alarm, alarm day, second,
    // minute, hour and start delay; the tenth is the frequency and the last the clock alarm
    // switch. With that switch at 0 the ranges apply: 300 becomes 255, -50 becomes -40, and 190
    // becomes 185 or, in Celsius, 85.
    auto w = open(QStringLiteral("300;-50;190;5;6;7;8;15;1;3;1;0"));
    EXPECT_EQ(w->SensorAddress->text(), kAddr);
    EXPECT_EQ(w->SampleInterval->text(), QStringLiteral("255"));
    EXPECT_EQ(w->LowTempAlarm->text(), QStringLiteral("-40"));
    EXPECT_EQ(w->HighTempAlarm->text(), GetParam().highAlarm);
    EXPECT_EQ(w->StartDelay->text(), QStringLiteral("15"));
    // Without a clock alarm its fields show the neutral setting.
    EXPECT_EQ(w->AlarmDay->text(), QStringLiteral("1"));
    for (const QLineEdit *box : {w->AlarmHour, w->AlarmMinute, w->AlarmSecond})
        EXPECT_EQ(box->text(), QStringLiteral("0"));
    EXPECT_TRUE(w->EnableRollover->isChecked());
    EXPECT_TRUE(w->SynchronizeTime->isChecked());
    EXPECT_FALSE(w->EnableClockAlarm->isChecked());
    EXPECT_TRUE(w->Option1[0]->isChecked());
    EXPECT_TRUE(w->wantsFront());
}

INSTANTIATE_TEST_SUITE_P(Units, MissionWindowLoad,
                         ::testing::Values(LoadCase{"Fahrenheit", false, QStringLiteral("185")},
                                           LoadCase{"Celsius", true, QStringLiteral("85")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MissionWindowTest, ClockAlarmProfileIsShownAsStored)
{
    // The last field is 1 here, and then 300 and 190 are shown without being limited.
    auto w = open(QStringLiteral("300;-50;190;5;6;7;8;15;0;3;0;1"));
    EXPECT_TRUE(w->EnableClockAlarm->isChecked());
    EXPECT_EQ(w->SampleInterval->text(), QStringLiteral("300"));
    EXPECT_EQ(w->HighTempAlarm->text(), QStringLiteral("190"));
    EXPECT_EQ(w->AlarmDay->text(), QStringLiteral("5"));
    EXPECT_EQ(w->AlarmSecond->text(), QStringLiteral("6"));
    EXPECT_EQ(w->AlarmMinute->text(), QStringLiteral("7"));
    EXPECT_EQ(w->AlarmHour->text(), QStringLiteral("8"));
    EXPECT_TRUE(w->Option1[0]->isChecked()); // the stored frequency is not shown
}

TEST_F(MissionWindowTest, InitializeSavesTheTypedProfileAndTheReaderStartsIt)
{
    auto w = open(QStringLiteral("1;23;28;1;0;0;0;0;0;1;1;0"));
    w->SampleInterval->setText(QStringLiteral("15"));
    w->LowTempAlarm->setText(QStringLiteral("2,3;\"")); // separators would break the entry
    w->Option1[3]->setChecked(true);
    w->InitMission->click();

    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ctx.sensors.ThermochronStartRequest, kAddr);
    EXPECT_TRUE(ctx.sensors.ThermochronDumpRequest.isEmpty());
    // The saved 23 is the typed low alarm without its comma, semicolon and quote. The 3 near the
    // end comes from Option1[3] and replaces the stored frequency 1.
    EXPECT_EQ(devicesEntry(), QStringLiteral("\"R20,15;23;28;1;0;0;0;0;0;3;1;0,,\""));
    EXPECT_EQ(setup.captions, QStringList{QStringLiteral("4|15;23;28;1;0;0;0;0;0;3;1;0")});

    // The reader runs on the same context, so it finds both the start request and the profile just
    // saved, whose interval 15 is what it writes to the mission.
    EXPECT_FALSE(DS1921(ctx, kAddr, QStringLiteral("COM1")));
    EXPECT_TRUE(missionWrites().contains(QStringLiteral("mission/frequency=15")));
    EXPECT_EQ(device().string, QStringLiteral("Mission Initialized"));
}

TEST_F(MissionWindowTest, ClosingSavesFrequencyZeroAndRequestsNothing)
{
    // The window opens with Option1[0] checked although the profile says 4, and closing saves the
    // checked option, so the stored 4 turns into 0 while the other fields come back unchanged.
    auto w = open(QStringLiteral("5;23;28;1;0;0;0;0;0;4;0;0"));
    w->close();
    EXPECT_EQ(devicesEntry(), QStringLiteral("\"R20,5;23;28;1;0;0;0;0;0;0;0;0,,\""));
    EXPECT_EQ(setup.captions.size(), 1);
    EXPECT_TRUE(ctx.sensors.ThermochronStartRequest.isEmpty());
    EXPECT_TRUE(ctx.sensors.ThermochronDumpRequest.isEmpty());
}

TEST_F(MissionWindowTest, DumpLeavesADumpRequestForThatLogger)
{
    auto w = open(QStringLiteral("5;23;28;1;0;0;0;0;0;4;0;0"));
    w->DumpMission->click();
    EXPECT_EQ(ctx.sensors.ThermochronDumpRequest, kAddr);
    EXPECT_TRUE(ctx.sensors.ThermochronStartRequest.isEmpty());
    // The dump button saves the profile as well, hence one caption.
    EXPECT_EQ(setup.captions.size(), 1);
}

} // namespace
