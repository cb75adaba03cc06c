// The Display Setup page and its save.
#include "web/setup/displaypage.h"

#include "core/confinedpath.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "settings/initinivariables.h"
#include "settings/settingrules.h"
#include "settings/settingskeys.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <QDir>
#include <QRegularExpression>
#include <cmath>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kTemp = QStringLiteral("Temperature");
const QString kSource = QStringLiteral("Vorlanta");

// The screen-size labels; a label's position is its screen index.
const QStringList &screenSizes()
{
    static const QStringList labels =
        QStringLiteral("600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500").split(QLatin1Char(','));
    return labels;
}

const char *const kLists[] = {"ClientChartOverallHeight", "ClientChartOverallWidth", "ClientChartHeight",
                              "ClientChartWidth"};
const char *const kListDefaults[] = {"300, 370, 440, 510, 580, 650, 720, 790, 860, 930",
                                     "600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500",
                                     "210, 280, 350, 420, 490, 560, 630, 700, 770, 840",
                                     "520, 620, 720, 820, 920, 1020, 1120, 1220, 1320, 1420"};

enum class Check { Text, Colour, Colour6, Number, NumberOrEmpty, StyleSheet, HtmlPath };

// The quoted text fields in the order they are written, with their check.
struct TextField
{
    const char *key;
    Check check;
};
constexpr TextField kTexts[] = {
    {"StyleSheet", Check::StyleSheet},        {"bca", Check::Colour},
    {"TableFontColor", Check::Colour},        {"TableFontColorSize", Check::NumberOrEmpty},
    {"textColor", Check::Colour},             {"TextColorSize", Check::NumberOrEmpty},
    {"ForecastHighColor", Check::Colour},     {"ForecastLowColor", Check::Colour},
    {"DisplayOrder", Check::Text},            {"RefreshImageRate", Check::Number},
    {"GUIColor", Check::Colour},              {"iconPixels", Check::Number},
    {"SignificantDigits", Check::Number},     {"GraphColorBase", Check::HtmlPath},
    {"MaxVerticalPixels", Check::Number},     {"LineWidthTemperature", Check::Number},
    {"LineWidthOther", Check::Number},        {"DiscreteSpacing", Check::Number},
    {"SymbolSizeL", Check::Number},           {"SymbolSizeR", Check::Number},
    {"SymbolDeltaL", Check::Number},          {"SymbolDeltaR", Check::Number},
    {"LegendHeight", Check::Number},          {"LegendLeft", Check::Number},
    {"LineChartBorderColor", Check::Colour6}, {"LineChartCenterColor", Check::Colour6},
};
const char *const kFlags[] = {"ShowOnlyDeviceName", "excludeHeaderAndFooter", "showTemperatureDataPoints",
                              "ConnectDots",        "forceHumidityScale",     "RetainSettingByClient",
                              "alwaysShowGraph",    "ExcludeLinks"};

QString stored(PluginContext &ctx, const QString &key, const QString &def)
{
    const QString shownDefault = ShownDefault(kIni, kTemp, key, def);
    const QString v = ctx.hs->GetIniSetting(kTemp, key, shownDefault, kIni).remove(QLatin1Char('"'));
    // A stored value the load refuses runs as the default: shown as such.
    return settingskeys::fits(settingskeys::checkOf(kIni, kTemp, key), v) ? v : QString(shownDefault).remove(QLatin1Char('"'));
}

QString textBox(PluginContext &ctx, const char *label, const char *key, int size, const char *def,
                const char *suffix = "")
{
    return QLatin1String(label) + QStringLiteral("&nbsp;<input type='text' size='%1' name='%2' value ='")
                                      .arg(size)
                                      .arg(QLatin1String(key))
           + HtmlText(stored(ctx, QLatin1String(key), QLatin1String(def))) + QStringLiteral("'>")
           + QLatin1String(suffix);
}

QString checkBox(PluginContext &ctx, const char *key, const char *label, const char *def = "0")
{
    return CheckBoxHtml(QLatin1String(key), IniBoolean(stored(ctx, QLatin1String(key), QLatin1String(def))),
                        QLatin1String(label));
}

QString cell(PluginContext &ctx, const QString &text, const char *colspan = "1", const char *align = "Left",
             const char *cls = "TABLEROWODD")
{
    return RunFormatCell(ctx, text, QLatin1String(cls), QLatin1String(colspan), QLatin1String(align));
}

