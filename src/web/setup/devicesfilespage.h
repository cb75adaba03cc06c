#pragma once
// The Devices-Files Setup page ("files"): where new devices go, the column
// maps of the three delimited files, trend arrow sensitivities, wind and
// the High Wind device, barometer and counter calibrations; with the house
// code, thermostat and High Wind reset actions.

#include "platform/host/api/hostapi.h"

#include <QString>

struct PluginContext;

QString DevicesPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response);
QString DevicesASP(PluginContext &ctx);
void AcceptDevicesChanges(PluginContext &ctx);
