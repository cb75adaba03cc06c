// The Devices-Files Setup page and its save and actions.
#include "web/setup/devicesfilespage.h"

#include "control/thermostatdevice.h"
#include "core/confinedpath.h"
#include "core/devicecode.h"
#include "core/hostdevices.h"
#include "core/housecodes.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "database/environment.h"
#include "platform/database/dialect.h"
#include "settings/initinivariables.h"
#include "weather/csvsources.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/setup/virtualdevice.h"
#include "web/framework/formvalue.h"

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kForecastIni = QStringLiteral("qdzForecast.ini");
const QString kTemp = QStringLiteral("Temperature");

// The saved fields in the order they are written.
struct Field
{
    const char *key;
    bool forecast;
    FieldRule rule;
};
constexpr Field kFields[] = {
    {"TemperatureDeviceLocation", false, FieldRule::Text}, {"TemperatureHouse", false, FieldRule::Text},
    {"CSVFormat", false, FieldRule::Text},                 {"CSVFormat2", false, FieldRule::Text},
    {"CSVFormat3", false, FieldRule::Text},                {"FastWeight", false, FieldRule::NumberOrEmpty},
    {"SlowWeight", false, FieldRule::NumberOrEmpty},       {"RainSensitivity", true, FieldRule::Number},
    {"HumiditySensitivity", true, FieldRule::Number},      {"BarometerSensitivity", true, FieldRule::Number},
    {"NorthDirection", false, FieldRule::Number},          {"ReverseWind", false, FieldRule::Flag},
    {"High_Wind", false, FieldRule::Text},                 {"WindOnThreshold", false, FieldRule::Number},
    {"WindCalibration", false, FieldRule::Number},         {"WattCalibration", false, FieldRule::Number},
    {"WattCalibrationRate", false, FieldRule::Number},     {"RainCalibration", false, FieldRule::Number},
    {"RainCalibrationRate", false, FieldRule::Number},     {"WaterFlowCalibration", false, FieldRule::Number},
    {"WaterFlowCalibrationRate", false, FieldRule::Number}, {"barocalibrationslope", false, FieldRule::Number},
    {"barocalibrationoffset", false, FieldRule::Number},
};

QString stored(PluginContext &ctx, const char *key, const char *def, bool forecast = false)
{
    return forecast ? StoredText(ctx, kForecastIni, QStringLiteral("Forecast"), QLatin1String(key), QLatin1String(def))
                    : StoredText(ctx, kIni, kTemp, QLatin1String(key), QLatin1String(def));
}

// "Label&nbsp;<input type='text'  name='Key' size='N' value='...'>"
QString box(PluginContext &ctx, const char *label, const char *key, int size, const char *def, bool forecast = false,
            const char *separator = "&nbsp;")
{
    return QLatin1String(label) + QLatin1String(separator)
           + QStringLiteral("<input type='text'  name='%1' size='%2' value='").arg(QLatin1String(key)).arg(size)
           + HtmlText(stored(ctx, key, def, forecast)) + QStringLiteral("'>");
}

QString bare(PluginContext &ctx, const char *key, int size, const char *def)
{
    return box(ctx, "", key, size, def, false, "");
}

QString cell(PluginContext &ctx, const QString &text, const char *align, const char *colspan = "1",
             const char *cls = "TABLEROWODD")
{
    return RunFormatCell(ctx, text, QLatin1String(cls), QLatin1String(colspan), QLatin1String(align));
}

void startTable(PluginContext &ctx, FastString &out, const char *title, const char *colspan, const char *align)
{
    AddSectionHeader(ctx, out, QLatin1String(title), QLatin1String(colspan), QLatin1String(align));
}

