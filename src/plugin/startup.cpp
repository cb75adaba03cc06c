// The start-up procedure InitHW and the loading of the timer form.
//
// InitHW runs once per process, from the first start entry. It primes every
// run-time flag, loads the timer form (the main loop runs from then on, and
// finds nothing to do until the settings are read), reads the settings,
// loads the triggers, completes the second house code, checks the databases,
// prepares the Data and HTML sub-folders, makes the CK1610's units and sends
// the boards their first commands, creates the error status devices, and only then marks the
// plug-in ready and registers its web links.
//
// Until PluginReady, device commands and host events are ignored; until step
// 18, BusyServicingInterrupt holds off the board parsers and StartUpHold the
// periodic and Thermochron rows (on/off transitions are stored).
//
// Failures: up to the database checks a failing step ends the start-up
// (" InitHW:" with the step is logged, and the plug-in stays not ready while
// the timers run on). The database checks never fail the start-up; after
// them, when a check ran against a database that did not answer (or the
// Relay05 or forecast check ran), the remaining steps are lenient: a failing
// step is logged the same way and the next one runs.
#include "plugin/startup.h"
#include "control/expression.h"
#include "weather/geturlclass.h"

#include "core/services/controlservices.h"
#include "core/commandtimerform.h"
#include "core/constanttables.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/version.h"
#include "sensors/registration.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/environment.h"
#include "database/keptrows.h"
#include "database/startupchecks.h"
#include "sensors/registration.h"
#include "core/services/serialservices.h"
#include "settings/initinivariables.h"
#include "core/services/webservices.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {

constexpr auto &kProduct = kPluginName;
const QString kIniFile = QStringLiteral("Vorlanta.ini");
const QString kSection = QStringLiteral("Temperature");

QStringList textList(const auto &table)
{
    QStringList list;
    list.reserve(qsizetype(table.size()));
    for (const char *text : table)
        list << QString::fromLatin1(text);
    return list;
}

class StartUp
{
public:
    explicit StartUp(PluginContext &ctx) : m_ctx(ctx) {}
    void run();

private:
    // Runs one step. In strict mode a failure ends the start-up (false); in
    // lenient mode it is logged and the start-up goes on.
    bool step(int number, void (StartUp::*work)());
    bool lenientAfterDatabaseChecks() const;

    void serialAndTriggerStartValues();
    void loadDataMonitor();
    void buildConstantTables();
    void createDictionaries();
    void flagStartValues();
    void computeHostVersionNumber();
    void loadTimerForm();
    void readSettings();
    void completeSecondHouseCode();
    void checkDatabases();
    void versionDeviceOff();
    void prepareFolders();
    void firstBoardCommands();
    void ck1610Units();
    void createStatusDevices();
    void createStatusDevice(int index);
    void registerQuasarSensors();
    void markReady();
    void registerWebLinks();
    void requestActionStatusDevices();

    QString appPath() const { return RequireService(m_ctx.hs).GetAppPath(); }

    PluginContext &m_ctx;
    bool m_lenient = false;
};

void StartUp::run()
{
    const std::pair<int, void (StartUp::*)()> steps[] = {
        {2, &StartUp::serialAndTriggerStartValues}, {3, &StartUp::loadDataMonitor},
        {4, &StartUp::buildConstantTables},         {5, &StartUp::createDictionaries},
        {7, &StartUp::flagStartValues},             {8, &StartUp::computeHostVersionNumber},
        {9, &StartUp::loadTimerForm},               {10, &StartUp::readSettings},
        {11, &StartUp::completeSecondHouseCode},    {12, &StartUp::checkDatabases},
        {13, &StartUp::versionDeviceOff},           {14, &StartUp::prepareFolders},
        {15, &StartUp::firstBoardCommands},         {16, &StartUp::createStatusDevices},
        {17, &StartUp::registerQuasarSensors},      {18, &StartUp::markReady},
        {19, &StartUp::registerWebLinks},           {20, &StartUp::requestActionStatusDevices},
    };
    for (const auto &[number, work] : steps) {
        if (!step(number, work))
            return;
        if (number == 12)
            m_lenient = lenientAfterDatabaseChecks();
    }
}

bool StartUp::step(int number, void (StartUp::*work)())
{
    try {
        (this->*work)();
        return true;
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral(" InitHW:"), e, number);
        return m_lenient;
    }
}

