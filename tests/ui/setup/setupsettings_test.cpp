// Loading and saving the tabs' settings: the defaults of empty files, each
// load rule and saved form on a fixture pair, the order of the first
// phase's writes and the client profiles.
#include "setupfixture.h"

#include "support/inifixture.h"
#include "ui/setup/setupcatalog.h"
#include "ui/setup/setupsettings.h"
#include "settings/settingskeys.h"
#include "ui/setup/setupvalues.h"

namespace {

// Builds the form name of one control in an indexed group. The index counts from 0, while some
// stored keys count from 1: box 2 of Relay05ToDb belongs to the key StoreRelay3.
QString m(const char *a, int i) { return member(a, i); }
QString q(const char *s) { return QString::fromLatin1(s); }

} // namespace

// Adds nothing to SetupTest. It only gives these tests a suite name of their own; the host, the
// context, the prompter and open() are inherited.
class SetupSettings : public SetupTest
{
};

// A missing key shows what the service runs with (the load's default where
// the load reads the key, e.g. CK1610SampleInterval 5, LineChartCenterColor
// FCF8CF), so an Update of what was shown changes nothing it does.
TEST_F(SetupSettings, EmptyFilesShowEachTabsDefaults)
{
    // No key is stored before the window opens, so each text below comes from a default and not
    // from a file.
    SetupWindow &w = open();
    // Asserted rather than expected: a load that ends early leaves later controls blank, and the
    // long table below would then fail row after row for that one reason.
    ASSERT_TRUE(w.loadComplete());
    const SetupForm &f = w.form();
    // Pairs a control name with the text its box must show. An empty string is a real expectation
    // here: the box exists and shows nothing, as with the second text of ClientIP 3.
    const std::pair<QString, const char *> texts[] = {
        // Interface / Main
        {q("aIterationInterval"), "30"}, // the load limits its default 60 to 30
        {q("T05SampleInterval"), "5"}, {q("DSSampleInterval"), "5"},
        {q("aQuasarSampleInterval"), "5"}, {q("CSVSampleInterval3"), "5"}, {q("DataCollectionInterval"), "5"},
        {q("aCK1610SampleInterval"), "5"}, {q("ForecastUpdateInterval"), "30"}, {q("aForecastRetry"), "0"},
        {q("decimalCharacter"), "."}, {q("MinimumHumidity"), "20"}, {q("Temp05CommPort"), ""},
        {q("DS9097SwitchInterval"), "0"}, {q("CSVFilename2"), ""},
        // Temp0x/Relay05
        {q("RelayCommandDelay"), "250"}, {q("WDTString"), ""}, {q("Version_Id"), ""},
        // Devices/Files
        {q("TemperatureDeviceLocation"), "Temperature"}, {q("TemperatureHouse"), "R"}, {m("aBaroCal", 0), "1"},
        {m("aBaroCal", 1), "0"}, {q("RainSensitivity"), "16"}, {q("NorthDirection"), "0"}, {q("aWindOn"), "5"},
        {q("aWindCalibration"), "1"}, {m("aRainCal", 3), "0.1"}, {m("aRainCal", 4), "0.1"}, {m("aRainCal", 5), "0.1"},
        {q("FastWeight"), "1"}, {q("High_Wind"), ""}, {q("CSVFormat"), ""},
        // Database
        {q("Database"), "Vorlanta.mdb"}, {q("TemperatureTable"), "Temperature"}, {q("DateFieldName"), "SampleDate"},
        {q("TemperatureFieldPrefix"), "R"}, {q("DatabaseName"), "Vorlanta.mdb"}, {q("ForecastTable"), "Forecast"},
        {q("SQLSource"), ""}, {q("WeedFirstDays"), "30"}, {q("WeedLastDays"), "180"}, {q("WeedMaxInterval"), "60"},
        // Display
        {q("StyleSheet"), "StyleNoBody.css"}, {q("bca"), "#000000"}, {m("TableFontColor", 0), "gray"},
        {m("textColor", 0), "gray"}, {q("GUIColor"), "gray"}, {m("textColor", 2), "Red"}, {m("textColor", 3), "Black"},
        {m("textColor", 1), ""}, {q("DisplayOrder"), "RCur"}, {q("RefreshImageRate"), "1"},
        {q("GraphColorBase"), "motion/TEMP"}, {q("iconPixels"), "16"}, {q("MaxVerticalPixels"), "16"},
        {m("LineWidth", 1), "1"}, {q("DiscreteSpacing"), "2"}, {m("aSymbolSize", 1), "5"}, {m("aSymbolSize", 3), "2"},
        {m("LegendHeight", 0), "35"}, {m("LegendHeight", 1), "55"}, {m("LineChartBackground", 0), "D0D0D0"},
        {m("LineChartBackground", 1), "FCF8CF"}, {m("UserDefinedLabel", 2), ""}, {m("ClientIP", 0), "Default"},
        {m("ClientIP", 3), ""},
        // Forecast
        {q("myACCID"), "KBOS"}, {q("City"), "Boston"}, {q("LocalHumidityDevice2"), ""},
        {m("ForecastVirtualDeviceCode", 16), ""},
    };
    // Uses EXPECT and prints the control's name, so one run reports each default that differs
    // instead of stopping at the first.
    for (const auto &[name, text] : texts)
        EXPECT_EQ(f.text(name), q(text)) << name.toStdString();
    // The complete list of ticked boxes and chosen options. The loop below walks the form's own
    // names, so a box added to the window with a ticked default has to be added here as well.
    const QStringList checked{q("EnableTriggers"), q("aIncludeInMenu"), q("Temp05Version5"), q("VersionAfter416OrUsingV1"),
                              q("alwaysShowGraph"), m("CompatibilityMode", 0)};
    for (const QString &name : f.names()) {
        const ControlKind kind = f.control(name).kind;
        if (kind == ControlKind::Check || kind == ControlKind::Option) {
            // Checks both directions at once: a listed box must be ticked and an unlisted one must
            // not be.
            EXPECT_EQ(f.checked(name), checked.contains(name)) << name.toStdString();
        }
    }
    // The form keeps an index for a list control, so the index is turned back into the item's
    // text. The test then holds even if the order of the sizes changes.
    for (int i = 0; i < kClientProfiles; ++i)
        EXPECT_EQ(f.control(m("ClientScreen", i)).items.value(f.index(m("ClientScreen", i))), q("600"));
    // No house code was set in the context, so the caption says so instead of naming codes.
    EXPECT_EQ(f.text(q("HouseCode")), q("Plugin House Code is Unassigned"));
    // Only the start is compared, since the rest of the text changes with the SQLite library in
    // use.
    EXPECT_TRUE(f.text(q("lblver")).startsWith(q("SQLite "))) << f.text(q("lblver")).toStdString();
    EXPECT_EQ(f.text(q("RawData")), q("Show Raw Data"));
}

