/*
 * Turns the board's comma-separated relay list into host device states, one entry at a time. Each
 * entry is compared first with the remembered state, which decides on logging, and then with what
 * the host shows, which decides on a correction. An error at one entry is logged and ends the
 * pass, so the entries before it stay applied.
 */
#include "serial/relaystatus.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "database/databaseservices.h"
#include "sensors/statusstrings.h"

#include <QStringList>

namespace {

constexpr int kRelayCount = 8;
constexpr int kFirstRelayUnit = 70;
constexpr int kSwitchType = 11;

// Sets the device's status (and last change) when the host shows another,
// and always its text.
void showState(PluginContext &ctx, const QString &dc, bool on)
{
    const int status = on ? 2 : 3;
    if (ctx.hs->DeviceStatus(dc) != status) {
        ctx.hs->setdevicestatus(dc, status);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
    // Without a formatted text the device keeps its old string, though its status may already have
    // changed.
    const std::optional<QString> text =
        FormatHTML(ctx, kSwitchType, on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    if (text)
        ctx.hs->SetDeviceString(dc, *text);
}

void applyRelay(PluginContext &ctx, int i, const QString &entry)
{
    const QString dc = ctx.core.gBaseCode + QString::number(kFirstRelayUnit + i);
    if (ctx.settings.DebugLog)
        LogMessage(ctx, QString::fromLatin1(kDebugSource),
                   QStringLiteral("Relay Status=") + entry + QStringLiteral(", Store Status=")
                       + BoolText(ctx.settings.StoreRelay.value(i)) + QStringLiteral(", Device On Status=")
                       + BoolText(ctx.hs->isOn(dc)));
    // Anything but "on" counts as off, a blank entry too: "ON,,ON" switches relay 2 off.
    const bool on = entry.trimmed().toLower() == QLatin1String("on");
    bool &remembered = ctx.serial.Relay05State[size_t(i)];
    if (remembered != on) {
        showState(ctx, dc, on);
        if (ctx.settings.StoreRelay.value(i) && ctx.services.database)
            ctx.services.database->Log_Discrete(QStringLiteral("tblRelay") + QString::number(i + 1), on ? 1 : 0);
    }
    // Updated even when no row could be stored, so a change missed for lack of a database is not
    // logged later.
    remembered = on;
    // Asks isOff rather than negating isOn, so a device that is neither on nor off is also
    // corrected.
    if (on ? !ctx.hs->isOn(dc) : !ctx.hs->isOff(dc))
        showState(ctx, dc, on);
}

} // namespace

void DoTemp05Relay(PluginContext &ctx, const QString &list)
{
    try {
        // Splitting an empty text would still give one blank entry, which would read as relay 1
        // off.
        if (list.isEmpty())
            return;
        const QStringList entries = list.split(QLatin1Char(','));
        for (int i = 0; i < entries.size(); ++i) {
            // The board has eight relays; a longer list is garbled.
            if (i >= kRelayCount)
                throw VbError(VbError::SubscriptOutOfRange);
            applyRelay(ctx, i, entries[i]);
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("DoTemp05Relay:"), e);
    }
}
