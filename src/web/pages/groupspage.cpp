// The groups page request: removal, sort choice, the list of entries and
// the save of a group.
#include "web/pages/groupspage.h"

#include "core/constanttables.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/services/menuservices.h"
#include "web/framework/formvalue.h"
#include "web/framework/security.h"
#include "web/setup/postedform.h"
#include "web/trends/trendgroups.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kSection = QStringLiteral("Temperature");

const QString kGroupNameRule = QStringLiteral(
    "A group name is 1 to 64 printable characters without =, [, ] or double quotes and does not begin with ;.");

// The posted value that made a post refused, and the rule it broke when
// the field alone does not say.
struct Refused
{
    QString field;
    QString why;
};

void require(bool ok, const QString &field, const QString &why = QString())
{
    if (!ok)
        throw Refused{field, why};
}

QString form(PluginContext &ctx, const QString &name)
{
    return GetFormValue(ctx, name);
}

QString setting(PluginContext &ctx, const QString &key, const QString &def)
{
    return ctx.hs->GetIniSetting(kSection, key, def, kIni);
}

QString deviceName(PluginContext &ctx, qint32 ref)
{
    const host::DevicePtr d = GetDeviceObject(ctx, ref);
    return d ? d->Location() + QLatin1Char(' ') + d->Name() : QString();
}

QString sensorKeyOf(PluginContext &ctx, const QString &code)
{
    const SensorTable &s = ctx.sensors.SensorList;
    for (int i = 0; i + 1 < s.SerialDeviceCode.size() && i < s.SerialNumber.size(); ++i) {
        if (s.SerialDeviceCode.at(i) == code)
            return s.SerialNumber.at(i);
    }
    return QString();
}

void addRow(PluginContext &ctx, GroupPageState &st, GroupRow row, qint32 ref)
{
    row.Name = deviceName(ctx, ref);
    try {
        GroupParameters(st.gEditedDefinition, row.DC, row);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GroupParameters:"), e);
    }
    st.GroupRecordset << row;
}

void buildList(PluginContext &ctx, GroupPageState &st)
{
    st.gEditedDefinition = ctx.hs->GetIniSetting(QStringLiteral("Group"), st.gEditedGroup,
                                                 st.gEditedAggregate + QLatin1Char(',') + st.gEditedGraphStyle, kIni);
    st.GroupRecordset.clear();
    const LoggedSensorTable &logged = ctx.sensors.LoggedSensorList;
    const auto &typeNames = ctx.sensors.SensorTypeName;
    for (int i = 0; i < logged.ubound(); ++i) {
        const QString code = logged.SensorDeviceCode.at(i);
        const qint32 ref = hsDeviceExists(ctx, code);
        if (ref == -1)
            continue;
        GroupRow row;
        row.DC = code;
        row.DeviceSort = DeviceSortKey(code);
        row.Address = sensorKeyOf(ctx, code);
        const qint16 type = logged.SensorDeviceType.value(i);
        row.Type = type >= 0 && type < qint16(typeNames.size()) ? typeNames.at(type) : QString();
        addRow(ctx, st, row, ref);
    }
    const SettingsVars &s = ctx.settings;
    if (s.UseRelay05) {
        for (int i = 0; i < 8; ++i) {
            if (!s.StoreRelayGroup.value(i))
                continue;
            GroupRow row;
            row.DC = ctx.core.gBaseCode + QString::number(70 + i);
            const qint32 ref = hsDeviceExists(ctx, row.DC);
            if (ref == -1)
                continue;
            row.Type = typeNames.at(12);
            addRow(ctx, st, row, ref);
        }
    }
    if (s.UseForecast) {
        for (int i = 0; i < 17 && i < s.ForecastVDCode.size(); ++i) {
            GroupRow row;
            row.DC = s.ForecastVDCode.at(i);
            const qint32 ref = hsDeviceExists(ctx, row.DC);
            if (ref <= 0)
                continue;
            row.Type = typeNames.at(tables::ForecastVDType.at(i));
            addRow(ctx, st, row, ref);
        }
    }
}