TEST_F(SetupSettings, FixturePairLoadsByEachRuleAndUpdateWritesEachForm)
{
    // The files must be in the host before open(), because the window reads its settings while it
    // opens.
    loadIniFolder(host, fixtureFolder(q("ui/setup")));
    // The plug-in's two codes are set directly in the context. They reach the window in the
    // caption and, for the first one, in the TemperatureHouse box.
    ctx.core.gBaseCode = q("[");
    ctx.core.gBaseCode2 = q("\\");
    // Splitting at the comma keeps the blanks, so the list holds "8" followed by nine times " 8".
    // The fixture files lack this key, and the table below expects Update to leave it missing.
    ctx.settings.ClientChartAxisSize = q("8, 8, 8, 8, 8, 8, 8, 8, 8, 8").split(u',');
    SetupWindow &w = open();
    ASSERT_TRUE(w.loadComplete());
    const SetupForm &f = w.form();
    EXPECT_TRUE(f.checked(q("UseDatabase"))); // ticked by UseCSV2 although stored 0
    EXPECT_EQ(f.text(q("CSVFormat2")), q("\";B1;Temp1;0;1\""));
    EXPECT_EQ(f.text(q("DS9097CommPort")), q("COM3,<USB1>"));
    // The box shows the port as stored, in lower case; only the written form changes to COM5.
    EXPECT_EQ(f.text(q("aQuasarPort")), q("com5"));
    EXPECT_EQ(f.text(q("Temp05CommPort")), q("3"));
    // This key is read raw, so the quotes belong to the text of the box and are written back with
    // it.
    EXPECT_EQ(f.text(q("WeedMaxInterval")), q("\"60\""));
    EXPECT_EQ(f.text(q("Temp05Version")), q("V5.1 Temp08"));
    EXPECT_EQ(f.text(q("TemperatureHouse")), q("["));
    // The inner quotes of the stored "my"db.sqlite" are dropped on reading. Update still writes
    // the stored form back, because the box was not changed.
    EXPECT_EQ(f.text(q("Database")), q("mydb.sqlite"));
    EXPECT_EQ(f.text(m("ClientIP", 0)), q("Default"));
    EXPECT_EQ(f.text(m("ClientIP", 1)), q("10.0.0."));
    // A profile is stored as address, comma, index of the screen size. Client1 holds "10.0.0.,4",
    // which gives the text 10.0.0. and the list index 4.
    EXPECT_EQ(f.index(m("ClientScreen", 1)), 4);
    EXPECT_EQ(f.text(m("ClientIP", 2)), q(""));
    // An index of -1 is accepted and leaves the list without a choice. It is saved again as -1,
    // unlike the 12 in the test of a profile outside the list, which ends the load.
    EXPECT_EQ(f.index(m("ClientScreen", 3)), -1);
    EXPECT_TRUE(f.checked(m("CompatibilityMode", 2)));
    // Only the part before the comma decides the box. StoreRelay3 holds "true,False" and ticks box
    // 2; StoreRelay4 holds False,True and leaves box 3 unticked.
    EXPECT_TRUE(f.checked(m("Relay05ToDb", 2)));
    EXPECT_FALSE(f.checked(m("Relay05ToDb", 3)));
    EXPECT_TRUE(f.checked(m("Relay05ToDb", 4)));
    EXPECT_FALSE(f.checked(m("MetricWind", 0)));
    EXPECT_EQ(f.text(q("City")), q("Springfield"));
    EXPECT_EQ(f.text(q("HouseCode")), q("Plugin House Codes are [ and \\"));

    // Forgets what was written up to here, so that the lookups below find only what Update writes.
    host.savedIni.clear();
    w.update();
    // A refused Update leaves the window open and puts its reason in the prompter, so the messages
    // are printed when this fails.
    EXPECT_TRUE(w.unloaded()) << prompter->messages.join('\n').toStdString();
    // What Update wrote (the settings load that follows may correct values):
    // a stored text that runs as the box's value is written back as stored.
    const auto T = [this](const char *key) { return savedTemp(key); };
    // The lookups run while this table is built, which is why it stands after update(). They take
    // the first write of a key, since the settings load at the end may write it again:
    // IterationInterval is saved as 120 and then corrected to 30. A key without a write gives the
    // marker <not written>.
    const std::pair<QString, const char *> written[] = {
        {T("UseDatabase"), "1"},
        {T("CSVFormat2"), "\";B1;Temp1;0;1\""},      // as stored, plain
        {T("Temp05CommPort"), "\"3\""},              // quoted
        {T("DSPort"), "\"COM3,<USB1>\""},            // quoted upper case, as the box shows it
        {T("QuasarPort"), "\"COM5\""},               // written upper case
        {T("metricTemp"), "TRUE"},                   // the same entry under either spelling; stored so, runs as ticked
        {T("MetricWind"), "2"},                      // knots kept: the box was not changed
        {T("MetricRain"), "yes"},                    // stored so: false, as the box shows
        {T("MetricBaro"), "\"1\""},                  // stored so
        {T("StoreRelay3"), "\"true,False\""},          // a box left as loaded keeps the stored text
        {T("StoreRelay4"), "False,True"},            // (the groups page's flag after the comma)
        {T("IterationInterval"), "120"},             // runs (and shows) as 30; the load writes 30 back
        {T("WeedMaxInterval"), "\"60\""},            // raw: its quotes kept
        {T("WeedLastDays"), "180"},                  // stored empty: runs (and shows) as the default
        {T("CompatibilityMode"), "\"2\""},            // stored so
        {T("MaxVerticalPixels"), "\"20\""},          // stored so
        {T("Temp05Version"), "<not written>"},
        {T("high_wind"), "\"R50\""},
        {T("TemperatureHouse"), "\"[\""},            // the plug-in's house code
        {T("Client0"), "\"Default,2\""},
        {T("Client1"), "\"10.0.0.,4\""},
        {T("Client2"), "\",0\""},
        {T("Client3"), "\"10.0.0.,-1\""},
        {T("Database"), "\"my\"db.sqlite\""},        // stored so: read as mydb.sqlite
        {T("SQLSource"), ""},
        {T("UseNimbrix"), "1"},
        {T("EnableTriggers"), "0"},
        {T("DefaultLineColors"), "\"\""},
        {T("ClientChartAxisSize"), "<not written>"}, // missing, left at its default: stays missing
        {T("LineChartCenterColor"), "<not written>"},
        {firstSaved(q("qdzForecast.ini"), q("Forecast"), q("ForecastRetry")), "\"3\""},
        {firstSaved(q("qdzForecast.ini"), q("Forecast"), q("showOnlyWebData")), "1"},
        {firstSaved(q("qdzForecast.ini"), q("Forecast"), q("RainSensitivity")), "\"20\""},
        {firstSaved(q("Vorlanta.ini"), q("Forecast"), q("ForecastVD3")), "<not written>"},
        {firstSaved(q("Vorlanta.ini"), q("Group"), q("Default")), "\"None\",\"LinSel\""},
    };
    // The found text stands on the left and the expected one on the right, both with their quotes,
    // because whether a key is stored quoted is part of what is tested.
    for (const auto &[value, expected] : written)
        EXPECT_EQ(value, q(expected));
    // Saving a CSV format also maps its files. The mapping call gets the text as stored, quotes
    // included.
    EXPECT_TRUE(trace.contains(q("MapCSVFiles \";B1;Temp1;0;1\""))) << trace.join('\n').toStdString();
    EXPECT_FALSE(trace.contains(q("MapCSVFiles ;C1;Temp3;0;1"))); // UseCSV3 off: saved, not mapped
    // Its switch is off, yet the format is still saved, so the text is there when the user turns
    // the switch on later.
    EXPECT_EQ(T("CSVFormat3"), q(";C1;Temp3;0;1"));
    // The table above shows that Update writes no Temp05Version. This reads the stored value
    // itself and finds the text the box showed, still quoted.
    EXPECT_EQ(temp(q("Temp05Version")), q("\"V5.1 Temp08\""));
    // Moved devices: the codes in force when Update began, then the typed ones.
    EXPECT_EQ(renames, (QStringList{q("->R50 High Wind"), q("->R49 Temp05 Version")}));
}

