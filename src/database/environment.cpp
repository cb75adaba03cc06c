/*
 * Brings databases, tables and host devices into line with a set of values, creating what is
 * absent. CreateEnvironment builds one EnvironmentRun and calls its steps in a fixed order: the
 * databases come before the tables that are opened in them, and the settings reload comes last
 * because it depends on the device codes the earlier steps collected. An exception from a step is
 * logged and ends the run, but failures of the forecast database are caught in forecastStep and
 * only switch off its later steps. The variant decides how far existing devices may be changed and
 * where new forecast codes are stored.
 */
#include "database/environment.h"
#include "core/sensortypes.h"

#include "core/databaseoutage.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/vbconvert.h"
#include "core/version.h"
#include "database/databaseconnection.h"
#include "database/forecastlayout.h"
#include "database/forecasttables.h"
#include "database/sensortables.h"
#include "platform/database/databasefile.h"
#include "platform/database/dialect.h"
#include "platform/database/errorkind.h"
#include "sensors/registration.h"
#include "core/services/settingsservices.h"

#include <QDir>

using dbaccess::ConnectionSpec;
using dbaccess::Session;
using host::DevicePtr;
using namespace vorlanta::db;

namespace {

constexpr auto &Product = kPluginName;
const QString ForecastIni = QStringLiteral("qdzForecast.ini");
const QString ProductIni = QStringLiteral("Vorlanta.ini");

constexpr qint32 StatusOnlyBit = 0x10;
// Read only by IsPluginDevice: a device without an interface name that carries this bit is not
// taken for the plug-in's own.
constexpr qint32 ForeignBit = 0x1000;

// State of one run. The values are held by reference, so codes and ticks changed by the forecast
// steps reach the caller's object. The collected code lists and the forecast flag start afresh
// with each run.
class EnvironmentRun
{
public:
    EnvironmentRun(PluginContext &ctx, EnvironmentVariant variant, EnvironmentValues &values)
        : m_ctx(ctx), m_variant(variant), m_v(values)
    {
    }

    void databases();
    void tables();
    void averagedDevices();
    void sensorDevices();
    void relayDevices();
    void ck1610Devices();
    void forecastDevices();
    void reloadSettings();

private:
    // No: the database could already be opened. Yes: this call created it. NameRefused: the server
    // has no such database and the name is no valid identifier, so no creation was tried.
    enum class Made { No, Yes, NameRefused };

    bool web() const { return m_variant == EnvironmentVariant::Web; }
    ConnectionSpec spec(const QString &database) const;
    Made createServerDatabase(const QString &database);
    bool createForecastDatabase();
    template <class Step> void forecastStep(Step step);
    QString typeName(qint16 type) const;
    qint32 miscBase() const { return m_ctx.core.DeviceMiscBase; }
    bool absent(const QString &code) const { return hsDeviceExists(m_ctx, code) == -1; }
    // Ask absent() first: for a code without a device the look-up hands -1 on as the reference.
    DevicePtr device(const QString &code) const { return GetDeviceObject(m_ctx, hsDeviceExists(m_ctx, code)); }
    DevicePtr create(const QString &name) const { return GetDeviceObject(m_ctx, NewHostDevice(m_ctx, name)); }
    bool pluginHouse(const QString &hc) const;
    void typeByKind(host::DeviceClass &d, qint16 type, bool newDevice) const;
    void forecastItem(int i);
    void noteItemWithoutDevice(int i);
    void storeForecastCode(int i, const QString &code);