// The database checks tolerate their own failures, and whichever of them ran
// against an unanswering database (or the Relay05 and forecast checks, which
// always do) leaves that tolerance on for the rest of the start-up.
bool StartUp::lenientAfterDatabaseChecks() const
{
    const SettingsVars &set = m_ctx.settings;
    const bool sensorTableUnanswered = set.UseDatabase && !set.Database.isEmpty() && !m_ctx.database.DatabaseCreated;
    return sensorTableUnanswered || (set.UseDatabase && set.UseRelay05) || set.UseForecast;
}

void StartUp::serialAndTriggerStartValues()
{
    SerialState &board = m_ctx.serial;
    board.Temp05LastReceived = m_ctx.now().addSecs(-60 * 60);
    board.Temp05LastCycle = board.Temp05LastReceived;
    board.CheckBusyBeforeSend = true;
    board.AckNeeded = false;
    m_ctx.control.TriggerActionBusy = false;
    m_ctx.control.RemovingMonitoredEvent = false;
    board.Temp08 = false;
    board.InputModuleCount = 0;
    board.LedModuleCount = 0;
    board.RelayModuleCount = 0;
    board.DISSent = false;
}

// The data monitor's command list depends on the firmware, so the flag is
// read before the settings load reads it again.
void StartUp::loadDataMonitor()
{
    const QString v5 = RequireService(m_ctx.hs).GetIniSetting(kSection, QStringLiteral("Temp05Version5"),
                                                         QStringLiteral("True"), kIniFile);
    m_ctx.settings.Temp05Version5 = v5.toLower() == QStringLiteral("true");
    RequireService(m_ctx.services.serial).loadEchoWindow();
}

void StartUp::buildConstantTables()
{
    m_ctx.control.LimitCondition = textList(tables::LimitCondition);
    m_ctx.control.ContinueOption = textList(tables::ContinueOption);
}

void StartUp::createDictionaries()
{
    SensorState &s = m_ctx.sensors;
    s.DS2408Dictionary.clear();
    s.SensorDictionary.clear();
    s.DiscreteDictionary.clear();
    s.CalibratedDictionary.clear();
    // The limit-expression engine, with the host object added as "hs".
    m_ctx.control.ExpressionScript = CreateExpressionScript(RequireService(m_ctx.hs));
}

void StartUp::flagStartValues()
{
    CoreState &core = m_ctx.core;
    SensorState &bus = m_ctx.sensors;
    SerialState &board = m_ctx.serial;
    DatabaseState &db = m_ctx.database;
    core.EventCallbackRegistered = false; // the settings load registers the event callback
    bus.Connected = false;
    bus.Multiports = false;
    bus.OneWireAdapter.reset();
    board.Temp05QuietInterval = 4000;
    board.BusyServicingInterrupt = true; // no board line is parsed before step 18
    m_ctx.setup.SetupOpen = false;
    db.StartUpHold = true; // no periodic row before step 18
    board.EchoOn = false;
    bus.SensorIndex = 0;
    bus.SensorDiscovery = false;
    bus.DiscoveryRunSeen = false;
    bus.SlowBarometerAverage = 0;
    bus.FastBarometerAverage = 0;
    bus.BarometerSamples = 0;
    board.Relay05Started = false;
    db.DatabaseCreated = false;
    board.DISPending = false;
    db.SkipNextLog = true; // the first periodic row after start-up is skipped
    // Before the settings load, whose on/off rows must join the end of the
    // rows an earlier run kept, not go in before them.
    LoadKeptRowJournal(m_ctx);
    bus.SwitchPollBusy = false;
    bus.Lockout = false;
    db.LastLogTime = m_ctx.now();
    core.TraceOn = false;
    bus.bStillPolling = false;
    core.ShuttingDown = false;
    bus.TransactionCount = 0;

    const QString app = appPath();
    m_ctx.weather.SpawnedURLFile = app + QStringLiteral("/Data/") + kProduct + QStringLiteral("/~TempWeather.txt");
    m_ctx.weather.GetWebFilePath = app + QStringLiteral("/Bin/") + kProduct + QStringLiteral("/GetWebFile.exe");
}

void StartUp::computeHostVersionNumber()
{
    const QStringList parts = RequireService(m_ctx.hs).Version().split(u'.');
    m_ctx.core.HostVersionNumber =
        parts.size() >= 3 ? CLng(Val(parts.at(0)) * 10000 + Val(parts.at(1)) * 1000 + Val(parts.at(2))) : 0;
}

// From here on the main loop runs. The fetcher is made after the form: the
// browser route needs the form's timer, and a fetcher made before the form
// would never have it.
void StartUp::loadTimerForm()
{
    LoadCommAndTimer(m_ctx);
    CreateURLFetcher(m_ctx);
    m_ctx.control.PriorTriggerUbound = -1;
}