TEST_F(SetupSettings, FirstPhaseWritesInTheOrderThatMatters)
{
    // Nothing is saved in this test. The plan is built straight from the form, so the order can be
    // read without running an Update.
    SetupWindow &w = open();
    // The switch has to be on for a mapping step to appear in the plan, as the unmapped CSVFormat3
    // of the fixture test shows.
    w.form().setChecked(q("UseCSV"), true);
    w.form().setText(q("CSVFormat"), q(";B1;T;0;1"));
    SaveInputs in;
    // Gives each of the eight chart settings a list of two entries. The blank before the second 8
    // shows whether the entries are joined as they are or trimmed first.
    in.chartLists = QList<QStringList>(8, QStringList{q("8"), q(" 8")});
    const QList<SaveStep> plan = BuildSavePlan(w.form(), in);
    QStringList keys;
    // A mapping step is listed by its value with "map " in front, which gives it a place in the
    // same list as the keys and lets indexOf compare the two.
    for (const SaveStep &s : plan)
        keys << (s.kind == SaveStep::Kind::MapCSVFiles ? q("map ") + s.value : s.key);
    ASSERT_GE(keys.size(), 10);
    // The thinning values come first, with the last day before the interval and the first day. The
    // thinning button saves them in the same order.
    EXPECT_EQ(keys.mid(0, 3), (QStringList{q("WeedLastDays"), q("WeedMaxInterval"), q("WeedFirstDays")}));
    // Other keys may stand between the two; only their relative order is fixed.
    EXPECT_LT(keys.indexOf(q("UseDatabase")), keys.indexOf(q("UseCSV")));
    // The mapping is done before its format is saved and also before the device locations are.
    EXPECT_LT(keys.indexOf(q("map ;B1;T;0;1")), keys.indexOf(q("CSVFormat")));
    EXPECT_LT(keys.indexOf(q("map ;B1;T;0;1")), keys.indexOf(q("TemperatureDeviceLocation")));
    // The tail is compared as a whole, so a step added after DefaultLineColors or between these
    // eleven keys fails the test.
    EXPECT_EQ(keys.mid(keys.size() - 11),
              (QStringList{q("ClientChartLegendSize"), q("ClientChartUpdateTimeSize"), q("ClientChartAxisTitleSize"),
                           q("ClientChartAxisSize"), q("ClientChartOverallHeight"), q("ClientChartOverallWidth"),
                           q("ClientChartWidth"), q("ClientChartHeight"), q("LineChartBorderColor"),
                           q("LineChartCenterColor"), q("DefaultLineColors")}))
        << keys.join(',').toStdString();
    // These keys must not be in the first phase. Client0, for one, is written by a full Update in
    // the fixture test, so it has to come from a later step than this plan.
    for (const char *never : {"Temp05Version", "ForecastVD0", "ForecastVDCode0", "Client0"})
        EXPECT_FALSE(keys.contains(q(never))) << never;
    // The entries "8" and " 8" are joined with a bare comma and then quoted, which gives "8, 8"
    // with the blank kept.
    EXPECT_EQ(plan.at(keys.indexOf(q("ClientChartAxisSize"))).value, q("\"8, 8\""));
    const QStringList order{q("VersionAfter416OrUsingV1"), q("Temp05Version5"), q("UseRelay05"), q("DisableWindow"),
                            q("StoreRelay1"), q("StoreRelay8"), q("RelayCommandDelay"), q("WDTString"), q("Version_Id")};
    // Compares each key with the one before it. Steps of other settings may lie between them
    // without failing the test.
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_LT(keys.indexOf(order[i - 1]), keys.indexOf(order[i])) << order[i].toStdString();
}

