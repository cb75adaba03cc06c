// The words a refusal names a posted field by: what the page shows beside
// the field, so the user finds the box the line is about. Fields of keys the
// settings catalogue captions take the catalogue's caption (the same words
// the page labels them with); this table holds the fields whose labels the
// pages write themselves.
#include "web/setup/setupfields.h"

#include "settings/settingskeys.h"

#include <QRegularExpression>

namespace {

// One posted field name with its caption. Both members point at string literals, so the table
// below can be constexpr. FieldCaption wraps them in QLatin1String, so new rows have to stay
// within Latin-1 text.
struct FieldWords
{
    // Compared as a whole and without regard to case, so a partial name finds nothing.
    const char *name;
    // Handed back as written. It is plain text, with none of the entities such as &nbsp; that the
    // page labels carry.
    const char *caption;
};

// FieldCaption searches this table from the top, before the settings catalogue, and the first
// match wins. A row added here therefore hides a catalogue caption for the same name. The order of
// rows has no effect as long as no name appears twice.
constexpr FieldWords kCaptions[] = {
    // Interface Setup
    {"IterationInterval", "Evaluation/Iteration Interval"},
    {"AdapterType", "COM Adapter Type"},
    {"UseTemp05", "Use Temp05/08 to collect data on comm port"},
    {"Temp05CommPort", "Temp05/08 comm port"},
    {"T05SampleInterval", "Temp05/08 update interval (minutes)"},
    {"MetricInTemp", "C for Temp input (unchecked for F)"},
    {"UseDS9097", "Use DS9490/DS9097U to collect data on comm port"},
    {"DSPort", "DS9490/DS9097U comm port"},
    {"DSSampleInterval", "DS9490/DS9097U update interval (seconds)"},
    {"DS9097SwitchInterval", "poll switches at (milliseconds)"},
    {"AlarmingSwitches", "Poll only alarming switches"},
    {"UseCK1610", "Use CK1610 for relay and poll input on comm port"},
    {"CK1610Port", "CK1610 comm port"},
    {"CK1610SampleInterval", "CK1610 update interval (seconds)"},
    {"UseQuasar", "Use Quasar 3145 to collect data on comm port"},
    {"QuasarPort", "Quasar 3145 comm port"},
    {"QuasarSampleInterval", "Quasar 3145 update interval (minutes)"},
    {"CSVFilename", "Use delimited file with file path (first)"},
    {"CSVFilename2", "Use delimited file with file path (second)"},
    {"CSVFilename3", "Use delimited file with file path (third)"},
    {"CSVSampleInterval", "Read at interval (first delimited file, minutes)"},
    {"CSVSampleInterval2", "Read at interval (second delimited file, minutes)"},
    {"CSVSampleInterval3", "Read at interval (third delimited file, minutes)"},
    {"UseDatabase", "Transfer mapped virtual devices to database at interval"},
    {"DataCollectionInterval", "Transfer mapped virtual devices to database at interval (Minutes)"},
    {"UseForecast", "Collect forecast data at update interval of"},
    {"ForecastUpdateInterval", "Collect forecast data at update interval of (Minutes)"},
    {"ForecastRetry", "1-minute interval retries"},
    {"MetricTemp", "Temperature Output"},
    {"MetricWind", "Windspeed Output"},
    {"MetricRain", "Rainfall Output"},
    {"MetricBaro", "Barometric Pressure Output"},
    {"usePreviousOnBadReadings", "Handling of Bad Readings"},
    {"MinimumHumidity", "Minimum reasonable humidity"},
    {"NormalPriority", "Run at normal priority"},
    {"decimalCharacter", "Character to replace decimal point"},
    {"UseCSV", "Use delimited file (first)"},
    {"UseCSV2", "Use delimited file (second)"},
    {"UseCSV3", "Use delimited file (third)"},
    {"CSVNoDelete", "Do not delete after reading (first delimited file)"},
    {"CSVNoDelete2", "Do not delete after reading (second delimited file)"},
    {"CSVNoDelete3", "Do not delete after reading (third delimited file)"},
    {"LimitHumidity", "Limit humidity to 100%"},
    {"IncludeHumidity35", "Consider 35% humidity as valid"},
    {"EnableTriggers", "Enable Temperature Control Triggers and Actions"},
    {"InMenu", "Include in host menu"},
    {"DebugLog", "General Debug Log"},
    {"DebugLog2", "Special Debug Log"},
    {"ShowRawData", "Show raw data on startup"},
    // Database Setup
    {"UseSQL", "Use SQL with Server"},
    {"SQLSource", "Use SQL with Server (server name)"},
    {"WeedFirstDays", "Start selectively removing records more than (days old)"},
    {"WeedLastDays", "For records over (days old)"},
    {"WeedMaxInterval", "keep one record every (minutes)"},
    {"ConfirmDatabaseAction", "Confirm: this deletes or replaces stored sensor data"},
    // Temp05/08-Relay05 Setup
    {"WDTString", "Character(s) to send to Temp05 for Watchdog"},
    {"RelayCommandDelay", "Relay05 Command Delay (milliseconds)"},
    {"Version_Id", "Version ID Device"},
    {"Temp05Version5", "Temp08 or Temp05 Version 5"},
    {"VersionAfter416OrUsingV1", "Recent WS1 Version"},
    {"DisableWindow", "Disable Echo Popup Window"},
    {"UseRelay05", "Relay05 Connected"},
    // Devices-Files Setup
    {"CSVFormat", "Input File 1"},
    {"CSVFormat2", "Input File 2"},
    {"CSVFormat3", "Input File 3"},
    {"ReverseWind", "Reverse Wind Direction"},
    {"WattCalibration", "Watt Calibration (Count)"},
    {"WattCalibrationRate", "Watt Calibration (Rate)"},
    {"RainCalibration", "Rain Count Calibration (Count)"},
    {"RainCalibrationRate", "Rain Count Calibration (Rate)"},
    {"WaterFlowCalibration", "Water Flow Calibration (Count)"},
    {"WaterFlowCalibrationRate", "Water Flow Calibration (Rate)"},
    {"aThermostatRange0", "Thermostat Min"},
    {"aThermostatRange1", "Thermostat Max"},
    {"aThermostatRange2", "Thermostat Delta"},
    // Display Setup
    {"Client0", "IP of Client (or Default)"},
    {"Client1", "IP of Client (second row)"},
    {"Client2", "IP of Client (third row)"},
    {"Client3", "IP of Client (fourth row)"},
    {"UserDefinedLabel0", "Label 0"},
    {"UserDefinedLabel1", "Label 1"},
    {"UserDefinedLabel2", "Label 2"},
    {"UserDefinedLabel3", "Label 3"},
    {"CompatibilityMode", "Page Header Formatting"},
    {"AllowLocalHostForTouchscreen", "Localhost for Touchscreen"},
    {"UseHTML", "Plain Text or HTML with Icons"},
    {"OnlyTemperatureIcon", "Text and Icon or Only Icon for Temperature"},
    {"ReverseColorScale", "X-Axis Scale"},
    {"ShowOnlyDeviceName", "Always Show Only Device Name"},
    {"excludeHeaderAndFooter", "Exclude Header and Footer"},
    {"showTemperatureDataPoints", "Show Data Points for Temperature Lines"},
    {"ConnectDots", "Always Connect Dots on Line Charts"},
    {"forceHumidityScale", "Force Humidity Scale to 100%"},
    {"RetainSettingByClient", "Retain Settings per Client"},
    {"alwaysShowGraph", "Always Draw Line Chart on First Access"},
    {"ExcludeLinks", "Exclude Page Links Above Charts"},
    // Forecast
    {"LocalTemperatureDevice", "Temperature"},
    {"LocalRainDevice", "Days Rain"},
    {"LocalHumidityDevice", "Humidity Out"},
    {"LocalWindDevice", "Wind Speed"},
    {"LocalBarometerDevice", "Barometer"},
    {"LocalHumidityDevice2", "Humidity In"},
    {"CodeArea", "Location ID"},
    {"PartnerID", "Partner ID"},
    {"Units", "Units"},
    {"License", "License"},
    {"WeatherSource", "WeatherXML (where forecast data comes from)"},
    {"UseInet", "Download Method"},
    {"ShowOnlyWebData", "Do not Display Local Wind, Rain, and Baro"},
    {"MetricForecast", "Show Temperature in Centigrade"},
    {"excludeCredits", "Exclude Footer Credits"},
    {"useNimbrix", "Use Nimbrix"},
    {"AverageSites", "Average Readings from Multiple Sites"},
    {"WUPassword", "Password (Weather Underground Upload)"},
};

// Forecast items in the order of their ForecastVD/ForecastVDCode numbers.
constexpr const char *kForecastItems[] = {
    "Wind Speed",     "Humidity",       "Baro Pressure",  "UV Index",       "Visibility",     "Real Feel",
    "Current Temp",   "Forecast 1 Max", "Forecast 2 Max", "Forecast 3 Max", "Forecast 4 Max", "Forecast 5 Max",
    "Forecast 1 Min", "Forecast 2 Min", "Forecast 3 Min", "Forecast 4 Min", "Forecast 5 Min"};

// Captions the two numbered controls of a forecast item: the tick box ForecastVD<n> and the code
// box ForecastVDCode<n>. An empty result means "not one of mine" and sends FieldCaption on to its
// next source.
QString forecastItemCaption(const QString &name)
{
    // Static, so the pattern is built once, on the first call. Group 1 is there only for the code
    // box, and group 2 is the item number. The anchors keep longer names that merely contain this
    // text from matching.
    static const QRegularExpression item(QStringLiteral("^ForecastVD(Code)?(\\d+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = item.match(name);
    if (!m.hasMatch())
        return QString();
    const int n = m.captured(2).toInt();
    // The table holds 17 items, numbered 0 to 16. ForecastVD17 fits the pattern but would read
    // past the end, so it is turned away here and FieldCaption ends up giving the field name
    // itself.
    if (n < 0 || n >= int(std::size(kForecastItems)))
        return QString();
    // Group 1 tells the two controls apart. ForecastVD7 gives "Store in DB - Device Forecast 1
    // Max", and ForecastVDCode7 gives the same text followed by " (device code)".
    return QStringLiteral("Store in DB - Device ") + QLatin1String(kForecastItems[n])
           + (m.captured(1).isEmpty() ? QString() : QStringLiteral(" (device code)"));
}

// The Display page's chart size lists, a box per screen size row.
QString chartSizeCaption(const QString &name)
{
    // Takes exactly one digit at the end, so ClientChartHeight10 does not match and is left
    // without a caption from here.
    static const QRegularExpression list(QStringLiteral("^ClientChart(OverallHeight|OverallWidth|Height|Width)(\\d)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = list.match(name);
    if (!m.hasMatch())
        return QString();
    // The pattern ignores case but the comparisons below do not, so the captured word is lowered
    // first and the literals must stay lower case.
    const QString kind = m.captured(1).toLower();
    // The last branch needs no test of its own: the pattern lets through four words, and three of
    // them are already handled.
    const QString what = kind == u"overallheight" ? QStringLiteral("Overall Height")
                         : kind == u"overallwidth" ? QStringLiteral("Overall Width")
                         : kind == u"height"       ? QStringLiteral("Chart Height")
                                                   : QStringLiteral("Chart Width");
    // Field numbers start at 0 and the rows named to the user at 1. ClientChartOverallWidth2
    // becomes "Overall Width (screen size row 3)".
    return what + QStringLiteral(" (screen size row %1)").arg(m.captured(2).toInt() + 1);
}

// Numbered controls of a row each: the Display page's screen size of a
// client row, the Temp05/08 page's relay boxes.
QString numberedCaption(const QString &name)
{
    // Two unrelated families share one pattern because both end in a single digit. Group 1 then
    // decides which wording applies.
    static const QRegularExpression numbered(QStringLiteral("^(ClientScreen|StoreRelay)(\\d)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = numbered.match(name);
    if (!m.hasMatch())
        return QString();
    const int n = m.captured(2).toInt();
    // The comparison must ignore case as the pattern does, or a name posted as clientscreen0 would
    // be captioned as a relay.
    if (m.captured(1).compare(QLatin1String("ClientScreen"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Screen Size (client row %1)").arg(n + 1);
    // Unlike the client rows, the relay number is used as it stands: StoreRelay0 gives "Relay 0",
    // while ClientScreen0 gives "client row 1".
    return QStringLiteral("Relay %1 (Relay 05 Changes to Database)").arg(n);
}

} // namespace

// Finds the words for a posted field by trying the sources in turn: the table, the settings
// catalogue, the three numbered patterns, the "WU" prefix, and at last the name itself. A
// non-empty name thus gets a non-empty caption, and callers need no check for a field nobody has
// described.
QString FieldCaption(const QString &name)
{
    for (const FieldWords &w : kCaptions) {
        if (name.compare(QLatin1String(w.name), Qt::CaseInsensitive) == 0)
            return QLatin1String(w.caption);
    }
    // The product file's section is asked before the forecast file's, so a key captioned in both
    // takes the product file's words.
    for (const auto &[file, section] : {std::pair{kIniProduct, kSectionTemp}, std::pair{kIniForecast, kSectionForecast}}) {
        const settingskeys::KeyRow *row = settingskeys::find(file, section, name);
        // A catalogue row may exist with an empty caption. Such a row is passed over and the
        // search goes on, so that no blank caption is returned.
        if (row && *row->caption)
            return QLatin1String(row->caption);
    }
    // The patterns of the three helpers begin with different words, so at most one of them can
    // match a name, and the order of these three calls does not matter.
    if (const QString item = forecastItemCaption(name); !item.isEmpty())
        return item;
    if (const QString size = chartSizeCaption(name); !size.isEmpty())
        return size;
    if (const QString numbered = numberedCaption(name); !numbered.isEmpty())
        return numbered;
    // The upload boxes are labelled with their key after "WU".
    if (name.startsWith(QLatin1String("WU"), Qt::CaseInsensitive)
        && name.compare(QLatin1String("WUPassword"), Qt::CaseInsensitive) != 0)
        return name.mid(2) + QStringLiteral(" (Weather Underground Upload)");
    // Reached by a name that no source above knows. A new field without a caption still shows up
    // in a refusal, under its posted name.
    return name;
}
