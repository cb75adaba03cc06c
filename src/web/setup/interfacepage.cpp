// The Interface Setup page and its save.
#include "web/setup/interfacepage.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/environment.h"
#include "sensors/adaptersearch.h"
#include "serial/ck1610.h"
#include "core/services/serialservices.h"
#include "settings/initinivariables.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/forecastpage.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <cmath>

namespace {

// How saveFields turns the posted text into the stored text: Flag goes through CheckboxValue,
// Quoted through QuotedValue, and Plain is stored just as it was posted.
enum class Write { Flag, Quoted, Plain }; // Plain: a rule that reads the text with its quotes

// What a posted field is checked by: its control, or (Setting) the
// catalogue's check of the key it is saved to.
enum class Control { Box, Radio01, Radio012, CsvFile, Setting };

// The saved fields in the order they are written.
struct Field
{
    // Must match the name the drawing code gives the control. The same name is looked up in the
    // post twice: once for the check and once for the value that is written.
    const char *name; // posted field
    // Usually the same text as the posted name, but not for the delete boxes: CSVNoDelete2 is
    // posted and csvDelete2 is stored. The page must read back this key, not the posted name.
    const char *key;  // INI key ([Temperature] of Vorlanta.ini unless forecast)
    // Decides which of the two edit lists the value joins, and for Control::Setting also which
    // file and section the catalogue check is asked about. A wrong flag would therefore check
    // against one key's rule and save to another place.
    bool forecast;    // qdzForecast.ini [Forecast]
    Write write;
    // Independent of write: MetricTemp and MetricWind are both radio groups, yet one is stored
    // quoted and the other plain.
    Control control;
};
// One table drives both the check and the save, so a control added to the page is neither checked
// nor stored until it has a row here. EnableTriggers has a single row although two boxes on the
// page carry that name.
constexpr Field kFields[] = {
    {"IterationInterval", "IterationInterval", false, Write::Quoted, Control::Setting},
    {"AdapterType", "AdapterType", false, Write::Quoted, Control::Setting},
    {"UseTemp05", "UseTemp05", false, Write::Flag, Control::Box},
    {"Temp05CommPort", "Temp05CommPort", false, Write::Quoted, Control::Setting},
    {"T05SampleInterval", "T05SampleInterval", false, Write::Quoted, Control::Setting},
    {"MetricInTemp", "MetricInTemp", false, Write::Flag, Control::Box},
    {"UseDS9097", "UseDS9097", false, Write::Flag, Control::Box},
    {"DSPort", "DSPort", false, Write::Quoted, Control::Setting},
    {"DSSampleInterval", "DSSampleInterval", false, Write::Quoted, Control::Setting},
    {"DS9097SwitchInterval", "DS9097SwitchInterval", false, Write::Quoted, Control::Setting},
    {"AlarmingSwitches", "AlarmingSwitches", false, Write::Flag, Control::Box},
    {"UseCK1610", "UseCK1610", false, Write::Flag, Control::Box},
    {"CK1610Port", "CK1610Port", false, Write::Quoted, Control::Setting},
    {"CK1610SampleInterval", "CK1610SampleInterval", false, Write::Quoted, Control::Setting},
    {"UseQuasar", "UseQuasar", false, Write::Flag, Control::Box},
    {"QuasarPort", "QuasarPort", false, Write::Quoted, Control::Setting},
    {"QuasarSampleInterval", "QuasarSampleInterval", false, Write::Quoted, Control::Setting},
    {"UseCSV", "UseCSV", false, Write::Flag, Control::Box},
    {"CSVFilename", "CSVFilename", false, Write::Quoted, Control::CsvFile},
    {"CSVSampleInterval", "CSVSampleInterval", false, Write::Quoted, Control::Setting},
    {"CSVNoDelete", "csvDelete", false, Write::Flag, Control::Box},
    {"UseCSV2", "UseCSV2", false, Write::Flag, Control::Box},
    {"CSVFilename2", "CSVFilename2", false, Write::Quoted, Control::CsvFile},
    {"CSVSampleInterval2", "CSVSampleInterval2", false, Write::Quoted, Control::Setting},
    {"CSVNoDelete2", "csvDelete2", false, Write::Flag, Control::Box},
    {"UseCSV3", "UseCSV3", false, Write::Flag, Control::Box},
    {"CSVFilename3", "CSVFilename3", false, Write::Quoted, Control::CsvFile},
    {"CSVSampleInterval3", "CSVSampleInterval3", false, Write::Quoted, Control::Setting},
    {"CSVNoDelete3", "csvDelete3", false, Write::Flag, Control::Box},
    {"UseDatabase", "UseDatabase", false, Write::Flag, Control::Box},
    {"DataCollectionInterval", "DataCollectionInterval", false, Write::Quoted, Control::Setting},
    {"UseForecast", "UseForecast", false, Write::Flag, Control::Box},
    {"ForecastUpdateInterval", "ForecastUpdateInterval", true, Write::Quoted, Control::Setting},
    {"ForecastRetry", "ForecastRetry", true, Write::Quoted, Control::Setting},
    {"MetricTemp", "MetricTemp", false, Write::Quoted, Control::Radio01},
    {"MetricWind", "MetricWind", false, Write::Plain, Control::Radio012},
    {"MetricRain", "MetricRain", false, Write::Quoted, Control::Radio01},
    {"MetricBaro", "MetricBaro", false, Write::Quoted, Control::Radio01},
    {"usePreviousOnBadReadings", "usePreviousOnBadReadings", false, Write::Quoted, Control::Radio01},
    {"LimitHumidity", "LimitHumidity", false, Write::Flag, Control::Box},
    {"IncludeHumidity35", "IncludeHumidity35", false, Write::Flag, Control::Box},
    {"MinimumHumidity", "MinimumHumidity", false, Write::Quoted, Control::Setting},
    {"EnableTriggers", "EnableTriggers", false, Write::Flag, Control::Box},
    {"NormalPriority", "NormalPriority", false, Write::Quoted, Control::Radio01},
    {"InMenu", "InMenu", false, Write::Flag, Control::Box},
    {"decimalCharacter", "decimalCharacter", false, Write::Quoted, Control::Setting},
    {"DebugLog", "DebugLog", false, Write::Flag, Control::Box},
    {"DebugLog2", "DebugLog2", false, Write::Flag, Control::Box},
    {"ShowRawData", "ShowRawData", false, Write::Flag, Control::Box},
};

// Starts a new line inside the same table cell, indented by the given number of non-breaking
// spaces, since a browser would collapse ordinary ones.
QString continuation(int blanks)
{
    return QStringLiteral("<br>") + QStringLiteral("&nbsp;").repeated(blanks);
}

// Draws three submit buttons whose names are what AcceptInterfaceChanges tests. A browser posts
// only the button that was pressed, so a non-empty name in the post tells which action is wanted.
// The caption follows the running ShowRawData flag, not the stored one that the box in AddDebug
// edits.
void AddControlButtons(PluginContext &ctx, FastString &out)
{
    // The caption names what a press does, as the setup window's does.
    const QString caption = ctx.settings.ShowRawData ? QStringLiteral("Hide Raw Data") : QStringLiteral("Show Raw Data");
    AddSectionTable(ctx, out, QStringLiteral("Control Buttons"), QStringLiteral("1"), QStringLiteral("Center"),
                    {QStringLiteral("<input type='submit' name='RawData' value='") + caption + QStringLiteral("'>")
                     + QStringLiteral("<input type='submit' name='ResetErrorCount' value='Reset Error Counts'>")
                     + QStringLiteral("<input type='submit' name='Poll9x9x' value='Poll for 9x9x Ports'>")});
}

// One delimited-file row. The suffix n is empty for the first file and "2" or "3" for the others,
// so "2" yields UseCSV2, CSVFilename2, CSVSampleInterval2, CSVNoDelete2 and the key csvDelete2;
// each must agree with its row in kFields.
QString csvRow(PluginContext &ctx, const QString &n)
{
    const QByteArray s = n.toLatin1();
    // Held in named arrays because constData() only points into them: the pointers passed below
    // stay valid as long as these locals live.
    const QByteArray use = "UseCSV" + s, file = "CSVFilename" + s, interval = "CSVSampleInterval" + s,
                     keep = "CSVNoDelete" + s, key = "csvDelete" + s;
    // The last box is built by hand because its posted name and its INI key differ, while
    // SettingCheckBox is given one name for both. A true csvDelete value ticks "Do not delete
    // after reading", so the stored flag means keep the file, the reverse of what the key
    // suggests.
    return JoinFields({SettingCheckBox(ctx, use.constData(), "Use delimited file with file path"), SettingBox(ctx, "", file.constData(), 55)})
           + continuation(6)
           + JoinFields({QStringLiteral("Read at interval"), SettingBox(ctx, "", interval.constData(), 2),
                         QStringLiteral("minutes,"),
                         CheckBoxHtml(QLatin1String(keep), IniBoolean(StoredTemp(ctx, QLatin1String(key.constData()))),
                                      QStringLiteral("Do not delete after reading"))});
}

// Besides drawing the rows, this records the switch and port of the Temp05, CK1610 and Quasar as
// they stand at drawing time. followBoardPorts later compares the post with these values to decide
// what to close and open, so dropping an assignment here would make it act on an outdated state.
void AddCollectionMethod(PluginContext &ctx, FastString &out)
{
    SetupPagesState &st = ctx.setupPages;
    // Taken from the stored settings, the same source the boxes are filled from, so that "shown"
    // means what the user saw before editing. Each new drawing overwrites the values; there is one
    // set per context, not one per browser.
    st.gShownUseTemp05 = IniBoolean(StoredTemp(ctx, QLatin1String("UseTemp05")));
    st.gShownTemp05CommPort = StoredTemp(ctx, QLatin1String("Temp05CommPort"));
    st.gShownUseCK1610 = IniBoolean(StoredTemp(ctx, QLatin1String("UseCK1610")));
    st.gShownCK1610Port = StoredTemp(ctx, QLatin1String("CK1610Port"));
    st.gShownUseQuasar = IniBoolean(StoredTemp(ctx, QLatin1String("UseQuasar")));
    st.gShownQuasarPort = StoredTemp(ctx, QLatin1String("QuasarPort"));
    // This box is built with TextBoxHtml from a value fetched here, so quote marks in the stored
    // text are taken out first; otherwise they would show up in the box.
    QString adapter = StoredTemp(ctx, QLatin1String("AdapterType"));
    adapter.remove(QLatin1Char('"'));
    // Each entry is one table row, and continuation() keeps a device's extra lines inside its row.
    // The two forecast intervals are read with .forecast = true, which has to agree with the
    // forecast flag of their rows in kFields, or the page would show one file's value and save to
    // the other.
    const QStringList rows{
        JoinFields({SettingCheckBox(ctx, "UseTemp05", "Use Temp05/08 to collect data on comm port"),
                    SettingBox(ctx, "", "Temp05CommPort", 2), QStringLiteral("at update interval"),
                    SettingBox(ctx, "", "T05SampleInterval", 2), QStringLiteral("minutes")})
            + continuation(7)
            + JoinFields({QStringLiteral("and use"), SettingCheckBox(ctx, "MetricInTemp", "C for Temp input (unchecked for F)")}),
        JoinFields({SettingCheckBox(ctx, "UseDS9097", "Use DS9490/DS9097U to collect data on comm port"),
                    SettingBox(ctx, "", "DSPort", 8), QStringLiteral("at update interval"),
                    SettingBox(ctx, "", "DSSampleInterval", 2), QStringLiteral("seconds")})
            + continuation(7)
            + JoinFields({QStringLiteral("and poll switches at"), SettingBox(ctx, "", "DS9097SwitchInterval", 5),
                          QStringLiteral("milliseconds,"), SettingCheckBox(ctx, "AlarmingSwitches", "Poll only alarming switches")})
            + continuation(7)
            + JoinFields({QStringLiteral("COM Adapter Type"), TextBoxHtml(QStringLiteral("AdapterType"), 25, adapter)}),
        JoinFields({SettingCheckBox(ctx, "UseCK1610", "Use CK1610 for relay and poll input on comm port"),
                    SettingBox(ctx, "", "CK1610Port", 2), QStringLiteral("at update interval"),
                    SettingBox(ctx, "", "CK1610SampleInterval", 2), QStringLiteral("seconds")}),
        JoinFields({SettingCheckBox(ctx, "UseQuasar", "Use Quasar 3145 to collect data on comm port"),
                    SettingBox(ctx, "", "QuasarPort", 2), QStringLiteral("at update interval"),
                    SettingBox(ctx, "", "QuasarSampleInterval", 2), QStringLiteral("minutes")}),
        csvRow(ctx, QString()),
        csvRow(ctx, QStringLiteral("2")),
        csvRow(ctx, QStringLiteral("3")),
        JoinFields({SettingCheckBox(ctx, "UseDatabase", "Transfer mapped virtual devices to database at interval"),
                    SettingBox(ctx, "", "DataCollectionInterval", 2), QStringLiteral("Minutes")}),
        JoinFields({SettingCheckBox(ctx, "UseForecast", "Collect forecast data at update interval of"),
                    SettingBox(ctx, "", "ForecastUpdateInterval", 5, {.forecast = true}), QStringLiteral("Minutes with"),
                    SettingBox(ctx, "", "ForecastRetry", 2, {.forecast = true}), QStringLiteral("1-minute interval retries")})
            + continuation(7) + SiteLocationNote(ctx),
    };
    AddSectionTable(ctx, out, QStringLiteral("Data Collection Methods"), QStringLiteral("2"), QStringLiteral("Left"), rows);
}

// A section of rows of two (or three) cells of colspan 1.
void AddCellRows(PluginContext &ctx, FastString &out, const QString &title, const QString &colspan,
                 const QString &align, const QList<QStringList> &rows)
{
    // The colspan argument is for the heading only; the cells below are fixed at 1. It should
    // equal the number of cells in a row: "2" for the two-cell sections, "3" for the debug row.
    AddSectionHeader(ctx, out, title, colspan, align);
    for (const QStringList &row : rows) {
        // Each row begins by closing the one before it, so the heading's row is closed by the
        // first pass and the last row by the final line. With no rows, that final line closes the
        // heading's row itself.
        out.Add("</tr><tr>");
        for (const QString &c : row)
            out.Add(RunFormatCell(ctx, c, QStringLiteral("TABLEROWODD"), QStringLiteral("1"), align));
    }
    out.Add("</tr></table>");
}

void AddStorageUnits(PluginContext &ctx, FastString &out)
{
    // Reduces the stored text to a number so that exactly one of the three buttons is ticked: 1 is
    // kph, 2 is knots, and whatever else is found, 0 or 7 for instance, falls back to mph. A
    // stored 1.4 rounds to 1 and ticks kph.
    const double wind = std::round(Val(StoredTemp(ctx, QLatin1String("MetricWind"))));
    const QString n3 = QStringLiteral("&nbsp;&nbsp;&nbsp;");
    // Built by hand because SettingRadios takes two labels and wind has three choices. The buttons
    // stand in the order 0, 2, 1, so the posted value, not the position, carries the meaning;
    // renumbering them by position would swap knots and kph in existing settings.
    const QString windCell = QStringLiteral("Windspeed Output:&nbsp;&nbsp;&nbsp;&nbsp;")
                             + RadioHtml(QStringLiteral("MetricWind"), QStringLiteral("0"), wind != 1 && wind != 2,
                                         QStringLiteral("mph"))
                             + n3 + RadioHtml(QStringLiteral("MetricWind"), QStringLiteral("2"), wind == 2, QStringLiteral("knots"))
                             + n3 + RadioHtml(QStringLiteral("MetricWind"), QStringLiteral("1"), wind == 1, QStringLiteral("kph"));
    const QString lead = QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
    AddCellRows(ctx, out, QStringLiteral("Sensor Display Metric/English Units"), QStringLiteral("2"), QStringLiteral("Left"),
                {{QStringLiteral("Temperature Output:") + lead + SettingRadios(ctx, "MetricTemp", "F", "C", n3), windCell},
                 {QStringLiteral("Rainfall Output:") + lead + SettingRadios(ctx, "MetricRain", "in", "mm", n3),
                  QStringLiteral("Barometric Pressure Output:") + lead + SettingRadios(ctx, "MetricBaro", "inHg", "mbar", n3)}});
}

// Two rows of two cells. The radio pair is checked as Radio01 on saving and the minimum humidity
// by the catalogue, while the two boxes are plain flags.
void AddBadReadings(PluginContext &ctx, FastString &out)
{
    AddCellRows(ctx, out, QStringLiteral("Handling of Bad Readings"), QStringLiteral("2"), QStringLiteral("Left"),
                {{SettingRadios(ctx, "usePreviousOnBadReadings", "Set bad reading to zero", "Set bad reading to previous value",
                         QStringLiteral("<br>")),
                  SettingCheckBox(ctx, "LimitHumidity", "Limit humidity to 100%")},
                 {SettingCheckBox(ctx, "IncludeHumidity35", "Consider 35% humidity as valid"),
                  JoinFields({QStringLiteral("Minimum reasonable humidity"), SettingBox(ctx, "", "MinimumHumidity", 3)})}});
}

// Holds the first of the two EnableTriggers boxes; AddOther draws the second under the same name.
// The range beside the interval is only a label: what is accepted is decided by the catalogue
// check that saveFields runs on IterationInterval.
void AddControl(PluginContext &ctx, FastString &out)
{
    QString interval = StoredTemp(ctx, QLatin1String("IterationInterval"));
    interval.remove(QLatin1Char('"'));
    AddSectionTable(ctx, out, QStringLiteral("Temperature Trigger and Action Settings"), QStringLiteral("1"),
                    QStringLiteral("Left"),
                    {SettingCheckBox(ctx, "EnableTriggers", "Enable Temperature Control Triggers and Actions"),
                     JoinFields({QStringLiteral("Evaluation/Iteration Interval"),
                                 TextBoxHtml(QStringLiteral("IterationInterval"), 4, interval),
                                 QStringLiteral("Seconds (valid range 1 to 30)")})});
}

// The EnableTriggers box here repeats the one in AddControl and both read the same key. One ticked
// box is enough to leave triggers on, so switching them off takes clearing both.
void AddOther(PluginContext &ctx, FastString &out)
{
    AddCellRows(ctx, out, QStringLiteral("Other Settings"), QStringLiteral("2"), QStringLiteral("Left"),
                {{SettingCheckBox(ctx, "EnableTriggers", "Enable temperature control triggers"),
                  SettingRadios(ctx, "NormalPriority", "Run at above normal priority", "Run at normal priority",
                         QStringLiteral("<br>"))},
                 {SettingCheckBox(ctx, "InMenu", "Include in host menu"),
                  JoinFields({QStringLiteral("Character to replace decimal point"),
                              SettingBox(ctx, "", "decimalCharacter", 2)})}});
}

// ShowRawData here is the stored preference, written with the other fields on an update. The Raw
// Data button changes the running flag and leaves this box's key alone.
void AddDebug(PluginContext &ctx, FastString &out)
{
    AddCellRows(ctx, out, QStringLiteral("Debug Settings"), QStringLiteral("3"), QStringLiteral("Center"),
                {{SettingCheckBox(ctx, "DebugLog", "General Debug Log"), SettingCheckBox(ctx, "DebugLog2", "Special Debug Log"),
                  SettingCheckBox(ctx, "ShowRawData", "Show raw data on startup")}});
}

// Each section logs its own failure and the page goes on.
const SetupPage &interfacePage()
{
    // Built once, on the first call, and shared by later requests. That works because it holds
    // only texts and functions; the context is handed to each section when it is drawn. The
    // sections are listed in page order, and the name given to GuardedSection should follow the
    // function's if that is renamed.
    static const SetupPage page{
        QStringLiteral("interface"), QStringLiteral("Interface Setup"), QStringLiteral("Interface"),
        QStringLiteral("InterfacePage"), QStringLiteral("InterfaceASP"), QStringLiteral("AcceptInterfaceChanges"),
        AcceptInterfaceChanges,
        {GuardedSection("AddControlButtons", AddControlButtons), GuardedSection("AddCollectionMethod", AddCollectionMethod),
         GuardedSection("AddStorageUnits", AddStorageUnits), GuardedSection("AddBadReadings", AddBadReadings),
         GuardedSection("AddControl", AddControl), GuardedSection("AddOther", AddOther), GuardedSection("AddDebug", AddDebug)}};
    return page;
}

// Zeroes the error count in three places: the fourth field of each device entry in the INI file,
// the host devices on units 60 to 63, and the composite rate in memory. Entries that do not have
// the expected shape are left as they are.
void resetErrorCounts(PluginContext &ctx)
{
    QList<host::IniEdit> edits;
    const QString section = ctx.hs->GetIniSection(QStringLiteral("Devices"), kIniProduct);
    // The section arrives as one string of key=value entries separated by NUL characters, so it is
    // split on QChar(0) and empty pieces are dropped.
    for (const QString &entry : section.split(QChar(0), Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty())
            continue;
        const QStringList kv = entry.split(QLatin1Char('='));
        if (kv.size() < 2 || kv.at(0).trimmed().isEmpty() || kv.at(1) == u"deleted")
            continue;
        QStringList fields = kv.at(1).split(QLatin1Char(','));
        // Only entries with exactly five comma-separated fields are rewritten. For example
        // 12=a,b,c,7,e becomes 12=a,b,c,0,e, while an entry with four fields is passed over, since
        // its fourth field may not be a count.
        if (fields.size() != 5)
            continue;
        fields[3] = QStringLiteral("0");
        edits << host::IniEdit::save(QStringLiteral("Devices"), kv.at(0).trimmed(), fields.join(QLatin1Char(',')));
    }
    SaveSettings(ctx, kIniProduct, edits);
    // The device code is the base code followed by the unit number: with base code X these are X60
    // to X63. Text, value and change time are all set, so that the device's display agrees with
    // its value.
    for (int unit = 60; unit <= 63; ++unit) {
        const QString code = ctx.core.gBaseCode + QString::number(unit);
        ctx.hs->SetDeviceString(code, QStringLiteral("0"));
        ctx.hs->SetDeviceValue(code, 0);
        ctx.hs->SetDeviceLastChange(code, ctx.now());
    }
    ctx.database.CompositeErrorRate = 0;
    // Comes after SaveSettings, so that anything it takes from the INI file is already the reset
    // text.
    InitINIVariables(ctx);
}

// Board ports follow the post: switched off closes, switched on opens, a
// changed port text closes the shown port and opens the posted one.
void followBoardPorts(PluginContext &ctx)
{
    // Runs last in saveFields, so when this throws the settings are already stored and the answer
    // is already set; only the port work is left undone.
    SerialServices *serial = ctx.services.serial;
    if (!serial)
        throw platform::HostError(QStringLiteral("no serial services"));
    SetupPagesState &st = ctx.setupPages;
    SettingsVars &ports = ctx.settings;
    // An unticked box posts nothing, so an empty value means switched off.
    const bool t05 = !Posted(ctx, "UseTemp05").isEmpty(), ck = !Posted(ctx, "UseCK1610").isEmpty(),
               quasar = !Posted(ctx, "UseQuasar").isEmpty();
    const QString t05Port = Posted(ctx, "Temp05CommPort"), ckPort = Posted(ctx, "CK1610Port"), qPort = Posted(ctx, "QuasarPort");
    // For each board this first group compares the tick shown with the tick posted. Closing uses
    // the port that was shown, since that is the one in use, even if the post also changed the
    // port text.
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
    // This second group compares port texts and needs the board ticked in the post. With the board
    // on before and after, and the port going from 3 to 4, the group above does nothing and this
    // one closes 3 and opens 4. An emptied port box closes the shown port and opens none.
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

// "Saved"; when the two EnableTriggers boxes (one setting shown twice)
// were posted one ticked and one not, also what is stored and that both
// boxes show it. A ticked box posts the name once: one value means one box.
QString savedAnswer(PluginContext &ctx)
{
    const QString triggers = Posted(ctx, "EnableTriggers");
    // Empty means neither box was ticked, and a comma means both were, their values being joined
    // into one text. In both cases the boxes agree and need no explanation.
    if (triggers.isEmpty() || triggers.contains(QLatin1Char(',')))
        return QStringLiteral("Saved");
    return QStringLiteral("Saved. The two trigger boxes are one setting: triggers and actions are on, and both boxes show it");
}

// The CK1610 writes its relays and inputs to the fixed units 1 to 12 of
// the temperature house code: a sensor shown on one of them would have its
// readings overwritten. The two cannot share a device, so the CK1610 is not
// switched on until those sensors have devices of their own.
QString ck1610Refusal(PluginContext &ctx)
{
    // The check matters only when the post wants the CK1610 on; a post that switches it off or
    // leaves it off has to get through even while sensors sit on those units.
    if (Posted(ctx, "UseCK1610").isEmpty())
        return QString();
    const QString why = CK1610Refusal(ctx);
    // An empty reason is returned unchanged, because the caller takes a non-empty text as a
    // refusal and the prefix alone would block the save.
    return why.isEmpty() ? why : QStringLiteral("Interface Changes not accepted: ") + why;
}

// Works in two passes over kFields: the first only checks, the second collects the edits. Nothing
// is written until the whole post has passed, so a refused post leaves both INI files as they were
// and no half of it takes effect.
void saveFields(PluginContext &ctx)
{
    Refusals refused(ctx);
    for (const Field &f : kFields) {
        const QString name = QLatin1String(f.name);
        switch (f.control) {
        case Control::Box: refused.rule(name, FieldRule::Flag); break;
        case Control::Radio01: refused.rule(name, FieldRule::Radio01); break;
        case Control::Radio012: refused.rule(name, FieldRule::Radio012); break;
        case Control::CsvFile: refused.rule(name, FieldRule::CsvFile); break;
        case Control::Setting:
            // The posted name says where the value is, while file, section and key say whose rule
            // it must meet.
            refused.setting(name, f.forecast ? kIniForecast : kIniProduct, f.forecast ? kSectionForecast : kSectionTemp,
                            QLatin1String(f.key));
            break;
        }
    }
    if (!refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Interface"), refused.list());
        return;
    }
    // Asked after the field checks and before the first write, since this refusal too must leave
    // the stored settings untouched.
    if (const QString refusal = ck1610Refusal(ctx); !refusal.isEmpty()) {
        ShowRefusal(ctx, refusal);
        return;
    }
    QList<host::IniEdit> main, forecast;
    // Fields with an empty value are written as well. An unticked box posts nothing, so skipping
    // empty values would make it impossible to switch a flag off.
    for (const Field &f : kFields) {
        const QString v = Posted(ctx, f.name);
        // A posted MetricWind of 2 is stored as the bare 2, while a MetricTemp of 1 goes through
        // QuotedValue first.
        const QString value = f.write == Write::Flag ? CheckboxValue(v) : f.write == Write::Plain ? v : QuotedValue(v);
        if (f.forecast)
            forecast << host::IniEdit::save(kSectionForecast, QLatin1String(f.key), value);
        else
            main << host::IniEdit::save(kSectionTemp, QLatin1String(f.key), value);
    }
    // Edits are gathered per file, so each INI file gets one SaveSettings call holding its own
    // edits.
    SaveSettings(ctx, kIniProduct, main);
    SaveSettings(ctx, kIniForecast, forecast);
    // The answer is set as soon as both saves are done. The steps after it follow from the new
    // settings, and an exception in one of them is logged by the caller without withdrawing the
    // answer.
    ShowAnswer(ctx, savedAnswer(ctx));
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
    // Needs the gShown values from the last drawing of the page, so nothing between the drawing
    // and this call may refresh them.
    followBoardPorts(ctx);
}

} // namespace

// Runs the action of the first button found in the post, and does nothing if none is there. Only
// UpdateButton reaches saveFields: pressing one of the other three drops whatever was edited in
// the boxes at the time.
void AcceptInterfaceChanges(PluginContext &ctx)
{
    try {
        if (!Posted(ctx, "RawData").isEmpty()) {
            // Flips the running flag only; no INI key is written, so the stored startup preference
            // stays as it is. The message is chosen after the flip and names the new state.
            ctx.settings.ShowRawData = !ctx.settings.ShowRawData;
            ShowAnswer(ctx, ctx.settings.ShowRawData ? QStringLiteral("Raw data is shown") : QStringLiteral("Raw data is hidden"));
        } else if (!Posted(ctx, "ResetErrorCount").isEmpty()) {
            resetErrorCounts(ctx);
            ShowAnswer(ctx, QStringLiteral("Error counts reset"));
        } else if (!Posted(ctx, "Poll9x9x").isEmpty()) {
            const QString ports = PollOneWirePorts(ctx);
            ShowAnswer(ctx, ports.isEmpty() ? QStringLiteral("No 9x9x port found")
                                            : QStringLiteral("9x9x ports found: ") + ports);
        } else if (!Posted(ctx, "UpdateButton").isEmpty()) {
            saveFields(ctx);
        }
    } catch (const std::exception &e) {
        // The exception ends here and is not passed on to the caller. Steps finished before it was
        // thrown, such as a completed save, are not undone.
        LogMessage(ctx, kLogSource, QStringLiteral("AcceptInterfaceChanges"), e);
    }
}

// Produces the page body from the section list; InterfacePage hands this function to
// SetupPageEntry as the body builder.
QString InterfaceASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, interfacePage());
}

// Entry point for a web request: supplies the page description, which names AcceptInterfaceChanges
// as its save function, and leaves the handling of request and response to SetupPageEntry.
QString InterfacePage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, interfacePage(), InterfaceASP);
}
