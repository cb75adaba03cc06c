#pragma once
// Members of the plug-in class that host scripts call to store rows and turn
// device texts into numbers. hspi forwards to these unchanged. (The two
// weather report members live with the weather sources.)

#include <QString>

struct PluginContext;

// One row in the sensor table of the sensor database.
bool SaveSensors(PluginContext &ctx, const QString &Data);
// One row in the forecast table of the forecast database.
bool SaveForecast(PluginContext &ctx, const QString &Data);
// One row in a table of a permitted database (see ScriptDatabase).
bool SaveData(PluginContext &ctx, const QString &Data, const QString &DatabaseName, const QString &TableName);
// An on/off table of exactly that name in the sensor database, when missing.
void CreateDiscrete(PluginContext &ctx, const QString &TableName);
// One on/off sample with the current time.
void StoreDiscrete(PluginContext &ctx, const QString &TableName, qint16 value);
QString RemoveHTMLTags(PluginContext &ctx, const QString &s);
QString GetNumber(PluginContext &ctx, const QString &s);
// The number a device shows: from its text, or its value when the text is
// empty. A failing host call reaches the caller.
QString GetDeviceNumber(PluginContext &ctx, const QString &s);
