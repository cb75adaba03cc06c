// The Temp05/08 send queue and the CK1610 and relay commands.
//
// Every command for the Temp05/08 goes through SendQueue, items separated by
// Chr(0), one item written at a time. An item carrying the mark Chr(1) is a
// command whose parameter follows as the next item, which then goes out
// without the busy check. The next item waits
// - while Temp05SendTimer runs (a busy wait of 2 s: the board sent something
//   less than 2 s ago, or its reading cycle is due), and
// - while Timer2 runs: the board's quiet time (every receive event restarts
//   it) or, once the quiet time is short, RelayCommandDelay after a send.
// A relay or LED command that the board has not acknowledged when a busy
// wait ends is queued again (Temp05SendTimer's tick, on the timer form).
#include "serial/serialboards.h"

#include "core/commandtimerform.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <cmath>

namespace {

const QChar kSeparator = QChar(0);
const QChar kMark = QChar(1);
constexpr qsizetype kEchoKeep = 5000;
constexpr qint32 kLongQuietTime = 4000; // ms: sensor discovery is running

// The queue as a debug line shows it.
QString shown(QString text)
{
    return text.replace(kSeparator, u'|').replace(kMark, u'~');
}

QString crlfShown(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("<crlf>"));
}

} // namespace

CommAndTimerForm &SerialBoards::form() const
{
    CommAndTimerForm *f = m_ctx.core.CommAndTimer.get();
    if (!f)
        throw VbError(VbError::ObjectNotSet);
    return *f;
}

void SerialBoards::debugLine(const QString &text)
{
    if (m_ctx.settings.DebugLog)
        LogMessage(m_ctx, QString::fromLatin1(kDebugSource), text);
}

void SerialBoards::shortenTemp05QuietTime()
{
    m_ctx.serial.Temp05QuietInterval = 250;
}

void SerialBoards::askForSensorListOnce()
{
    SerialState &serial = m_ctx.serial;
    if (!serial.DISPending || serial.DISSent)
        return;
    serial.DISSent = true;
    if (m_ctx.settings.DebugLog) {
        QString queue = serial.SendQueue;
        queue.replace(QChar(0), QLatin1Char('|')).replace(QChar(1), QLatin1Char('~'));
        LogDebug(m_ctx, QStringLiteral("Log Temperature SendQueue = ") + queue);
    }
    TemperatureSend(QStringLiteral("DIS"));
}

void SerialBoards::TemperatureSend(const QString &text)
{
    try {
        SerialState &board = m_ctx.serial;
        if (!m_ctx.settings.Temp05PortOpen)
            return; // dropped: nobody would hear it
        debugLine(QStringLiteral("Send=") + shown(text));
        if (board.SendQueue.isEmpty())
            board.SendQueue = text;
        else
            board.SendQueue += kSeparator + text;
        DoSendQueue();
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("Temperature Send:"), e);
    }
}

void SerialBoards::DoSendQueue()
{
    try {
        // With no pacing delay at all the items go out one after the other.
        while (sendNextItem()) {
        }
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("DoSendQueue:"), e);
    }
}

// Sends the head of the queue when the pacing allows; true when the next
// item may follow at once.
bool SerialBoards::sendNextItem()
{
    SerialState &board = m_ctx.serial;
    debugLine(QStringLiteral("SendQueue=") + shown(board.SendQueue));
    CommAndTimerForm &f = form();
    if (f.Temp05SendTimer.Enabled())
        return false; // a busy wait is under way
    if (portAwaited(Temp05))
        return false; // the board is gone: the queue waits for its return
    if (board.CheckBusyBeforeSend) {
        // Runs even on an empty queue: a busy wait also ends in a resend check.
        if (const qint16 s = Temp05BusySeconds(); s > 0) {
            f.Temp05SendTimer.setInterval(s * 1000);
            f.Temp05SendTimer.setEnabled(true);
            return false;
        }
    }
    if (board.SendQueue.isEmpty() || f.Timer2.Enabled())
        return false;

    const qsizetype end = board.SendQueue.indexOf(kSeparator);
    const QString queued = end < 0 ? board.SendQueue : board.SendQueue.left(end);
    echoSentItem(queued);
    QString item = queued;
    board.CheckBusyBeforeSend = !item.contains(kMark);
    item.remove(kMark);
    const QString s3 = item.left(3);
    if (s3 == u"RLY" || s3 == u"LED")
        keepRelayCommand();
    debugLine(QStringLiteral("Delay=") + NumberText(m_ctx.settings.RelayCommandDelay)
              + QStringLiteral(" [Sent to Temp05:     ") + crlfShown(queued) + QStringLiteral(" ], AckNeeded=")
              + BoolText(board.AckNeeded) + QStringLiteral(", s3=") + s3 + QStringLiteral(",LastCommand=")
              + QString(board.LastCommand).replace(kSeparator, u'|'));
    m_ports[Temp05]->write(item.toLatin1());
    board.SendQueue = end < 0 ? QString() : board.SendQueue.mid(end + 1);
    // A returned board's answer is due a whole wait after what it was last
    // sent (portkeeping.cpp).
    if (answerAwaited(Temp05))
        extendAnswerWait(Temp05);

    if (board.Temp05QuietInterval >= kLongQuietTime) {
        // The interval is the quiet time the last receive event set.
        f.Timer2.setEnabled(true);
    } else if (m_ctx.settings.RelayCommandDelay >= 1) {
        f.Timer2.setInterval(m_ctx.settings.RelayCommandDelay);
        f.Timer2.setEnabled(true);
    } else {
        return true;
    }
    return false;
}

