// The settings load on its own: defaults of an empty configuration, the
// reading rules of single keys, and what a second load does differently.
#include "settingsfixture.h"

#include <QVariant>
#include <functional>

namespace {

// P also tells the two files apart in the refused-values test: a row whose file equals P is stored
// under [Temperature], any other under [Forecast].
const QString P = QStringLiteral("Vorlanta.ini");
const QString F = QStringLiteral("qdzForecast.ini");

// One row of the defaults table. A failure prints what, so it should name the setting as the code
// spells it, with the index where one slot of a list is read.
struct Expect
{
    const char *what;
    // Runs after the load and reads one value out of the context. Narrow numbers are cast to int
    // and floats go through f(), so that both sides of the comparison hold plain QVariant types.
    std::function<QVariant(const PluginContext &)> get;
    QVariant expected;
};

QVariant f(float v) { return QVariant(double(v)); }

} // namespace

// No key is stored before the load, so whatever the context holds afterwards comes from the
// defaults. Besides the values, the test pins down what the load writes back, what it calls and in
// which order.
TEST_F(SettingsLoadTest, EmptyConfigGivesEveryDefault)
{
    load();
    const QString app = host.appPath;
    // Expected values are in the form the settings hold, not the form a user would store.
    // LineChartCenterColor is stored as hex FCF8CF and held as the decimal text 16578767; items of
    // the comma lists keep the blank after the comma, hence " 700" and " 1500". Paths are built
    // from host.appPath because the load completes the default file names with it.
    const std::vector<Expect> cases = {
        {"IterationInterval", [](auto &c) { return int(c.settings.IterationInterval); }, 30},
        {"EnableTriggers", [](auto &c) { return c.settings.EnableTriggers; }, true},
        {"alwaysShowGraph", [](auto &c) { return c.settings.alwaysShowGraph; }, true},
        {"Temp05Version5", [](auto &c) { return c.settings.Temp05Version5; }, true},
        {"VersionAfter416OrUsingV1", [](auto &c) { return c.settings.VersionAfter416OrUsingV1; }, true},
        {"DebugLog", [](auto &c) { return c.settings.DebugLog; }, false},
        {"decimalCharacter", [](auto &c) { return c.settings.decimalCharacter; }, "."},
        {"TemperatureDeviceLocation", [](auto &c) { return c.settings.TemperatureDeviceLocation; }, "Temperature"},
        {"TemperatureHouse", [](auto &c) { return c.settings.TemperatureHouse; }, "R"},
        {"gBaseCode", [](auto &c) { return c.core.gBaseCode; }, ""},
        {"CommSettings", [](auto &c) { return c.settings.CommSettings; }, "9600,n,8,1"},
        {"QuasarCommSettings", [](auto &c) { return c.settings.QuasarCommSettings; }, "2400,n,8,1"},
        {"CK1610CommSettings", [](auto &c) { return c.settings.CK1610CommSettings; }, "9600,n,8,1"},
        {"T05SampleInterval", [](auto &c) { return c.settings.T05SampleInterval; }, "5"},
        {"RelayCommandDelay", [](auto &c) { return c.settings.RelayCommandDelay; }, 250},
        {"QuasarSampleInterval", [](auto &c) { return int(c.settings.QuasarSampleInterval); }, 5},
        {"CK1610SampleInterval", [](auto &c) { return int(c.settings.CK1610SampleInterval); }, 5},
        {"AdapterType", [](auto &c) { return c.settings.AdapterType; }, "DS9097U"},
        {"DSSampleInterval", [](auto &c) { return c.settings.DSSampleInterval; }, "5"},
        {"WindOnThreshold", [](auto &c) { return int(c.settings.WindOnThreshold); }, 5},
        {"WindCalibration", [](auto &c) { return f(c.settings.WindCalibration); }, 1.0},
        {"RainCalibrationRate", [](auto &c) { return f(c.settings.RainCalibrationRate); }, f(0.1f)},
        {"WattCalibrationRate", [](auto &c) { return f(c.settings.WattCalibrationRate); }, f(0.1f)},
        {"barocalibrationslope", [](auto &c) { return f(c.settings.barocalibrationslope); }, 1.0},
        {"MinimumHumidity", [](auto &c) { return int(c.settings.MinimumHumidity); }, 20},
        {"SlowWeight", [](auto &c) { return f(c.settings.SlowWeight); }, 10.0},
        {"FastWeight", [](auto &c) { return f(c.settings.FastWeight); }, 1.0},
        {"SignificantDigits", [](auto &c) { return int(c.settings.SignificantDigits); }, 1},
        {"DataCollectionInterval", [](auto &c) { return c.settings.DataCollectionInterval; }, "5"},
        {"Database", [](auto &c) { return c.settings.Database; }, app + "/Data/Vorlanta.mdb"},
        {"DatabaseName", [](auto &c) { return c.settings.DatabaseName; }, app + "/Data/Vorlanta.mdb"},
        {"TemperatureTable", [](auto &c) { return c.settings.TemperatureTable; }, "Temperature"},
        {"DateFieldName", [](auto &c) { return c.settings.DateFieldName; }, "SampleDate"},
        {"TemperatureFieldPrefix", [](auto &c) { return c.settings.TemperatureFieldPrefix; }, "R"},
        {"ForecastTable", [](auto &c) { return c.settings.ForecastTable; }, "Forecast"},
        {"ConnectionPrefix", [](auto &c) { return c.settings.ConnectionPrefix; },
         "Provider = QSQLITE; Data Source="},
        {"DateDelimiter", [](auto &c) { return c.settings.DateDelimiter; }, "'"},
        {"ForecastUpdateInterval", [](auto &c) { return int(c.settings.ForecastUpdateInterval); }, 30},
        {"showOnlyWebData", [](auto &c) { return c.settings.showOnlyWebData; }, true},
        {"UseInet", [](auto &c) { return c.settings.UseInet; }, false},
        {"BarometerSensitivity", [](auto &c) { return f(c.settings.BarometerSensitivity); }, 16.0},
        {"Units", [](auto &c) { return c.settings.Units; }, "s"},
        {"WeatherXMLFilePath", [](auto &c) { return c.settings.WeatherXMLFilePath; },
         app + "/Data/WeatherXML/weather.xml"},
        {"iconPixels", [](auto &c) { return c.settings.iconPixels; }, "16"},
        {"bca", [](auto &c) { return c.settings.bca; }, "#000000"},
        {"StyleSheet", [](auto &c) { return c.settings.StyleSheet; }, "StyleNoBody.css"},
        {"CompatibilityMode", [](auto &c) { return int(c.settings.CompatibilityMode); }, 0},
        {"ClientChartOverallWidth[1]", [](auto &c) { return c.settings.ClientChartOverallWidth.value(1); }, " 700"},
        {"ClientChartImageHeight", [](auto &c) { return c.settings.ClientChartImageHeight.join(','); },
         "300,370,440,510,580,650,720,790,860,930"},
        {"ScreenSizeList[9]", [](auto &c) { return c.settings.ScreenSizeList.value(9); }, " 1500"},
        {"LineColors", [](auto &c) { return int(c.settings.LineColors.size()); }, 40},
        {"LineChartBorderColor", [](auto &c) { return c.settings.LineChartBorderColor; }, "13684944"},
        {"LineChartCenterColor", [](auto &c) { return c.settings.LineChartCenterColor; }, "16578767"},
        {"SymbolSizeR", [](auto &c) { return int(c.settings.SymbolSizeR); }, 5},
        {"DiscreteSpacing", [](auto &c) { return f(c.settings.DiscreteSpacing); }, f(0.02f)},
        {"LegendHeight", [](auto &c) { return int(c.settings.LegendHeight); }, 35},
        {"LegendLeft", [](auto &c) { return int(c.settings.LegendLeft); }, 55},
        {"MaxVerticalPixels", [](auto &c) { return int(c.settings.MaxVerticalPixels); }, 16},
        {"GraphColorBase", [](auto &c) { return c.settings.GraphColorBase; }, "motion/TEMP"},
        {"ServerURL", [](auto &c) { return c.settings.ServerURL; }, "http://localhost:81"},
        {"NimbrixSiteCount", [](auto &c) { return int(c.settings.NimbrixSiteCount); }, 1},
        {"UploadKeyList[14]", [](auto &c) { return c.settings.UploadKeyList.value(14); }, "WUUV"},
        {"UploadKeyValue", [](auto &c) { return int(c.settings.UploadKeyValue.size()); }, 15},
        {"TypeFirstUnit[6]", [](auto &c) { return int(c.sensors.TypeFirstUnit[6]); }, 1},
        {"TypeLastUnit[6]", [](auto &c) { return int(c.sensors.TypeLastUnit[6]); }, 99},
        {"SensorList ubound", [](auto &c) { return c.sensors.SensorList.ubound(); }, 0},
        {"LoggedSensorList ubound", [](auto &c) { return c.sensors.LoggedSensorList.ubound(); }, 0},
        {"DSPortList", [](auto &c) { return int(c.sensors.DSPortList.size()); }, 1},
        {"LogCountdown", [](auto &c) { return c.core.LogCountdown; }, 5},
        {"ForecastCountdown", [](auto &c) { return c.core.ForecastCountdown; }, 30},
        {"CSVCountdown[2]", [](auto &c) { return c.core.CSVCountdown[2]; }, 5},
        {"QuasarCountdown", [](auto &c) { return c.core.QuasarCountdown; }, 5},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows all the defaults that have
    // changed.
    for (const auto &c : cases)
        EXPECT_EQ(c.get(ctx), c.expected) << c.what;

    // The load writes exactly one key back.
    EXPECT_EQ(host.savedIni, QStringList{"Vorlanta.ini|Temperature|IterationInterval=\"30\""});
    // The logged errors are attached to the message, since a bare count would not tell which key
    // failed.
    EXPECT_EQ(failures(), 0) << errors().join('\n').toStdString();
    // The whole list is compared, so an added, dropped or reordered call fails here. The control
    // timer gets milliseconds: the default of 30 seconds becomes 30000. No port is opened, as no
    // board is switched on, and the CK1610 timer is set to 0 for the same reason.
    EXPECT_EQ(calls, (QStringList{"Priority 32768", "ControlTimer 30000", "resetPortOpenFailures",
                                  "CreateFolders " + app + "/Data/WeatherXML/weather.xml", "CK1610Timer 0 0",
                                  "SetDS2408SwitchMask"}));
    // Discovery is armed by the load itself and not yet marked as run; the second-load test relies
    // on the same pair being reset each time.
    EXPECT_TRUE(ctx.sensors.SensorDiscovery);
    EXPECT_FALSE(ctx.sensors.DiscoveryRunSeen);
    EXPECT_EQ(ctx.settings.Relay05QueryStep, 1);
    // The flag alone would not prove a registration, so the mask and the sink that the host
    // received are compared as well.
    EXPECT_TRUE(ctx.core.EventCallbackRegistered);
    EXPECT_EQ(host.eventMask, 0);
    EXPECT_EQ(host.eventSink, sink);
}

// One case: stored keys, then what the load must have made of them.
struct KeyCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    std::vector<std::pair<QString, QString>> temperature; // [Temperature] key, value
    // Gets the context, the host and the calls of the load. It returns nothing and reports through
    // EXPECT and ASSERT; an ASSERT inside it leaves only this function, not the test that called
    // it.
    std::function<void(const PluginContext &, const FakeHost &, const QStringList &calls)> check;
};

