#pragma once
// Settings values, one member per INI key, named after the key, plus the
// values the settings load derives from them. InitINIVariables is the only
// writer of nearly all of them (ShowRawData is also switched by the setup
// screens; DSPort by the adapter probe). The members the sensor layer reads
// start with their defaults so that it works before the first load; every
// load sets them all again.
//
// Indexed keys (UseCSV/UseCSV2/UseCSV3, UserDefinedLabel0..3, ForecastVD0..16
// ...) are one list member named after the key stem, indexed from 0.
// The house codes HouseCode and HouseCode2 live in CoreState (gBaseCode,
// gBaseCode2).

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// Where the remote services live: scheme, host and an optional path prefix,
// to which each request appends its own path. A mirror or a proxy may stand
// in for a service by naming its own address here.
inline constexpr const char *DefaultForecastSite = "http://www.weather.gov";
inline constexpr const char *DefaultObservationSite = "http://www.weather.gov";
inline constexpr const char *DefaultUploadSite = "https://weatherstation.wunderground.com";

struct SettingsVars
{
    // Plug-in core.
    qint16 IterationInterval = 0;
    bool EnableTriggers = true;
    bool DebugLog = false;
    bool DebugLog2 = false;
    bool ShowRawData = false;
    bool DisableWindow = false;
    QString decimalCharacter = QStringLiteral(".");
    QString TemperatureDeviceLocation = QStringLiteral("Temperature");
    QString SprinklerHouseCode;  // [Control Systems] HouseCode of qdzControlSystems.ini
    QString TemperatureHouse = QStringLiteral("R");
    QString High_Wind;
    QString Version_Id;
    QStringList UserDefinedLabel = QStringList(4);
    QString Latitude;            // settings.ini [settings]
    QString Longitude;
    QString Server = QStringLiteral("localhost");
    QString svrport = QStringLiteral("81");  // settings.ini [Settings]
    QString ServerURL = QStringLiteral("http://localhost:81"); // "http://" & Server & ":" & svrport

    // Boards on serial ports.
    bool UseTemp05 = false;
    QString Temp05CommPort;
    QString CommSettings;
    QString T05SampleInterval = QStringLiteral("5");
    bool Temp05Version5 = false;
    bool VersionAfter416OrUsingV1 = false;
    QString WDTString;
    bool UseRelay05 = false;
    qint32 RelayCommandDelay = 0;
    QList<bool> StoreRelay = QList<bool>(8);       // StoreRelay1..8, first part
    QList<bool> StoreRelayGroup = QList<bool>(8);  // StoreRelay1..8, second part
    bool UseQuasar = false;
    QString QuasarPort;
    QString QuasarCommSettings;
    qint16 QuasarSampleInterval = 0;
    bool UseCK1610 = false;
    QString CK1610Port;
    QString CK1610CommSettings;
    qint16 CK1610SampleInterval = 0;

    // 1-Wire adapters.
    bool UseDS9097 = false;
    QString AdapterType;
    QString DSPort;
    QString DSSampleInterval;
    qint32 DS9097SwitchInterval = 0;
    bool AlarmingSwitches = false;

    // Delimited-file sources, slots 0..2 (keys without digit, then 2 and 3).
    QList<bool> UseCSV = QList<bool>(3);
    QStringList CSVFormat = QStringList(3);
    QStringList CSVFilename = QStringList(3);
    QStringList CSVSampleInterval = QStringList(3);
    QList<bool> csvDelete = QList<bool>(3);
    // Their column map, built from CSVFormat at every load (DoCSVMap of the
    // weather folder); the [Devices] load reads which devices a column
    // feeds.
    static constexpr int CSVSources = 3;
    static constexpr int CSVColumns = 101;
    std::array<QString, CSVSources> CSVDelimiter;
    std::array<qint16, CSVSources> CSVColumnCount{};
    std::array<std::array<QString, CSVColumns>, CSVSources> CSVVirtualDevice;
    std::array<std::array<qint16, CSVColumns>, CSVSources> CSVSensorType{};
    std::array<std::array<float, CSVColumns>, CSVSources> CSVMultiplier{};

    // The other weather plug-in.
    bool useNimbrix = false;
    bool AverageSites = false;
    QString NimbrixHouseCode;
    qint16 NimbrixSiteCount = 0;

    // Measurement and conversion.
    bool metricInTemp = false;
    bool metricTemp = false;
    bool metricBaro = false;
    bool metricRain = false;
    qint16 metricWind = 0;
    bool ReverseWind = false;
    qint16 NorthDirection = 0;
    qint16 WindOnThreshold = 0;
    float WindCalibration = 0;   // key windCalibration
    float RainCalibration = 1;
    float RainCalibrationRate = 0.1f;
    float WaterFlowCalibration = 1;
    float WaterFlowCalibrationRate = 0.1f;
    float WattCalibration = 1;
    float WattCalibrationRate = 0.1f;
    float barocalibrationoffset = 0;
    float barocalibrationslope = 0;
    bool LimitHumidity = false;
    bool IncludeHumidity35 = false;
    bool HumidityCal = false;
    qint16 MinimumHumidity = 20;
    bool usePreviousOnBadReadings = false;
    float SlowWeight = 10;
    float FastWeight = 1;
    qint16 SignificantDigits = 0;

    // Database.
    bool UseDatabase = false;
    QString DataCollectionInterval = QStringLiteral("5");
    bool UseSQL = false;
    QString SQLSource;           // "[user@]host[:port]" or a socket folder
    QString Database = QStringLiteral("Vorlanta.mdb");
    QString TemperatureTable = QStringLiteral("Temperature");
    QString DateFieldName = QStringLiteral("SampleDate");
    QString TemperatureFieldPrefix = QStringLiteral("R");
    QString DatabaseName = QStringLiteral("Vorlanta.mdb"); // qdzForecast.ini [Forecast]
    QString ForecastTable = QStringLiteral("Forecast");    // qdzForecast.ini [Forecast]
    QString ConnectionPrefix = QStringLiteral("Provider = QSQLITE; Data Source=");
    QString DateDelimiter = QStringLiteral("'");

