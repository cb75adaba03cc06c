// The Interface Setup page and its save.
#include "web/setup/interfacepage.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/environment.h"
#include "sensors/adaptersearch.h"
#include "core/services/serialservices.h"
#include "settings/initinivariables.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <cmath>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kForecastIni = QStringLiteral("qdzForecast.ini");
const QString kTemp = QStringLiteral("Temperature");

enum class Write { Flag, Quoted };

// The saved fields in the order they are written, with their rule.
struct Field
{
    const char *name; // posted field
    const char *key;  // INI key ([Temperature] of Vorlanta.ini unless forecast)
    bool forecast;    // qdzForecast.ini [Forecast]
    Write write;
    FieldRule rule;
};
constexpr Field kFields[] = {
    {"IterationInterval", "IterationInterval", false, Write::Quoted, FieldRule::Number},
    {"AdapterType", "AdapterType", false, Write::Quoted, FieldRule::Alnum},
    {"UseTemp05", "UseTemp05", false, Write::Flag, FieldRule::Flag},
    {"Temp05CommPort", "Temp05CommPort", false, Write::Quoted, FieldRule::BoardPort},
    {"T05SampleInterval", "T05SampleInterval", false, Write::Quoted, FieldRule::Interval},
    {"MetricInTemp", "MetricInTemp", false, Write::Flag, FieldRule::Flag},
    {"UseDS9097", "UseDS9097", false, Write::Flag, FieldRule::Flag},
    {"DSPort", "DSPort", false, Write::Quoted, FieldRule::PortList},
    {"DSSampleInterval", "DSSampleInterval", false, Write::Quoted, FieldRule::IntervalList},
    {"DS9097SwitchInterval", "DS9097SwitchInterval", false, Write::Quoted, FieldRule::NumberOrEmpty},
    {"AlarmingSwitches", "AlarmingSwitches", false, Write::Flag, FieldRule::Flag},
    {"UseCK1610", "UseCK1610", false, Write::Flag, FieldRule::Flag},
    {"CK1610Port", "CK1610Port", false, Write::Quoted, FieldRule::BoardPort},
    {"CK1610SampleInterval", "CK1610SampleInterval", false, Write::Quoted, FieldRule::Interval},
    {"UseQuasar", "UseQuasar", false, Write::Flag, FieldRule::Flag},
    {"QuasarPort", "QuasarPort", false, Write::Quoted, FieldRule::BoardPort},
    {"QuasarSampleInterval", "QuasarSampleInterval", false, Write::Quoted, FieldRule::Interval},
    {"UseCSV", "UseCSV", false, Write::Flag, FieldRule::Flag},
    {"CSVFilename", "CSVFilename", false, Write::Quoted, FieldRule::CsvFile},
    {"CSVSampleInterval", "CSVSampleInterval", false, Write::Quoted, FieldRule::Interval},
    {"CSVNoDelete", "csvDelete", false, Write::Flag, FieldRule::Flag},
    {"UseCSV2", "UseCSV2", false, Write::Flag, FieldRule::Flag},
    {"CSVFilename2", "CSVFilename2", false, Write::Quoted, FieldRule::CsvFile},
    {"CSVSampleInterval2", "CSVSampleInterval2", false, Write::Quoted, FieldRule::Interval},
    {"CSVNoDelete2", "csvDelete2", false, Write::Flag, FieldRule::Flag},
    {"UseCSV3", "UseCSV3", false, Write::Flag, FieldRule::Flag},
    {"CSVFilename3", "CSVFilename3", false, Write::Quoted, FieldRule::CsvFile},
    {"CSVSampleInterval3", "CSVSampleInterval3", false, Write::Quoted, FieldRule::Interval},
    {"CSVNoDelete3", "csvDelete3", false, Write::Flag, FieldRule::Flag},
    {"UseDatabase", "UseDatabase", false, Write::Flag, FieldRule::Flag},
    {"DataCollectionInterval", "DataCollectionInterval", false, Write::Quoted, FieldRule::Interval},
    {"UseForecast", "UseForecast", false, Write::Flag, FieldRule::Flag},
    {"ForecastUpdateInterval", "ForecastUpdateInterval", true, Write::Quoted, FieldRule::Interval},
    {"ForecastRetry", "ForecastRetry", true, Write::Quoted, FieldRule::Number},
    {"MetricTemp", "MetricTemp", false, Write::Quoted, FieldRule::Radio01},
    {"MetricWind", "MetricWind", false, Write::Quoted, FieldRule::Radio012},
    {"MetricRain", "MetricRain", false, Write::Quoted, FieldRule::Radio01},
    {"MetricBaro", "MetricBaro", false, Write::Quoted, FieldRule::Radio01},
    {"usePreviousOnBadReadings", "usePreviousOnBadReadings", false, Write::Quoted, FieldRule::Radio01},
    {"LimitHumidity", "LimitHumidity", false, Write::Flag, FieldRule::Flag},
    {"IncludeHumidity35", "IncludeHumidity35", false, Write::Flag, FieldRule::Flag},
    {"MinimumHumidity", "MinimumHumidity", false, Write::Quoted, FieldRule::Number},
    {"EnableTriggers", "EnableTriggers", false, Write::Flag, FieldRule::Flag},
    {"NormalPriority", "NormalPriority", false, Write::Quoted, FieldRule::Radio01},
    {"InMenu", "InMenu", false, Write::Flag, FieldRule::Flag},
    {"decimalCharacter", "decimalCharacter", false, Write::Quoted, FieldRule::Text},
    {"DebugLog", "DebugLog", false, Write::Flag, FieldRule::Flag},
    {"DebugLog2", "DebugLog2", false, Write::Flag, FieldRule::Flag},
    {"ShowRawData", "ShowRawData", false, Write::Flag, FieldRule::Flag},
};

