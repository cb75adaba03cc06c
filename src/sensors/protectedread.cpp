/*
 * Carries out guarded device reads and writes changed readings to the host. A reader makes one
 * ProtectedRead for an address, passes it to OpenDevice and runs further calls through it;
 * failures collect there until report() counts them as one sensor error. Values that did arrive go
 * through ShowReading to WriteWhenChanged.
 */
#include "sensors/protectedread.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "sensors/errorcounters.h"
#include "sensors/sensorlocal.h"
#include "sensors/statusstrings.h"
#include "sensors/readings.h"

void ProtectedRead::remember(const platform::OneWireError &e)
{
    // The first failure explains the block; later calls of the same block
    // usually fail only because of it.
    if (!m_failed)
        m_description = e.description();
    m_failed = true;
}

bool ProtectedRead::report(const QString &label)
{
    if (!m_failed)
        return false;
    CountSensorError(m_ctx, m_address, m_description);
    if (m_ctx.settings.DebugLog && !label.isEmpty())
        LogMessage(m_ctx, QLatin1String(kDebugSource), label);
    // Cleared so that the same block can go on and report a later failure separately.
    m_failed = false;
    m_description.clear();
    return true;
}

void OpenDevice::open(PluginContext &ctx, const QString &address, ProtectedRead &block)
{
    // Forgets the previous device first, so a failed open cannot leave its container or state in
    // use.
    m_owner.reset();
    m_device = nullptr;
    m_state = onewire::DeviceState();
    m_tried = true;
    block.run([&] {
        if (!ctx.sensors.OneWireAdapter)
            throw platform::OneWireError(QStringLiteral("no 1-Wire adapter is open to read %1").arg(address));
        m_owner = ctx.sensors.OneWireAdapter->getDeviceContainer(address);
        m_device = &m_owner->getMostSpecificComponent();
    });
}

void OpenDevice::openAndRead(PluginContext &ctx, const QString &address, ProtectedRead &block)
{
    open(ctx, address, block);
    // Runs even after a failed open: device() then throws, and the block keeps the first
    // description.
    block.run([&] { m_state = device().readDevice(); });
}

onewire::OneWireContainer &OpenDevice::device()
{
    if (!m_device)
        throw platform::OneWireError(QStringLiteral("the device could not be opened"));
    return *m_device;
}

std::optional<QString> ReaderStatusText(PluginContext &ctx, int sensorType, const QString &shown)
{
    if (ctx.settings.UseHTML)
        return FormatHTML(ctx, sensorType, shown);
    return shown;
}

bool ShowReading(PluginContext &ctx, const QString &dc, int sensorType, const QString &shown, qint32 value)
{
    // Without a status text nothing is written, and the reading is not noted either.
    const std::optional<QString> status = ReaderStatusText(ctx, sensorType, shown);
    return status && WriteWhenChanged(ctx, dc, *status, value);
}

bool WriteWhenChanged(PluginContext &ctx, const QString &dc, const QString &status, qint32 value)
{
    // Comes before the comparison: an unchanged reading counts as read too, and a lost device may
    // get its earlier string back here.
    NoteReading(ctx, dc);
    if (ctx.hs->DeviceString(dc) == status)
        return false;
    ctx.hs->SetDeviceString(dc, status);
    ctx.hs->SetDeviceValue(dc, value);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
    return true;
}

// Halves round to the even number, so 2.5 gives 2 and 3.5 gives 4.
qint32 FirstSampleInterval(PluginContext &ctx)
{
    const QString &intervals = ctx.settings.DSSampleInterval;
    return CLng(RoundHalfEven(sensorlocal::NumberOf(ctx, MakeNumber(ctx, intervals)), 0));
}