// Without this overload gtest prints a parameter as raw bytes. It is found by argument lookup, so
// it has to stay in the namespace of KeyCase.
void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.name;
}

// gtest builds a new fixture object for each case, so a row has to list the keys it depends on and
// cannot count on those stored by another row.
class KeyRules : public SettingsLoadTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyRules, ReadAsTheRuleSays)
{
    // All pairs are stored before the single load, so rows with several keys show how these act on
    // each other within one load.
    for (const auto &[k, v] : GetParam().temperature)
        setTemp(k, v);
    load();
    // The check runs in the same test body as the load, so its failures are reported under the
    // case's own name.
    GetParam().check(ctx, host, calls);
}

namespace {

using C = const PluginContext &;
using H = const FakeHost &;
using L = const QStringList &;

// True if the load saved anything at all, whichever key it was. Keys stored by setTemp do not
// count: IterationLongText stores one and still expects false.
bool wroteBack(H h) { return !h.savedIni.isEmpty(); }

// IterationInterval rounds a half to the even neighbour, so 7.5 and 8.5 both give 8, while
// MinimumHumidity drops the fraction and 25.7 gives 25. A LegendHeight of 50 is 15 above the
// default 35, which lifts the first image height from 300 to 315 and the last from 930 to 945.
// StoreRelay3 lands at index 2, as the arrays count from 0. Two stored line colours go ahead of
// the 40 defaults and make 42. DiscreteSpacing is stored in hundredths: 5 becomes 0.05.
const std::vector<KeyCase> kKeyCases = {
    {"IterationLongText", {{"IterationInterval", "12345"}},
     [](C c, H h, L l) { EXPECT_EQ(c.settings.IterationInterval, 30); EXPECT_FALSE(wroteBack(h)); EXPECT_TRUE(l.contains("ControlTimer 30000")); }},
    {"IterationZero", {{"IterationInterval", "0"}},
     [](C c, H h, L) { EXPECT_EQ(c.settings.IterationInterval, 30); EXPECT_TRUE(wroteBack(h)); }},
    {"IterationHalfUp", {{"IterationInterval", "7.5"}},
     [](C c, H h, L l) { EXPECT_EQ(c.settings.IterationInterval, 8); EXPECT_FALSE(wroteBack(h)); EXPECT_TRUE(l.contains("ControlTimer 8000")); }},
    {"IterationHalfDown", {{"IterationInterval", "8.5"}}, [](C c, H, L) { EXPECT_EQ(c.settings.IterationInterval, 8); }},
    {"IterationQuoted", {{"IterationInterval", "\"12\""}},
     [](C c, H h, L) { EXPECT_EQ(c.settings.IterationInterval, 12); EXPECT_FALSE(wroteBack(h)); }},
    {"CK1610Zero", {{"CK1610SampleInterval", "0"}}, [](C c, H, L) { EXPECT_EQ(c.settings.CK1610SampleInterval, 15); }},
    {"CK1610High", {{"CK1610SampleInterval", "90"}}, [](C c, H, L) { EXPECT_EQ(c.settings.CK1610SampleInterval, 15); }},
    {"CK1610Text", {{"CK1610SampleInterval", "abc"}}, [](C c, H, L) { EXPECT_EQ(c.settings.CK1610SampleInterval, 15); }},
    {"CK1610Timer", {{"CK1610SampleInterval", "45"}, {"UseCK1610", "1"}},
     [](C, H, L l) { EXPECT_TRUE(l.contains("CK1610Timer 45000 1")); }},
    {"RainText", {{"RainCalibration", "abc"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.RainCalibration, 1); }},
    {"RainRateOne", {{"RainCalibrationRate", "1"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.RainCalibrationRate, 1); }},
    {"RainRateHigh", {{"RainCalibrationRate", "1.5"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.RainCalibrationRate, 0.1f); }},
    {"RainRateZero", {{"WaterFlowCalibrationRate", "0"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.WaterFlowCalibrationRate, 0.1f); }},
    {"BaroEmpty", {{"barocalibrationoffset", ""}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.barocalibrationoffset, 0); }},
    {"BaroText", {{"barocalibrationoffset", "abc"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.barocalibrationoffset, 0); }},
    {"BaroNegative", {{"barocalibrationoffset", "-0.35"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.barocalibrationoffset, -0.35f); }},
    {"WeightsZero", {{"SlowWeight", "0"}, {"FastWeight", "0.5"}},
     [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.SlowWeight, 10); EXPECT_FLOAT_EQ(c.settings.FastWeight, 0.5f); }},
    {"MetricWindQuoted", {{"metricWind", "\"1\""}}, [](C c, H, L) { EXPECT_EQ(c.settings.metricWind, 0); }},
    {"MetricWindKnots", {{"metricWind", "2"}}, [](C c, H, L) { EXPECT_EQ(c.settings.metricWind, 2); }},
    {"StoreRelayOneFlag", {{"StoreRelay3", "1"}},
     [](C c, H, L) { EXPECT_TRUE(c.settings.StoreRelay[2]); EXPECT_FALSE(c.settings.StoreRelayGroup[2]); }},
    {"StoreRelayTwoFlags", {{"StoreRelay3", "\"True,true\""}},
     [](C c, H, L) { EXPECT_TRUE(c.settings.StoreRelay[2]); EXPECT_TRUE(c.settings.StoreRelayGroup[2]); }},
    {"StoreRelayEmpty", {{"StoreRelay3", ""}},
     [](C c, H, L) { EXPECT_FALSE(c.settings.StoreRelay[2]); EXPECT_FALSE(c.settings.StoreRelayGroup[2]); }},
    {"Ws1Quoted", {{"VersionAfter416OrUsingV1", "\"1\""}}, [](C c, H, L) { EXPECT_TRUE(c.settings.VersionAfter416OrUsingV1); }},
    {"Ws1False", {{"VersionAfter416OrUsingV1", "False"}}, [](C c, H, L) { EXPECT_FALSE(c.settings.VersionAfter416OrUsingV1); }},
    // Beyond a 16-bit number: the conversion fails and keeps the value (0 at the first load).
    {"NorthOverflow", {{"NorthDirection", "99999"}},
     [](C c, H h, L) {
         EXPECT_EQ(c.settings.NorthDirection, 0);
         // The log entry is what sets this case apart from the next one: 400 fits a 16-bit number
         // and is turned down by the range rule, yet leaves the same 0.
         EXPECT_TRUE(h.logged("InitINIVariables sensorType=0, index=0"));
     }},
    {"NorthRange", {{"NorthDirection", "400"}}, [](C c, H, L) { EXPECT_EQ(c.settings.NorthDirection, 0); }},
    {"LegendLow", {{"LegendHeight", "20"}}, [](C c, H, L) { EXPECT_EQ(c.settings.LegendHeight, 35); }},
    {"LegendTall", {{"LegendHeight", "50"}},
     [](C c, H, L) { EXPECT_EQ(c.settings.ClientChartImageHeight.value(0), "315"); EXPECT_EQ(c.settings.ClientChartImageHeight.value(9), "945"); }},
    {"DateFieldBlanks", {{"DateFieldName", "Sample Date"}}, [](C c, H, L) { EXPECT_EQ(c.settings.DateFieldName, "SampleDate"); }},
    {"ClientProfile", {{"Client1", "192.168.1.,3"}, {"Client2", "192.168.1.5"}},
     [](C c, H, L) {
         // The text is split at the comma: the part before it is the address, here only the
         // beginning of one with its closing dot, and the part after it is the screen number. The
         // slot index is the number in the key, so Client1 fills index 1.
         EXPECT_EQ(c.settings.ClientIP[1], "192.168.1."); EXPECT_EQ(c.settings.ClientScreen[1], 3);
         // An entry without a comma is dropped as a whole; its address is not kept with a screen
         // of 0.
         EXPECT_EQ(c.settings.ClientIP[2], ""); EXPECT_EQ(c.settings.ClientScreen[2], 0);
     }},
    {"LineColors", {{"DefaultLineColors", "FF0000,00FF00"}},
     [](C c, H, L) { EXPECT_EQ(c.settings.LineColors.size(), 42); EXPECT_EQ(c.settings.LineColors[0], 0xFF0000); EXPECT_EQ(c.settings.LineColors[2], 0xFC05F3); }},
    {"LineColorOverflow", {{"DefaultLineColors", "FFFFFFFF"}},
     [](C c, H h, L) { EXPECT_EQ(c.settings.LineColors[0], 0); EXPECT_TRUE(h.logged("FromHex: FFFFFFFF ")); }},
    {"DecimalEmpty", {{"decimalCharacter", ""}}, [](C c, H, L) { EXPECT_EQ(c.settings.decimalCharacter, "."); }},
    {"DataIntervalText", {{"DataCollectionInterval", "abc"}}, [](C c, H, L) { EXPECT_EQ(c.settings.DataCollectionInterval, "5"); }},
    {"MinimumHumidityDown", {{"MinimumHumidity", "25.7"}}, [](C c, H, L) { EXPECT_EQ(c.settings.MinimumHumidity, 25); }},
    {"MinimumHumidityText", {{"MinimumHumidity", "abc"}}, [](C c, H, L) { EXPECT_EQ(c.settings.MinimumHumidity, 0); }},
    {"DiscreteSpacing", {{"DiscreteSpacing", "5"}}, [](C c, H, L) { EXPECT_FLOAT_EQ(c.settings.DiscreteSpacing, 0.05f); }},
    {"RelayDelayText", {{"RelayCommandDelay", "x"}}, [](C c, H, L) { EXPECT_EQ(c.settings.RelayCommandDelay, 1000); }},
    {"HouseCodes", {{"HouseCode", "82"}, {"HouseCode2", "91"}, {"TemperatureHouse", "Q"}},
     [](C c, H, L) {
         // House codes are stored as character numbers: 82 is R and 91 is [. A readable HouseCode
         // also overrides the stored TemperatureHouse, so Q gives way to R.
         EXPECT_EQ(c.core.gBaseCode, "R"); EXPECT_EQ(c.core.gBaseCode2, "["); EXPECT_EQ(c.settings.TemperatureHouse, "R");
         // A stored house code narrows the units of type 6 from the default 1 to 99 down to 41 to
         // 49. HouseCodeText below gets 41 too although its code cannot be read, so the range does
         // not depend on gBaseCode being filled; there Q stays as the house.
         EXPECT_EQ(c.sensors.TypeFirstUnit[6], 41); EXPECT_EQ(c.sensors.TypeLastUnit[6], 49);
         EXPECT_EQ(c.sensors.TypeFirstUnit[33], 64);
     }},
    {"HouseCodeText", {{"HouseCode", "abc"}, {"TemperatureHouse", "Q"}},
     [](C c, H, L) { EXPECT_EQ(c.core.gBaseCode, ""); EXPECT_EQ(c.settings.TemperatureHouse, "Q"); EXPECT_EQ(c.sensors.TypeFirstUnit[6], 41); }},
    {"WindCalibrationText", {{"windCalibration", "abc"}},
     [](C c, H h, L) {
         EXPECT_FLOAT_EQ(c.settings.WindCalibration, 1);
         // ASSERT rather than EXPECT, because the next line indexes the first entry and would read
         // past the end of an empty log. It also requires that this one entry is all the load
         // logs.
         ASSERT_EQ(h.log.size(), 1u);
         EXPECT_EQ(h.log[0].source, "Vorlanta");
         // The message must carry the file, section, key, stored text and the value that runs
         // instead, so that a user can find the entry to correct.
         EXPECT_TRUE(h.logged("Vorlanta.ini [Temperature] windCalibration=abc is not a number; the default 1 is used"));
     }},
    {"SqlPrefix", {{"UseSQL", "1"}, {"SQLSource", "SRV1"}, {"Database", "Vorlanta.mdb"}},
     [](C c, H, L) {
         // With UseSQL on, the provider changes and SQLSource is placed inside the prefix. Without
         // it the prefix is the QSQLITE one that the defaults test expects.
         EXPECT_EQ(c.settings.ConnectionPrefix, "Provider = QPSQL; Data Source =SRV1; Initial Catalog=");
         // The database name stays bare here, since the prefix ends in a catalog name. Without
         // UseSQL a relative name is completed to a path below the Data folder, as in
         // RelativePath.
         EXPECT_EQ(c.settings.DateDelimiter, "'"); EXPECT_EQ(c.settings.Database, "Vorlanta.mdb");
     }},
    {"DrivePath", {{"Database", "C:\\Data\\x.mdb"}}, [](C c, H, L) { EXPECT_EQ(c.settings.Database, "C:\\Data\\x.mdb"); }},
    {"SharePath", {{"Database", "\\\\server\\share\\x.mdb"}}, [](C c, H, L) { EXPECT_EQ(c.settings.Database, "\\\\server\\share\\x.mdb"); }},
    {"AbsolutePath", {{"Database", "/srv/db/x.mdb"}}, [](C c, H, L) { EXPECT_EQ(c.settings.Database, "/srv/db/x.mdb"); }},
    {"RelativePath", {{"Database", "\"logs/x.db\""}},
     [](C c, H h, L) { EXPECT_EQ(c.settings.Database, h.appPath + "/Data/logs/x.db"); }},
    {"UserLabels", {{"UserDefinedLabel1", "Soil"}},
     [](C c, H, L) { EXPECT_EQ(c.sensors.SensorTypeName[16], "Soil"); EXPECT_EQ(c.sensors.SensorTypeName[15], ""); EXPECT_EQ(c.sensors.SensorTypeName[14], "Distance"); }},
    {"HighWindAnyCase", {{"HIGH_WIND", "\"R50\""}}, [](C c, H, L) { EXPECT_EQ(c.settings.High_Wind, "R50"); }},
    {"Ck1610OwnKey", {{"QuasarCommSettings", "2400,n,8,1"}, {"CK1610CommSettings", "\"19200,n,8,1\""}},
     [](C c, H, L) { EXPECT_EQ(c.settings.QuasarCommSettings, "2400,n,8,1"); EXPECT_EQ(c.settings.CK1610CommSettings, "19200,n,8,1"); }},
    {"Ck1610FallsBackToQuasarKey", {{"QuasarCommSettings", "4800,n,8,1"}},
     [](C c, H, L) { EXPECT_EQ(c.settings.CK1610CommSettings, "4800,n,8,1"); }},
    {"IconColourRefused", {{"GUIColor", "red'><script>"}},
     [](C c, H, L) {
         // A colour that is refused is replaced by gray before the HTML is built, so the attribute
         // is still well formed.
         EXPECT_TRUE(c.settings.IconHTML.contains("color='gray'>"));
         // The stored text holds a quote that would close the attribute and a tag behind it.
         // Finding gray alone would not show that no piece of that text was copied along, so the
         // whole string is searched.
         EXPECT_FALSE(c.settings.IconHTML.contains("script"));
     }},
    {"Watchdog", {{"UseTemp05", "True"}, {"T05SampleInterval", "5"}},
     [](C c, H, L) { EXPECT_EQ(c.settings.WatchdogReload, 15); EXPECT_EQ(c.settings.WatchdogCountdown, 15); EXPECT_EQ(c.settings.WatchdogIndex, 1); }},
    {"CsvSlots", {{"UseCSV2", "1"}, {"CSVFormat2", "\"R5,6\""}},
     [](C, H, L l) { EXPECT_EQ(l.filter("CSV"), (QStringList{"DoCSVMap 1", "MapCSVFiles \"R5,6\""})); }},
    {"QuasarRegistered", {{"UseQuasar", "1"}}, [](C, H, L l) { EXPECT_TRUE(l.contains("RecordQuasarInfo")); }},
};

} // namespace