// What a control of the page is called in an answer.
QString controlCaption(const GroupPageState &st, const QString &lowerName)
{
    static const std::pair<const char *, const char *> head[] = {
        {"aggregate", "Agg"},          {"graphstyle", "Type"},          {"y1min", "Left Axis Min"},
        {"y1max", "Left Axis Max"},    {"y2min", "Right Axis Min"},     {"y2max", "Right Axis Max"}};
    for (const auto &[name, caption] : head) {
        if (lowerName == QLatin1String(name))
            return QLatin1String(caption);
    }
    static const std::pair<char, const char *> columns[] = {
        {'s', "Show"}, {'d', "Draw"}, {'e', "ExZero"}, {'a', "Axis"}, {'c', "RGB"}};
    for (const GroupRow &row : st.GroupRecordset) {
        const QString n = RowFieldName(row).toLower();
        for (const auto &[letter, caption] : columns) {
            if (lowerName == QString(QLatin1Char(letter) + n))
                return row.Name + QLatin1Char(' ') + QLatin1String(caption);
        }
    }
    return lowerName;
}

// A value as an answer names it: a box ticked or not, an axis by its
// button's label.
QString controlValueText(const QString &lowerName, const QStringList &values)
{
    const QChar kind = lowerName.isEmpty() ? QChar() : lowerName.at(0);
    const bool head = lowerName == u"aggregate" || lowerName == u"graphstyle" || lowerName.startsWith(u"y");
    if (!head && (kind == u's' || kind == u'd' || kind == u'e'))
        return values.isEmpty() ? QStringLiteral("not ticked") : QStringLiteral("ticked");
    const QString v = values.join(QStringLiteral(", "));
    if (!head && kind == u'a')
        return v == u"1" ? QStringLiteral("L") : v == u"2" ? QStringLiteral("R") : QStringLiteral("A");
    return v;
}

// The selectors' choice as posted, else the trends page's defaults: the
// head a group not stored yet is shown (and saved) with.
void takeSelectors(PluginContext &ctx, GroupPageState &st)
{
    const QString aggregate = form(ctx, QStringLiteral("Aggregate"));
    st.gEditedAggregate = !aggregate.isEmpty() ? aggregate : setting(ctx, QStringLiteral("DefaultAggregate"), QStringLiteral("None"));
    const QString style = form(ctx, QStringLiteral("GraphStyle"));
    st.gEditedGraphStyle = !style.isEmpty() ? style : setting(ctx, QStringLiteral("DefaultGraph"), QStringLiteral("LinSel"));
}

// The head field `i` (0 aggregate, 1 style) of a stored definition, without
// quotes; "" when the definition has no head.
QString headField(const QString &definition, int i)
{
    const QStringList parts = definition.split(QLatin1Char(','));
    if (parts.size() < 2)
        return QString();
    return QString(parts.at(i)).remove(QLatin1Char('"')).trimmed();
}

// The group as the page shows it now: its stored head, its entries (in the
// list's order) and limits. `selectors` give the head of a
// group not stored.
GroupPageState shownState(PluginContext &ctx, const QString &group, const GroupPageState &selectors);

// A save reads each control the user left as the form showed it as the
// group is stored now, so another save made since the form was fetched
// stays (the answer names each such value); controls without the form's
// digest (a post of an older page) are read as posted.
struct GroupPost
{
    PluginContext &ctx;
    QHash<QString, ShownControlState> states;
    bool leftAsShown(const QString &name) const { return states.value(name.toLower()).leftAsShown; }
    QString value(const QString &name) const { return GetFormValue(ctx, name); }
};

