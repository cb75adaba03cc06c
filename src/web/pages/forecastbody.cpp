// The HTML body of the forecast page.
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/valueclasses.h"
#include "core/vbconvert.h"
#include "weather/forecastrow.h"
#include "weather/imageinfo.h"
#include "web/framework/hostwebfiles.h"
#include "web/pages/forecastpage.h"
#include "web/pages/weathertexts.h"
#include "web/trends/periods.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

// Builds the HTML body of the forecast page from the web forecast values, the local sensor values
// and the settings. AddForecastBody runs the add helpers in a fixed order, and all of them append
// to one FastString. The markup is shared out between them: a table or cell opened by one helper
// is often closed by a later one, so a helper cannot be moved or dropped alone. The page state
// brings in the local values and the missing-value mark, and takes back the radar size, the radar
// time and the barometer arrow.
QString clockText(const QDateTime &when)
{
    // The C locale keeps AM and PM in English whatever the server's language; an invalid time
    // gives an empty text, not an error.
    return when.isValid() ? QLocale::c().toString(when.time(), QStringLiteral("h:mm AP")) : QString();
}

// An icon text of the feed as the file name part of an image address.
QString iconSource(const QString &icon, const QString &suffix)
{
    // Percent encoding turns a slash or a space in the feed's text into plain ASCII such as %2F or
    // %20, so the icon stays one name inside its folder and the Latin-1 conversion loses nothing.
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(icon, "._-"));
    // A number is completed to a file name: icon "12" with suffix "_w" becomes "12_w.gif". Any
    // other text is taken as a whole file name, so it gets neither suffix nor extension.
    if (IsNumeric(icon))
        name += suffix + QStringLiteral(".gif");
    return HtmlText(name);
}

// An icon is shown only when the feed named one: a page without a feed
// shows nothing rather than a broken image of the folder itself.
bool haveWeatherImage(const QString &icon)
{
    return !icon.trimmed().isEmpty();
}

// A value with its unit; an empty value stays empty, not a lone unit.
QString withUnit(const QString &value, const QString &unit)
{
    return value.trimmed().isEmpty() ? QString() : HtmlText(value) + unit;
}

bool webAddress(const QString &url)
{
    const QUrl u(url);
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        && !u.host().isEmpty();
}

// Writes the two clock times, the form for choosing another time, and the city. The form sends
// Update and UpdateTime back, which FormatForecastScreen reads; renaming a field here breaks the
// choice there.
void addTimes(PluginContext &ctx, ForecastPageState &state, const ForecastWebValues &web, FastString &out)
{
    const QString small = QStringLiteral("<small><b>");
    const QString endSmall = QStringLiteral("</b></small>");
    // The layout tables of the page wrap their cells on a phone (class
    // "wrapcells", host/api/pagehead.h).
    out.Add(QStringLiteral("<Table class='wrapcells'><TR><TD><table><tr><td align='left'>") + small + QStringLiteral("Web:") + endSmall
            + QStringLiteral("</td><td align = 'left'>") + small + clockText(ctx.weather.LastForecastSample) + endSmall
            + QStringLiteral("</td></tr><tr><td align='left'>") + small + QStringLiteral("Loc:") + endSmall
            + QStringLiteral("</td><td align='left'>") + small + clockText(ctx.now()) + endSmall
            + QStringLiteral("</td></tr></table><hr></TD>"));
    // The form names the page: its GET replaces the query of the address
    // (the link bar's "?Page=weather" included).
    QString date, hour;
    // Without a row that has a valid update time both texts stay empty, and the input box then
    // holds a single space.
    if (state.LastUpdate.isValid()) {
        date = trends::ShortDateText(ctx.trends.locale, state.LastUpdate.date());
        // Only the hour is printed, so half an hour is added first to round to the nearest one:
        // 14:40 becomes 15:10 and shows "3 PM", while 14:20 becomes 14:50 and shows "2 PM".
        hour = QLocale::c().toString(state.LastUpdate.addSecs(30 * 60).time(), QStringLiteral("h AP"));
    }
    out.Add(QStringLiteral("<TD><form name='Forecast'><input type='hidden' name='Page' value='weather'>"
                           " &nbsp;&nbsp;View for &nbsp;<input type ='text' size = '15' value = '")
            + HtmlText(date + QLatin1Char(' ') + hour) + QStringLiteral("' name='UpdateTime'>")
            + QStringLiteral("<input type ='submit' name='Update' value='Select'></form></TD>"));
    const bool touch = ctx.web.gTouchscreenClient;
    out.Add(QStringLiteral("<TD>&nbsp;"));
    if (!touch)
        out.Add(QStringLiteral("&nbsp;&nbsp;"));
    // rowRead is also set for an empty forecast table, so the city appears there too. It stays out
    // when the table had to be made or the read failed.
    if (web.rowRead && !ctx.settings.City.isEmpty())
        out.Add(HtmlText(ctx.settings.City));
    if (!touch)
        out.Add(QStringLiteral("<br>&nbsp;"));
    out.Add(QStringLiteral("</TD></Table>"));
}

