// Dispatch of the full 1-Wire poll: device names, the table of actions and
// the repeat of a failed read.

#include "sensors/onewiredispatch.h"

#include "sensors/onewireoutputs.h"
#include "sensors/onewirereaders.h"
#include "sensors/registration.h"

#include <iterator>

namespace {

struct NamedAction
{
    const char *name;
    OneWireAction action;
};

// Every device name the poll knows. Names are compared exactly, as the
// library writes them.
constexpr NamedAction kActions[] = {
    {"DS1921", OneWireAction::Thermochron},
    {"DS1982", OneWireAction::None},
    {"DS1990A", OneWireAction::Button},
    {"DS2423", OneWireAction::Counter},
    {"DS18B20", OneWireAction::DS18B20},
    {"DS1822", OneWireAction::DS1822},
    {"DS1820", OneWireAction::DS1920},
    {"DS1920", OneWireAction::DS1920},
    {"DS2405", OneWireAction::SingleSwitch},
    {"DS2406", OneWireAction::DualSwitch},
    {"DS2413", OneWireAction::DualSwitch},
    {"DS2408", OneWireAction::EightChannel},
    {"DS2438", OneWireAction::DS2438},
    {"DS2450", OneWireAction::DS2450},
    {"DS2760", OneWireAction::DS2760},
};

struct ActionShape
{
    int channels; // reads per run
    bool repeat;  // a failed run is run once more
};

// Indexed by OneWireAction.
constexpr ActionShape kShapes[] = {
    {0, false}, // None
    {1, false}, // Button: finding it is the whole read
    {1, true},  // Thermochron
    {1, true},  // Counter
    {1, true},  // DS18B20
    {1, true},  // DS1822
    {1, true},  // DS1920
    {1, true},  // SingleSwitch
    {2, true},  // DualSwitch
    {1, true},  // EightChannel
    {1, true},  // DS2438
    {1, true},  // DS2450
    {1, true},  // DS2760
};
static_assert(std::size(kShapes) == size_t(OneWireAction::Count));

using PlainReader = bool (*)(PluginContext &, const QString &, const QString &);

OneWireRead plain(PlainReader reader)
{
    return [reader](PluginContext &ctx, const QString &address, const QString &port, int) {
        return reader(ctx, address, port);
    };
}

OneWireRoutines makeStandard()
{
    OneWireRoutines r;
    r[OneWireAction::Button] = [](PluginContext &ctx, const QString &address, const QString &port, int) {
        FindDevice(ctx, address, 11, port, 0); // registers the button and marks it seen
        return false;
    };
    r[OneWireAction::Thermochron] = plain(DS1921);
    r[OneWireAction::Counter] = plain(DS2423);
    r[OneWireAction::DS18B20] = plain(DS18B20);
    r[OneWireAction::DS1822] = plain(DS1822);
    r[OneWireAction::DS1920] = plain(DS1920);
    r[OneWireAction::SingleSwitch] = plain(DS2405);
    r[OneWireAction::DualSwitch] = [](PluginContext &ctx, const QString &address, const QString &port, int channel) {
        return DS2406(ctx, address, port, channel);
    };
    r[OneWireAction::EightChannel] = plain(DS2408Options);
    r[OneWireAction::DS2438] = plain(DS2438);
    r[OneWireAction::DS2450] = plain(DS2450);
    r[OneWireAction::DS2760] = plain(DS2760);
    r.output = [](PluginContext &ctx, const QString &dc, bool value, int retry) { DS2405Output(ctx, dc, value, retry); };
    return r;
}

} // namespace

const OneWireRoutines &OneWireRoutines::standard()
{
    static const OneWireRoutines routines = makeStandard();
    return routines;
}

QString OneWireDeviceName(const QString &address, const QString &libraryName)
{
    if (address.endsWith(QLatin1String("29")))
        return QStringLiteral("DS2408");
    if (address.endsWith(QLatin1String("3A")))
        return QStringLiteral("DS2413");
    if (libraryName.size() > 6 && libraryName.startsWith(QLatin1String("DS1921")))
        return QStringLiteral("DS1921");
    return libraryName;
}

OneWireAction OneWireActionOf(const QString &name)
{
    for (const NamedAction &a : kActions) {
        if (name == QLatin1String(a.name))
            return a.action;
    }
    return OneWireAction::None;
}

bool RunOneWireAction(PluginContext &ctx, const OneWireRoutines &routines, OneWireAction action,
                      const QString &address, const QString &port)
{
    const ActionShape shape = kShapes[size_t(action)];
    const OneWireRead &read = routines[action];
    if (!read || shape.channels == 0)
        return false;
    const int runs = shape.repeat ? 2 : 1;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        failed = false;
        // Every channel is read even when an earlier one failed.
        for (int channel = 0; channel < shape.channels; ++channel)
            failed = read(ctx, address, port, channel) || failed;
        if (!failed)
            break;
    }
    return failed;
}
