/*
 * Describes the settings as constant tables of rows, one table per group, and answers questions
 * about a key from its row. Small builders wrap one another to give a row its place, default,
 * reading rule and target, then its check, range, caption or suffix. rows hands out a group's
 * table and find searches the tables by file, section and key; loadDefault, runningText and
 * refusal start from find. fits judges a text by the row's check, safeAtLoad is more lenient for
 * stored text, and checkWords and refusedRunsAs say what was expected and what runs instead.
 */
#include "settings/settingskeys.h"

#include "settings/settingrules.h"
#include "settings/settingsreading.h"

#include "core/devicecode.h"
#include "core/vbconvert.h"

#include <QRegularExpression>
#include <cmath>

namespace settingskeys {

namespace {

using V = SettingsVars;
constexpr IniFile P = IniFile::Product;
constexpr IniFile F = IniFile::Forecast;
constexpr const char *Temp = "Temperature";
constexpr const char *Fc = "Forecast";
constexpr const char *Wx = "WeatherXML";

// The fallback comes last here so that rows without one can leave it out, but it stands before the
// target in KeyRow. What this builder does not set keeps the KeyRow default until a wrapper
// changes it.
constexpr KeyRow key(const char *k, IniFile f, const char *s, const char *d, Rule r, Target t, double fb = 0)
{
    return KeyRow{k, f, s, d, r, fb, t};
}
// [Temperature] of the product INI, the usual place.
constexpr KeyRow temp(const char *k, const char *d, Rule r, Target t, double fb = 0)
{
    return key(k, P, Temp, d, r, t, fb);
}
// Like the other wrappers, it takes the row by value and returns the changed copy, which lets the
// calls nest inside a constant expression. Wrappers that set different members can be nested in
// either order; where two set the same member, the outer one wins.
constexpr KeyRow checked(KeyRow r, Check c)
{
    r.check = c;
    return r;
}
// Sets the Boolean rule and the Boolean check together, so that reading and checking agree. Flags
// of another file or section, and numbered ones such as UseCSV, do not come through here and must
// name both themselves.
constexpr KeyRow flag(const char *k, bool V::*t, const char *d = "False")
{
    return checked(temp(k, d, Rule::Boolean, t), Check::Boolean);
}
constexpr KeyRow text(const char *k, QString V::*t, const char *d = "")
{
    return temp(k, d, Rule::Text, t);
}
// One row stands for n keys. keyName turns the indexes 0 to n - 1 into their names, and find tries
// each of them, so a count that is too small leaves the last keys unknown.
constexpr KeyRow family(KeyRow r, Suffix s, int n)
{
    r.suffix = s;
    r.count = n;
    return r;
}
// The replacement is the value that runs when a number lies outside the bounds. With loExclusive
// the lower bound itself is refused: RainCalibrationRate with 0, 1, true, 0.1 accepts 1, while 0
// is outside and gives way to 0.1.
constexpr KeyRow ranged(KeyRow r, double lo, double hi, bool loExclusive, double replacement)
{
    r.range = Range{lo, hi, loExclusive, replacement};
    return r;
}
// The values are one string separated by commas without blanks. fits compares the trimmed text
// with each piece as it stands, so "0, 1" would hold the piece " 1", which no text could match.
constexpr KeyRow choice(KeyRow r, const char *values)
{
    r.check = Check::Choice;
    r.choices = values;
    return r;
}
// A key the load reads in code, or only the setup screens read.
constexpr KeyRow setup(const char *k, IniFile f, const char *s, const char *d, Check c = Check::None)
{
    // The empty target means that the row fills no settings member. Rule::Text stands until readAs
    // puts the rule in its place that the reading code uses.
    KeyRow r{k, f, s, d, Rule::Text, 0, std::monostate{}};
    r.check = c;
    return r;
}
// A key read in code, with the rule the code reads it by.
constexpr KeyRow readAs(KeyRow r, Rule rule, double fallback = 0, bool whole = false)
{
    r.rule = rule;
    r.fallback = fallback;
    r.whole = whole;
    return r;
}
constexpr KeyRow captioned(KeyRow r, const char *caption)
{
    r.caption = caption;
    return r;
}
constexpr KeyRow secret(KeyRow r)
{
    r.secret = true;
    return r;
}
// Marks a missing bound. hasRange compares with exactly this value, so a very large number used in
// its place would count as a real limit and turn up in the messages.
constexpr double Inf = std::numeric_limits<double>::infinity();

// The section is spelled "settings" here and "Settings" for svrport; find compares without regard
// to case, so either spelling is found.
constexpr KeyRow kAdapter[] = {
    checked(text("AdapterType", &V::AdapterType, "DS9097U"), Check::Alnum),
    key("Latitude", IniFile::HostSettings, "settings", "", Rule::RawText, &V::Latitude),
    key("Longitude", IniFile::HostSettings, "settings", "", Rule::RawText, &V::Longitude),
};

constexpr KeyRow kSources[] = {
    flag("UseForecast", &V::UseForecast),
    flag("UseDatabase", &V::UseDatabase),
    flag("UseTemp05", &V::UseTemp05),
    flag("UseDS9097", &V::UseDS9097),
    flag("UseWeatherXMLFile", &V::UseWeatherXMLFile),
    flag("UseWeatherXMLSite", &V::UseWeatherXMLSite),
    flag("UseQuasar", &V::UseQuasar),
    flag("UseCK1610", &V::UseCK1610),
    flag("UseRelay05", &V::UseRelay05),
    checked(family(temp("UseCSV", "False", Rule::Boolean, &V::UseCSV), Suffix::Csv, 3), Check::Boolean),
    flag("UseSQL", &V::UseSQL),
    flag("AlarmingSwitches", &V::AlarmingSwitches),
};

// The defaults belong together by position. The overall width is 80 above the width in each place
// (600 and 520 up to 1500 and 1420), and the overall height is 90 above the height (300 and 210 up
// to 930 and 840). A change to one list should be matched in its partner.
constexpr KeyRow kChartLists[] = {
    temp("ClientChartAxisSize", "8, 8, 8, 8, 8, 8, 8, 8, 8, 8", Rule::List, &V::ClientChartAxisSize),
    temp("ClientChartLegendSize", "8, 8, 8, 8, 8, 8, 8, 8, 8, 8", Rule::List, &V::ClientChartLegendSize),
    temp("ClientChartAxisTitleSize", "8, 8, 8, 8, 8, 8, 8, 8, 8, 8", Rule::List, &V::ClientChartAxisTitleSize),
    temp("ClientChartUpdateTimeSize", "7, 7, 7, 7, 7, 7, 7, 7, 7, 7", Rule::List, &V::ClientChartUpdateTimeSize),
    temp("ClientChartOverallWidth", "600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500", Rule::List,
         &V::ClientChartOverallWidth),
    temp("ClientChartWidth", "520, 620, 720, 820, 920, 1020, 1120, 1220, 1320, 1420", Rule::List,
         &V::ClientChartWidth),
    temp("ClientChartOverallHeight", "300, 370, 440, 510, 580, 650, 720, 790, 860, 930", Rule::List,
         &V::ClientChartOverallHeight),
    temp("ClientChartHeight", "210, 280, 350, 420, 490, 560, 630, 700, 770, 840", Rule::List,
         &V::ClientChartHeight),
};

constexpr KeyRow kHighWind[] = {
    captioned(text("High_Wind", &V::High_Wind), "High Wind Device Code"),
    flag("ReverseColorScale", &V::ReverseColorScale),
};

constexpr KeyRow kWeatherPlugin[] = {
    flag("useNimbrix", &V::useNimbrix),
};

constexpr KeyRow kAveraging[] = {
    flag("AverageSites", &V::AverageSites),
};

constexpr KeyRow kLocation[] = {
    captioned(text("TemperatureDeviceLocation", &V::TemperatureDeviceLocation, "Temperature"), "Default Device Location for New Sensors"),
};

constexpr KeyRow kCsvFormats[] = {
    family(temp("CSVFormat", "", Rule::RawText, &V::CSVFormat), Suffix::Csv, 3),
};

// A missing key and a refused text can run differently. CK1610SampleInterval runs as 5 when it is
// missing, since that default lies within 1 to 60, but as 15 when the text is no number or lies
// outside, such as "61".
constexpr KeyRow kIntervals[] = {
    checked(family(temp("csvDelete", "False", Rule::Boolean, &V::csvDelete), Suffix::Csv, 3), Check::Boolean),
    checked(temp("DataCollectionInterval", "5", Rule::NumericTextOr, &V::DataCollectionInterval), Check::WholeAtLeastOne),
    checked(temp("QuasarSampleInterval", "5", Rule::NumberOr, &V::QuasarSampleInterval, 5), Check::WholeAtLeastOne),
    checked(ranged(temp("CK1610SampleInterval", "5", Rule::NumberOr, &V::CK1610SampleInterval, 15), 1, 60, false, 15),
            Check::WholeInRange),
    checked(text("DSSampleInterval", &V::DSSampleInterval, "5"), Check::WholeList),
    checked(text("SQLSource", &V::SQLSource), Check::SqlSource),
    checked(text("WeedFirstDays", &V::WeedFirstDays, "30"), Check::WholeDays),
    checked(text("WeedLastDays", &V::WeedLastDays, "180"), Check::WholeDays),
    checked(text("WeedMaxInterval", &V::WeedMaxInterval, "60"), Check::WholeDays),
};

// A missing key gives 5, a text that is no number gives 100.
constexpr KeyRow kWindThreshold[] = {
    captioned(checked(temp("WindOnThreshold", "5", Rule::NumberOr, &V::WindOnThreshold, 100), Check::Number), "Wind ON Threshold"),
};

constexpr KeyRow kForecastSites[] = {
    captioned(key("myACCID", F, Fc, DefaultMyACCID, Rule::Text, &V::myACCID), "NWS Site ID (ICAO)"),
    captioned(checked(key("RadarURL", F, Fc, DefaultRadarURL, Rule::Text, &V::RadarURL), Check::WebAddress), "Radar URL"),
    captioned(checked(key("BigRadarURL", F, Fc, DefaultBigRadarURL, Rule::Text, &V::BigRadarURL), Check::WebAddress), "Alt Radar URL"),
    key("ForecastSite", F, Fc, DefaultForecastSite, Rule::Text, &V::ForecastSite),
    key("ObservationSite", F, Fc, DefaultObservationSite, Rule::Text, &V::ObservationSite),
    key("UploadSite", F, "WeatherUnderground", DefaultUploadSite, Rule::Text, &V::UploadSite),
};

// The ranged factors exclude 0: a calibration of 0 or below gives way to 1, and a rate must lie
// above 0 and at most at 1, else 0.1 runs. The barometer rows have no range, so a negative offset
// or slope passes their check.
constexpr KeyRow kCalibrations[] = {
    captioned(checked(temp("barocalibrationoffset", "0", Rule::SingleOr, &V::barocalibrationoffset, 0), Check::Number), "Barometer Offset"),
    captioned(checked(temp("barocalibrationslope", "1", Rule::SingleOr, &V::barocalibrationslope, 1), Check::Number), "Barometer Slope"),
    captioned(checked(temp("windCalibration", "1", Rule::StrictNumber, &V::WindCalibration), Check::Number), "Wind Speed Calibration"),
    checked(ranged(temp("RainCalibration", "1", Rule::LeadingNumber, &V::RainCalibration), 0, Inf, true, 1), Check::Number),
    checked(ranged(temp("RainCalibrationRate", "0.1", Rule::LeadingNumber, &V::RainCalibrationRate), 0, 1, true, 0.1), Check::Number),
    checked(ranged(temp("WaterFlowCalibration", "1", Rule::LeadingNumber, &V::WaterFlowCalibration), 0, Inf, true, 1), Check::Number),
    checked(ranged(temp("WaterFlowCalibrationRate", "0.1", Rule::LeadingNumber, &V::WaterFlowCalibrationRate), 0, 1,
           true, 0.1), Check::Number),
    checked(ranged(temp("WattCalibration", "1", Rule::LeadingNumber, &V::WattCalibration), 0, Inf, true, 1), Check::Number),
    checked(ranged(temp("WattCalibrationRate", "0.1", Rule::LeadingNumber, &V::WattCalibrationRate), 0, 1, true, 0.1), Check::Number),
    flag("HumidityCal", &V::HumidityCal),
};

constexpr KeyRow kBoardPorts[] = {
    checked(text("Temp05CommPort", &V::Temp05CommPort), Check::BoardPort),
    text("CommSettings", &V::CommSettings, "9600,n,8,1"),
    checked(text("QuasarPort", &V::QuasarPort), Check::BoardPort),
    text("QuasarCommSettings", &V::QuasarCommSettings, "2400,n,8,1"),
    checked(text("CK1610Port", &V::CK1610Port), Check::BoardPort),
};

constexpr KeyRow kBoardInterval[] = {
    checked(text("T05SampleInterval", &V::T05SampleInterval, "5"), Check::WholeAtLeastOne),
};

// For LegendHeight the lower bound, default, fallback and replacement are all 35, so "20" and
// "abc" both run as 35. LegendLeft has no range and takes any number that numberFits accepts.
constexpr KeyRow kDisplay1[] = {
    flag("UseHTML", &V::UseHTML),
    captioned(checked(ranged(temp("NorthDirection", "0", Rule::NumberOr, &V::NorthDirection, 0), 0, 360, false, 0), Check::Number), "DS9x9x North Direction Index"),
    captioned(checked(ranged(temp("LegendHeight", "35", Rule::NumberOr, &V::LegendHeight, 35), 35, Inf, false, 35), Check::Number), "Inner Chart Vertical Start"),
    captioned(checked(temp("LegendLeft", "55", Rule::NumberOr, &V::LegendLeft, 55), Check::Number), "Inner Chart Horizontal Start"),
};

// metricWind is no flag row although its default is "False": it is read by a number rule and
// carries no Boolean check. RelayCommandDelay runs as 250 when missing and as 1000 when its text
// is no number.
constexpr KeyRow kFlags[] = {
    flag("RetainSettingByClient", &V::RetainSettingByClient),
    flag("forceHumidityScale", &V::forceHumidityScale),
    flag("ShowRawData", &V::ShowRawData),
    checked(temp("RelayCommandDelay", "250", Rule::NumberOr, &V::RelayCommandDelay, 1000), Check::Number),
    flag("OnlyTemperatureIcon", &V::OnlyTemperatureIcon),
    captioned(checked(text("iconPixels", &V::iconPixels, "16"), Check::Number), "Number of Pixels for Icon"),
    flag("showTemperatureDataPoints", &V::showTemperatureDataPoints),
    flag("ConnectDots", &V::ConnectDots),
    flag("LimitHumidity", &V::LimitHumidity),
    flag("IncludeHumidity35", &V::IncludeHumidity35),
    flag("alwaysShowGraph", &V::alwaysShowGraph, "True"),
    flag("ExcludeLinks", &V::ExcludeLinks),
    flag("metricInTemp", &V::metricInTemp),
    flag("metricTemp", &V::metricTemp),
    flag("metricBaro", &V::metricBaro),
    flag("metricRain", &V::metricRain),
    temp("metricWind", "False", Rule::LeadingNumberRaw, &V::metricWind),
    flag("ReverseWind", &V::ReverseWind),
    flag("EnableTriggers", &V::EnableTriggers, "true"),
    flag("VersionAfter416OrUsingV1", &V::VersionAfter416OrUsingV1, "True"),
    flag("DebugLog", &V::DebugLog),
    flag("DebugLog2", &V::DebugLog2),
};

constexpr KeyRow kFlags2[] = {
    flag("Temp05Version5", &V::Temp05Version5, "True"),
    flag("usePreviousOnBadReadings", &V::usePreviousOnBadReadings),
};

constexpr KeyRow kOneWirePorts[] = {
    checked(temp("DSPort", "", Rule::TextUpper, &V::DSPort), Check::PortList),
};

constexpr KeyRow kNames1[] = {
    captioned(text("TemperatureFieldPrefix", &V::TemperatureFieldPrefix, "R"), "Default Field Prefix"),
};

// High_Wind is read once more under another spelling: the host matches keys
// without regard to case, so both name the same entry.
constexpr KeyRow kNames2[] = {
    checked(text("Version_Id", &V::Version_Id), Check::DeviceCode),
    text("high_wind", &V::High_Wind),
    family(temp("UserDefinedLabel", "", Rule::Text, &V::UserDefinedLabel), Suffix::Index0, 4),
};

// DiscreteSpacing has the default "2" but the fallback 0.02: the text is a percentage and the
// fallback already the fraction. refusedRunsAs does not list PercentOr, so for this row it gives
// the default text "2", in the unit the user types.
constexpr KeyRow kNames3[] = {
    family(temp("CSVFilename", "", Rule::Text, &V::CSVFilename), Suffix::Csv, 3),
    checked(family(temp("CSVSampleInterval", "5", Rule::Text, &V::CSVSampleInterval), Suffix::Csv, 3), Check::WholeAtLeastOne),
    captioned(temp("DateFieldName", "SampleDate", Rule::TextNoBlanks, &V::DateFieldName), "Date Field Name"),
    captioned(checked(temp("LineChartBorderColor", "D0D0D0", Rule::HexColorText, &V::LineChartBorderColor), Check::HexColour), "Border RGB Color"),
    captioned(checked(temp("LineChartCenterColor", "FCF8CF", Rule::HexColorText, &V::LineChartCenterColor), Check::HexColour), "Center RGB Color"),
    captioned(text("Database", &V::Database, "Vorlanta.mdb"), "Sensor Database"),
    captioned(checked(temp("SymbolSizeL", "2", Rule::LeadingNumber, &V::SymbolSizeL), Check::Number), "Symbol Size Left"),
    captioned(checked(temp("SymbolSizeR", "5", Rule::LeadingNumber, &V::SymbolSizeR), Check::Number), "Symbol Size Right"),
    captioned(checked(temp("SymbolDeltaL", "2", Rule::LeadingNumber, &V::SymbolDeltaL), Check::Number), "Symbol Delta Left"),
    captioned(checked(temp("SymbolDeltaR", "2", Rule::LeadingNumber, &V::SymbolDeltaR), Check::Number), "Symbol Delta Right"),
    captioned(checked(temp("DiscreteSpacing", "2", Rule::PercentOr, &V::DiscreteSpacing, 0.02), Check::Number), "DiscreteSpacing"),
    captioned(checked(temp("RefreshImageRate", "1", Rule::NumberOr, &V::RefreshImageRate, 1), Check::Number), "Refresh Images After Every"),
    captioned(checked(temp("LineWidthTemperature", "1", Rule::NumberOr, &V::LineWidthTemperature, 1), Check::Number), "Width of Temperature Lines"),
    captioned(checked(temp("LineWidthOther", "1", Rule::NumberOr, &V::LineWidthOther, 1), Check::Number), "Width of Other Lines"),
    text("Server", &V::Server, "localhost"),
    key("svrport", IniFile::HostSettings, "Settings", "81", Rule::Text, &V::svrport),
};

constexpr KeyRow kNames4[] = {
    text("WDTString", &V::WDTString),
    checked(temp("decimalCharacter", ".", Rule::TextDotIfEmpty, &V::decimalCharacter), Check::Plain),
    captioned(checked(temp("SignificantDigits", "1", Rule::NumberOr, &V::SignificantDigits, 1), Check::Number), "Significant Digits for Temperature Displays"),
};

// The empty defaults are no numbers, so runningDefault gives the fallbacks: 10 for SlowWeight, 1
// for FastWeight and 0 for DS9097SwitchInterval. The two ForecastVD families run from 0 to 16 and
// are kept in the product INI, while DatabaseName and ForecastTable are in the forecast INI under
// a section of the same name.
constexpr KeyRow kNames5[] = {
    captioned(checked(temp("SlowWeight", "", Rule::WeightOr, &V::SlowWeight, 10), Check::NumberOrEmpty), "Slow Weight"),
    captioned(checked(temp("FastWeight", "", Rule::WeightOr, &V::FastWeight, 1), Check::NumberOrEmpty), "Fast Weight"),
    checked(temp("DS9097SwitchInterval", "", Rule::NumberOr, &V::DS9097SwitchInterval, 0), Check::NumberOrEmpty),
    flag("DisableWindow", &V::DisableWindow),
    captioned(text("TemperatureTable", &V::TemperatureTable, "Temperature"), "Sensor Table"),
    captioned(key("DatabaseName", F, Fc, "Vorlanta.mdb", Rule::Text, &V::DatabaseName), "Forecast Database"),
    captioned(key("ForecastTable", F, Fc, "Forecast", Rule::Text, &V::ForecastTable), "Forecast Table"),
    checked(family(key("ForecastVD", P, Fc, "False", Rule::Boolean, &V::ForecastVD), Suffix::Index0, 17), Check::Boolean),
    checked(family(key("ForecastVDCode", P, Fc, "", Rule::Text, &V::ForecastVDCode), Suffix::Index0, 17), Check::DeviceCode),
};

// A missing key gives 20, a text that is no number 0.
constexpr KeyRow kNames6[] = {
    checked(temp("MinimumHumidity", "20", Rule::FloorOr, &V::MinimumHumidity, 0), Check::Number),
};

// UseInet is a choice of "0" and "1" and not a flag, so "True" is refused for it. showOnlyWebData
// is read negated: the stored "False" sets its member to true, which matters when the default or
// the member's use is changed.
constexpr KeyRow kForecastPage[] = {
    captioned(key("City", F, Fc, DefaultCity, Rule::Text, &V::City), "City"),
    choice(key("UseInet", F, Fc, "0", Rule::RawIsOne, &V::UseInet), "0,1"),
    checked(key("MetricForecast", F, Fc, "False", Rule::Boolean, &V::MetricForecast), Check::Boolean),
    checked(key("showOnlyWebData", F, Fc, "False", Rule::BooleanNegated, &V::showOnlyWebData), Check::Boolean),
    checked(key("excludeCredits", F, Fc, "False", Rule::Boolean, &V::excludeCredits), Check::Boolean),
    checked(key("LocalTemperatureDevice", F, Fc, "", Rule::Text, &V::LocalTemperatureDevice), Check::DeviceCode),
    checked(key("LocalRainDevice", F, Fc, "", Rule::Text, &V::LocalRainDevice), Check::DeviceCode),
    checked(key("LocalWindDevice", F, Fc, "", Rule::Text, &V::LocalWindDevice), Check::DeviceCode),
    checked(key("LocalBarometerDevice", F, Fc, "", Rule::Text, &V::LocalBarometerDevice), Check::DeviceCode),
    checked(key("LocalHumidityDevice", F, Fc, "", Rule::Text, &V::LocalHumidityDevice), Check::DeviceCode),
    checked(key("LocalHumidityDevice2", F, Fc, "", Rule::Text, &V::LocalHumidityDevice2), Check::DeviceCode),
    captioned(checked(key("BarometerSensitivity", F, Fc, "16", Rule::SingleOr, &V::BarometerSensitivity, 16), Check::Number), "Barometer"),
};

// The default "False" of CompatibilityMode is not among its choices; it passes because fits also
// accepts a choice row's default text.
constexpr KeyRow kDisplay2[] = {
    choice(temp("CompatibilityMode", "False", Rule::LeadingNumber, &V::CompatibilityMode), "0,1,2"),
    captioned(checked(text("GUIColor", &V::GUIColor, "gray"), Check::Colour), "Text Color"),
    captioned(checked(text("bca", &V::bca, "#000000"), Check::Colour), "Background"),
    captioned(checked(text("TextColor", &V::TextColor, "gray"), Check::Colour), "Text Font Color"),
    captioned(checked(text("TextColorSize", &V::TextColorSize), Check::NumberOrEmpty), "Text Font Size"),
    captioned(checked(text("TableFontColor", &V::TableFontColor, "gray"), Check::Colour), "Table Font Color"),
    captioned(checked(text("TableFontColorSize", &V::TableFontColorSize), Check::NumberOrEmpty), "Table Font Size"),
    captioned(checked(text("ForecastHighColor", &V::ForecastHighColor, "Red"), Check::Colour), "Forecast High Color"),
    captioned(checked(text("ForecastLowColor", &V::ForecastLowColor, "Black"), Check::Colour), "Forecast Low Color"),
    captioned(text("StyleSheet", &V::StyleSheet, "StyleNoBody.css"), "Style Sheet"),
    flag("ShowOnlyDeviceName", &V::ShowOnlyDeviceName),
    flag("excludeHeaderAndFooter", &V::excludeHeaderAndFooter),
    flag("AllowLocalHostForTouchscreen", &V::AllowLocalHostForTouchscreen, "false"),
    captioned(checked(temp("MaxVerticalPixels", "16", Rule::StrictNumber, &V::MaxVerticalPixels), Check::Number), "Max Vertical Pixels"),
    captioned(text("GraphColorBase", &V::GraphColorBase, "motion/TEMP"), "Graph Color Base"),
};

// Keys the load reads in code (their defaults are read from here) or that
// only the setup screens show.
constexpr KeyRow kSetup[] = {
    readAs(ranged(setup("IterationInterval", P, Temp, "60", Check::WholeInRange), 1, 30, false, 30), Rule::IntervalText,
           30, true),
    // Not a number, "0" (and so any interval below 1) gives 30.
    readAs(ranged(setup("ForecastUpdateInterval", F, Fc, "30", Check::WholeAtLeastOne), 1, Inf, false, 30),
           Rule::NumberOr, 30, true),
    readAs(setup("ForecastRetry", F, Fc, "0", Check::Number), Rule::LeadingNumber, 0, true),
    readAs(setup("NormalPriority", P, Temp, "False", Check::Boolean), Rule::Boolean),
    readAs(setup("InMenu", P, Temp, "True", Check::Boolean), Rule::Boolean),
    family(setup("StoreRelay", P, Temp, "False,False"), Suffix::Index1, 8),
    setup("Temp05Version", P, Temp, ""),
    captioned(setup("TemperatureHouse", P, Temp, "R", Check::HouseCode), "Default House Code for New Sensors"),
    captioned(readAs(setup("RainSensitivity", F, Fc, "16", Check::Number), Rule::SingleOr, 16), "Rain Rate"),
    captioned(readAs(setup("HumiditySensitivity", F, Fc, "16", Check::Number), Rule::SingleOr, 16), "Humidity"),
    captioned(setup("DisplayOrder", P, Temp, "RCur", Check::Plain), "Device Display Order"),
    checked(family(readAs(setup("ForecastChart", P, Fc, "False"), Rule::Boolean), Suffix::Index0, 17), Check::Boolean),
};

// The secret rows keep the typed text out of the message that refusal builds; the key name still
// appears there.
constexpr KeyRow kWeatherXML[] = {
    key("CodeArea", F, Wx, "", Rule::RawText, &V::CodeArea),
    secret(key("PartnerID", F, Wx, "", Rule::RawText, &V::PartnerID)),
    secret(key("License", F, Wx, "", Rule::RawText, &V::License)),
    key("Units", F, Wx, "s", Rule::RawText, &V::Units),
};

} // namespace

QString fileName(IniFile file)
{
    // With no default branch a compiler can warn when a new enumerator has no case. The empty name
    // after the switch matches no real file in find.
    switch (file) {
    case IniFile::Product: return QString::fromLatin1(ProductIni);
    case IniFile::Forecast: return QString::fromLatin1(ForecastIni);
    case IniFile::ControlSystems: return QString::fromLatin1(ControlSystemsIni);
    case IniFile::Nimbrix: return QString::fromLatin1(NimbrixIni);
    case IniFile::HostSettings: return QString::fromLatin1(HostSettingsIni);
    }
    return QString();
}

// The spans point into constant tables that live as long as the program, which is why find can
// return a pointer to a row. A new table is out of reach for find until its group has a case here.
std::span<const KeyRow> rows(Group group)
{
    switch (group) {
    case Group::Adapter: return kAdapter;
    case Group::Sources: return kSources;
    case Group::ChartLists: return kChartLists;
    case Group::HighWind: return kHighWind;
    case Group::WeatherPlugin: return kWeatherPlugin;
    case Group::Averaging: return kAveraging;
    case Group::Location: return kLocation;
    case Group::CsvFormats: return kCsvFormats;
    case Group::Intervals: return kIntervals;
    case Group::WindThreshold: return kWindThreshold;
    case Group::ForecastSites: return kForecastSites;
    case Group::Calibrations: return kCalibrations;
    case Group::BoardPorts: return kBoardPorts;
    case Group::BoardInterval: return kBoardInterval;
    case Group::Display1: return kDisplay1;
    case Group::Flags: return kFlags;
    case Group::Flags2: return kFlags2;
    case Group::OneWirePorts: return kOneWirePorts;
    case Group::Names1: return kNames1;
    case Group::Names2: return kNames2;
    case Group::Names3: return kNames3;
    case Group::Names4: return kNames4;
    case Group::Names5: return kNames5;
    case Group::Names6: return kNames6;
    case Group::ForecastPage: return kForecastPage;
    case Group::Display2: return kDisplay2;
    case Group::WeatherXML: return kWeatherXML;
    case Group::Setup: return kSetup;
    }
    return {};
}

// The index starts at 0 for every suffix, whatever number the key shows. Csv gives CSVFormat,
// CSVFormat2, CSVFormat3 for 0 to 2; Index0 gives ForecastVD0 for 0; Index1 gives StoreRelay1 for
// 0.
QString keyName(const KeyRow &row, int index)
{
    const QString stem = QString::fromLatin1(row.key);
    switch (row.suffix) {
    case Suffix::None: return stem;
    case Suffix::Csv: return index == 0 ? stem : stem + QString::number(index + 1);
    case Suffix::Index0: return stem + QString::number(index);
    case Suffix::Index1: return stem + QString::number(index + 1);
    }
    return stem;
}

namespace {


bool hasRange(const Range &r)
{
    // One finite bound is enough to make a range, as with 35 and no upper limit for LegendHeight.
    return r.lo != -Inf || r.hi != Inf;
}

// A number rule's default text that is no number runs as its fallback; a
// default outside the row's range runs as the range's replacement.
QString runningDefault(const KeyRow &row)
{
    const QString def = QString::fromLatin1(row.def);
    bool ok = false;
    const double v = def.toDouble(&ok);
    // IterationInterval has the default "60" and the range 1 to 30, so a missing key runs as its
    // replacement, 30. This test comes before the rules, so the range wins over the fallback.
    if (ok && hasRange(row.range) && outside(row.range, v))
        return QString::number(row.range.replacement);
    switch (row.rule) {
    case Rule::NumberOr:
    case Rule::FloorOr:
    case Rule::SingleOr:
    case Rule::WeightOr:
        // A weight of 0 counts as unusable and gives way to the fallback; for the other three
        // rules a default of 0 stands.
        return ok && !(row.rule == Rule::WeightOr && v == 0) ? def : QString::number(row.fallback);
    default:
        return def;
    }
}

// A number as the number rules read one: ".01", "+1", "1." and "1e-3"
// are numbers too.
bool numberFits(const KeyRow &row, const QString &t, bool whole)
{
    // CDbl can throw a VbError, so it is called only on text that IsNumeric has accepted.
    if (!IsNumeric(t))
        return false;
    const double v = CDbl(t);
    // Whole is judged by value and not by spelling: "5.0" passes, "5.5" does not. The limit of 1e9
    // holds for rows without a range too and keeps accepted numbers within a 32-bit integer.
    return (!whole || v == std::trunc(v)) && std::fabs(v) < 1e9 && !outside(row.range, v);
}

// Ignores case, unlike the helper of the same name in the setting rules: "TRUE", "com3" and
// lower-case hexadecimal digits pass. The whole text must match here too.
bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)),
                              QRegularExpression::CaseInsensitiveOption)
        .match(text)
        .hasMatch();
}

