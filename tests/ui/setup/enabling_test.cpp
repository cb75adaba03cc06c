// The enabling rules as a function of their inputs, and on the form.
#include "setupfixture.h"

#include "ui/setup/enabling.h"
#include "ui/setup/setupform.h"

namespace {

// Checks the enabling rules twice: as the plain function EnableControls, from EnableInputs to
// ControlStates, and through the clicks of an opened setup window. The function tests start from
// inputs that are all off and switch on only what a case needs, then look up controls by name in
// the resulting maps. The form tests check that those names exist on the form, and that some
// clicks update only their own group until a later click runs the whole pass.
QString m(const char *a, int i) { return member(a, i); }
QString q(const char *s) { return QString::fromLatin1(s); }

// The controls of the first step that no rule turns on without its input.
const QStringList kOffWhenAllOff{
    q("CSVFilename"), q("CSVSampleInterval3"), q("AlarmingSwitches"), q("Temp05CommPort"), q("RawData"),
    q("cmdReset"), q("usePreviousOnBadReadings"), q("DS9097CommPort"), q("DataCollectionInterval"),
    q("ForecastUpdateInterval"), q("CSVFormat2"), q("HumiditySensitivity"), q("FastWeight"), q("Temp05Version5"),
    q("VersionAfter416OrUsingV1"), m("VersionIdLabel", 1), q("UseSQL"), q("Database"), q("DeleteBackup"),
    m("ManageDBLabel", 4), q("GetForecast"), q("myACCID"), m("LocalTemperatureDeviceLabel", 3), q("SQLSource"),
    q("Poll9x9x"), q("Version_Id"), q("WDTLabel"), m("ForecastVirtualDevice", 16), q("ForecastUseLabel3"),
    q("ResetErrorCount"), q("ResetHighWind"), q("MinimumHumidity"), m("LimitHumidity", 1), q("forceHumidityScale"),
    q("NorthDirection"), q("aCK1610Port"), q("aQuasarPort")};
// On while every input is off, which does not hold for all inputs: the "house code and status
// devices" row expects CreatePluginDevices 0 to be off.
const QStringList kAlwaysOn{q("MetricTemp"), q("MetricRain"), q("MetricBaro"), m("MetricWind", 0), m("MetricWind", 1),
                            m("isOutput", 0), m("ReversePolarity", 35), m("CreatePluginDevices", 0)};

} // namespace

TEST(EnableControls, AllOff)
{
    const ControlStates s = EnableControls(EnableInputs{});
    // The fallback is the opposite of the expected state, so a name the rules left out of the map
    // fails as well. Here a missing control would read as true.
    for (const QString &n : kOffWhenAllOff)
        EXPECT_FALSE(s.enabled.value(n, true)) << n.toStdString();
    for (const QString &n : kAlwaysOn)
        EXPECT_TRUE(s.enabled.value(n, false)) << n.toStdString();
    EXPECT_TRUE(s.visible.value(q("DataCollectionInterval")));
    EXPECT_EQ(s.useDatabaseCaption, q(kUseDatabaseShort));
    // Caption and width change together: the short caption goes with 4335, the long one, checked
    // further down, with 8775.
    EXPECT_EQ(s.useDatabaseWidth, 4335);
    // Never touched: the CK1610 row's labels and the quick-thinning note.
    for (const QString &n : {m("DSIntervalLabel", 4), m("T05MinutesLabel", 3), m("ManageDBLabel", 5), q("UseTemp05")})
        EXPECT_FALSE(s.enabled.contains(n)) << n.toStdString();
}

