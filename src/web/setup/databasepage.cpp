// The Database Setup page, its save and its maintenance actions.
#include "web/setup/databasepage.h"

#include "core/confinedpath.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "database/databaseconnection.h"
#include "database/environment.h"
#include "database/maintenance.h"
#include "platform/database/dialect.h"
#include "settings/initinivariables.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupfields.h"
#include "settings/settingrules.h"
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <QRegularExpression>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kForecastIni = QStringLiteral("qdzForecast.ini");
const QString kTemp = QStringLiteral("Temperature");
const QString kSource = QStringLiteral("Vorlanta");

QString stored(PluginContext &ctx, const char *key, const char *def, bool forecast = false)
{
    return forecast ? StoredText(ctx, kForecastIni, QStringLiteral("Forecast"), QLatin1String(key), QLatin1String(def))
                    : StoredText(ctx, kIni, kTemp, QLatin1String(key), QLatin1String(def));
}

QString box(PluginContext &ctx, const char *label, const char *key, int size, const char *def, bool forecast = false)
{
    QString v = stored(ctx, key, def, forecast);
    if (QLatin1String(key) == QLatin1String("DateFieldName"))
        v.remove(QLatin1Char(' '));
    return (label[0] ? QLatin1String(label) + QStringLiteral("&nbsp;") : QString())
           + QStringLiteral("<input type='text' size='%1' name='%2' value ='").arg(size).arg(QLatin1String(key))
           + HtmlText(v) + QStringLiteral("'>");
}

QString cell(PluginContext &ctx, const QString &text, const char *colspan, const char *align)
{
    return RunFormatCell(ctx, text, QStringLiteral("TABLEROWODD"), QLatin1String(colspan), QLatin1String(align));
}

void startTable(PluginContext &ctx, FastString &out, const char *title, const char *colspan)
{
    AddSectionHeader(ctx, out, QLatin1String(title), QLatin1String(colspan), QStringLiteral("Center"));
}

void AddLocalSensor(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Local Sensor Database Parameters", "2");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Sensor Database", "Database", 60, "Vorlanta.mdb"), "2", "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Sensor Table", "TemperatureTable", 20, "Temperature"), "1", "Left"));
    out.Add(cell(ctx, box(ctx, "Date Field Name", "DateFieldName", 20, "SampleDate"), "1", "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Default Field Prefix", "TemperatureFieldPrefix", 2, "R"), "1", "Left"));
    out.Add(cell(ctx, QStringLiteral("&nbsp;"), "1", "Left"));
    out.Add("</tr></table>");
}

void AddForecast(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Forecast / Web Database Parameters", "2");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Forecast Database", "DatabaseName", 60, "Vorlanta.mdb", true), "2", "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Forecast Table", "ForecastTable", 20, "Forecast", true), "2", "Left"));
    out.Add("</tr></table>");
}

void AddProvider(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Database Provider", "2");
    out.Add("</tr><tr>");
    out.Add(cell(ctx,
                 QStringLiteral("<input type='checkbox' value='1' name='UseSQL'")
                     + CheckedAttribute(IniBoolean(stored(ctx, "UseSQL", "0")))
                     + QStringLiteral(">&nbsp;Use SQL with Server&nbsp;") + box(ctx, "", "SQLSource", 40, ""),
                 "2", "Left"));
    out.Add("</tr></table>");
}

