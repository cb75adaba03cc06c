// The Forecast setup page and its save.
#include "web/setup/forecastpage.h"

#include "core/devicecode.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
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

#include <cmath>

namespace {


// The positions carry meaning in the code below: 0 is the station, 1 the password, 2 the hour
// offset, and from 3 on each key holds a device code. Drawing, checking and saving all rely on
// this, so a new device key belongs at the end.
const char *const kUploadKeys[] = {"WUStationID", "WUPassword",   "WUDateUTC",       "WUWindDir",   "WUWindspeedMPH",
                                   "WUWindGustMPH", "WUHumidity", "WUTempF",         "WUDailyRainIn", "WUBaromIn",
                                   "WUDewptF",    "WUSoilTempF",  "WULeafWetness",   "WUSolarRadiation", "WUUV"};
// AddForecastDevices pairs these with its labels by position and counts to six, so a change here
// has to be made there too.
const char *const kLocalDevices[] = {"LocalTemperatureDevice", "LocalRainDevice",      "LocalHumidityDevice",
                                     "LocalWindDevice",        "LocalBarometerDevice", "LocalHumidityDevice2"};
// Indexed by the number in ForecastVD<n>, 0 to 16. The order matches the forecast item table
// behind FieldCaption, so that a refusal names the same item the page shows. Change the two
// together.
const char *const kItemLabels[] = {"Wind Speed",      "Humidity",        "Baro Pressure",   "UV Index",
                                   "Visibility",      "Real Feel",       "Current Temp",    "Forecast 1 Max",
                                   "Forecast 2 Max",  "Forecast 3 Max",  "Forecast 4 Max",  "Forecast 5 Max",
                                   "Forecast 1 Min",  "Forecast 2 Min",  "Forecast 3 Min",  "Forecast 4 Min",
                                   "Forecast 5 Min"};

// Appends one table to the page. The first piece after the section header is "</tr><tr>", so the
// header is expected to leave a row open, and the closing "</tr></table>" is this method's job.
// The other section methods here follow the same pattern.
void AddForecastLocation(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Forecast Location Information", "2", "Left");
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "myACCID", 8, {BoxForm::NameFirst, true})
                     + QStringLiteral("&nbsp;from&nbsp;<a href='") + QLatin1String(kStationListAddress)
                     + QStringLiteral("'>Major Sites</a>&nbsp;or&nbsp;<a href='")
                     + QLatin1String(kObservationsIndexAddress) + QStringLiteral("'>All Sites Current Weather</a>"), "2"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "City", 20, {BoxForm::NameFirst, true})));
    // A second submit button in the form. AcceptForecastUIChanges sees its name and asks for a
    // fetch instead of saving, so edits typed into the page are not stored by this button.
    out.Add(Cell(ctx, QStringLiteral("<input type='submit'  name='GetForecast'  value='Get Forecast Now'>"), "1", "Center"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SiteLocationNote(ctx), "2"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "RadarURL", 80, {BoxForm::NameFirst, true}), "2"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, CaptionedBox(ctx, "BigRadarURL", 70, {BoxForm::NameFirst, true}), "2"));
    out.Add("</tr><tr>");
    // Any stored text other than exactly "1" counts as GetWebFile, so one of the two radio buttons
    // is ticked whatever the file holds.
    const bool inet = StoredForecast(ctx, QStringLiteral("UseINET")) == u"1";
    out.Add(Cell(ctx, QStringLiteral("Download Method:&nbsp;&nbsp;&nbsp;&nbsp;<input type='radio'  name='UseInet' value='0'")
                     + CheckedAttribute(!inet) + QStringLiteral(">&nbsp;Use GetWebFile&nbsp;&nbsp;&nbsp;&nbsp;")
                     + QStringLiteral("<input type='radio'  name='UseInet' value='1'") + CheckedAttribute(inet)
                     + QStringLiteral(">&nbsp;Use INET"), "2"));
    out.Add("</tr></table>");
}