void SerialBoards::echoSentItem(const QString &item)
{
    if (Freeze())
        return;
    const QString line = QStringLiteral("\r\n") + m_ctx.now().toString(QStringLiteral("HH:mm:ss"))
                         + QStringLiteral(" |  [Sent to Temp05:     ") + crlfShown(item) + QStringLiteral(" ]\r\n");
    setCommData((m_commData + line).right(kEchoKeep));
    if (m_ctx.serial.EchoOn)
        ScrollEchoWindows();
}

// A relay or LED command waits for the board's acknowledgement; the text kept
// for a resend runs from the head of the queue to the first separator at or
// after the eighth character, which covers the command and its parameter.
// When no such separator exists the command and its parameter are all the
// queue holds, so the whole queue is kept: a resend must never repeat an
// older command in place of this one.
void SerialBoards::keepRelayCommand()
{
    SerialState &board = m_ctx.serial;
    board.AckNeeded = true;
    const qsizetype end = board.SendQueue.indexOf(kSeparator, 7);
    board.LastCommand = end < 0 ? board.SendQueue : board.SendQueue.left(end + 1);
}

qint16 SerialBoards::Temp05BusySeconds()
{
    const SerialState &board = m_ctx.serial;
    const QDateTime now = m_ctx.now();
    const double minutes = Val(m_ctx.settings.T05SampleInterval);
    const qint64 seconds = std::llabs(board.Temp05LastReceived.secsTo(now));
    const QDateTime nextCycle = board.Temp05LastCycle.addSecs(std::llround(minutes * 60 - 5));
    const QDateTime timeout = board.Temp05LastCycle.addSecs(std::llround(minutes * 60 * 3 / 2));
    qint16 result = 0;
    if (now > timeout)
        result = 0; // no cycle seen for one and a half intervals: do not wait for one
    else if (seconds < 2)
        result = 2; // the board is sending
    else if (now > nextCycle)
        result = 2; // the board is about to start, or is in, its reading cycle
    debugLine(QStringLiteral("Temp05BusySeconds LastReceived=") + NumberText(seconds) + QStringLiteral(", Next=")
              + GeneralDate(nextCycle) + QStringLiteral(", Timemout=") + GeneralDate(timeout)
              + QStringLiteral(", Now=") + GeneralDate(now) + QStringLiteral(", Return=") + NumberText(int(result)));
    return result;
}

void SerialBoards::CK1610Send(const QString &text)
{
    if (portAwaited(CK1610))
        return; // gone: its loss is logged once, not with every command
    try {
        debugLine(QStringLiteral("CK1610 Send ") + text);
        m_ports[CK1610]->write((text + QChar(13)).toLatin1());
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("CK1610Send"), e);
    }
}

void SerialBoards::SendRelayCommand(const QString &text)
{
    if (m_ctx.settings.UseCK1610)
        CK1610Send(text);
    else
        TemperatureSend(QStringLiteral("RLY") + kMark + kSeparator + text);
}

void SerialBoards::SendONACommand(const QString &sensor)
{
    TemperatureSend(QStringLiteral("ONA") + kMark + kSeparator + sensor);
}

void SerialBoards::SendOFACommand(const QString &sensor)
{
    TemperatureSend(QStringLiteral("OFA") + kMark + kSeparator + sensor);
}