    PluginContext &m_ctx;
    EnvironmentVariant m_variant;
    EnvironmentValues &m_v;
    QString m_created; // device codes, each after a comma
    QString m_secondHouse; // forecast devices made on gBaseCode2, likewise
    bool m_forecastReady = true; // no step of the forecast database failed
};

// Provider and server come from the run's values, not from the stored settings. A relative file
// name is placed in the data folder, an absolute one is used as it stands. The file spec allows
// creation, which databases() relies on when it opens a session merely to make the file.
ConnectionSpec EnvironmentRun::spec(const QString &database) const
{
    if (m_v.UseSQL)
        return ServerDatabase(m_ctx, m_v.SQLSource, database);
    const QString file = QDir::isAbsolutePath(database) ? database : QDir(DataFolder(m_ctx)).filePath(database);
    return ConnectionSpec::sqlite(file, true);
}

// A server database that cannot be opened is taken for missing and made,
// unless no server database can have its name.
EnvironmentRun::Made EnvironmentRun::createServerDatabase(const QString &database)
{
    try {
        // Opened only to learn whether it can be; it closes again on return.
        Session probe(spec(database));
        return Made::No;
    } catch (const platform::DatabaseError &e) {
        // Missing, as far as this run can tell: the creation says otherwise.
        // A name nothing could make is left to the caller once the server
        // said it has no such database; any other failure is the run's.
        if (!dbaccess::Dialect::isValidIdentifier(database)) {
            if (dbaccess::isMissingDatabase(e))
                return Made::NameRefused;
            throw;
        }
    }
    // The wanted database cannot be connected to yet, so the statement runs on a session to the
    // server's own "postgres" database. If the probe failed because the server is away, this
    // session fails too, and its error goes to the caller.
    Session server(ServerDatabase(m_ctx, m_v.SQLSource, QStringLiteral("postgres")));
    server.exec(server.dialect().createDatabaseSql(database));
    return Made::Yes;
}

// The forecast database's own steps (making it, its table) end alone when
// one fails: the sensor database's tables and the devices a save names do
// not depend on it, and its default name from the file databases is one a
// server cannot have.
template <class Step> void EnvironmentRun::forecastStep(Step step)
{
    // After one failure every later forecast step of this run is skipped, so tables() does not try
    // a database that databases() could not make. The next run tries again.
    if (!m_forecastReady)
        return;
    try {
        step();
    } catch (const std::exception &e) {
        m_forecastReady = false;
        LogMessage(m_ctx, kLogSource, QStringLiteral(" CreateEnvironment forecast database"), e);
    }
}

bool EnvironmentRun::createForecastDatabase()
{
    const QString &name = m_ctx.settings.DatabaseName;
    // Set only at the end of a successful creation, so a step that was skipped or has thrown
    // answers false.
    bool made = false;
    forecastStep([&] {
        Made m = Made::No;
        try {
            m = createServerDatabase(name);
        } catch (const platform::DatabaseError &e) {
            // A role without the right to make databases: said once per
            // run, as a name nothing can make is, never with the driver's
            // words at each save.
            if (!dbaccess::isInsufficientPrivilege(e))
                throw;
            // Cleared by hand because the exception ends here and forecastStep would see a step
            // that worked.
            m_forecastReady = false;
            NoteDatabaseNotCreatable(m_ctx, name);
            return;
        }
        made = m == Made::Yes;
        if (m != Made::NameRefused)
            return;
        m_forecastReady = false;
        NoteDatabaseNameRefused(m_ctx, name);
    });
    return made;
}

void EnvironmentRun::databases()
{
    // With neither feature in use nothing is made, and DatabaseCreated keeps its value.
    if (!m_v.UseDatabase && !m_v.UseForecast)
        return;
    const SettingsVars &set = m_ctx.settings;
    QString list;
    if (m_v.UseSQL) {
        // Both are tried whenever either is in use.
        const Made sensor = createServerDatabase(set.Database);
        if (sensor == Made::NameRefused)
            dbaccess::Dialect::checkIdentifier(set.Database); // ends the run with the refusal
        if (sensor == Made::Yes)
            list = set.Database;
        // An equal name means that both kinds of data share one database, which the sensor branch
        // above has already dealt with.
        if (!set.DatabaseName.isEmpty() && set.DatabaseName != set.Database && createForecastDatabase())
            list += QLatin1Char(' ') + set.DatabaseName;
    } else {
        auto make = [this](const QString &name) {
            const ConnectionSpec s = spec(name);
            // Asked before the session is opened, as opening creates the file and the answer would
            // then always be yes. The session below exists only for that effect.
            if (dbaccess::files::exists(s.database))
                return false;
            Session create(s);
            return true;
        };
        if (!set.Database.isEmpty() && m_v.UseDatabase && make(set.Database))
            list = set.Database;
        bool forecastMade = false;
        // Unlike on a server, a file is made only for the feature in use. If both names lead to
        // the same file, the sensor step has made it by now and this one answers false, so it is
        // listed once.
        if (!set.DatabaseName.isEmpty() && m_v.UseForecast)
            forecastStep([&] { forecastMade = make(set.DatabaseName); });
        if (forecastMade)
            list += QLatin1Char(' ') + set.DatabaseName;
    }
    // Set whether the databases were found or made just now, and also when only the forecast
    // database failed.
    m_ctx.database.DatabaseCreated = true;
    if (!list.isEmpty())
        LogMessage(m_ctx, kLogSource, QStringLiteral("Created Database(s) ") + list);
}

void EnvironmentRun::tables()
{
    const SettingsVars &set = m_ctx.settings;
    if (m_v.UseDatabase) {
        // One session serves all the sensor database's table builders; it closes before the
        // forecast database is opened.
        Session s(spec(set.Database));
        CreateTemperatureTable(m_ctx, &s);
        // The comparison table holds what forecasts said against what was
        // measured: nothing fills it while no forecast is collected, and
        // its builder makes it when it first runs.
        if (m_v.UseForecast)
            CreateTemperatureForecastTable(m_ctx, &s);
        CreateDiscreteTables(m_ctx, &s);
    }
    if (!m_v.UseForecast)
        return;
    forecastStep([&] {
        Session s(spec(set.DatabaseName));
        CreateForecastTable(m_ctx, &s);
        const QString key = QStringLiteral("ExpandForecast");
        // Remembered only once it worked, so a failed expansion is tried again.
        if (m_ctx.hs->GetIniSetting(QStringLiteral("Forecast"), key, QStringLiteral("0"), ForecastIni)
                != QLatin1String("1")
            && ExpandForecastTable(m_ctx))
            m_ctx.hs->SaveIniSetting(QStringLiteral("Forecast"), key, QStringLiteral("1"), ForecastIni);
    });
}

// Throws for a type outside the table, which ends the whole run. sensorDevices calls it while
// building the new device's name, so an unknown type stops there before a host device is made.
QString EnvironmentRun::typeName(qint16 type) const
{
    const auto &names = m_ctx.sensors.SensorTypeName;
    if (type < 0 || size_t(type) >= names.size())
        throw VbError(VbError::SubscriptOutOfRange, QStringLiteral("Sensor type %1").arg(type));
    return names[size_t(type)];
}

// The test for an empty code comes first because an unset base code is empty too, and the two
// would otherwise match.
bool EnvironmentRun::pluginHouse(const QString &hc) const
{
    return !hc.isEmpty() && (hc == m_ctx.core.gBaseCode || hc == m_ctx.core.gBaseCode2);
}

void EnvironmentRun::averagedDevices()
{
    const QString &other = m_ctx.settings.NimbrixHouseCode;
    const QString &home = m_ctx.core.gBaseCode2;
    if (other.isEmpty() || !m_v.AverageSites || home.isEmpty())
        return;
    // Unit 70 + j is made for the station's unit j, and only if that station device exists and the
    // averaged one does not. For j = 1 the station unit 1 leads to unit 71, and the type comes
    // from index 0 of the element table.
    for (int j = 1; j <= int(forecast::NimbrixElementType.size()); ++j) {
        const QString code = home + QString::number(70 + j);
        const QString station = other + QString::number(j);
        if (!absent(code) || absent(station))
            continue;
        const QString stationName = device(station)->Name();
        DevicePtr d = create(QStringLiteral("New"));
        // The first two characters of the station's name give way to "Avg": "XXTemp" becomes
        // "AvgTemp".
        d->setName(QStringLiteral("Avg") + stationName.mid(2));
        d->setLocation(m_v.TemperatureDeviceLocation);
        d->setDev_type_string(typeName(forecast::NimbrixElementType[size_t(j - 1)]));
        d->setHc(home);
        d->setDC(QString::number(70 + j));
        d->setInterface(Product);
        d->setIotype(3);
        d->setMisc(miscBase() | StatusOnlyBit);
        m_created += QLatin1Char(',') + code;
    }
}

// iotype and misc by the kind of device: inputs (switches) and values are
// status-only, outputs (relays, LEDs) are controllable.
void EnvironmentRun::typeByKind(host::DeviceClass &d, qint16 type, bool newDevice) const
{
    // A new device gets its misc value outright, while an existing one keeps its other bits. With
    // a base of 0, an existing relay with misc 0x14 ends with 0x04 and an existing switch with
    // 0x04 ends with 0x14; a new relay gets 0.
    if (type == qint16(sensortypes::Switch)) {
        d.setIotype(0);
        d.setMisc(newDevice ? miscBase() | StatusOnlyBit : d.misc() | StatusOnlyBit | miscBase());
    } else if (type == qint16(sensortypes::Relay) || type == qint16(sensortypes::Led)) {
        d.setIotype(1);
        d.setMisc(newDevice ? miscBase() : d.misc() & ~StatusOnlyBit);
    } else {
        d.setIotype(2);
        d.setMisc(newDevice ? miscBase() | StatusOnlyBit : d.misc() | StatusOnlyBit | miscBase());
    }
}

void EnvironmentRun::sensorDevices()
{
    const LoggedSensorTable &l = m_ctx.sensors.LoggedSensorList;
    for (int j = 0; j < l.ubound(); ++j) {
        const QString code = l.SensorDeviceCode.value(j);
        const qint16 type = l.SensorDeviceType.value(j);
        if (code.isEmpty())
            continue;
        if (absent(code)) {
            // The row number is part of the name, so two sensors of one type are told apart: a
            // type named Switch in row 3 gives "Switch3".
            DevicePtr d = create(typeName(type) + QString::number(j));
            d->setLocation(m_v.TemperatureDeviceLocation);
            d->setDev_type_string(typeName(type));
            // The first character is the house code and the rest the unit: "A12" is split into "A"
            // and "12".
            d->setHc(code.left(1));
            d->setDC(code.mid(1));
            d->setInterface(Product);
            // On any other house code the new device keeps the iotype and misc the host gave it.
            if (pluginHouse(code.left(1)))
                typeByKind(*d, type, true);
            m_created += QLatin1Char(',') + code;
            continue;
        }
        DevicePtr d = device(code);
        if (web()) {
            // Only the plug-in's own devices are retyped, on any house code.
            if (IsPluginDevice(*d)) {
                d->setDev_type_string(typeName(type));
                typeByKind(*d, type, false);
            }
        } else {
            // Outside the web variant an existing type text is kept unless it still reads
            // "virtual", and iotype and misc change only on the two base house codes, whatever
            // interface the device names.
            if (d->dev_type_string() == QLatin1String("virtual"))
                d->setDev_type_string(typeName(type));
            if (pluginHouse(d->hc()))
                typeByKind(*d, type, false);
        }
    }
}

void EnvironmentRun::relayDevices()
{
    const QString &home = m_ctx.core.gBaseCode;
    if (home.isEmpty() || !m_v.UseRelay05)
        return;
    for (int unit = 70; unit <= 99; ++unit) {
        if (!absent(home + QString::number(unit)))
            continue;
        // Units 70 to 99 become Relay1 to Relay30. Units that exist already are left as they are.
        DevicePtr d = create(QStringLiteral("Relay%1").arg(unit - 69));
        d->setLocation(m_v.TemperatureDeviceLocation);
        d->setDev_type_string(typeName(qint16(sensortypes::Relay)));
        d->setHc(home);
        d->setDC(QString::number(unit));
        d->setInterface(Product);
        d->setMisc(d->misc() & ~StatusOnlyBit);
        d->setIotype(1);
    }
    if (!m_v.UseDatabase)
        return;
    // Reached even when no device had to be made. Only the first eight relays can have a table; a
    // list shorter than that reads as false, and index 0 stands for table Relay1.
    const QList<bool> &store = m_ctx.settings.StoreRelay;
    for (int i = 0; i < 8; ++i)
        if (store.value(i))
            NewTablePrefixed(m_ctx, QStringLiteral("Relay%1").arg(i + 1), true);
}

void EnvironmentRun::ck1610Devices()
{
    if (!web() || !m_ctx.settings.UseCK1610)
        return;
    MakeCK1610Units(m_ctx, m_v.TemperatureHouse, m_v.TemperatureDeviceLocation);
}

// The run's values get the code in both variants. The web variant also updates the live settings
// and the ini file, where the code stands in double quotes. Indexing is valid because
// CreateEnvironment has resized both lists.
void EnvironmentRun::storeForecastCode(int i, const QString &code)
{
    m_v.ForecastVDCode[i] = code;
    if (!web())
        return;
    m_ctx.settings.ForecastVDCode[i] = code;
    m_ctx.hs->SaveIniSetting(QStringLiteral("Forecast"), QStringLiteral("ForecastVDCode%1").arg(i),
                             QLatin1Char('"') + code + QLatin1Char('"'), ProductIni);
}

void EnvironmentRun::forecastItem(int i)
{
    const QString name = QStringLiteral("Forecast ") + QLatin1String(forecast::ForecastVDLabel[size_t(i)]);
    const QString type = typeName(forecast::ForecastVDType[size_t(i)]);
    const QString code = m_v.ForecastVDCode.value(i);
    if (m_v.ForecastVD.value(i)) {
        if (!code.isEmpty()) {
            // An existing device under the item's code is left untouched, type included.
            if (absent(code)) {
                DevicePtr d = create(name);
                d->setLocation(m_v.TemperatureDeviceLocation);
                d->setDev_type_string(type);
                d->setHc(code.left(1));
                d->setDC(code.mid(1));
                d->setInterface(Product);
                d->setIotype(2);
                d->setMisc(miscBase() | StatusOnlyBit);
                m_created += QLatin1Char(',') + code;
            }
        } else if (m_ctx.core.gBaseCode.isEmpty()) {
            // Without a first house code, a ticked item gets a virtual device on the temperature
            // house. Storing its code also keeps the second-house branch below from making another
            // device for the same item.
            const QString made = UseNextVirtualDevice(m_ctx, m_v.TemperatureHouse, m_v.TemperatureDeviceLocation,
                                                      name, 1, 64);
            // No free unit: the item stays without a device.
            if (!made.isEmpty()) {
                storeForecastCode(i, made);
                DevicePtr d = device(made);
                if (!web()) {
                    d->setDev_type_string(type);
                    d->setMisc(d->misc() | StatusOnlyBit | miscBase());
                    d->setInterface(Product);
                    d->setIotype(2);
                } else {
                    // The web variant changes the type text only on a device that IsPluginDevice
                    // accepts, and leaves interface and iotype alone.
                    if (IsPluginDevice(*d))
                        d->setDev_type_string(type);
                    d->setMisc(d->misc() | miscBase());
                }
                m_created += QLatin1Char(',') + made;
            }
        }
    }
    const QString &home = m_ctx.core.gBaseCode2;
    // The setup window gives every item without a code its unit on the
    // second house code, ticked or not (the box then offers it); a web page
    // makes devices only for the items the user ticked, so a save that
    // changes nothing makes nothing.
    const bool wanted = !web() || m_v.ForecastVD.value(i);
    // The code is read again here, as the branch above may just have stored one. Item i belongs to
    // unit 47 + i, so item 0 gets unit 47 and item 16 unit 63; if that unit is taken, nothing is
    // made and the reason is noted below.
    if (wanted && !home.isEmpty() && m_v.ForecastVDCode.value(i).isEmpty() && absent(home + QString::number(47 + i))) {
        DevicePtr d = create(name);
        d->setLocation(m_v.TemperatureDeviceLocation);
        d->setDev_type_string(type);
        d->setHc(home);
        d->setDC(QString::number(47 + i));
        d->setInterface(Product);
        storeForecastCode(i, d->hc() + d->DC());
        d->setIotype(2);
        d->setMisc(miscBase() | StatusOnlyBit);
        m_secondHouse += QLatin1Char(',') + d->hc() + d->DC();
    }
    // Has to come before the tick is cleared: an unticked item does not count as missing a device,
    // and its reason would go unlogged.
    noteItemWithoutDevice(i);
    if (!web() && m_v.ForecastVDCode.value(i).isEmpty())
        m_v.ForecastVD[i] = false;
}

// An item the user ticked that ends the run without a code shows nothing:
// the reason is logged once, again only when it changes.
void EnvironmentRun::noteItemWithoutDevice(int i)
{
    QMap<int, QString> &noted = m_ctx.database.ForecastItemsWithoutDevice;
    const bool missing = m_v.ForecastVD.value(i) && m_v.ForecastVDCode.value(i).isEmpty();
    const QString reason = missing ? ForecastItemWithoutDevice(m_ctx, i) : QString();
    // Forgetting the old reason means that the same trouble is logged again if it returns after
    // the item had a device or was unticked.
    if (reason.isEmpty()) {
        noted.remove(i);
        return;
    }
    if (noted.value(i) == reason)
        return;
    noted.insert(i, reason);
    LogMessage(m_ctx, kLogSource,
               QStringLiteral("Forecast item %1 (ForecastVD%2) has no device: %3")
                   .arg(QLatin1String(forecast::ForecastVDLabel[size_t(i)]), QString::number(i), reason));
}

void EnvironmentRun::forecastDevices()
{
    for (int i = 0; i < forecast::ForecastItems; ++i)
        forecastItem(i);
    if (m_secondHouse.isEmpty())
        return;
    // These codes are not in the "Creating Virtual Device(s)" list (they
    // need no settings reload): said here, with why they were made.
    const QString why = web() ? QStringLiteral("the ticked forecast items without a device code")
                              : QStringLiteral("every forecast item without a device code, ticked or not "
                                               "(setup window Update)");
    // mid(1) drops the comma that stands before the first code: ",B47,B48" is shown as "B47,B48".
    LogMessage(m_ctx, kLogSource,
               QStringLiteral("Creating Forecast Device(s) %1 at house code %2, units 47 to 63, for %3")
                   .arg(m_secondHouse.mid(1), m_ctx.core.gBaseCode2, why));
}

void EnvironmentRun::reloadSettings()
{
    // Relay units, the CK1610 units and second-house forecast devices are not entered in this
    // list, so a run that made only those does not reload the settings.
    if (m_created.isEmpty())
        return;
    LogMessage(m_ctx, kLogSource, QStringLiteral("Creating Virtual Device(s) ") + m_created.mid(1));
    RequireService(m_ctx.services.settings, "SettingsServices").InitINIVariables();
}

} // namespace

