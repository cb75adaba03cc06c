/*
 * Maps board sensor numbers to device codes, passes changed readings to the host and decides when
 * a board cycle yields its periodic row. A cycle that ends outside a port read makes its row at
 * once; inside one, its end is only noted in Temp05Backlog and settled when the read ends. The
 * bytes of a read must therefore be handled between Temp05ReadBegins and Temp05ReadEnds, with an
 * opening reported before the first of them.
 */
#include "serial/temp05common.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "sensors/readings.h"
#include "core/sensortypes.h"
#include "core/services/weatherservices.h"

#include <QScopeGuard>
#include <utility>

int BoardSensorIndex(const QString &number)
{
    const QString text = number.trimmed();
    if (text.isEmpty())
        return 0;
    // Rounding comes before the range test: 100.4 becomes 100 and passes, 100.6 becomes 101 and
    // throws.
    const double n = RoundHalfEven(CDbl(text), 0);
    if (n < 0 || n >= SensorState::BoardSensors)
        throw VbError(VbError::SubscriptOutOfRange);
    return int(n);
}

QString &Temp05Device(PluginContext &ctx, const QString &number, int type)
{
    const int n = BoardSensorIndex(number);
    if (!sensortypes::isValidType(type))
        throw VbError(VbError::SubscriptOutOfRange);
    // The reference leads into the channel map itself, so assigning through it remaps the channel.
    return ctx.sensors.Temp05DeviceCode[size_t(n)][size_t(type)];
}

bool IsBoardNumber(const QString &number)
{
    const QString text = number.trimmed();
    // Blank text is refused here, although BoardSensorIndex takes it as 0.
    return !text.isEmpty() && IsNumeric(text);
}

void Temp05DeviceUpdate(PluginContext &ctx, const QString &dc, const QString &text, const QString &number)
{
    if (dc.isEmpty())
        return;
    if (ctx.settings.DebugLog)
        LogMessage(ctx, QString::fromLatin1(kDebugSource),
                   QStringLiteral("V5 Temp05 to HS Current ") + dc + QLatin1Char('=') + ctx.hs->DeviceString(dc)
                       + QStringLiteral(", New=") + text);
    // Noted before the comparison, so a reading that repeats the shown text still counts as
    // received.
    NoteReading(ctx, dc);
    if (text == ctx.hs->DeviceString(dc))
        return;
    // The conversion runs before the first host write: a number that is not numeric throws and
    // leaves the device untouched. 72.5 is stored as 72.
    ctx.hs->SetDeviceValue(dc, CLng(RoundHalfEven(CDbl(number), 0)));
    ctx.hs->SetDeviceString(dc, text);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
}

QString TwoDigits(const QString &text)
{
    return (QLatin1Char('0') + text).right(2);
}

int WholeNumber(const QString &text)
{
    return CLng(RoundHalfEven(CDbl(text.trimmed()), 0));
}

QString RequireText(const std::optional<QString> &value)
{
    if (!value)
        throw VbError(VbError::InvalidCall, QStringLiteral("conversion failed"));
    return *value;
}

void Temp05CycleStart(PluginContext &ctx)
{
    Temp05CycleEnd(ctx, CycleEnd::Whole);
    OpenBoardCycle(ctx, Temp05Cycles);
}

void Temp05BoardCycle(PluginContext &ctx)
{
    // A second sensor 1 with no "Reading" line in between finds the cycle already marked, and so
    // starts the next one.
    if (!BoardCycleOpen(ctx, Temp05Cycles) || BoardCycleReachedFirst(ctx, Temp05Cycles))
        Temp05CycleStart(ctx);
    MarkBoardCycleFirst(ctx, Temp05Cycles);
}

