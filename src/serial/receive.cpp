/*
 * Turns the bytes of three serial ports into calls of the board parsers. Each port handler decodes
 * a chunk, echoes it to the data monitor and, on a receive event, adds it to that board's buffer
 * in ctx.serial, so a message may arrive in several chunks. A busy flag per board decides whether
 * the buffer is parsed now; text that comes while it is set is buffered first and waits.
 * Exceptions are logged with the step reached, and during shutdown events are dropped.
 */
#include "serial/receive.h"

#include "core/commandtimerform.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "sensors/readings.h"
#include "serial/ck1610.h"
#include "serial/lineframing.h"
#include "serial/quasar.h"
#include "core/services/serialservices.h"
#include "serial/temp05common.h"
#include "serial/temp05protocol.h"

#include <QScopeGuard>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Characters kept in each monitor box; the oldest text falls off the front.
constexpr qsizetype kEchoKeep = 5000;

// How each board's traffic shows in the data monitor.
struct EchoTags
{
    const char *status; // before the event code in the port event box
    const char *data;   // after the time stamp of each received line
};

constexpr EchoTags kTemp05Tags{"", " |  "};
constexpr EchoTags kQuasarTags{"3145: ", " |  3145: "};
constexpr EchoTags kCK1610Tags{"CK1610: ", " |  CK1610: "};

void traceLine(PluginContext &ctx, const char *text)
{
    if (ctx.core.TraceOn)
        WriteTrace(ctx, QLatin1String(text));
}

// The monitor keeps both boxes whether or not it is shown.
void echoTraffic(PluginContext &ctx, const EchoTags &tags, qint16 commEvent, const QString &text)
{
    // Traffic that arrives while the monitor is frozen is not caught up later, so the boxes then
    // have a gap.
    SerialServices *monitor = ctx.services.serial;
    if (!monitor || monitor->Freeze())
        return;
    const QString status = monitor->CommStatus() + kCrLf + QLatin1String(tags.status) + QString::number(commEvent);
    monitor->setCommStatus(status.right(kEchoKeep));
    QString data = text;
    // The stamp follows the line end and so heads the line to come: with the Temp05 tags, "21.5"
    // and CR LF received at 14:03:09 becomes "21.5", CR LF, "14:03:09 |  ".
    data.replace(kCrLf, kCrLf + ctx.now().toString(QStringLiteral("HH:mm:ss")) + QLatin1String(tags.data));
    monitor->setCommData((monitor->CommData() + data).right(kEchoKeep));
    if (ctx.serial.EchoOn)
        monitor->ScrollEchoWindows();
}

// Board traffic holds the send queue back until the board has been quiet.
void restartQuietTime(PluginContext &ctx)
{
    CommAndTimerForm *form = ctx.core.CommAndTimer.get();
    if (!form)
        return;
    // Switching the timer off and on makes the full interval start over with each event. Only
    // Com1_OnComm gets here, so the other two ports don't delay the queue.
    form->Timer2.setEnabled(false);
    form->Timer2.setInterval(ctx.serial.Temp05QuietInterval);
    form->Timer2.setEnabled(true);
}

// Appends to a Quasar or CK1610 buffer; a full one is replaced.
void appendBounded(PluginContext &ctx, QString &buffer, const QString &text, const char *board)
{
    // The size is tested before the append, so a buffer just under the limit still takes a whole
    // chunk and may end up longer than the limit.
    if (buffer.size() < lineframing::kBufferLimit) {
        buffer += text;
        return;
    }
    LogMessage(ctx, kLogSource,
               QLatin1String(board) + QStringLiteral(" data without line end discarded: ")
                   + QString::number(buffer.size()) + QStringLiteral(" characters"));
    buffer = text;
}

void receiveTemp05(PluginContext &ctx, const QString &text)
{
    SerialState &s = ctx.serial;
    // Board traffic postpones the watchdog, unless its sequence is running.
    if (ctx.settings.WatchdogIndex == 1)
        ctx.settings.WatchdogCountdown = ctx.settings.WatchdogReload;
    // A full buffer gives way to the new chunk, which may begin in mid-line. The busy flag is
    // cleared too, so one left set cannot block parsing for good. Nothing is parsed in this call;
    // the chunk waits for the next event.
    if (s.Temp05Buffer.size() >= lineframing::kBufferLimit) {
        s.Temp05Buffer = text;
        s.BusyServicingInterrupt = false;
        return;
    }
    s.Temp05Buffer += text;
    // An event that comes in while a line is being handled stops here. The loop below, still
    // running in the outer call, reads the same buffer and picks the new text up.
    if (s.BusyServicingInterrupt)
        return;
    // The rows of the cycles in these bytes wait for their end: cycles read
    // together lay waiting in the port (serial/temp05common.h).
    Temp05ReadBegins(ctx);
    // The guard closes the read even when an exception leaves the loop.
    const auto ended = qScopeGuard([&ctx] { Temp05ReadEnds(ctx); });
    while (const auto line = lineframing::takeTemp05Line(s.Temp05Buffer, ctx.settings.Temp05Version5))
        TemperatureReceive(ctx, *line);
}

QString comEventDebug(PluginContext &ctx, qint16 commEvent, const QString &text)
{
    QString shown = text;
    shown.replace(kCrLf, QStringLiteral("|"));
    return QStringLiteral("BusyServicingInterrupt=") + BoolText(ctx.serial.BusyServicingInterrupt)
           + QStringLiteral(", Comm Status = ") + QString::number(commEvent) + QStringLiteral(", Comm Buffer = >")
           + shown + QLatin1Char('<');
}

} // namespace