// Makes one test per row, for example Settings/KeyRules.ReadAsTheRuleSays/IterationZero, which can
// be run alone through the gtest filter. The lambda takes the row's name in place of the running
// number gtest would use, so inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Settings, KeyRules, ::testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Two loads in one fixture: the first reads the forecast keys and resolves a device to its
// database field, the second shows what is kept when the device is no longer named.
TEST_F(SettingsLoadTest, ForecastFileKeys)
{
    // A quoted 0 is read as a number and then fails the minimum of 1, so the default 30 runs.
    host.setIni(F, "Forecast", "ForecastUpdateInterval", "\"0\"");
    host.setIni(F, "Forecast", "showOnlyWebData", "true");
    host.setIni(F, "Forecast", "UseInet", "\"1\"");
    // The device name starts with a bracket, which in an INI file would open a section if it began
    // a line. The key in [Database] therefore carries a backslash before it, while the value
    // stored here does not.
    host.setIni(F, "Forecast", "LocalTemperatureDevice", "\"[5\"");
    // Only the text before the first comma is the field name, so Temp5 is what must come out.
    host.setIni(P, "Database", "\\[5", "\"Temp5,0,1\"");
    load();
    EXPECT_EQ(ctx.settings.ForecastUpdateInterval, 30);
    // The default without a key is true, so this false comes from the stored text: a lower-case
    // true does not switch this flag on.
    EXPECT_FALSE(ctx.settings.showOnlyWebData);
    // This key takes no quotes: a quoted 1 reads as false, while the plain 1 stored for the second
    // load reads as true. Flags in [Temperature] can differ, as Ws1Quoted shows.
    EXPECT_FALSE(ctx.settings.UseInet);
    EXPECT_EQ(ctx.settings.LocalTemperatureField, "Temp5");

    host.setIni(F, "Forecast", "ForecastUpdateInterval", "abc");
    host.setIni(F, "Forecast", "UseInet", "1");
    host.setIni(F, "Forecast", "LocalTemperatureDevice", "");
    // The mapping is changed together with emptying the device, so a load that still looked up the
    // old device would return Other and be noticed below.
    host.setIni(P, "Database", "\\[5", "\"Other,0,1\"");
    load();
    // Text that is no number ends at the same 30 as the 0 of the first load.
    EXPECT_EQ(ctx.settings.ForecastUpdateInterval, 30);
    EXPECT_TRUE(ctx.settings.UseInet);
    EXPECT_EQ(ctx.settings.LocalTemperatureField, "Temp5") << "kept while no device is named";
}