void AddVirtual(PluginContext &ctx, FastString &out)
{
    const QString &base = ctx.core.gBaseCode, &base2 = ctx.core.gBaseCode2;
    startTable(ctx, out, "Virtual Devices", "1", "Center");
    if (base.isEmpty() && base2.isEmpty()) {
        out.Add("</tr><tr>");
        out.Add(cell(ctx,
                     QStringLiteral("<input type='submit' name='CreatePluginDevices0' value='Create Plugin House Code and Devices'>"),
                     "Center"));
    }
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Default Device Location for New Sensors", "TemperatureDeviceLocation", 30, "Temperature"),
                 "Left"));
    out.Add("</tr><tr>");
    if (base.isEmpty())
        out.Add(cell(ctx, box(ctx, "Default House Code for New Sensors", "TemperatureHouse", 3, "R"), "Left"));
    else
        out.Add(cell(ctx,
                     QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;Plugin House Codes are ") + HtmlText(base)
                         + QStringLiteral(" and ") + HtmlText(base2)
                         + QStringLiteral("&nbsp;<input type='hidden' name='TemperatureHouse' value='") + HtmlText(base)
                         + QStringLiteral("'>"),
                     "Left"));
    out.Add("</tr></table>");
}

void AddCSV(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Delimited Text File Format", "1", "Center");
    out.Add("</tr><tr>");
    out.Add("</tr><tr>");
    out.Add(cell(ctx,
                 QStringLiteral("Format: Delimiter VirtualDevice DatabaseField SensorType EnableDisplay<br>&nbsp;&nbsp;  "
                                "(e.g. ;B1;Temp1;0;1;B2;Wind;1;1)"),
                 "Left"));
    const char *keys[] = {"CSVFormat", "CSVFormat2", "CSVFormat3"};
    for (int i = 0; i < 3; ++i) {
        out.Add("</tr><tr>");
        const QByteArray label = "Input File " + QByteArray::number(i + 1);
        out.Add(cell(ctx, box(ctx, label.constData(), keys[i], 70, ""), "Center"));
    }
    out.Add("</tr></table>");
}

void AddArrows(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Sensitivity of Trend Arrows for Local Sensors", "2", "Left");
    out.Add("</tr><tr>");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Fast Weight", "FastWeight", 4, ""), "Left"));
    out.Add(cell(ctx, box(ctx, "Slow Weight", "SlowWeight", 4, ""), "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Rain Rate", "RainSensitivity", 4, "16", true) + QStringLiteral("&nbsp;pixels / in / hr"),
                 "Left"));
    out.Add(cell(ctx, box(ctx, "Humidity", "HumiditySensitivity", 4, "16", true) + QStringLiteral("&nbsp;pixels / % / hr"),
                 "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Barometer", "BarometerSensitivity", 4, "16", true) + QStringLiteral("&nbsp;pixels / hg / hr"),
                 "Left"));
    out.Add(cell(ctx, QStringLiteral("&nbsp;"), "Left"));
    out.Add("</tr></table>");
}

