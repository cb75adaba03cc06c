#pragma once
// The plug-in context: every piece of state that lives for the whole process
// (the module-level variables of the design) in one object owned by the hspi
// instance. Subsystems receive it by reference; tests build their own.
//
// Each subsystem keeps its variables in its own struct, declared in its own
// folder, so that a subsystem's state is edited in one place.

#include "core/corestate.h"
#include "core/services.h"
#include "control/controlstate.h"
#include "database/databasestate.h"
#include "platform/host/api/hostapi.h"
#include "sensors/sensorstate.h"
#include "serial/serialstate.h"
#include "settings/settingsvars.h"
#include "core/setupstate.h"
#include "weather/weatherstate.h"
#include "web/charts/chartstate.h"
#include "web/framework/webstate.h"
#include "web/setup/setuppagesstate.h"
#include "web/trends/trendstate.h"

#include <QDateTime>
#include <functional>

class hspi;

struct PluginContext
{
    // Host objects (set by RegisterCallback).
    host::HostCallback *HostCallback = nullptr;
    host::HsApplication *hs = nullptr;
    hspi *PluginInstance = nullptr;

    // The clock of the plug-in: local time. Tests replace it with a frozen one.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    CoreState core;
    SettingsVars settings;
    SensorState sensors;
    DatabaseState database;
    SerialState serial;
    ControlState control;
    WeatherState weather;
    WebState web;
    TrendState trends;
    SetupState setup;
    SetupPagesState setupPages;

    // The charting component and the on-time bar routines of the charts.
    ChartState chart;

    // The neighbouring subsystems as the others call them.
    Services services;
};
