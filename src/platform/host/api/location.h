#pragma once
// The site's longitude as the host's settings.ini stores it: degrees West as
// a plain number (Springfield, Missouri is 93.4, as the forecast request has
// always sent it behind its minus sign), and a minus sign for degrees East
// (Berlin is -13.4). The stored text is read, never rewritten; every reader
// goes through these two functions, so the sun times and the forecast
// request agree.

#include <QString>
#include <optional>

namespace host {

// Degrees West of the stored text, negative for a site East of Greenwich;
// nullopt when it is no number.
inline std::optional<double> degreesWest(const QString &stored)
{
    bool ok = false;
    const double v = stored.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// The longitude as the forecast request counts it (degrees East, West
// negative): a western site's text behind a minus sign ("93.4" goes out as
// "-93.4"), an eastern site's text without its own ("-13.4" goes out as
// "13.4"). An empty setting gives "-", as the request always had it.
inline QString requestLongitudeText(const QString &stored)
{
    QString text = stored.trimmed();
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1).trimmed();
    if (text.startsWith(QLatin1Char('-')))
        return text.mid(1).trimmed();
    return QLatin1Char('-') + text;
}

} // namespace host