EnvironmentValues EnvironmentValues::fromSettings(const PluginContext &ctx)
{
    const SettingsVars &s = ctx.settings;
    EnvironmentValues v;
    v.UseDatabase = s.UseDatabase;
    v.UseForecast = s.UseForecast;
    v.UseSQL = s.UseSQL;
    v.SQLSource = s.SQLSource;
    v.AverageSites = s.AverageSites;
    v.UseRelay05 = s.UseRelay05;
    v.TemperatureHouse = s.TemperatureHouse;
    v.TemperatureDeviceLocation = s.TemperatureDeviceLocation;
    v.ForecastVD = s.ForecastVD;
    v.ForecastVDCode = s.ForecastVDCode;
    // Lists from the settings may be shorter than the number of items; the added entries are
    // unticked and without a code.
    v.ForecastVD.resize(forecast::ForecastItems);
    v.ForecastVDCode.resize(forecast::ForecastItems);
    return v;
}

void CreateEnvironment(PluginContext &ctx, EnvironmentVariant variant, EnvironmentValues &values)
{
    // The values may come from any caller, and the forecast steps write to both lists by index, so
    // their length is settled here. The web variant writes to the settings' list as well.
    values.ForecastVD.resize(forecast::ForecastItems);
    values.ForecastVDCode.resize(forecast::ForecastItems);
    if (variant == EnvironmentVariant::Web)
        ctx.settings.ForecastVDCode.resize(forecast::ForecastItems);
    EnvironmentRun run(ctx, variant, values);
    // A step that throws skips all those after it, the reload included; what was made up to then
    // stays.
    try {
        run.databases();
        run.tables();
        run.averagedDevices();
        run.sensorDevices();
        run.relayDevices();
        run.ck1610Devices();
        run.forecastDevices();
        run.reloadSettings();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" CreateEnvironment"), e);
    }
}

