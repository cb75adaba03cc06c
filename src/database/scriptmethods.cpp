/*
 * Passes script calls on to the routines that do the work. Rows go to Log_Data with the database
 * and table taken from the settings or named by the caller, and device texts run through StripHTML
 * before MakeNumber reads them. Nothing is caught here.
 */
#include "database/scriptmethods.h"

#include "core/plugincontext.h"
#include "core/textutil.h"
#include "database/eventrows.h"
#include "database/sensortables.h"

bool SaveSensors(PluginContext &ctx, const QString &Data)
{
    return Log_Data(ctx, Data, ctx.settings.Database, ctx.settings.TemperatureTable);
}

bool SaveForecast(PluginContext &ctx, const QString &Data)
{
    return Log_Data(ctx, Data, ctx.settings.DatabaseName, ctx.settings.ForecastTable);
}

bool SaveData(PluginContext &ctx, const QString &Data, const QString &DatabaseName, const QString &TableName)
{
    return Log_Data(ctx, Data, DatabaseName, TableName);
}

void CreateDiscrete(PluginContext &ctx, const QString &TableName)
{
    // false leaves out the "tbl" prefix. The table name NewTable answers, empty after a failure,
    // is dropped.
    NewTablePrefixed(ctx, TableName, false);
}

void StoreDiscrete(PluginContext &ctx, const QString &TableName, qint16 value)
{
    Log_Discrete(ctx, TableName, value);
}

QString RemoveHTMLTags(PluginContext &ctx, const QString &s)
{
    return StripHTML(ctx, s);
}

QString GetNumber(PluginContext &ctx, const QString &s)
{
    return MakeNumber(ctx, StripHTML(ctx, s));
}

QString GetDeviceNumber(PluginContext &ctx, const QString &s)
{
    const QString t = StripHTML(ctx, ctx.hs->DeviceString(s));
    // Tested after stripping, so a text that strips to nothing falls back to the device value too.
    if (!t.isEmpty())
        return MakeNumber(ctx, t);
    return QString::number(ctx.hs->DeviceValue(s));
}
