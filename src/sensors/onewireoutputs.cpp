// The 1-Wire output routine and its retry queue (see onewireoutputs.h).

#include "sensors/onewireoutputs.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "platform/onewire/containers.h"
#include "sensors/ds2408.h"
#include "sensors/errorcounters.h"
#include "sensors/onewirebus.h"
#include "sensors/onewirereaders.h"
#include "sensors/switches.h"

namespace {

// Commas divide the fields inside one command, so the commands themselves need a separator of
// their own.
const QChar kItemSeparator(0);
// Attempts after the first before a command is given up.
constexpr int kRetryLimit = 5;

// What the sensor entry of a device code says about its output.
struct OutputTarget
{
    // These defaults also stand when no sensor entry matches, so a caller must test the address
    // before it uses the port or channel.
    int slot = 0;
    QString key;
    QString address; // empty: no entry has the device code
    QString port;
    bool isOutput = false;
    QString channelText = QStringLiteral("0");
    int channel = 0;
};

// Finds the first entry whose device code matches without regard to case, and takes the rest from
// its key: characters 1 to 16 are the address, character 17 tells a relay ("Y"), and in a longer
// key the last character is the channel. An address followed by "Y1" gives a relay on channel 1;
// an address followed by "Y" alone gives channel 0.
OutputTarget findTarget(const PluginContext &ctx, const QString &deviceCode)
{
    const SensorTable &t = ctx.sensors.SensorList;
    OutputTarget o;
    o.slot = std::max(t.ubound(), 0);
    const QString wanted = deviceCode.toUpper();
    for (int slot = 0; slot < t.ubound(); ++slot) {
        if (t.SerialDeviceCode[slot].toUpper() != wanted)
            continue;
        o.slot = slot;
        o.key = t.SerialNumber[slot];
        o.address = o.key.left(16).toUpper();
        o.port = t.SensorPort.value(slot);
        o.isOutput = o.key.mid(16, 1) == QLatin1String("Y");
        if (o.key.size() > 17)
            o.channelText = o.key.right(1);
        o.channel = int(Val(o.channelText));
        break;
    }
    return o;
}

// Adds a command at the end without looking for one of the same device; callers that need one
// command per device call dropPending first.
void appendItem(SensorState &s, const QString &item)
{
    if (!s.PendingOutputs.isEmpty())
        s.PendingOutputs += kItemSeparator;
    s.PendingOutputs += item;
}

// Removes the queued command of the device, if any.
void dropPending(SensorState &s, const QString &deviceCode)
{
    if (s.PendingOutputs.isEmpty())
        return;
    QStringList kept;
    const QStringList items = s.PendingOutputs.split(kItemSeparator);
    // Only the text before the first comma is compared, so a command goes whatever its value, port
    // or retry count.
    for (const QString &item : items)
        if (item.section(QLatin1Char(','), 0, 0).compare(deviceCode, Qt::CaseInsensitive) != 0)
            kept << item;
    s.PendingOutputs = kept.join(kItemSeparator);
}

// Queues the command for another attempt, or gives it up after the last.
void queueCommand(PluginContext &ctx, const QString &deviceCode, bool value, const QString &port, int retry)
{
    SensorState &s = ctx.sensors;
    dropPending(s, deviceCode);
    if (retry > kRetryLimit) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Unable to set %1 to %2 after %3 retries")
                       .arg(deviceCode, BoolText(value))
                       .arg(kRetryLimit));
        return;
    }
    // Four fields in the order replay() reads them: code, value, port, count. A first attempt
    // (retry 0) is stored with count 1, which comes back as the retry argument of the next
    // attempt.
    appendItem(s, QStringList{deviceCode, BoolText(value), port, QString::number(retry + 1)}.join(QLatin1Char(',')));
}

// Called before the latch is written, so the monitor shows the line even when the write then
// fails.
void echoSent(PluginContext &ctx, bool value, const OutputTarget &t)
{
    EchoMonitorLine(ctx, QStringLiteral("[Sent %1 to %2 on %3]").arg(BoolText(value), t.address, t.port));
}

// Sets the channel's transistor (true = conducting).
void setLatch(PluginContext &ctx, const OutputTarget &t, bool latch)
{
    // The container must stay alive as long as the switch reference taken from it.
    auto c = HeldOneWireAdapter(ctx).getDeviceContainer(t.address);
    auto &sw = c->getMostSpecificComponent().as<onewire::SwitchContainer>();
    // The state is read first because SetLatchState changes one channel in it and writeDevice then
    // sends it as a whole; without the read the other settings would not be the device's own.
    onewire::DeviceState state = c->readDevice();
    sw.SetLatchState(t.channel, latch, false, state);
    c->writeDevice(state);
}

