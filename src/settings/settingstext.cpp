/*
 * Strips every double quote from a stored settings text, so that a quoted number still parses as a
 * number.
 */
#include "settings/settingstext.h"

#include "core/vbconvert.h"

namespace settingstext {

QString removeQuotes(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('"'));
    return t;
}

} // namespace settingstext

float ParseSingle(const QString &text, float fallback)
{
    const QString t = settingstext::removeQuotes(text);
    return IsNumeric(t) ? CSng(t) : fallback;
}
