// The CK1610 board's status lines applied to its host devices. A device that
// already shows the reported state is left alone apart from its HTML string,
// so its last-change time and on/off rows record real changes only.
#include "serial/ck1610.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "database/environment.h"
#include "sensors/readings.h"
#include "sensors/statusstrings.h"
#include "serial/lineframing.h"
#include "core/services/serialservices.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct BoardBank
{
    int firstUnit;
    int unitCount;
    int sensorType;
};

// Relays take units 1 to 8 and inputs 9 to 12. IsCK1610Unit and CK1610UnitsTaken treat both as one
// range from the first relay to the last input, so the banks have to stay adjacent and in this
// order.
constexpr BoardBank kInputs{9, 4, 11};
constexpr BoardBank kRelays{1, 8, 12};

// The host's on and off codes and the texts and values that go with them.
struct DeviceState
{
    const char *text;
    qint32 value;
    int status;
};

// Indexed by the on flag, so OFF has to come first.
constexpr std::array<DeviceState, 2> kStates{{{"OFF", 0, 3}, {"ON", 1, 2}}};

// A hex digit as the board's status is read: any other character counts 0.
int hexDigit(QChar c)
{
    const int d = QString(c).toUpper().at(0).unicode();
    if (d >= '0' && d <= '9')
        return d - '0';
    if (d >= 'A' && d <= 'F')
        return d - 'A' + 10;
    return 0;
}

// Value and status are compared with the host separately, so either can be put right alone. Only a
// changed value writes an on/off row, and only for a device listed in DiscreteDictionary.
void showChannel(PluginContext &ctx, const QString &dc, int sensorType, bool on)
{
    const DeviceState &state = kStates[on ? 1 : 0];
    host::HsApplication &hs = *ctx.hs;
    NoteReading(ctx, dc);
    if (ctx.settings.UseHTML) {
        // A failed status text is logged by FormatHTML; the state still counts.
        if (const auto text = FormatHTML(ctx, sensorType, QLatin1String(state.text)))
            hs.SetDeviceString(dc, *text);
    }
    bool rowWritten = false;
    if (hs.DeviceValue(dc) != state.value) {
        hs.SetDeviceValue(dc, state.value);
        if (ctx.sensors.DiscreteDictionary.contains(dc)) {
            if (!ctx.services.database)
                throw VbError(VbError::ObjectNotSet, QStringLiteral("no database service"));
            ctx.services.database->Log_Discrete(ctx.sensors.DiscreteDictionary.value(dc), state.value);
            rowWritten = true;
        }
    }
    if (on ? !hs.isOn(dc) : !hs.isOff(dc)) {
        // The change's row is written above; the host's report of the new
        // status must not write a second one.
        if (rowWritten && hs.DeviceStatus(dc) != state.status)
            NoteOwnStatusChange(ctx, dc, state.status);
        hs.setdevicestatus(dc, state.status);
        hs.SetDeviceLastChange(dc, ctx.now());
    }
}

// A unit without its device has no state to compare the status with: each
// poll would store its input again as a change. Missing units are made as the
// start makes them; one that still has none is left out of this status.
bool unitsReady(PluginContext &ctx, const CK1610Status &status)
{
    const QString &house = ctx.settings.TemperatureHouse;
    for (int unit = status.firstUnit; unit < status.firstUnit + status.unitCount; ++unit) {
        const QString dc = house + QString::number(unit);
        // A unit that shows another sensor is passed over even without a host device, since
        // applyStatus leaves it alone anyway.
        if (hsDeviceExists(ctx, dc) != -1 || !SensorOnDevice(ctx, dc).isEmpty())
            continue;
        try {
            // The call takes the house rather than this one unit, so the loop makes a single
            // attempt and ends at the first missing unit.
            const QStringList made = MakeCK1610Units(ctx, house, ctx.settings.TemperatureDeviceLocation);
            if (!made.isEmpty())
                LogMessage(ctx, kLogSource,
                           QStringLiteral("CK1610 devices %1 were missing and are made again").arg(made.join(u',')));
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("CK1610 devices"), e);
        }
        // False even when the devices were just made: applyStatus then asks for each unit again
        // and leaves out those still missing.
        return false;
    }
    return true;
}