QString number(double v)
{
    // The default format has six significant digits: 0.1 stays "0.1", but a bound of 1000000 would
    // read "1e+06" in a message.
    return QString::number(v);
}

// Each phrase begins with a blank because checkWords appends it to "a number" or "a whole number".
// The open-ended forms are dealt with first so that an infinite bound is never printed: 0
// exclusive without an upper limit gives " above 0", and 0 to 360 gives " from 0 to 360".
QString rangeWords(const Range &r)
{
    if (!hasRange(r))
        return QString();
    if (r.hi == Inf)
        return (r.loExclusive ? QStringLiteral(" above ") : QStringLiteral(" of at least ")) + number(r.lo);
    if (r.lo == -Inf)
        return QStringLiteral(" of at most ") + number(r.hi);
    return r.loExclusive ? QStringLiteral(" above %1 and at most %2").arg(number(r.lo), number(r.hi))
                         : QStringLiteral(" from %1 to %2").arg(number(r.lo), number(r.hi));
}

} // namespace

// Most checks look at the trimmed text, so blanks around a value do no harm. An empty text passes
// some checks and fails others: Boolean takes it, Number does not.
bool fits(const KeyRow &row, const QString &text)
{
    const QString t = text.trimmed();
    switch (row.check) {
    case Check::None: return true;
    case Check::Boolean: return t.isEmpty() || matches(t, "true|false|1|0");
    case Check::Number: return numberFits(row, t, false);
    case Check::NumberOrEmpty: return t.isEmpty() || numberFits(row, t, false);
    case Check::WholeAtLeastOne:
    case Check::WholeDays: return settingrules::isWholeAtLeastOne(t);
    case Check::WholeInRange: return numberFits(row, t, true);
    case Check::WholeList: return settingrules::isWholeList(t);
    case Check::Colour: return settingrules::isColourText(t);
    case Check::HexColour: return matches(t, "[0-9A-F]{6}");
    case Check::HouseCode: return settingrules::isHouseCodeLetter(t);
    case Check::Choice:
        // The choices are compared exactly, the default text without regard to case.
        return QString::fromLatin1(row.choices).split(QLatin1Char(',')).contains(t)
               || t.compare(QLatin1String(row.def), Qt::CaseInsensitive) == 0;
    case Check::BoardPort: return t.isEmpty() || matches(t, "(COM)?\\d{1,3}");
    // Stricter than safeAtLoad, which does not count the default ports: a newly entered list may
    // bracket one port, while a stored list with two still loads.
    case Check::PortList: return settingrules::isPortList(t) && settingrules::defaultPorts(t) <= 1;
    case Check::Alnum: return matches(t, "[A-Za-z0-9]*");
    // Uses the untrimmed text, since trimming would take away a tab or line break at either end
    // before isPlainText could see it.
    case Check::Plain: return settingrules::isPlainText(text) && !text.contains(QLatin1Char('"'));
    case Check::DeviceCode: return t.isEmpty() || IsValidDeviceCode(t);
    case Check::WebAddress: return settingrules::isWebAddress(text);
    case Check::SqlSource:
        // A user and a port are optional around a server name or an absolute path. A colon can
        // only introduce one to five digits at the end, so "me@server:3306" passes and
        // "me:word@server" does not.
        return t.isEmpty() || matches(t, "([A-Za-z0-9_.-]+@)?([A-Za-z0-9.-]+|/[A-Za-z0-9_./-]*)(:\\d{1,5})?");
    }
    return false;
}