// Draws the six local sensor boxes, whose values saveFields writes to the Forecast section of the
// forecast file.
void AddForecastDevices(PluginContext &ctx, FastString &out)
{
    // Matched by position with kLocalDevices: labels[3], "Wind Speed", belongs to LocalWindDevice.
    const char *labels[] = {"Temperature", "Days Rain", "Humidity Out", "&nbsp;&nbsp;Wind Speed", "Barometer",
                            "&nbsp;&nbsp;Humidity In"};
    AddSectionHeader(ctx, out, "Sensor Virtual Devices for Forecast Display and Controls", "3", "Center");
    for (int i = 0; i < 6; ++i) {
        // True at 0 and 3, which gives two rows of three boxes. At 0 it also closes the row left
        // open by the header.
        if (i % 3 == 0)
            out.Add("</tr><tr>");
        out.Add(Cell(ctx, SettingBox(ctx, labels[i], kLocalDevices[i], 3, {BoxForm::NameFirst, true}), "1", "Center"));
    }
    out.Add("</tr></table>");
}

// These three switches are saved to the forecast file, whereas the two Nimbrix ones go to the
// product file. The last argument of SettingCheckBox differs between the two groups accordingly.
void AddForecastDisplay(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Forecast Display Preferences", "3", "Center");
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SettingCheckBox(ctx, "ShowOnlyWebData", "Do not Display Local Wind, Rain, and Baro", true)));
    out.Add(Cell(ctx, SettingCheckBox(ctx, "MetricForecast", "Show Temperature in Centigrade", true)));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SettingCheckBox(ctx, "excludeCredits", "Exclude Footer Credits", true)));
    out.Add(Cell(ctx, QStringLiteral("&nbsp;"), "1", "Center"));
    out.Add("</tr></table>");
}

int leadingNumber(const QString &text)
{
    const double v = RoundHalfEven(Val(text));
    // Converting a double that int cannot hold is undefined in C++, so infinities, NaN and values
    // of a thousand million or more become 0 before the cast.
    return std::isfinite(v) && std::abs(v) < 1e9 ? int(v) : 0;
}

// Shows two stored flags as one choice of three. saveFields does the reverse and splits the posted
// WeatherSource back into the two flags.
void AddWeatherXML(PluginContext &ctx, FastString &out)
{
    // Read as the service reads the two flags ("True" fetches too).
    const bool file = IniBoolean(StoredTemp(ctx, QStringLiteral("UseWeatherXMLFile")));
    const bool site = IniBoolean(StoredTemp(ctx, QStringLiteral("UseWeatherXMLSite")));
    // The file wins if both flags are set, and neither flag gives 0, "Do not Get Forecast Data".
    // The numbers must agree with the radio values below and with the tests in saveFields.
    const int chosen = file ? 1 : (site ? 2 : 0);
    // Reads from the same file and section that saveFields compares with and writes to. If the two
    // differed, its check for untouched missing keys would no longer hold.
    const auto xml = [&](const char *k) { return Stored(ctx, kIniForecast, QStringLiteral("WeatherXML"), QLatin1String(k)); };
    AddSectionHeader(ctx, out, "WeatherXML", "2", "Center");
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, QStringLiteral("<input type='radio' name='WeatherSource' value='0'") + CheckedAttribute(chosen == 0)
                     + QStringLiteral(">&nbsp;Do not Get Forecast Data&nbsp;&nbsp;&nbsp;<input type='radio' name='WeatherSource' value='1'")
                     + CheckedAttribute(chosen == 1)
                     + QStringLiteral(">&nbsp;Get From WeatherXML File&nbsp;&nbsp;&nbsp;<input type='radio' name='WeatherSource' value='2'")
                     + CheckedAttribute(chosen == 2) + QStringLiteral(">&nbsp;Get From NWS Site"), "2", "Center"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, QStringLiteral("Location ID&nbsp;<input type='text' size='10' name='CodeArea' value='") + HtmlText(xml("CodeArea")) + QStringLiteral("'>")));
    out.Add(Cell(ctx, QStringLiteral("Partner ID&nbsp;<input type='text' size='12' name='PartnerID' value='") + HtmlText(xml("PartnerID")) + QStringLiteral("'>")));
    out.Add("</tr><tr>");
    // The stored key never goes out: an empty box keeps it.
    out.Add(Cell(ctx, QStringLiteral("License&nbsp;<input type='password' size='20' name='License' value=''>")));
    out.Add(Cell(ctx, QStringLiteral("Units&nbsp;<input type='text' size='2' name='Units' value='") + HtmlText(xml("Units")) + QStringLiteral("'>")));
    out.Add("</tr></table>");
}