// DS2405, DS2406, DS2413: set, then verify a relay by reading it back.
void driveSwitch(PluginContext &ctx, const OutputTarget &t, const QString &deviceCode, bool value, int retry)
{
    // A failed write is counted here and not passed on: a relay still reaches the comparison below
    // and can be queued again, which the handler in DS2405Output does not do.
    try {
        setLatch(ctx, t, value);
    } catch (const platform::PlatformError &e) {
        CountSensorError(ctx, t.address, ErrorDescription(e));
        LogDebug(ctx, QStringLiteral("DS2405Output(1):"));
    }
    // Without a relay there is no state to verify, so the command ends after its one write.
    if (!t.isOutput)
        return;
    // The last two characters of the address are the device family, which picks the reader that
    // refreshes the host's state before it is compared.
    const QString family = t.address.right(2);
    if (family == QLatin1String("05"))
        DS2405(ctx, t.address, t.port);
    else if (family == QLatin1String("12"))
        DS2406(ctx, t.address, t.port, t.channel);
    if (value != ctx.hs->isOn(deviceCode))
        queueCommand(ctx, deviceCode, value, t.port, retry);
}

// DS2408: the record's byte takes the asked value at once, the device
// follows it, and the channel is read back from the switch.
void driveDS2408(PluginContext &ctx, const OutputTarget &t, const QString &deviceCode, bool value)
{
    LogDebug(ctx, QStringLiteral("DS2405Output Output to Family 29, MultiIO= True"));
    // The record is needed to work out the new byte, so a device without one is left alone and its
    // command is not queued.
    auto record = ctx.sensors.DS2408Dictionary.find(t.address);
    if (record == ctx.sensors.DS2408Dictionary.end()) {
        LogDebug(ctx, QStringLiteral("DS2405Output ") + t.address + QStringLiteral(" not in DS2408 Dictionary"));
        return;
    }
    const int bit = SwitchChannelBit(t.channel);
    // Clears the channel's bit and keeps the others. With bit 4 and a record of 7, (4 ^ 255) & 7
    // gives 3; switching on then ORs 4 back in and gives 7.
    int newValue = (bit ^ 255) & record->value;
    if (value)
        newValue |= bit;
    record->value = qint16(newValue);
    LogDebug(ctx, QStringLiteral("SetDS2408 Channel %1, NewValue=%2,BitValue=%3")
                       .arg(t.channelText).arg(newValue).arg(BoolText(value)));
    setLatch(ctx, t, t.isOutput && value);
    UpdateDiscreteStatus(ctx, deviceCode, t.slot, value);
    // Comes last, so that what the switch reports follows the asked value noted above. When the
    // byte cannot be read, this step is skipped and the asked value stays.
    if (const std::optional<int> byte = ReadDS2408Byte(ctx, t.address))
        ReadDS2408(ctx, t.address, t.port, t.channel, *byte);
}

// Steps up to the bus; false when the command ended before it.
bool mayUseBus(PluginContext &ctx, const OutputTarget &t, const QString &deviceCode, bool value, int retry)
{
    SensorState &s = ctx.sensors;
    if (OneWireCallWaiting(ctx)) {
        // Asked while a bus call waits for its daemon: the next poll
        // replays the queue (the waiting one, when it ends).
        if (retry <= kRetryLimit)
            LogDebug(ctx, QStringLiteral("DS2405Output queued while a 1-Wire call waits for its answer"));
        queueCommand(ctx, deviceCode, value, t.port, retry);
        return false;
    }
    // Holds back only an adapter that exists but is not connected; with no adapter at all the
    // command goes on to SetAdapterPort.
    if (s.OneWireAdapter && !s.Connected) {
        // Past the limit queueCommand logs that it gave up, so this line is written only for a
        // command that stays queued.
        if (retry <= kRetryLimit)
            LogDebug(ctx, QStringLiteral("Adapter not connected %1 connected= %2")
                               .arg(s.OneWireAdapter->getAdapterName(), BoolText(s.Connected)));
        queueCommand(ctx, deviceCode, value, t.port, retry);
        return false;
    }
    LogDebug(ctx, QStringLiteral("DS2405Output Connected, SerialNumber(%1)=%2").arg(t.slot).arg(t.key));
    // For a plain 17-character key this means family 01 or 81. The command ends here unqueued,
    // with only debug lines logged.
    if (t.key.endsWith(QLatin1String("01S")) || t.key.endsWith(QLatin1String("81S")))
        return false;
    LogDebug(ctx, QStringLiteral("DS2405Output not 01S/81S , DesiredAddress=%1, Port=%2").arg(t.address, t.port));
    // No entry has the device code. Another attempt would look up the same table, so this is
    // logged and not queued.
    if (t.address.isEmpty()) {
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Virtual Device %1 not associated with a one-wire device").arg(deviceCode));
        return false;
    }
    return true;
}

} // namespace

