#pragma once
// The personal weather-station upload: one GET request per periodic database
// row, built from the fresh readings of the configured weather devices. The
// service says "success" when it took the upload; any other answer is a
// failure (WUAnswerFailure), counted and logged as every failed fetch.
//
// The address carries the station password, so neither it nor the password
// is ever logged; a failure logs only the procedure's name. Every value is
// form-encoded (blank "+", anything but letters, digits and "-_.~" as %XX):
// an identifier, password or device text with "&", "=" or "#" in it would
// otherwise change or cut the query. A time stamp "2024-01-16 00:30:05"
// thus reads "2024-01-16+00%3A30%3A05", as the service documents it.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "settings/settingsvars.h"

struct PluginContext;

// The service's path, on the site of the setting UploadSite; the query
// follows.
inline constexpr char kWUUploadPath[] = "/weatherstation/updateweatherstation.php";

struct WUReading
{
    QString name;  // query name as the upload protocol spells it
    QString value; // number text in the service's units
};

// Unit settings that decide the conversions.
struct WUUnits
{
    qint16 metricWind = 0; // 0 mph, 1 km/h, 2 knots
    bool metricTemp = false;
    bool metricRain = false;
    bool metricBaro = false;
};

// Application/x-www-form-urlencoded form of a text (UTF-8).
QString FormEncode(const QString &text);

// "yyyy-MM-dd hh:mm:ss" of local time plus `hoursToUtc` (read as a number,
// rounded to whole hours halves to even; no number counts as 0).
QString WUTimeStamp(const QDateTime &localNow, const QString &hoursToUtc);

// The value of upload item `index` (3..14) in the service's units: mph,
// degrees Fahrenheit, inches. Throws VbError when a conversion applies and
// the value is no number.
QString WUConvert(int index, const QString &value, const WUUnits &units);

// The whole request address on `site` (scheme, host, path prefix). Pure.
QString WeatherStationUpload(const QString &stationId, const QString &password, const QString &dateUtc,
                             const QList<WUReading> &readings,
                             const QString &site = QString::fromLatin1(DefaultUploadSite));

// The text of an answer, in the charset it really has: valid UTF-8 with
// letters beyond ASCII is read as UTF-8 whatever its label says, anything
// else as labelled (WebText).
QString WUAnswerText(const QByteArray &body, const QString &contentType);

// Why an answer to an upload is not the service's taking of it: "" for
// the text "success" (blanks and line ends around it allowed), else the
// reason: an empty answer, an HTML page (a proxy's error page, even with
// status 200) with the words it shows, or the service's own message (its
// first line), whatever content type it came with. The words are at most
// 120 characters, with every run of 5 characters of each of `secrets` (the
// station password, the proxy's sign-in: ProxySecrets) in any form it may
// be quoted in, and the query of a request address quoted with its
// password item, shown as "***" (MaskSecret).
QString WUAnswerFailure(const QByteArray &body, const QString &contentType, const QStringList &secrets);

// The words of any answer (a page's text, else its first line), masked and
// cut as above: what a refusal other than 2xx says (a proxy's error page).
QString WUAnswerWords(const QByteArray &body, const QString &contentType, const QStringList &secrets);

// Builds the request from the devices read since the start and hands it to
// the sender hook; nothing goes out while the temperature device has no
// reading of this run.
void UploadWU(PluginContext &ctx);
