// The Sensors page and its post handler.
#include "web/setup/sensorspage.h"

#include "control/triggertable.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/mapentries.h"
#include "core/plugincontext.h"
#include "core/sensortypes.h"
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

#include <QHash>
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
    return RefillControls(row.value(), posted, ctx.setupPages.Post.RefusedFields);
}

// A table of the stored map, sorted by the stored order.
std::unique_ptr<SensorRecordset> freshTable(PluginContext &ctx)
{
    SetupPagesState &st = ctx.setupPages;
    auto table = std::make_unique<SensorRecordset>();
    PopulateORS(ctx, *table);
    if (!table->sort((st.gStatusSortKey + QLatin1Char(' ') + st.gStatusSortDirection).trimmed()))
        table->sort(QStringLiteral("SortDeviceID"));
    return table;
}

// Keeps a shown map for the posts of its page: one per fingerprint, the
// last few.
void rememberShown(PluginContext &ctx, const SensorRecordset &table)
{
    constexpr int kKept = 8;
    auto &kept = ctx.setupPages.ShownSensorMaps;
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        if (kept.at(i)->fingerprint == table.fingerprint)
            kept.removeAt(i);
    }
    kept.append(std::make_shared<const SensorRecordset>(table));
    while (kept.size() > kKept)
        kept.removeFirst();
}

