/*
 * Maps the configured decimal character to a point before Val parses the text, so "3,5" gives 3.5
 * under a comma setting.
 */
#include "sensors/sensorlocal.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"

namespace sensorlocal {

double NumberOf(const PluginContext &ctx, const QString &number)
{
    const QString &dec = ctx.settings.decimalCharacter;
    if (dec.size() != 1 || dec == QLatin1String("."))
        return Val(number);
    QString s = number;
    s.replace(dec.at(0), QLatin1Char('.'));
    return Val(s);
}

} // namespace sensorlocal
