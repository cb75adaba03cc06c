#pragma once
// How a Thermostat member hands a failure on: same error number and
// description, the source text extended by the member's tag, for example
// "Vorlanta (Thermostat.UpperLimitSettings.Let)". A failure that already
// carries a tag (from a member called inside) keeps it and gains the next.

#include "control/thermostat.h"
#include "core/logging.h"

#include <exception>

inline ThermostatError thermostatRetagged(const std::exception &e, const char *member, const char *kind)
{
    const auto *tagged = dynamic_cast<const ThermostatError *>(&e);
    const QString source = tagged ? tagged->source() : QString::fromLatin1(kLogSource);
    return ThermostatError(ErrorNumber(e), ErrorDescription(e),
                           QStringLiteral("%1 (Thermostat.%2.%3)")
                               .arg(source, QLatin1String(member), QLatin1String(kind)));
}

// Runs f, retagging any failure for the member `member` ("Let"/"Get").
template<typename F>
auto thermostatTagged(const char *member, const char *kind, F &&f) -> decltype(f())
{
    try {
        return f();
    } catch (const std::exception &e) {
        throw thermostatRetagged(e, member, kind);
    }
}