// Settings taken over from another plug-in's INI file count only while useNimbrix is on, a station
// is named and the host is recent enough. Three loads change these conditions step by step.
TEST_F(SettingsLoadTest, OtherWeatherPlugin)
{
    const QString N = QStringLiteral("nimbrix.ini");
    // A character number again: 87 is W, the house code expected once the plug-in is used.
    host.setIni(N, "hspi_nimbrix", "gBaseCode", "87");
    host.setIni(N, "hspi_nimbrix", "gStationID2", "\"KSEA\"");
    setTemp("AverageSites", "1");
    load();
    // The other file already holds a code, but useNimbrix is not set, so the code must stay empty.
    // The site count is 1 even then, and AverageSites is taken as stored.
    EXPECT_EQ(ctx.settings.NimbrixHouseCode, "");
    EXPECT_EQ(ctx.settings.NimbrixSiteCount, 1);
    EXPECT_TRUE(ctx.settings.AverageSites);

    setTemp("useNimbrix", "True");
    load();
    EXPECT_EQ(ctx.settings.NimbrixHouseCode, "W");
    // Only the second station is named, so 1 is a real count this time; the first slot may be
    // empty.
    EXPECT_EQ(ctx.settings.NimbrixSiteCount, 1);
    EXPECT_TRUE(ctx.settings.useNimbrix);

    // This removes the only station, so useNimbrix cannot hold although its key still says True.
    host.setIni(N, "hspi_nimbrix", "gStationID2", "");
    // Changed in the same load as the station, but it acts on a different setting: the version
    // decides over AverageSites, which was on in the first load with the same key.
    ctx.core.HostVersionNumber = 16000;
    load();
    EXPECT_FALSE(ctx.settings.useNimbrix) << "no station";
    EXPECT_FALSE(ctx.settings.AverageSites) << "host too old";
}