TEST_F(SetupSettings, ProfileOutsideTheListEndsTheLoad)
{
    // The number after the comma is the index of the screen size, and 12 lies beyond the end of
    // that list.
    setTemp(q("Client1"), q("10.0.0.,12"));
    SetupWindow &w = open();
    EXPECT_FALSE(w.loadComplete());
    // The failure must be logged exactly once: no line would hide it, and several would mean that
    // the load went on and failed again.
    EXPECT_TRUE(logLines().filter(q("Setup Load")).size() == 1) << logLines().join('\n').toStdString();
    // Client0 is not the bad key, yet its box is blank too: the load ends before it sets even the
    // first profile's text.
    EXPECT_EQ(w.form().text(m("ClientIP", 0)), q("")); // not reached
    host.savedIni.clear();
    // After a broken load the form holds blanks that were never read from the files. Writing them
    // would wipe settings that are still good, so Update must save nothing.
    w.update();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
    EXPECT_TRUE(logLines().contains(q("Setup Page did not load properly so no changes were made")));
    // Unlike a refused value, which keeps the window open for a correction, an incomplete load
    // lets Update close the window.
    EXPECT_TRUE(w.unloaded());
    // Unloading sets the quiet interval to 4000, and this way out must do so as well.
    EXPECT_EQ(ctx.serial.Temp05QuietInterval, 4000);
}

