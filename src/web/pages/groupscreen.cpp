// The HTML of the groups page.
#include "core/constanttables.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/version.h"
#include "web/framework/formatcell.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframing.h"
#include "web/pages/groupspage.h"
#include "web/framework/formvalue.h"
#include "web/trends/trendgroups.h"

namespace {

// `text` goes into the markup as it is, since callers pass literals holding entities such as
// "&nbsp;"; a device name or posted value would have to go through HtmlText first, as the colour
// does here.
QString label(PluginContext &ctx, const QString &text)
{
    return QStringLiteral("<font size='2' color='") + HtmlText(ctx.settings.TextColor) + QStringLiteral("'>") + text
        + QStringLiteral("</font>");
}

// Unlike label(), this escapes its value, so device names and addresses can be passed raw. An
// empty TableFontColorSize leaves out the size attribute and falls back to <small>.
QString cellText(PluginContext &ctx, const QString &value)
{
    const SettingsVars &s = ctx.settings;
    const QString font = QStringLiteral("<font color='") + HtmlText(s.TableFontColor) + QLatin1Char('\'');
    if (s.TableFontColorSize.isEmpty())
        return QStringLiteral("<small>") + font + QLatin1Char('>') + HtmlText(value) + QStringLiteral("</font></small>");
    return font + QStringLiteral(" size='") + HtmlText(s.TableFontColorSize) + QStringLiteral("'>") + HtmlText(value)
        + QStringLiteral("</font>");
}

// A browser posts "on" for a ticked box and nothing at all for a cleared one. GroupControlsAsShown
// models both cases the same way, so the value written here and the one there have to stay equal.
QString checkBox(const QString &prefix, const QString &n, bool on)
{
    return QStringLiteral("<input type= 'checkbox' name='") + prefix + HtmlText(n) + QStringLiteral("' ")
        + (on ? QStringLiteral("checked") : QString()) + QStringLiteral(" value='on'>");
}

// The three buttons share the name "A" plus the row's name, so the browser keeps one choice per
// row. Values 0, 1 and 2 stand under A, L and R: axis 2 checks the R button. GroupParameters
// yields no other axis, so one button is checked for each row it filled.
QString axisRadios(const QString &n, qint32 axis)
{
    const QString name = HtmlText(n);
    QString out;
    const char *labels[] = {"A", "&nbsp;L", "&nbsp;R"};
    for (int a = 0; a < 3; ++a) {
        out += QString::fromLatin1(labels[a]) + QStringLiteral("<input type='radio' name='A") + name
            + QStringLiteral("'value='") + QString::number(a) + QStringLiteral("' ")
            + (axis == a ? QStringLiteral(" checked>") : QStringLiteral(">"));
    }
    return out;
}

// Opens the form that the last line of writeTable closes, so the controls of both later parts
// travel in one post. The notices about a refused, dropped or finished action come inside it,
// above the controls.
void writeHeader(PluginContext &ctx, FastString &out, const GroupPageState &st)
{
    const SettingsVars &s = ctx.settings;
    const QString title = QStringLiteral("<font color='gray'>Trend Groups</font>&nbsp;&nbsp;<small><font size='1'></b> V")
        + programVersion() + QStringLiteral("</font></small>");
    // CustomHeader takes these by position, so the empty strings hold places and must not be
    // dropped. Without header and footer six more follow, eleven in all.
    QStringList args{title, QString(), s.bca, QString(), s.StyleSheet};
    if (s.excludeHeaderAndFooter)
        args << QStringLiteral("no") << QString() << QStringLiteral("no") << QStringLiteral("no") << QString()
             << QStringLiteral("yes");
    out.Add(CustomHeader(ctx, args));
    // Keeps the submit button's caption in step with the name box. The request handler only tests
    // that SelectOrUpdate is not empty, so the caption may change freely.
    out.Add(QStringLiteral("<SCRIPT LANGUAGE=\"JavaScript\">function updateButton() {"
                           "document.TemperatureForm.SelectOrUpdate.value = \"Update \" + document.TemperatureForm.Group.value;}"
                           "</script>"));
    // The string stops inside the action attribute; both branches on the next line begin by
    // finishing it, one with a hidden page field, the other with a query string.
    out.Add(QStringLiteral("<div><center><form name = 'TemperatureForm' method='post' action='/Temperature.asp"));
    out.Add(ctx.core.gHostV2 ? QStringLiteral("'><input type='hidden' name='page' value='group'>") : QStringLiteral("?Page=Group'>"));
    out.Add(ctx.web.MenuLinkBar);
    if (!st.refused.isEmpty())
        out.Add(QStringLiteral("<p><font color='red'>Nothing was saved: the value of ") + HtmlText(st.refused)
                + QStringLiteral(" is not allowed.")
                + (st.refusedRule.isEmpty() ? QString() : QLatin1Char(' ') + HtmlText(st.refusedRule))
                + QStringLiteral("</font></p>"));
    if (!st.removedMeanwhile.isEmpty())
        out.Add(QStringLiteral("<p><font color='red'>Nothing was saved: the group ") + HtmlText(st.removedMeanwhile)
                + QStringLiteral(" was removed meanwhile from another page. To keep it, save it under a name again.</font></p>"));
    if (!st.answer.isEmpty())
        out.Add(QStringLiteral("<p class='answer'><b>") + HtmlText(st.answer) + QStringLiteral("</b></p>"));
}

// The removal's question, after the update button so that Enter in a box
// still updates; "Keep" shows the group again, unchanged.
QString removalQuestion(const GroupPageState &st)
{
    if (st.removalAsked.isEmpty())
        return QString();
    const QString name = HtmlText(st.removalAsked);
    // The hidden RemoveGroup field carries the name to removeConfirmed; of the ConfirmRemoveGroup
    // button only its presence counts, not its caption.
    return QStringLiteral("<p class='confirm'><b>Remove the group ") + name
           + QStringLiteral("? Its settings are deleted.</b><br><input type='hidden' name='RemoveGroup' value='") + name
           + QStringLiteral("'><input type='submit' name='ConfirmRemoveGroup' value='Remove ") + name
           + QStringLiteral("'>&nbsp;<input type='submit' name='KeepGroup' value='Keep ") + name
           + QStringLiteral("'></p>");
}

QString groupOptions(PluginContext &ctx, const GroupPageState &st)
{
    // Every WriteOption here gets a blank as the current value, so this blank entry is the chosen
    // one. Picking any name, even that of the group on show, is then a change and fires the list's
    // onChange.
    QString options = WriteOption(QStringLiteral(" "), QStringLiteral(" "));
    for (QString key : trends::GroupNames(ctx)) {
        key.remove(QLatin1Char('"'));
        if (ctx.web.gTouchscreenClient)
            key = key.left(7);
        options += WriteOption(key, QStringLiteral(" "));
    }
    // The Default group is not offered for removal, whatever the case of its name. For a group
    // "Attic" the entry reads "Remove Attic"; chooseGroup recognises the first six letters and
    // takes the trimmed rest as the name.
    if (st.gEditedGroup.toUpper() != QLatin1String("DEFAULT"))
        options += WriteOption(QStringLiteral("Remove ") + st.gEditedGroup, QStringLiteral(" "));
    return options;
}

void writeControls(PluginContext &ctx, FastString &out, const GroupPageState &st)
{
    const QString group = HtmlText(st.gEditedGroup);
    out.Add(QStringLiteral("<table><tr><td><align='center'><input type ='submit' name='SelectOrUpdate' value = 'Update ")
            + group + QStringLiteral("'></td><td><align='center'><input type ='submit' name='Temperature' value = 'To Graphs'>"
                                     "</td></tr><table>"));
    out.Add(removalQuestion(st));
    // On a phone the group, aggregate and type cells wrap to new lines where
    // the screen ends (a chosen group's list, which offers its removal, is
    // wider than the Default's), and so do the axis limits.
    out.Add(QStringLiteral("<table class='wrapcells'>"));
    // The page makes no use of Period and EndDate itself; it writes the posted values back so that
    // they survive each round trip and go along with "To Graphs".
    out.Add(QStringLiteral("<td><align='center'><input type = 'hidden' name='Period' value = '")
            + HtmlText(GetFormValue(ctx, QStringLiteral("Period")))
            + QStringLiteral("'><input type = 'hidden' name='EndDate' value = '")
            + HtmlText(GetFormValue(ctx, QStringLiteral("EndDate"))) + QStringLiteral("'>"));
    // A form submitted by script posts no submit button, so SelectOrUpdate is absent and choosing
    // a group shows it without saving the one on the page.
    out.Add(label(ctx, QStringLiteral("Group&nbsp;"))
            + QStringLiteral("<select name='GroupPulldown' onChange='document.TemperatureForm.submit();'>")
            + groupOptions(ctx, st) + QStringLiteral("</select>&nbsp;<input type ='text' size = '12' onChange='updateButton()' value = '")
            + group + QStringLiteral("' name='Group'>"));
    out.Add(QStringLiteral("</td><td><align='center'>") + label(ctx, QStringLiteral("Agg&nbsp;")) + QStringLiteral("<select name='Aggregate'>"));
    // The same four names, in the same order, stand in GroupControlsAsShown, and checkSave accepts
    // no others. If the stored aggregate is not among them, the browser posts the first, "Min",
    // and the digest counts on that.
    for (const char *item : {"Min", "Max", "Avg", "None"})
        out.Add(WriteOption(QString::fromLatin1(item), st.gEditedAggregate));
    out.Add(QStringLiteral("</select></td><td><align='center'>") + label(ctx, QStringLiteral("Type&nbsp;"))
            + QStringLiteral("<select name='GraphStyle'>"));
    // checkSave and GroupControlsAsShown read this same table, so a style added there is offered,
    // accepted and part of the digest at once.
    for (const char *style : tables::GraphStyleNames)
        out.Add(WriteOption(QString::fromLatin1(style), st.gEditedGraphStyle));
    out.Add(QStringLiteral("</select></tr>"));
    const GroupScale &t = st.scale;
    // Runs parallel to `names` below: index 2 pairs the "Right Axis Min" caption and value with
    // the field Y2Min. Reordering just one of the arrays would save a limit under another's name.
    const std::pair<const char *, const QString *> limits[] = {
        {"Left Axis Min&nbsp;", &t.Y1Min}, {"&nbsp;Left Axis Max&nbsp;", &t.Y1Max},
        {"&nbsp;Right Axis Min&nbsp;", &t.Y2Min}, {"&nbsp;Right Axis Max&nbsp;", &t.Y2Max}};
    const char *names[] = {"Y1Min", "Y1Max", "Y2Min", "Y2Max"};
    out.Add(QStringLiteral("<table class='wrapcells'>"));
    for (int i = 0; i < 4; ++i)
        out.Add(QStringLiteral("<td>") + label(ctx, QString::fromLatin1(limits[i].first))
                + QStringLiteral("<input type='text' size='4' name='") + QString::fromLatin1(names[i])
                + QStringLiteral("' value='") + HtmlText(*limits[i].second) + QStringLiteral("'></td>"));
    out.Add(QStringLiteral("</tr></table>"));
}

// Rows come out in the order FormatGroupScreen has already sorted them into.
void writeTable(PluginContext &ctx, FastString &out, const GroupPageState &st)
{
    const QString odd = QStringLiteral("TABLEROWODD");
    // applySortButtons goes by the field's name and only checks that a value came, so the value
    // serves as the visible caption. That is why "RGB" and "Zone" can share sortColor.
    const auto button = [](const char *name, const char *value) {
        return QStringLiteral("<input type='submit' name='%1' value='%2'>").arg(QLatin1String(name), QLatin1String(value));
    };
    QString colourHead = button("sortColor", "RGB");
    if (ctx.core.ControlSystemsIniExists)
        colourHead += button("sortColor", "Zone"); // one cell, so heads stay over their columns
    // Nine heads, in the same order as the nine entries of `cells` below; a column has to be added
    // to both.
    const QString heads[] = {button("sortSelect", "Show"), button("sortDraw", "Draw"), button("sortExclude", "ExZero"),
                             button("sortAxis", "Axis"), colourHead, button("sortDC", "DC"),
                             button("sortName", "Sensor Name"), button("sortAddress", "1-Wire Address"),
                             button("sortType", "Type")};
    // On a phone each row is a card, the sensor's name first (formatcell.h).
    out.Add(QStringLiteral("<Table class='cards'><tr>"));
    for (const QString &head : heads)
        out.Add(RunFormatCell(ctx, head, odd, QString(), QStringLiteral("center")));
    out.Add(QStringLiteral("</tr>\r\n"));
    // Flipped before its first use, so the first sensor row is even and contrasts with the
    // heading, which uses the odd class.
    bool toggle = true;
    for (const GroupRow &row : st.GroupRecordset) {
        toggle = !toggle;
        const QString cls = toggle ? odd : QStringLiteral("TABLEROWEVEN");
        // Must match RowFieldName, by which the save looks the controls up: "Hall North" gives
        // SHallNorth, DHallNorth and so on. A different spelling here would make the posted
        // changes go unfound.
        QString n = row.Name;
        n.remove(QLatin1Char(' '));
        const QString cells[] = {CardLabel("Show") + checkBox(QStringLiteral("S"), n, row.Select),
                                 CardLabel("Draw") + checkBox(QStringLiteral("D"), n, row.Draw),
                                 CardLabel("ExZero") + checkBox(QStringLiteral("E"), n, row.ExZero),
                                 CardLabel("Axis") + axisRadios(n, row.Axis),
                                 CardLabel("RGB") + QStringLiteral("<input type = 'text' size = '6' name='C") + HtmlText(n)
                                     + QStringLiteral("' value = '") + HtmlText(row.Color) + QStringLiteral("'>"),
                                 CardLabel("DC") + cellText(ctx, row.DC), CardNameMark() + cellText(ctx, row.Name),
                                 CardLabel("1-Wire Address") + cellText(ctx, row.Address),
                                 CardLabel("Type") + cellText(ctx, row.Type)};
        for (const QString &cell : cells)
            out.Add(RunFormatCell(ctx, cell, cls, QString(), QStringLiteral("left")));
        out.Add(QStringLiteral("</tr>\r\n"));
    }
    // The digest below is built from the same `st` as the controls above. A new control that is to
    // be saved also needs an entry in GroupControlsAsShown, or the save cannot tell whether the
    // user changed it.
    out.Add(QStringLiteral("</table>\r\n"));
    // What the form showed, for its save: the group and a digest of every
    // control as shown (groupspage.h).
    // Whether that group was stored: an Update of a stored group removed
    // since is refused rather than storing it again.
    out.Add(QStringLiteral("<input type='hidden' name='ShownGroup' value='") + HtmlText(st.gEditedGroup)
            + QStringLiteral("'><input type='hidden' name='ShownStored' value='")
            + (st.stored ? QStringLiteral("1") : QString())
            + QStringLiteral("'><input type='hidden' name='%1' value='").arg(QLatin1String(kShownFormField))
            + HtmlText(ShownFormDigest(GroupControlsAsShown(st))) + QStringLiteral("'>"));
    // Ends the form opened in writeHeader; a control written after this point would not be posted.
    out.Add(QStringLiteral("</form></center></div>"));
}

} // namespace