// Draws the 15 upload keys as five rows of three: first the account row, then four rows of device
// code boxes beneath their own heading row.
void AddWeatherUndergroundUpload(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Weather Underground Upload", "3", "Left");
    out.Add("</tr><tr>");
    for (int i = 0; i < int(std::size(kUploadKeys)); ++i) {
        const QString key = QLatin1String(kUploadKeys[i]);
        // The first row is already open when the loop starts, so a new one is begun at 3, 6, 9 and
        // 12 but not at 0.
        if (i >= 3 && i % 3 == 0) {
            out.Add("</tr><tr>");
            // The headings go in once, between the account row and the first device row, and need
            // a row of their own.
            if (i == 3) {
                for (int h = 0; h < 3; ++h)
                    out.Add(Cell(ctx, QStringLiteral("HS Device Code"), "1", "Center", "TABLEHEADER"));
                out.Add("</tr><tr>");
            }
        }
        // The default is an empty string, which saveFields counts on when it decides whether a
        // missing key was left untouched. Double quotes are then taken out wherever they stand in
        // the stored text.
        QString value = ctx.hs->GetIniSetting(QStringLiteral("WeatherUnderground"), key, QString(), kIniForecast);
        value.remove(QLatin1Char('"'));
        const QString type = i == 1 ? QStringLiteral("password") : QStringLiteral("text");
        if (i == 1)
            value.clear(); // the upload password never goes out
        // Both arg calls finish before the key and value are joined on, so a percent sign in a
        // stored value cannot be taken for a placeholder. The label is the key without its "WU":
        // WUTempF shows as "TempF", and WUDateUTC as "DateUTC Hr Offset".
        out.Add(Cell(ctx, QStringLiteral("<input type='%1' size='%2' name='").arg(type).arg(i < 2 ? 6 : 2) + key
                         + QStringLiteral("' value='") + HtmlText(value) + QStringLiteral("'>&nbsp;") + key.mid(2)
                         + (i == 2 ? QStringLiteral(" Hr Offset") : QString())));
    }
    out.Add("</tr></table>");
}

// Both switches are saved to the Temperature section of the product file, although they appear on
// the forecast page.
void AddNimbrix(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Nimbrix", "3", "Center");
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SettingCheckBox(ctx, "useNimbrix", "Use Nimbrix"), "1", "Center"));
    out.Add(Cell(ctx, SettingCheckBox(ctx, "AverageSites", "Average Readings from Multiple Sites"), "1", "Center"));
    out.Add("</tr></table>");
}

// A ticked item that the save could give no device says why beside it.
QString itemWithoutDeviceNote(PluginContext &ctx, int item, bool ticked, const QString &code)
{
    // No note is needed for an unticked item or for one with a code typed in. A code of blanks
    // alone counts as none.
    if (!ticked || !code.trimmed().isEmpty())
        return QString();
    // An empty reason means there is nothing to explain, and the cell stays as it is.
    const QString reason = ForecastItemWithoutDevice(ctx, item);
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("<br><small>No device: ") + HtmlText(reason) + QStringLiteral("</small>");
}