void AddManage(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Manage Sensor Table in Database", "1");
    const QStringList left{
        QStringLiteral("Start selectively removing records more than&nbsp;") + box(ctx, "", "WeedFirstDays", 4, "30")
            + QStringLiteral("&nbsp;days old"),
        QStringLiteral("For records over&nbsp;") + box(ctx, "", "WeedLastDays", 4, "180")
            + QStringLiteral("&nbsp;days old keep one record every&nbsp;") + box(ctx, "", "WeedMaxInterval", 4, "60")
            + QStringLiteral("&nbsp;minutes"),
        QStringLiteral("Note that 10, 30, and 60 minute intervals with same first and last record range provide quick "
                       "thinning"),
    };
    for (const QString &row : left) {
        out.Add("</tr><tr>");
        out.Add(cell(ctx, row, "1", "Left"));
    }
    const QStringList buttons{
        QStringLiteral("<input type='checkbox' value='1' name='ConfirmDatabaseAction'>&nbsp;Confirm: this deletes or "
                       "replaces stored sensor data"),
        QStringLiteral("<input type='submit' name='SelectivelyRemoveRecords' value='Selectively Remove Records from Sensor Database'>"),
        QStringLiteral("<input type='submit' name='CompactAndRepair' value='Compact and Repair Sensor Database'>"),
        QStringLiteral("<input type='submit' name='DeleteAndRecreate' value='Delete and Recreate Sensor Table'>"),
        QStringLiteral("<input type='submit' name='RestoreFromBackup' value='Restore Sensor Database  from Backup'>"),
        QStringLiteral("<input type='submit' name='DeleteBackup' value='Delete Sensor Database  Backup'>"),
    };
    for (const QString &row : buttons) {
        out.Add("</tr><tr>");
        out.Add(cell(ctx, row, "1", "Center"));
    }
    out.Add("</tr></table>");
}

const SetupPage &databasePage()
{
    static const SetupPage page{
        QStringLiteral("database"), QStringLiteral("Database Setup"), QStringLiteral("DatabaseUI"),
        QStringLiteral("DatabaseUIPage"), QStringLiteral("DatabaseUIASP"), QStringLiteral("AcceptDatabaseUIChanges"),
        AcceptDatabaseUIChanges,
        {GuardedSection("AddLocalSensor", AddLocalSensor), GuardedSection("AddForecast", AddForecast),
         GuardedSection("AddProvider", AddProvider), GuardedSection("AddManage", AddManage)}};
    return page;
}

QString posted(PluginContext &ctx, const char *name)
{
    return GetFormValue(ctx, QLatin1String(name));
}

bool matches(const QString &value, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(value).hasMatch();
}

bool wholeAtLeastOne(const QString &v)
{
    return settingrules::isWholeAtLeastOne(v);
}

QStringList thinningRefusals(PluginContext &ctx)
{
    QStringList refused;
    for (const char *f : {"WeedFirstDays", "WeedLastDays"}) {
        if (!wholeAtLeastOne(posted(ctx, f)))
            refused << QLatin1String(f) + QLatin1Char(' ') + posted(ctx, f);
    }
    if (!wholeAtLeastOne(posted(ctx, "WeedMaxInterval")))
        refused << QStringLiteral("WeedMaxInterval ") + posted(ctx, "WeedMaxInterval");
    return refused;
}

// A database name: on the server letters, digits, "_" and "-"; as a file
// one that stays in the data folder.
bool databaseFits(PluginContext &ctx, const QString &name, bool server)
{
    if (server)
        return matches(name, "[A-Za-z0-9_-]+");
    return ConfinedPath(vorlanta::db::DataFolder(ctx), name).has_value();
}

QStringList saveRefusals(PluginContext &ctx)
{
    QStringList refused = thinningRefusals(ctx);
    const bool server = !posted(ctx, "UseSQL").isEmpty();
    const auto check = [&](const char *f, bool ok) {
        if (!ok)
            refused << QLatin1String(f) + QLatin1Char(' ') + posted(ctx, f);
    };
    check("Database", databaseFits(ctx, posted(ctx, "Database"), server));
    check("DatabaseName", databaseFits(ctx, posted(ctx, "DatabaseName"), server));
    for (const char *f : {"TemperatureTable", "DateFieldName", "TemperatureFieldPrefix", "ForecastTable"})
        check(f, dbaccess::Dialect::isValidIdentifier(posted(ctx, f)));
    check("UseSQL", PostedValueFits(ctx, FieldRule::Flag, posted(ctx, "UseSQL")));
    check("SQLSource", posted(ctx, "SQLSource").isEmpty()
                           || matches(posted(ctx, "SQLSource"),
                                      "([A-Za-z0-9_.-]+@)?([A-Za-z0-9.-]+|/[A-Za-z0-9_./-]*)(:\\d{1,5})?"));
    return refused;
}

QString quoted(const QString &v)
{
    return QLatin1Char('"') + v + QLatin1Char('"');
}