// Checks every value the user changed; throws Refused for the first bad one.
void checkSave(const GroupPost &post, const GroupPageState &st)
{
    static const QStringList aggregates{QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Avg"),
                                        QStringLiteral("None")};
    static const QRegularExpression colour(QStringLiteral("^([0-9A-Fa-f]{6})?$"));
    static const QRegularExpression limit(QStringLiteral("^(-?[0-9]+(\\.[0-9]*)?|-?\\.[0-9]+)?$"));
    require(trends::ValidGroupName(st.gEditedGroup), QStringLiteral("Group"), kGroupNameRule);
    const auto changed = [&](const QString &name) { return !post.leftAsShown(name); };
    if (changed(QStringLiteral("Aggregate")) && !post.value(QStringLiteral("Aggregate")).isEmpty())
        require(aggregates.contains(post.value(QStringLiteral("Aggregate"))), QStringLiteral("Aggregate"));
    QStringList styles;
    for (const char *style : tables::GraphStyleNames)
        styles << QString::fromLatin1(style);
    if (changed(QStringLiteral("GraphStyle")) && !post.value(QStringLiteral("GraphStyle")).isEmpty())
        require(styles.contains(post.value(QStringLiteral("GraphStyle"))), QStringLiteral("GraphStyle"));
    for (const char *key : {"Y1Min", "Y1Max", "Y2Min", "Y2Max"}) {
        const QString name = QString::fromLatin1(key);
        if (changed(name))
            require(limit.match(post.value(name).trimmed()).hasMatch(), name);
    }
    for (const GroupRow &row : st.GroupRecordset) {
        const QString n = RowFieldName(row);
        const QString axis = post.value(QStringLiteral("A") + n);
        if (changed(QStringLiteral("A") + n))
            require(axis.isEmpty() || axis == QLatin1String("0") || axis == QLatin1String("1")
                        || axis == QLatin1String("2"),
                    QStringLiteral("A") + n);
        QString c = post.value(QStringLiteral("C") + n);
        c.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (changed(QStringLiteral("C") + n))
            require(colour.match(c).hasMatch(), QStringLiteral("C") + n);
    }
}

bool groupStored(PluginContext &ctx, const QString &name)
{
    const QStringList names = trends::GroupNames(ctx);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &g) {
        return g.trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0;
    });
}

// The host's menu and the link bar offer one item per group: a group saved
// or removed is offered, or gone, from the page this request returns on.
void refreshMenus(PluginContext &ctx)
{
    try {
        RequireService(ctx.services.menus, "MenuServices").RefreshMenus();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RefreshMenus:"), e);
    }
}

