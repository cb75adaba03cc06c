/*
 * Carries out the load one key at a time, so a bad setting costs its own variable and nothing
 * else. For each key, readRow takes the text from the host, swaps a refused text for its
 * substitute, converts it by the row's rule, fits a number to its member's type and range, and
 * only then stores it in SettingsVars. A step that throws is caught by the guard around the key in
 * readRows. The remaining methods are thin ways to the host, the log and the neighbouring
 * services, shared by the other steps of the load.
 */
#include "settings/loadrun.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "core/services.h"
#include "core/services/serialservices.h"
#include "settings/initinivariables.h"
#include "settings/settingsreading.h"
#include "settings/settingstext.h"
#include "core/services/weatherservices.h"

#include <cmath>
#include <stdexcept>
#include <variant>

using namespace settingskeys;
using settingstext::removeQuotes;

namespace {

// What a reading rule gives before it is stored in its member.
using Converted = std::variant<QString, bool, double, QStringList>;

} // namespace

LoadRun::LoadRun(PluginContext &context)
    : ctx(context), vars(context.settings), hs(*context.hs)
{
}

void LoadRun::logFailure(const std::exception &e, int statement)
{
    LogMessage(ctx, kLogSource,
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
    LogMessage(ctx, QString::fromLatin1(kDebugSource), text);
}

int LoadRun::deviceExists(const QString &code)
{
    return hsDeviceExists(ctx, code);
}

SerialServices &LoadRun::serial()
{
    return RequireService(ctx.services.serial, "SerialServices");
}

WeatherServices &LoadRun::weather()
{
    return RequireService(ctx.services.weather, "WeatherServices");
}

PluginServices &LoadRun::plugin()
{
    return RequireService(ctx.services.plugin, "PluginServices");
}

OneWireServices &LoadRun::onewire()
{
    return RequireService(ctx.services.onewire, "OneWireServices");
}

// Numbers each key, not each row: with a base of 100, a first row of three keys takes statements
// 101 to 103 and the next row starts at 104. A failed key still uses up its number, so the numbers
// in the log don't shift.
void LoadRun::readRows(Group group, int statementBase)
{
    int statement = statementBase;
    for (const KeyRow &row : rows(group))
        for (int i = 0; i < row.count; ++i)
            guard(++statement, [&] { readRow(row, i); });
}

namespace {

// Number rules are settled first and never reach the switch. The boolean rules, RawText and
// RawIsOne work on the text with its quotes, so a quoted 1 is not RawIsOne's 1; the others see it
// unquoted.
Converted convert(LoadRun &run, const KeyRow &row, const QString &raw)
{
    if (isNumberRule(row)) {
        const std::optional<double> n = ruleNumber(row, raw);
        if (!n) // a strict number that is no number: the variable keeps its value
            throw VbError(VbError::TypeMismatch);
        return *n;
    }
    const QString t = removeQuotes(raw);
    switch (row.rule) {
    case Rule::Text: return t;
    case Rule::RawText: return raw;
    case Rule::TextUpper: return t.toUpper();
    case Rule::TextNoBlanks: return QString(t).remove(QLatin1Char(' '));
    case Rule::TextDotIfEmpty: return t.isEmpty() ? QStringLiteral(".") : t;
    case Rule::NumericTextOr: return IsNumeric(t) ? t : QString::fromLatin1(row.def);
    case Rule::Boolean: return IniBoolean(raw);
    case Rule::BooleanNegated: return !IniBoolean(raw);
    case Rule::RawIsOne: return raw == QLatin1String("1");
    case Rule::List: return t.split(QLatin1Char(','));
    case Rule::HexColorText: return QString::number(FromHex(run.ctx, t));
    default: break;
    }
    throw std::logic_error("unknown reading rule");
}

// The member's type picks the branch, and std::get throws when the rule gave another kind of
// value, so a row whose rule and member disagree is logged as a failure and changes nothing.
void store(SettingsVars &vars, const KeyRow &row, int index, const Converted &c)
{
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), std::monostate>) {
                throw std::logic_error("a key the load reads in code");
            } else {
                using M = std::remove_reference_t<decltype(vars.*member)>;
                M &target = vars.*member;
                if constexpr (std::is_same_v<M, QString> || std::is_same_v<M, bool>) {
                    target = std::get<M>(c);
                } else if constexpr (std::is_same_v<M, QStringList>) {
                    // With several keys, each fills its own element and the list first grows to
                    // the full count, so any order of keys works. A single key replaces the whole
                    // list with its split text.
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
                    target = M(std::get<double>(c)); // already held as M (asHeld)
                }
            }
        },
        row.target);
}

} // namespace

void LoadRun::readRow(const KeyRow &row, int index)
{
    try {
        const QString section = QString::fromLatin1(row.section), key = keyName(row, index);
        QString raw = ini(row.file, section, key, QString::fromLatin1(row.def));
        // The stored text is logged before it is overwritten, since the log line quotes it. The
        // substitute then goes through the same conversion and range test.
        if (!runnable(row, raw)) {
            LogRefusedSetting(ctx, row, key, raw);
            raw = refusedRunsAs(row);
        }
        Converted c = convert(*this, row, raw);
        if (const double *n = std::get_if<double>(&c)) {
            // The range is tested on the value as the member will hold it, so what passes is
            // exactly what is stored. The replacement is not passed through asHeld again and must
            // already fit the member.
            double held = asHeld(row, *n);
            if (outside(row.range, held)) {
                LogReplacedSetting(ctx, row, key, raw, held);
                held = row.range.replacement;
            }
            c = held;
        }
        store(vars, row, index, c);
    } catch (const std::exception &) {
        if (!row.secret)
            throw;
        // Say which key failed, never what it held.
        throw std::runtime_error(std::string("the value of ") + row.key + " could not be read");
    }
}