void applyStatus(PluginContext &ctx, const CK1610Status &status)
{
    const bool ready = unitsReady(ctx, status);
    int bits = status.bits;
    for (int i = 0; i < status.unitCount; ++i) {
        const QString dc = ctx.settings.TemperatureHouse + QString::number(status.firstUnit + i);
        // The lowest bit belongs to the first unit: input bits 5 (binary 0101) mean units 9 and 11
        // are on, 10 and 12 off. The shift comes before the skips below, so a unit left out still
        // uses up its bit.
        const bool on = (bits & 1) != 0;
        bits >>= 1;
        // A unit that shows another sensor keeps that sensor's reading:
        // the board's state would overwrite it (and be stored as its value).
        const QString sensor = SensorOnDevice(ctx, dc);
        if (!sensor.isEmpty()) {
            // exchange returns the old flag and sets it, so the message is logged once per device;
            // upper case keeps T9 and t9 on one entry.
            if (!std::exchange(ctx.serial.CK1610UnitsLeft[dc.toUpper()], true))
                LogMessage(ctx, kLogSource,
                           QStringLiteral("CK1610 leaves %1 alone: it shows sensor %2; give that sensor another "
                                          "device on the Sensors page to use the CK1610's unit %3")
                               .arg(dc, sensor)
                               .arg(status.firstUnit + i));
            continue;
        }
        if (!ready && hsDeviceExists(ctx, dc) == -1)
            continue;
        showChannel(ctx, dc, status.sensorType, on);
    }
}

} // namespace

bool IsCK1610Unit(const QString &house, const QString &dc)
{
    // Any text starts with an empty one, so an empty house has to be refused first.
    if (house.isEmpty() || !dc.startsWith(house, Qt::CaseInsensitive))
        return false;
    bool number = false;
    const int unit = dc.mid(house.size()).toInt(&number);
    // The number must be in its plain form. With house T, T9 is a unit, T09 reads as 9 but fails
    // the text comparison, and T13 lies past the last input.
    return number && unit >= kRelays.firstUnit && unit < kInputs.firstUnit + kInputs.unitCount
           && dc.mid(house.size()) == QString::number(unit);
}

int FirstUnitBesideCK1610(const PluginContext &ctx, const QString &house, int first)
{
    if (!ctx.settings.UseCK1610 || house.compare(ctx.settings.TemperatureHouse, Qt::CaseInsensitive) != 0)
        return first;
    // The first unit after the inputs is 13, so a start of 1 becomes 13 while 20 stays 20.
    return std::max(first, kInputs.firstUnit + kInputs.unitCount);
}

bool CK1610Owns(const PluginContext &ctx, const QString &dc)
{
    return ctx.settings.UseCK1610 && IsCK1610Unit(ctx.settings.TemperatureHouse, dc);
}

QString SensorOnDevice(const PluginContext &ctx, const QString &dc)
{
    const SensorTable &t = ctx.sensors.SensorList;
    // A slot with an empty key is skipped even if it holds a device code. The first match wins,
    // and an empty result tells callers that the device shows no sensor.
    for (int slot = 0; slot < t.ubound(); ++slot)
        if (!t.SerialNumber[slot].isEmpty() && t.SerialDeviceCode[slot].compare(dc, Qt::CaseInsensitive) == 0)
            return t.SerialNumber[slot];
    return QString();
}

QStringList CK1610UnitsTaken(const PluginContext &ctx, const QString &house)
{
    QStringList taken;
    for (int unit = kRelays.firstUnit; unit < kInputs.firstUnit + kInputs.unitCount; ++unit) {
        const QString dc = house + QString::number(unit);
        const QString sensor = SensorOnDevice(ctx, dc);
        if (!sensor.isEmpty())
            taken << QStringLiteral("%1 (%2)").arg(dc, sensor);
    }
    return taken;
}