// An upper bound is always inclusive; the lower one depends on loExclusive. For 0 to 1 with an
// exclusive start, 0 is outside and 1 is inside. With infinite bounds no finite number is outside.
bool outside(const Range &r, double v)
{
    return v > r.hi || (r.loExclusive ? v <= r.lo : v < r.lo);
}

bool safeAtLoad(const KeyRow &row, const QString &text)
{
    // Control characters are refused whatever the row's check, even where fits would accept any
    // text.
    if (!settingrules::isPlainText(text))
        return false;
    switch (row.check) {
    case Check::PortList:   // the 1-Wire ports are opened by them (a stored list may name two defaults)
        return settingrules::isPortList(text.trimmed());
    case Check::WholeDays:  // fewer days would thin or delete stored records
    case Check::Colour:     // the colours go into page markup
    case Check::HouseCode:  // the house of new devices
    case Check::BoardPort:  // a serial device is opened by it
    case Check::Alnum:
    case Check::Plain:
    case Check::DeviceCode:
    case Check::WebAddress: // fetched, and put into pages
    case Check::SqlSource:  // the database connection
        return fits(row, text);
    default:
        // Other checks are not enforced on stored text. "abc" for WindOnThreshold passes here, and
        // its reading rule then supplies the fallback.
        return true;
    }
}

