// Conditional switching of one half of an action row.
#include "control/actionconditions.h"

#include "control/actionstatusdevice.h"
#include "core/commandtimerform.h"
#include "core/constanttables.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseservices.h"

#include <array>
#include <functional>

namespace {

// What each LimitCondition text (same index) asks. The bands lie around LL
// only; their factors are given per band below.
enum class Test { BelowLL, AboveLL, BelowUL, AboveUL, Band, IsOff, IsOn };

struct ConditionRule
{
    Test test;
    double low;  // band factors (Band only)
    double high;
};

constexpr std::array<ConditionRule, 13> kRules{{
    {Test::BelowLL, 0, 0},
    {Test::AboveLL, 0, 0},
    {Test::BelowUL, 0, 0},
    {Test::AboveUL, 0, 0},
    {Test::Band, 0.99, 1.01},
    {Test::Band, 0.95, 1.05},
    {Test::Band, 0.9, 1.1},
    {Test::Band, 0.8, 1.2},
    {Test::Band, 0.7, 1.3},
    {Test::Band, 0.6, 1.4},
    {Test::Band, 0.5, 1.5},
    {Test::IsOff, 0, 0},
    {Test::IsOn, 0, 0},
}};
static_assert(kRules.size() == tables::LimitCondition.size());

// The first row of the logged-device list with this device decides; a row
// without a table name logs nothing.
void logDiscrete(PluginContext &ctx, const QString &device, bool on)
{
    const LoggedSensorTable &logged = ctx.sensors.LoggedSensorList;
    for (int i = 0; i < logged.ubound(); ++i) {
        if (logged.SensorDeviceCode[i].compare(device, Qt::CaseInsensitive) != 0)
            continue;
        const QString table = logged.SensorDatabaseField.value(i);
        if (!table.isEmpty() && ctx.services.database)
            ctx.services.database->Log_Discrete(table, on ? 1 : 0);
        return;
    }
}

// Every event whose row switches a device gets a status device; while it is
// on it shows the row, otherwise the inactive text.
void refreshStatusDevice(PluginContext &ctx, const QString &EventName, const std::function<QString()> &activeText)
{
    QString status = DeviceExistsByEventName(ctx, EventName);
    if (status.isEmpty())
        status = CreateDeviceActionStatusDevice(ctx, EventName);
    // Without a status device (none could be made) there is nothing to show,
    // and the switch that was made still counts.
    if (status.isEmpty())
        return;
    ctx.hs->SetDeviceString(status, ctx.hs->isOn(status) ? activeText() : InactiveActionText(ctx));
}

} // namespace

bool LimitConditionHolds(PluginContext &ctx, const QString &condition, float value, float LL, float UL,
                         const QString &sourceDevice)
{
    for (size_t i = 0; i < kRules.size(); ++i) {
        if (condition != QLatin1String(tables::LimitCondition[i]))
            continue;
        const ConditionRule &rule = kRules[i];
        switch (rule.test) {
        case Test::BelowLL: return value < LL;
        case Test::AboveLL: return value > LL;
        case Test::BelowUL: return value < UL;
        case Test::AboveUL: return value > UL;
        case Test::Band: {
            const float low = float(double(LL) * rule.low);
            const float high = float(double(LL) * rule.high);
            return low <= value && value <= high;
        }
        case Test::IsOff: return !sourceDevice.isEmpty() && ctx.hs->isOff(sourceDevice);
        case Test::IsOn: return !sourceDevice.isEmpty() && ctx.hs->isOn(sourceDevice);
        }
    }
    return false;
}

bool DoAction(PluginContext &ctx, const QString &device, const QString &LL, const QString &UL, const QString &source,
              const QString &condition, const QString &onOff, const QString &EventName)
{
    try {
        const QString sourceDevice = !source.isEmpty() && !source.at(0).isDigit() ? source : QString();
        // All three are worked out whatever the condition asks.
        const float value = ctx.control.Expression(ctx, source);
        const float low = ctx.control.Expression(ctx, LL);
        const float high = ctx.control.Expression(ctx, UL);
        if (!LimitConditionHolds(ctx, condition, value, low, high, sourceDevice))
            return false;
        const bool on = onOff == QLatin1String("on");
        const bool needed = (on && !ctx.hs->isOn(device)) || (onOff == QLatin1String("off") && !ctx.hs->isOff(device));
        if (!needed)
            return false;
        if (ctx.core.CommAndTimer)
            ctx.core.CommAndTimer->DeviceActionTimer.setEnabled(true);
        ctx.hs->ExecX10NoLog(device, onOff);
        logDiscrete(ctx, device, on);
        refreshStatusDevice(ctx, EventName, [&] {
            return FormatActionDevice(ctx, LL, UL, sourceDevice, NumberText(value), device);
        });
        return true;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DoAction:"), e);
        return false;
    }
}
