// Weather text formatters of the forecast page.
#include "web/pages/weathertexts.h"

#include "core/logging.h"
#include "core/vbconvert.h"
#include "weather/nwsxml.h"

#include <limits>

// Turns a wind direction and a forecast weekday number into display text, WindText testing the
// size of a number before the compass lookup gets it.
QString WindText(PluginContext &ctx, const QString &text)
{
    try {
        if (IsNumeric(text)) {
            // One step per 22.5 degrees: 270 gives 12. The index serves the range test alone; the
            // lookup gets the text.
            const double index = RoundHalfEven(double(CSng(text)) / 22.5);
            if (index < std::numeric_limits<qint16>::min() || index > std::numeric_limits<qint16>::max())
                throw VbError(VbError::Overflow, QStringLiteral("Overflow"));
        }
        return CompassNameOfBearing(text);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("WindText:"), e);
        return QString();
    }
}

QString WeekdayText(const QString &value)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};
    // Compared as text: "2" gives Mon, while "7" matches nothing here and falls through to Sat.
    for (int i = 0; i < 6; ++i) {
        if (value == QString::number(i + 1))
            return QString::fromLatin1(days[i]);
    }
    return QStringLiteral("Sat");
}

QString ForecastOffText()
{
    return QStringLiteral("Forecast is off: tick \"Collect forecast data at update interval of\" on the Interface Setup "
                          "page to collect it.");
}
