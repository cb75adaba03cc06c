/*
 * Finds the house codes the plug-in already uses on the host, obtains the missing ones and
 * publishes both. InitDevices drives the work: GetHouseCode walks the host's devices and returns
 * the codes as one string, which is split at its blank, and NewDevice adds a device for each code
 * newly obtained. The codes then go to the ini file and last to the shared state. The step numbers
 * serve the log alone, telling which stage a host failure interrupted.
 */
#include "core/housecodes.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/version.h"

#include <functional>

namespace {

constexpr auto &kPlugin = kPluginName;
const QString kIniFile = QStringLiteral("Vorlanta.ini");
const QString kSection = QStringLiteral("Temperature");

// Misc bit that marks a version device (0x20) and the plug-in device bit.
constexpr qint32 kVersionDeviceMisc = 0x30;

// A device of the plug-in on a house code that is not a letter.
bool onPluginHouseCode(const host::DeviceClass &dv)
{
    if (dv.Interface() != kPlugin)
        return false;
    // Upper-casing keeps small letters out: "q" (113) would otherwise sort above "Z" (90) and
    // pass, as "[" (91) does.
    const QString hc = dv.hc().toUpper();
    return hc < QLatin1String("A") || hc > QLatin1String("Z");
}

// Visits every host device until visit returns false.
void walkDevices(PluginContext &ctx, const std::function<bool(const host::DeviceClass &)> &visit)
{
    if (ctx.core.gHostV2) {
        const auto devices = ctx.hs->GetDeviceEnumerator();
        if (!devices)
            return;
        while (!devices->Finished()) {
            const host::DevicePtr dv = devices->GetNext();
            if (dv && !visit(*dv))
                return;
        }
        return;
    }
    const int count = ctx.hs->DeviceCount();
    // Positions start at 1 and include the count itself; a null device is skipped without ending
    // the walk.
    for (int n = 1; n <= count; ++n) {
        const host::DevicePtr dv = GetDeviceObject(ctx, n);
        if (dv && !visit(*dv))
            return;
    }
}

QString charOf(int code)
{
    return QString(QChar(char16_t(code)));
}

QString codeOf(const QString &houseCode)
{
    // Reading the first character needs a non-empty string, so an empty one becomes an error that
    // InitDevices logs. "[" gives "91".
    if (houseCode.isEmpty())
        throw platform::PlatformError(QStringLiteral("no house code"));
    return QString::number(houseCode.at(0).unicode());
}

} // namespace

void NewDevice(PluginContext &ctx, const QString &code)
{
    int step = 10;
    try {
        // A failed lookup gives 0 and returns here too, so a device is created only when the host
        // clearly reported none.
        if (hsDeviceExists(ctx, code) != -1)
            return;
        step = 20;
        const qint32 ref = NewHostDevice(ctx, QStringLiteral("Original Plugin Version"));
        if (host::DevicePtr dv = GetDeviceObject(ctx, ref)) {
            step = 30;
            dv->setLocation(ctx.settings.TemperatureDeviceLocation);
            dv->setDev_type_string(QStringLiteral("virtual"));
            // "[64" is split into house code "[" and unit "64".
            dv->setHc(code.left(1));
            dv->setDC(code.mid(1));
            dv->setInterface(kPlugin);
            dv->setMisc(ctx.core.DeviceMiscBase | kVersionDeviceMisc);
        }
        step = 40;
        ctx.hs->SetDeviceString(code, QStringLiteral("Original Install Version ") + programVersion());
        step = 50;
        ctx.hs->setdevicestatus(code, 3);
        ctx.hs->SetDeviceLastChange(code, ctx.now());
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("NewDevice:"), e, step);
    }
}

QString GetHouseCode(PluginContext &ctx)
{
    try {
        QString first;
        QString second;
        bool haveFirst = false;
        walkDevices(ctx, [&](const host::DeviceClass &dv) {
            if (!onPluginHouseCode(dv))
                return true;
            const QString hc = dv.hc();
            if (!haveFirst) {
                first = hc;
                haveFirst = true;
                return true;
            }
            if (hc == first)
                return true;
            // The second distinct code ends the walk; repeats of the first were passed over above.
            second = hc;
            return false;
        });
        if (second.isEmpty())
            return first + QLatin1Char(' ');
        // Sorting makes the result independent of the order of the devices: "]" found before "["
        // still gives "[ ]".
        if (second < first)
            std::swap(first, second);
        return first + QLatin1Char(' ') + second;
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" GetHouseCode:"), e, 10);
        return QString();
    }
}

void InitDevices(PluginContext &ctx)
{
    int step = 10;
    try {
        const QString codes = GetHouseCode(ctx);
        // Only a failed scan gives empty text, as finding no code gives " ". Returning here keeps
        // a host error from being taken for a first start and using up new codes.
        if (codes.isEmpty())
            return;
        step = 20;
        const qsizetype blank = codes.indexOf(QLatin1Char(' '));
        QString first = codes.left(blank);
        QString second = codes.mid(blank + 1);
        step = 30;
        if (first.trimmed().isEmpty()) {
            first = charOf(ctx.HostCallback->GetNextFreeIOCode());
            NewDevice(ctx, first + QStringLiteral("64"));
            second = charOf(ctx.HostCallback->GetNextFreeIOCode());
            NewDevice(ctx, second + QStringLiteral("64"));
        } else if (second.trimmed().isEmpty()) {
            second = charOf(ctx.HostCallback->GetNextFreeIOCode());
            NewDevice(ctx, second + QStringLiteral("64"));
        }
        step = 40;
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("HouseCode"), codeOf(first), kIniFile);
        ctx.hs->SaveIniSetting(kSection, QStringLiteral("HouseCode2"), codeOf(second), kIniFile);
        step = 50;
        // Set only after both saves returned, so a throw on the way leaves the former codes in the
        // shared state.
        ctx.core.gBaseCode = first;
        ctx.core.gBaseCode2 = second;
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" InitDevices:"), e, step);
    }
}