// Update refuses a value of a key the settings catalogue checks in the
// catalogue's words, naming the field by its caption as the web pages do
// (tests/web/setup/settingwords_test.cpp, the same lines), and writes
// nothing.
struct WindowRefusal
{
    // The form's name of the control, not the key in the file. It also becomes the name of the
    // test case, so it must be unique in the table and hold only letters, digits and underscores.
    const char *control;
    const char *value;
    const char *words; // after "Setup Changes not accepted: "
};

// Runs the test once for each row of the table. Each row gets a new fixture, so the refused value
// of one cannot reach the next.
class SetupWindowRefusals : public SetupTest, public ::testing::WithParamInterface<WindowRefusal>
{
};

TEST_P(SetupWindowRefusals, UpdateRefusesInTheCataloguesWords)
{
    const WindowRefusal r = GetParam();
    SetupWindow &w = open();
    ASSERT_TRUE(w.loadComplete());
    // Stops at a control name that the form does not know, before the test sets a text on it.
    ASSERT_TRUE(w.form().has(QLatin1String(r.control)));
    // The control name is plain Latin-1, while the value and the words go through UTF-8, so that a
    // row may hold other characters.
    w.form().setText(QLatin1String(r.control), QString::fromUtf8(r.value));
    host.savedIni.clear();
    w.update();
    const QString line = q("Setup Changes not accepted: ") + QString::fromUtf8(r.words);
    // Must be an assertion: constFirst() below may not be called on an empty list.
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages.constFirst(), line);
    // The same line goes to the log, so the reason can still be read after the message is gone.
    EXPECT_TRUE(logLines().contains(line)) << logLines().join('\n').toStdString();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
}