// The save: the group the form showed, as stored now, with the user's
// changes on it; entries the user did not change keep their stored text
// and their place, new ones follow in the list's order.
void saveGroup(PluginContext &ctx, GroupPageState &st)
{
    const QString digest = form(ctx, QLatin1String(kShownFormField));
    const QString postedShown = form(ctx, QStringLiteral("ShownGroup"));
    const QString shownGroup = postedShown.isEmpty() ? st.gEditedGroup : trends::StoredGroupName(ctx, postedShown);
    GroupPageState selectors = st;
    takeSelectors(ctx, selectors);
    const GroupPageState now = shownState(ctx, shownGroup, selectors);
    GroupPost post{ctx, {}};
    const ShownControls nowShows = GroupControlsAsShown(now);
    if (!digest.isEmpty())
        post.states = CompareWithShown(CurrentPostedForm(ctx), digest, nowShows);
    checkSave(post, st);
    // Saved under another name, the group is the page's values written out
    // whole: the shown group's stored texts belong to that group.
    const bool sameGroup = st.gEditedGroup.compare(shownGroup, Qt::CaseInsensitive) == 0;
    // The form showed the group stored and another page removed it since:
    // it stays removed (saving it under a name makes it again).
    if (sameGroup && form(ctx, QStringLiteral("ShownStored")) == u"1" && !groupStored(ctx, shownGroup)) {
        st.removedMeanwhile = shownGroup;
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Groups page: not saved, the group %1 was removed meanwhile from another page").arg(shownGroup.left(80)));
        return;
    }
    const QString base = sameGroup ? ctx.hs->GetIniSetting(QStringLiteral("Group"), shownGroup, QString(), kIni) : QString();
    try {
        QStringList kept;
        for (auto it = post.states.cbegin(); it != post.states.cend(); ++it) {
            if (it->leftAsShown && it->changedMeanwhile)
                kept << KeptMeanwhileNote(controlCaption(now, it.key()), controlValueText(it.key(), nowShows.value(it.key())));
        }
        kept.sort();
        st.gEditedDefinition = GroupDefinitionAfterSave(base, now, [&](const QString &name) -> std::optional<QString> {
            // A selector posted empty chose nothing: the group's own head stays.
            const bool selector = name == u"Aggregate" || name == u"GraphStyle";
            if (post.leftAsShown(name) || (selector && post.value(name).isEmpty()))
                return std::nullopt;
            return post.value(name);
        });
        if (ctx.hs->GetIniSetting(QStringLiteral("Group"), st.gEditedGroup, QString(), kIni) != st.gEditedDefinition)
            ctx.hs->SaveIniSetting(QStringLiteral("Group"), st.gEditedGroup, st.gEditedDefinition, kIni);
        const QString *nowLimits[] = {&now.scale.Y1Min, &now.scale.Y1Max, &now.scale.Y2Min, &now.scale.Y2Max};
        QStringList limits;
        bool limitsAsStored = true;
        int i = 0;
        for (const char *key : {"Y1Min", "Y1Max", "Y2Min", "Y2Max"}) {
            const QString name = QString::fromLatin1(key);
            limits << (post.leftAsShown(name) ? *nowLimits[i] : form(ctx, name).trimmed());
            limitsAsStored &= limits.last() == *nowLimits[i];
            ++i;
        }
        // Limits as stored keep their text ("10, 20" stays so).
        const QString storedScale = ctx.hs->GetIniSetting(QStringLiteral("Scale"), shownGroup, QString(), kIni);
        const QString scale = limitsAsStored && !storedScale.isEmpty() ? storedScale : limits.join(QLatin1Char(','));
        // A group without an entry and one whose limits are all empty
        // read the same: neither is written for the other.
        const QString editedScale = ctx.hs->GetIniSetting(QStringLiteral("Scale"), st.gEditedGroup, QString(), kIni);
        if (editedScale != scale && !(editedScale.isEmpty() && scale == u",,,"))
            ctx.hs->SaveIniSetting(QStringLiteral("Scale"), st.gEditedGroup, scale, kIni);
        st.answer = QStringLiteral("Group ") + st.gEditedGroup + QStringLiteral(" saved");
        if (!kept.isEmpty())
            st.answer += QStringLiteral(". ") + kept.join(QStringLiteral("; "));
        refreshMenus(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("SaveGroup:"), e);
    }
}

void applySortButtons(PluginContext &ctx, GroupPageState &st)
{
    static const std::pair<const char *, const char *> buttons[] = {
        {"Select", "sortSelect"}, {"Draw", "sortDraw"}, {"ExZero", "sortExclude"}, {"Axis", "sortAxis"},
        {"Color", "sortColor"},   {"DC", "sortDC"},     {"Name", "sortName"},      {"Address", "sortAddress"},
        {"Type", "sortType"}};
    for (const auto &[key, field] : buttons) {
        if (form(ctx, QString::fromLatin1(field)).isEmpty())
            continue;
        st.gGroupSortOrder = NextSortOrder(st.gGroupSortOrder, QString::fromLatin1(key));
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("sortOrder"), st.gGroupSortOrder, kIni);
    }
}

// The page edits the plug-in's settings, so it keeps the setup pages' rule:
// in the native header mode with the host's ENHANCED or BASIC security, a
// user below the full level gets no page and changes nothing. The menu
// row's own check comes with the header, after the saves, too late to stop
// them.
bool belowFullLevel(const PluginContext &ctx)
{
    constexpr qint16 kFullLevel = 10;
    if (ctx.settings.CompatibilityMode != 0)
        return false;
    const QString mode = ctx.web.native.usesecurity.toUpper();
    return (mode == u"ENHANCED" || mode == u"BASIC") && ctx.web.native.gSecurityLevel < kFullLevel;
}