// Writes the current web temperature and icon, and below them the local temperature. The last line
// opens a cell that stays open for addValues, which fills and closes it.
void addConditions(PluginContext &ctx, ForecastPageState &state, const ForecastWebValues &web, FastString &out,
                   const QString &fontSize, const QString &unit)
{
    const SettingsVars &s = ctx.settings;
    out.Add(QStringLiteral("<table class='wrapcells' cellpadding='2' cellspacing='0' border='0'><tr><td valign='top'><table><tr>"
                           "<td><img src='/images/weather/current_cond.gif' align='middle' alt='Current Conditions'></td>"));
    out.Add(QStringLiteral("<td valign='middle' align='left'><b><font size='") + fontSize
            + QStringLiteral("' face='Arial' color='") + HtmlText(s.ForecastHighColor) + QStringLiteral("'>")
            + withUnit(web.temperature, unit) + QStringLiteral("</font></b></td>"));
    // The icon cell spans two rows, so it also stands beside the local temperature row that may
    // follow.
    out.Add(QStringLiteral("<td rowspan='2'></font> ")
            + (haveWeatherImage(web.icon)
                   ? QStringLiteral("<img src='/images/weather/") + iconSource(web.icon, web.iconSuffix)
                         + QStringLiteral("' align='center'>")
                   : QString())
            + QStringLiteral("</td>"));
    // The local row exists only where a temperature device is configured. With a device but no
    // reading, withUnit leaves its value blank.
    if (!s.LocalTemperatureDevice.isEmpty()) {
        out.Add(QStringLiteral("</tr><tr><td><img src='/images/weather/local_cond.gif' align='top' alt='Local Conditions'></td>"
                               "<td align = 'left' valign='top'><b><font size='")
                + fontSize + QStringLiteral("' face='Arial' color='") + HtmlText(s.ForecastLowColor)
                + QStringLiteral("'>") + withUnit(state.LocalConditions.temperature, unit)
                + QStringLiteral("</font></b></td>"));
    }
    out.Add(QStringLiteral("</tr></table></td><td>"));
}

// Returns the image tag of the barometer trend arrow and records its height and picture in the
// state. A zero trend gives no arrow and leaves those two state fields as they were.
QString trendArrow(PluginContext &ctx, ForecastPageState &state)
{
    const float trend = ctx.sensors.BaroTrend;
    if (trend == 0)
        return QString();
    // The height grows with the trend in either direction, up to 10 pixels. With a sensitivity of
    // 20, a trend of -0.25 gives a down arrow 5 high, and a trend of 1 gives 20, cut to 10. The
    // fraction is dropped when the height is printed.
    state.BaroArrowHeight = std::min(10.0f, std::fabs(ctx.settings.BarometerSensitivity * trend));
    state.BaroArrowImage = trend > 0 ? QStringLiteral("/images/weather/ArrowUp.gif")
                                     : QStringLiteral("/images/weather/ArrowDown.gif");
    return QStringLiteral("<img src='") + state.BaroArrowImage + QStringLiteral("' width='10' height='")
        + QString::number(int(state.BaroArrowHeight)) + QStringLiteral("'>");
}