QString text(PluginContext &ctx, const char *key, const char *def, bool forecast = false)
{
    return forecast ? StoredText(ctx, kForecastIni, QStringLiteral("Forecast"), QLatin1String(key), QLatin1String(def))
                    : StoredText(ctx, kIni, kTemp, QLatin1String(key), QLatin1String(def));
}

bool flag(PluginContext &ctx, const char *key, const char *def = "0")
{
    return IniBoolean(text(ctx, key, def));
}

QString box(PluginContext &ctx, const char *key, const char *label, const char *def = "0")
{
    return CheckBoxHtml(QLatin1String(key), flag(ctx, key, def), QLatin1String(label));
}

QString textBox(PluginContext &ctx, const char *key, int size, const char *def, bool forecast = false)
{
    return TextBoxHtml(QLatin1String(key), size, text(ctx, key, def, forecast));
}

QString twoWay(PluginContext &ctx, const char *key, const char *off, const char *on, const QString &between)
{
    const bool f = flag(ctx, key);
    return RadioHtml(QLatin1String(key), QStringLiteral("0"), !f, QLatin1String(off)) + between
           + RadioHtml(QLatin1String(key), QStringLiteral("1"), f, QLatin1String(on));
}

QString continuation(int blanks)
{
    return QStringLiteral("<br>") + QStringLiteral("&nbsp;").repeated(blanks);
}

void AddControlButtons(PluginContext &ctx, FastString &out)
{
    const QString caption = ctx.settings.ShowRawData ? QStringLiteral("Show Raw Data") : QStringLiteral("Hide Raw Data");
    AddSectionTable(ctx, out, QStringLiteral("Control Buttons"), QStringLiteral("1"), QStringLiteral("Center"),
                    {QStringLiteral("<input type='submit' name='RawData' value='") + caption + QStringLiteral("'>")
                     + QStringLiteral("<input type='submit' name='ResetErrorCount' value='Reset Error Counts'>")
                     + QStringLiteral("<input type='submit' name='Poll9x9x' value='Poll for 9x9x Ports'>")});
}

QString csvRow(PluginContext &ctx, const QString &n)
{
    const QByteArray s = n.toLatin1();
    const QByteArray use = "UseCSV" + s, file = "CSVFilename" + s, interval = "CSVSampleInterval" + s,
                     keep = "CSVNoDelete" + s, key = "csvDelete" + s;
    return JoinFields({box(ctx, use.constData(), "Use delimited file with file path"), textBox(ctx, file.constData(), 55, "")})
           + continuation(6)
           + JoinFields({QStringLiteral("Read at interval"), textBox(ctx, interval.constData(), 2, "5"),
                         QStringLiteral("minutes,"),
                         CheckBoxHtml(QLatin1String(keep), flag(ctx, key.constData()),
                                      QStringLiteral("Do not delete after reading"))});
}

