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
};
