// The settings of the setup window's tabs: control, file, section, key,
// load rule and saved form, in the order of loading and saving
// (setupcatalog.h says why the order is what it is). Defaults and checks
// are the settings catalogue's (settings/settingskeys.h).
#include "ui/setup/setupcatalog.h"

#include "settings/settingskeys.h"

namespace {

using R = LoadRule;
using S = SaveForm;

// Collects the table's rows in call order, which is also the order of loading and of the save
// plan, so moving a call moves both. The short forms below fill in the file, section and rule pair
// of the common cases.
struct Builder
{
    QList<SettingSpec> list;

    void add(const QString &control, const char *file, const char *section, const QString &readKey,
             const QString &writeKey, R load, S save)
    {
        SettingSpec s;
        s.control = control;
        s.file = QLatin1String(file);
        s.section = QLatin1String(section);
        s.readKey = readKey;
        s.writeKey = writeKey;
        s.load = load;
        s.save = save;
        list << s;
    }
    // [Temperature] of Vorlanta.ini, one key read and written.
    void temp(const QString &control, const QString &key, R load, S save)
    {
        add(control, kVorlantaIni, "Temperature", key, key, load, save);
    }
    // Pairs the two check rules: "true" and "1" both show as checked, and the planned value is 1
    // or 0.
    void check(const QString &control, const QString &key)
    {
        temp(control, key, R::Check, S::OneZero);
    }
    // Same section name as the forecast items use, but in kForecastIni; the items sit in
    // kVorlantaIni and so go through add().
    void forecast(const QString &control, const QString &key, R load, S save)
    {
        add(control, kForecastIni, "Forecast", key, key, load, save);
    }
    // Adds a row without file or keys. LoadSettings and SettingRefusals skip it, and BuildSavePlan
    // uses only its place in the order, the step kind and, for a CSV mapping, the two controls.
    void step(SettingStep kind, const QString &control = QString(), const QString &useBox = QString())
    {
        SettingSpec s;
        s.step = kind;
        s.control = control;
        s.useBox = useBox;
        list << s;
    }
};

QString m(const char *a, int i) { return member(a, i); }
QString q(const char *s) { return QLatin1String(s); }

void thinning(Builder &b)
{
    // AsStored with Plain carries quotes both ways: a stored "5" is shown with its quotes and
    // written back with them, where Text would strip them.
    b.temp(q("WeedLastDays"), q("WeedLastDays"), R::AsStored, S::Plain);
    b.temp(q("WeedMaxInterval"), q("WeedMaxInterval"), R::AsStored, S::Plain);
    b.temp(q("WeedFirstDays"), q("WeedFirstDays"), R::AsStored, S::Plain);
}

void interfaceMain(Builder &b)
{
    b.check(q("UseDatabase"), q("UseDatabase"));
    // Text with Plain drops quotes: a stored "10" is shown and planned as 10 without them.
    b.temp(q("DataCollectionInterval"), q("DataCollectionInterval"), R::Text, S::Plain);
    b.check(q("UseForecast"), q("UseForecast"));
    b.forecast(q("ForecastUpdateInterval"), q("ForecastUpdateInterval"), R::Text, S::Quoted);
    b.forecast(q("aForecastRetry"), q("ForecastRetry"), R::Text, S::Quoted);
    // The first file has no number: the keys are UseCSV, UseCSV2 and UseCSV3, and the same goes
    // for the other three rows.
    for (const QString &s : {QString(), q("2"), q("3")}) {
        b.check(q("UseCSV") + s, q("UseCSV") + s);
        b.temp(q("CSVFilename") + s, q("CSVFilename") + s, R::Text, S::Plain);
        b.temp(q("CSVSampleInterval") + s, q("CSVSampleInterval") + s, R::Text, S::Plain);
        b.check(q("CSVNoDelete") + s, q("csvDelete") + s);
    }
    b.check(q("UseTemp05"), q("UseTemp05"));
    b.temp(q("Temp05CommPort"), q("Temp05CommPort"), R::Text, S::Quoted);
    b.temp(q("T05SampleInterval"), q("T05SampleInterval"), R::Text, S::Plain);
    // The read and write keys differ in the first letter's case, which check() with its single key
    // cannot express, hence the direct add(). The same holds for MetricTemp, MetricWind,
    // MetricRain and MetricBaro below.
    b.add(q("MetricInTemp"), kVorlantaIni, "Temperature", q("metricInTemp"), q("MetricInTemp"), R::Check, S::OneZero);
    b.check(q("UseDS9097"), q("UseDS9097"));
    // Upper case applies on both sides: a stored com3 is shown as COM3 and planned as "COM3".
    b.temp(q("DS9097CommPort"), q("DSPort"), R::TextUpper, S::QuotedUpper);
    b.temp(q("DSSampleInterval"), q("DSSampleInterval"), R::Text, S::Plain);
    b.temp(q("DS9097SwitchInterval"), q("DS9097SwitchInterval"), R::Text, S::Plain);
    b.check(q("AlarmingSwitches"), q("AlarmingSwitches"));
    b.check(q("aUseQuasar"), q("UseQuasar"));
    b.temp(q("aQuasarPort"), q("QuasarPort"), R::Text, S::QuotedUpper);
    b.temp(q("aQuasarSampleInterval"), q("QuasarSampleInterval"), R::Text, S::Plain);
    b.check(q("aUseCK1610"), q("UseCK1610"));
    b.temp(q("aCK1610Port"), q("CK1610Port"), R::Text, S::QuotedUpper);
    b.temp(q("aCK1610SampleInterval"), q("CK1610SampleInterval"), R::Text, S::Plain);
    b.add(q("MetricTemp"), kVorlantaIni, "Temperature", q("metricTemp"), q("MetricTemp"), R::Check, S::OneZero);
    // A stored 2 shows as unchecked, since only "true" and 1 check a box. WindUnit returns that 2
    // while the box is left alone, where OneZero would turn it into 0.
    b.add(m("MetricWind", 0), kVorlantaIni, "Temperature", q("metricWind"), q("MetricWind"), R::Check, S::WindUnit);
    b.add(q("MetricRain"), kVorlantaIni, "Temperature", q("metricRain"), q("MetricRain"), R::Check, S::OneZero);
    b.add(q("MetricBaro"), kVorlantaIni, "Temperature", q("metricBaro"), q("MetricBaro"), R::Check, S::OneZero);
    b.check(q("usePreviousOnBadReadings"), q("usePreviousOnBadReadings"));
    b.check(m("LimitHumidity", 0), q("LimitHumidity"));
    b.temp(q("MinimumHumidity"), q("MinimumHumidity"), R::Text, S::Quoted);
    b.check(m("LimitHumidity", 1), q("IncludeHumidity35"));
    b.check(q("EnableTriggers"), q("EnableTriggers"));
    b.temp(q("aIterationInterval"), q("IterationInterval"), R::Text, S::Quoted);
    b.check(q("NormalPriority"), q("NormalPriority"));
    b.check(q("aIncludeInMenu"), q("InMenu"));
    b.temp(q("decimalCharacter"), q("decimalCharacter"), R::Text, S::Quoted);
    // LoadDebugBoxes looks for these two rows by control name and index, so a rename here has to
    // be made there too. LoadSettings loads them again in their turn.
    b.check(m("DebugLog", 0), q("DebugLog"));
    b.check(m("DebugLog", 1), q("DebugLog2"));
    b.check(q("aShowRawData"), q("ShowRawData"));
}

void temp0x(Builder &b)
{
    b.check(q("VersionAfter416OrUsingV1"), q("VersionAfter416OrUsingV1"));
    b.check(q("Temp05Version5"), q("Temp05Version5"));
    b.check(q("UseRelay05"), q("UseRelay05"));
    b.check(q("DisableWindow"), q("DisableWindow"));
    // Controls count from 0 and keys from 1, so Relay05ToDb 0 belongs to StoreRelay1 and 7 to
    // StoreRelay8. The stored text may hold more flags after a comma; FirstFlag with OneZero
    // changes just the first.
    for (int i = 0; i < 8; ++i)
        b.temp(m("Relay05ToDb", i), q("StoreRelay") + QString::number(i + 1), R::FirstFlag, S::OneZero);
    b.temp(q("RelayCommandDelay"), q("RelayCommandDelay"), R::Text, S::Quoted);
    b.temp(q("WDTString"), q("WDTString"), R::Text, S::Quoted);
    b.temp(q("Version_Id"), q("Version_Id"), R::Text, S::Quoted);
    // Loaded for display only: BuildSavePlan passes over Never, so no write is planned for this
    // key.
    b.temp(q("Temp05Version"), q("Temp05Version"), R::Text, S::Never);
}

void devicesFiles(Builder &b)
{
    // The mappings stand before the rows that save the CSVFormat texts, so the plan maps first and
    // writes the definitions later. Each is planned only while its UseCSV box is checked, with the
    // text currently in the format box.
    b.step(SettingStep::MapCSVFiles, q("CSVFormat"), q("UseCSV"));
    b.step(SettingStep::MapCSVFiles, q("CSVFormat2"), q("UseCSV2"));
    b.step(SettingStep::MapCSVFiles, q("CSVFormat3"), q("UseCSV3"));
    b.temp(q("TemperatureDeviceLocation"), q("TemperatureDeviceLocation"), R::Text, S::Quoted);
    // Shows the plug-in's house code when one is assigned, so saving plans that code rather than
    // the one stored before.
    b.temp(q("TemperatureHouse"), q("TemperatureHouse"), R::HouseCode, S::Quoted);
    b.temp(m("aBaroCal", 0), q("barocalibrationslope"), R::Text, S::Quoted);
    b.temp(m("aBaroCal", 1), q("barocalibrationoffset"), R::Text, S::Quoted);
    b.check(q("aHumidityCal"), q("HumidityCal"));
    b.temp(q("FastWeight"), q("FastWeight"), R::Text, S::Quoted);
    b.temp(q("SlowWeight"), q("SlowWeight"), R::Text, S::Quoted);
    b.forecast(q("RainSensitivity"), q("RainSensitivity"), R::Text, S::Quoted);
    b.forecast(q("HumiditySensitivity"), q("HumiditySensitivity"), R::Text, S::Quoted);
    b.forecast(q("BarometerSensitivity"), q("BarometerSensitivity"), R::Text, S::Quoted);
    b.check(m("MetricWind", 1), q("ReverseWind"));
    b.temp(q("High_Wind"), q("high_wind"), R::Text, S::Quoted);
    b.temp(q("NorthDirection"), q("NorthDirection"), R::Text, S::Quoted);
    b.temp(q("aWindOn"), q("WindOnThreshold"), R::Text, S::Quoted);
    b.temp(q("aWindCalibration"), q("WindCalibration"), R::Text, S::Quoted);
    // The position in this array is the aRainCal index: 0 to 2 are the calibrations and 3 to 5
    // their rates in the same order, so reordering it would tie boxes to the wrong keys.
    const char *rain[] = {"RainCalibration", "WaterFlowCalibration", "WattCalibration",
                          "RainCalibrationRate", "WaterFlowCalibrationRate", "WattCalibrationRate"};
    for (int i = 0; i < 6; ++i)
        b.temp(m("aRainCal", i), q(rain[i]), R::Text, S::Quoted);
    // The definitions keep their quotes through AsStored, and the mapping steps above receive them
    // in the same form, read from these controls.
    for (const QString &s : {QString(), q("2"), q("3")})
        b.temp(q("CSVFormat") + s, q("CSVFormat") + s, R::AsStored, S::Plain);
}

void database(Builder &b)
{
    b.temp(q("Database"), q("Database"), R::Text, S::Quoted);
    b.temp(q("TemperatureTable"), q("TemperatureTable"), R::Text, S::Quoted);
    b.temp(q("DateFieldName"), q("DateFieldName"), R::Text, S::Quoted);
    b.temp(q("TemperatureFieldPrefix"), q("TemperatureFieldPrefix"), R::Text, S::Quoted);
    b.forecast(q("DatabaseName"), q("DatabaseName"), R::Text, S::Quoted);
    b.forecast(q("ForecastTable"), q("ForecastTable"), R::Text, S::Quoted);
    b.check(q("UseSQL"), q("UseSQL"));
    b.temp(q("SQLSource"), q("SQLSource"), R::Text, S::Quoted);
}

void display(Builder &b)
{
    b.temp(q("StyleSheet"), q("StyleSheet"), R::Text, S::Quoted);
    b.temp(q("bca"), q("bca"), R::Text, S::Quoted);
    b.temp(m("TableFontColor", 0), q("TableFontColor"), R::Text, S::Quoted);
    b.temp(m("TableFontColor", 1), q("TableFontColorSize"), R::Text, S::Quoted);
    b.temp(m("textColor", 0), q("TextColor"), R::Text, S::Quoted);
    b.temp(m("textColor", 1), q("TextColorSize"), R::Text, S::Quoted);
    b.temp(m("textColor", 2), q("ForecastHighColor"), R::Text, S::Quoted);
    b.temp(m("textColor", 3), q("ForecastLowColor"), R::Text, S::Quoted);
    // One row stands for three buttons. loadOne and BuildSavePlan address them as
    // CompatibilityMode 0 to 2 themselves and take only the file, section and keys from this row,
    // so neither sets a control under the plain name.
    b.temp(q("CompatibilityMode"), q("CompatibilityMode"), R::HeaderMode, S::HeaderMode);
    b.check(q("UseHTML"), q("UseHTML"));
    b.check(q("OnlyTemperatureIcon"), q("OnlyTemperatureIcon"));
    b.temp(q("GUIColor"), q("GUIColor"), R::Text, S::Quoted);
    b.temp(q("iconPixels"), q("iconPixels"), R::Text, S::Quoted);
    b.temp(q("SignificantDigits"), q("SignificantDigits"), R::Text, S::Quoted);
    for (const char *k : {"ShowOnlyDeviceName", "excludeHeaderAndFooter", "showTemperatureDataPoints"})
        b.check(q(k), q(k));
    b.check(q("aConnectDots"), q("ConnectDots"));
    b.check(q("forceHumidityScale"), q("forceHumidityScale"));
    b.check(q("RetainSettingByClient"), q("RetainSettingByClient"));
    b.check(q("alwaysShowGraph"), q("alwaysShowGraph"));
    b.check(q("AllowLocalHostForTouchscreen"), q("AllowLocalHostForTouchscreen"));
    b.check(q("aExcludeLinks"), q("ExcludeLinks"));
    b.temp(q("DisplayOrder"), q("DisplayOrder"), R::Text, S::Quoted);
    b.temp(q("RefreshImageRate"), q("RefreshImageRate"), R::Text, S::Quoted);
    b.temp(q("GraphColorBase"), q("GraphColorBase"), R::Text, S::Quoted);
    b.temp(q("MaxVerticalPixels"), q("MaxVerticalPixels"), R::Text, S::Plain);
    b.check(q("aReverseLegend"), q("ReverseColorScale"));
    b.temp(m("LineWidth", 0), q("LineWidthTemperature"), R::Text, S::Quoted);
    b.temp(m("LineWidth", 1), q("LineWidthOther"), R::Text, S::Quoted);
    b.temp(q("DiscreteSpacing"), q("DiscreteSpacing"), R::Text, S::Quoted);
    const char *symbols[] = {"SymbolSizeL", "SymbolSizeR", "SymbolDeltaL", "SymbolDeltaR"};
    for (int i = 0; i < 4; ++i)
        b.temp(m("aSymbolSize", i), q(symbols[i]), R::Text, S::Quoted);
    b.temp(m("LegendHeight", 0), q("LegendHeight"), R::Text, S::Quoted);
    b.temp(m("LegendHeight", 1), q("LegendLeft"), R::Text, S::Quoted);
    // Here the key number equals the control index, 0 to 3, unlike the relay keys that start at 1.
    for (int i = 0; i < 4; ++i)
        b.temp(m("UserDefinedLabel", i), q("UserDefinedLabel") + QString::number(i), R::Text, S::Quoted);
    // The phase ends with these four steps.
    b.step(SettingStep::ChartLists);
    // Read with quotes removed and written without any, unlike the other colour texts of this tab,
    // which are saved quoted.
    b.temp(m("LineChartBackground", 0), q("LineChartBorderColor"), R::Text, S::Plain);
    b.temp(m("LineChartBackground", 1), q("LineChartCenterColor"), R::Text, S::Plain);
    // Plans an empty quoted text only if SaveInputs holds no stored colours, so an existing list
    // is never overwritten by this step.
    b.step(SettingStep::DefaultLineColors);
}

void forecastTab(Builder &b)
{
    b.forecast(q("myACCID"), q("myACCID"), R::Text, S::Quoted);
    b.forecast(q("City"), q("City"), R::Text, S::Quoted);
    b.forecast(q("RadarURL"), q("RadarURL"), R::Text, S::Quoted);
    b.forecast(q("BigRadarURL"), q("BigRadarURL"), R::Text, S::Quoted);
    b.forecast(q("ShowOnlyWebData"), q("showOnlyWebData"), R::Check, S::OneZero);
    b.forecast(q("MetricForecast"), q("MetricForecast"), R::Check, S::OneZero);
    b.forecast(q("excludeCredits"), q("excludeCredits"), R::Check, S::OneZero);
    for (const char *k : {"LocalTemperatureDevice", "LocalRainDevice", "LocalWindDevice", "LocalBarometerDevice",
                          "LocalHumidityDevice", "LocalHumidityDevice2"})
        b.forecast(q(k), q(k), R::Text, S::Quoted);
    b.check(m("aUseWeatherXML", 0), q("UseWeatherXMLFile"));
    b.check(m("aUseWeatherXML", 1), q("UseWeatherXMLSite"));
    b.add(q("useNimbrix"), kVorlantaIni, "Temperature", q("useNimbrix"), q("UseNimbrix"), R::Check, S::OneZero);
    b.check(q("AverageSites"), q("AverageSites"));
    // Loaded here but saved by ForecastItemWrites, which builds the same file, section and key
    // names on its own; change both together. BuildSavePlan skips ForecastItem rows.
    for (int i = 0; i < kForecastItems; ++i) {
        const QString n = QString::number(i);
        b.add(m("ForecastVirtualDevice", i), kVorlantaIni, "Forecast", q("ForecastVD") + n, q("ForecastVD") + n, R::Check, S::ForecastItem);
        b.add(m("ForecastChart", i), kVorlantaIni, "Forecast", q("ForecastChart") + n, q("ForecastChart") + n, R::Check, S::ForecastItem);
        b.add(m("ForecastVirtualDeviceCode", i), kVorlantaIni, "Forecast", q("ForecastVDCode") + n,
              q("ForecastVDCode") + n, R::Text, S::ForecastItem);
    }
}

} // namespace

const QList<SettingSpec> &SetupSettings()
{
    // Built on the first call and shared afterwards; the function-local static makes that
    // initialisation thread-safe and the returned reference good until the program ends.
    static const QList<SettingSpec> table = [] {
        Builder b;
        thinning(b);
        interfaceMain(b);
        temp0x(b);
        devicesFiles(b);
        database(b);
        forecastTab(b);
        display(b); // ends with its four last writes
        return b.list;
    }();
    return table;
}
