// The Forecast setup page and its save.
#include "web/setup/forecastpage.h"

#include "core/devicecode.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/environment.h"
#include "settings/initinivariables.h"
#include "core/services/weatherservices.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/framework/formvalue.h"

#include <QUrl>
#include <cmath>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kForecastIni = QStringLiteral("qdzForecast.ini");
const QString kSource = QStringLiteral("Vorlanta");

const char *const kUploadKeys[] = {"WUStationID", "WUPassword",   "WUDateUTC",       "WUWindDir",   "WUWindspeedMPH",
                                   "WUWindGustMPH", "WUHumidity", "WUTempF",         "WUDailyRainIn", "WUBaromIn",
                                   "WUDewptF",    "WUSoilTempF",  "WULeafWetness",   "WUSolarRadiation", "WUUV"};
const char *const kLocalDevices[] = {"LocalTemperatureDevice", "LocalRainDevice",      "LocalHumidityDevice",
                                     "LocalWindDevice",        "LocalBarometerDevice", "LocalHumidityDevice2"};
const char *const kItemLabels[] = {"Wind Speed",      "Humidity",        "Baro Pressure",   "UV Index",
                                   "Visibility",      "Real Feel",       "Current Temp",    "Forecast 1 Max",
                                   "Forecast 2 Max",  "Forecast 3 Max",  "Forecast 4 Max",  "Forecast 5 Max",
                                   "Forecast 1 Min",  "Forecast 2 Min",  "Forecast 3 Min",  "Forecast 4 Min",
                                   "Forecast 5 Min"};

QString fc(PluginContext &ctx, const char *key, const char *def = "")
{
    return StoredText(ctx, kForecastIni, QStringLiteral("Forecast"), QLatin1String(key), QLatin1String(def));
}

QString cell(PluginContext &ctx, const QString &text, const char *colspan, const char *align,
             const char *cls = "TABLEROWODD")
{
    return RunFormatCell(ctx, text, QLatin1String(cls), QLatin1String(colspan), QLatin1String(align));
}

void startTable(PluginContext &ctx, FastString &out, const char *title, const char *colspan, const char *align)
{
    AddSectionHeader(ctx, out, QLatin1String(title), QLatin1String(colspan), QLatin1String(align));
}

QString textBox(const QString &label, const char *key, int size, const QString &value)
{
    return label + QStringLiteral("<input type='text'  name='%1' size='%2' value='").arg(QLatin1String(key)).arg(size)
           + HtmlText(value) + QStringLiteral("'>");
}

QString check(const char *key, bool flag, const char *label)
{
    return QStringLiteral("<input type='checkbox' value='1' name='") + QLatin1String(key) + QLatin1Char('\'')
           + CheckedAttribute(flag) + QStringLiteral(">&nbsp;") + QLatin1String(label);
}