// The destructive actions run only with the confirmation box in the same
// post; without it, a log line and nothing.
bool confirmed(PluginContext &ctx, const char *action)
{
    if (!posted(ctx, "ConfirmDatabaseAction").isEmpty())
        return true;
    ShowRefusal(ctx, QLatin1String(action) + QStringLiteral(" not run: the confirmation box was not ticked"));
    return false;
}

void removeRecords(PluginContext &ctx)
{
    if (!confirmed(ctx, "SelectivelyRemoveRecords"))
        return;
    if (const QStringList refused = thinningRefusals(ctx); !refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("DatabaseUI"), refused);
        return;
    }
    ThinningValues values = ThinningValues::fromSettings(ctx.settings);
    values.WeedFirstDays = posted(ctx, "WeedFirstDays");
    values.WeedLastDays = posted(ctx, "WeedLastDays");
    values.WeedMaxInterval = posted(ctx, "WeedMaxInterval");
    ctx.hs->SaveIniBatch(kIni, {host::IniEdit::save(kTemp, QStringLiteral("WeedFirstDays"), quoted(values.WeedFirstDays)),
                                host::IniEdit::save(kTemp, QStringLiteral("WeedLastDays"), quoted(values.WeedLastDays)),
                                host::IniEdit::save(kTemp, QStringLiteral("WeedMaxInterval"),
                                                    quoted(values.WeedMaxInterval))});
    RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, values);
}

void saveFields(PluginContext &ctx)
{
    if (const QStringList refused = saveRefusals(ctx); !refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("DatabaseUI"), refused);
        return;
    }
    QList<host::IniEdit> main;
    for (const char *f : {"Database", "TemperatureTable", "DateFieldName", "TemperatureFieldPrefix"})
        main << host::IniEdit::save(kTemp, QLatin1String(f), quoted(posted(ctx, f)));
    const QList<host::IniEdit> forecast{
        host::IniEdit::save(QStringLiteral("Forecast"), QStringLiteral("DatabaseName"), quoted(posted(ctx, "DatabaseName"))),
        host::IniEdit::save(QStringLiteral("Forecast"), QStringLiteral("ForecastTable"), quoted(posted(ctx, "ForecastTable")))};
    main << host::IniEdit::save(kTemp, QStringLiteral("UseSQL"), CheckboxValue(posted(ctx, "UseSQL")));
    for (const char *f : {"SQLSource", "WeedFirstDays", "WeedLastDays", "WeedMaxInterval"})
        main << host::IniEdit::save(kTemp, QLatin1String(f), quoted(posted(ctx, f)));
    ctx.hs->SaveIniBatch(kIni, main);
    ctx.hs->SaveIniBatch(kForecastIni, forecast);
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
}

} // namespace

void AcceptDatabaseUIChanges(PluginContext &ctx)
{
    try {
        if (!posted(ctx, "SelectivelyRemoveRecords").isEmpty()) {
            removeRecords(ctx);
        } else if (!posted(ctx, "CompactAndRepair").isEmpty()) {
            CompactAndRepair(ctx);
        } else if (!posted(ctx, "DeleteAndRecreate").isEmpty()) {
            if (confirmed(ctx, "DeleteAndRecreate"))
                DeleteAndRecreate(ctx, MaintenanceCaller::WebPage, Confirmed::Yes);
        } else if (!posted(ctx, "RestoreFromBackup").isEmpty()) {
            if (confirmed(ctx, "RestoreFromBackup"))
                RestoreFromBackup(ctx, MaintenanceCaller::WebPage, Confirmed::Yes);
        } else if (!posted(ctx, "DeleteBackup").isEmpty()) {
            if (confirmed(ctx, "DeleteBackup"))
                DeleteBackup(ctx, Confirmed::Yes);
        } else if (!posted(ctx, "UpdateButton").isEmpty()) {
            saveFields(ctx);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kSource, QStringLiteral("AcceptDatabaseUIChanges"), e);
    }
}

QString DatabaseUIASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, databasePage());
}

QString DatabaseUIPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, databasePage(), DatabaseUIASP);
}
