#pragma once
// Reading the national weather service's two documents: the day-by-day
// forecast (a "product" with daily temperature series and icon links) and
// the current observation ("current_observation"). Pure functions from text
// to records; nothing here touches the snapshot until Apply* is called.
//
// Replies arrive in more than one dress: the forecast may come as the bare
// forecast document or wrapped, escaped, inside a SOAP envelope; both read
// the same. A value marked nil (xsi:nil="true") counts as absent.

#include "weather/weathersnapshot.h"

#include <QString>
#include <optional>

struct NwsForecast
{
    std::optional<QString> LastUpdateText;  // creation date, local time
    std::optional<qint16> FirstDayWeekday;
    std::optional<DayList> DayHighs;        // whole °F; "" for a day without a value
    std::optional<DayList> DayLows;
    std::optional<DayList> DayIcons;        // icon numbers
};

struct NwsObservation
{
    std::optional<QString> CurrentTemperature;
    std::optional<QString> CurrentFeelsLike;
    std::optional<QString> CurrentHumidity;
    std::optional<QString> CurrentWindSpeed;
    std::optional<QString> CurrentWindDirection;
    std::optional<QString> CurrentBarometer;
    std::optional<QString> CurrentVisibility;
    std::optional<QString> CurrentIconNumber;
};

struct NwsDocument
{
    enum class Kind { NotXml, Forecast, Observation, Other };
    Kind kind = Kind::NotXml;
    NwsForecast forecast;       // what was read before any error
    NwsObservation observation;
    // A forecast document that could not be read to its end: what was
    // missing. Empty when the reading completed.
    QString error;
};

NwsDocument ReadNwsDocument(const QString &text);

// Why an answer of the service is not one of its two documents ("not a
// forecast document": an HTML page, a half document, an error reply); ""
// when it is one. For HttpFetch::setAnswerCheck.
QString WeatherDocumentFailure(const QByteArray &body, const QString &contentType);

// Writes what the record holds; fields it lacks keep their values. A
// forecast's day list replaces the snapshot's list whole.
void ApplyForecast(WeatherSnapshot &snapshot, const NwsForecast &forecast);
// An observation also clears the UV index: the service reports none, and a
// value not received is stored as NULL and shown as nothing, never as 0.
void ApplyObservation(WeatherSnapshot &snapshot, const NwsObservation &observation);

// The 16-point compass name of a bearing in degrees ("Var" outside the
// circle); a text that is not a number is returned unchanged.
QString CompassNameOfBearing(const QString &bearing);