QString CK1610Refusal(const PluginContext &ctx)
{
    // A board already in use is not refused, even when sensors sit on its units; applyStatus
    // passes over those units instead.
    if (ctx.settings.UseCK1610)
        return QString();
    const QString &house = ctx.settings.TemperatureHouse;
    const QStringList taken = CK1610UnitsTaken(ctx, house);
    if (taken.isEmpty())
        return QString();
    return QStringLiteral("the CK1610 uses devices %1 to %2 for its relays and inputs, and %3 show other sensors. "
                          "Give those sensors other devices on the Sensors page first, or leave the CK1610 off.")
        .arg(house + QStringLiteral("1"), house + QStringLiteral("12"), taken.join(QStringLiteral(", ")));
}

std::optional<CK1610Status> parseCK1610Line(const QString &line)
{
    if (line.size() < 4)
        return std::nullopt;
    const qsizetype letters = line.size() - 2; // the letter stands before the two digits
    // Both searches run backwards from the character before the digits, so of two letters the one
    // nearer the digits decides. "XS81" finds S at index 1 and reads 8 * 16 + 1 = 129, which means
    // relays 1 and 8 are on.
    const qsizetype input = line.lastIndexOf(u'I', letters - 1);
    const qsizetype relays = line.lastIndexOf(u'S', letters - 1);
    if (input < 0 && relays < 0)
        return std::nullopt;
    const BoardBank &bank = input > relays ? kInputs : kRelays;
    CK1610Status status;
    status.input = input > relays;
    status.firstUnit = bank.firstUnit;
    status.unitCount = bank.unitCount;
    status.sensorType = bank.sensorType;
    // For an input status the first digit has no effect, since applyStatus takes only four bits.
    status.bits = hexDigit(line.at(letters)) * 16 + hexDigit(line.at(letters + 1));
    return status;
}

// An empty result stands for no complete line, an empty line or a failed read alike, and ends the
// loop in CK1610Receive.
QString GetLine(PluginContext &ctx)
{
    try {
        QString &buffer = ctx.serial.CK1610Buffer;
        if (ctx.settings.ShowRawData || ctx.settings.DebugLog)
            LogMessage(ctx, kDebugSource,
                       QStringLiteral("GetLine from Buffer<") + buffer + QStringLiteral(">, Return before positon ")
                           + QString::number(buffer.indexOf(u'#') + 1));
        if (const auto line = lineframing::takeLineBefore(buffer, u'#'))
            return *line;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("GetLine"), e);
    }
    return QString();
}

void CK1610Receive(PluginContext &ctx)
{
    if (!ctx.database.DatabaseCreated)
        return; // the lines wait in the buffer
    // Set after the early return and cleared after the catch, so neither an early exit nor an
    // exception leaves the flag on.
    ctx.serial.InterruptService = true;
    // The step number goes into the error message to show how far the work got: 4 is applying a
    // status, 6 answering the board.
    int step = 2;
    try {
        const QString first = GetLine(ctx);
        bool recognised = false;
        bool lastWasInput = false;
        for (QString line = first; !line.isEmpty(); line = GetLine(ctx)) {
            step = 3;
            if (ctx.settings.ShowRawData || ctx.settings.DebugLog)
                LogMessage(ctx, kLogSource, QStringLiteral("CK1610Data: ") + line);
            const std::optional<CK1610Status> status = parseCK1610Line(line);
            // This follows the last line read, while lastWasInput keeps the kind of the last
            // recognised one. An input status followed by an unknown line therefore sends no
            // answer.
            recognised = status.has_value();
            if (!status)
                continue;
            step = 4;
            applyStatus(ctx, *status);
            lastWasInput = status->input;
        }
        step = 5;
        if (ctx.settings.DebugLog && !recognised && !first.startsWith(u'F') && !first.startsWith(u'N'))
            LogMessage(ctx, kDebugSource, QStringLiteral("CK1610 Receive data is not of expected syntax:") + first);
        step = 6;
        // The answer depends on how the batch ends: an input status last sends S0, while inputs
        // followed by relays send nothing.
        if (recognised && lastWasInput) {
            if (!ctx.services.serial)
                throw VbError(VbError::ObjectNotSet, QStringLiteral("no serial service"));
            ctx.services.serial->CK1610Send(QStringLiteral("S0"));
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("CK1610Receive:"), e, step);
    }
    ctx.serial.InterruptService = false;
}