// Writes wind, humidity, barometer, UV and more in one of two layouts. Units here are labels only:
// no value is converted, so the settings must match what the values already hold.
void addValues(PluginContext &ctx, ForecastPageState &state, const ForecastWebValues &web, FastString &out)
{
    const SettingsVars &s = ctx.settings;
    // The counts tell which local sensors exist, indexed by sensor type. They decide between a
    // local value and the missing-value mark, whatever the local text itself holds.
    const auto &count = ctx.sensors.SensorTypeCount;
    const LocalConditionsRecord &local = state.LocalConditions;
    // The mark is ready HTML, so it is added as it is; passed through HtmlText its tag would show
    // up as text. FormatForecastScreen sets it before the body is built.
    const QString &mark = state.MissingValueMark;
    // Local texts hold the grey dot themselves where there is no device.
    auto localText = [&](const QString &text) { return text == mark ? text : HtmlText(text); };
    // When this setting is on, the table with a web line and a local line is written. When it is
    // off, the short text with web values alone is written, and no local value or trend arrow
    // appears.
    if (s.showOnlyWebData) {
        const QString width = ctx.web.gTouchscreenClient ? QStringLiteral("350") : QStringLiteral("400");
        out.Add(QStringLiteral("<Table width = ") + width + QStringLiteral(" border=1><tr><td><Table width = ") + width
                + QStringLiteral("><small><tr><td>&nbsp;<br>Web<br>Loc</td>"));
        // Any value other than 1 or 2 is labelled mph.
        const QString wind = s.metricWind == 1 ? QStringLiteral("(km/h)")
            : s.metricWind == 2               ? QStringLiteral("(knots)")
                                              : QStringLiteral("(mph)");
        out.Add(QStringLiteral("<td>Wind") + wind + QStringLiteral("<br><b>") + HtmlText(web.windDirection)
                + QLatin1Char(' ') + HtmlText(web.windSpeed) + QStringLiteral("<br>"));
        if (count[1] > 0)
            out.Add(HtmlText(local.windDirection) + QLatin1Char(' '));
        if (count[2] > 0)
            out.Add(HtmlText(local.windSpeed));
        // The mark stands for the whole wind cell, so it appears only when none of the three wind
        // counts is above zero. A sensor counted only in count[3] leaves the local line empty.
        if (count[1] + count[2] + count[3] == 0)
            out.Add(mark);
        out.Add(QStringLiteral("</b></td><td>Hum(%)<br><b>") + HtmlText(web.humidity) + QStringLiteral("<br>")
                + (count[6] < 1 ? mark : localText(local.humidity)));
        out.Add(QStringLiteral("</b></td><td>Baro") + (s.metricBaro ? QStringLiteral("(mbar)") : QStringLiteral("(inHg)"))
                + QStringLiteral("<br><b>") + HtmlText(web.barometer) + QStringLiteral("<br>"));
        // The arrow belongs to the second branch of the choice: without a local barometer the mark
        // stands alone and trendArrow is not called.
        out.Add(count[8] < 1 ? mark : HtmlText(local.barometer) + trendArrow(ctx, state));
        out.Add(QStringLiteral("</b></td><td>UV/Rain")
                + (s.metricRain ? QStringLiteral("(mm,mm/day)") : QStringLiteral("(in,in/day)"))
                + QStringLiteral("<br><b>") + HtmlText(web.uv) + QStringLiteral("<br>"));
        // The rain rate depends on the rain total. With count[4] at 0 the mark is shown even if
        // count[5] is above 0; with both present the cell reads total, semicolon, rate.
        if (count[4] < 1) {
            out.Add(mark);
        } else {
            out.Add(HtmlText(local.rainToday));
            if (count[5] > 0 && !local.rainRate.isEmpty())
                out.Add(QStringLiteral("; ") + HtmlText(local.rainRate));
        }
        out.Add(QStringLiteral("</td></small></tr></table></td></tr></table>"));
    } else {
        out.Add(QStringLiteral("Wind:<b>") + HtmlText(web.windDirection) + QLatin1Char(' ') + HtmlText(web.windSpeed)
                + QStringLiteral("</b> Baro:<b>") + HtmlText(web.barometer) + QStringLiteral("</b> Hum:<b>")
                + HtmlText(web.humidity) + QStringLiteral("%</b><hr> Real Feel:<b>") + HtmlText(web.realFeel)
                + QStringLiteral("</b>  Visibility:<b>") + HtmlText(web.visibility) + QStringLiteral("</b> UV:<b>")
                + HtmlText(web.uv) + QStringLiteral("</b>"));
    }
    // Closes the cell and table left open by addConditions and opens the ones in which addRadar
    // and addDays write.
    out.Add(QStringLiteral("</td></tr></table><table class='wrapcells'><tr><td>"));
}