// Makes `table` the one the page shows and the next post is read against.
SensorRecordset &showTable(PluginContext &ctx, std::unique_ptr<SensorRecordset> table)
{
    ctx.setupPages.SensorTable = std::move(table);
    rememberShown(ctx, *ctx.setupPages.SensorTable);
    return *ctx.setupPages.SensorTable;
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
        // the map now, and shown again with the user's edits in it.
        const bool showPost = ctx.setupPages.Post.SensorPostRefused && ctx.setupPages.SensorTable;
        const SensorRecordset &table = showPost ? *ctx.setupPages.SensorTable : showTable(ctx, freshTable(ctx));
        out.Add(QStringLiteral("<input type='hidden' name='ShownMap' value='%1'>").arg(HtmlText(table.fingerprint)));
        out.Add(ctx.web.MenuLinkBar);
        out.Add(RefusalHtml(ctx));
        out.Add(AnswerHtml(ctx));
        out.Add(QuestionHtml(ctx));
        out.Add("<center><input type='submit' name='Save' value='Save Setup Changes'></center><br>");
        out.Add("<br><table  width=600 border='5' frame='box' class='cards'><tr>");
        addHeads(ctx, out);
        const PulldownParts parts = pulldownParts(ctx);
        const std::optional<PostedForm> &shownPost = ctx.setupPages.Post.SensorShownPost;
        const PostedForm posted = !showPost              ? PostedForm()
                                  : shownPost.has_value() ? *shownPost
                                                          : CurrentPostedForm(ctx);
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

QString comesBack(PluginContext &ctx, const QString &code, const QString &sensorKey)
{
    const int type = sensortypes::TypeOfKey(sensorKey);
    const QString taken = NoFreeCodeReason(ctx, type);
    // A range of one code (a bus channel whose type has one unit) gives the
    // sensor back the code it had.
    if (taken.isEmpty() && CodeAfterDeletion(ctx, type, code).compare(code, Qt::CaseInsensitive) == 0)
        return QStringLiteral(" %1 is still on the bus: the next poll registers it again under the same code, %1, "
                              "as a new sensor.")
            .arg(code);
    if (taken.isEmpty())
        return QStringLiteral(" %1 is still on the bus: the next poll registers it again under a new code.").arg(code);
    return QStringLiteral(" %1 is still on the bus, but no other device code is free for it (%2): the next poll "
                          "registers it again only under a code this deletion frees, if no other new sensor takes "
                          "it first; otherwise it waits, named in the log, until a code is freed.")
        .arg(code, taken);
}

// What deleting the rows would also mean, for the question: a sensor still
// on the bus comes back under a new code (when no other code is free for
// it, only with one the deletion frees, which a board's new sensor may take
// first), and an event naming a deleted code is left naming a device that
// no longer exists.
QString deleteConsequences(PluginContext &ctx, const QList<SensorMapEdit> &edits)
{
    QString out;
    for (const SensorMapEdit &e : edits) {
        if ((e.oldCode.isEmpty() && e.sensorKey.isEmpty())
            || e.newTypeName.compare(QLatin1String("Delete Sensor"), Qt::CaseInsensitive) != 0)
            continue;
        const QString code = e.oldCode.isEmpty() ? SensorMapRowLabel(e) : e.oldCode;
        if (!e.sensorKey.isEmpty() && FoundOnBusLately(ctx, e.sensorKey))
            out += comesBack(ctx, code, e.sensorKey);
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

// The row fields of the page, as posted names without the row number, with
// the caption of their column.
struct RowField
{
    const char *name;
    const char *caption;
};
constexpr RowField kRowFields[] = {
    {"SensorName", "Name"}, {"Resolution", "Low Resolution"}, {"SensorType", "Type"}, {"Reverse", "Rev Pol"},
    {"Calc", "Calc"},       {"Avg", "Avg"},                   {"DeviceID", "DC"},      {"Database", "DB Field"},
};

// What a row's field posts as the page shows it ("" for a field the row's
// type does not have, and for a box not ticked).
QString shownValue(PluginContext &ctx, const SensorRow &r, const QString &field)
{
    const bool switchOrRelay = r.SensorType == 11 || r.SensorType == 12;
    if (field == u"SensorName")
        return r.SensorName;
    if (field == u"SensorType")
        return r.SensorType >= 0 && r.SensorType < int(ctx.sensors.SensorTypeName.size())
                   ? ctx.sensors.SensorTypeName.at(r.SensorType)
                   : QString();
    if (field == u"Resolution")
        return r.SensorType == 0 && r.Resolution == 1 ? QStringLiteral("1") : QString();
    if (field == u"Reverse")
        return switchOrRelay && r.Reverse == 1 ? QStringLiteral("1") : QString();
    if (field == u"Calc")
        return switchOrRelay ? QString() : r.Calc;
    if (field == u"Avg")
        return switchOrRelay ? QString() : r.Avg;
    if (field == u"DeviceID")
        return UnescapeDeviceID(r.DeviceID);
    return r.Database;
}

// Two texts of a row's field that mean the same: a Calc or Avg by its
// number ("" is 0), any other field as written.
bool sameFieldValue(const QString &field, const QString &a, const QString &b)
{
    if (field == u"Calc" || field == u"Avg")
        return mapentries::sameCalibrationText(a, b);
    return a == b;
}

// A row the same in two maps: a sensor by its key, a device row by its code,
// the closing empty row as itself.
QString rowIdentity(const SensorRow &r)
{
    if (!r.SensorID.isEmpty())
        return QStringLiteral("K:") + r.SensorID;
    if (!r.DeviceID.isEmpty())
        return QStringLiteral("D:") + r.DeviceID;
    return QStringLiteral("new");
}

QString rowLabel(const SensorRow &r)
{
    SensorMapEdit e;
    e.sensorKey = r.SensorID;
    e.oldCode = UnescapeDeviceID(r.DeviceID);
    return SensorMapRowLabel(e);
}

bool isRowField(const QString &lowerName)
{
    for (const RowField &f : kRowFields) {
        const QString prefix = QString::fromLatin1(f.name).toLower();
        if (lowerName.size() > prefix.size() && lowerName.startsWith(prefix)) {
            bool number = false;
            lowerName.mid(prefix.size()).toInt(&number);
            if (number)
                return true;
        }
    }
    return false;
}

// A post read against the map its page showed (`shown`) while another save
// changed the map to `now`: each field the user left as shown takes the map
// now, each field they changed keeps the post. A field both changed, to
// different values, is a conflict: the post would write over the other save.
struct MergedPost
{
    PostedForm form;     // the post on the rows of `now`
    QStringList missing; // rows of the shown map the post did not carry
    QStringList conflicts;
    QStringList conflictFields; // posted names on `now`'s rows, to mark
    QStringList kept;    // the answer's notes on values taken from the other save
};

MergedPost mergeWithNow(PluginContext &ctx, const PostedForm &posted, const SensorRecordset &shown,
                        const SensorRecordset &now)
{
    MergedPost m;
    for (auto it = posted.values.cbegin(); it != posted.values.cend(); ++it) {
        if (!isRowField(it.key()))
            m.form.values.insert(it.key(), it.value());
    }
    QHash<QString, const SensorRow *> shownRows;
    for (const SensorRow &r : shown.rows) {
        const QString k = QString::number(r.Key);
        for (const char *f : {"SensorName", "SensorType", "DeviceID", "Database"}) {
            if (!posted.has(QLatin1String(f) + k)) {
                m.missing << rowLabel(r) + QStringLiteral(" (row not posted)");
                break;
            }
        }
        shownRows.insert(rowIdentity(r), &r);
    }
    QSet<QString> matched;
    for (const SensorRow &n : now.rows) {
        const QString nk = QString::number(n.Key);
        const SensorRow *u = shownRows.value(rowIdentity(n));
        if (u)
            matched.insert(rowIdentity(n));
        QStringList rowConflicts;
        for (const RowField &f : kRowFields) {
            const QString field = QString::fromLatin1(f.name);
            const QString nowValue = shownValue(ctx, n, field);
            QString value = nowValue;
            if (u) {
                const QString was = shownValue(ctx, *u, field);
                const QString typed = posted.value(field + QString::number(u->Key));
                const bool byUser = !sameFieldValue(field, typed, was);
                const bool meanwhile = !sameFieldValue(field, nowValue, was);
                if (byUser && meanwhile && !sameFieldValue(field, typed, nowValue)) {
                    rowConflicts << QLatin1String(f.caption) + QStringLiteral(" \"") + nowValue + QLatin1Char('"');
                    m.conflictFields << field + nk;
                    value = typed;
                } else if (byUser) {
                    value = typed;
                } else if (meanwhile) {
                    const bool ticks = field == u"Resolution" || field == u"Reverse";
                    m.kept << KeptMeanwhileNote(rowLabel(n) + QLatin1Char(' ') + QLatin1String(f.caption),
                                                ticks ? (nowValue.isEmpty() ? QStringLiteral("not ticked")
                                                                          : QStringLiteral("ticked"))
                                                    : nowValue);
                }
            }
            const bool box = field == u"Resolution" || field == u"Reverse";
            if (!box || !value.isEmpty())
                m.form.values.insert(QString(field + nk).toLower(), value);
        }
        if (!rowConflicts.isEmpty())
            m.conflicts << rowLabel(n) + QStringLiteral(" (") + rowConflicts.join(QStringLiteral(", "))
                               + QStringLiteral(" saved meanwhile from another page)");
    }
    // A row another save took out of the map: a change to it cannot be kept.
    for (const SensorRow &u : shown.rows) {
        if (matched.contains(rowIdentity(u)))
            continue;
        bool changed = false;
        for (const RowField &f : kRowFields) {
            const QString field = QString::fromLatin1(f.name);
            changed |= !sameFieldValue(field, posted.value(field + QString::number(u.Key)), shownValue(ctx, u, field));
        }
        if (changed)
            m.conflicts << rowLabel(u) + QStringLiteral(" (taken out of the map meanwhile from another page)");
    }
    return m;
}

// Saves the post read against the kept table (the map now).
void saveAgainstTable(PluginContext &ctx, const QStringList &kept)
{
    QList<SensorMapEdit> edits;
    if (const QStringList missing = GatherSensorPost(ctx, edits); !missing.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), missing);
        ctx.setupPages.Post.SensorPostRefused = true;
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
        ctx.setupPages.Post.SensorPostRefused = true;
        return;
    }
    if (!SaveSensorMap(ctx, edits).isEmpty()) {
        ctx.setupPages.Post.SensorPostRefused = true;
        return;
    }
    ShowAnswer(ctx, deleted.isEmpty() ? QStringLiteral("Saved")
                                      : QStringLiteral("Saved. Deleted: ") + deleted.join(QStringLiteral(", ")));
    if (!kept.isEmpty())
        ctx.setupPages.Post.AnswerLine += QStringLiteral(". ") + kept.join(QStringLiteral("; "));
}

// A save is read against the map as stored now. A post from a page of the
// same map (shown before or after any number of mere looks) is saved as
// posted; one from a page shown before another save is read against the map
// its page showed and merged with the map now, and refused only when it
// would write over that save: it then comes back on the map now with the
// user's values in their boxes and the clashing ones marked, so a second
// press stores them.
void saveRequest(PluginContext &ctx)
{
    SetupPagesState &st = ctx.setupPages;
    std::unique_ptr<SensorRecordset> now = freshTable(ctx);
    const QString posted = GetFormValue(ctx, QStringLiteral("ShownMap"));
    if (!now->complete) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), {QStringLiteral("the map could not be read")});
        return;
    }
    if (posted == now->fingerprint) {
        showTable(ctx, std::move(now));
        saveAgainstTable(ctx, {});
        return;
    }
    std::shared_ptr<const SensorRecordset> shown;
    for (const auto &t : std::as_const(st.ShownSensorMaps)) {
        if (t->fingerprint == posted)
            shown = t;
    }
    if (!shown) {
        RefuseChanges(ctx, QStringLiteral("Sensor"),
                      {st.ShownSensorMaps.isEmpty()
                           ? QStringLiteral("the page was not shown since the start")
                           : QStringLiteral("the page is too old: the map was saved meanwhile from another page")});
        return;
    }
    if (!shown->complete) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), {QStringLiteral("the page was shown incomplete")});
        return;
    }
    MergedPost merged = mergeWithNow(ctx, CurrentPostedForm(ctx), *shown, *now);
    showTable(ctx, std::move(now));
    if (!merged.missing.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), merged.missing);
        return;
    }
    st.Post.SensorShownPost = merged.form;
    if (!merged.conflicts.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Sensor"), merged.conflicts);
        st.Post.RefusedFields = merged.conflictFields;
        st.Post.SensorPostRefused = true;
        return;
    }
    struct Restore
    {
        PluginContext &ctx;
        host::WebRequest *posted;
        ~Restore() { ctx.web.gRequest = posted; }
    } restore{ctx, ctx.web.gRequest};
    PostedFormRequest request(*restore.posted, *st.Post.SensorShownPost);
    ctx.web.gRequest = &request;
    saveAgainstTable(ctx, merged.kept);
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
        e.oldAvg = r.Avg;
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
        ctx.setupPages.Post.SensorPostRefused = false;
        ctx.setupPages.Post.SensorShownPost.reset();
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
