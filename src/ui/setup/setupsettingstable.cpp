// The settings of the setup window's tabs: control, file, section, key,
// default, load rule and saved form, in the order of loading and saving
// (setupcatalog.h says why the order is what it is).
#include "ui/setup/setupcatalog.h"

#include "settings/settingskeys.h"

namespace {

using R = LoadRule;
using S = SaveForm;

struct Builder
{
    QList<SettingSpec> list;

    void add(const QString &control, const char *file, const char *section, const QString &readKey,
             const QString &writeKey, const QString &def, R load, S save)
    {
        SettingSpec s;
        s.control = control;
        s.file = QLatin1String(file);
        s.section = QLatin1String(section);
        s.readKey = readKey;
        s.writeKey = writeKey;
        s.def = def;
        s.load = load;
        s.save = save;
        list << s;
    }
    // [Temperature] of Vorlanta.ini, one key read and written.
    void temp(const QString &control, const QString &key, const QString &def, R load, S save)
    {
        add(control, kVorlantaIni, "Temperature", key, key, def, load, save);
    }
    void check(const QString &control, const QString &key, const char *def = "False")
    {
        temp(control, key, QLatin1String(def), R::Check, S::OneZero);
    }
    void forecast(const QString &control, const QString &key, const QString &def, R load, S save)
    {
        add(control, kForecastIni, "Forecast", key, key, def, load, save);
    }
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
    b.temp(q("WeedLastDays"), q("WeedLastDays"), q("180"), R::AsStored, S::Plain);
    b.temp(q("WeedMaxInterval"), q("WeedMaxInterval"), q("60"), R::AsStored, S::Plain);
    b.temp(q("WeedFirstDays"), q("WeedFirstDays"), q("30"), R::AsStored, S::Plain);
}

void interfaceMain(Builder &b)
{
    b.check(q("UseDatabase"), q("UseDatabase"));
    b.temp(q("DataCollectionInterval"), q("DataCollectionInterval"), q("5"), R::Text, S::Plain);
    b.check(q("UseForecast"), q("UseForecast"));
    b.forecast(q("ForecastUpdateInterval"), q("ForecastUpdateInterval"), q("30"), R::Text, S::Quoted);
    b.forecast(q("aForecastRetry"), q("ForecastRetry"), q("0"), R::Text, S::Quoted);
    for (const QString &s : {QString(), q("2"), q("3")}) {
        b.check(q("UseCSV") + s, q("UseCSV") + s);
        b.temp(q("CSVFilename") + s, q("CSVFilename") + s, QString(), R::Text, S::Plain);
        b.temp(q("CSVSampleInterval") + s, q("CSVSampleInterval") + s, q("5"), R::Text, S::Plain);
        b.check(q("CSVNoDelete") + s, q("csvDelete") + s);
    }
    b.check(q("UseTemp05"), q("UseTemp05"));
    b.temp(q("Temp05CommPort"), q("Temp05CommPort"), QString(), R::Text, S::Quoted);
    b.temp(q("T05SampleInterval"), q("T05SampleInterval"), q("5"), R::Text, S::Plain);
    b.add(q("MetricInTemp"), kVorlantaIni, "Temperature", q("metricInTemp"), q("MetricInTemp"), q("False"), R::Check, S::OneZero);
    b.check(q("UseDS9097"), q("UseDS9097"));
    b.temp(q("DS9097CommPort"), q("DSPort"), QString(), R::TextUpper, S::QuotedUpper);
    b.temp(q("DSSampleInterval"), q("DSSampleInterval"), q("5"), R::Text, S::Plain);
    b.temp(q("DS9097SwitchInterval"), q("DS9097SwitchInterval"), QString(), R::Text, S::Plain);
    b.check(q("AlarmingSwitches"), q("AlarmingSwitches"));
    b.check(q("aUseQuasar"), q("UseQuasar"));
    b.temp(q("aQuasarPort"), q("QuasarPort"), QString(), R::Text, S::QuotedUpper);
    b.temp(q("aQuasarSampleInterval"), q("QuasarSampleInterval"), q("5"), R::Text, S::Plain);
    b.check(q("aUseCK1610"), q("UseCK1610"));
    b.temp(q("aCK1610Port"), q("CK1610Port"), QString(), R::Text, S::QuotedUpper);
    b.temp(q("aCK1610SampleInterval"), q("CK1610SampleInterval"), q("15"), R::Text, S::Plain);
    b.add(q("MetricTemp"), kVorlantaIni, "Temperature", q("metricTemp"), q("MetricTemp"), q("False"), R::Check, S::OneZero);
    b.add(m("MetricWind", 0), kVorlantaIni, "Temperature", q("metricWind"), q("MetricWind"), q("False"), R::Check, S::WindUnit);
    b.add(q("MetricRain"), kVorlantaIni, "Temperature", q("metricRain"), q("MetricRain"), q("False"), R::Check, S::OneZero);
    b.add(q("MetricBaro"), kVorlantaIni, "Temperature", q("metricBaro"), q("MetricBaro"), q("False"), R::Check, S::OneZero);
    b.check(q("usePreviousOnBadReadings"), q("usePreviousOnBadReadings"));
    b.check(m("LimitHumidity", 0), q("LimitHumidity"));
    b.temp(q("MinimumHumidity"), q("MinimumHumidity"), q("20"), R::Text, S::Quoted);
    b.check(m("LimitHumidity", 1), q("IncludeHumidity35"));
    b.check(q("EnableTriggers"), q("EnableTriggers"), "true");
    b.temp(q("aIterationInterval"), q("IterationInterval"), q("60"), R::Text, S::Quoted);
    b.check(q("NormalPriority"), q("NormalPriority"));
    b.check(q("aIncludeInMenu"), q("InMenu"), "True");
    b.temp(q("decimalCharacter"), q("decimalCharacter"), q("."), R::Text, S::Quoted);
    b.check(m("DebugLog", 0), q("DebugLog"));
    b.check(m("DebugLog", 1), q("DebugLog2"));
    b.check(q("aShowRawData"), q("ShowRawData"));
}

void temp0x(Builder &b)
{
    b.check(q("VersionAfter416OrUsingV1"), q("VersionAfter416OrUsingV1"), "True");
    b.check(q("Temp05Version5"), q("Temp05Version5"), "True");
    b.check(q("UseRelay05"), q("UseRelay05"));
    b.check(q("DisableWindow"), q("DisableWindow"));
    for (int i = 0; i < 8; ++i)
        b.temp(m("Relay05ToDb", i), q("StoreRelay") + QString::number(i + 1), q("False"), R::FirstFlag, S::OneZero);
    b.temp(q("RelayCommandDelay"), q("RelayCommandDelay"), q("250"), R::Text, S::Quoted);
    b.temp(q("WDTString"), q("WDTString"), QString(), R::Text, S::Quoted);
    b.temp(q("Version_Id"), q("Version_Id"), QString(), R::Text, S::Quoted);
    b.temp(q("Temp05Version"), q("Temp05Version"), QString(), R::Text, S::Never);
}

void devicesFiles(Builder &b)
{
    b.step(SettingStep::MapCSVFiles, q("CSVFormat"), q("UseCSV"));
    b.step(SettingStep::MapCSVFiles, q("CSVFormat2"), q("UseCSV2"));
    b.step(SettingStep::MapCSVFiles, q("CSVFormat3"), q("UseCSV3"));
    b.temp(q("TemperatureDeviceLocation"), q("TemperatureDeviceLocation"), q("Temperature"), R::Text, S::Quoted);
    b.temp(q("TemperatureHouse"), q("TemperatureHouse"), q("R"), R::HouseCode, S::Quoted);
    b.temp(m("aBaroCal", 0), q("barocalibrationslope"), q("1"), R::Text, S::Quoted);
    b.temp(m("aBaroCal", 1), q("barocalibrationoffset"), q("0"), R::Text, S::Quoted);
    b.check(q("aHumidityCal"), q("HumidityCal"));
    b.temp(q("FastWeight"), q("FastWeight"), QString(), R::Text, S::Quoted);
    b.temp(q("SlowWeight"), q("SlowWeight"), QString(), R::Text, S::Quoted);
    b.forecast(q("RainSensitivity"), q("RainSensitivity"), q("16"), R::Text, S::Quoted);
    b.forecast(q("HumiditySensitivity"), q("HumiditySensitivity"), q("16"), R::Text, S::Quoted);
    b.forecast(q("BarometerSensitivity"), q("BarometerSensitivity"), q("16"), R::Text, S::Quoted);
    b.check(m("MetricWind", 1), q("ReverseWind"));
    b.temp(q("High_Wind"), q("high_wind"), QString(), R::Text, S::Quoted);
    b.temp(q("NorthDirection"), q("NorthDirection"), q("0"), R::Text, S::Quoted);
    b.temp(q("aWindOn"), q("WindOnThreshold"), q("5"), R::Text, S::Quoted);
    b.temp(q("aWindCalibration"), q("WindCalibration"), q("1"), R::Text, S::Quoted);
    const char *rain[] = {"RainCalibration", "WaterFlowCalibration", "WattCalibration",
                          "RainCalibrationRate", "WaterFlowCalibrationRate", "WattCalibrationRate"};
    const char *rainDefaults[] = {"1", "1", "1", "0.1", "0.4", "1.0"};
    for (int i = 0; i < 6; ++i)
        b.temp(m("aRainCal", i), q(rain[i]), q(rainDefaults[i]), R::Text, S::Quoted);
    for (const QString &s : {QString(), q("2"), q("3")})
        b.temp(q("CSVFormat") + s, q("CSVFormat") + s, QString(), R::AsStored, S::Plain);
}

void database(Builder &b)
{
    b.temp(q("Database"), q("Database"), q("Vorlanta.mdb"), R::Text, S::Quoted);
    b.temp(q("TemperatureTable"), q("TemperatureTable"), q("Temperature"), R::Text, S::Quoted);
    b.temp(q("DateFieldName"), q("DateFieldName"), q("SampleDate"), R::Text, S::Quoted);
    b.temp(q("TemperatureFieldPrefix"), q("TemperatureFieldPrefix"), q("R"), R::Text, S::Quoted);
    b.forecast(q("DatabaseName"), q("DatabaseName"), q("Vorlanta.mdb"), R::Text, S::Quoted);
    b.forecast(q("ForecastTable"), q("ForecastTable"), q("Forecast"), R::Text, S::Quoted);
    b.check(q("UseSQL"), q("UseSQL"));
    b.temp(q("SQLSource"), q("SQLSource"), QString(), R::Text, S::Quoted);
}

void display(Builder &b)
{
    b.temp(q("StyleSheet"), q("StyleSheet"), q("StyleNoBody.css"), R::Text, S::Quoted);
    b.temp(q("bca"), q("bca"), q("#000000"), R::Text, S::Quoted);
    b.temp(m("TableFontColor", 0), q("TableFontColor"), q("gray"), R::Text, S::Quoted);
    b.temp(m("TableFontColor", 1), q("TableFontColorSize"), QString(), R::Text, S::Quoted);
    b.temp(m("textColor", 0), q("TextColor"), q("gray"), R::Text, S::Quoted);
    b.temp(m("textColor", 1), q("TextColorSize"), QString(), R::Text, S::Quoted);
    b.temp(m("textColor", 2), q("ForecastHighColor"), q("Red"), R::Text, S::Quoted);
    b.temp(m("textColor", 3), q("ForecastLowColor"), q("Black"), R::Text, S::Quoted);
    b.temp(q("CompatibilityMode"), q("CompatibilityMode"), q("False"), R::HeaderMode, S::HeaderMode);
    b.check(q("UseHTML"), q("UseHTML"));
    b.check(q("OnlyTemperatureIcon"), q("OnlyTemperatureIcon"));
    b.temp(q("GUIColor"), q("GUIColor"), q("gray"), R::Text, S::Quoted);
    b.temp(q("iconPixels"), q("iconPixels"), q("16"), R::Text, S::Quoted);
    b.temp(q("SignificantDigits"), q("SignificantDigits"), q("1"), R::Text, S::Quoted);
    for (const char *k : {"ShowOnlyDeviceName", "excludeHeaderAndFooter", "showTemperatureDataPoints"})
        b.check(q(k), q(k));
    b.check(q("aConnectDots"), q("ConnectDots"));
    b.check(q("forceHumidityScale"), q("forceHumidityScale"));
    b.check(q("RetainSettingByClient"), q("RetainSettingByClient"));
    b.check(q("alwaysShowGraph"), q("alwaysShowGraph"), "True");
    b.check(q("AllowLocalHostForTouchscreen"), q("AllowLocalHostForTouchscreen"));
    b.check(q("aExcludeLinks"), q("ExcludeLinks"));
    b.temp(q("DisplayOrder"), q("DisplayOrder"), q("RCur"), R::Text, S::Quoted);
    b.temp(q("RefreshImageRate"), q("RefreshImageRate"), q("1"), R::Text, S::Quoted);
    b.temp(q("GraphColorBase"), q("GraphColorBase"), q("motion/TEMP"), R::Text, S::Quoted);
    b.temp(q("MaxVerticalPixels"), q("MaxVerticalPixels"), q("16"), R::Text, S::Plain);
    b.check(q("aReverseLegend"), q("ReverseColorScale"));
    b.temp(m("LineWidth", 0), q("LineWidthTemperature"), q("1"), R::Text, S::Quoted);
    b.temp(m("LineWidth", 1), q("LineWidthOther"), q("1"), R::Text, S::Quoted);
    b.temp(q("DiscreteSpacing"), q("DiscreteSpacing"), q("2"), R::Text, S::Quoted);
    const char *symbols[] = {"SymbolSizeL", "SymbolSizeR", "SymbolDeltaL", "SymbolDeltaR"};
    const char *symbolDefaults[] = {"2", "5", "2", "2"};
    for (int i = 0; i < 4; ++i)
        b.temp(m("aSymbolSize", i), q(symbols[i]), q(symbolDefaults[i]), R::Text, S::Quoted);
    b.temp(m("LegendHeight", 0), q("LegendHeight"), q("35"), R::Text, S::Quoted);
    b.temp(m("LegendHeight", 1), q("LegendLeft"), q("55"), R::Text, S::Quoted);
    for (int i = 0; i < 4; ++i)
        b.temp(m("UserDefinedLabel", i), q("UserDefinedLabel") + QString::number(i), QString(), R::Text, S::Quoted);
    // The phase ends with these four steps.
    b.step(SettingStep::ChartLists);
    b.temp(m("LineChartBackground", 0), q("LineChartBorderColor"), q("D0D0D0"), R::Text, S::Plain);
    b.temp(m("LineChartBackground", 1), q("LineChartCenterColor"), q("FCFDCF"), R::Text, S::Plain);
    b.step(SettingStep::DefaultLineColors);
}

void forecastTab(Builder &b)
{
    b.forecast(q("myACCID"), q("myACCID"), q(settingskeys::DefaultMyACCID), R::Text, S::Quoted);
    b.forecast(q("City"), q("City"), q(settingskeys::DefaultCity), R::Text, S::Quoted);
    b.forecast(q("RadarURL"), q("RadarURL"), q(settingskeys::DefaultRadarURL), R::Text, S::Quoted);
    b.forecast(q("BigRadarURL"), q("BigRadarURL"), q(settingskeys::DefaultBigRadarURL), R::Text, S::Quoted);
    b.forecast(q("ShowOnlyWebData"), q("showOnlyWebData"), q("False"), R::Check, S::OneZero);
    b.forecast(q("MetricForecast"), q("MetricForecast"), q("False"), R::Check, S::OneZero);
    b.forecast(q("excludeCredits"), q("excludeCredits"), q("False"), R::Check, S::OneZero);
    for (const char *k : {"LocalTemperatureDevice", "LocalRainDevice", "LocalWindDevice", "LocalBarometerDevice",
                          "LocalHumidityDevice", "LocalHumidityDevice2"})
        b.forecast(q(k), q(k), QString(), R::Text, S::Quoted);
    b.check(m("aUseWeatherXML", 0), q("UseWeatherXMLFile"));
    b.check(m("aUseWeatherXML", 1), q("UseWeatherXMLSite"));
    b.add(q("useNimbrix"), kVorlantaIni, "Temperature", q("useNimbrix"), q("UseNimbrix"), q("False"), R::Check, S::OneZero);
    b.check(q("AverageSites"), q("AverageSites"));
    for (int i = 0; i < kForecastItems; ++i) {
        const QString n = QString::number(i);
        b.add(m("ForecastVirtualDevice", i), kVorlantaIni, "Forecast", q("ForecastVD") + n, q("ForecastVD") + n, q("False"),
              R::Check, S::ForecastItem);
        b.add(m("ForecastChart", i), kVorlantaIni, "Forecast", q("ForecastChart") + n, q("ForecastChart") + n, q("False"),
              R::Check, S::ForecastItem);
        b.add(m("ForecastVirtualDeviceCode", i), kVorlantaIni, "Forecast", q("ForecastVDCode") + n,
              q("ForecastVDCode") + n, QString(), R::Text, S::ForecastItem);
    }
}

} // namespace

const QList<SettingSpec> &SetupSettings()
{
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
