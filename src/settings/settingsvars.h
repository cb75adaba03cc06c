#pragma once
// Settings values, one member per INI key, named after the key.

#include <QString>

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
};