// The words complete the "(not ...)" part of a refusal, so each is a noun phrase without a full
// stop. They must be kept in step with the branches of fits, or users are told a rule that is not
// the one applied.
QString checkWords(const KeyRow &row)
{
    switch (row.check) {
    case Check::None: return QString();
    case Check::Boolean: return QStringLiteral("True, False, 1 or 0");
    case Check::Number: return QStringLiteral("a number") + rangeWords(row.range);
    case Check::NumberOrEmpty: return QStringLiteral("a number") + rangeWords(row.range) + QStringLiteral(" or empty");
    case Check::WholeAtLeastOne:
    case Check::WholeDays: return QStringLiteral("a whole number of at least 1");
    case Check::WholeInRange: return QStringLiteral("a whole number") + rangeWords(row.range);
    case Check::WholeList: return QStringLiteral("whole numbers of at least 1, one per port");
    case Check::Colour: return QStringLiteral("a colour name or #rrggbb");
    case Check::HexColour: return QStringLiteral("six hexadecimal digits (rrggbb)");
    case Check::HouseCode: return QStringLiteral("one house code character (no digit, blank, quote or comma)");
    case Check::Choice:
        return QStringLiteral("one of ") + QString::fromLatin1(row.choices).split(QLatin1Char(',')).join(QStringLiteral(", "));
    case Check::BoardPort: return QStringLiteral("a port number or COMn, or empty");
    case Check::PortList: return QStringLiteral("port names (COM1, USB2, BUS1) separated by \",\", at most one in <>");
    case Check::Alnum: return QStringLiteral("letters and digits");
    case Check::Plain: return QStringLiteral("text without control characters or double quotes");
    case Check::DeviceCode: return QStringLiteral("a device code (house code and unit) or empty");
    case Check::WebAddress: return QStringLiteral("an http or https address or empty");
    case Check::SqlSource: return QStringLiteral("a server, user@server or /socket path with an optional :port, or empty");
    }
    return QString();
}