void AddCollectionMethod(PluginContext &ctx, FastString &out)
{
    SetupPagesState &st = ctx.setupPages;
    st.gShownUseTemp05 = flag(ctx, "UseTemp05");
    st.gShownTemp05CommPort = text(ctx, "Temp05CommPort", "");
    st.gShownUseCK1610 = flag(ctx, "UseCK1610");
    st.gShownCK1610Port = text(ctx, "CK1610Port", "");
    st.gShownUseQuasar = flag(ctx, "UseQuasar");
    st.gShownQuasarPort = text(ctx, "QuasarPort", "");
    QString adapter = text(ctx, "AdapterType", "DS9097U");
    adapter.remove(QLatin1Char('"'));
    const QStringList rows{
        JoinFields({box(ctx, "UseTemp05", "Use Temp05/08 to collect data on comm port"),
                    textBox(ctx, "Temp05CommPort", 2, ""), QStringLiteral("at update interval"),
                    textBox(ctx, "T05SampleInterval", 2, "5"), QStringLiteral("minutes")})
            + continuation(7)
            + JoinFields({QStringLiteral("and use"), box(ctx, "MetricInTemp", "C for Temp input (unchecked for F)")}),
        JoinFields({box(ctx, "UseDS9097", "Use DS9490/DS9097U to collect data on comm port"),
                    textBox(ctx, "DSPort", 8, ""), QStringLiteral("at update interval"),
                    textBox(ctx, "DSSampleInterval", 2, "5"), QStringLiteral("seconds")})
            + continuation(7)
            + JoinFields({QStringLiteral("and poll switches at"), textBox(ctx, "DS9097SwitchInterval", 5, ""),
                          QStringLiteral("milliseconds,"), box(ctx, "AlarmingSwitches", "Poll only alarming switches")})
            + continuation(7)
            + JoinFields({QStringLiteral("COM Adapter Type"), TextBoxHtml(QStringLiteral("AdapterType"), 25, adapter)}),
        JoinFields({box(ctx, "UseCK1610", "Use CK1610 for relay and poll input on comm port"),
                    textBox(ctx, "CK1610Port", 2, ""), QStringLiteral("at update interval"),
                    textBox(ctx, "CK1610SampleInterval", 2, "15"), QStringLiteral("seconds")}),
        JoinFields({box(ctx, "UseQuasar", "Use Quasar 3145 to collect data on comm port"),
                    textBox(ctx, "QuasarPort", 2, ""), QStringLiteral("at update interval"),
                    textBox(ctx, "QuasarSampleInterval", 2, "5"), QStringLiteral("minutes")}),
        csvRow(ctx, QString()),
        csvRow(ctx, QStringLiteral("2")),
        csvRow(ctx, QStringLiteral("3")),
        JoinFields({box(ctx, "UseDatabase", "Transfer mapped virtual devices to database at interval"),
                    textBox(ctx, "DataCollectionInterval", 2, "5"), QStringLiteral("Minutes")}),
        JoinFields({box(ctx, "UseForecast", "Collect forecast data at update interval of"),
                    textBox(ctx, "ForecastUpdateInterval", 5, "30", true), QStringLiteral("Minutes with"),
                    textBox(ctx, "ForecastRetry", 2, "0", true), QStringLiteral("1-minute interval retries")}),
    };
    AddSectionTable(ctx, out, QStringLiteral("Data Collection Methods"), QStringLiteral("2"), QStringLiteral("Left"), rows);
}

// A section of rows of two (or three) cells of colspan 1.
void AddCellRows(PluginContext &ctx, FastString &out, const QString &title, const QString &colspan,
                 const QString &align, const QList<QStringList> &rows)
{
    AddSectionHeader(ctx, out, title, colspan, align);
    for (const QStringList &row : rows) {
        out.Add("</tr><tr>");
        for (const QString &c : row)
            out.Add(RunFormatCell(ctx, c, QStringLiteral("TABLEROWODD"), QStringLiteral("1"), align));
    }
    out.Add("</tr></table>");
}

void AddStorageUnits(PluginContext &ctx, FastString &out)
{
    const double wind = std::round(Val(text(ctx, "MetricWind", "0")));
    const QString n3 = QStringLiteral("&nbsp;&nbsp;&nbsp;");
    const QString windCell = QStringLiteral("Windspeed Output:&nbsp;&nbsp;&nbsp;&nbsp;")
                             + RadioHtml(QStringLiteral("MetricWind"), QStringLiteral("0"), wind != 1 && wind != 2,
                                         QStringLiteral("mph"))
                             + n3 + RadioHtml(QStringLiteral("MetricWind"), QStringLiteral("2"), wind == 2, QStringLiteral("knots"))
                             + n3 + RadioHtml(QStringLiteral("MetricWind"), QStringLiteral("1"), wind == 1, QStringLiteral("kph"));
    const QString lead = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
    AddCellRows(ctx, out, QStringLiteral("Sensor Display Metric/English Units"), QStringLiteral("2"), QStringLiteral("Left"),
                {{QStringLiteral("Temperature Output:") + lead + twoWay(ctx, "MetricTemp", "F", "C", n3), windCell},
                 {QStringLiteral("Rainfall Output:") + lead + twoWay(ctx, "MetricRain", "in", "mm", n3),
                  QStringLiteral("Barometric Pressure Output:") + lead + twoWay(ctx, "MetricBaro", "inHg", "mbar", n3)}});
}

