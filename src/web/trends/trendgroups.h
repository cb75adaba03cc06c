#pragma once
// Trend groups: the [Group], [Scale] and [ASP] sections of "Vorlanta.ini"
// and the loader that fills the group slots of the trends page.
//
// [Group] key = group name, value = "aggregate","style" then one entry per
// sensor: the device code in double quotes, an optional axis digit (1 left,
// 2 right, anything else automatic), the sign ("-" zeros excluded, "+" they
// count), the draw digit ("1" drawn by default) and an optional colour
// RRGGBB. The setup window writes `"R5"-1` entries, the sensors page
// `"R5"|0-1`; both read as axis 0.
// [Scale] key = group name, value = "y1min,y1max,y2min,y2max" (texts).
// [ASP] key = the item's chart key (Location + Name without blanks, or the
// Name alone; "F" + the forecast label for forecast items), followed by the
// client address when RetainSettingByClient is on; value "checked" or "".

#include "web/trends/trendrequest.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

struct PluginContext;

namespace trends {

// Chart type (Y-axis unit class 0..21) of each sensor type 0..34.
inline constexpr std::array<qint16, 35> TypeUnitClass{0,  21, 1,  1, 4,  19, 2,  7, 3, 18, 7,  5,
                                                      5,  7,  6,  8, 9,  10, 11, 12, 13, 7, 14, 15,
                                                      16, 7,  4,  0, 7,  17, 18, 20, 18, 7,  18};
qint16 chartTypeOf(qint16 sensorType);

// The definition read for a group that has none stored.
QString BuiltInGroup(PluginContext &ctx);

// "Min", "Max", "Avg", "None" or "" unchanged; anything else is logged and
// read as "": the chart and graph queries choose their SQL by it.
QString CheckedAggregate(PluginContext &ctx, const QString &aggregate);

// The [ASP] key of a label (Location + " " + Name, or Name): the label
// without blanks. Forecast labels also lose "-" and get an "F" in front.
// What an INI key cannot hold ("=", a leading "[" or ";") is written as
// %XX ("%" itself as %25), so any device name keeps its flag.
QString AspKeyOfLabel(const QString &label, bool forecast);
// The stored key: with the client address when settings are kept per client.
QString AspFullKey(PluginContext &ctx, const QString &key);
// Label of group slot `slot` as the page shows it.
QString SlotLabel(PluginContext &ctx, const TrendRequest &request, int slot);
// The [ASP] key (without address) of group slot `slot` in this period.
QString SlotAspKey(PluginContext &ctx, const TrendRequest &request, int slot);
// The stored flag of a key without address: "checked" or "".
QString ReadAspFlag(PluginContext &ctx, const QString &key);

// The groups as [Group] holds them, in its order: the name (the key as
// stored) and the definition. An entry with an empty definition is no group.
// Every list of groups (the trends page, the groups page, the menus) reads
// this one.
struct StoredGroup
{
    QString name;
    QString definition;
};
QList<StoredGroup> StoredGroups(PluginContext &ctx);
QStringList GroupNames(PluginContext &ctx);
// Takes the group out of [Group] (its [Scale] limits stay), together with
// any empty entry left there; false when there is no such group.
bool RemoveGroup(PluginContext &ctx, const QString &name);

// Whether a name can be a group: 1 to 64 printable characters, none of
// "=", "[", "]" or a double quote, not beginning with ";" (the [Group] and
// [Scale] keys must read back as the same key).
bool ValidGroupName(const QString &name);
// The group a posted name stands for. The group lists post a name without
// its blanks (touch screens only its first seven characters), so a name
// that is no [Group] key itself is the first key that gives it so.
QString StoredGroupName(PluginContext &ctx, const QString &posted);

} // namespace trends

// Loads the named group into the request (slots, aggregate, style, limits)
// and, unless the same group was posted again, rewrites its [ASP] flags
// from the definition's draw digits. Needs the request's period first.
void GetGroup(PluginContext &ctx, TrendRequest &request, const QString &groupName);

// Y1Min, Y1Max, Y2Min, Y2Max from [Scale]; a failure reaches the caller.
GroupScale ReadGroupScale(PluginContext &ctx, const QString &group);