// Tells what runs after a refused text, which need not be what runs for a missing key. The range's
// replacement goes before the rule's fallback; RelayCommandDelay has no range and gives 1000 here,
// whereas runningDefault gives 250.
QString refusedRunsAs(const KeyRow &row)
{
    if (hasRange(row.range))
        return number(row.range.replacement);
    switch (row.rule) {
    case Rule::NumberOr:
    case Rule::SingleOr:
    case Rule::FloorOr:
    case Rule::WeightOr:
        return number(row.fallback);
    default:
        return runningDefault(row);
    }
}

const KeyRow *find(const QString &file, const QString &section, const QString &key)
{
    const auto same = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // The loop ends with Setup, so that group must stay the last enumerator; one added after it
    // would not be searched. Where two rows name the same key, as High_Wind and high_wind do, the
    // row of the earlier group is returned.
    for (int g = 0; g <= int(Group::Setup); ++g) {
        for (const KeyRow &row : rows(Group(g))) {
            // File and section are compared first, so that key names are built only for rows that
            // can still match.
            if (!same(fileName(row.file), file) || !same(QLatin1String(row.section), section))
                continue;
            for (int i = 0; i < row.count; ++i) {
                if (same(keyName(row, i), key))
                    return &row;
            }
        }
    }
    return nullptr;
}