// Drops the older command, finds the target, then passes one gate after another: bus free, port
// open, exclusive use. A refusal at the port or at exclusive use queues the command, and only a
// command past all gates reaches the device.
void DS2405Output(PluginContext &ctx, const QString &deviceCode, bool value, int retry)
{
    SensorState &s = ctx.sensors;
    // Declared outside the try so that the handler can still name the address; it is empty when
    // the lookup itself threw.
    OutputTarget t;
    int step = 1;
    bool opened = false;
    try {
        // Must come before any step that can fail, or an older queued command could be replayed
        // over this one.
        dropPending(s, deviceCode);
        t = findTarget(ctx, deviceCode);
        LogDebug(ctx, QStringLiteral("DS2405Output Address=%1, port=%2, Channel=%3, isOutput=%4, Value=%5")
                           .arg(t.address, t.port, t.channelText, BoolText(t.isOutput), BoolText(value)));
        step = 3;
        if (mayUseBus(ctx, t, deviceCode, value, retry)) {
            step = 8;
            if (!SetAdapterPort(ctx, t.port)) {
                queueCommand(ctx, deviceCode, value, t.port, retry);
            } else {
                opened = true;
                LogDebug(ctx, QStringLiteral("DS2405Output SetAdapterPort Completed"));
                step = 9;
                if (!HeldOneWireAdapter(ctx).beginExclusive(true)) {
                    queueCommand(ctx, deviceCode, value, t.port, retry);
                } else {
                    LogDebug(ctx, QStringLiteral("DS2405Output BeginExclusive Completed "));
                    LogDebug(ctx, QStringLiteral("DS2405 %1 output %2").arg(t.address, BoolText(value)));
                    echoSent(ctx, value, t);
                    step = 10;
                    if (t.address.right(2) == QLatin1String("29"))
                        driveDS2408(ctx, t, deviceCode, value);
                    else
                        driveSwitch(ctx, t, deviceCode, value, retry);
                }
            }
        }
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("Line %1 ").arg(step) + ErrorDescription(e);
        CountSensorError(ctx, t.address, text);
        LogDebug(ctx, QStringLiteral("DS2405Output(2) ") + text);
    }
    // Runs after success, refused exclusive use and exceptions alike, but only if SetAdapterPort
    // succeeded.
    if (opened)
        ReleaseMultiportAdapter(ctx);
    ++ctx.sensors.TransactionCount;
}

// Blanks around the text are ignored. An unknown command leaves one already queued in place, since
// only the other overload drops it.
void DS2405Output(PluginContext &ctx, const QString &deviceCode, const QString &command)
{
    const QString c = command.trimmed().toLower();
    if (c == QLatin1String("on") || c == QLatin1String("true") || c == QLatin1String("1"))
        DS2405Output(ctx, deviceCode, true, 0);
    else if (c == QLatin1String("off") || c == QLatin1String("false") || c == QLatin1String("0"))
        DS2405Output(ctx, deviceCode, false, 0);
    else
        LogMessage(ctx, kLogSource,
                   QStringLiteral("DS2405Output: unknown command \"%1\" for %2").arg(command.left(40), deviceCode));
}

namespace {

using Setter = std::function<void(PluginContext &, const QString &, bool, int)>;

// DS2405Output is overloaded, so its name alone cannot become a Setter; this picks the version
// with a retry count.
void setOutput(PluginContext &ctx, const QString &dc, bool value, int retry)
{
    DS2405Output(ctx, dc, value, retry);
}

// A null onlyPort replays every port. The stored port serves only as this filter: the setter gets
// no port, and DS2405Output looks it up again.
void replay(PluginContext &ctx, const QString *onlyPort, const Setter &set)
{
    SensorState &s = ctx.sensors;
    if (s.PendingOutputs.isEmpty())
        return;
    const QStringList items = s.PendingOutputs.split(kItemSeparator);
    // Emptied before the loop because the setter may queue commands again; clearing afterwards
    // would lose them.
    s.PendingOutputs.clear();
    for (const QString &item : items) {
        const QStringList f = item.split(QLatin1Char(','));
        // The size is tested first because f[2] must exist. A command of another port goes back
        // unchanged, so waiting does not raise its count.
        if (f.size() >= 4 && onlyPort && f[2] != *onlyPort) {
            appendItem(s, item);
            continue;
        }
        bool value = false;
        int retry = 0;
        try {
            // A short item takes the same way out as an unreadable value: it is logged and
            // dropped, and the loop goes on.
            if (f.size() < 4)
                throw VbError(VbError::SubscriptOutOfRange);
            value = CBool(f[1]);
            retry = CLng(Val(f[3]));
        } catch (const platform::PlatformError &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("Dropped queued 1-Wire output \"") + item + QLatin1Char('"'), e);
            continue;
        }
        set(ctx, f[0], value, retry);
    }
}

} // namespace

void ReplayPendingOutputs(PluginContext &ctx)
{
    replay(ctx, nullptr, setOutput);
}

void ReplayPendingOutputs(PluginContext &ctx, const std::function<void(PluginContext &, const QString &, bool, int)> &set)
{
    replay(ctx, nullptr, set);
}

// Ports are compared exactly, case included, with the text stored when the command was queued.
void ReplayPendingOutputs(PluginContext &ctx, const QString &port)
{
    replay(ctx, &port, setOutput);
}