// The confirmed removal of the group the question named.
void removeConfirmed(PluginContext &ctx, GroupPageState &st)
{
    const QString name = trends::StoredGroupName(ctx, form(ctx, QStringLiteral("RemoveGroup")).trimmed());
    require(trends::ValidGroupName(name), QStringLiteral("RemoveGroup"), kGroupNameRule);
    if (!trends::RemoveGroup(ctx, name)) {
        st.answer = QStringLiteral("There is no group ") + name + QStringLiteral(" to remove");
        return;
    }
    st.answer = QStringLiteral("Group ") + name + QStringLiteral(" removed");
    refreshMenus(ctx);
}

// Removal and the group shown; a refused name stores nothing. Choosing
// "Remove <group>" only asks: the page shows that group with the question,
// and its "Remove" button (a plain submit, so no script is needed) removes.
void chooseGroup(PluginContext &ctx, GroupPageState &st)
{
    QString pulldown = form(ctx, QStringLiteral("GroupPulldown"));
    if (!form(ctx, QStringLiteral("ConfirmRemoveGroup")).isEmpty()) {
        removeConfirmed(ctx, st);
        pulldown = QStringLiteral("Default");
    } else if (pulldown.left(6).toUpper() == QLatin1String("REMOVE")) {
        if (pulldown.size() > 6) {
            const QString name = trends::StoredGroupName(ctx, pulldown.mid(6).trimmed());
            require(trends::ValidGroupName(name), QStringLiteral("GroupPulldown"), kGroupNameRule);
            st.removalAsked = name;
            pulldown = name;
        } else {
            pulldown = QStringLiteral("Default");
        }
    }
    const QString prior = form(ctx, QStringLiteral("PriorGroup"));
    const QString typed = form(ctx, QStringLiteral("Group"));
    // The lists post names without blanks; the typed name is taken as typed.
    if (!pulldown.isEmpty())
        st.gEditedGroup = trends::StoredGroupName(ctx, pulldown);
    else if (!prior.isEmpty())
        st.gEditedGroup = trends::StoredGroupName(ctx, prior);
    else if (!typed.isEmpty())
        st.gEditedGroup = typed;
}

} // namespace

QString DeviceSortKey(const QString &code)
{
    if (code.isEmpty())
        return code;
    return code.left(1) + (QStringLiteral("0") + code.mid(1)).right(2);
}

QString NextSortOrder(const QString &current, const QString &key)
{
    QString order;
    if (current.startsWith(key))
        order = current.contains(QLatin1String("desc")) ? key : key + QStringLiteral(" desc");
    else
        order = key;
    return order.replace(QStringLiteral("DC"), QStringLiteral("DeviceSort"));
}

void GroupParameters(const QString &definition, const QString &code, GroupRow &row)
{
    const qsizetype p0 = definition.indexOf(QLatin1Char('"') + code + QLatin1Char('"'), 0, Qt::CaseInsensitive);
    row.Select = p0 >= 0;
    row.Draw = false;
    row.Color.clear();
    row.Axis = 0;
    row.ExZero = false;
    if (p0 < 0)
        return;
    const qsizetype c = definition.indexOf(QLatin1Char(','), p0 + 4); // from just after the code's quotes
    const QString entry = c < 0 ? definition : definition.left(c + 1);
    qsizetype s = entry.indexOf(QLatin1Char('-'), p0);
    row.ExZero = s >= 0;
    if (s < 0)
        s = entry.indexOf(QLatin1Char('+'), p0);
    row.Draw = s >= 0 && s + 1 < definition.size() && definition.at(s + 1) == u'1';
    if (s > 0 && definition.at(s - 1) != u'"') {
        const QChar digit = definition.at(s - 1);
        row.Axis = (digit == u'1' || digit == u'2') ? digit.digitValue() : 0;
    }
    const qsizetype from = s + 2; // 0-based start of the colour
    if (c < 0)
        row.Color = from < definition.size() ? definition.mid(from) : QString();
    else if (c > from)
        row.Color = definition.mid(from, c - from);
}