void AddBadReadings(PluginContext &ctx, FastString &out)
{
    AddCellRows(ctx, out, QStringLiteral("Handling of Bad Readings"), QStringLiteral("2"), QStringLiteral("Left"),
                {{twoWay(ctx, "usePreviousOnBadReadings", "Set bad reading to zero", "Set bad reading to previous value",
                         QStringLiteral("<br>")),
                  box(ctx, "LimitHumidity", "Limit humidity to 100%")},
                 {box(ctx, "IncludeHumidity35", "Consider 35% humidity as valid"),
                  JoinFields({QStringLiteral("Minimum reasonable humidity"), textBox(ctx, "MinimumHumidity", 3, "20")})}});
}

void AddControl(PluginContext &ctx, FastString &out)
{
    QString interval = text(ctx, "IterationInterval", "30");
    interval.remove(QLatin1Char('"'));
    AddSectionTable(ctx, out, QStringLiteral("Temperature Trigger and Action Settings"), QStringLiteral("1"),
                    QStringLiteral("Left"),
                    {box(ctx, "EnableTriggers", "Enable Temperature Control Triggers and Actions"),
                     JoinFields({QStringLiteral("Evaluation/Iteration Interval"),
                                 TextBoxHtml(QStringLiteral("IterationInterval"), 4, interval),
                                 QStringLiteral("Seconds (valid range 1 to 30)")})});
}

void AddOther(PluginContext &ctx, FastString &out)
{
    AddCellRows(ctx, out, QStringLiteral("Other Settings"), QStringLiteral("2"), QStringLiteral("Left"),
                {{box(ctx, "EnableTriggers", "Enable temperature control triggers"),
                  twoWay(ctx, "NormalPriority", "Run at above normal priority", "Run at normal priority",
                         QStringLiteral("<br>"))},
                 {box(ctx, "InMenu", "Include in host menu", "1"),
                  JoinFields({QStringLiteral("Character to replace decimal point"),
                              textBox(ctx, "decimalCharacter", 2, ".")})}});
}

void AddDebug(PluginContext &ctx, FastString &out)
{
    AddCellRows(ctx, out, QStringLiteral("Debug Settings"), QStringLiteral("3"), QStringLiteral("Center"),
                {{box(ctx, "DebugLog", "General Debug Log"), box(ctx, "DebugLog2", "Special Debug Log"),
                  box(ctx, "ShowRawData", "Show raw data on startup")}});
}

// Each section logs its own failure and the page goes on.
const SetupPage &interfacePage()
{
    static const SetupPage page{
        QStringLiteral("interface"), QStringLiteral("Interface Setup"), QStringLiteral("Interface"),
        QStringLiteral("InterfacePage"), QStringLiteral("InterfaceASP"), QStringLiteral("AcceptInterfaceChanges"),
        AcceptInterfaceChanges,
        {GuardedSection("AddControlButtons", AddControlButtons), GuardedSection("AddCollectionMethod", AddCollectionMethod),
         GuardedSection("AddStorageUnits", AddStorageUnits), GuardedSection("AddBadReadings", AddBadReadings),
         GuardedSection("AddControl", AddControl), GuardedSection("AddOther", AddOther), GuardedSection("AddDebug", AddDebug)}};
    return page;
}