void AddWind(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Wind", "3", "Center");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, QStringLiteral("<input type='submit' name='ResetHighWind' value='Reset High Wind'>"), "Center"));
    out.Add(cell(ctx,
                 QStringLiteral("Reverse Wind Direction&nbsp;<input type='checkbox' value='1' name='ReverseWind'")
                     + CheckedAttribute(IniBoolean(stored(ctx, "ReverseWind", "0"))) + QStringLiteral(">"),
                 "Center"));
    out.Add(cell(ctx, box(ctx, "High Wind Device Code", "High_Wind", 3, ""), "Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "DS9x9x North Direction Index", "NorthDirection", 3, "0"), "Center"));
    out.Add(cell(ctx, box(ctx, "Wind ON Threshold", "WindOnThreshold", 3, "5"), "Center"));
    out.Add(cell(ctx, box(ctx, "Wind Speed Calibration", "WindCalibration", 3, "1"), "Center"));
    out.Add("</tr></table>");
}

QString baroBox(PluginContext &ctx, const char *label, const char *key, const char *def, const char *unit)
{
    QString v = stored(ctx, key, def);
    v.remove(QLatin1Char('"'));
    return QLatin1String(label) + QStringLiteral("&nbsp;<input type='text'  size='3' name='") + QLatin1String(key)
           + QStringLiteral("' value='") + HtmlText(v) + QStringLiteral("'>") + QLatin1String(unit);
}

void AddBarometricPressure(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Barometric Pressure", "2", "Center");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, baroBox(ctx, "Barometer Slope", "barocalibrationslope", "1", "&nbsp;(alt adjust)"), "Center"));
    out.Add(cell(ctx, baroBox(ctx, "Barometer Offset", "barocalibrationoffset", "0", "&nbsp;inHg/kpa"), "Center"));
    out.Add("</tr></table>");
}

void AddThermostat(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "New Thermostat Device", "3", "Center");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, QStringLiteral("<input type='submit' name='CreatePluginDevices1' value='Create Thermostat Device'>"),
                 "Center", "3"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Min", "aThermostatRange0", 3, "", false, "<br>"), "Center"));
    out.Add(cell(ctx, box(ctx, "Max", "aThermostatRange1", 3, "", false, "<br>"), "Center"));
    out.Add(cell(ctx, box(ctx, "Delta", "aThermostatRange2", 3, "", false, "<br>"), "Center"));
    out.Add("</tr></table>");
}

void AddCalibration(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Counter Calibrations", "3", "Center");
    out.Add("</tr><tr>");
    for (const char *head : {"&nbsp;", "Count", "Rate"})
        out.Add(cell(ctx, QLatin1String(head), "Center", "1", "TABLEROWEVEN"));
    out.Add("</tr><tr>");
    struct Counter
    {
        const char *name, *count, *rate, *rateDefault;
    };
    const Counter counters[] = {{"Watt Calibration", "WattCalibration", "WattCalibrationRate", "1.0"},
                                {"Rain Count Calibration", "RainCalibration", "RainCalibrationRate", "0.1"},
                                {"Water Flow Calibration", "WaterFlowCalibration", "WaterFlowCalibrationRate", "0.1"}};
    for (const Counter &c : counters) {
        out.Add("</tr><tr>");
        out.Add(cell(ctx, QLatin1String(c.name), "Left"));
        out.Add(cell(ctx, bare(ctx, c.count, 4, "1"), "Center"));
        out.Add(cell(ctx, bare(ctx, c.rate, 4, c.rateDefault), "Center"));
    }
    out.Add("</tr></table>");
}

const SetupPage &devicesPage()
{
    static const SetupPage page{
        QStringLiteral("files"), QStringLiteral("Devices-Files Setup"), QStringLiteral("Devices"),
        QStringLiteral("DevicesPage"), QStringLiteral("DevicesASP"), QStringLiteral("AcceptDevicesChanges"),
        AcceptDevicesChanges,
        {GuardedSection("AddVirtual", AddVirtual), GuardedSection("AddCSV", AddCSV), GuardedSection("AddArrows", AddArrows),
         GuardedSection("AddWind", AddWind), GuardedSection("AddBarometricPressure", AddBarometricPressure),
         GuardedSection("AddThermostat", AddThermostat), GuardedSection("AddCalibration", AddCalibration)}};
    return page;
}

QString posted(PluginContext &ctx, const QString &name)
{
    return GetFormValue(ctx, name);
}

// A column map: every device code a code and every field a SQL name; a
// text without columns may only name a file of the CSV folder.
bool csvFormatFits(PluginContext &ctx, const QString &text)
{
    if (text.isEmpty())
        return true;
    if (text.contains(QLatin1Char('"')) || !IsPlainText(text))
        return false;
    if (parseCSVDefinition(text).columns.isEmpty())
        return ConfinedPath(CSVFolder(ctx), text).has_value();
    // Every group as typed: device code, database field, type, display.
    const QStringList pieces = text.mid(1).split(text.at(0));
    for (qsizetype g = 0; g + 3 < pieces.size(); g += 4) {
        const QString device = pieces.at(g).trimmed(), field = pieces.at(g + 1).trimmed();
        if (!device.isEmpty() && !IsValidDeviceCode(device))
            return false;
        if (!field.isEmpty() && !dbaccess::Dialect::isValidIdentifier(field))
            return false;
    }
    return true;
}

QStringList refusedFields(PluginContext &ctx)
{
    QStringList refused;
    for (const Field &f : kFields) {
        const QString name = QLatin1String(f.key);
        const QString v = posted(ctx, name);
        bool ok = PostedValueFits(ctx, f.rule, v) && !v.contains(QLatin1Char('"'));
        if (name.startsWith(u"CSVFormat"))
            ok = csvFormatFits(ctx, v);
        else if (name == u"TemperatureHouse")
            ok = v.size() == 1 && IsHouseCodeCharacter(v.at(0));
        else if (name == u"High_Wind")
            ok = v.trimmed().isEmpty()
                 || (IsValidDeviceCode(v.trimmed()) && VirtualDeviceRefusal(ctx, ctx.settings.High_Wind, v).isEmpty());
        if (!ok)
            refused << name + QLatin1Char(' ') + v;
    }
    return refused;
}

void CreatePluginHouseCodes(PluginContext &ctx)
{
    InitDevices(ctx);
    if (ctx.core.gBaseCode.isEmpty())
        return;
    ctx.settings.TemperatureHouse = ctx.core.gBaseCode;
    if (ctx.settings.High_Wind.isEmpty())
        ctx.settings.High_Wind = ctx.core.gBaseCode + QStringLiteral("50");
    ctx.hs->SaveIniBatch(kIni, {host::IniEdit::save(kTemp, QStringLiteral("high_wind"),
                                                    QLatin1Char('"') + ctx.settings.High_Wind + QLatin1Char('"')),
                                host::IniEdit::save(kTemp, QStringLiteral("TemperatureHouse"),
                                                    QLatin1Char('"') + ctx.settings.TemperatureHouse + QLatin1Char('"'))});
}

void CreateThermostatFromForm(PluginContext &ctx)
{
    QString minimum = posted(ctx, QStringLiteral("aThermostatRange0"));
    QString maximum = posted(ctx, QStringLiteral("aThermostatRange1"));
    QString step = posted(ctx, QStringLiteral("aThermostatRange2"));
    QStringList refused;
    for (const auto &[name, v] : {std::pair{"Min", &minimum}, std::pair{"Max", &maximum}, std::pair{"Delta", &step}}) {
        if (!PostedValueFits(ctx, FieldRule::NumberOrEmpty, *v))
            refused << QLatin1String(name) + QLatin1Char(' ') + *v;
    }
    if (!refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Devices"), refused);
        return;
    }
    CreateThermostatDevice(ctx, minimum, maximum, step);
}

void ResetHighWindDevice(PluginContext &ctx)
{
    if (!ctx.settings.High_Wind.isEmpty())
        ctx.hs->SetDeviceString(ctx.settings.High_Wind, QStringLiteral("0"));
}

void saveFields(PluginContext &ctx)
{
    if (const QStringList refused = refusedFields(ctx); !refused.isEmpty()) {
        RefuseChanges(ctx, QStringLiteral("Devices"), refused);
        return;
    }
    QList<host::IniEdit> main, forecast;
    for (const Field &f : kFields) {
        const QString v = QLatin1Char('"') + posted(ctx, QLatin1String(f.key)) + QLatin1Char('"');
        (f.forecast ? forecast : main)
            << host::IniEdit::save(f.forecast ? QStringLiteral("Forecast") : kTemp, QLatin1String(f.key), v);
    }
    ctx.hs->SaveIniBatch(kIni, main);
    ctx.hs->SaveIniBatch(kForecastIni, forecast);
    RenameVirtualDevice(ctx, ctx.settings.High_Wind, posted(ctx, QStringLiteral("High_Wind")), QStringLiteral("High Wind"));
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
}

} // namespace

void AcceptDevicesChanges(PluginContext &ctx)
{
    try {
        if (!posted(ctx, QStringLiteral("CreatePluginDevices0")).isEmpty())
            CreatePluginHouseCodes(ctx);
        else if (!posted(ctx, QStringLiteral("CreatePluginDevices1")).isEmpty())
            CreateThermostatFromForm(ctx);
        else if (!posted(ctx, QStringLiteral("ResetHighWind")).isEmpty())
            ResetHighWindDevice(ctx);
        else if (!posted(ctx, QStringLiteral("UpdateButton")).isEmpty())
            saveFields(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("AcceptDevicesChanges"), e);
    }
}

QString DevicesASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, devicesPage());
}

QString DevicesPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, devicesPage(), DevicesASP);
}