QString RowFieldName(const GroupRow &row)
{
    QString n = row.Name;
    return n.remove(QLatin1Char(' '));
}

namespace {

// One entry of a definition in its parts, as stored.
struct StoredEntry
{
    QString text;   // the whole entry
    QString code;   // between its first two double quotes
    qsizetype closingQuote = -1;
    qsizetype sign = -1; // its "-" or "+"
};

StoredEntry entryOf(const QString &text)
{
    StoredEntry e;
    e.text = text;
    const qsizetype open = text.indexOf(QLatin1Char('"'));
    e.closingQuote = open < 0 ? -1 : text.indexOf(QLatin1Char('"'), open + 1);
    if (e.closingQuote > open)
        e.code = text.mid(open + 1, e.closingQuote - open - 1);
    const qsizetype after = std::max<qsizetype>(e.closingQuote, 0);
    e.sign = text.indexOf(QLatin1Char('-'), after);
    if (e.sign < 0)
        e.sign = text.indexOf(QLatin1Char('+'), after);
    return e;
}

QString entryTail(const GroupRow &r)
{
    return QString(r.ExZero ? QLatin1Char('-') : QLatin1Char('+')) + (r.Draw ? QLatin1Char('1') : QLatin1Char('0'))
           + r.Color;
}

} // namespace

QString GroupDefinitionAfterSave(const QString &stored, const GroupPageState &shown,
                                 const std::function<std::optional<QString>(const QString &)> &changed)
{
    // The entry each row stands for after the save.
    QList<GroupRow> rows;
    for (const GroupRow &r : shown.GroupRecordset) {
        const QString n = RowFieldName(r);
        GroupRow e = r;
        if (const auto v = changed(QStringLiteral("S") + n))
            e.Select = !v->isEmpty();
        if (const auto v = changed(QStringLiteral("D") + n))
            e.Draw = !v->isEmpty();
        if (const auto v = changed(QStringLiteral("E") + n))
            e.ExZero = !v->isEmpty();
        if (const auto v = changed(QStringLiteral("A") + n))
            e.Axis = v->isEmpty() ? 0 : v->toInt();
        if (const auto v = changed(QStringLiteral("C") + n))
            e.Color = QString(*v).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        rows << e;
    }
    const QStringList fields = stored.split(QLatin1Char(','));
    const bool hasHead = fields.size() >= 2 && !QString(stored).remove(QLatin1Char('"')).trimmed().isEmpty();
    const auto headText = [&](int i, const char *name, const QString &shownValue) -> QString {
        const auto v = changed(QLatin1String(name));
        if (!v && hasHead)
            return fields.at(i);
        return QLatin1Char('"') + (v ? *v : shownValue) + QLatin1Char('"');
    };
    QStringList out{headText(0, "Aggregate", shown.gEditedAggregate), headText(1, "GraphStyle", shown.gEditedGraphStyle)};
    QList<bool> placed(rows.size(), false);
    for (qsizetype f = 2; hasHead && f < fields.size(); ++f) {
        const StoredEntry entry = entryOf(fields.at(f));
        qsizetype i = 0;
        while (i < rows.size() && (entry.code.isEmpty() || rows.at(i).DC.compare(entry.code, Qt::CaseInsensitive) != 0))
            ++i;
        if (i == rows.size()) {
            out << entry.text; // an entry the page does not list stays as it is
            continue;
        }
        const GroupRow &e = rows.at(i);
        if (!e.Select)
            continue;
        if (placed.at(i)) {
            out << entry.text; // a second entry of the code: the first one counts
            continue;
        }
        placed[i] = true;
        GroupRow was;
        GroupParameters(entry.text, e.DC, was);
        if (was.Draw == e.Draw && was.ExZero == e.ExZero && was.Axis == e.Axis && was.Color == e.Color
            && entry.sign >= 0) {
            out << entry.text;
            continue;
        }
        // Changed: the code as stored, the axis text as stored while the
        // axis stays, the rest as the page now says.
        if (entry.sign < 0 || entry.closingQuote < 0) {
            out << QLatin1Char('"') + e.DC + QLatin1Char('"') + QString::number(e.Axis) + entryTail(e);
            continue;
        }
        const QString axis = was.Axis == e.Axis ? entry.text.mid(entry.closingQuote + 1, entry.sign - entry.closingQuote - 1)
                                                : QString::number(e.Axis);
        out << entry.text.left(entry.closingQuote + 1) + axis + entryTail(e);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const GroupRow &e = rows.at(i);
        if (e.Select && !placed.at(i))
            out << QLatin1Char('"') + e.DC + QLatin1Char('"') + QString::number(e.Axis) + entryTail(e);
    }
    QString text = out.join(QLatin1Char(','));
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return text;
}