TEST(EnableControls, InputSets)
{
    struct Case
    {
        const char *name;
        // Changes a default EnableInputs, so a row states only how it differs from everything
        // being off.
        std::function<void(EnableInputs &)> set;
        // The on and off lists are samples, not the full result: a control named in neither is not
        // checked by that row.
        QStringList on;
        QStringList off;
    };
    // Several rows come in pairs that show a rule needing two inputs. A wind direction count of 1
    // turns NorthDirection on together with UseDS9097, but leaves it off alone; UseSQL without
    // UseDatabase leaves both SQLSource and UseSQL off.
    const Case cases[] = {
        {"Temp05 board", [](EnableInputs &i) { i.UseTemp05 = true; },
         {q("Temp05CommPort"), q("T05SampleInterval"), q("cmdReset"), q("RawData"), q("Temp05Version5"),
          q("VersionAfter416OrUsingV1"), q("Version_Id"), q("WDTString"), m("VersionIdLabel", 1), q("DisableWindow")},
         {q("DS9097CommPort"), q("Poll9x9x")}},
        {"Temp05 version 5", [](EnableInputs &i) { i.UseTemp05 = i.Temp05Version5 = true; },
         {q("Temp05Version5")}, {q("VersionAfter416OrUsingV1")}},
        {"Quasar", [](EnableInputs &i) { i.aUseQuasar = true; },
         {m("VersionIdLabel", 1), q("aQuasarPort"), m("T05MinutesLabel", 1)}, {q("Temp05CommPort"), q("RawData")}},
        {"1-Wire", [](EnableInputs &i) { i.UseDS9097 = true; },
         {q("Poll9x9x"), q("DS9097CommPort"), q("RawData"), q("usePreviousOnBadReadings"), q("AlarmingSwitches")},
         {q("NorthDirection"), q("Temp05CommPort")}},
        {"wind vane", [](EnableInputs &i) { i.UseDS9097 = true; i.windDirectionCount = 1; },
         {q("NorthDirection"), q("NorthDirectionLabel")}, {}},
        {"vane without 1-Wire", [](EnableInputs &i) { i.windDirectionCount = 1; }, {}, {q("NorthDirection")}},
        {"second file", [](EnableInputs &i) { i.UseCSV[1] = true; },
         {q("CSVFilename2"), q("CSVFormat2"), q("CSVLabel2"), q("CSVNoDelete2")}, {q("CSVFilename"), q("CSVFormat3")}},
        {"database on files", [](EnableInputs &i) { i.UseDatabase = true; },
         {q("Database"), q("UseSQL"), q("CompactAndRepair"), q("DeleteBackup"), m("ManageDBLabel", 0),
          q("SelectivelyRemoveRecords"), q("DataCollectionInterval")},
         {q("SQLSource"), q("DatabaseName")}},
        {"database on a server", [](EnableInputs &i) { i.UseDatabase = i.UseSQL = true; },
         {q("SQLSource"), q("SelectivelyRemoveRecords")}, {q("CompactAndRepair"), q("RestoreFromBackup")}},
        {"server without database", [](EnableInputs &i) { i.UseSQL = true; }, {q("SQLSource")}, {q("UseSQL")}},
        {"forecast", [](EnableInputs &i) { i.UseForecast = true; },
         {q("GetForecast"), q("DatabaseName"), m("ForecastChart", 0), q("ForecastUseLabel1"), q("aForecastRetry")},
         {q("HumiditySensitivity"), q("RainSensitivity"), q("FastWeight")}},
        {"forecast with sensors", [](EnableInputs &i) {
             // The sensitivity boxes need more than the forecast: the plain "forecast" row has
             // them off, and this one adds the humidity device and one sensor of each kind. The
             // row after it keeps the device but drops the counts, and HumiditySensitivity is off
             // again.
             i.UseForecast = i.LocalHumidityDevice2Set = true;
             i.humidityCount = i.rainTodayCount = i.barometerCount = 1;
         },
         {q("HumiditySensitivity"), q("RainSensitivity"), q("FastWeight"), q("MinimumHumidity")}, {}},
        {"humidity in without sensor", [](EnableInputs &i) { i.UseForecast = i.LocalHumidityDevice2Set = true; },
         {}, {q("HumiditySensitivity"), m("LimitHumidity", 0)}},
        {"house code and status devices", [](EnableInputs &i) {
             i.baseCodeSet = i.statusDevicesExist = i.highWindSet = true;
         },
         {q("ResetErrorCount"), q("ResetHighWind")}, {m("CreatePluginDevices", 0)}},
    };
    for (const Case &c : cases) {
        // Fresh inputs for each row, so nothing set by one case carries over into the next.
        EnableInputs in;
        c.set(in);
        const ControlStates s = EnableControls(in);
        for (const QString &n : c.on)
            EXPECT_TRUE(s.enabled.value(n, false)) << c.name << ": " << n.toStdString();
        for (const QString &n : c.off)
            EXPECT_FALSE(s.enabled.value(n, true)) << c.name << ": " << n.toStdString();
    }
}