namespace {

using Waited = SerialState::Temp05BacklogState::Waited;

QString waitedWords(Waited why)
{
    switch (why) {
    case Waited::StartUp:
        return QStringLiteral("until the start-up opened it");
    case Waited::Opened:
        return QStringLiteral("until it was opened");
    case Waited::Returned:
        return QStringLiteral("until the board's return opened it again");
    case Waited::Held:
        break;
    }
    return QStringLiteral("while the service was held");
}

// A cycle of the read being handled is passed over.
void skipCycle(SerialState::Temp05BacklogState &b)
{
    // The first cycle passed over since the last report sets the reason; later ones only add to
    // the count.
    if (b.skipped++ == 0)
        b.skippedWhy = b.read;
}

// The board cycle's work for the cycle that ended last.
void cycleRow(PluginContext &ctx)
{
    SerialState::Temp05BacklogState &b = ctx.serial.Temp05Backlog;
    if (b.skipped > 0) {
        // The first row after a start is never written (Log_Temperature).
        const QString newest = ctx.database.SkipNextLog
                                   ? QStringLiteral("the newest is the first after the start, which makes no row")
                                   : QStringLiteral("the newest makes the row");
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Temp05/08: %1 reading %2 that waited in the port %3 not stored; %4")
                       .arg(b.skipped)
                       .arg(b.skipped == 1 ? QStringLiteral("cycle") : QStringLiteral("cycles"))
                       .arg(waitedWords(b.skippedWhy), newest));
        b.skipped = 0;
    }
    // Not the readings of a line: the row and the sources read here are no
    // part of the board's cycle.
    const int line = std::exchange(ctx.sensors.LineBoard, -1);
    // Restored even when a source or the database throws, since a cycle can end in the middle of a
    // line whose own reading is still to be noted.
    const auto restore = qScopeGuard([&ctx, line] { ctx.sensors.LineBoard = line; });
    for (int slot = 0; slot < 3; ++slot)
        if (ctx.settings.UseCSV.value(slot) && ctx.services.weather)
            ctx.services.weather->GetCSVData(slot);
    if (!ctx.settings.UseDatabase)
        return;
    if (ctx.services.database)
        ctx.services.database->Log_Temperature();
    ctx.serial.Temp05LogMinutes = 0;
}

} // namespace

void Temp05CycleEnd(PluginContext &ctx, CycleEnd end)
{
    // Both are read while the cycle is still open, before completing it can change them.
    const bool first = BoardCycleReachedFirst(ctx, Temp05Cycles);
    const quint64 number = BoardCycleNumber(ctx, Temp05Cycles);
    if (!CompleteBoardCycle(ctx, Temp05Cycles, end) || !first)
        return;
    SerialState::Temp05BacklogState &b = ctx.serial.Temp05Backlog;
    if (!b.reading) {
        cycleRow(ctx);
        return;
    }
    if (b.rowDue)
        skipCycle(b); // a newer cycle ended in the same read
    // When three cycles end in one read, the first two are skipped and the third stays due.
    b.rowDue = true;
    b.dueCycle = number;
}

void Temp05ReadBegins(PluginContext &ctx)
{
    SerialState::Temp05BacklogState &b = ctx.serial.Temp05Backlog;
    b.reading = true;
    b.rowDue = false;
    b.openedBefore = BoardCycleNumber(ctx, Temp05Cycles);
    // Only the port's first read after it opened holds what was sent before.
    b.read = std::exchange(b.opening, Waited::Held);
}

void Temp05PortOpened(PluginContext &ctx, Waited why)
{
    ctx.serial.Temp05Backlog.opening = why;
}

void Temp05ReadEnds(PluginContext &ctx)
{
    SerialState::Temp05BacklogState &b = ctx.serial.Temp05Backlog;
    b.reading = false;
    if (!std::exchange(b.rowDue, false))
        return;
    // With openedBefore 7, a due cycle 8 and an open cycle 9, cycle 8 is skipped and 9 makes the
    // row later. A due cycle 7 began before this read and gets its row, as does 8 when nothing
    // newer is open.
    const bool wholeInRead = b.dueCycle > b.openedBefore;
    const bool newerBegun = BoardCycleOpen(ctx, Temp05Cycles) && BoardCycleNumber(ctx, Temp05Cycles) > b.dueCycle;
    if (wholeInRead && newerBegun) {
        skipCycle(b);
        return;
    }
    // The row is written here after the lines were handled, so a failure is logged on the spot and
    // does not reach the caller.
    try {
        cycleRow(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Temp05/08 reading cycle"), e);
    }
}

void SwitchByWindThreshold(PluginContext &ctx, const QString &dc, double value)
{
    // On and off are asked separately, so a device that reports neither state is still sent a
    // command.
    if (value >= ctx.settings.WindOnThreshold) {
        if (!ctx.hs->isOn(dc))
            ctx.hs->ExecX10NoLog(dc, QStringLiteral("on"));
    } else if (!ctx.hs->isOff(dc)) {
        ctx.hs->ExecX10NoLog(dc, QStringLiteral("off"));
    }
}
