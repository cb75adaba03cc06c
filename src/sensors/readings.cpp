#include "sensors/readings.h"

#include "core/hostdevices.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// At most this many own changes of one device wait for their report: a
// host that reports none (no events asked for) must not make them pile up.
constexpr qsizetype kOwnChangesKept = 4;

// The mark of a device whose board is away says nothing about its value:
// the host would take the string's change for one, so the last-change time
// is put back (a trigger on "not changed for N minutes" must not see one).
void showKeepingLastChange(PluginContext &ctx, const QString &code, const QString &text)
{
    const QDateTime changed = ctx.hs->devicelastchange(code);
    ctx.hs->SetDeviceString(code, text);
    if (ctx.hs->devicelastchange(code) != changed)
        ctx.hs->SetDeviceLastChange(code, changed);
}

// A lost device's first reading: its string goes back to what it showed
// before the loss (unless something else wrote it meanwhile); the reader
// then writes its new text where it differs.
void foundAgain(PluginContext &ctx, const QString &key, const QString &code)
{
    const SensorState::LostDevice lost = ctx.sensors.LostReading.take(key);
    if (ctx.hs && ctx.hs->DeviceString(code) == lost.marked)
        showKeepingLastChange(ctx, code, lost.shown);
}

// The board whose line is read noted the device.
void noteLineReading(PluginContext &ctx, const QString &key, const QString &code, bool read)
{
    SensorState &s = ctx.sensors;
    if (s.LineBoard < 0) {
        // Read by something else now (the sensor moved to another device):
        // no board's cycle speaks for it any more.
        if (!s.BoardOfDevice.isEmpty())
            s.BoardOfDevice.remove(key);
        return;
    }
    s.BoardOfDevice.insert(key, s.LineBoard);
    SensorState::CycleReading r;
    r.code = code;
    r.read = read;
    s.LineReadings.insert(key, r);
}

} // namespace

void NoteReading(PluginContext &ctx, const QString &code)
{
    if (code.isEmpty())
        return;
    const QString key = code.toUpper();
    noteLineReading(ctx, key, code, true);
    ctx.sensors.ReadSinceStart.insert(key);
    ctx.sensors.MissingReading.remove(key);
    if (!ctx.sensors.LostReading.isEmpty() && ctx.sensors.LostReading.contains(key))
        foundAgain(ctx, key, code);
}

void NoteFailedReading(PluginContext &ctx, const QString &code)
{
    if (code.isEmpty())
        return;
    const QString key = code.toUpper();
    const bool stands = ctx.settings.usePreviousOnBadReadings && ctx.sensors.ReadSinceStart.contains(key);
    // A reading from before the board's port went away never stands in.
    noteLineReading(ctx, key, code, stands && !ctx.sensors.LostReading.contains(key));
    if (stands)
        return;
    ctx.sensors.MissingReading.insert(key);
}

bool ReadSinceStart(const PluginContext &ctx, const QString &code)
{
    return ctx.sensors.ReadSinceStart.contains(code.toUpper());
}

bool ReadingMissing(const PluginContext &ctx, const QString &code)
{
    const QString key = code.toUpper();
    return ctx.sensors.MissingReading.contains(key) || ctx.sensors.LostReading.contains(key);
}