// Each row changes a single box and leaves the others at their defaults, which pass the checks, so
// the message names one field. Many values lie just outside a rule or break its form: 400 for a
// direction of 0 to 360, 1.5 for a rate of at most 1, 20 for a height of at least 35. The rule in
// brackets is part of the compared text.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetupWindowRefusals,
    ::testing::Values(
        WindowRefusal{"aIterationInterval", "45", "Evaluation/Iteration Interval \"45\" (not a whole number from 1 to 30)"},
        WindowRefusal{"aCK1610SampleInterval", "90", "CK1610 update interval (seconds) \"90\" (not a whole number from 1 to 60)"},
        WindowRefusal{"DSSampleInterval", "abc", "DS9490/DS9097U update interval (seconds) \"abc\" (not whole numbers of at least 1, one per port)"},
        WindowRefusal{"DS9097SwitchInterval", "x", "poll switches at (milliseconds) \"x\" (not a number or empty)"},
        WindowRefusal{"DS9097CommPort", "COM-1", "DS9490/DS9097U comm port \"COM-1\" (not port names (COM1, USB2, BUS1) separated by \",\", at most one in <>)"},
        WindowRefusal{"Temp05CommPort", "COMx", "Temp05/08 comm port \"COMx\" (not a port number or COMn, or empty)"},
        WindowRefusal{"MinimumHumidity", "20x", "Minimum reasonable humidity \"20x\" (not a number)"},
        WindowRefusal{"ForecastUpdateInterval", "0", "Collect forecast data at update interval of (Minutes) \"0\" (not a whole number of at least 1)"},
        WindowRefusal{"WeedMaxInterval", "-5", "keep one record every (minutes) \"-5\" (not a whole number of at least 1)"},
        WindowRefusal{"WeedFirstDays", "1.5", "Start selectively removing records more than (days old) \"1.5\" (not a whole number of at least 1)"},
        WindowRefusal{"TemperatureHouse", "7", "Default House Code for New Sensors \"7\" (not one house code character (no digit, blank, quote or comma))"},
        WindowRefusal{"aRainCal_3", "1.5", "Rain Count Calibration (Rate) \"1.5\" (not a number above 0 and at most 1)"},
        WindowRefusal{"NorthDirection", "400", "DS9x9x North Direction Index \"400\" (not a number from 0 to 360)"},
        WindowRefusal{"RainSensitivity", "x", "Rain Rate \"x\" (not a number)"},
        WindowRefusal{"FastWeight", "fast", "Fast Weight \"fast\" (not a number or empty)"},
        WindowRefusal{"TableFontColor_0", "notacolour", "Table Font Color \"notacolour\" (not a colour name or #rrggbb)"},
        WindowRefusal{"bca", "#12", "Background \"#12\" (not a colour name or #rrggbb)"},
        WindowRefusal{"LineChartBackground_1", "red", "Center RGB Color \"red\" (not six hexadecimal digits (rrggbb))"},
        WindowRefusal{"LegendHeight_0", "20", "Inner Chart Vertical Start \"20\" (not a number of at least 35)"},
        WindowRefusal{"RelayCommandDelay", "soon", "Relay05 Command Delay (milliseconds) \"soon\" (not a number)"},
        WindowRefusal{"Version_Id", "R", "Version ID Device \"R\" (not a device code (house code and unit) or empty)"},
        WindowRefusal{"SQLSource", "db;drop", "Use SQL with Server (server name) \"db;drop\" (not a server, user@server or /socket path with an optional :port, or empty)"},
        WindowRefusal{"RadarURL", "ftp://x/y.gif", "Radar URL \"ftp://x/y.gif\" (not an http or https address or empty)"},
        WindowRefusal{"LocalRainDevice", "rain", "Days Rain \"rain\" (not a device code (house code and unit) or empty)"},
        WindowRefusal{"ForecastVirtualDeviceCode_3", "12", "Store in DB - Device UV Index (device code) \"12\" (not a device code (house code and unit) or empty)"}),
    [](const ::testing::TestParamInfo<WindowRefusal> &i) { return std::string(i.param.control); });