// Measures the radar image once and keeps the result in the page state. While RadarImageChecked is
// set, later visits reuse those sizes, so whatever replaces the image with one of another size
// must clear the flag.
void measureRadar(PluginContext &ctx, ForecastPageState &state, const QString &path)
{
    if (ctx.settings.RadarImageChecked)
        return;
    // Set before the read, so an image that cannot be measured is not tried again on each visit.
    ctx.settings.RadarImageChecked = true;
    ImageInfo info(ctx);
    info.ReadImageInfo(path);
    RadarImageSizeRecord &size = state.RadarImageSize;
    // Clamped before the cast, because a width beyond 32767 would not fit in qint16 and could turn
    // negative.
    size.width = qint16(std::clamp(info.Width(), 0, 32767));
    size.height = qint16(std::clamp(info.Height(), 0, 32767));
    // The ratios compare the image with a box 245 wide and 166 high; addRadar uses the larger one
    // to choose the side to limit.
    size.heightRatio = float(size.height) / 166.0f;
    size.widthRatio = float(size.width) / 245.0f;
    if (ctx.settings.DebugLog)
        LogMessage(ctx, QStringLiteral("Vorlanta Debug"),
                   QStringLiteral("Weather image size is %1x%2").arg(size.width).arg(size.height));
}

// Shows the saved radar image with its time and, where an address allows it, a link. It adds
// nothing when the address yields no file name or the file is not there.
void addRadar(PluginContext &ctx, ForecastPageState &state, FastString &out)
{
    const SettingsVars &s = ctx.settings;
    const QString name = RadarImageFileName(s.RadarURL);
    if (name.isEmpty())
        return;
    // The same folder is reached in two ways: here as a path on disk below HTML, and in the image
    // tag as /Images/Weather/. Both must change together.
    const QString path = ctx.hs->GetAppPath() + QStringLiteral("/HTML/Images/Weather/") + name;
    const QFileInfo file(path);
    if (!file.isFile())
        return; // not downloaded (yet): no broken image
    // The time shown is the file's last change on disk, not a time from the image or the forecast
    // row.
    state.RadarSavedText = GeneralDate(file.lastModified());
    out.Add(QStringLiteral("<small>Radar saved ") + HtmlText(state.RadarSavedText) + QStringLiteral("<br>"));
    // The link prefers the large radar address and falls back to that of the image itself.
    const QString target = s.BigRadarURL.isEmpty() ? s.RadarURL : s.BigRadarURL;
    const bool link = webAddress(target);
    if (link)
        out.Add(QStringLiteral("<a href='") + HtmlText(target) + QStringLiteral("' target='_blank'>"));
    // The quote of src is left open here. Each of the size texts below begins with the closing
    // quote, so one of them must be added in every case, even when no size is given.
    out.Add(QStringLiteral("<img src='/Images/Weather/")
            + HtmlText(QString::fromLatin1(QUrl::toPercentEncoding(name, "._-"))));
    // Must run before the sizes are used; on a first visit they have not been measured yet.
    measureRadar(ctx, state, path);
    const RadarImageSizeRecord &size = state.RadarImageSize;
    // A touchscreen gets the side that overshoots the box more. An image of 490 by 249 has ratios
    // 2.0 and 1.5, so its width is set to 245 and the browser scales the height. Equal ratios,
    // also those of an unmeasured image, set the height. Other clients only have widths above 320
    // cut down.
    if (ctx.web.gTouchscreenClient)
        out.Add(size.widthRatio > size.heightRatio && size.width > 0 ? QStringLiteral("' width = '245'>")
                                                                      : QStringLiteral("' height = '166'>"));
    else
        out.Add(size.width > 320 ? QStringLiteral("' width='320'>") : QStringLiteral("'>"));
    if (link)
        out.Add(QStringLiteral("</a>"));
}

