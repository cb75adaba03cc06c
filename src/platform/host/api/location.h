#pragma once
// The site's longitude as the host's settings.ini stores it: degrees West,
// a positive number (Springfield, Missouri is 93.4), as the forecast request
// sends it behind its minus sign. A value stored with the signed
// convention's minus sign (-93.4) names the same western site; every reader
// goes through these two functions, so the sun times and the forecast
// request agree.

#include <QString>
#include <optional>

namespace host {

// Degrees West of the stored text; nullopt when it is no number.
inline std::optional<double> degreesWest(const QString &stored)
{
    bool ok = false;
    const double v = stored.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v < 0 ? -v : v;
}

// The stored text as the forecast request puts it behind its "-": trimmed,
// without a sign of its own.
inline QString westLongitudeText(const QString &stored)
{
    QString text = stored.trimmed();
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
        text = text.mid(1).trimmed();
    return text;
}

} // namespace host
