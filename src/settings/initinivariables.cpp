/*
 * Loads the plug-in's settings from its INI files into the settings variables and the core state,
 * then brings timers, countdowns and board ports into line with them. InitINIVariables runs the
 * steps in a fixed order on one LoadRun: readRows handles whole groups of keys, and the step
 * functions add what needs several keys, a check or a call into a service. Later steps build on
 * earlier ones; the house codes, for instance, come before the names and the chart lists before
 * the image heights. Pieces run inside numbered guards, and code after a guard allows for its
 * piece having failed.
 */
#include "settings/initinivariables.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services/onewireservices.h"
#include "core/services/pluginservices.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "core/sensortypes.h"
#include "core/services/serialservices.h"
#include "settings/databasepaths.h"
#include "settings/loadrun.h"
#include "settings/sensormap.h"
#include "settings/sensormapformat.h"
#include "settings/settingsreading.h"
#include "settings/settingstext.h"
#include "core/services/weatherservices.h"

#include <QFileInfo>
#include <optional>
#include <stdexcept>

using namespace settingskeys;
using settingstext::removeQuotes;

namespace {

const QString kTemperature = QStringLiteral("Temperature");
const QString kForecast = QStringLiteral("Forecast");

constexpr const char *BuiltInLineColors =
    "FC05F3, 2E05FC, 16FC05, F87705, AC6D98, 7479A3, 7B9495, 269C58, 314628, 744A1E, 0Cff03, ff80ff, "
    "ffff00, 237aff, ff6600, aaeeac, 63809C, 96CFCF, ffeedd,21ffff, 06ff03, 8000ff, 80ff00, 107aff, "
    "806600, 55eeac, 31809C, 43CFCF, 80eedd,63ff80, 0Cff80, ff0080, ffff80, 237a80, ff6680, aaee56, "
    "638046, 96CF68, ffee67, FC050B";
constexpr const char *ScreenSizes = "600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500";
// The pieces between the commas are used untrimmed as INI key names, so no blank may follow a
// comma here.
constexpr const char *UploadKeys =
    "WUStationID,WUPassword,WUDateUTC,WUWindDir,WUWindspeedMPH,WUWindGustMPH,WUHumidity,WUTempF,"
    "WUDailyRainIn,WUBaromIn,WUDewptF,WUSoilTempF,WULeafWetness,WUSolarRadiation,WUUV";
// Position of WUPassword in UploadKeys, counted from 0. It has to move along when a key is put in
// front of it, or stepWeatherSources would replace the read error of the wrong key.
constexpr int UploadPasswordIndex = 1;

QString temp(LoadRun &run, const QString &key, const QString &def)
{
    return run.ini(IniFile::Product, kTemperature, key, def);
}

// A house code stored as its decimal character code; empty stays empty.
QString characterCode(const QString &stored)
{
    const QString t = removeQuotes(stored);
    if (t.isEmpty())
        return QString();
    // "82" gives "R". Code 0 is accepted too and gives a text of one null character, which is not
    // the same as the empty text for no code.
    const qint16 code = CInt(CDbl(t));
    if (code < 0 || code > 255)
        throw VbError(VbError::InvalidCall);
    return QString(QChar(code));
}

// Values inserted into device HTML must not change its markup.
QString attributeText(const QString &text)
{
    // toHtmlEscaped leaves the single quote alone, but the attributes in IconHTML are delimited by
    // single quotes, so it is replaced separately. The order matters: done first, the ampersand of
    // the replacement would itself be escaped.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// A countdown is re-armed when it has run out or is longer than the new
// interval, so a shorter interval acts at once and a longer one after the
// running countdown.
void rearm(qint32 &countdown, qint32 interval)
{
    // With 12 left, an interval of 5 sets the countdown to 5, while an interval of 30 lets the 12
    // run out first.
    if (countdown < 1 || interval < countdown)
        countdown = interval;
}

void stepPriority(LoadRun &run)
{
    // A missing key counts as False and raises the priority; with True this step leaves the
    // priority as it is.
    run.guard(201, [&] {
        if (!IniBoolean(temp(run, QStringLiteral("NormalPriority"), QStringLiteral("False"))))
            run.plugin().SetProcessPriority(AboveNormalPriorityClass);
    });
}

// Logs a value read in code that the load does not run (unsafe); true when
// it may run.
bool checkStored(LoadRun &run, IniFile file, const QString &section, const QString &key, const QString &stored)
{
    const KeyRow *row = find(fileName(file), section, key);
    // A key without a row in the table has no check to fail and runs as stored.
    if (!row || runnable(*row, stored))
        return true;
    LogRefusedSetting(run.ctx, *row, key, stored);
    return false;
}

// The key must have a row in the table, because the result of find is used without a test for
// null.
QString defaultOf(IniFile file, const QString &section, const QString &key)
{
    return QString::fromLatin1(find(fileName(file), section, key)->def);
}

void stepIterationInterval(LoadRun &run)
{
    const QString key = QStringLiteral("IterationInterval");
    const KeyRow &row = *find(fileName(IniFile::Product), kTemperature, key);
    const QString def = QString::fromLatin1(row.def);
    // Starts as the default so that a failed read leaves a text that the range check below does
    // not report as the user's.
    QString stored = def;
    run.guard(301, [&] {
        stored = temp(run, key, def);
        if (!checkStored(run, IniFile::Product, kTemperature, key, stored))
            stored = def;
        QString t = removeQuotes(stored);
        // Longer texts are not read at all but count as 30, so "00010" runs as 30 and not as 10.
        // The cut also keeps long digit strings away from CInt, whose result is a 16-bit number.
        if (t.size() > 4)
            t = QStringLiteral("30");
        run.vars.IterationInterval = CInt(Val(t));
    });
    run.guard(302, [&] {
        if (run.vars.IterationInterval >= 1 && run.vars.IterationInterval <= 30)
            return;
        // A stored "45" is logged as replaced. A text that checkStored refused has become the
        // default by now, so it is not reported a second time.
        if (stored != def) // the default itself is limited without a word
            LogReplacedSetting(run.ctx, row, key, stored, run.vars.IterationInterval);
        run.vars.IterationInterval = 30;
        // The limited value is also written back to the file, so the next load reads 30 and has
        // nothing to report.
        run.hs.SaveIniSetting(kTemperature, key, QStringLiteral("\"30\""), fileName(IniFile::Product));
    });
    run.guard(303, [&] { run.plugin().setControlTimerInterval(run.vars.IterationInterval * 1000); });
}

void stepChartLists(LoadRun &run)
{
    run.readRows(Group::ChartLists, 600);
    // One empty text per overall height keeps the two lists the same length until stepDisplay
    // computes the image heights, which also need the legend height.
    run.vars.ClientChartImageHeight = QStringList(run.vars.ClientChartOverallHeight.size());
    run.vars.ScreenSizeList = QString::fromLatin1(ScreenSizes).split(QLatin1Char(','));
}

void stepLineColors(LoadRun &run)
{
    run.guard(701, [&] {
        SettingsVars &v = run.vars;
        v.DefaultLineColors = removeQuotes(temp(run, QStringLiteral("DefaultLineColors"), QString()));
        // The comma is added only behind configured colors; without that test an empty setting
        // would put an empty first entry into the list. Configured colors come first and the
        // built-in ones continue after them, so the list is never empty.
        QString d = v.DefaultLineColors;
        if (!d.isEmpty())
            d += QLatin1Char(',');
        v.LineColorText = (d + QString::fromLatin1(BuiltInLineColors)).split(QLatin1Char(','));
        v.LineColors.resize(v.LineColorText.size());
        for (qsizetype i = 0; i < v.LineColorText.size(); ++i)
            v.LineColors[i] = FromHex(run.ctx, v.LineColorText[i]);
    });
}

// A house code stored as its character code; another value is logged with
// its file, section and key and leaves the code unset.
QString houseCodeOf(LoadRun &run, IniFile file, const QString &section, const QString &key, const QString &stored)
{
    // Caught here and not left to the caller's guard, so that the caller still assigns the empty
    // result. Otherwise a bad value would leave the code of the previous load in place.
    try {
        return characterCode(stored);
    } catch (const std::exception &) {
        LogMessage(run.ctx, kLogSource,
                   QStringLiteral("%1 [%2] %3=%4 is not a character code from 0 to 255; the default (none) is used")
                       .arg(settingskeys::fileName(file), section, key, removeQuotes(stored)));
        return QString();
    }
}

void stepHouseCodes(LoadRun &run)
{
    run.guard(801, [&] {
        run.ctx.core.gBaseCode2 = houseCodeOf(run, IniFile::Product, QStringLiteral("Temperature"), QStringLiteral("HouseCode2"),
                                              temp(run, QStringLiteral("HouseCode2"), QString()));
    });
    run.guard(802, [&] {
        const QString section = QStringLiteral("Control Systems"), key = QStringLiteral("HouseCode");
        run.vars.SprinklerHouseCode =
            houseCodeOf(run, IniFile::ControlSystems, section, key, run.ini(IniFile::ControlSystems, section, key, QString()));
    });
    // Stays without a value when the read fails, which is different from an empty stored text:
    // after a failed read the base code and the unit ranges keep their state, while an empty text
    // clears the code and is passed on to setUnitRanges as false.
    std::optional<QString> houseCode;
    run.guard(803, [&] { houseCode = removeQuotes(temp(run, QStringLiteral("HouseCode"), QString())); });
    if (!houseCode)
        return;
    run.guard(804, [&] {
        run.ctx.core.gBaseCode = houseCodeOf(run, IniFile::Product, QStringLiteral("Temperature"), QStringLiteral("HouseCode"),
                                             *houseCode);
    });
    run.guard(805, [&] { sensormap::setUnitRanges(run, !houseCode->isEmpty()); });
}

void stepWeatherPlugin(LoadRun &run)
{
    run.readRows(Group::HighWind, 900);
    run.readRows(Group::WeatherPlugin, 910);
    SettingsVars &v = run.vars;
    const QString section = QStringLiteral("hspi_nimbrix");
    std::optional<QString> code;
    run.guard(921, [&] { code = removeQuotes(run.ini(IniFile::Nimbrix, section, QStringLiteral("gBaseCode"), QString())); });
    // An empty code switches the source off even if its flag is on, and a flag that is off clears
    // the code, so the two agree afterwards. If the code could not be read, neither branch runs
    // and the three values stay as they are.
    if (code && (code->isEmpty() || !v.useNimbrix)) {
        v.NimbrixHouseCode.clear();
        v.useNimbrix = false;
        v.NimbrixSiteCount = 1;
    } else if (code) {
        // The conversion comes before the upper-casing because the file holds a number: "114" is
        // "r" and becomes "R".
        run.guard(922, [&] { v.NimbrixHouseCode = characterCode(*code).toUpper(); });
        run.guard(923, [&] {
            qint16 count = 0;
            // Only the number of filled station IDs counts, not which ones: with the first and
            // third filled the count is 2. With none filled the source is switched off and the
            // site count is left alone.
            for (const char *key : {"gStationID", "gStationID2", "gStationID3"})
                if (!removeQuotes(run.ini(IniFile::Nimbrix, section, QString::fromLatin1(key), QString())).isEmpty())
                    ++count;
            if (count == 0)
                v.useNimbrix = false;
            else
                v.NimbrixSiteCount = count;
        });
    }
    run.readRows(Group::Averaging, 930);
    // Placed after the Averaging rows so that on a host below 16100 it overrides whatever they
    // read.
    if (run.ctx.core.HostVersionNumber < 16100)
        v.AverageSites = false;
}

void stepCsvMapping(LoadRun &run)
{
    run.readRows(Group::CsvFormats, 1100);
    for (int slot = 0; slot < 3; ++slot) {
        if (!run.vars.UseCSV[slot])
            continue;
        // Each call has its own guard, so a failed mapping stops neither the file mapping of the
        // same slot nor the other slots. The numbers tell them apart: slot 2 reports 1113 or 1123.
        run.guard(1111 + slot, [&] { run.weather().DoCSVMap(slot); });
        run.guard(1121 + slot, [&] { run.weather().MapCSVFiles(run.vars.CSVFormat[slot]); });
    }
}

// The prefix and date delimiter the log lines show; the providers are the
// database layer's (a file database, or a server while UseSQL is on).
void stepDatabaseConnection(LoadRun &run)
{
    SettingsVars &v = run.vars;
    v.ConnectionPrefix = MakeConnectionPrefix(v.UseSQL, v.SQLSource);
    v.DateDelimiter = QStringLiteral("'");
}

void stepBoards(LoadRun &run)
{
    run.readRows(Group::BoardPorts, 1500);
    // The CK1610 has a key of its own; an installation that never wrote it
    // keeps using the Quasar's key, as before.
    run.guard(1511, [&] {
        const QString quasar = temp(run, QStringLiteral("QuasarCommSettings"), QStringLiteral("9600,n,8,1"));
        run.vars.CK1610CommSettings = removeQuotes(temp(run, QStringLiteral("CK1610CommSettings"), quasar));
    });
    run.readRows(Group::BoardInterval, 1520);
    run.guard(1531, [&] {
        if (!run.vars.UseTemp05)
            return;
        SettingsVars &v = run.vars;
        // Three times the sample interval: "60" gives 180. The countdown is set to the full reload
        // value at every load, so a running one starts over.
        v.WatchdogReload = CLng(Val(v.T05SampleInterval) * 3);
        v.WatchdogCountdown = v.WatchdogReload;
        v.WatchdogIndex = 1;
    });
}

void stepDisplay(LoadRun &run)
{
    run.readRows(Group::Display1, 1600);
    SettingsVars &v = run.vars;
    v.ClientChartImageHeight.resize(v.ClientChartOverallHeight.size());
    for (qsizetype i = 0; i < v.ClientChartOverallHeight.size(); ++i)
        run.guard(1611, [&] {
            // An overall height of 400 with a legend height of 60 gives "425". Each entry has its
            // own guard, so one that cannot be computed does not hold up the rest.
            v.ClientChartImageHeight[i] = NumberText(Val(v.ClientChartOverallHeight[i]) + v.LegendHeight - 35);
        });
}

void stepFlags(LoadRun &run)
{
    run.readRows(Group::Flags, 1700);
    // The call is made when the wanted and the actual state differ, in either direction: a flag is
    // on while the log is closed, or both flags are off while it is open. Saving other settings
    // therefore does not touch the log.
    run.guard(1731, [&] {
        if ((run.vars.DebugLog || run.vars.DebugLog2) != run.ctx.core.DebugLogOpen)
            run.plugin().OpenDebugLogFile();
    });
    run.readRows(Group::Flags2, 1740);
}

// A database file named without a folder lies where the database layer
// keeps its files; a drive or share path and a server database are left as
// they are. Applied to the text just read, so a name is never completed twice.
QString withDataFolder(LoadRun &run, const QString &name)
{
    // Tested on the text before QDir is asked, because outside Windows QDir takes a path with a
    // drive letter for a relative one and would put it inside the data folder.
    if (name.contains(QLatin1Char(':')) || name.contains(QLatin1String("\\\\")))
        return name;
    return vorlanta::db::CompleteDatabasePath(run.ctx, name);
}

void stepClientProfiles(LoadRun &run)
{
    for (int i = 0; i < 4; ++i)
        run.guard(1941 + i, [&] {
            const QStringList parts =
                removeQuotes(temp(run, QStringLiteral("Client%1").arg(i), QString())).split(QLatin1Char(','));
            // Exactly one comma makes a profile. Anything else, a missing key included, empties
            // the slot, so a profile deleted from the file does not live on from the previous
            // load.
            const bool profile = parts.size() == 2;
            run.vars.ClientIP[i] = profile ? parts[0] : QString();
            run.vars.ClientScreen[i] = profile ? CInt(Val(parts[1])) : qint16(0);
        });
}

void stepStoreRelays(LoadRun &run)
{
    for (int i = 0; i < 8; ++i)
        run.guard(1961 + i, [&] {
            // The keys count from 1 and the arrays from 0: StoreRelay1 fills index 0. The first
            // part is the relay flag and the second the group flag; "True" alone sets the relay
            // without the group. split returns at least one part, so parts[0] exists even for an
            // empty text.
            const QStringList parts = temp(run, QStringLiteral("StoreRelay%1").arg(i + 1), QStringLiteral("False,False"))
                                          .toLower()
                                          .split(QLatin1Char(','));
            run.vars.StoreRelay[i] = IniBoolean(parts[0]);
            run.vars.StoreRelayGroup[i] = parts.size() >= 2 && IniBoolean(parts[1]);
        });
}

void stepNames(LoadRun &run)
{
    SettingsVars &v = run.vars;
    run.readRows(Group::Names1, 1900);
    run.guard(1905, [&] {
        // The base code from stepHouseCodes wins over the TemperatureHouse key, which is read only
        // without one and falls back to "R". That step must therefore have run before this one.
        v.TemperatureHouse = run.ctx.core.gBaseCode.isEmpty()
                                 ? removeQuotes(temp(run, QStringLiteral("TemperatureHouse"), QStringLiteral("R")))
                                 : run.ctx.core.gBaseCode;
    });
    run.readRows(Group::Names2, 1910);
    // The four user labels go into consecutive type slots from FirstUserType on, so they have to
    // be read before this loop.
    for (int i = 0; i < 4; ++i)
        run.ctx.sensors.SensorTypeName[size_t(sensortypes::FirstUserType + i)] = v.UserDefinedLabel[i];
    run.readRows(Group::Names3, 1920);
    v.ServerURL = QStringLiteral("http://") + v.Server + QLatin1Char(':') + v.svrport;
    run.readRows(Group::Names4, 1935);
    stepClientProfiles(run);
    run.readRows(Group::Names5, 1945);
    run.guard(1958, [&] { v.Database = withDataFolder(run, v.Database); });
    run.guard(1959, [&] { v.DatabaseName = withDataFolder(run, v.DatabaseName); });
    stepStoreRelays(run);
    run.readRows(Group::Names6, 1970);
}

void stepCountdowns(LoadRun &run)
{
    SettingsVars &v = run.vars;
    CoreState &c = run.ctx.core;
    // The text to run with. It stays "30" when the read fails or the stored value is refused, and
    // it is reset to "30" when the value is not numeric.
    QString t = QStringLiteral("30");
    QString stored;
    run.guard(2101, [&] {
        const QString key = QStringLiteral("ForecastUpdateInterval");
        stored = run.ini(IniFile::Forecast, kForecast, key, defaultOf(IniFile::Forecast, kForecast, key));
        if (checkStored(run, IniFile::Forecast, kForecast, key, stored))
            t = removeQuotes(stored);
        if (!IsNumeric(t))
            t = QStringLiteral("30");
    });
    run.guard(2102, [&] {
        const QString key = QStringLiteral("ForecastRetry");
        // A variable of its own that hides the outer one, which must go on holding the update
        // interval's text for the log line in the next guard.
        QString stored = run.ini(IniFile::Forecast, kForecast, key, defaultOf(IniFile::Forecast, kForecast, key));
        if (!checkStored(run, IniFile::Forecast, kForecast, key, stored))
            stored = defaultOf(IniFile::Forecast, kForecast, key);
        v.ForecastRetry = CInt(Val(removeQuotes(stored)));
    });
    run.guard(2103, [&] {
        qint16 n = CInt(Val(t));
        // "0" gives 30; so does an interval below 1, which would fetch at
        // every minute's tick.
        if (n < 1) {
            const QString key = QStringLiteral("ForecastUpdateInterval");
            // "-5" is logged and replaced by 30, while a plain "0" gets 30 without a word. The log
            // call comes before the assignment because it reports the number as read.
            if (t != QLatin1String("0"))
                LogReplacedSetting(run.ctx, *find(fileName(IniFile::Forecast), kForecast, key), key, stored, n);
            n = 30;
        }
        rearm(c.ForecastCountdown, n);
        v.ForecastUpdateInterval = n;
    });
    run.guard(2104, [&] { rearm(c.LogCountdown, CLng(Val(v.DataCollectionInterval))); });
    run.guard(2105, [&] { rearm(c.QuasarCountdown, v.QuasarSampleInterval); });
    // Each file slot has its own countdown and interval, and its own guard, so an interval that
    // cannot be converted leaves the other slots to be re-armed.
    for (int i = 0; i < 3; ++i)
        run.guard(2106 + i, [&] { rearm(c.CSVCountdown[size_t(i)], CLng(Val(v.CSVSampleInterval[i]))); });
}

// The header modes this host can make pages in: the plug-in's own (0), the
// host's header (2), and the host's include pages (1) only where its HTML
// folder holds them. Any other mode (1 without the pages, a number no
// button names) would give empty or headless pages, and the setup pages
// that could switch it back could not be reached: it runs as 0, said once
// per load; the stored text stays.
void stepHeaderMode(LoadRun &run)
{
    // A reference, so the 0 assigned at the end lands in the settings variables. The message is
    // made before that because it quotes the configured mode.
    qint16 &mode = run.vars.CompatibilityMode;
    const bool includes =
        QFileInfo::exists(run.hs.GetAppPath() + QStringLiteral("/HTML/includes/header.asp"));
    if (mode == 0 || mode == 2 || (mode == 1 && includes))
        return;
    LogMessage(run.ctx, kLogSource,
               QStringLiteral("CompatibilityMode=%1 cannot be served here (%2); pages are made as mode 0 "
                              "(Internally Generated)")
                   .arg(mode)
                   .arg(mode == 1 ? QStringLiteral("no include pages in HTML/includes")
                                  : QStringLiteral("no such header mode")));
    mode = 0;
}

void stepPages(LoadRun &run)
{
    SettingsVars &v = run.vars;
    run.readRows(Group::ForecastPage, 2200);
    run.readRows(Group::Display2, 2220);
    // A fragment that begins inside an image's source attribute: the user of it writes the start
    // of the tag and the icon name in front, and closes the font and the cell opened at the end.
    // The pixel size and the color come from the settings, hence attributeText.
    v.IconHTML = QStringLiteral(".gif' height='") + attributeText(v.iconPixels) + QStringLiteral("' width='") +
                 attributeText(v.iconPixels) +
                 QStringLiteral("'><img alt=' ' src='/images/sensors/blank3.gif'></td><td valign='middle' "
                                "align='left'><font color='") +
                 attributeText(v.GUIColor) + QStringLiteral("'>");
    run.guard(2241, [&] {
        if (v.LocalTemperatureDevice.isEmpty())
            return;
        v.LocalTemperatureField = sensormap::readDatabaseEntry(run.hs, v.LocalTemperatureDevice);
        if (!v.LocalTemperatureField.isEmpty())
            v.LocalTemperatureField = run.hs.StringItem(v.LocalTemperatureField, 1, QStringLiteral(","));
    });
}

// The load opens the port of every board that is switched on and has a
// port setting, unless it is open already; it never closes one.
void stepBoardPorts(LoadRun &run)
{
    SettingsVars &v = run.vars;
    run.ctx.sensors.DiscoveryRunSeen = false;
    run.ctx.sensors.SensorDiscovery = true;
    run.guard(2302, [&] { run.serial().resetPortOpenFailures(); });
    // The flag takes the result of the attempt, so a port that failed to open is tried again at
    // the next load. While the flag is set, a changed port name is not acted on here. The same
    // goes for the two boards below.
    run.guard(2303, [&] {
        if (!v.Temp05CommPort.isEmpty() && v.UseTemp05 && !v.Temp05PortOpen)
            v.Temp05PortOpen = run.serial().InitCommPort(v.Temp05CommPort);
    });
    run.guard(2304, [&] {
        if (!v.QuasarPort.isEmpty() && v.UseQuasar && !v.QuasarPortOpen)
            v.QuasarPortOpen = run.serial().InitQuasarPort(v.QuasarPort);
    });
    run.guard(2305, [&] {
        if (!v.CK1610Port.isEmpty() && v.UseCK1610 && !v.CK1610PortOpen)
            v.CK1610PortOpen = run.serial().InitCK1610Port(v.CK1610Port);
    });
}

void stepWeatherSources(LoadRun &run)
{
    SettingsVars &v = run.vars;
    run.readRows(Group::WeatherXML, 2500);
    run.guard(2511, [&] {
        // The default depends on the host's folder, so it is put together at run time.
        const QString def = run.hs.GetAppPath() + QLatin1Char('/') + QString::fromLatin1(DefaultWeatherXMLFile);
        v.WeatherXMLFilePath = run.ini(IniFile::Forecast, QStringLiteral("WeatherXML"), QStringLiteral("WeatherXMLFilePath"), def);
    });
    run.guard(2512, [&] { run.plugin().CreateFolders(v.WeatherXMLFilePath); });
    v.UploadKeyList = QString::fromLatin1(UploadKeys).split(QLatin1Char(','));
    // Keys and values are matched by index, so the value list gets the length of the key list
    // before the loop fills it.
    v.UploadKeyValue.resize(v.UploadKeyList.size());
    for (qsizetype i = 0; i < v.UploadKeyList.size(); ++i)
        run.guard(2521, [&] {
            try {
                v.UploadKeyValue[i] = removeQuotes(
                    run.ini(IniFile::Forecast, QStringLiteral("WeatherUnderground"), v.UploadKeyList[i], QString()));
            } catch (const std::exception &) {
                if (i != UploadPasswordIndex)
                    throw;
                // Throws a fixed text in place of the original error, so that whatever that error
                // quotes does not get as far as the guard. Errors of the other keys pass
                // unchanged.
                throw std::runtime_error("the upload password could not be read");
            }
        });
}

void stepCK1610Timer(LoadRun &run)
{
    run.guard(2701, [&] {
        // An interval of 60 is passed on as 60000. The other branch matters when a save has
        // switched the board off: the timer set by an earlier load is then turned off.
        if (run.vars.UseCK1610)
            run.plugin().setCK1610Timer(qint32(run.vars.CK1610SampleInterval) * 1000, true);
        else
            run.plugin().setCK1610Timer(0, false);
    });
}

} // namespace

// How a log line names the value that runs in place of a stored text:
// "the default 30" when it is the key's default, else the value itself.
static QString usedWords(const KeyRow &row, const QString &key, const QString &value, const QString &shown)
{
    return value == loadDefault(fileName(row.file), QLatin1String(row.section), key)
               ? QStringLiteral("the default ") + shown
               : shown;
}

void LogRefusedSetting(PluginContext &ctx, const KeyRow &row, const QString &key, const QString &stored)
{
    const QString value = refusedRunsAs(row);
    // The raw value is what is compared with the default, and "(none)" is only how it is shown; an
    // empty default therefore reads "the default (none)".
    const QString used = usedWords(row, key, value, value.isEmpty() ? QStringLiteral("(none)") : value);
    const QString words = checkWords(row);
    // All parts go into one arg call, which fills the placeholders in a single pass. With chained
    // calls a stored text containing "%5" would be taken for a placeholder itself.
    LogMessage(ctx, kLogSource,
               QStringLiteral("%1 [%2] %3=%4 is not %5; %6 is used")
                   .arg(fileName(row.file), QLatin1String(row.section), key, removeQuotes(stored),
                        words.isEmpty() ? QStringLiteral("a value its setting can hold") : words, used));
}

void LogReplacedSetting(PluginContext &ctx, const KeyRow &row, const QString &key, const QString &stored, double value)
{
    // The line names the replacement from the key's row, not what the caller assigns, so the two
    // must agree. `value` is the number before the replacement: 45 for a stored "45".
    const QString runs = NumberText(row.range.replacement);
    const QString used = usedWords(row, key, runs, runs);
    const QString words = checkWords(row);
    LogMessage(ctx, kLogSource,
               QStringLiteral("%1 [%2] %3=%4 reads as %5, not %6; %7 is used")
                   .arg(fileName(row.file), QLatin1String(row.section), key, removeQuotes(stored), NumberText(value),
                        words.isEmpty() ? QStringLiteral("a number within its range") : words, used));
}

void InitINIVariables(PluginContext &ctx)
{
    if (!ctx.hs)
        return;
    // Every save ends in a load: what it freed is offered again.
    NoteDeviceCodesChanged(ctx);
    LoadRun run(ctx);
    stepPriority(run);
    stepIterationInterval(run);
    run.readRows(Group::Adapter, 400);
    run.readRows(Group::Sources, 500);
    stepChartLists(run);
    stepLineColors(run);
    stepHouseCodes(run);
    stepWeatherPlugin(run);
    run.readRows(Group::Location, 1000);
    stepCsvMapping(run);
    run.readRows(Group::Intervals, 1200);
    stepDatabaseConnection(run);
    run.readRows(Group::WindThreshold, 1250);
    run.readRows(Group::ForecastSites, 1300);
    run.readRows(Group::Calibrations, 1400);
    stepBoards(run);
    stepDisplay(run);
    stepFlags(run);
    run.readRows(Group::OneWirePorts, 1800);
    sensormap::buildPortLists(run);
    stepNames(run);
    sensormap::loadSensorMap(run);
    stepCountdowns(run);
    stepPages(run);
    stepHeaderMode(run);
    stepBoardPorts(run);
    sensormap::reprimeOneWire(run);
    stepWeatherSources(run);
    // Comes after stepBoardPorts, which may just have opened the Quasar's port.
    if (ctx.settings.UseQuasar)
        run.guard(2601, [&] { run.serial().RecordQuasarInfo(); });
    stepCK1610Timer(run);
    ctx.settings.RadarImageChecked = false;
    run.guard(2901, [&] { run.onewire().SetDS2408SwitchMask(); });
}