// A countdown may be shortened by a load but never stretched; otherwise frequent saves would keep
// pushing back the next logging or forecast run.
TEST_F(SettingsLoadTest, CountdownsAreReArmedOnlyWhenRunOutOrTooLong)
{
    setTemp("DataCollectionInterval", "15");
    host.setIni(F, "Forecast", "ForecastUpdateInterval", "60");
    load();
    // 12 lies below both intervals, 15 and 60, so neither countdown is too long until an interval
    // changes.
    ctx.core.LogCountdown = 12;
    ctx.core.ForecastCountdown = 12;
    setTemp("DataCollectionInterval", "5");
    load();
    // The interval fell to 5, and a countdown of 12 would outlast it, so it is cut to 5.
    EXPECT_EQ(ctx.core.LogCountdown, 5);
    // Still within 60, so it goes on from where it was.
    EXPECT_EQ(ctx.core.ForecastCountdown, 12);
    EXPECT_EQ(ctx.settings.ForecastUpdateInterval, 60);

    // Now the interval grows instead: 3 is within 15 and must not be lifted to it.
    ctx.core.LogCountdown = 3;
    setTemp("DataCollectionInterval", "15");
    host.setIni(F, "Forecast", "ForecastUpdateInterval", "10");
    load();
    EXPECT_EQ(ctx.core.LogCountdown, 3);
    // Left at 12 by the previous load, it now exceeds the new interval of 10 and is cut to that.
    EXPECT_EQ(ctx.core.ForecastCountdown, 10);
}

