#pragma once
// Environment creation: after every saved change of the settings, brings
// the databases, their tables and the host devices in line with them.
//
// One run, in this order: creates the sensor and forecast databases when
// missing (only while either is in use) and sets DatabaseCreated; creates or
// completes their tables and expands the forecast table once (remembered in
// ExpandForecast of "qdzForecast.ini"); creates the host devices the
// settings call for (averaged stations of the other weather plug-in, one per
// logged sensor, the Relay05 relays and their tables, the CK1610 relays and
// inputs, one per forecast item); re-reads the settings when it created
// devices. The charting component is part of this program, so there is
// nothing to check or install for it.
//
// Two variants run the same steps: the setup window's (values from its
// controls; new forecast device codes go back into `values`, and an item
// left without a code is unchecked there) and the web pages' (values from
// the settings; new forecast codes are stored in the settings at once). They
// differ in how they treat existing devices and in the CK1610 step, as the
// code says where it happens.
//
// Forecast items: a web page's run makes devices only for the items whose
// flag is set; the setup window's run also gives every item without a code
// the unit 47 + item on the second house code (logged "Creating Forecast
// Device(s) ..." with the reason). An item whose flag is set but that ends
// the run without a code is logged once with the reason
// (ForecastItemWithoutDevice), again when the reason changes.
//
// The comparison table (tblTemperatureForecast) is made only while the
// forecast is collected; its builder makes it when missing.
//
// The first failure ends the run with the log line " CreateEnvironment"; it
// never raises. The forecast database's own steps (making it, its table and
// the expansion) are the exception: a failure there ends only them (logged
// " CreateEnvironment forecast database"), and a name no server database can
// have (the file databases' default "Vorlanta.mdb" on PostgreSQL), or a
// server that refuses to make it for the service's role (no CREATEDB),
// skips them with one line per run naming the database, the server and the
// setting (NoteDatabaseNameRefused, NoteDatabaseNotCreatable), so the sensor
// tables and every device a save names are still made.

#include <QList>
#include <QString>
#include <QStringList>

struct PluginContext;
namespace host { class DeviceClass; }

enum class EnvironmentVariant { SetupWindow, Web };

struct EnvironmentValues
{
    bool UseDatabase = false;
    bool UseForecast = false;
    bool UseSQL = false;
    QString SQLSource;
    bool AverageSites = false;
    bool UseRelay05 = false;
    QString TemperatureHouse;
    QString TemperatureDeviceLocation;
    QList<bool> ForecastVD = QList<bool>(17);
    QStringList ForecastVDCode = QStringList(17);

    static EnvironmentValues fromSettings(const PluginContext &ctx);
};

void CreateEnvironment(PluginContext &ctx, EnvironmentVariant variant, EnvironmentValues &values);
// The web variant, on the settings.
void CreateEnvironment(PluginContext &ctx);

// Why forecast item `item`, flagged but without a device code, gets no
// device from a run: its unit on the second house code is taken, or there is
// no free unit or second house code. "" when a run would make one.
QString ForecastItemWithoutDevice(PluginContext &ctx, int item);

// The device belongs to this plug-in: its interface is "Vorlanta" in any
// letter case, or empty while bit &H1000 of its misc is clear. Errors of the
// host's device reach the caller.
bool IsPluginDevice(const host::DeviceClass &device);

// The CK1610's relays and inputs: units 1 to 8 ("Relay1".."Relay8", type
// Relay, controllable) and 9 to 12 ("Switch1".."Switch4", type Switch,
// status only) of `house`. A missing unit is made (new ones at `location`); a
// device already there is retyped and takes "Vorlanta" as its interface,
// whoever it belonged to, except one that shows a sensor of the map (the
// board leaves that one alone). Made at the start, by every web page's
// environment run and when a board status finds a unit missing: the board's
// states and their on/off rows are kept in these devices, so without them a
// status could not be told from the one before. The codes made, in order;
// nothing for an empty house code. Host failures reach the caller.
QStringList MakeCK1610Units(PluginContext &ctx, const QString &house, const QString &location);