// A section of pairs (two cells a row) and wide rows (one cell of two).
void addSection(PluginContext &ctx, FastString &out, const char *title, const QList<QStringList> &rows)
{
    AddSectionHeader(ctx, out, QLatin1String(title), QStringLiteral("2"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    for (int r = 0; r < rows.size(); ++r) {
        if (r > 0)
            out.Add("</tr><tr>");
        for (const QString &c : rows.at(r))
            out.Add(cell(ctx, c, rows.at(r).size() == 1 ? "2" : "1"));
    }
    out.Add("</tr></table>");
}

void AddWebPage(PluginContext &ctx, FastString &out)
{
    addSection(ctx, out, "Characteristics of Web Page",
               {{textBox(ctx, "Style Sheet", "StyleSheet", 20, "StyleNoBody.css"), textBox(ctx, "Background", "bca", 20, "Black")},
                {textBox(ctx, "Table Font Color", "TableFontColor", 8, "gray"),
                 textBox(ctx, "Table Font Size", "TableFontColorSize", 8, "")},
                {textBox(ctx, "Text Font Color", "textColor", 8, "gray"), textBox(ctx, "Text Font Size", "TextColorSize", 8, "")},
                {textBox(ctx, "Forecast High Color", "ForecastHighColor", 8, "Red"),
                 textBox(ctx, "Forecast Low Color", "ForecastLowColor", 8, "Black")}});
}

void AddExternalIncludes(PluginContext &ctx, FastString &out)
{
    const double n = std::round(Val(stored(ctx, QStringLiteral("CompatibilityMode"), QStringLiteral("0"))));
    const auto c = [&](int v) { return (v == 0 ? n != 1 && n != 2 : n == v) ? QStringLiteral("checked") : QString(); };
    const QString radios = QStringLiteral("<input type='radio' name='CompatibilityMode' value='0' ") + c(0)
                           + QStringLiteral(">&nbsp;Internally Generated<br>")
                           + QStringLiteral("<input type='radio' name='CompatibilityMode' value='1' ") + c(1)
                           + QStringLiteral(">&nbsp;External Includes<br>")
                           + QStringLiteral("<input type='radio' name='CompatibilityMode' value='2' ") + c(2)
                           + QStringLiteral(">&nbsp;HS2 Generated");
    addSection(ctx, out, "Page Header Formatting",
               {{radios, checkBox(ctx, "AllowLocalHostForTouchscreen", "Localhost for Touchscreen")}});
}

void AddDisplayModeDefaults(PluginContext &ctx, FastString &out)
{
    addSection(ctx, out, "Display Mode Defaults",
               {{textBox(ctx, "Device Display Order", "DisplayOrder", 15, "RCur")},
                {textBox(ctx, "Refresh Images After Every", "RefreshImageRate", 3, "1", "&nbsp;Database Updates")}});
}

QString twoWay(PluginContext &ctx, const char *key, const char *off, const char *on)
{
    const bool f = IniBoolean(stored(ctx, QLatin1String(key), QStringLiteral("0")));
    return QStringLiteral("<input type='radio' name='%1' value='0'").arg(QLatin1String(key)) + CheckedAttribute(!f)
           + QStringLiteral(">&nbsp;") + QLatin1String(off)
           + QStringLiteral("<br><input type='radio' name='%1' value='1'").arg(QLatin1String(key)) + CheckedAttribute(f)
           + QStringLiteral(">&nbsp;") + QLatin1String(on);
}

void AddVirtualDeviceFormat(PluginContext &ctx, FastString &out)
{
    addSection(ctx, out, "Device Formatting",
               {{twoWay(ctx, "UseHTML", "Plain Text", "HTML with Icons"),
                 twoWay(ctx, "OnlyTemperatureIcon", "Text and Icon for Temperature", "Only Icon for Temperature")},
                {textBox(ctx, "Text Color", "GUIColor", 15, "gray"),
                 textBox(ctx, "Number of Pixels for Icon", "iconPixels", 3, "16")},
                {textBox(ctx, "Significant Digits for Temperature Displays", "SignificantDigits", 4, "1")}});
}

void AddContentSelection(PluginContext &ctx, FastString &out)
{
    addSection(ctx, out, "Content Selection",
               {{checkBox(ctx, "ShowOnlyDeviceName", "Always Show Only Device Name"),
                 checkBox(ctx, "excludeHeaderAndFooter", "Exclude Header and Footer")},
                {checkBox(ctx, "showTemperatureDataPoints", "Show Data Points for Temperature Lines"),
                 checkBox(ctx, "ConnectDots", "Always Connect Dots on Line Charts")},
                {checkBox(ctx, "forceHumidityScale", "Force Humidity Scale to 100%"),
                 checkBox(ctx, "RetainSettingByClient", "Retain Settings per Client")},
                {checkBox(ctx, "alwaysShowGraph", "Always Draw Line Chart on First Access", "1"),
                 checkBox(ctx, "ExcludeLinks", "Exclude Page Links Above Charts")}});
}

void AddColorIntensity(PluginContext &ctx, FastString &out)
{
    const bool black = stored(ctx, QStringLiteral("ReverseColorScale"), QStringLiteral("0")) == u"1";
    AddSectionHeader(ctx, out, QStringLiteral("Color Intensity Chart Parameters"),
                     QStringLiteral("2"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textBox(ctx, "Graph Color Base", "GraphColorBase", 20, "motion/TEMP")));
    out.Add(cell(ctx, textBox(ctx, "Max Vertical Pixels", "MaxVerticalPixels", 3, "16")));
    out.Add("</tr><tr>");
    out.Add(cell(ctx,
                 QStringLiteral("X-Axis Scale:&nbsp;&nbsp;&nbsp;&nbsp;<input type='radio' value='0' name='ReverseColorScale'")
                     + CheckedAttribute(!black) + QStringLiteral(">&nbsp;White")
                     + QStringLiteral("<input type='radio' value='1' name='ReverseColorScale'") + CheckedAttribute(black)
                     + QStringLiteral(">&nbsp;&nbsp;&nbsp;Black"),
                 "2", "Center"));
    out.Add("</tr></table>");
}

void AddLineChart(PluginContext &ctx, FastString &out)
{
    addSection(ctx, out, "Line Chart Parameters",
               {{textBox(ctx, "Width of Temperature Lines", "LineWidthTemperature", 5, "1"),
                 textBox(ctx, "Width of Other Lines", "LineWidthOther", 5, "1", "&nbsp;Pixels")},
                {textBox(ctx, "DiscreteSpacing", "DiscreteSpacing", 4, "2", "&nbsp;Percent")},
                {textBox(ctx, "Symbol Size Left", "SymbolSizeL", 5, "2"),
                 textBox(ctx, "Symbol Size Right", "SymbolSizeR", 5, "5", "&nbsp;Pixels")},
                {textBox(ctx, "Symbol Delta Left", "SymbolDeltaL", 5, "2"),
                 textBox(ctx, "Symbol Delta Right", "SymbolDeltaR", 5, "2", "&nbsp;Pixels")},
                {textBox(ctx, "Inner Chart Vertical Start", "LegendHeight", 5, "35"),
                 textBox(ctx, "Inner Chart Horizontal Start", "LegendLeft", 3, "55", "&nbsp;Pixels")},
                {textBox(ctx, "Border RGB Color", "LineChartBorderColor", 10, "D0D0D0"),
                 textBox(ctx, "Center RGB Color", "LineChartCenterColor", 10, "FCFDCF")}});
}

QString AddPulldown(int row, int selected)
{
    QString html = QStringLiteral("<select class='formdropdown' name='ClientScreen%1' size='1'>").arg(row);
    const QStringList &labels = screenSizes();
    for (int i = 0; i < labels.size(); ++i) {
        const QString l = HtmlText(labels.at(i));
        html += QStringLiteral("<option value='") + l + QLatin1Char('\'')
                + (i == selected ? QStringLiteral(" selected") : QString()) + QStringLiteral(">") + l
                + QStringLiteral("</option>");
    }
    return html + QStringLiteral("</select>");
}

void AddScreenSize(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, QStringLiteral("Client Screen Size"), QStringLiteral("2"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, QStringLiteral("IP of Client (or Default)"), "1", "Center", "TABLEHEADER"));
    out.Add(cell(ctx, QStringLiteral("Screen Size"), "1", "Center", "TABLEHEADER"));
    out.Add("</tr>");
    for (int n = 0; n <= 3; ++n) {
        const QStringList parts = stored(ctx, QStringLiteral("Client%1").arg(n), QString()).split(QLatin1Char(','));
        const int index = int(std::round(Val(parts.value(1))));
        const QString shown = n == 0 ? QStringLiteral("Default") : parts.value(0);
        out.Add("<tr>");
        out.Add(cell(ctx, QStringLiteral("<input type='text' size='15' name='Client%1' value ='").arg(n) + HtmlText(shown)
                              + QStringLiteral("'>"),
                     "1", "Center"));
        out.Add(cell(ctx, AddPulldown(n, index), "1", "Center"));
        out.Add("</tr>");
    }
    out.Add("</table>");
}

void AddChartSize(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, QStringLiteral("Screen and Chart Dimensions"),
                     QStringLiteral("6"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    for (const char *h : {"Screen<br>Size", "Overall<br>Height", "Overall<br>Width", "Chart<br>Height", "Chart<br>Width"})
        out.Add(cell(ctx, QLatin1String(h), "1", "Center", "TABLEHEADER"));
    out.Add("</tr>");
    QList<QStringList> lists;
    for (int l = 0; l < 4; ++l) {
        QStringList entries = stored(ctx, QLatin1String(kLists[l]), QLatin1String(kListDefaults[l])).split(QLatin1Char(','));
        entries.resize(screenSizes().size());
        lists << entries;
    }
    for (int i = 0; i < screenSizes().size(); ++i) {
        out.Add("<tr>");
        out.Add(cell(ctx, HtmlText(screenSizes().at(i))));
        for (int l = 0; l < 4; ++l)
            out.Add(cell(ctx, QStringLiteral("<input type='text' size='4' name='%1%2' value ='").arg(QLatin1String(kLists[l])).arg(i)
                                  + HtmlText(lists.at(l).at(i)) + QStringLiteral("'>")));
        out.Add("</tr>");
    }
    out.Add("</table>");
}

void AddUserLabels(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, QStringLiteral("User Defined Type Labels"),
                     QStringLiteral("2"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textBox(ctx, "Label 0", "UserDefinedLabel0", 20, ""), "1", "Center"));
    out.Add(cell(ctx, textBox(ctx, "Label 1", "UserDefinedLabel1", 20, ""), "1", "Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textBox(ctx, "Label 2", "UserDefinedLabel2", 20, ""), "1", "Center"));
    out.Add(cell(ctx, textBox(ctx, "Label 3", "UserDefinedLabel3", 20, ""), "1", "Center"));
    out.Add("</tr></table>");
}

const SetupPage &displayPage()
{
    static const SetupPage page{
        QStringLiteral("display"), QStringLiteral("Display Setup"), QStringLiteral("Display"),
        QStringLiteral("DisplayPage"), QStringLiteral("DisplayASP"), QStringLiteral("AcceptDisplayChanges"),
        AcceptDisplayChanges,
        {GuardedSection("AddWebPage", AddWebPage), GuardedSection("AddExternalIncludes", AddExternalIncludes),
         GuardedSection("AddDisplayModeDefaults", AddDisplayModeDefaults),
         GuardedSection("AddVirtualDeviceFormat", AddVirtualDeviceFormat),
         GuardedSection("AddContentSelection", AddContentSelection), GuardedSection("AddColorIntensity", AddColorIntensity),
         GuardedSection("AddLineChart", AddLineChart), GuardedSection("AddScreenSize", AddScreenSize),
         GuardedSection("AddChartSize", AddChartSize), GuardedSection("AddUserLabels", AddUserLabels)}};
    return page;
}

QString posted(PluginContext &ctx, const QString &name)
{
    return GetFormValue(ctx, name);
}

bool matches(const QString &value, const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))).match(value).hasMatch();
}