// Draws a tick box and a device code box for each forecast item, laid out in three columns.
void AddForecastUse(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, "Store Forecast Data in Devices and Database", "3", "Center");
    out.Add("</tr><tr>");
    for (int h = 0; h < 3; ++h)
        out.Add(Cell(ctx, QStringLiteral("Store in DB - Device"), "1", "Center", "TABLEHEADER"));
    // Each row lists the item numbers from left to right: current readings, then the maxima, then
    // the minima, with Current Temp (6) filling the middle of the last row. Every number from 0 to
    // 16 must appear once, because saveFields writes all 17 items and one left out here would be
    // saved from fields the form does not hold. The -1 marks the empty last cell.
    const int order[6][3] = {{0, 7, 12}, {1, 8, 13}, {2, 9, 14}, {3, 10, 15}, {4, 11, 16}, {5, 6, -1}};
    for (const auto &row : order) {
        out.Add("</tr><tr>");
        for (const int n : row) {
            if (n < 0) {
                out.Add(Cell(ctx, QStringLiteral("&nbsp;")));
                continue;
            }
            const QString flag = Stored(ctx, kIniProduct, kSectionForecast, QStringLiteral("ForecastVD%1").arg(n));
            const QString code = Stored(ctx, kIniProduct, kSectionForecast, QStringLiteral("ForecastVDCode%1").arg(n));
            out.Add(Cell(ctx, QStringLiteral("<input type='checkbox' value='1' name='ForecastVD%1'").arg(n)
                             + CheckedAttribute(IniBoolean(flag))
                             + QStringLiteral(">&nbsp;<input type='text'  name='ForecastVDCode%1' size='3' value='").arg(n)
                             + HtmlText(code) + QStringLiteral("'>&nbsp;") + QLatin1String(kItemLabels[n])
                             + itemWithoutDeviceNote(ctx, n, IniBoolean(flag), code)));
        }
    }
    out.Add("</tr></table>");
}

// Describes the page in a single object, with its names, its save handler and its sections.
// ForecastUIASP and ForecastUIPage both use it.
const SetupPage &forecastPage()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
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

// An upload field names a device by its code, or nothing.
bool codeOrEmpty(const QString &v)
{
    // The blanks are trimmed for the check alone; the value itself is not changed here.
    return v.trimmed().isEmpty() || IsValidDeviceCode(v.trimmed());
}

// Checks the posted fields without writing anything and returns a list of the refusals. An empty
// list lets saveFields go on. A field added to the page needs its check here as well as its line
// in saveFields.
QStringList refusedFields(PluginContext &ctx)
{
    Refusals refused(ctx);
    const auto checkField = [&](const QString &name, bool ok) { refused.check(name, ok); };
    for (const char *k : {"myACCID", "City", "RadarURL", "BigRadarURL"})
        refused.forecast(QLatin1String(k));
    for (const char *k : kLocalDevices)
        refused.forecast(QLatin1String(k));
    // The posted field and the stored key share one name here, hence the repeated argument.
    for (const char *k : {"CodeArea", "PartnerID", "License", "Units"})
        refused.setting(QLatin1String(k), kIniForecast, QStringLiteral("WeatherXML"), QLatin1String(k));
    for (const char *k : {"WUStationID", "WUPassword"})
        refused.setting(QLatin1String(k), kIniForecast, QStringLiteral("WeatherUnderground"), QLatin1String(k));
    // The same range of 0 to 16 as in saveFields and in the layout of AddForecastUse.
    for (int n = 0; n <= 16; ++n) {
        const QString code = QStringLiteral("ForecastVDCode%1").arg(n);
        refused.setting(code, kIniProduct, kSectionForecast, code);
        refused.rule(QStringLiteral("ForecastVD%1").arg(n), FieldRule::Flag);
    }
    // Starts at 3 because the first three keys are not device codes: the station and password are
    // checked above, and the hour offset by the number rule below.
    for (int i = 3; i < int(std::size(kUploadKeys)); ++i)
        checkField(QLatin1String(kUploadKeys[i]), codeOrEmpty(Posted(ctx, kUploadKeys[i])));
    refused.rule(QStringLiteral("WUDateUTC"), FieldRule::NumberOrEmpty);
    refused.rule(QStringLiteral("UseInet"), FieldRule::Radio01);
    refused.rule(QStringLiteral("WeatherSource"), FieldRule::Radio012);
    for (const char *k : {"ShowOnlyWebData", "MetricForecast", "excludeCredits", "useNimbrix", "AverageSites"})
        refused.rule(QLatin1String(k), FieldRule::Flag);
    return refused.list();
}