void Com1_OnComm(PluginContext &ctx, qint16 commEvent, const QByteArray &input)
{
    if (ctx.core.ShuttingDown)
        return;
    int step = 1;
    try {
        // Latin-1 maps every byte to one character, so a chunk may be cut anywhere without
        // spoiling the text.
        const QString text = QString::fromLatin1(input);
        step = 2;
        // This runs for every event code, so a change of a control line restarts the quiet time as
        // well as data does.
        restartQuietTime(ctx);
        step = 3;
        if (ctx.settings.DebugLog)
            LogDebug(ctx, comEventDebug(ctx, commEvent, text));
        step = 4;
        echoTraffic(ctx, kTemp05Tags, commEvent, text);
        step = 5;
        if (commEvent == commevent::Receive)
            receiveTemp05(ctx, text);
        else if (commEvent != commevent::CTS)
            LogDebug(ctx, QStringLiteral("Temp05 Comm Event Code=") + QString::number(commEvent));
        step = 7;
        traceLine(ctx, "Temp05 Comm End");
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Comm1_OnCom"), e, step);
    }
}

void Com2_OnComm(PluginContext &ctx, qint16 commEvent, const QByteArray &input)
{
    if (ctx.core.ShuttingDown)
        return;
    int step = 2;
    try {
        // Lines end at CR alone here. An LF left in would become the first character of the next
        // line, and parseQuasarLine, which decides by that character, would not recognize it.
        const QString text = QString::fromLatin1(input).remove(u'\n');
        echoTraffic(ctx, kQuasarTags, commEvent, text);
        step = 3;
        SerialState &s = ctx.serial;
        if (commEvent == commevent::Receive) {
            // If the buffer then holds "1 21.50", CR, "2 2", sensor 1 is handled now and "2 2"
            // stays until later chunks complete it.
            appendBounded(ctx, s.QuasarBuffer, text, "Quasar 3145");
            // One line per event: the next one waits for the next event.
            if (!s.QuasarBusy)
                if (const auto line = lineframing::takeLineBefore(s.QuasarBuffer, u'\r'))
                    QuasarReceive(ctx, *line);
        } else if (commEvent != commevent::CTS) {
            LogDebug(ctx, QStringLiteral("Quasar 3145 Comm Event Code=") + QString::number(commEvent));
        }
        step = 5;
        traceLine(ctx, "Quasar Comm End");
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Com2_OnComm"), e, step);
    }
}

void com3_OnComm(PluginContext &ctx, qint16 commEvent, const QByteArray &input)
{
    if (ctx.core.ShuttingDown)
        return;
    int step = 2;
    try {
        // Without CR and LF the buffer is one unbroken run of characters, so CK1610Receive has no
        // line ends to go by.
        const QString text = QString::fromLatin1(input).remove(u'\r').remove(u'\n');
        echoTraffic(ctx, kCK1610Tags, commEvent, text);
        step = 3;
        SerialState &s = ctx.serial;
        if (commEvent == commevent::Receive) {
            appendBounded(ctx, s.CK1610Buffer, text, "CK1610");
            LogDebug(ctx, QStringLiteral("CK1610 Comm Receive=") + text + QStringLiteral(", Buffer now=")
                               + s.CK1610Buffer + QStringLiteral(", InterruptService=")
                               + BoolText(s.InterruptService));
            if (!s.InterruptService)
                CK1610Receive(ctx);
        } else if (commEvent != commevent::CTS) {
            LogDebug(ctx, QStringLiteral("CK1610 Comm Event Code=") + QString::number(commEvent));
        }
        step = 5;
        traceLine(ctx, "CK1610 Comm End");
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Com3_OnComm"), e, step);
    }
}

void OnTemp05Received(PluginContext &ctx, const QByteArray &chunk)
{
    Com1_OnComm(ctx, commevent::Receive, chunk);
}

void OnQuasarReceived(PluginContext &ctx, const QByteArray &chunk)
{
    Com2_OnComm(ctx, commevent::Receive, chunk);
}

void OnCK1610Received(PluginContext &ctx, const QByteArray &chunk)
{
    com3_OnComm(ctx, commevent::Receive, chunk);
}

void TemperatureReceive(PluginContext &ctx, const QString &line)
{
    SerialState &s = ctx.serial;
    s.BusyServicingInterrupt = true;
    // Counts every line, including those dropped below because the database is not yet created.
    ++s.Temp05Lines.lineNumber;
    BeginBoardLine(ctx, Temp05Cycles);
    try {
        if (ctx.settings.ShowRawData || ctx.settings.DebugLog)
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Temp05/08 Data: ") + line + QLatin1Char('{') + StringToHex(line)
                           + QLatin1Char('}'));
        if (ctx.database.DatabaseCreated) {
            if (ctx.settings.Temp05Version5) {
                TemperatureReceiveVersion5(ctx, line);
            } else {
                // A version 4 line may yield several pieces. An exception in one of them skips the
                // rest of the line.
                const QStringList pieces = lineframing::splitVersion4Line(line);
                for (QString piece : pieces)
                    TemperatureReceiveVersion4(ctx, piece);
            }
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" TemperatureReceive:"), e);
    }
    // Stands after the catch so that a line whose parsing failed is still closed, matching
    // BeginBoardLine above.
    EndBoardLine(ctx);
    // A cycle the board stops sending ends once it has been quiet a while.
    if (BoardCycleOpen(ctx, Temp05Cycles) && ctx.services.serial)
        ctx.services.serial->awaitCycleEnd(Temp05Cycles);
    // Cleared last: until here, events on this port only add to the buffer.
    s.BusyServicingInterrupt = false;
}