bool underHtml(PluginContext &ctx, const QString &name)
{
    return ConfinedPath(QDir(ctx.hs->GetAppPath()).filePath(QStringLiteral("HTML")), name).has_value();
}

bool fits(PluginContext &ctx, Check check, const QString &v)
{
    if (!IsPlainText(v) || v.contains(QLatin1Char('"')))
        return false;
    switch (check) {
    case Check::Text:
        return true;
    case Check::Colour:
        return settingrules::isColourText(v);
    case Check::Colour6:
        return matches(v, "[0-9A-Fa-f]{6}");
    case Check::Number:
        return PostedValueFits(ctx, FieldRule::Number, v.trimmed());
    case Check::NumberOrEmpty:
        return PostedValueFits(ctx, FieldRule::NumberOrEmpty, v.trimmed());
    case Check::StyleSheet:
        return matches(v, "[A-Za-z0-9_.-]+") && underHtml(ctx, v);
    case Check::HtmlPath:
        return underHtml(ctx, v);
    }
    return false;
}

QStringList refusedFields(PluginContext &ctx)
{
    QStringList refused;
    const auto check = [&](const QString &name, bool ok) {
        if (!ok)
            refused << name + QLatin1Char(' ') + posted(ctx, name);
    };
    for (const TextField &f : kTexts)
        check(QLatin1String(f.key), fits(ctx, f.check, posted(ctx, QLatin1String(f.key))));
    for (int n = 0; n <= 3; ++n) {
        const QString key = QStringLiteral("Client%1").arg(n);
        const QString v = posted(ctx, key);
        check(key, n == 0 ? fits(ctx, Check::Text, v) && !v.contains(QLatin1Char(','))
                          : matches(v, "[0-9A-Fa-f.:]*"));
    }
    for (int n = 0; n <= 3; ++n) {
        const QString key = QStringLiteral("UserDefinedLabel%1").arg(n);
        check(key, fits(ctx, Check::Text, posted(ctx, key)) && !posted(ctx, key).contains(QLatin1Char(',')));
    }
    check(QStringLiteral("CompatibilityMode"), PostedValueFits(ctx, FieldRule::Radio012, posted(ctx, QStringLiteral("CompatibilityMode"))));
    for (const char *r : {"UseHTML", "OnlyTemperatureIcon", "ReverseColorScale"})
        check(QLatin1String(r), PostedValueFits(ctx, FieldRule::Radio01, posted(ctx, QLatin1String(r))));
    for (const char *f : kFlags)
        check(QLatin1String(f), PostedValueFits(ctx, FieldRule::Flag, posted(ctx, QLatin1String(f))));
    check(QStringLiteral("AllowLocalHostForTouchscreen"),
          PostedValueFits(ctx, FieldRule::Flag, posted(ctx, QStringLiteral("AllowLocalHostForTouchscreen"))));
    for (const char *l : kLists) {
        for (int i = 0; i < 10; ++i) {
            const QString key = QLatin1String(l) + QString::number(i);
            check(key, fits(ctx, Check::NumberOrEmpty, posted(ctx, key)));
        }
    }
    return refused;
}