void CreateEnvironment(PluginContext &ctx)
{
    // The local copy is dropped at the end, but nothing is lost: the web variant writes new
    // forecast codes to the settings and the ini file as well.
    EnvironmentValues values = EnvironmentValues::fromSettings(ctx);
    CreateEnvironment(ctx, EnvironmentVariant::Web, values);
}

// Gives the reason by the first case that applies: the item's unit on the second house code is
// occupied, the temperature house has no free unit, or there is no house code to make a device on.
// For item 3 the unit looked at is 50.
QString ForecastItemWithoutDevice(PluginContext &ctx, int item)
{
    const QString &second = ctx.core.gBaseCode2;
    if (!second.isEmpty()) {
        const QString unit = second + QString::number(47 + item);
        const int ref = hsDeviceExists(ctx, unit);
        // The unit is free, so nothing stands in the item's way and there is no reason to give.
        if (ref == -1)
            return QString();
        const DevicePtr d = GetDeviceObject(ctx, ref);
        return QStringLiteral("its unit %1 is taken by another device (\"%2\"); give the item a free device code")
            .arg(unit, d ? d->Name() : QString());
    }
    if (ctx.core.gBaseCode.isEmpty())
        return QStringLiteral("no free unit on house code %1").arg(ctx.settings.TemperatureHouse);
    return QStringLiteral("no device code given and no second house code (HouseCode2) to make one on");
}