// The load compares the debug state with the one before it. The fixture's calls hold just the
// latest load's entries, which is why the same list can contain the opening after one load and
// lack it after the next.
TEST_F(SettingsLoadTest, DebugFileOpensOnlyWhenTheFlagsChange)
{
    load();
    EXPECT_FALSE(calls.contains("OpenDebugLogFile"));
    setTemp("DebugLog", "1");
    load();
    EXPECT_TRUE(calls.contains("OpenDebugLogFile"));
    // Nothing was changed in between, so the file opened by the previous load is left as it is.
    load();
    EXPECT_FALSE(calls.contains("OpenDebugLogFile"));
    setTemp("DebugLog", "0");
    // One flag goes off and the other on within the same load. What counts is whether either is
    // set, and that stays true, so there is no change to act on.
    setTemp("DebugLog2", "true");
    load();
    EXPECT_FALSE(calls.contains("OpenDebugLogFile")) << "still on through DebugLog2";
}

// A port needs both its board switched on and a port number. The three boards cover the
// combinations: Temp05 has both, Quasar only a port and CK1610 only the switch.
TEST_F(SettingsLoadTest, BoardPortsOpenOnceAndAreNeverClosed)
{
    setTemp("UseTemp05", "1");
    setTemp("Temp05CommPort", "3");
    setTemp("QuasarPort", "4");
    setTemp("UseCK1610", "1");
    load();
    // The blank in the filter text keeps other calls out and leaves the entries that name a board
    // and its port.
    EXPECT_EQ(calls.filter("open "), QStringList{"open Temp05 3"}) << "Quasar is off, CK1610 has no port";
    // The failure counters must be cleared before a port is tried; the other way round, a failure
    // of this very opening would be wiped out at once.
    EXPECT_LT(calls.indexOf("resetPortOpenFailures"), calls.indexOf("open Temp05 3"));
    EXPECT_TRUE(ctx.settings.Temp05PortOpen);
    // The port's open flag is now set from the first load and is what keeps this load from opening
    // it a second time.
    load();
    EXPECT_TRUE(calls.filter("open ").isEmpty()) << "an open port is left alone";
    // Switching the board off stops new openings but touches neither the open port nor its flag.
    setTemp("UseTemp05", "0");
    load();
    EXPECT_TRUE(ctx.settings.Temp05PortOpen) << "the load never closes a port";
}

TEST_F(SettingsLoadTest, PriorityIsRaisedAtEveryLoadUnlessNormal)
{
    load();
    // As calls cover one load only, finding the entry after two loads shows that the second raised
    // the priority again and not just the first.
    load();
    EXPECT_TRUE(calls.contains("Priority 32768"));
    setTemp("NormalPriority", "True");
    load();
    // With NormalPriority set there is no priority call of any kind, so the load does not lower a
    // priority that an earlier load has raised.
    EXPECT_TRUE(calls.filter("Priority").isEmpty());
}

// Three outcomes for a value from an earlier load: a missing key returns to its default, run-time
// state is reset, and a key that is present but fails to convert keeps what it had.
TEST_F(SettingsLoadTest, SecondLoadReplacesValuesAndKeepsFailedOnes)
{
    setTemp("GUIColor", "red");
    setTemp("LegendLeft", "60");
    load();
    ctx.settings.ShowRawData = true; // switched at run time
    ctx.sensors.SensorDiscovery = false;
    ctx.sensors.DiscoveryRunSeen = true;
    // Empties the whole section, so GUIColor has no key in the second load and must fall back to
    // gray instead of staying red.
    host.ClearIniSection("Temperature", P);
    // Stored after the section was cleared, or it would be gone as well.
    setTemp("LegendLeft", "99999"); // a number, but too large for its setting
    load();
    EXPECT_EQ(ctx.settings.GUIColor, "gray");
    // The run-time switch is not stored anywhere, so the load puts it back to off.
    EXPECT_FALSE(ctx.settings.ShowRawData);
    EXPECT_TRUE(ctx.sensors.SensorDiscovery) << "board discovery starts again";
    EXPECT_FALSE(ctx.sensors.DiscoveryRunSeen);
    // 60 is the value of the first load. The default would be 55, so the test can tell keeping the
    // old value from falling back.
    EXPECT_EQ(ctx.settings.LegendLeft, 60) << "a failed conversion keeps the previous value";
    // Keys that are simply missing are no failures; the one counted is LegendLeft.
    EXPECT_EQ(failures(), 1);
}