// The CK1610 takes units 1 to 12 of the temperature house code: while one
// of them shows another sensor the window does not switch it on, in the
// Interface page's words; a unit past them is no obstacle.
TEST_F(SetupSettings, TheCK1610IsRefusedWhileOneOfItsUnitsShowsAnotherSensor)
{
    // R12 is the last unit that the CK1610 uses and R13 the first one past it, so the two rounds
    // test both sides of the limit.
    for (const auto &[device, refused] : {std::pair{"R12", true}, std::pair{"R13", false}}) {
        // Set again in each round, since an accepted Update loads the settings anew and may change
        // the context.
        ctx.settings.TemperatureHouse = q("R");
        SensorTable &t = ctx.sensors.SensorList;
        // Empties the table so that row 0 can be filled with this round's sensor; appendSpare()
        // then adds the unused row that follows the last sensor.
        t.resetToSpare();
        t.SerialNumber[0] = q("28A1B2C3D4E5F602T");
        t.SerialDeviceCode[0] = QLatin1String(device);
        t.appendSpare();
        SetupWindow &w = open();
        ASSERT_TRUE(w.loadComplete());
        // Switched on only in the window, together with a port, so that the clash with the sensor
        // is found by Update and not while the window loads.
        w.form().setChecked(q("aUseCK1610"), true);
        w.form().setText(q("aCK1610Port"), q("5"));
        // The fixture lives through both rounds, so the message of the refused round must be
        // cleared before the next one is judged.
        prompter->messages.clear();
        host.savedIni.clear();
        w.update();
        // The range R1 to R12 comes from the house code R set above. The clashing device and its
        // serial number are named, so that the user can find the sensor.
        const QString line = q("Setup Changes not accepted: the CK1610 uses devices R1 to R12 for its relays and "
                               "inputs, and %1 (28A1B2C3D4E5F602T) show other sensors. Give those sensors other "
                               "devices on the Sensors page first, or leave the CK1610 off.")
                                 .arg(QLatin1String(device));
        if (refused) {
            ASSERT_EQ(prompter->messages.size(), 1) << device;
            EXPECT_EQ(prompter->messages.constFirst(), line);
            EXPECT_TRUE(host.savedIni.isEmpty()) << device << ": " << host.savedIni.join('\n').toStdString();
        } else {
            // Rules out only the CK1610 message. Other messages would not concern this rule.
            EXPECT_TRUE(prompter->messages.filter(q("CK1610 uses")).isEmpty()) << device;
            // Proves that Update reached its writes; the absence of the message alone would not
            // show that.
            EXPECT_NE(firstSaved(q("Vorlanta.ini"), q("Temperature"), q("UseCK1610")), q("<not written>")) << device;
        }
    }
}

// Every setting of the window is a key of the settings catalogue, which
// gives its default and its check.
TEST(SetupSettingsTable, EveryKeyIsInTheCatalogue)
{
    // The table also holds steps that are not settings. They have no key to look up and are passed
    // over.
    for (const SettingSpec &s : SetupSettings()) {
        if (s.step != SettingStep::Setting)
            continue;
        // The key that is read and the key that is written are separate fields, so both are looked
        // up. The name is printed to show which entry of the table lacks its partner.
        EXPECT_NE(settingskeys::find(s.file, s.section, s.readKey), nullptr) << s.readKey.toStdString();
        EXPECT_NE(settingskeys::find(s.file, s.section, s.writeKey), nullptr) << s.writeKey.toStdString();
    }
}

// A stored value the load refuses shows as what the service runs with,
// and an Update writes that value.
TEST_F(SetupSettings, RefusedStoredValuesShowAsTheyRun)
{
    // The three values fail in different ways: no number at all, a number below the least height
    // of 35, and an interval of zero minutes.
    host.setIni(q("Vorlanta.ini"), q("Temperature"), q("CK1610SampleInterval"), q("\"abc\""));
    host.setIni(q("Vorlanta.ini"), q("Temperature"), q("LegendHeight"), q("\"20\""));
    host.setIni(q("qdzForecast.ini"), q("Forecast"), q("ForecastUpdateInterval"), q("\"0\""));
    SetupWindow &w = open();
    ASSERT_TRUE(w.loadComplete());
    // A refused text shows 15 and not the 5 of a missing key, so the two cases take different
    // values and must not be treated as one.
    EXPECT_EQ(w.form().text(q("aCK1610SampleInterval")), q("15"));
    // The stored 20 lies under the minimum, and the box shows the minimum, 35.
    EXPECT_EQ(w.form().text(m("LegendHeight", 0)), q("35"));
    EXPECT_EQ(w.form().text(q("ForecastUpdateInterval")), q("30"));
    // What the load puts in place of a refused value must pass Update's own checks. Otherwise a
    // window that nobody touched could not be saved.
    EXPECT_TRUE(SettingRefusals(w.form()).isEmpty());
}