QString quoted(const QString &v)
{
    return QLatin1Char('"') + v + QLatin1Char('"');
}

} // namespace

int ScreenSizeIndex(const QString &label)
{
    const qsizetype i = screenSizes().indexOf(label);
    return i < 0 ? 0 : int(i);
}

void AcceptDisplayChanges(PluginContext &ctx)
{
    try {
        if (posted(ctx, QStringLiteral("UpdateButton")).isEmpty())
            return;
        if (const QStringList refused = refusedFields(ctx); !refused.isEmpty()) {
            RefuseChanges(ctx, QStringLiteral("Display"), refused);
            return;
        }
        QList<host::IniEdit> edits;
        const auto save = [&](const QString &key, const QString &value) { edits << host::IniEdit::save(kTemp, key, value); };
        for (const TextField &f : kTexts)
            save(QLatin1String(f.key), quoted(posted(ctx, QLatin1String(f.key))));
        for (int n = 0; n <= 3; ++n)
            save(QStringLiteral("Client%1").arg(n),
                 quoted(posted(ctx, QStringLiteral("Client%1").arg(n)) + QLatin1Char(',')
                        + QString::number(ScreenSizeIndex(posted(ctx, QStringLiteral("ClientScreen%1").arg(n))))));
        for (int n = 0; n <= 3; ++n)
            save(QStringLiteral("UserDefinedLabel%1").arg(n), quoted(posted(ctx, QStringLiteral("UserDefinedLabel%1").arg(n))));
        save(QStringLiteral("CompatibilityMode"), quoted(posted(ctx, QStringLiteral("CompatibilityMode"))));
        save(QStringLiteral("AllowLocalHostForTouchscreen"), CheckboxValue(posted(ctx, QStringLiteral("AllowLocalHostForTouchscreen"))));
        save(QStringLiteral("UseHTML"), quoted(posted(ctx, QStringLiteral("UseHTML"))));
        save(QStringLiteral("OnlyTemperatureIcon"), quoted(posted(ctx, QStringLiteral("OnlyTemperatureIcon"))));
        for (const char *f : kFlags)
            save(QLatin1String(f), CheckboxValue(posted(ctx, QLatin1String(f))));
        const QString reverse = posted(ctx, QStringLiteral("ReverseColorScale"));
        save(QStringLiteral("ReverseColorScale"), reverse.isEmpty() ? QStringLiteral("0") : reverse);
        for (const char *l : kLists) {
            QStringList entries;
            for (int i = 0; i < 10; ++i)
                entries << posted(ctx, QLatin1String(l) + QString::number(i));
            save(QLatin1String(l), quoted(entries.join(QLatin1Char(','))));
        }
        ctx.hs->SaveIniBatch(kIni, edits);
        InitINIVariables(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, kSource, QStringLiteral("AcceptDisplayChanges"), e);
    }
}

QString DisplayASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, displayPage());
}

QString DisplayPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, displayPage(), DisplayASP);
}