// Sorts the rows of `st` in place, then lets four steps append to one buffer. A failure in a step
// never leaves this function as a std::exception; the caller gets the text collected so far.
QString FormatGroupScreen(PluginContext &ctx, GroupPageState &st)
{
    FastString out;
    bool fellBack = false;
    // SortGroupRows returns false and leaves the rows alone when the order, which comes from a
    // stored setting, names no known column or has a bad direction. "Address" is a known column,
    // so the second call needs no check.
    if (!SortGroupRows(st.GroupRecordset, st.gGroupSortOrder)) {
        SortGroupRows(st.GroupRecordset, QStringLiteral("Address"));
        fellBack = true;
    }
    // Normally a failing part is logged and the next one still runs; whatever the part had added
    // before failing stays in `out`.
    const auto step = [&](auto &&write) {
        try {
            write();
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("FormatGroupScreen:"), e);
            // After a fallback sort the first failure ends the page: if writeControls throws, the
            // table and the footer are skipped as well.
            if (fellBack)
                throw;
        }
    };
    try {
        step([&] { writeHeader(ctx, out, st); });
        step([&] { writeControls(ctx, out, st); });
        step([&] { writeTable(ctx, out, st); });
        step([&] {
            if (!ctx.settings.excludeHeaderAndFooter)
                out.Add(QStringLiteral("<br>") + RunCustomFooter(ctx));
        });
    } catch (const std::exception &) {
        // Logged by the step; the page so far is the answer.
    }
    return out.value();
}