void StartUp::readSettings()
{
    InitINIVariables(m_ctx);
    AskDatabaseServers(m_ctx);
    RestoreSensorDevices(m_ctx);
    RequireService(m_ctx.services.control).GetPluginTriggers();
    m_ctx.control.TriggersDirty = false;
}

void StartUp::completeSecondHouseCode()
{
    CoreState &core = m_ctx.core;
    if (core.gBaseCode.isEmpty() || !core.gBaseCode2.isEmpty())
        return;
    const int code = RequireService(m_ctx.HostCallback).GetNextFreeIOCode();
    if (code < 0 || code > 255)
        throw VbError(VbError::InvalidCall);
    m_ctx.hs->SaveIniSetting(kSection, QStringLiteral("HouseCode2"), QString::number(code), kIniFile);
    core.gBaseCode2 = QString(QChar(code));
}

void StartUp::checkDatabases()
{
    // A server that has not answered yet is checked once it does: what the
    // checks find then is taken the same way.
    PluginContext &ctx = m_ctx;
    const auto take = [&ctx](const StartupDatabaseResult &found) {
        if (ctx.settings.UseDatabase && ctx.settings.UseRelay05)
            ctx.serial.Relay05State = found.Relay05State;
        if (found.LastForecastSample)
            ctx.weather.LastForecastSample = *found.LastForecastSample;
    };
    take(CheckDatabasesAtStartup(m_ctx, take));
}

void StartUp::versionDeviceOff()
{
    const QString code = m_ctx.core.gBaseCode + QStringLiteral("64");
    if (hsDeviceExists(m_ctx, code) != -1)
        m_ctx.hs->setdevicestatus(code, 3);
}

// The page folder holds only what the plug-in drew for earlier requests, so
// it starts empty; its sub-folders are left alone.
void StartUp::prepareFolders()
{
    const QString app = appPath();
    const QString data = app + QStringLiteral("/Data/") + kProduct;
    if (!QFileInfo(data).isDir() && !QDir().mkpath(data))
        throw VbError(VbError::PathFileAccess, QStringLiteral("Path/File access error: ") + data);
    const QString pages = app + QStringLiteral("/HTML/Vorl");
    if (!QFileInfo(pages).isDir()) {
        if (!QDir().mkpath(pages))
            throw VbError(VbError::PathFileAccess, QStringLiteral("Path/File access error: ") + pages);
        return;
    }
    QDir dir(pages);
    QString failed;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files)
        if (!dir.remove(file) && failed.isEmpty())
            failed = dir.filePath(file);
    if (!failed.isEmpty())
        throw VbError(VbError::PathFileAccess, QStringLiteral("Path/File access error: ") + failed);
}

void StartUp::firstBoardCommands()
{
    const SettingsVars &set = m_ctx.settings;
    if (set.UseCK1610)
        ck1610Units();
    if (set.UseRelay05) {
        m_ctx.serial.Relay05Started = true;
        RequireService(m_ctx.services.serial).SendRelayCommand(QStringLiteral("S"));
    } else if (set.UseCK1610) {
        RequireService(m_ctx.services.serial).SendRelayCommand(QStringLiteral("S0"));
    }
    if (set.UseTemp05) {
        SerialServices &serial = RequireService(m_ctx.services.serial);
        serial.TemperatureSend(QStringLiteral("VER"));
        m_ctx.serial.DISPending = true;
        serial.TemperatureSend(QStringLiteral("TMP"));
    }
    m_ctx.control.MonitoredEventCount = 0;
}

// The CK1610's units are made as every save of a setup page makes them: a
// board status is told from the one before by what its unit shows, and
// without the unit each poll would store its input again as a change. A
// host that fails here leaves the board's first status to make them.
void StartUp::ck1610Units()
{
    try {
        MakeCK1610Units(m_ctx, m_ctx.settings.TemperatureHouse, m_ctx.settings.TemperatureDeviceLocation);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral(" InitHW:"), e, 15);
    }
}

