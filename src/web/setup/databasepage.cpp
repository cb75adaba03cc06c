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
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <QLocale>
#include <QRegularExpression>

namespace {


// Draws the Database Setup form in four sections and carries out what is posted from it.
// databasePage ties the sections and the post handler together for the setup frame.
// AcceptDatabaseUIChanges looks at which button was posted and takes one path: thin the sensor
// table, run one maintenance command, or save the fields. Saving checks the whole form before it
// writes anything, then rereads the settings. Thinning, recreating, restoring and deleting the
// backup also need the confirmation box from the same post. Results come back as an answer or a
// refusal on the page.
void AddLocalSensor(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Local Sensor Database Parameters", "2", "Center");
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "Database", 60), "2"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "TemperatureTable", 20)));
    // Put together here rather than with CaptionedBox, because the stored name has its blanks
    // taken out before it is shown.
    out.Add(Cell(ctx, Labelled(Caption("DateFieldName"),
                          TextBoxHtml(QStringLiteral("DateFieldName"), 20,
                                      StoredTemp(ctx, QStringLiteral("DateFieldName")).remove(QLatin1Char(' '))))));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "TemperatureFieldPrefix", 2)));
    out.Add(Cell(ctx, QStringLiteral("&nbsp;")));
    out.Add("</tr></table>");
}

void AddForecast(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Forecast / Web Database Parameters", "2", "Center");
    out.Add("</tr><tr>");
    // Marked as forecast settings: saveFields writes these two to the forecast ini file, under
    // Forecast, and not beside the sensor fields.
    out.Add(Cell(ctx, CaptionedBox(ctx, "DatabaseName", 60, {.forecast = true}), "2"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "ForecastTable", 20, {.forecast = true}), "2"));
    out.Add("</tr></table>");
}

void AddProvider(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Database Provider", "2", "Center");
    out.Add("</tr><tr>");
    // The tick shows the stored text as IniBoolean reads it. The checks on saving go by whether
    // UseSQL was posted at all, since an unticked box sends nothing.
    out.Add(Cell(ctx, QStringLiteral("<input type='checkbox' value='1' name='UseSQL'")
                     + CheckedAttribute(IniBoolean(StoredTemp(ctx, QStringLiteral("UseSQL"))))
                     + QStringLiteral(">&nbsp;Use SQL with Server&nbsp;") + SettingBox(ctx, "", "SQLSource", 40), "2"));
    out.Add("</tr></table>");
}

void AddManage(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Manage Sensor Table in Database", "1", "Center");
    // These three boxes serve two buttons: saving stores them, and the thinning button stores them
    // and runs with them at once.
    const QStringList left{
        QStringLiteral("Start selectively removing records more than&nbsp;") + SettingBox(ctx, "", "WeedFirstDays", 4)
            + QStringLiteral("&nbsp;days old"),
        QStringLiteral("For records over&nbsp;") + SettingBox(ctx, "", "WeedLastDays", 4)
            + QStringLiteral("&nbsp;days old keep one record every&nbsp;") + SettingBox(ctx, "", "WeedMaxInterval", 4)
            + QStringLiteral("&nbsp;minutes"),
        QStringLiteral("Note that 10, 30, and 60 minute intervals with same first and last record range provide quick "
                       "thinning"),
    };
    for (const QString &row : left) {
        out.Add("</tr><tr>");
        out.Add(Cell(ctx, row));
    }
    // Each button has its own name and a browser posts only the one pressed, which is how
    // AcceptDatabaseUIChanges knows the action; a name changed here must be changed there too. The
    // confirmation box belongs to the same form, so a tick counts for that one post.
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
        out.Add(Cell(ctx, row, "1", "Center"));
    }
    out.Add("</tr></table>");
}

const SetupPage &databasePage()
{
    // Built on the first call and then shared by both the page entry and the body builder.
    static const SetupPage page{
        QStringLiteral("database"), QStringLiteral("Database Setup"), QStringLiteral("DatabaseUI"),
        QStringLiteral("DatabaseUIPage"), QStringLiteral("DatabaseUIASP"), QStringLiteral("AcceptDatabaseUIChanges"),
        AcceptDatabaseUIChanges,
        {GuardedSection("AddLocalSensor", AddLocalSensor), GuardedSection("AddForecast", AddForecast),
         GuardedSection("AddProvider", AddProvider), GuardedSection("AddManage", AddManage)}};
    return page;
}

// Shared by the save and the thinning run, so a value refused by one is refused by the other.
void checkThinning(Refusals &refused)
{
    for (const char *f : {"WeedFirstDays", "WeedLastDays", "WeedMaxInterval"})
        refused.temp(QLatin1String(f));
}

// A database name: on the server letters, digits, "_" and "-"; as a file
// one that stays in the data folder.
bool databaseFits(PluginContext &ctx, const QString &name, bool server)
{
    if (server)
        return Matches(name, "[A-Za-z0-9_-]+");
    return ConfinedPath(vorlanta::db::DataFolder(ctx), name).has_value();
}