// When reading the key that decides over a block fails, the block is left out as a whole and its
// settings stay as they were. This is shown for the house code and for the other plug-in's file.
TEST_F(SettingsLoadTest, AFailingTestSkipsTheBlockItGuards)
{
    setTemp("HouseCode", "82");
    load();
    // ASSERT, because the rest means nothing unless the readable code has set the range first.
    ASSERT_EQ(ctx.sensors.TypeFirstUnit[6], 41);
    // The house code cannot be read: neither the code nor the unit ranges
    // may change as if it had been read.
    host.failingIniKeys << "HouseCode";
    // 7 is a marker that neither branch would produce: the load sets 41 with a house code and 1
    // without one. If it survives, the block did not run.
    ctx.sensors.TypeFirstUnit[6] = 7;
    load();
    // The code from the first load remains; an empty one would mean that the failed read was taken
    // for a missing key.
    EXPECT_EQ(ctx.core.gBaseCode, "R");
    EXPECT_EQ(ctx.sensors.TypeFirstUnit[6], 7);

    const QString N = QStringLiteral("nimbrix.ini");
    // HouseCode becomes readable again, so the second half deals with one failing key only.
    host.failingIniKeys.clear();
    setTemp("useNimbrix", "1");
    host.setIni(N, "hspi_nimbrix", "gBaseCode", "87");
    host.setIni(N, "hspi_nimbrix", "gStationID", "A");
    // Slot 2 is left empty on purpose: the count must be 2, the number of stations named, and not
    // 3, the highest slot used.
    host.setIni(N, "hspi_nimbrix", "gStationID3", "C");
    load();
    ASSERT_EQ(ctx.settings.NimbrixSiteCount, 2);
    // The stations can still be read; only the key in front of them fails.
    host.failingIniKeys << "gBaseCode";
    load();
    // Neither the count nor the code may drop to its default, which would be 1 and empty.
    EXPECT_EQ(ctx.settings.NimbrixSiteCount, 2);
    EXPECT_EQ(ctx.settings.NimbrixHouseCode, "W");
    // Only the failed read itself is counted; the skipped block adds no failures of its own.
    EXPECT_EQ(failures(), 1);
}

// Covers both ways a value might get into the log: a normal load with debug logging on, and a load
// in which reading those very keys fails and is reported.
TEST_F(SettingsLoadTest, SecretsNeverReachTheLog)
{
    host.setIni(F, "WeatherUnderground", "WUPassword", "\"hunter2-secret\"");
    host.setIni(F, "WeatherXML", "License", "LIC-0042");
    host.setIni(F, "WeatherXML", "PartnerID", "PARTNER-77");
    setTemp("DebugLog", "1");
    load();
    // Shows that the stored values really arrived in the settings. Had they not been read, the
    // search through the log would pass without proving anything.
    EXPECT_EQ(ctx.settings.UploadKeyValue[1], "hunter2-secret");
    EXPECT_EQ(ctx.settings.License, "LIC-0042");
    // Failure messages tend to quote what was being read, so each of the three keys is made to
    // fail.
    host.failingIniKeys << "WUPassword" << "License" << "PartnerID";
    load();
    // One failure per key confirms that all three error paths were taken before the log is
    // searched.
    EXPECT_EQ(failures(), 3);
    // The password is searched by its first part, so a shortened copy of it in a log line would be
    // found too.
    for (const auto &line : host.log)
        for (const char *secret : {"hunter2", "LIC-0042", "PARTNER-77"})
            EXPECT_FALSE(line.text.contains(secret)) << line.text.toStdString();
}