void StartUp::createStatusDevices()
{
    CoreState &core = m_ctx.core;
    if (core.gBaseCode.isEmpty()) {
        core.StatusDevicesExist = false;
        return;
    }
    for (int i = 0; i < int(tables::StatusDeviceName.size()); ++i) {
        try {
            createStatusDevice(i);
        } catch (const std::exception &e) {
            if (!m_lenient)
                throw;
            LogMessage(m_ctx, kLogSource, QStringLiteral(" InitHW:"), e, 16);
        }
    }
    core.StatusDevicesExist = true;
    const QString house = m_ctx.settings.TemperatureHouse;
    qint64 sum = 0;
    for (int unit = tables::FirstStatusUnit + 1; unit <= tables::FirstStatusUnit + 3; ++unit)
        sum += m_ctx.hs->DeviceValue(house + QString::number(unit));
    if (sum < std::numeric_limits<qint32>::min() || sum > std::numeric_limits<qint32>::max())
        throw VbError(VbError::Overflow);
    m_ctx.database.ErrorCountBaseline = qint32(sum);
    m_ctx.database.CompositeErrorRate = 0;
}

// An existing status device keeps its value and text: they are the counts.
void StartUp::createStatusDevice(int index)
{
    const SettingsVars &set = m_ctx.settings;
    const int unit = tables::FirstStatusUnit + index;
    if (hsDeviceExists(m_ctx, set.TemperatureHouse + QString::number(unit)) != -1)
        return;
    const QString code = UseNextVirtualDevice(m_ctx, set.TemperatureHouse, set.TemperatureDeviceLocation,
                                              QString::fromLatin1(tables::StatusDeviceName[index]), unit, 64);
    if (code.isEmpty())
        throw VbError(VbError::ObjectNotSet);
    {
        const host::DevicePtr dev = GetDeviceObject(m_ctx, hsDeviceExists(m_ctx, code));
        if (!dev)
            throw VbError(VbError::ObjectNotSet);
        dev->setDev_type_string(QStringLiteral("Monitor"));
        dev->setMisc(dev->misc() | 16 | m_ctx.core.DeviceMiscBase);
        dev->setInterface(kProduct);
        dev->setIotype(3);
    }
    m_ctx.hs->SetDeviceValue(code, 0);
    m_ctx.hs->SetDeviceString(code, QString());
    m_ctx.hs->SetDeviceLastChange(code, m_ctx.now());
}

void StartUp::registerQuasarSensors()
{
    if (m_ctx.settings.UseQuasar)
        RequireService(m_ctx.services.serial).RecordQuasarInfo();
}

void StartUp::markReady()
{
    CoreState &core = m_ctx.core;
    SerialState &board = m_ctx.serial;
    core.TracePath = appPath() + QStringLiteral("/VorlantaTrace.txt");
    core.TraceFile.reset();
    board.Temp05Buffer.clear();
    board.QuasarBuffer.clear();
    board.CK1610Buffer.clear();
    board.BusyServicingInterrupt = false;
    board.QuasarBusy = false;
    board.InterruptService = false;
    m_ctx.database.StartUpHold = false;
    m_ctx.web.gPendingPageRequests = 0;
    m_ctx.web.MaxPendingPageRequests = 1;
    board.Temp05LogMinutes = 0;
    core.PluginReady = true;
}

void StartUp::registerWebLinks()
{
    WebServices &web = RequireService(m_ctx.services.web);
    const QString linkText =
        m_ctx.hs->GetIniSetting(kSection, QStringLiteral("LinkText"), kProduct, kIniFile);
    host::WebLink &trends = web.HSLink();
    trends.link = QStringLiteral("/Temperature.asp?Page=trend");
    trends.linktext = linkText;
    trends.page_title = QStringLiteral("Trends");
    host::WebLink &config = web.ConfigLink();
    config.link = QStringLiteral("/Temperature.asp?Page=interface");
    config.linktext = linkText;
    config.page_title = QStringLiteral("Interface Setup");
    if (m_ctx.core.gHostV2) {
        m_ctx.hs->RegisterLinkEx(&trends, kProduct);
        m_ctx.hs->RegisterConfigLink(&config, kProduct);
    } else {
        m_ctx.hs->RegisterLink(&trends);
    }
    web.RegisterPages(*m_ctx.hs);
}

// Newer hosts are not ready to list event actions yet: the call returns at
// once while the flag is set, and the control timer's first tick makes them.
void StartUp::requestActionStatusDevices()
{
    m_ctx.control.ActionStatusDevicesPending = true;
    RequireService(m_ctx.services.control).CreateActionStatusDevices();
}

} // namespace

QString InitHW(PluginContext &ctx)
{
    const CoreState &core = ctx.core;
    if (core.InitIODone || core.InitIRDone || core.InitX10Done)
        return QString();
    StartUp(ctx).run();
    return QString();
}

void LoadCommAndTimer(PluginContext &ctx)
{
    if (ctx.core.CommAndTimer)
        return;
    ctx.core.CommAndTimer.reset(new CommAndTimerForm(ctx));
}