// The interface name decides, in any letter case. Only a device without one is judged by its misc
// bit, so a device that names another interface is refused whatever its bits say.
bool IsPluginDevice(const host::DeviceClass &device)
{
    const QString iface = device.Interface();
    return iface.compare(Product, Qt::CaseInsensitive) == 0 || (iface.isEmpty() && !(device.misc() & ForeignBit));
}

namespace {

// The sensor of the map shown on the device, in any letter case.
bool showsSensor(const PluginContext &ctx, const QString &code)
{
    const SensorTable &t = ctx.sensors.SensorList;
    // Slots without a serial number are passed over: a device code left in an empty slot does not
    // claim the unit.
    for (int slot = 0; slot < t.ubound(); ++slot)
        if (!t.SerialNumber.value(slot).isEmpty()
            && t.SerialDeviceCode.value(slot).compare(code, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Returns only the codes of devices made in this call; units that existed are set up as well but
// not listed. An empty house code makes nothing.
QStringList MakeCK1610Units(PluginContext &ctx, const QString &house, const QString &location)
{
    QStringList made;
    if (house.isEmpty())
        return made;
    for (int unit = 1; unit <= 12; ++unit) {
        const QString code = house + QString::number(unit);
        // The board leaves such a unit alone; retyped, the sensor's device
        // would be taken for a relay or an input.
        if (showsSensor(ctx, code))
            continue;
        // Units 1 to 8 are the relays Relay1 to Relay8, units 9 to 12 the inputs Switch1 to
        // Switch4.
        const bool relay = unit <= 8;
        DevicePtr d;
        if (hsDeviceExists(ctx, code) == -1) {
            d = GetDeviceObject(ctx, NewHostDevice(ctx, relay ? QStringLiteral("Relay%1").arg(unit)
                                                                 : QStringLiteral("Switch%1").arg(unit - 8)));
            d->setLocation(location);
            d->setHc(house);
            d->setDC(QString::number(unit));
            made << code;
        } else {
            // Such a device keeps its name and location, but its type, misc bit, iotype and
            // interface are overwritten below.
            d = GetDeviceObject(ctx, hsDeviceExists(ctx, code)); // whoever it belonged to
        }
        // Stops at the first unit without an object; the units before it are already set up, and
        // the list of made codes is lost to the caller.
        if (!d)
            throw platform::HostError(QStringLiteral("no device object for ") + code);
        const auto type = relay ? sensortypes::Relay : sensortypes::Switch;
        d->setDev_type_string(ctx.sensors.SensorTypeName.at(size_t(type)));
        // Only this one bit changes, so the device's other misc bits survive a repeated call.
        d->setMisc(relay ? d->misc() & ~StatusOnlyBit : d->misc() | StatusOnlyBit);
        d->setIotype(relay ? 1 : 0);
        d->setInterface(Product);
    }
    return made;
}