// Saves the whole form or nothing: one refused field stops it before any edit is written. The
// edits are first gathered in two lists, one for each settings file, then written, and only after
// that are the settings loaded again.
void saveFields(PluginContext &ctx)
{
    if (const QStringList refused = refusedFields(ctx); !refused.isEmpty()) {
        // The refusal line names fields, never a typed secret; the upload
        // password has no key row that would hide it.
        QStringList shown;
        // Keeps just the text before the first space, so "WUPassword" stays and whatever follows
        // it is dropped. This depends on the entry beginning with the field name and a space; a
        // change in how refusals are worded has to keep to that.
        for (const QString &r : refused)
            shown << (r.startsWith(u"WUPassword ") ? r.section(QLatin1Char(' '), 0, 0) : r);
        RefuseChanges(ctx, QStringLiteral("ForecastUI"), shown);
        return;
    }
    using host::IniEdit;
    // The first list goes to the forecast file and the second to the product file. Passing the
    // wrong list to save would put a key in a file where the page does not look for it.
    QList<IniEdit> forecast, main;
    const auto save = [&](QList<IniEdit> &to, const char *section, const QString &key, const QString &value) {
        to << IniEdit::save(QLatin1String(section), key, value);
    };
    for (const char *k : {"myACCID", "City", "RadarURL", "BigRadarURL"})
        save(forecast, "Forecast", QLatin1String(k), QuotedValue(Posted(ctx, k)));
    for (const char *k : kLocalDevices)
        save(forecast, "Forecast", QLatin1String(k), QuotedValue(Posted(ctx, k)));
    for (int n = 0; n <= 16; ++n)
        save(main, "Forecast", QStringLiteral("ForecastVDCode%1").arg(n), QuotedValue(Posted(ctx, QStringLiteral("ForecastVDCode%1").arg(n))));
    // Stored as posted, without QuotedValue; refusedFields has already applied the Radio01 rule to
    // it.
    save(forecast, "Forecast", QStringLiteral("UseInet"), Posted(ctx, "UseInet"));
    // Browsers post nothing for an unticked box, so the raw value cannot be stored as it comes,
    // and CheckboxValue makes the stored one.
    for (const char *k : {"ShowOnlyWebData", "MetricForecast", "excludeCredits"})
        save(forecast, "Forecast", QLatin1String(k), CheckboxValue(Posted(ctx, k)));
    // One radio choice becomes two flags. A choice of 2 writes 0 for the file and 1 for the site,
    // 1 writes the opposite, and 0 clears both. Both flags are written each time, so a saved form
    // cannot leave the two set together.
    const int source = leadingNumber(Posted(ctx, "WeatherSource"));
    save(main, "Temperature", QStringLiteral("UseWeatherXMLFile"), QuotedValue(source == 1 ? QStringLiteral("1") : QStringLiteral("0")));
    save(main, "Temperature", QStringLiteral("UseWeatherXMLSite"),
         QuotedValue(source != 0 && source != 1 ? QStringLiteral("1") : QStringLiteral("0")));
    for (const char *k : {"useNimbrix", "AverageSites"})
        save(main, "Temperature", QLatin1String(k), CheckboxValue(Posted(ctx, k)));
    for (int n = 0; n <= 16; ++n)
        save(main, "Forecast", QStringLiteral("ForecastVD%1").arg(n), CheckboxValue(Posted(ctx, QStringLiteral("ForecastVD%1").arg(n))));
    // A key the file lacks, left as the page showed it (what it runs with),
    // stays missing: an untouched save writes nothing.
    const auto missingAsShown = [&](const char *section, const QString &key, const QString &posted, const QString &shown) {
        // Used as the default for the lookup below. Getting it back shows that the key is missing,
        // which an empty default could not tell from a key stored empty.
        const QString mark(QChar(0)); // no stored value holds it
        // Both conditions are needed. A changed value must be saved even if the key is missing,
        // and a key that exists is written even if its value is unchanged.
        return posted == shown && ctx.hs->GetIniSetting(QLatin1String(section), key, mark, kIniForecast) == mark;
    };
    for (const char *k : {"CodeArea", "PartnerID", "License", "Units"}) {
        const QString key = QLatin1String(k);
        const QString v = Posted(ctx, k);
        // The page sends this box out empty, so an empty answer means "not retyped" and must not
        // wipe the stored value. It follows that the key cannot be cleared from this page.
        if (key == QLatin1String("License") && v.isEmpty())
            continue; // an empty box keeps the stored key
        if (missingAsShown("WeatherXML", key, v, Stored(ctx, kIniForecast, QStringLiteral("WeatherXML"), key)))
            continue;
        save(forecast, "WeatherXML", key, QuotedValue(v));
    }
    for (int i = 0; i < int(std::size(kUploadKeys)); ++i) {
        const QString key = QLatin1String(kUploadKeys[i]);
        const QString v = Posted(ctx, kUploadKeys[i]);
        if (i == 1 && v.isEmpty())
            continue; // an empty box keeps the stored password
        // The upload boxes show an empty text for a missing key, so an empty string is what the
        // posted value is compared with.
        if (missingAsShown("WeatherUnderground", key, v, QString()))
            continue;
        save(forecast, "WeatherUnderground", key, QuotedValue(v));
    }
    // Both files are written before InitINIVariables loads the settings again; moved earlier, it
    // would pick up the old values. CreateEnvironment comes last, so that it runs with the
    // settings just loaded.
    SaveSettings(ctx, kIniForecast, forecast);
    SaveSettings(ctx, kIniProduct, main);
    ShowAnswer(ctx, QStringLiteral("Saved"));
    InitINIVariables(ctx);
    CreateEnvironment(ctx);
}

} // namespace

