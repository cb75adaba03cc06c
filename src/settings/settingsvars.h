#pragma once
// Settings values, one member per INI key, named after the key.

#include <QString>
#include <QStringList>

struct SettingsVars
{
    // used by logging/utilities
    bool DebugLog = false;
    bool DebugLog2 = false;
    QString decimalCharacter = QStringLiteral(".");
    bool UseTemp05 = false;
    QString T05SampleInterval = QStringLiteral("5");
    bool UseDatabase = false;
    QString DataCollectionInterval = QStringLiteral("5");
    qint16 RefreshImageRate = 1;

    // [Temperature] of "Vorlanta.ini".
    QString TemperatureDeviceLocation = QStringLiteral("Temperature"); // TemperatureDeviceLocation
    QString Temp05CommPort;                                  // Temp05CommPort, ""
    QString Database = QStringLiteral("Vorlanta.mdb");       // Database
    QString TemperatureTable = QStringLiteral("Temperature"); // TemperatureTable

    // [Forecast] of the forecast INI.
    QString DatabaseName = QStringLiteral("Vorlanta.mdb");   // DatabaseName
    QString ForecastTable = QStringLiteral("Forecast");      // ForecastTable
    QString LocalWindDevice;                                 // LocalWindDevice, ""
    QString LocalBarometerDevice;                            // LocalBarometerDevice, ""
    QString LocalRainDevice;                                 // LocalRainDevice, ""

    // [Temperature] of "Vorlanta.ini": plug-in core (sensor layer).
    QString TemperatureHouse = QStringLiteral("R");            // TemperatureHouse
    QString DSPort;                                            // DSPort (upper-cased)

    // Measurement units and conversions.
    bool metricTemp = false;                                   // metricTemp
    bool metricBaro = false;                                   // metricBaro
    bool metricRain = false;                                   // metricRain
    int metricWind = 0;                                        // metricWind: 0 mph, 1 km/h, 2 knots
    float RainCalibration = 1;                                 // RainCalibration
    float RainCalibrationRate = 0.1f;                          // RainCalibrationRate
    float WaterFlowCalibration = 1;                            // WaterFlowCalibration
    float WaterFlowCalibrationRate = 0.1f;                     // WaterFlowCalibrationRate
    float WattCalibration = 1;                                 // WattCalibration
    float WattCalibrationRate = 0.1f;                          // WattCalibrationRate
    bool LimitHumidity = false;                                // LimitHumidity
    int MinimumHumidity = 20;                                  // MinimumHumidity
    float SlowWeight = 10;                                     // SlowWeight
    float FastWeight = 1;                                      // FastWeight

    // Display of device texts.
    bool UseHTML = false;                                      // UseHTML
    bool OnlyTemperatureIcon = false;                          // OnlyTemperatureIcon
    QString iconPixels = QStringLiteral("16");                 // iconPixels
    QString GUIColor = QStringLiteral("gray");                 // GUIColor
    // Icon fragment of the device texts, rebuilt from iconPixels and GUIColor
    // at every load; this is its value for the defaults.
    QString IconHTML = QStringLiteral(
        ".gif' height='16' width='16'><img alt=' ' src='/images/sensors/blank3.gif'></td>"
        "<td valign='middle' align='left'><font color='gray'>");

    // Address of the host's web server as the plug-in's own machine reaches it.
    QString Server = QStringLiteral("localhost");              // Server (quotes removed)
    QString svrport = QStringLiteral("81");                    // svrport, [Settings] of "settings.ini"
    QString ServerURL = QStringLiteral("http://localhost:81"); // "http://" & Server & ":" & svrport

    // Database logging, [Temperature] of "Vorlanta.ini".
    bool UseSQL = false;                                  // UseSQL: server provider instead of the file provider
    QString SQLSource;                                    // SQLSource: "[user@]host[:port]" or a socket folder
    QString DateFieldName = QStringLiteral("SampleDate"); // DateFieldName, blanks removed when loaded
    QString TemperatureFieldPrefix = QStringLiteral("R"); // TemperatureFieldPrefix
    bool UseRelay05 = false;                              // UseRelay05
    bool useNimbrix = false;                              // useNimbrix
    bool AverageSites = false;                            // AverageSites
    bool EnableTriggers = true;                           // EnableTriggers, "true"
    bool UseForecast = false;                             // UseForecast
    // Derived at every load from UseSQL and SQLSource (MakeConnectionPrefix).
    QString ConnectionPrefix = QStringLiteral("Provider = QSQLITE; Data Source=");
    QString DateDelimiter = QStringLiteral("'");
    // The fifteen [WeatherUnderground] keys of the forecast INI; item 0 the station id.
    QStringList UploadKeyValue;
};
