// DS2760 (family 30): read as a soil moisture sensor through its current
// measurement across the chip's own sense resistor. The moisture is a
// straight line of the current: (current + 1.6) x 100 - 50, so no current
// reads 110 and 0.4 A reads 150. A current that could not be read shows
// nothing (it would read as 110).

#include "sensors/onewirereaders.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "sensors/calibration.h"
#include "sensors/errorcounters.h"
#include "sensors/protectedread.h"
#include "sensors/registration.h"
#include "sensors/sensorlocal.h"
#include "sensors/readings.h"

using onewire::CurrentContainer;

namespace {

constexpr int kMoisture = 23;

void showMoisture(PluginContext &ctx, const QString &dc, float m)
{
    const auto calibrated = Calibrate(ctx, dc, NumberText(m), kMoisture);
    if (!calibrated)
        return;
    m = float(sensorlocal::NumberOf(ctx, *calibrated));
    const float shown = RoundHalfEven(m, int(ctx.settings.SignificantDigits));
    const auto status = ReaderStatusText(ctx, kMoisture, NumberText(shown));
    if (!status)
        return;
    NoteReading(ctx, dc);
    if (ctx.hs->DeviceString(dc) == *status)
        return;
    ctx.hs->SetDeviceValue(dc, CLng(double(RoundHalfEven(m, 0))));
    ctx.hs->SetDeviceString(dc, *status);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

} // namespace

bool DS2760(PluginContext &ctx, const QString &address, const QString &port)
{
    try {
        const QString dc = FindDevice(ctx, address, kMoisture, port, 0);
        if (dc.isEmpty())
            return false;
        ProtectedRead block(ctx, address);
        OpenDevice dev;
        dev.openAndRead(ctx, address, block);
        block.run([&] { dev.as<CurrentContainer>().setResistorInternal(); });
        const auto current = block.value<float>([&] { return dev.as<CurrentContainer>().getCurrent(dev.state()); });
        const bool result = block.report(QStringLiteral(" DS12760(1):"));
        if (!current)
            return result;
        const float m = (*current + 1.6f) * 100 - 50;
        ctx.sensors.EchoLine += QStringLiteral(" Moisture=") + NumberText(m);
        showMoisture(ctx, dc, m);
        return result;
    } catch (const std::exception &e) {
        CountSensorError(ctx, address, ErrorDescription(e));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QLatin1String(kDebugSource), QStringLiteral(" DS2760:"));
        return true;
    }
}
