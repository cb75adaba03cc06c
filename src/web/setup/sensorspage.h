#pragma once
// The Sensors page ("sensor"): the sensor map as one table whose names,
// types, resolutions, polarities, calibrations, device codes and database
// fields are edited and saved at once; the column heads sort it.
//
// Every view builds a new table (a new generation, posted back in the
// hidden field "Generation") and keeps it for the next post, which is read
// against it: a post from another generation, against a partial table or
// with a row cut off is refused and saves nothing. A post refused once it
// was read against the kept table (a row cut off, or a value the save
// refuses) shows that table again with every row as posted, the refused
// fields marked; one that cannot be read against it shows the map anew.

#include "platform/host/api/hostapi.h"

#include <QList>
#include <QString>
#include <QStringList>

struct PluginContext;
struct SensorMapEdit;

QString StatusPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString Status_ASP(PluginContext &ctx);
// The pull-down of a row's type: "Delete Sensor", then every type name.
QString ControlPulldown(PluginContext &ctx, const QString &name, int type);
// Pairs the posted fields of the request in service with the rows of the
// kept table (which must exist); the rows whose fields were not all posted.
QStringList GatherSensorPost(PluginContext &ctx, QList<SensorMapEdit> &edits);
// The post handler: a save of the map or a sort request. Always true.
bool SensorClientRequest(PluginContext &ctx);