ShownControls GroupControlsAsShown(const GroupPageState &st)
{
    // As a browser posts the page's controls: a pull-down its chosen option
    // (WriteOption marks the one equal to the value), else its first.
    const auto chosen = [](const QStringList &options, const QString &current) {
        return options.contains(current) ? current : options.value(0);
    };
    QStringList styles;
    for (const char *style : tables::GraphStyleNames)
        styles << QString::fromLatin1(style);
    ShownControls c;
    c[QStringLiteral("aggregate")] << chosen({QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("Avg"),
                                              QStringLiteral("None")},
                                             st.gEditedAggregate);
    c[QStringLiteral("graphstyle")] << chosen(styles, st.gEditedGraphStyle);
    c[QStringLiteral("y1min")] << st.scale.Y1Min;
    c[QStringLiteral("y1max")] << st.scale.Y1Max;
    c[QStringLiteral("y2min")] << st.scale.Y2Min;
    c[QStringLiteral("y2max")] << st.scale.Y2Max;
    for (const GroupRow &r : st.GroupRecordset) {
        const QString n = RowFieldName(r).toLower();
        for (const auto &[letter, on] : {std::pair{'s', r.Select}, std::pair{'d', r.Draw}, std::pair{'e', r.ExZero}}) {
            QStringList &values = c[QString(QLatin1Char(letter) + n)];
            if (on)
                values << QStringLiteral("on");
        }
        c[QStringLiteral("a") + n] << QString::number(r.Axis);
        c[QStringLiteral("c") + n] << r.Color;
    }
    return c;
}

namespace {

// A stored group shows its own aggregate and style (the head of its
// definition), however it was chosen (the pull-down, the trends page, a
// typed name): the selectors' choice, posted with the previous group,
// serves only a group not stored yet.
void takeStoredHead(PluginContext &ctx, GroupPageState &st)
{
    const QString stored = ctx.hs->GetIniSetting(QStringLiteral("Group"), st.gEditedGroup, QString(), kIni);
    if (const QString aggregate = headField(stored, 0); !aggregate.isEmpty())
        st.gEditedAggregate = aggregate;
    if (const QString style = headField(stored, 1); !style.isEmpty())
        st.gEditedGraphStyle = style;
}

GroupPageState shownState(PluginContext &ctx, const QString &group, const GroupPageState &selectors)
{
    GroupPageState now;
    now.gEditedGroup = group;
    now.gEditedAggregate = selectors.gEditedAggregate;
    now.gEditedGraphStyle = selectors.gEditedGraphStyle;
    now.gGroupSortOrder = selectors.gGroupSortOrder;
    takeStoredHead(ctx, now);
    buildList(ctx, now);
    now.scale = ReadGroupScale(ctx, group);
    return now;
}

} // namespace

