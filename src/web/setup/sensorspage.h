#pragma once
// The Sensors page ("sensor"): the sensor map as one table whose names,
// types, resolutions, polarities, calibrations, device codes and database
// fields are edited and saved at once; the column heads sort it.
//
// Every view builds a table of the stored map and posts back its
// fingerprint (hidden field "ShownMap"); two views of one map have the same
// fingerprint, so a mere look makes no other form stale. A save is read
// against the map as stored now: a post from a page of that map is saved as
// posted; one from a page shown before another save is read against the map
// it showed (the last few are kept) and merged: each field the user left as
// shown takes the map now (the answer names each one taken from the other
// save), each one they changed keeps the post, and a field both changed is
// refused: the page comes back on the map now with the user's values in
// their boxes, the clashing ones marked, so a second press stores them. A
// row cut off, a value the save refuses or a post against a partial table
// saves nothing.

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