TEST(EnableControls, Temp05WithDatabaseHidesTheIntervalEnabled)
{
    EnableInputs in;
    in.UseTemp05 = in.UseDatabase = true;
    const ControlStates s = EnableControls(in);
    // Enabled and visible are separate answers: with both the Temp05 and the database in use the
    // interval is hidden, yet its enabled state stays true. With everything off it is the other
    // way round, visible but not enabled.
    EXPECT_TRUE(s.enabled.value(q("DataCollectionInterval")));
    EXPECT_FALSE(s.visible.value(q("DataCollectionInterval")));
    EXPECT_FALSE(s.visible.value(q("DataCollectionIntervalLabel")));
    EXPECT_EQ(s.useDatabaseCaption, q(kUseDatabaseLong));
    EXPECT_EQ(s.useDatabaseWidth, 8775);
}

class EnablingOnForm : public SetupTest
{
};

TEST_F(EnablingOnForm, EveryNamedControlExistsOnTheForm)
{
    SetupWindow &w = open();
    // The sources, the database, the forecast and the three files are all on, so that names are
    // collected from a busy state as well as from the empty one.
    EnableInputs all;
    all.UseTemp05 = all.aUseQuasar = all.aUseCK1610 = all.UseDS9097 = all.UseDatabase = all.UseForecast = true;
    all.UseCSV = {true, true, true};
    for (const ControlStates &s : {EnableControls(EnableInputs{}), EnableControls(all)}) {
        // Only the keys matter here: whatever state a rule gives a control, its name must be one
        // the form knows. A misspelt name in a rule would show up here.
        for (auto it = s.enabled.constBegin(); it != s.enabled.constEnd(); ++it) {
            // These two families are left out by prefix, so the test does not require the form to
            // have them.
            if (!it.key().startsWith(q("isOutput")) && !it.key().startsWith(q("ReversePolarity"))) {
                EXPECT_TRUE(w.form().has(it.key())) << it.key().toStdString();
            }
        }
    }
}

TEST_F(EnablingOnForm, NarrowClicksSetOnlyTheirGroup)
{
    // The steps below build on each other: each expectation depends on the boxes ticked before it,
    // so their order matters.
    SetupWindow &w = open();
    SetupForm &f = w.form();
    f.setChecked(q("UseDatabase"), true); // runs the pass
    EXPECT_TRUE(f.enabled(q("CompactAndRepair")));
    f.setChecked(q("UseSQL"), true);
    EXPECT_TRUE(f.enabled(q("SQLSource")));
    EXPECT_TRUE(f.enabled(q("CompactAndRepair"))); // reaches the file-only buttons at the next pass
    // Ticking the forecast serves as the next pass: only now does the UseSQL tick from above turn
    // CompactAndRepair off, as in the "database on a server" row.
    f.setChecked(q("UseForecast"), true);
    EXPECT_FALSE(f.enabled(q("CompactAndRepair")));
    f.setChecked(q("UseTemp05"), true);               // a source: ticks UseDatabase and runs the pass
    EXPECT_TRUE(f.checked(q("UseDatabase")));
    // Written as a comparison because the version box may start either way; the lines after it set
    // both states explicitly.
    EXPECT_TRUE(f.enabled(q("VersionAfter416OrUsingV1")) == !f.checked(q("Temp05Version5")));
    f.setChecked(q("Temp05Version5"), false);
    EXPECT_TRUE(f.enabled(q("VersionAfter416OrUsingV1")));
    f.setChecked(q("Temp05Version5"), true);
    EXPECT_FALSE(f.enabled(q("VersionAfter416OrUsingV1")));
    // A click into "Humidity In" with text enables the trend row, mapped sensor or not.
    f.setText(q("LocalHumidityDevice2"), q("R9"));
    // Entering the text is not enough; the row stays off until the click that follows.
    EXPECT_FALSE(f.enabled(q("HumiditySensitivity")));
    f.click(q("LocalHumidityDevice2"));
    EXPECT_TRUE(f.enabled(q("HumiditySensitivity")));
    // Unticking a source ticks UseDatabase as well.
    f.setChecked(q("UseDatabase"), false);
    // UseDatabase was cleared just before, so finding it ticked afterwards can only come from this
    // unticking.
    f.setChecked(q("UseTemp05"), false);
    EXPECT_TRUE(f.checked(q("UseDatabase")));
}