QString TemperatureGroup_ASP(PluginContext &ctx)
{
    GroupPageState st;
    try {
        if (PageRefused(ctx))
            return QString();
        if (belowFullLevel(ctx)) {
            LogAuthorized(ctx);
            return QString();
        }
        takeSelectors(ctx, st);
        st.gGroupSortOrder = setting(ctx, QStringLiteral("sortOrder"), QStringLiteral("Name"));
        applySortButtons(ctx, st);
        st.gEditedGroup = setting(ctx, QStringLiteral("DefaultGroup"), QStringLiteral("Default"));
        try {
            chooseGroup(ctx, st);
            takeStoredHead(ctx, st);
            buildList(ctx, st);
            // A post that asks for a removal saves nothing: without script
            // the question comes with the update button's post.
            if (!form(ctx, QStringLiteral("SelectOrUpdate")).isEmpty() && st.removalAsked.isEmpty()) {
                saveGroup(ctx, st);
                takeStoredHead(ctx, st);
                buildList(ctx, st);
            }
        } catch (const Refused &r) {
            st.refused = r.field;
            st.refusedRule = r.why;
            LogMessage(ctx, kLogSource, QStringLiteral("Groups page: refused the posted ") + r.field.left(80));
            if (st.GroupRecordset.isEmpty())
                buildList(ctx, st);
        }
        st.scale = ReadGroupScale(ctx, st.gEditedGroup);
        st.stored = groupStored(ctx, st.gEditedGroup);
        // A refused Update comes back as typed.
        if (!st.removedMeanwhile.isEmpty())
            return RefillControls(FormatGroupScreen(ctx, st), CurrentPostedForm(ctx), {});
        return FormatGroupScreen(ctx, st);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" TemperatureGroup_ASP"), e);
        return QString();
    }
}

namespace {

// Sort value of a column; nullopt for an empty value (sorts first).
std::optional<QString> sortText(const GroupRow &r, const QString &column)
{
    if (column == QLatin1String("Select"))
        return QString::number(r.Select);
    if (column == QLatin1String("Draw"))
        return QString::number(r.Draw);
    if (column == QLatin1String("ExZero"))
        return QString::number(r.ExZero);
    if (column == QLatin1String("Axis"))
        return QString::number(r.Axis);
    if (column == QLatin1String("DeviceSort"))
        return r.DeviceSort;
    const QString *text = column == QLatin1String("Color") ? &r.Color
        : column == QLatin1String("DC")                    ? &r.DC
        : column == QLatin1String("Name")                  ? &r.Name
        : column == QLatin1String("Address")               ? &r.Address
                                                           : &r.Type;
    return text->isEmpty() ? std::nullopt : std::optional<QString>(*text);
}

} // namespace

bool SortGroupRows(QList<GroupRow> &rows, const QString &order)
{
    static const QStringList columns{QStringLiteral("Select"), QStringLiteral("Draw"), QStringLiteral("ExZero"),
                                     QStringLiteral("Color"),  QStringLiteral("DC"),   QStringLiteral("Name"),
                                     QStringLiteral("Address"), QStringLiteral("Type"), QStringLiteral("Axis"),
                                     QStringLiteral("DeviceSort")};
    const QStringList parts = order.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2 || !columns.contains(parts.at(0))
        || (parts.size() == 2 && parts.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) != 0
            && parts.at(1).compare(QLatin1String("asc"), Qt::CaseInsensitive) != 0))
        return false;
    const QString column = parts.at(0);
    const bool desc = parts.size() == 2 && parts.at(1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
    const bool numeric = column == QLatin1String("Axis");
    std::stable_sort(rows.begin(), rows.end(), [&](const GroupRow &a, const GroupRow &b) {
        const auto x = sortText(desc ? b : a, column);
        const auto y = sortText(desc ? a : b, column);
        if (!x || !y)
            return !x && y;
        if (numeric)
            return x->toInt() < y->toInt();
        return x->compare(*y, Qt::CaseInsensitive) < 0;
    });
    return true;
}
