#pragma once
// The groups page ("Trend Groups"): edits the [Group] definitions and
// [Scale] limits the trends page shows. One request shows one group as a
// list of every logged sensor, offered relay and forecast item, with each
// entry's settings read from the stored definition; it can remove a group,
// sort the list by any column and save the posted page as the group.
// Removing a group asks first: choosing "Remove <group>" shows the group
// with the question, and only its own button removes. A save and a removal
// say so at the top of the page, and have the host's menu and the page link
// bar made anew (MenuServices), so no page offers a removed group and a new
// one is offered at once.
//
// The page shows each group's own stored head (aggregate, style), entries
// and limits however the group was chosen. Its saves keep the setup pages'
// rule: the form carries the group it showed ("ShownGroup") and a digest of
// its controls as shown; a save takes that group as stored now and writes
// only what the user changed on it, so another save made since the form
// was fetched stays (the answer names each value it kept from it), and an
// untouched save keeps every entry's text and order.
//
// Posted values are checked before anything is written: a group name is 1
// to 64 printable characters that the settings store keeps as one key (no
// "=", "[", "]", double quote, nor ";" at its start); the aggregate, style,
// axes, colours and limits must be one of their forms. A post that fails a check
// stores nothing and is shown with a line naming the refused field. Every
// text the page echoes is escaped.

#include "web/setup/postedform.h"
#include "web/trends/trendrequest.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct PluginContext;

struct GroupRow
{
    bool Select = false;
    bool Draw = false;
    bool ExZero = false;
    QString Color;
    QString DC;
    QString Name;
    QString Address;
    QString Type;
    qint32 Axis = 0;
    std::optional<QString> DeviceSort; // none for relays and forecast items
};

struct GroupPageState
{
    QString gEditedGroup;
    QString gEditedDefinition;
    QString gEditedAggregate;
    QString gEditedGraphStyle;
    QString gGroupSortOrder;
    QList<GroupRow> GroupRecordset;
    QString refused;     // the field a post was refused for, "" when none
    QString refusedRule; // the rule it broke, when the field alone does not say
    GroupScale scale;    // the edited group's axis limits ([Scale])
    QString answer;      // what the post did ("Group Outdoor saved"), "" for nothing
    QString removalAsked; // the group whose removal the page asks to confirm
    // An Update of a group the form showed stored, removed since from
    // another page: refused (it stays removed), the form shown as typed.
    QString removedMeanwhile;
    bool stored = false; // the group shown is stored (its form says so to the next Update)
};

// The page module behind "/Temperature.asp?Page=group".
QString TemperatureGroup_ASP(PluginContext &ctx);

// The settings of `code`'s entry in a definition (not in it: unselected).
void GroupParameters(const QString &definition, const QString &code, GroupRow &row);
// The name a row's fields carry after their letter ("S", "D", "E", "A",
// "C"): its Name without blanks.
QString RowFieldName(const GroupRow &row);
// The definition a save stores: `stored` (the shown group's definition as
// stored now) with the changes of the user on the rows of `shown` (that
// group as the page shows it now). `changed(name)` gives the posted value of
// a control the user changed, nullopt for one left as the form showed it.
// An entry the user did not change keeps its text and its place, an entry
// the page does not list stays, a changed one keeps its code's text (and
// its axis text while the axis stays), and entries new to the group follow
// in the list's order. Line breaks are removed.
QString GroupDefinitionAfterSave(const QString &stored, const GroupPageState &shown,
                                 const std::function<std::optional<QString>(const QString &)> &changed);
// What the page's controls post as the state shows them (lower-cased
// names), the digest of which the page carries in kShownFormField.
ShownControls GroupControlsAsShown(const GroupPageState &state);
// "R5" -> "R05", "R12" -> "R12", "R105" -> "R05".
QString DeviceSortKey(const QString &code);
// Applies a sort expression ("Name", "Name desc"); false (and unchanged)
// when it names no column. Text ignores case, false sorts before true and
// empty values first.
bool SortGroupRows(QList<GroupRow> &rows, const QString &order);
// The stored order after one press of the header button of `key`.
QString NextSortOrder(const QString &current, const QString &key);
// Writes the page for the prepared request.
QString FormatGroupScreen(PluginContext &ctx, GroupPageState &state);