void AddForecastLocation(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Forecast Location Information", "2", "Left");
    out.Add("</tr><tr>");
    out.Add(cell(ctx,
                 textBox(QStringLiteral("NWS Site ID (ICAO)&nbsp;"), "myACCID", 8, fc(ctx, "myACCID"))
                     + QStringLiteral("&nbsp;from&nbsp;<a href='") + QLatin1String(kStationListAddress)
                     + QStringLiteral("'>Major Sites</a>&nbsp;or&nbsp;<a href='")
                     + QLatin1String(kObservationsIndexAddress) + QStringLiteral("'>All Sites Current Weather</a>"),
                 "2", "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textBox(QStringLiteral("City&nbsp;"), "City", 20, fc(ctx, "City")), "1", "Left"));
    out.Add(cell(ctx, QStringLiteral("<input type='submit'  name='GetForecast'  value='Get Forecast Now'>"), "1", "Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textBox(QStringLiteral("Radar URL&nbsp;"), "RadarURL", 80, fc(ctx, "RadarURL")), "2", "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textBox(QStringLiteral("Alt Radar URL&nbsp;"), "BigRadarURL", 70, fc(ctx, "BigRadarURL")), "2", "Left"));
    out.Add("</tr><tr>");
    const bool inet = fc(ctx, "UseINET", "0") == u"1";
    out.Add(cell(ctx,
                 QStringLiteral("Download Method:&nbsp;&nbsp;&nbsp;&nbsp;<input type='radio'  name='UseInet' value='0'")
                     + CheckedAttribute(!inet) + QStringLiteral(">&nbsp;Use GetWebFile&nbsp;&nbsp;&nbsp;&nbsp;")
                     + QStringLiteral("<input type='radio'  name='UseInet' value='1'") + CheckedAttribute(inet)
                     + QStringLiteral(">&nbsp;Use INET"),
                 "2", "Left"));
    out.Add("</tr></table>");
}

void AddForecastDevices(PluginContext &ctx, FastString &out)
{
    const char *labels[] = {"Temperature&nbsp;", "Days Rain&nbsp;", "Humidity Out&nbsp;",
                            "&nbsp;&nbsp;Wind Speed&nbsp;", "Barometer&nbsp;", "&nbsp;&nbsp;Humidity In&nbsp;"};
    startTable(ctx, out, "Sensor Virtual Devices for Forecast Display and Controls", "3", "Center");
    for (int i = 0; i < 6; ++i) {
        if (i % 3 == 0)
            out.Add("</tr><tr>");
        out.Add(cell(ctx, textBox(QLatin1String(labels[i]), kLocalDevices[i], 3, fc(ctx, kLocalDevices[i])), "1", "Center"));
    }
    out.Add("</tr></table>");
}

void AddForecastDisplay(PluginContext &ctx, FastString &out)
{
    const auto flag = [&](const char *k) { return IniBoolean(fc(ctx, k, "1")); };
    startTable(ctx, out, "Forecast Display Preferences", "3", "Center");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, check("ShowOnlyWebData", flag("ShowOnlyWebData"), "Do not Display Local Wind, Rain, and Baro"), "1", "Left"));
    out.Add(cell(ctx, check("MetricForecast", flag("MetricForecast"), "Show Temperature in Centigrade"), "1", "Left"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, check("excludeCredits", flag("excludeCredits"), "Exclude Footer Credits"), "1", "Left"));
    out.Add(cell(ctx, QStringLiteral("&nbsp;"), "1", "Center"));
    out.Add("</tr></table>");
}

int leadingNumber(const QString &text)
{
    const double v = RoundHalfEven(Val(text));
    return std::isfinite(v) && std::abs(v) < 1e9 ? int(v) : 0;
}

