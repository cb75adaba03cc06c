#include "settings/loadrun.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "settings/settingstext.h"

#include <cmath>
#include <variant>

using namespace settingskeys;
using namespace settingstext;

namespace {

// What a reading rule gives before it is stored in its member.
using Converted = std::variant<QString, bool, double, QStringList>;

bool outside(const Range &r, double v)
{
    return (r.loExclusive ? v <= r.lo : v < r.lo) || v > r.hi;
}

double asNumber(const Converted &c)
{
    if (const double *d = std::get_if<double>(&c))
        return *d;
    throw ConversionError("type mismatch");
}

} // namespace

LoadRun::LoadRun(PluginContext &context)
    : ctx(context), vars(context.settings), hooks(context.settingsHooks), hs(*context.hs)
{
}

void LoadRun::logFailure(const std::exception &e, int statement)
{
    LogMessage(ctx, QStringLiteral("Vorlanta"),
               QStringLiteral("InitINIVariables sensorType=%1, index=%2").arg(lastType).arg(lastIndex), e,
               statement);
}

QString LoadRun::ini(IniFile file, const QString &section, const QString &key, const QString &def)
{
    return hs.GetIniSetting(section, key, def, fileName(file));
}

QString LoadRun::iniSection(IniFile file, const QString &section)
{
    return hs.GetIniSection(section, fileName(file));
}

bool LoadRun::debugOn() const
{
    return vars.DebugLog;
}

void LoadRun::writeDebug(const QString &text)
{
    LogMessage(ctx, QStringLiteral("Vorlanta Debug"), text);
}

int LoadRun::deviceExists(const QString &code)
{
    if (hooks.hsDeviceExists)
        return hooks.hsDeviceExists(code);
    try {
        return ctx.core.gHostV2 ? hs.DeviceExistsRef(code) : hs.DeviceExists(code);
    } catch (const platform::PlatformError &) {
        // A failing lookup counts as an existing device, as everywhere else.
        LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("hsDeviceExists ") + code);
        return 0;
    }
}

qint32 LoadRun::fromHexLogged(const QString &text)
{
    if (const auto v = fromHex(text))
        return *v;
    LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("FromHex: ") + text + QLatin1Char(' '));
    return 0;
}

void LoadRun::readRows(Group group, int statementBase)
{
    int statement = statementBase;
    for (const KeyRow &row : rows(group))
        for (int i = 0; i < row.count; ++i)
            guard(++statement, [&] { readRow(row, i); });
}

namespace {

Converted convert(LoadRun &run, const KeyRow &row, const QString &raw)
{
    const QString t = removeQuotes(raw);
    switch (row.rule) {
    case Rule::Text: return t;
    case Rule::RawText: return raw;
    case Rule::TextUpper: return t.toUpper();
    case Rule::TextNoBlanks: return QString(t).remove(QLatin1Char(' '));
    case Rule::TextDotIfEmpty: return t.isEmpty() ? QStringLiteral(".") : t;
    case Rule::NumericTextOr: return isNumeric(t) ? t : QString::fromLatin1(row.def);
    case Rule::Boolean: return IniBoolean(raw);
    case Rule::BooleanNegated: return !IniBoolean(raw);
    case Rule::RawIsOne: return raw == QLatin1String("1");
    case Rule::NumberOr: return isNumeric(t) ? numericValue(t) : row.fallback;
    case Rule::LeadingNumber: return leadingNumber(t);
    case Rule::LeadingNumberRaw: return leadingNumber(raw);
    case Rule::StrictNumber: return numericValue(t);
    case Rule::SingleOr: return isNumeric(t) ? numericValue(t) : row.fallback;
    case Rule::FloorOr: return isNumeric(t) ? std::floor(numericValue(t)) : row.fallback;
    case Rule::PercentOr: return isNumeric(t) ? double(toSingle(numericValue(t)) / 100.0f) : row.fallback;
    case Rule::WeightOr: {
        const double v = isNumeric(t) ? double(toSingle(numericValue(t))) : row.fallback;
        return v == 0 ? row.fallback : v;
    }
    case Rule::List: return t.split(QLatin1Char(','));
    case Rule::HexColorText: return QString::number(run.fromHexLogged(t));
    }
    throw ConversionError("unknown reading rule");
}

template <typename T>
T checkedNumber(const KeyRow &row, const Converted &c)
{
    double v = asNumber(c);
    if constexpr (std::is_same_v<T, qint16>)
        v = toInt16(v);
    else if constexpr (std::is_same_v<T, qint32>)
        v = toInt32(v);
    else
        v = toSingle(v);
    if (outside(row.range, v))
        v = row.range.replacement;
    return T(v);
}

void store(SettingsVars &vars, const KeyRow &row, int index, const Converted &c)
{
    std::visit(
        [&](auto member) {
            using M = std::remove_reference_t<decltype(vars.*member)>;
            M &target = vars.*member;
            if constexpr (std::is_same_v<M, QString> || std::is_same_v<M, bool>) {
                target = std::get<M>(c);
            } else if constexpr (std::is_same_v<M, QStringList>) {
                if (row.count > 1) {
                    if (target.size() < row.count)
                        target.resize(row.count);
                    target[index] = std::get<QString>(c);
                } else {
                    target = std::get<QStringList>(c);
                }
            } else if constexpr (std::is_same_v<M, QList<bool>>) {
                if (target.size() < row.count)
                    target.resize(row.count);
                target[index] = std::get<bool>(c);
            } else {
                target = checkedNumber<M>(row, c);
            }
        },
        row.target);
}

} // namespace

void LoadRun::readRow(const KeyRow &row, int index)
{
    try {
        const QString raw = ini(row.file, QString::fromLatin1(row.section), keyName(row, index),
                                QString::fromLatin1(row.def));
        store(vars, row, index, convert(*this, row, raw));
    } catch (const std::exception &) {
        if (!row.secret)
            throw;
        // Say which key failed, never what it held.
        throw ConversionError(std::string("the value of ") + row.key + " could not be read");
    }
}
