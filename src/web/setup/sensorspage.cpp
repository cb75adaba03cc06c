// The Sensors page and its post handler.
#include "web/setup/sensorspage.h"

#include "control/triggertable.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "sensors/registration.h"
#include "web/framework/formatcell.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/postedform.h"
#include "web/setup/sensormapsave.h"
#include "web/setup/sensorrecordset.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <QRandomGenerator>
#include <QSet>

using namespace websetup;

namespace {

const QString kIniFile = QStringLiteral("Vorlanta.ini");

struct HeadButton
{
    const char *name;
    const char *caption;
    const char *column;
};
constexpr HeadButton kHeadButtons[] = {
    {"Errors", "Errors", "Errors"},       {"ID", "ID", "T05ID"},
    {"Serial", "Serial", "SensorID"},     {"Name", "Name", "SensorName"},
    {"Res", "Low Resolution", "Resolution"}, {"Type", "Type", "SensorType"},
    {"RevPol", "Rev Pol", "Reverse"},     {"Calc", "Calc", "Calc"},
    {"Avg", "Avg", "Avg"},                {"DC", "DC", "SortDeviceID"},
    {"DBField", "DB Field", "Database"},
};

const SetupPage &sensorPage()
{
    static const SetupPage page{QStringLiteral("sensor"), QStringLiteral("Sensors"), QStringLiteral("Sensor"),
                                QStringLiteral("StatusPage: "), QStringLiteral("Status_ASP: "),
                                QStringLiteral("Sensor ClientRequest "), {}, {}};
    return page;
}

QString headButton(const HeadButton &b)
{
    return QStringLiteral("<input type='submit' name='%1' value='%2'>")
        .arg(QLatin1String(b.name), QLatin1String(b.caption));
}

void addHeader(PluginContext &ctx, FastString &out)
{
    const SettingsVars &s = ctx.settings;
    if (s.excludeHeaderAndFooter) {
        out.Add(CustomHeader(ctx, QStringList{QString(), QString(), QString(), QStringLiteral("x"), QString(),
                                              QStringLiteral("no"), QStringLiteral("0"), QStringLiteral("no"),
                                              QStringLiteral("no"), QString(), QStringLiteral("yes")}));
    } else {
        out.Add(CustomHeader(ctx, QStringList{SetupTitleLine(QStringLiteral("Sensors")), QString(), s.bca,
                                              QString(), s.StyleSheet}));
    }
}

void addHeads(PluginContext &ctx, FastString &out)
{
    const HeadButton *b = kHeadButtons;
    out.Add(Cell(ctx, headButton(b[0]), "1", "Center", "TABLEHEADER"));
    out.Add(Cell(ctx, headButton(b[1]), "1", "Center", "TABLEHEADER"));
    out.Add(Cell(ctx, headButton(b[2]), "1", "Center", "TABLEHEADER"));
    out.Add(Cell(ctx, headButton(b[3]) + QStringLiteral("&nbsp;&nbsp;") + headButton(b[4]), "1", "Right", "TABLEHEADER"));
    out.Add(Cell(ctx, headButton(b[5]) + QStringLiteral("&nbsp;&nbsp;") + headButton(b[6]), "1", "Right", "TABLEHEADER"));
    for (int i = 7; i < 11; ++i)
        out.Add(Cell(ctx, headButton(b[i]), "1", "Center", "TABLEHEADER"));
    out.Add("</tr><tr>");
}

// The options of the type pull-down, made once per page: each type's
// option as it stands unselected and as it stands selected.
struct PulldownParts
{
    QStringList plain;
    QStringList selected;
};

PulldownParts pulldownParts(PluginContext &ctx)
{
    PulldownParts p;
    const auto &names = ctx.sensors.SensorTypeName;
    for (int i = -1; i < int(names.size()); ++i) {
        const QString text = HtmlText(i < 0 ? QStringLiteral("Delete Sensor") : names.at(i));
        const QString value =
            HtmlText(i >= 15 && i <= 18 ? ctx.settings.UserDefinedLabel.value(i - 15) : (i < 0 ? QStringLiteral("Delete Sensor") : names.at(i)));
        p.plain << QStringLiteral("<option value='") + value + QStringLiteral("'>") + text + QStringLiteral("</option>");
        p.selected << QStringLiteral("<option selected='") + value + QStringLiteral("'>") + text
                          + QStringLiteral("</option>");
    }
    return p;
}

QString pulldown(const QString &name, int type, const PulldownParts &parts)
{
    QString html = QStringLiteral("<select class='formdropdown' name='") + HtmlText(name) + QStringLiteral("' size='1'>");
    for (int i = 0; i < parts.plain.size(); ++i)
        html += i - 1 == type ? parts.selected.at(i) : parts.plain.at(i);
    return html + QStringLiteral("</select>");
}

void addRow(PluginContext &ctx, FastString &out, const SensorRow &r, const PulldownParts &parts)
{
    const QString k = QString::number(r.Key);
    const bool switchOrRelay = r.SensorType == 11 || r.SensorType == 12;
    out.Add("<tr>");
    // On a phone each row is a card, the name first (formatcell.h).
    out.Add(Cell(ctx, CardLabel("Errors") + HtmlText(r.Errors), "1", "Left", "TABLEROWEVEN"));
    out.Add(Cell(ctx, CardLabel("ID") + HtmlText(r.T05ID), "1", "Left", "TABLEROWEVEN"));
    out.Add(Cell(ctx, CardLabel("Serial") + HtmlText(r.SensorID), "1", "Left", "TABLEROWEVEN"));
    QString name = CardNameMark() + QStringLiteral("<input type='text' name='SensorName") + k + QStringLiteral("' value='")
                   + HtmlText(r.SensorName) + QStringLiteral("' size='25'>");
    if (r.SensorType == 0)
        name += CardLabel(" Low Resolution") + QStringLiteral("<input type='checkbox' value='1'") + CheckedAttribute(r.Resolution == 1)
                + QStringLiteral(" name='Resolution") + k + QStringLiteral("'>");
    else
        name += QStringLiteral("&nbsp;");
    out.Add(Cell(ctx, name, "1", "Left", "TABLEROWEVEN"));
    QString type = CardLabel("Type") + pulldown(QStringLiteral("SensorType") + k, r.SensorType, parts);
    if (switchOrRelay)
        type += CardLabel(" Rev Pol") + QStringLiteral("<input type='checkbox' value='1'") + CheckedAttribute(r.Reverse == 1)
                + QStringLiteral(" name='Reverse") + k + QStringLiteral("'>");
    else
        type += QStringLiteral("&nbsp;&nbsp;&nbsp;");
    out.Add(Cell(ctx, type, "1", "Left", "TABLEROWEVEN"));
    if (switchOrRelay) {
        out.Add(Cell(ctx, QStringLiteral("&nbsp;"), "1", "Left", "TABLEROWEVEN"));
        out.Add(Cell(ctx, QStringLiteral("&nbsp;"), "1", "Left", "TABLEROWEVEN"));
    } else {
        const QString q = r.Calc.contains(QLatin1Char('\'')) ? QStringLiteral("\"") : QStringLiteral("'");
        out.Add(Cell(ctx, CardLabel("Calc") + QStringLiteral("<input type='text' name='Calc") + k + QStringLiteral("' value=") + q
                         + HtmlText(r.Calc) + q + QStringLiteral(" size='4'>"),
                 "1", "Left", "TABLEROWEVEN"));
        out.Add(Cell(ctx, CardLabel("Avg") + QStringLiteral("<input type='text' name='Avg") + k + QStringLiteral("' value='") + HtmlText(r.Avg)
                         + QStringLiteral("' size='4'>"),
                 "1", "Left", "TABLEROWEVEN"));
    }
    out.Add(Cell(ctx, CardLabel("DC") + QStringLiteral("<input type='text' name='DeviceID") + k + QStringLiteral("' value=\"")
                     + HtmlText(UnescapeDeviceID(r.DeviceID)) + QStringLiteral("\" size='2'>"),
                 "1", "Left", "TABLEROWEVEN"));
    out.Add(Cell(ctx, CardLabel("DB Field") + QStringLiteral("<input type='text' name='Database") + k + QStringLiteral("' value=\"")
                     + HtmlText(r.Database) + QStringLiteral("\" size='15'>"),
                 "1", "Left", "TABLEROWEVEN"));
    out.Add("</tr>");
}

// A row as the refused post gave it, the refused fields marked; a row the
// post did not carry stays as the table holds it.
QString postedRow(PluginContext &ctx, const SensorRow &r, const PulldownParts &parts, const PostedForm &posted)
{
    FastString row;
    addRow(ctx, row, r, parts);
    if (!posted.has(QStringLiteral("SensorName") + QString::number(r.Key)))
        return row.value();
    return RefillControls(row.value(), posted, ctx.setupPages.RefusedFields);
}

// A new table of the stored map, sorted by the stored order.
SensorRecordset &buildTable(PluginContext &ctx)
{
    SetupPagesState &st = ctx.setupPages;
    if (st.NextGeneration == 0)
        st.NextGeneration = QRandomGenerator::global()->generate64() >> 1 | 1;
    auto table = std::make_unique<SensorRecordset>();
    table->generation = st.NextGeneration++;
    st.SensorTable = std::move(table);
    SensorRecordset &t = *st.SensorTable;
    PopulateORS(ctx, t);
    if (!t.sort((st.gStatusSortKey + QLatin1Char(' ') + st.gStatusSortDirection).trimmed()))
        t.sort(QStringLiteral("SortDeviceID"));
    return t;
}

void FormatScreen(PluginContext &ctx, FastString &out)
{
    try {
        out.Add("<html><head>");
        addHeader(ctx, out);
        out.Add("\r\n<div><center><small>");
        out.Add("<form name='control' method='post' action='/Temperature.asp");
        out.Add(ctx.core.gHostV2 ? "'><input type='hidden' name='page' value='sensor'>" : "?Page=sensor'>");
        out.Add("<input type='hidden' name='clientinput' value=''>");
        out.Add("<input type='hidden' name='clientvalue' value='yes'>");
        // A refused save wrote nothing: the table it was read against is
        // still the map, and shown again with the user's edits in it.
        const bool showPost = ctx.setupPages.SensorPostRefused && ctx.setupPages.SensorTable;
        const SensorRecordset &table = showPost ? *ctx.setupPages.SensorTable : buildTable(ctx);
        out.Add(QStringLiteral("<input type='hidden' name='Generation' value='%1'>").arg(table.generation));
        out.Add(ctx.web.MenuLinkBar);
        out.Add(RefusalHtml(ctx));
        out.Add(AnswerHtml(ctx));
        out.Add(QuestionHtml(ctx));
        out.Add("<center><input type='submit' name='Save' value='Save Setup Changes'></center><br>");
        out.Add("<br><table  width=600 border='5' frame='box' class='cards'><tr>");
        addHeads(ctx, out);
        const PulldownParts parts = pulldownParts(ctx);
        const PostedForm posted = showPost ? CurrentPostedForm(ctx) : PostedForm();
        for (const SensorRow &r : table.rows) {
            if (showPost)
                out.Add(postedRow(ctx, r, parts, posted));
            else
                addRow(ctx, out, r, parts);
        }
        out.Add("<IFRAME frameborder=0 scrolling='no' name='hiddenframe' cols='0' rows='0' width='0' height='0' "
                "size='0'></IFRAME>");
        out.Add("</tr></table></form></small></center></div>");
        out.Add("</body></html>");
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Status FormatScreen "), e);
    }
}

void readSortOrder(PluginContext &ctx)
{
    SetupPagesState &st = ctx.setupPages;
    st.gStatusSortDirection =
        GetIniSettingNoQuotes(ctx, QStringLiteral("General"), QStringLiteral("StatusSortDirection"), QString(), kIniFile)
            .toUpper();
    if (st.gStatusSortDirection != u"DESC")
        st.gStatusSortDirection.clear();
    st.gStatusSortKey = GetIniSettingNoQuotes(ctx, QStringLiteral("General"), QStringLiteral("StatusSortKey"),
                                              QStringLiteral("SensorID"), kIniFile)
                            .toUpper();
    if (!SensorRecordset::SortableFields().contains(st.gStatusSortKey)) {
        st.gStatusSortKey = QStringLiteral("SENSORID");
        st.gPriorSortKey = QStringLiteral("SENSORID");
    }
}

void sortRequest(PluginContext &ctx)
{
    QString caption;
    for (const HeadButton &b : kHeadButtons)
        caption += GetFormValue(ctx, QString::fromLatin1(b.name));
    if (caption.isEmpty())
        return;
    QString column;
    for (const HeadButton &b : kHeadButtons) {
        if (caption == QLatin1String(b.caption))
            column = QString::fromLatin1(b.column);
    }
    if (column.isEmpty())
        return; // not one of the head buttons: nothing stored
    SetupPagesState &st = ctx.setupPages;
    st.gStatusSortKey = column;
    QString direction;
    if (st.gPriorSortKey != column)
        st.gPriorSortKey = column;
    else
        direction = st.gStatusSortDirection.isEmpty() ? QStringLiteral("DESC") : QString();
    st.gStatusSortDirection = direction;
    SaveSettings(ctx, kIniFile, {host::IniEdit::save(QStringLiteral("General"), QStringLiteral("StatusSortKey"),
                                                        QLatin1Char('"') + column + QLatin1Char('"')),
                                    host::IniEdit::save(QStringLiteral("General"),
                                                        QStringLiteral("StatusSortDirection"),
                                                        QLatin1Char('"') + direction + QLatin1Char('"'))});
}

// The rows a save would delete ("Delete Sensor" chosen for a row of the
// map), each as its code and sensor key.
QStringList deletedRows(const QList<SensorMapEdit> &edits)
{
    QStringList out;
    for (const SensorMapEdit &e : edits) {
        if (e.oldCode.isEmpty() && e.sensorKey.isEmpty())
            continue; // the empty row
        if (e.newTypeName.compare(QLatin1String("Delete Sensor"), Qt::CaseInsensitive) != 0)
            continue;
        out << (e.oldCode.isEmpty() || e.sensorKey.isEmpty() ? SensorMapRowLabel(e)
                                                             : e.oldCode + QStringLiteral(" (") + e.sensorKey + QLatin1Char(')'));
    }
    return out;
}

// What deleting the rows would also mean, for the question: a sensor still
// on the bus comes back under a new code, and an event naming a deleted
// code is left naming a device that no longer exists.
QString deleteConsequences(PluginContext &ctx, const QList<SensorMapEdit> &edits)
{
    QString out;
    for (const SensorMapEdit &e : edits) {
        if ((e.oldCode.isEmpty() && e.sensorKey.isEmpty())
            || e.newTypeName.compare(QLatin1String("Delete Sensor"), Qt::CaseInsensitive) != 0)
            continue;
        const QString code = e.oldCode.isEmpty() ? SensorMapRowLabel(e) : e.oldCode;
        if (!e.sensorKey.isEmpty() && FoundOnBusLately(ctx, e.sensorKey))
            out += QStringLiteral(" %1 is still on the bus: the next poll registers it again under a new code.").arg(code);
        if (e.oldCode.isEmpty())
            continue;
        QStringList events;
        try {
            events = EventsNamingDevice(ctx, e.oldCode);
        } catch (const std::exception &error) {
            LogMessage(ctx, kLogSource, QStringLiteral("Sensor ClientRequest events of ") + e.oldCode, error);
        }
        if (events.isEmpty())
            continue;
        for (QString &name : events)
            name = QLatin1Char('"') + name + QLatin1Char('"');
        out += QStringLiteral(" %1 %2 %3, which will then no longer exist: edit %4 on the Events page.")
                   .arg(events.size() == 1 ? QStringLiteral("The event") : QStringLiteral("The events"),
                        events.join(QStringLiteral(", ")),
                        (events.size() == 1 ? QStringLiteral("names ") : QStringLiteral("name ")) + e.oldCode,
                        events.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    }
    return out;
}

// The table the post was made from, or the reason it cannot be read.
QString tableRefusal(PluginContext &ctx)
{
    const SensorRecordset *t = ctx.setupPages.SensorTable.get();
    if (!t)
        return QStringLiteral("the page was not shown since the start");
    if (GetFormValue(ctx, QStringLiteral("Generation")) != QString::number(t->generation))
        return QStringLiteral("the page is not the latest one");
    if (!t->complete)
        return QStringLiteral("the page was shown incomplete");
    return QString();
}

void saveRequest(PluginContext &ctx)
{
    if (const QString why = tableRefusal(ctx); !why.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), {why});
        return;
    }
    QList<SensorMapEdit> edits;
    if (const QStringList missing = GatherSensorPost(ctx, edits); !missing.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), missing);
        ctx.setupPages.SensorPostRefused = true;
        return;
    }
    const QStringList deleted = deletedRows(edits);
    // A deletion is asked about first (with the map checked, so a post that
    // would be refused anyway is refused now): the same table comes back
    // as posted with the question, and its button posts it again.
    if (!deleted.isEmpty() && GetFormValue(ctx, QStringLiteral("ConfirmDelete")).isEmpty()
        && CheckSensorMap(ctx, edits).isEmpty()) {
        AskFirst(ctx, QStringLiteral("sensor"),
                 QStringLiteral("Delete %1? The map entries of %2 are removed with the rest of this save.")
                         .arg(deleted.join(QStringLiteral(", ")),
                              deleted.size() == 1 ? QStringLiteral("this sensor") : QStringLiteral("these sensors"))
                     + deleteConsequences(ctx, edits),
                 QStringLiteral("ConfirmDelete"), QStringLiteral("Yes, delete"));
        ctx.setupPages.SensorPostRefused = true;
        return;
    }
    if (SaveSensorMap(ctx, edits).isEmpty())
        ShowAnswer(ctx, deleted.isEmpty() ? QStringLiteral("Saved")
                                          : QStringLiteral("Saved. Deleted: ") + deleted.join(QStringLiteral(", ")));
    else
        ctx.setupPages.SensorPostRefused = true;
}

} // namespace

