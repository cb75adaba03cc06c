#include "sensors/sensorlocal.h"

#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <array>

namespace sensorlocal {

namespace {

// Per type: the key letter and the decimals of the smoothing. Wattage and
// lightning (31..34) have no decimals of their own; they take 2, like the
// totals the counter routines show for them.
struct TypeRow
{
    const char *letter;
    int decimals;
};

constexpr std::array<TypeRow, 35> kTypes{{
    {"", 1},  {"D", 0}, {"W", 1}, {"G", 1}, {"R", 2}, {"E", 2}, {"H", 0}, {"F", 1}, {"B", 2},
    {"K", 2}, {"_", 0}, {"S", 0}, {"Y", 0}, {"I", 0}, {"M", 0}, {"U", 0}, {"X", 0}, {"Z", 0},
    {"P", 0}, {"Q", 0}, {"V", 2}, {"A", 2}, {"J", 0}, {"1", 2}, {"2", 0}, {"3", 0}, {"4", 2},
    {"5", 1}, {"6", 0}, {"N", 0}, {"C", 1}, {"7", 2}, {"8", 2}, {"L", 2}, {"9", 2},
}};

} // namespace

QString TypeLetter(int sensorType)
{
    if (sensorType < 0 || sensorType >= int(kTypes.size()))
        return QString();
    return QString::fromLatin1(kTypes[size_t(sensorType)].letter);
}

int TypeDecimals(int sensorType)
{
    if (sensorType < 0 || sensorType >= int(kTypes.size()))
        return 0;
    return kTypes[size_t(sensorType)].decimals;
}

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