void AddWeatherXML(PluginContext &ctx, FastString &out)
{
    const int file = leadingNumber(StoredText(ctx, kIni, QStringLiteral("Temperature"), QStringLiteral("UseWeatherXMLFile"), QStringLiteral("0")));
    const int site = leadingNumber(StoredText(ctx, kIni, QStringLiteral("Temperature"), QStringLiteral("UseWeatherXMLSite"), QStringLiteral("0")));
    const int chosen = file != 0 ? 1 : (site != 0 ? 2 : 0);
    const auto xml = [&](const char *k, const char *def = "") {
        return StoredText(ctx, kForecastIni, QStringLiteral("WeatherXML"), QLatin1String(k), QLatin1String(def));
    };
    startTable(ctx, out, "WeatherXML", "2", "Center");
    out.Add("</tr><tr>");
    out.Add(cell(ctx,
                 QStringLiteral("<input type='radio' name='WeatherSource' value='0'") + CheckedAttribute(chosen == 0)
                     + QStringLiteral(">&nbsp;Do not Get Forecast Data&nbsp;&nbsp;&nbsp;<input type='radio' name='WeatherSource' value='1'")
                     + CheckedAttribute(chosen == 1)
                     + QStringLiteral(">&nbsp;Get From WeatherXML File&nbsp;&nbsp;&nbsp;<input type='radio' name='WeatherSource' value='2'")
                     + CheckedAttribute(chosen == 2) + QStringLiteral(">&nbsp;Get From NWS Site"),
                 "2", "Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, QStringLiteral("Location ID&nbsp;<input type='text' size='10' name='CodeArea' value='") + HtmlText(xml("CodeArea")) + QStringLiteral("'>"), "1", "Left"));
    out.Add(cell(ctx, QStringLiteral("Partner ID&nbsp;<input type='text' size='12' name='PartnerID' value='") + HtmlText(xml("PartnerID")) + QStringLiteral("'>"), "1", "Left"));
    out.Add("</tr><tr>");
    // The stored key never goes out: an empty box keeps it.
    out.Add(cell(ctx, QStringLiteral("License&nbsp;<input type='password' size='20' name='License' value=''>"), "1", "Left"));
    out.Add(cell(ctx, QStringLiteral("Units&nbsp;<input type='text' size='2' name='Units' value='") + HtmlText(xml("Units", "s")) + QStringLiteral("'>"), "1", "Left"));
    out.Add("</tr></table>");
}

void AddWeatherUndergroundUpload(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Weather Underground Upload", "3", "Left");
    out.Add("</tr><tr>");
    for (int i = 0; i < int(std::size(kUploadKeys)); ++i) {
        const QString key = QLatin1String(kUploadKeys[i]);
        if (i >= 3 && i % 3 == 0) {
            out.Add("</tr><tr>");
            if (i == 3) {
                for (int h = 0; h < 3; ++h)
                    out.Add(cell(ctx, QStringLiteral("HS Device Code"), "1", "Center", "TABLEHEADER"));
                out.Add("</tr><tr>");
            }
        }
        QString value = ctx.hs->GetIniSetting(QStringLiteral("WeatherUnderground"), key, QString(), kForecastIni);
        value.remove(QLatin1Char('"'));
        const QString type = i == 1 ? QStringLiteral("password") : QStringLiteral("text");
        if (i == 1)
            value.clear(); // the upload password never goes out
        out.Add(cell(ctx,
                     QStringLiteral("<input type='%1' size='%2' name='").arg(type).arg(i < 2 ? 6 : 2) + key
                         + QStringLiteral("' value='") + HtmlText(value) + QStringLiteral("'>&nbsp;") + key.mid(2)
                         + (i == 2 ? QStringLiteral(" Hr Offset") : QString()),
                     "1", "Left"));
    }
    out.Add("</tr></table>");
}

void AddNimbrix(PluginContext &ctx, FastString &out)
{
    const auto flag = [&](const char *k) {
        return IniBoolean(StoredText(ctx, kIni, QStringLiteral("Temperature"), QLatin1String(k), QStringLiteral("1")));
    };
    startTable(ctx, out, "Nimbrix", "3", "Center");
    out.Add("</tr><tr>");
    out.Add(cell(ctx, check("useNimbrix", flag("useNimbrix"), "Use Nimbrix"), "1", "Center"));
    out.Add(cell(ctx, check("AverageSites", flag("AverageSites"), "Average Readings from Multiple Sites"), "1", "Center"));
    out.Add("</tr></table>");
}

void AddForecastUse(PluginContext &ctx, FastString &out)
{
    startTable(ctx, out, "Store Forecast Data in Devices and Database", "3", "Center");
    out.Add("</tr><tr>");
    for (int h = 0; h < 3; ++h)
        out.Add(cell(ctx, QStringLiteral("Store in DB - Device"), "1", "Center", "TABLEHEADER"));
    const int order[6][3] = {{0, 7, 12}, {1, 8, 13}, {2, 9, 14}, {3, 10, 15}, {4, 11, 16}, {5, 6, -1}};
    for (const auto &row : order) {
        out.Add("</tr><tr>");
        for (const int n : row) {
            if (n < 0) {
                out.Add(cell(ctx, QStringLiteral("&nbsp;"), "1", "Left"));
                continue;
            }
            const QString flag = StoredText(ctx, kIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVD%1").arg(n), QStringLiteral("1"));
            const QString code = StoredText(ctx, kIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVDCode%1").arg(n), QString());
            out.Add(cell(ctx,
                         QStringLiteral("<input type='checkbox' value='1' name='ForecastVD%1'").arg(n)
                             + CheckedAttribute(IniBoolean(flag))
                             + QStringLiteral(">&nbsp;<input type='text'  name='ForecastVDCode%1' size='3' value='").arg(n)
                             + HtmlText(code) + QStringLiteral("'>&nbsp;") + QLatin1String(kItemLabels[n]),
                         "1", "Left"));
        }
    }
    out.Add("</tr></table>");
}

const SetupPage &forecastPage()
{
    static const SetupPage page{
        QStringLiteral("forecast"), QStringLiteral("Forecast"), QStringLiteral("ForecastUI"),
        QStringLiteral("ForecastUIPage"), QStringLiteral("ForecastUIASP"), QStringLiteral("AcceptForecastUIChanges"),
        AcceptForecastUIChanges,
        {GuardedSection("AddForecastLocation", AddForecastLocation), GuardedSection("AddForecastDevices", AddForecastDevices),
         GuardedSection("AddForecastDisplay", AddForecastDisplay), GuardedSection("AddWeatherXML", AddWeatherXML),
         GuardedSection("AddWeatherUndergroundUpload", AddWeatherUndergroundUpload), GuardedSection("AddNimbrix", AddNimbrix),
         GuardedSection("AddForecastUse", AddForecastUse)}};
    return page;
}

QString posted(PluginContext &ctx, const QString &name)
{
    return GetFormValue(ctx, name);
}

bool plain(const QString &v)
{
    return IsPlainText(v) && !v.contains(QLatin1Char('"'));
}

bool codeOrEmpty(const QString &v)
{
    return v.trimmed().isEmpty() || IsValidDeviceCode(v.trimmed());
}

bool webAddress(const QString &v)
{
    if (v.isEmpty())
        return true;
    const QUrl url(v, QUrl::StrictMode);
    return plain(v) && url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QStringList refusedFields(PluginContext &ctx)
{
    QStringList refused;
    const auto checkField = [&](const QString &name, bool ok) {
        if (!ok)
            refused << name + QLatin1Char(' ') + posted(ctx, name);
    };
    for (const char *k : {"myACCID", "City", "CodeArea", "PartnerID", "License", "Units", "WUStationID", "WUPassword"})
        checkField(QLatin1String(k), plain(posted(ctx, QLatin1String(k))));
    for (const char *k : {"RadarURL", "BigRadarURL"})
        checkField(QLatin1String(k), webAddress(posted(ctx, QLatin1String(k))));
    for (const char *k : kLocalDevices)
        checkField(QLatin1String(k), codeOrEmpty(posted(ctx, QLatin1String(k))));
    for (int n = 0; n <= 16; ++n) {
        checkField(QStringLiteral("ForecastVDCode%1").arg(n), codeOrEmpty(posted(ctx, QStringLiteral("ForecastVDCode%1").arg(n))));
        checkField(QStringLiteral("ForecastVD%1").arg(n),
                   PostedValueFits(ctx, FieldRule::Flag, posted(ctx, QStringLiteral("ForecastVD%1").arg(n))));
    }
    for (int i = 3; i < int(std::size(kUploadKeys)); ++i)
        checkField(QLatin1String(kUploadKeys[i]), codeOrEmpty(posted(ctx, QLatin1String(kUploadKeys[i]))));
    checkField(QStringLiteral("WUDateUTC"), PostedValueFits(ctx, FieldRule::NumberOrEmpty, posted(ctx, QStringLiteral("WUDateUTC"))));
    checkField(QStringLiteral("UseInet"), PostedValueFits(ctx, FieldRule::Radio01, posted(ctx, QStringLiteral("UseInet"))));
    checkField(QStringLiteral("WeatherSource"), PostedValueFits(ctx, FieldRule::Radio012, posted(ctx, QStringLiteral("WeatherSource"))));
    for (const char *k : {"ShowOnlyWebData", "MetricForecast", "excludeCredits", "useNimbrix", "AverageSites"})
        checkField(QLatin1String(k), PostedValueFits(ctx, FieldRule::Flag, posted(ctx, QLatin1String(k))));
    return refused;
}

QString quoted(const QString &v)
{
    return QLatin1Char('"') + v + QLatin1Char('"');
}

void saveFields(PluginContext &ctx)
{
    if (const QStringList refused = refusedFields(ctx); !refused.isEmpty()) {
        // The refusal line names fields, never a typed secret.
        QStringList shown;
        for (const QString &r : refused)
            shown << (r.startsWith(u"License ") || r.startsWith(u"WUPassword ") ? r.section(QLatin1Char(' '), 0, 0) : r);
        RefuseChanges(ctx, QStringLiteral("ForecastUI"), shown);
        return;
    }
    using host::IniEdit;
    QList<IniEdit> forecast, main;
    const auto save = [&](QList<IniEdit> &to, const char *section, const QString &key, const QString &value) {
        to << IniEdit::save(QLatin1String(section), key, value);
    };
    for (const char *k : {"myACCID", "City", "RadarURL", "BigRadarURL"})
        save(forecast, "Forecast", QLatin1String(k), quoted(posted(ctx, QLatin1String(k))));
    for (const char *k : kLocalDevices)
        save(forecast, "Forecast", QLatin1String(k), quoted(posted(ctx, QLatin1String(k))));
    for (int n = 0; n <= 16; ++n)
        save(main, "Forecast", QStringLiteral("ForecastVDCode%1").arg(n), quoted(posted(ctx, QStringLiteral("ForecastVDCode%1").arg(n))));
    save(forecast, "Forecast", QStringLiteral("UseInet"), posted(ctx, QStringLiteral("UseInet")));
    for (const char *k : {"ShowOnlyWebData", "MetricForecast", "excludeCredits"})
        save(forecast, "Forecast", QLatin1String(k), CheckboxValue(posted(ctx, QLatin1String(k))));
    const int source = leadingNumber(posted(ctx, QStringLiteral("WeatherSource")));
    save(main, "Temperature", QStringLiteral("UseWeatherXMLFile"), quoted(source == 1 ? QStringLiteral("1") : QStringLiteral("0")));
    save(main, "Temperature", QStringLiteral("UseWeatherXMLSite"),
         quoted(source != 0 && source != 1 ? QStringLiteral("1") : QStringLiteral("0")));
    for (const char *k : {"useNimbrix", "AverageSites"})
        save(main, "Temperature", QLatin1String(k), CheckboxValue(posted(ctx, QLatin1String(k))));
    for (int n = 0; n <= 16; ++n)
        save(main, "Forecast", QStringLiteral("ForecastVD%1").arg(n), CheckboxValue(posted(ctx, QStringLiteral("ForecastVD%1").arg(n))));
    for (const char *k : {"CodeArea", "PartnerID", "License", "Units"}) {
        const QString v = posted(ctx, QLatin1String(k));
        if (QLatin1String(k) == QLatin1String("License") && v.isEmpty())
            continue; // an empty box keeps the stored key
        save(forecast, "WeatherXML", QLatin1String(k), quoted(v));
    }
    for (int i = 0; i < int(std::size(kUploadKeys)); ++i) {
        const QString v = posted(ctx, QLatin1String(kUploadKeys[i]));
        if (i == 1 && v.isEmpty())
            continue; // an empty box keeps the stored password
        save(forecast, "WeatherUnderground", QLatin1String(kUploadKeys[i]), quoted(v));
    }
    ctx.hs->SaveIniBatch(kForecastIni, forecast);
    ctx.hs->SaveIniBatch(kIni, main);
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
}

} // namespace

void AcceptForecastUIChanges(PluginContext &ctx)
{
    try {
        if (!posted(ctx, QStringLiteral("GetForecast")).isEmpty()) {
            if (!ctx.services.weather)
                throw platform::HostError(QStringLiteral("no weather services"));
            ctx.services.weather->GetWeather();
        } else if (!posted(ctx, QStringLiteral("UpdateButton")).isEmpty()) {
            saveFields(ctx);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kSource, QStringLiteral("AcceptForecastUIChanges"), e);
    }
}

QString ForecastUIASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, forecastPage());
}

QString ForecastUIPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, forecastPage(), ForecastUIASP);
}