void resetErrorCounts(PluginContext &ctx)
{
    QList<host::IniEdit> edits;
    const QString section = ctx.hs->GetIniSection(QStringLiteral("Devices"), kIni);
    for (const QString &entry : section.split(QChar(0), Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        const QStringList kv = entry.split(QLatin1Char('='));
        if (kv.size() < 2 || kv.at(0).trimmed().isEmpty() || kv.at(1) == u"deleted")
            continue;
        QStringList fields = kv.at(1).split(QLatin1Char(','));
        if (fields.size() != 5)
            continue;
        fields[3] = QStringLiteral("0");
        edits << host::IniEdit::save(QStringLiteral("Devices"), kv.at(0).trimmed(), fields.join(QLatin1Char(',')));
    }
    ctx.hs->SaveIniBatch(kIni, edits);
    for (int unit = 60; unit <= 63; ++unit) {
        const QString code = ctx.core.gBaseCode + QString::number(unit);
        ctx.hs->SetDeviceString(code, QStringLiteral("0"));
        ctx.hs->SetDeviceValue(code, 0);
        ctx.hs->SetDeviceLastChange(code, ctx.now());
    }
    ctx.database.CompositeErrorRate = 0;
    InitINIVariables(ctx);
}

// Board ports follow the post: switched off closes, switched on opens, a
// changed port text closes the shown port and opens the posted one.
void followBoardPorts(PluginContext &ctx)
{
    SerialServices *serial = ctx.services.serial;
    if (!serial)
        throw platform::HostError(QStringLiteral("no serial services"));
    SetupPagesState &st = ctx.setupPages;
    SerialState &ports = ctx.serial;
    const auto posted = [&](const char *name) { return GetFormValue(ctx, QLatin1String(name)); };
    const bool t05 = !posted("UseTemp05").isEmpty(), ck = !posted("UseCK1610").isEmpty(),
               quasar = !posted("UseQuasar").isEmpty();
    const QString t05Port = posted("Temp05CommPort"), ckPort = posted("CK1610Port"), qPort = posted("QuasarPort");
    if (st.gShownUseTemp05 && !t05)
        serial->CloseCommPort(st.gShownTemp05CommPort);
    else if (!st.gShownUseTemp05 && t05 && !t05Port.isEmpty())
        ports.Temp05PortOpen = serial->InitCommPort(t05Port);
    if (st.gShownUseCK1610 && !ck)
        serial->CloseCK1610Port(st.gShownCK1610Port);
    else if (!st.gShownUseCK1610 && ck && !ckPort.isEmpty())
        ports.CK1610PortOpen = serial->InitCK1610Port(ckPort);
    if (st.gShownUseQuasar && !quasar)
        serial->CloseQuasarPort(st.gShownQuasarPort);
    else if (!st.gShownUseQuasar && quasar && !qPort.isEmpty())
        ports.QuasarPortOpen = serial->InitQuasarPort(qPort);
    if (t05 && t05Port != st.gShownTemp05CommPort) {
        serial->CloseCommPort(st.gShownTemp05CommPort);
        if (!t05Port.isEmpty())
            ports.Temp05PortOpen = serial->InitCommPort(t05Port);
    }
    if (quasar && qPort != st.gShownQuasarPort) {
        serial->CloseQuasarPort(st.gShownQuasarPort);
        if (!qPort.isEmpty())
            ports.QuasarPortOpen = serial->InitQuasarPort(qPort);
    }
    if (ck && ckPort != st.gShownCK1610Port) {
        serial->CloseCK1610Port(st.gShownCK1610Port);
        if (!ckPort.isEmpty())
            ports.CK1610PortOpen = serial->InitCK1610Port(ckPort);
    }
}

void saveFields(PluginContext &ctx)
{
    QStringList refused;
    for (const Field &f : kFields) {
        const QString v = GetFormValue(ctx, QLatin1String(f.name));
        if (!PostedValueFits(ctx, f.rule, v))
            refused << QLatin1String(f.name) + QLatin1Char(' ') + v;
    }
    if (!refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Interface"), refused);
        return;
    }
    QList<host::IniEdit> main, forecast;
    for (const Field &f : kFields) {
        const QString v = GetFormValue(ctx, QLatin1String(f.name));
        const QString value = f.write == Write::Flag ? CheckboxValue(v) : QLatin1Char('"') + v + QLatin1Char('"');
        if (f.forecast)
            forecast << host::IniEdit::save(QStringLiteral("Forecast"), QLatin1String(f.key), value);
        else
            main << host::IniEdit::save(kTemp, QLatin1String(f.key), value);
    }
    ctx.hs->SaveIniBatch(kIni, main);
    ctx.hs->SaveIniBatch(kForecastIni, forecast);
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
    followBoardPorts(ctx);
}

} // namespace

void AcceptInterfaceChanges(PluginContext &ctx)
{
    try {
        if (!GetFormValue(ctx, QStringLiteral("RawData")).isEmpty())
            ctx.settings.ShowRawData = !ctx.settings.ShowRawData;
        else if (!GetFormValue(ctx, QStringLiteral("ResetErrorCount")).isEmpty())
            resetErrorCounts(ctx);
        else if (!GetFormValue(ctx, QStringLiteral("Poll9x9x")).isEmpty())
            PollOneWirePorts(ctx);
        else if (!GetFormValue(ctx, QStringLiteral("UpdateButton")).isEmpty())
            saveFields(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("AcceptInterfaceChanges"), e);
    }
}

QString InterfaceASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, interfacePage());
}

QString InterfacePage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, interfacePage(), InterfaceASP);
}