QStringList saveRefusals(PluginContext &ctx)
{
    // Collects every refusal instead of stopping at the first, so one answer can name them all.
    Refusals refused(ctx);
    checkThinning(refused);
    // Goes by the box in this post, not by the stored setting, because the names and the switch
    // are saved together and must fit each other. With it ticked, both database names are held to
    // the server rule.
    const bool server = !Posted(ctx, "UseSQL").isEmpty();
    const auto check = [&](const char *f, bool ok) { refused.check(QLatin1String(f), ok); };
    check("Database", databaseFits(ctx, Posted(ctx, "Database"), server));
    check("DatabaseName", databaseFits(ctx, Posted(ctx, "DatabaseName"), server));
    for (const char *f : {"TemperatureTable", "DateFieldName", "TemperatureFieldPrefix", "ForecastTable"})
        check(f, dbaccess::Dialect::isValidIdentifier(Posted(ctx, f)));
    refused.rule(QStringLiteral("UseSQL"), FieldRule::Flag);
    refused.temp(QStringLiteral("SQLSource"));
    return refused.list();
}

// The destructive actions run only with the confirmation box in the same
// post; without it, a log line and nothing.
bool confirmed(PluginContext &ctx, const char *action)
{
    if (!Posted(ctx, "ConfirmDatabaseAction").isEmpty())
        return true;
    ShowRefusal(ctx, QLatin1String(action) + QStringLiteral(" not run: the confirmation box was not ticked"));
    ctx.setupPages.Post.RefusedFields << QStringLiteral("ConfirmDatabaseAction");
    return false;
}

// "1,119 rows removed": the count in the digit grouping of the page's
// English words.
QString removedWords(qint64 rows)
{
    // Only exactly 1 takes the singular: 0 gives "0 rows removed".
    return QLocale(QLocale::English).toString(rows) + (rows == 1 ? QStringLiteral(" row removed") : QStringLiteral(" rows removed"));
}

// The answer line of a maintenance command; a failure's cause is in the
// log, where the command wrote it.
void answer(PluginContext &ctx, MaintenanceResult result, const QString &done, const QString &nothing,
            const char *action)
{
    switch (result) {
    case MaintenanceResult::Done: ShowAnswer(ctx, done); return;
    case MaintenanceResult::NothingToDo: ShowAnswer(ctx, nothing); return;
    case MaintenanceResult::Failed:
        ShowRefusal(ctx, QLatin1String(action) + QStringLiteral(" failed; the log says why"));
        return;
    }
}

void runCommand(PluginContext &ctx)
{
    const QString &db = ctx.settings.Database;
    const QString &table = ctx.settings.TemperatureTable;
    // The first name found wins. Compacting asks for no confirmation, unlike the other three.
    if (!Posted(ctx, "CompactAndRepair").isEmpty()) {
        answer(ctx, CompactAndRepair(ctx), QStringLiteral("%1 compacted; the file as it was is kept as %1_bck").arg(db),
               QStringLiteral("Nothing to compact: the sensor database is on the SQL server"), "CompactAndRepair");
    } else if (!Posted(ctx, "DeleteAndRecreate").isEmpty()) {
        // Asked before the call, so without the tick the command is not started; confirmed has
        // then already written the refusal.
        if (confirmed(ctx, "DeleteAndRecreate"))
            answer(ctx, DeleteAndRecreate(ctx, MaintenanceCaller::WebPage, Confirmed::Yes),
                   QStringLiteral("Sensor table %1 deleted and created again, empty").arg(table), QString(), "DeleteAndRecreate");
    } else if (!Posted(ctx, "RestoreFromBackup").isEmpty()) {
        if (confirmed(ctx, "RestoreFromBackup"))
            answer(ctx, RestoreFromBackup(ctx, MaintenanceCaller::WebPage, Confirmed::Yes),
                   QStringLiteral("Database %1 restored from backup %1_bck").arg(db),
                   QStringLiteral("Backup database %1_bck does not exist.  Original database left intact").arg(db),
                   "RestoreFromBackup");
    } else if (!Posted(ctx, "DeleteBackup").isEmpty()) {
        if (confirmed(ctx, "DeleteBackup"))
            answer(ctx, DeleteBackup(ctx, Confirmed::Yes), QStringLiteral("Backup %1_bck deleted").arg(db),
                   QStringLiteral("No backup %1_bck to delete").arg(db), "DeleteBackup");
    }
}