    // Weather and forecast sources (qdzForecast.ini unless noted).
    bool UseForecast = false;    // Vorlanta.ini
    bool UseWeatherXMLFile = false;
    bool UseWeatherXMLSite = false;
    qint16 ForecastUpdateInterval = 0;
    qint16 ForecastRetry = 0;
    QString myACCID;
    QString City;
    QString RadarURL;
    QString BigRadarURL;
    QString ForecastSite = QString::fromLatin1(DefaultForecastSite);
    QString ObservationSite = QString::fromLatin1(DefaultObservationSite);
    QString UploadSite = QString::fromLatin1(DefaultUploadSite); // [WeatherUnderground]
    bool UseInet = false;
    bool MetricForecast = false;
    bool showOnlyWebData = false; // the negation of the stored flag
    bool excludeCredits = false;
    QString LocalTemperatureDevice;
    QString LocalRainDevice;
    QString LocalWindDevice;
    QString LocalBarometerDevice;
    QString LocalHumidityDevice;
    QString LocalHumidityDevice2;
    QString LocalTemperatureField; // DatabaseField of LocalTemperatureDevice
    float BarometerSensitivity = 0;
    QString CodeArea;            // [WeatherXML]
    QString PartnerID;           // [WeatherXML]; secret, never logged
    QString License;             // [WeatherXML]; secret, never logged
    QString Units;               // [WeatherXML]
    QString WeatherXMLFilePath;  // [WeatherXML]
    QList<bool> ForecastVD = QList<bool>(17);         // Vorlanta.ini [Forecast]
    QStringList ForecastVDCode = QStringList(17);     // Vorlanta.ini [Forecast]
    QStringList UploadKeyList;   // the fifteen [WeatherUnderground] key names
    QStringList UploadKeyValue;  // their values; index 1 is a secret
    bool RadarImageChecked = false; // cleared by every load, set by the forecast page

    // Device texts and web pages.
    bool UseHTML = false;
    bool OnlyTemperatureIcon = false;
    QString iconPixels = QStringLiteral("16");
    QString GUIColor = QStringLiteral("gray");
    // Icon fragment of the device texts, rebuilt from iconPixels and GUIColor
    // at every load; this is its value for the defaults.
    QString IconHTML = QStringLiteral(
        ".gif' height='16' width='16'><img alt=' ' src='/images/sensors/blank3.gif'></td>"
        "<td valign='middle' align='left'><font color='gray'>");
    QString bca;
    QString TextColor;
    QString TextColorSize;
    QString TableFontColor;
    QString TableFontColorSize;
    QString ForecastHighColor;
    QString ForecastLowColor;
    QString StyleSheet;
    bool ShowOnlyDeviceName = false;
    bool excludeHeaderAndFooter = false;
    bool ExcludeLinks = false;
    bool AllowLocalHostForTouchscreen = false;
    bool RetainSettingByClient = false;
    bool alwaysShowGraph = false;
    qint16 CompatibilityMode = 0;
    qint16 RefreshImageRate = 1;

    // The board ports as the settings load leaves them: the load opens the
    // port of every board switched on (the main loop re-opens the Temp05/08
    // port, the setup screens open and close ports) and primes the Temp05/08
    // watchdog from T05SampleInterval; the [Devices] load restarts the
    // data monitor's Relay05 query at its first step.
    bool Temp05PortOpen = false;
    bool QuasarPortOpen = false;
    bool CK1610PortOpen = false;
    qint32 WatchdogReload = 0;
    qint32 WatchdogCountdown = 0;
    qint32 WatchdogIndex = 1;
    qint16 Relay05QueryStep = 1;

    // Charts: per-screen lists (index 0..9) and client profiles 0..3.
    QStringList ClientChartAxisSize;
    QStringList ClientChartLegendSize;
    QStringList ClientChartAxisTitleSize;
    QStringList ClientChartUpdateTimeSize;
    QStringList ClientChartOverallWidth;
    QStringList ClientChartWidth;
    QStringList ClientChartOverallHeight;
    QStringList ClientChartHeight;
    QStringList ClientChartImageHeight;
    QStringList ScreenSizeList;
    QStringList ClientIP = QStringList(4);
    QList<qint16> ClientScreen = QList<qint16>(4);
    QString DefaultLineColors;
    QStringList LineColorText;
    QList<qint32> LineColors;
    QString LineChartBorderColor; // decimal text of the colour number
    QString LineChartCenterColor;
    qint16 LineWidthTemperature = 0;
    qint16 LineWidthOther = 0;
    qint16 SymbolSizeL = 0;
    qint16 SymbolSizeR = 0;
    qint16 SymbolDeltaL = 0;
    qint16 SymbolDeltaR = 0;
    float DiscreteSpacing = 0;
    qint16 LegendHeight = 0;
    qint16 LegendLeft = 0;
    qint16 MaxVerticalPixels = 0;
    QString GraphColorBase;
    bool ReverseColorScale = false;
    bool forceHumidityScale = false;
    bool showTemperatureDataPoints = false;
    bool ConnectDots = false;

    // Record thinning ([Temperature] of "Vorlanta.ini"); the setup window and
    // the database page offer these when the keys are missing.
    QString WeedFirstDays = QStringLiteral("30");   // rows newer than this many days are kept
    QString WeedLastDays = QStringLiteral("180");
    QString WeedMaxInterval = QStringLiteral("60"); // minutes, the widest spacing kept
};