// Writes the five forecast days with their icons, then the rows of highs and lows. Column i of
// each row belongs to the same day i.
void addDays(PluginContext &ctx, const ForecastWebValues &web, FastString &out)
{
    const SettingsVars &s = ctx.settings;
    out.Add(QStringLiteral("</td><td><table cellpadding='4' cellspacing='0' border='0'>"
                           "<tr><td valign='top' align='center'><img src='/images/weather/fore.gif' alt='5 Day Forecast'></td><td>"));
    for (int i = 0; i < 5; ++i) {
        // Day i is entry i of the list and its icon is entry 10 + i, so the third day uses entries
        // 2 and 12. The index is checked here because at() must not go past the end.
        const QString day = i < web.forecast.size() ? WeekdayText(web.forecast.at(i)) : QString();
        // value() returns an empty text for a short list, and the day then shows no icon.
        const QString icon = web.forecast.value(10 + i);
        out.Add(day + QStringLiteral("<br>")
                + (haveWeatherImage(icon)
                       ? QStringLiteral("<img src=\"/images/weather/") + iconSource(icon, web.iconSuffix) + QStringLiteral("\">")
                       : QString())
                + (i < 4 ? QStringLiteral("</td><td>") : QString()));
    }
    out.Add(QStringLiteral("</td></tr></td><td colspan='6'><hr></td></tr>"));
    // The first cell is already open when this is called and the last is closed by the caller, so
    // a cell break is added only before the second to fifth values. A missing temperature leaves
    // its cell blank, keeping later days in their columns.
    auto cells = [&](const std::array<QString, 5> &values, const QString &colour) {
        const QString open = QStringLiteral("<font face=\"Arial\" size=\"3\" color='") + HtmlText(colour)
            + QStringLiteral("'>");
        QString text = open;
        for (int i = 0; i < 5; ++i) {
            if (i > 0)
                text += QStringLiteral("</font></td><td>") + open;
            text += withUnit(values[i], QStringLiteral("&#176;"));
        }
        return text + QStringLiteral("</font>");
    };
    out.Add(QStringLiteral("</td><td><b><font face='Arial' size='3' color='#1340D1'>High:&nbsp;&nbsp;</font></b></td><td>")
            + cells(web.highs, s.ForecastHighColor) + QStringLiteral("</td></tr><tr><td colspan=\"6\"><hr></td></tr>"));
    out.Add(QStringLiteral("<tr><td><b><font face=\"Arial\" size=\"3\" color='#1340D1'>Low:&nbsp;&nbsp;</font></b></td><td>")
            + cells(web.lows, s.ForecastLowColor) + QStringLiteral("</td></tr></table></td></table>"));
}

// The credits are dropped on touchscreens and when the setting excludes them.
void addCredits(PluginContext &ctx, FastString &out)
{
    if (ctx.web.gTouchscreenClient || ctx.settings.excludeCredits)
        return;
    out.Add(QStringLiteral("<hr><table width=600><tr><td><div align='left'><small>"
                           "Page design after the Vorlanta trends pages<br>"
                           "<a href='/Temperature.asp?Page=help' target='_blank'>Help and credits</a>"
                           "</small></div></td><td><div align='right'><small>"
                           "Weather data from the configured weather service and the local sensors<br>"
                           "Vorlanta sensor service"
                           "</small></div></td></tr></table>"));
}

} // namespace

// Appends the whole body to a page whose header is already in out. The local conditions and the
// missing-value mark must be in the state before the call.
void AddForecastBody(PluginContext &ctx, ForecastPageState &state, const ForecastWebValues &web, FastString &out)
{
    const QString fontSize = ctx.web.gTouchscreenClient ? QStringLiteral("8") : QStringLiteral("3");
    // The unit is only the label of the current temperatures; the values are shown as stored.
    const QString unit = ctx.settings.MetricForecast ? QStringLiteral("&#176;C") : QStringLiteral("&#176;F");
    // Without collection nothing new comes (and without a stored row every
    // forecast value is empty): say why first, on every visit.
    if (!ctx.settings.UseForecast)
        out.Add(QStringLiteral("<p class='answer'><b>") + HtmlText(ForecastOffText()) + QStringLiteral("</b></p>"));
    addTimes(ctx, state, web, out);
    addConditions(ctx, state, web, out, fontSize, unit);
    addValues(ctx, state, web, out);
    addRadar(ctx, state, out);
    addDays(ctx, web, out);
    addCredits(ctx, out);
    // Closes the cell, table, center and div that addHeader in forecastpage.cpp opened.
    out.Add(QStringLiteral("</td></tr></table></center></div>"));
}
