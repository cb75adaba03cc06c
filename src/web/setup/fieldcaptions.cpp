// The words a refusal names a posted field by: what the page shows beside
// the field, so the user finds the box the line is about. Fields of keys the
// settings catalogue captions take the catalogue's caption (the same words
// the page labels them with); this table holds the fields whose labels the
// pages write themselves.
#include "web/setup/setupfields.h"

#include "settings/settingskeys.h"

#include <QRegularExpression>

namespace {

struct FieldWords
{
    const char *name;
    const char *caption;
};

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
    // Database Setup
    {"UseSQL", "Use SQL with Server"},
    {"SQLSource", "Use SQL with Server (server name)"},
    {"WeedFirstDays", "Start selectively removing records more than (days old)"},
    {"WeedLastDays", "For records over (days old)"},
    {"WeedMaxInterval", "keep one record every (minutes)"},
    // Temp05/08-Relay05 Setup
    {"WDTString", "Character(s) to send to Temp05 for Watchdog"},
    {"RelayCommandDelay", "Relay05 Command Delay (milliseconds)"},
    {"Version_Id", "Version ID Device"},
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
    // Display Setup
    {"Client0", "IP of Client (or Default)"},
    {"Client1", "IP of Client (second row)"},
    {"Client2", "IP of Client (third row)"},
    {"Client3", "IP of Client (fourth row)"},
    {"UserDefinedLabel0", "Label 0"},
    {"UserDefinedLabel1", "Label 1"},
    {"UserDefinedLabel2", "Label 2"},
    {"UserDefinedLabel3", "Label 3"},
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
};

// Forecast items in the order of their ForecastVD/ForecastVDCode numbers.
constexpr const char *kForecastItems[] = {
    "Wind Speed",     "Humidity",       "Baro Pressure",  "UV Index",       "Visibility",     "Real Feel",
    "Current Temp",   "Forecast 1 Max", "Forecast 2 Max", "Forecast 3 Max", "Forecast 4 Max", "Forecast 5 Max",
    "Forecast 1 Min", "Forecast 2 Min", "Forecast 3 Min", "Forecast 4 Min", "Forecast 5 Min"};

QString forecastItemCaption(const QString &name)
{
    static const QRegularExpression item(QStringLiteral("^ForecastVD(Code)?(\\d+)$"));
    const QRegularExpressionMatch m = item.match(name);
    if (!m.hasMatch())
        return QString();
    const int n = m.captured(2).toInt();
    if (n < 0 || n >= int(std::size(kForecastItems)))
        return QString();
    return QStringLiteral("Store in DB - Device ") + QLatin1String(kForecastItems[n])
           + (m.captured(1).isEmpty() ? QString() : QStringLiteral(" (device code)"));
}

// The Display page's chart size lists, a box per screen size row.
QString chartSizeCaption(const QString &name)
{
    static const QRegularExpression list(QStringLiteral("^ClientChart(OverallHeight|OverallWidth|Height|Width)(\\d)$"));
    const QRegularExpressionMatch m = list.match(name);
    if (!m.hasMatch())
        return QString();
    const QString what = m.captured(1) == u"OverallHeight" ? QStringLiteral("Overall Height")
                         : m.captured(1) == u"OverallWidth" ? QStringLiteral("Overall Width")
                         : m.captured(1) == u"Height"       ? QStringLiteral("Chart Height")
                                                            : QStringLiteral("Chart Width");
    return what + QStringLiteral(" (screen size row %1)").arg(m.captured(2).toInt() + 1);
}

} // namespace

QString FieldCaption(const QString &name)
{
    for (const FieldWords &w : kCaptions) {
        if (name.compare(QLatin1String(w.name), Qt::CaseInsensitive) == 0)
            return QLatin1String(w.caption);
    }
    for (const auto &[file, section] : {std::pair{kIniProduct, kSectionTemp}, std::pair{kIniForecast, kSectionForecast}}) {
        const settingskeys::KeyRow *row = settingskeys::find(file, section, name);
        if (row && *row->caption)
            return QLatin1String(row->caption);
    }
    if (const QString item = forecastItemCaption(name); !item.isEmpty())
        return item;
    if (const QString size = chartSizeCaption(name); !size.isEmpty())
        return size;
    // The upload boxes are labelled with their key after "WU"; the password
    // keeps its key (its line never shows what was typed).
    if (name.startsWith(QLatin1String("WU")) && name.compare(QLatin1String("WUPassword"), Qt::CaseInsensitive) != 0)
        return name.mid(2) + QStringLiteral(" (Weather Underground Upload)");
    return name;
}
