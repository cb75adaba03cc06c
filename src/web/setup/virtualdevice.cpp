// Virtual device rename.
#include "web/setup/virtualdevice.h"

#include "core/devicecode.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/version.h"
#include "database/environment.h"

namespace {

constexpr auto &kProduct = kPluginName;
// Given as the misc value to a newly made device only; a device that exists keeps its own.
constexpr qint32 kStatusOnlyBit = 0x10;

void refuse(PluginContext &ctx, const QString &why)
{
    LogMessage(ctx, kLogSource, QStringLiteral("RenameVirtualDevice: ") + why);
}

// Deletes the device at a code the user has emptied. No code, no device there or no device object
// all end quietly; only a device of another owner is logged.
void deleteOld(PluginContext &ctx, const QString &oldCode)
{
    if (oldCode.isEmpty())
        return;
    const qint32 ref = hsDeviceExists(ctx, oldCode);
    if (ref == -1)
        return;
    const host::DevicePtr d = GetDeviceObject(ctx, ref);
    if (!d)
        return;
    // The owner is compared without regard to case, and a device whose interface is not this
    // plugin's is left in place.
    if (d->Interface().compare(kProduct, Qt::CaseInsensitive) != 0) {
        refuse(ctx, oldCode + QStringLiteral(" belongs to another owner; not deleted"));
        return;
    }
    DeleteHostDevice(ctx, d->ref());
}

} // namespace

// Tells whether a move from oldCode to newCode is allowed: an empty result means yes, otherwise it
// is the reason. It changes nothing, so the page can ask before saving and RenameVirtualDevice can
// ask again before acting.
QString VirtualDeviceRefusal(PluginContext &ctx, const QString &oldCode, const QString &newCode)
{
    const QString oldC = oldCode.trimmed();
    const QString newC = newCode.trimmed();
    // An unchanged code needs no lookup, and an empty new code means removal, which deleteOld
    // checks for itself.
    if (oldC == newC || newC.isEmpty())
        return QString();
    if (!IsValidDeviceCode(newC))
        return newC + QStringLiteral(" is no device code");
    const qint32 oldRef = oldC.isEmpty() ? -1 : hsDeviceExists(ctx, oldC);
    const qint32 newRef = hsDeviceExists(ctx, newC);
    // With devices at both codes the move would put two on one code. Past this test at most one of
    // the two exists.
    if (oldRef != -1 && newRef != -1)
        return newC + QStringLiteral(" is the code of another device");
    if (oldRef == -1 && newRef == -1)
        return QString();
    // Picks the one device found: the old one, about to be moved, or the one already at the new
    // code, about to be taken over. Either must belong to the plugin.
    const host::DevicePtr d = GetDeviceObject(ctx, oldRef != -1 ? oldRef : newRef);
    if (!d)
        throw platform::HostError(QStringLiteral("no device object"));
    if (!IsPluginDevice(*d))
        return d->code() + QStringLiteral(" belongs to another owner");
    return QString();
}

// Moves, creates or removes the device so that it sits at newCode. Refusals and exceptions end in
// the log, so the caller gets no sign of failure and carries on.
void RenameVirtualDevice(PluginContext &ctx, const QString &oldCode, const QString &newCode, const QString &name)
{
    const QString oldC = oldCode.trimmed();
    const QString newC = newCode.trimmed();
    try {
        if (oldC == newC)
            return;
        if (newC.isEmpty()) {
            deleteOld(ctx, oldC);
            return;
        }
        // Asked again here so that the rule holds for a caller that did not check first.
        if (const QString why = VirtualDeviceRefusal(ctx, oldC, newC); !why.isEmpty()) {
            refuse(ctx, why + QStringLiteral("; ") + name + QStringLiteral(" not moved"));
            return;
        }
        const qint32 oldRef = oldC.isEmpty() ? -1 : hsDeviceExists(ctx, oldC);
        const qint32 newRef = hsDeviceExists(ctx, newC);
        host::DevicePtr d;
        // These defaults serve a new device; for one found at either code they are replaced by its
        // own location, name and misc, so a move keeps what was set on it.
        QString location = ctx.settings.TemperatureDeviceLocation;
        QString deviceName = name;
        qint32 misc = kStatusOnlyBit;
        if (oldRef != -1 || newRef != -1) {
            d = GetDeviceObject(ctx, oldRef != -1 ? oldRef : newRef);
            if (!d)
                throw platform::HostError(QStringLiteral("no device object"));
            location = d->Location();
            deviceName = d->Name();
            misc = d->misc();
        } else {
            d = GetDeviceObject(ctx, NewHostDevice(ctx, name));
            if (!d)
                throw platform::HostError(QStringLiteral("no device object for the new device"));
        }
        d->setLocation(location);
        d->setName(deviceName);
        d->setDev_type_string(QStringLiteral("virtual"));
        // The first character is the house part and the rest the unit: "Q12" becomes "Q" and "12".
        d->setHc(newC.left(1));
        d->setDC(newC.mid(1));
        d->setInterface(kProduct);
        const QString hc = d->hc();
        // Compared after the new code is set, so it is the new house part that counts. On any
        // other house code the I/O type is left as it was.
        if (hc == ctx.core.gBaseCode || hc == ctx.core.gBaseCode2)
            d->setIotype(2);
        d->setMisc(misc);
        LogMessage(ctx, kLogSource, QStringLiteral("Reassigning ") + name + QStringLiteral(" to ") + newC);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("RenameVirtualDevice:"), e);
    }
}