void removeRecords(PluginContext &ctx)
{
    // Confirmation first, then the values, then the save: a post stopped at either test changes
    // neither the ini file nor the table.
    if (!confirmed(ctx, "SelectivelyRemoveRecords"))
        return;
    Refusals refused(ctx);
    checkThinning(refused);
    if (!refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("DatabaseUI"), refused.list());
        return;
    }
    // Starts from the settings in force and puts the three posted values on top. The settings are
    // not reread on this path, so the run must be handed these values itself.
    ThinningValues values = ThinningValues::fromSettings(ctx.settings);
    values.WeedFirstDays = Posted(ctx, "WeedFirstDays");
    values.WeedLastDays = Posted(ctx, "WeedLastDays");
    values.WeedMaxInterval = Posted(ctx, "WeedMaxInterval");
    // Saved before the run, so the numbers are kept even when the removal fails.
    SaveSettings(ctx, kIniProduct, {host::IniEdit::save(kSectionTemp, QStringLiteral("WeedFirstDays"), QuotedValue(values.WeedFirstDays)),
                                host::IniEdit::save(kSectionTemp, QStringLiteral("WeedLastDays"), QuotedValue(values.WeedLastDays)),
                                host::IniEdit::save(kSectionTemp, QStringLiteral("WeedMaxInterval"),
                                                    QuotedValue(values.WeedMaxInterval))});
    // Empty when there is no count to give; zero rows is a count and is answered as one.
    const std::optional<qint64> removed = RunSelectiveRemoval(ctx, MaintenanceCaller::WebPage, values);
    const QString &stopped = ctx.database.ThinningStopped;
    // A count and a stop text are independent: a run can remove 500 rows and still have been cut
    // short. So both are tested, the complete run first.
    if (removed && stopped.isEmpty())
        ShowAnswer(ctx, removedWords(*removed));
    else if (removed)
        // Cut before its end: what went is kept, the rest is left for
        // another run.
        ShowAnswer(ctx, QStringLiteral("SelectivelyRemoveRecords %1; %2, the rest left as it was for another run")
                            .arg(stopped, removedWords(*removed)));
    else if (ctx.database.ThinningOutcomeUnknown && !stopped.isEmpty())
        ShowRefusal(ctx, QStringLiteral("SelectivelyRemoveRecords %1 as it committed a step, so whether that step's "
                                        "rows went cannot be known; the log says more")
                             .arg(stopped));
    else if (ctx.database.ThinningOutcomeUnknown)
        ShowRefusal(ctx, QStringLiteral("SelectivelyRemoveRecords stopped: the database stopped answering during it, "
                                        "so whether it removed rows cannot be known until it answers again; "
                                        "the log says more"));
    else
        ShowRefusal(ctx, QStringLiteral("SelectivelyRemoveRecords failed; the log says why"));
}

void saveFields(PluginContext &ctx)
{
    // One bad field refuses the whole save, including the fields that passed.
    if (const QStringList refused = saveRefusals(ctx); !refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("DatabaseUI"), refused);
        return;
    }
    // The edits are gathered per file and written in one call each: sensor fields, UseSQL and
    // thinning values to the product ini, the two forecast names to the other.
    QList<host::IniEdit> main;
    for (const char *f : {"Database", "TemperatureTable", "DateFieldName", "TemperatureFieldPrefix"})
        main << host::IniEdit::save(kSectionTemp, QLatin1String(f), QuotedValue(Posted(ctx, f)));
    const QList<host::IniEdit> forecast{
        host::IniEdit::save(QStringLiteral("Forecast"), QStringLiteral("DatabaseName"), QuotedValue(Posted(ctx, "DatabaseName"))),
        host::IniEdit::save(QStringLiteral("Forecast"), QStringLiteral("ForecastTable"), QuotedValue(Posted(ctx, "ForecastTable")))};
    main << host::IniEdit::save(kSectionTemp, QStringLiteral("UseSQL"), CheckboxValue(Posted(ctx, "UseSQL")));
    for (const char *f : {"SQLSource", "WeedFirstDays", "WeedLastDays", "WeedMaxInterval"})
        main << host::IniEdit::save(kSectionTemp, QLatin1String(f), QuotedValue(Posted(ctx, f)));
    SaveSettings(ctx, kIniProduct, main);
    SaveSettings(ctx, kIniForecast, forecast);
    ShowAnswer(ctx, QStringLiteral("Saved"));
    // Must follow both writes, so that the reread takes in the new values; the environment is set
    // up after it, from the settings just read.
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
}

} // namespace

void AcceptDatabaseUIChanges(PluginContext &ctx)
{
    try {
        // Thinning is tested first, then the four commands, then the save, so a post naming two of
        // these kinds runs only the first. A post with none of them changes nothing here.
        if (!Posted(ctx, "SelectivelyRemoveRecords").isEmpty()) {
            removeRecords(ctx);
        } else if (!Posted(ctx, "CompactAndRepair").isEmpty() || !Posted(ctx, "DeleteAndRecreate").isEmpty()
                   || !Posted(ctx, "RestoreFromBackup").isEmpty() || !Posted(ctx, "DeleteBackup").isEmpty()) {
            runCommand(ctx);
        } else if (!Posted(ctx, "UpdateButton").isEmpty()) {
            saveFields(ctx);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("AcceptDatabaseUIChanges"), e);
    }
}

QString DatabaseUIASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, databasePage());
}

QString DatabaseUIPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    // Hands over DatabaseUIASP as the builder of the body, so both entries draw the same page
    // description.
    return SetupPageEntry(ctx, request, response, databasePage(), DatabaseUIASP);
}