// No value means that no row knows the key, which differs from a known key whose default is empty
// text.
std::optional<QString> loadDefault(const QString &file, const QString &section, const QString &key)
{
    if (const KeyRow *row = find(file, section, key))
        return runningDefault(*row);
    return std::nullopt;
}

// The caller's fallback counts only for a key without a row. For a known key that is not stored,
// the row's running default is used and the fallback ignored; a stored but empty text still counts
// as stored and goes through shownText.
QString runningText(const QString &file, const QString &section, const QString &key,
                    const std::optional<QString> &stored, const QString &fallback)
{
    const KeyRow *row = find(file, section, key);
    if (!row)
        return stored.value_or(fallback);
    if (!stored)
        return runningDefault(*row);
    return shownText(*row, *stored);
}

// An empty result means that the text is accepted. NorthDirection with "400" gives "NorthDirection
// 400 (not a number from 0 to 360)".
QString refusal(const QString &file, const QString &section, const QString &key, const QString &text)
{
    const KeyRow *row = find(file, section, key);
    QString words;
    if (row && !fits(*row, text))
        words = checkWords(*row);
    else if (!settingrules::isPlainText(text) || text.contains(QLatin1Char('"')))
        words = QStringLiteral("text without control characters or double quotes");
    else
        return QString();
    // A secret key is named, never what was typed for it.
    const QString shown = row && row->secret ? key : key + QLatin1Char(' ') + text;
    return shown + QStringLiteral(" (not ") + words + QLatin1Char(')');
}

} // namespace settingskeys