void NoteBoardLost(PluginContext &ctx, const QStringList &codes)
{
    const QString since = QStringLiteral(" (not read since %1)")
                              .arg(ctx.now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    for (const QString &code : codes) {
        if (code.isEmpty())
            continue;
        const QString key = code.toUpper();
        if (ctx.sensors.LostReading.contains(key))
            continue; // away since an earlier loss: its mark stays
        SensorState::LostDevice lost;
        if (ctx.hs && hsDeviceExists(ctx, code) >= 0) {
            lost.shown = ctx.hs->DeviceString(code);
            lost.marked = lost.shown + since;
            showKeepingLastChange(ctx, code, lost.marked);
        }
        ctx.sensors.LostReading.insert(key, lost);
    }
}

bool ReadingLost(const PluginContext &ctx, const QString &code)
{
    return ctx.sensors.LostReading.contains(code.toUpper());
}

void NoteOwnStatusChange(PluginContext &ctx, const QString &code, int status)
{
    // Only a logged on/off device's change is reported for a row.
    if (!ctx.sensors.DiscreteDictionary.contains(code))
        return;
    QList<int> &changes = ctx.sensors.OwnStatusChanges[code.toUpper()];
    if (changes.size() >= kOwnChangesKept)
        changes.removeFirst();
    changes.append(status);
}

bool TakeOwnStatusChange(PluginContext &ctx, const QString &code, int status)
{
    const auto it = ctx.sensors.OwnStatusChanges.find(code.toUpper());
    if (it == ctx.sensors.OwnStatusChanges.end() || it->isEmpty() || it->first() != status)
        return false;
    it->removeFirst();
    if (it->isEmpty())
        ctx.sensors.OwnStatusChanges.erase(it);
    return true;
}

void BeginBoardLine(PluginContext &ctx, int board)
{
    ctx.sensors.LineBoard = board >= 0 && board < SensorState::CycleBoards ? board : -1;
    ctx.sensors.LineReadings.clear();
}

void EndBoardLine(PluginContext &ctx)
{
    SensorState &s = ctx.sensors;
    const int board = std::exchange(s.LineBoard, -1);
    QHash<QString, SensorState::CycleReading> noted = std::exchange(s.LineReadings, {});
    if (board < 0 || noted.isEmpty())
        return;
    // A line that comes while no cycle is open (the board's lines before
    // its first sensor, a switch between cycles) opens one: no reading
    // falls outside every cycle.
    if (!s.BoardCycles[size_t(board)].open)
        OpenBoardCycle(ctx, board);
    SensorState::BoardCycle &c = s.BoardCycles[size_t(board)];
    const QDateTime now = ctx.now();
    for (auto it = noted.begin(); it != noted.end(); ++it) {
        SensorState::CycleReading &r = it.value();
        // Called on the way out of a line that may have failed on a host
        // call: a device the host does not answer for has no reading here,
        // and nothing is thrown.
        try {
            if (r.read && ctx.hs) {
                r.string = ctx.hs->DeviceString(r.code);
                r.value = ctx.hs->DeviceValue(r.code);
            }
        } catch (const std::exception &) {
            r.read = false;
        }
        r.at = now;
        c.reading.insert(it.key(), r);
    }
}

bool BoardCycleOpen(const PluginContext &ctx, int board)
{
    return board >= 0 && board < SensorState::CycleBoards && ctx.sensors.BoardCycles[size_t(board)].open;
}

bool BoardCycleHolds(const PluginContext &ctx, int board, const QString &code)
{
    return BoardCycleOpen(ctx, board) && !code.isEmpty()
           && ctx.sensors.BoardCycles[size_t(board)].reading.contains(code.toUpper());
}

void OpenBoardCycle(PluginContext &ctx, int board)
{
    if (board < 0 || board >= SensorState::CycleBoards)
        return;
    SensorState::BoardCycle &c = ctx.sensors.BoardCycles[size_t(board)];
    c.open = true;
    c.first = false;
    c.reading.clear();
    ++c.opened;
}

quint64 BoardCycleNumber(const PluginContext &ctx, int board)
{
    if (board < 0 || board >= SensorState::CycleBoards)
        return 0;
    return ctx.sensors.BoardCycles[size_t(board)].opened;
}

void MarkBoardCycleFirst(PluginContext &ctx, int board)
{
    if (BoardCycleOpen(ctx, board))
        ctx.sensors.BoardCycles[size_t(board)].first = true;
}

bool BoardCycleReachedFirst(const PluginContext &ctx, int board)
{
    return BoardCycleOpen(ctx, board) && ctx.sensors.BoardCycles[size_t(board)].first;
}

bool CompleteBoardCycle(PluginContext &ctx, int board, CycleEnd end)
{
    if (!BoardCycleOpen(ctx, board))
        return false;
    SensorState::BoardCycle &c = ctx.sensors.BoardCycles[size_t(board)];
    c.open = false;
    const bool first = std::exchange(c.first, false);
    QHash<QString, SensorState::CycleReading> cycle = std::exchange(c.reading, {});
    if (cycle.isEmpty())
        return false;
    // Cut short by the loss when some lines of the last whole cycle never
    // came; what did come is read all the same.
    const bool whole = end == CycleEnd::Whole
                       || std::all_of(c.whole.cbegin(), c.whole.cend(),
                                      [&cycle](const QString &key) { return cycle.contains(key); });
    ++c.completed;
    if (c.away) {
        // The first cycle since the board came back: nothing read before
        // the loss stands any more.
        c.last.removeIf([](QHash<QString, SensorState::CycleReading>::iterator entry) {
            return !entry.value().at.isValid();
        });
        c.away = false;
    }
    for (auto it = cycle.begin(); it != cycle.end(); ++it) {
        it->cycle = c.completed;
        c.last.insert(it.key(), *it);
    }
    if (whole && first) {
        c.whole.clear();
        for (auto it = cycle.cbegin(); it != cycle.cend(); ++it)
            c.whole.insert(it.key());
    }
    return whole;
}

void NoteBoardCycleAway(PluginContext &ctx, int board)
{
    if (board < 0 || board >= SensorState::CycleBoards)
        return;
    SensorState::BoardCycle &c = ctx.sensors.BoardCycles[size_t(board)];
    c.away = true;
    // Readings from before the loss are fresh no longer: they reach the
    // next row only if none holds them yet.
    for (SensorState::CycleReading &r : c.last)
        r.at = QDateTime();
}

qint64 FreshReadingSeconds(const PluginContext &ctx)
{
    const SettingsVars &s = ctx.settings;
    const double minutes = s.UseTemp05 ? Val(s.T05SampleInterval) : Val(s.DataCollectionInterval);
    return std::llround(std::clamp(minutes, 0.0, 24.0 * 60) * 60);
}

CarriedReading BoardReading(PluginContext &ctx, const QString &code, bool forRow)
{
    CarriedReading out;
    const QString key = code.toUpper();
    const int board = ctx.sensors.BoardOfDevice.value(key, -1);
    if (board < 0 || board >= SensorState::CycleBoards)
        return out;
    const SensorState::BoardCycle &c = ctx.sensors.BoardCycles[size_t(board)];
    out.kind = CarriedReading::Kind::None;
    out.away = c.away;
    const auto it = c.last.constFind(key);
    if (it == c.last.cend() || !it->read)
        return out;
    const bool sinceRow = it->cycle > c.inRow;
    // A clock set back does not make every reading old.
    const bool recent = it->at.isValid() && std::llabs(it->at.secsTo(ctx.now())) <= FreshReadingSeconds(ctx);
    if (!sinceRow && !recent)
        return out;
    out.kind = CarriedReading::Kind::Held;
    out.string = it->string;
    out.value = it->value;
    if (forRow)
        ctx.sensors.RowCycles.insert(board);
    return out;
}

void NoteRowCycles(PluginContext &ctx)
{
    for (const int board : std::as_const(ctx.sensors.RowCycles)) {
        SensorState::BoardCycle &c = ctx.sensors.BoardCycles[size_t(board)];
        c.inRow = c.completed;
    }
    ctx.sensors.RowCycles.clear();
}