// Stands outside the unnamed namespace, which is closed before it and reopened after it, so the
// function can be called from other source files too.
QString SiteLocationNote(PluginContext &ctx)
{
    // Gives "(not set)" for a blank value; otherwise the value is trimmed and passed through
    // HtmlText before it joins the markup.
    const auto shown = [](const QString &v) {
        return v.trimmed().isEmpty() ? QStringLiteral("(not set)") : HtmlText(v.trimmed());
    };
    // The coordinates are the ones loaded in ctx.settings, not read afresh from a file. Longitude
    // counts westward as positive, the reverse of the usual map convention, which is why the note
    // spells out an example for each sign.
    return QStringLiteral("Site location (Config/settings.ini): Latitude&nbsp;") + shown(ctx.settings.Latitude)
           + QStringLiteral(", Longitude&nbsp;") + shown(ctx.settings.Longitude)
           + QStringLiteral("&nbsp;<small>(Longitude in degrees West; a minus sign means East: 13.4 is 13.4&deg;&nbsp;W, "
                            "-13.4 is 13.4&deg;&nbsp;E)</small>");
}

namespace {

// "Get Forecast Now": one step of the weather fetch at once, answered on
// the page. Without a source chosen the fetch would do nothing: say so.
void getForecastNow(PluginContext &ctx)
{
    // Tests the loaded settings, not the radio button posted with this request. A source that was
    // picked but not yet saved still gets the refusal.
    if (!ctx.settings.UseWeatherXMLFile && !ctx.settings.UseWeatherXMLSite) {
        ShowRefusal(ctx, QStringLiteral("Forecast not requested: \"Do not Get Forecast Data\" is chosen"));
        return;
    }
    // If this throws, the catch in AcceptForecastUIChanges takes over, and neither the log line
    // nor the answer below claims that a forecast was requested.
    RequireService(ctx.services.weather, "WeatherServices").GetWeather();
    LogMessage(ctx, kLogSource, QStringLiteral("Forecast requested from the forecast setup page"));
    ShowAnswer(ctx, QStringLiteral("Forecast requested"));
}

} // namespace

// Handles a posted form according to the button that sent it. A browser posts only the pressed
// submit button, so normally one of the two names is present; with neither, nothing happens.
void AcceptForecastUIChanges(PluginContext &ctx)
{
    try {
        if (!Posted(ctx, "GetForecast").isEmpty()) {
            getForecastNow(ctx);
        } else if (!Posted(ctx, "UpdateButton").isEmpty()) {
            saveFields(ctx);
        }
    } catch (const std::exception &e) {
        // The error is logged and goes no further, so the page can still be drawn. Settings
        // already written before the error stay written, as nothing is rolled back.
        LogMessage(ctx, kLogSource, QStringLiteral("AcceptForecastUIChanges"), e);
    }
}

QString ForecastUIASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, forecastPage());
}

// Hands ForecastUIASP over as the function that builds the body, together with the page
// description that names the save handler.
QString ForecastUIPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, forecastPage(), ForecastUIASP);
}