// A stored text is read by its key's rule. The load refuses only a text
// that is unsafe for its key or one its rule cannot read (a strict number
// that is no number, a number beyond the variable's range), and limits a
// number its rule reads outside the key's range; each is logged once per
// load with its file, section, key and value and what runs instead. What
// the rule reads is taken without a word, as the rule reads it.
TEST_F(SettingsLoadTest, RefusedAndLimitedValuesAreLoggedWithWhatRuns)
{
    // Rows are filled by position, so the order of the members must match the table. file comes
    // last and has a default, which lets rows for the main file leave it out.
    struct Bad
    {
        const char *key;
        const char *stored;
        // Compared as a whole line, not as a part, so a change to the wording of a message has to
        // be made here as well.
        const char *line; // "" for none
        // Some keys appear in several rows, and each row is to start from an ordinary value rather
        // than from the one an earlier row refused.
        const char *fine; // put back after the case
        std::function<void(const SettingsVars &, const CoreState &)> check;
        QString file = {}; // F: [Forecast] of qdzForecast.ini; else [Temperature] of Vorlanta.ini
    };
    // The same result can be reached with or without a message: CK1610SampleInterval gives 15 for
    // 90, which reads as a number out of range and is logged, and also for abc, which the rule
    // takes silently. For LineChartCenterColor, red is read as hex digits with r counting as 0, so
    // it becomes 0x0ED, or 237.
    const std::vector<Bad> cases = {
        // Unsafe for the key: refused.
        {"WeedMaxInterval", "\"-5\"", "Vorlanta.ini [Temperature] WeedMaxInterval=-5 is not a whole number of at least 1; the default 60 is used", "60",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.WeedMaxInterval, QStringLiteral("60")); }},
        {"TableFontColor", "\"notacolour\"", "Vorlanta.ini [Temperature] TableFontColor=notacolour is not a colour name or #rrggbb; the default gray is used", "gray",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.TableFontColor, QStringLiteral("gray")); }},
        {"HouseCode", "\"999\"", "Vorlanta.ini [Temperature] HouseCode=999 is not a character code from 0 to 255; the default (none) is used", "82",
         [](const SettingsVars &, const CoreState &c) { EXPECT_EQ(c.gBaseCode, QString()); }},
        {"DSPort", "/dev/ttyS0", "Vorlanta.ini [Temperature] DSPort=/dev/ttyS0 is not port names (COM1, USB2, BUS1) separated by \",\", at most one in <>; the default (none) is used", "",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.DSPort, QString()); }},
        // Read to a number outside the key's range: limited, with the value read.
        {"CK1610SampleInterval", "90", "Vorlanta.ini [Temperature] CK1610SampleInterval=90 reads as 90, not a whole number from 1 to 60; 15 is used", "5",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.CK1610SampleInterval, 15); }},
        {"RainCalibrationRate", "1.5", "Vorlanta.ini [Temperature] RainCalibrationRate=1.5 reads as 1.5, not a number above 0 and at most 1; the default 0.1 is used", "0.1",
         [](const SettingsVars &v, const CoreState &) { EXPECT_FLOAT_EQ(v.RainCalibrationRate, 0.1f); }},
        {"RainCalibration", "abc", "Vorlanta.ini [Temperature] RainCalibration=abc reads as 0, not a number above 0; the default 1 is used", "1",
         [](const SettingsVars &v, const CoreState &) { EXPECT_FLOAT_EQ(v.RainCalibration, 1); }},
        {"ForecastUpdateInterval", "-5", "qdzForecast.ini [Forecast] ForecastUpdateInterval=-5 reads as -5, not a whole number of at least 1; the default 30 is used", "30",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.ForecastUpdateInterval, 30); }, F},
        // Read by the rule, without a word.
        {"DSSampleInterval", "\"-7\"", "", "5",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.DSSampleInterval, QStringLiteral("-7")); }},
        {"DataCollectionInterval", "\"abc\"", "", "5",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.DataCollectionInterval, QStringLiteral("5")); }},
        {"CK1610SampleInterval", "abc", "", "5",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.CK1610SampleInterval, 15); }},
        {"UseSQL", "yes", "", "0", [](const SettingsVars &v, const CoreState &) { EXPECT_FALSE(v.UseSQL); }},
        {"EnableTriggers", "no", "", "True", [](const SettingsVars &v, const CoreState &) { EXPECT_FALSE(v.EnableTriggers); }},
        {"LineChartCenterColor", "\"red\"", "", "FCF8CF",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.LineChartCenterColor, QString::number(0x0ED)); }},
        {"DSPort", "COM1,,<bus1>", "", "",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.DSPort, QStringLiteral("COM1,,<BUS1>")); }},
        {"CompatibilityMode", "7",
         "CompatibilityMode=7 cannot be served here (no such header mode); pages are made as mode 0 (Internally Generated)",
         "2", [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.CompatibilityMode, 0); }},
        {"ForecastUpdateInterval", "\"abc\"", "", "30",
         [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.ForecastUpdateInterval, 30); }, F},
        {"ForecastRetry", "x", "", "0", [](const SettingsVars &v, const CoreState &) { EXPECT_EQ(v.ForecastRetry, 0); }, F},
        {"BarometerSensitivity", "steep", "", "16",
         [](const SettingsVars &v, const CoreState &) { EXPECT_FLOAT_EQ(v.BarometerSensitivity, 16); }, F},
        {"UseInet", "7", "", "0", [](const SettingsVars &v, const CoreState &) { EXPECT_FALSE(v.UseInet); }, F},
        {"MetricForecast", "metric", "", "0", [](const SettingsVars &v, const CoreState &) { EXPECT_FALSE(v.MetricForecast); }, F},
    };
    for (const Bad &b : cases) {
        // Adds the key to failures raised inside the row's check, which would otherwise show only
        // the values that differ.
        SCOPED_TRACE(b.key);
        const QString file = b.file.isEmpty() ? P : b.file;
        // The section follows from the file: each of the two files is used with one section in
        // this table.
        const QString section = file == P ? QStringLiteral("Temperature") : QStringLiteral("Forecast");
        host.SaveIniSetting(section, QLatin1String(b.key), QLatin1String(b.stored), file);
        load();
        // The equals sign keeps RainCalibration from also matching RainCalibrationRate. Comparing
        // with a one-element list proves the line is logged once, and an empty text expects no
        // line. The second CK1610SampleInterval row works because errors() holds the last load's
        // lines, not those of the row with 90.
        EXPECT_EQ(errors().filter(QLatin1String(b.key) + QLatin1Char('=')),
                  *b.line ? QStringList{QLatin1String(b.line)} : QStringList());
        b.check(ctx.settings, ctx.core);
        // Takes effect with the next row's load, so no load runs on the ordinary value before the
        // next key is changed.
        host.SaveIniSetting(section, QLatin1String(b.key), QLatin1String(b.fine), file);
    }
    // Values that fit are taken without a word.
    setTemp(QStringLiteral("DSSampleInterval"), QStringLiteral("\"7\""));
    setTemp(QStringLiteral("TableFontColor"), QStringLiteral("\"#A0B0C0\""));
    // A colour name is accepted in mixed case and kept as written, apart from its quotes.
    setTemp(QStringLiteral("TextColor"), QStringLiteral("\"DarkRed\""));
    load();
    EXPECT_EQ(ctx.settings.DSSampleInterval, QStringLiteral("7"));
    EXPECT_EQ(ctx.settings.TableFontColor, QStringLiteral("#A0B0C0"));
    EXPECT_EQ(ctx.settings.TextColor, QStringLiteral("DarkRed"));
    // The values put back by the rows above are still stored, so this load also shows that none of
    // them is reported as a failure.
    EXPECT_EQ(failures(), 0);
    // These words stand in each of the refusal messages expected above, so the filter catches a
    // refusal of a key this block does not name.
    EXPECT_TRUE(errors().filter(QStringLiteral("is not")).isEmpty()) << errors().join('\n').toStdString();
}

// A sensor left without a device code waits for the codes to change; every
// save ends in a load, and a load may free codes (a map entry deleted, a
// sensor moved): each load must send such sensors searching again.
TEST_F(SettingsLoadTest, EveryLoadCountsAsAChangeOfTheFreeCodes)
{
    // Nothing is changed between the loads, so what moves the generation can only be the load
    // itself; the first load is held to the same rule as the later ones.
    for (int n = 1; n <= 3; ++n) {
        const quint64 before = ctx.sensors.FreeCodesGeneration;
        load();
        // Only a difference is required, so a load may advance the number by more than one step.
        EXPECT_NE(ctx.sensors.FreeCodesGeneration, before) << "load " << n;
    }
}