QStringList GatherSensorPost(PluginContext &ctx, QList<SensorMapEdit> &edits)
{
    QSet<QString> posted;
    for (const QString &k : ctx.web.gRequest->FormKeys())
        posted.insert(k.toLower());
    QStringList missing;
    for (const SensorRow &r : std::as_const(ctx.setupPages.SensorTable->rows)) {
        const QString k = QString::number(r.Key);
        SensorMapEdit e;
        e.sensorKey = r.SensorID;
        e.oldCode = UnescapeDeviceID(r.DeviceID);
        e.oldField = r.Database;
        e.oldName = r.SensorName;
        e.oldType = r.SensorType;
        e.databaseEntry = r.DatabaseEntry;
        e.storedT05ID = r.StoredT05ID;
        e.errors = r.Errors;
        e.key = r.Key;
        for (const char *f : {"sensorname", "sensortype", "deviceid", "database"}) {
            if (!posted.contains(QLatin1String(f) + k)) {
                missing << SensorMapRowLabel(e) + QStringLiteral(" (row not posted)");
                break;
            }
        }
        auto form = [&](const char *f) { return GetFormValue(ctx, QLatin1String(f) + k); };
        e.newName = form("SensorName");
        e.newTypeName = form("SensorType");
        e.newCode = form("DeviceID");
        e.newField = form("Database");
        e.newCalc = form("Calc");
        e.newAvg = form("Avg");
        e.newReverse = form("Reverse");
        e.newResolution = form("Resolution");
        edits << e;
    }
    return missing;
}

QString ControlPulldown(PluginContext &ctx, const QString &name, int type)
{
    try {
        return pulldown(name, type, pulldownParts(ctx));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("ControlPulldown"), e);
        return QString();
    }
}

bool SensorClientRequest(PluginContext &ctx)
{
    try {
        if (!GetFormValue(ctx, QStringLiteral("Save")).isEmpty()
            || !GetFormValue(ctx, QStringLiteral("ConfirmDelete")).isEmpty())
            saveRequest(ctx);
        else
            sortRequest(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Sensor ClientRequest "), e);
    }
    return true;
}

QString Status_ASP(PluginContext &ctx)
{
    try {
        ctx.setupPages.SensorPostRefused = false;
        if (!GetFormValue(ctx, QStringLiteral("clientvalue")).isEmpty())
            SensorClientRequest(ctx);
        FastString out;
        readSortOrder(ctx);
        FormatScreen(ctx, out);
        return out.value();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Status_ASP: "), e);
        return QString();
    }
}

QString StatusPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, sensorPage(), Status_ASP, false);
}
