#include "serial/linefaults.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

namespace {

constexpr int kExcerptLength = 120;
constexpr qint64 kMinuteSeconds = 60;

QString temp05Port(const PluginContext &ctx)
{
    return QStringLiteral("COM") + ctx.settings.Temp05CommPort.trimmed();
}

QString lineRef(const QString &port, qint64 number, const QString &line)
{
    return port + QStringLiteral(" line ") + QString::number(number) + QStringLiteral(": \"") + LineExcerpt(line)
           + QLatin1Char('"');
}

} // namespace

QString LineExcerpt(const QString &line)
{
    QString out;
    for (const QChar c : line.left(kExcerptLength)) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != u'\\' && u != u'"')
            out += c;
        else if (u < 0x100)
            out += QStringLiteral("\\x") + QString::number(int(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += QStringLiteral("\\x{%1}").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

namespace {

// Logs the count of the minute that began with the logged line and ends it;
// a minute with only that line needs no count.
void endMinute(PluginContext &ctx, BoardLineHealth &h)
{
    if (h.garbledInMinute > 1)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("%1: %2 garbled lines in the last minute")
                       .arg(temp05Port(ctx), QString::number(h.garbledInMinute)));
    h.minuteStart = QDateTime();
    h.garbledInMinute = 0;
}

// Ends the minute of garbled lines once it is over; a clock set back ends
// it too, or the count would wait for the clock to catch up.
void closeMinuteIfOver(PluginContext &ctx, BoardLineHealth &h, const QDateTime &now)
{
    if (!h.minuteStart.isValid())
        return;
    const qint64 seconds = h.minuteStart.secsTo(now);
    if (seconds >= kMinuteSeconds || seconds < 0)
        endMinute(ctx, h);
}

} // namespace

void Temp05LineRead(PluginContext &ctx)
{
    closeMinuteIfOver(ctx, ctx.serial.Temp05Lines, ctx.now());
}

void Temp05LineFailed(PluginContext &ctx, const QString &procedure, const QString &line, const std::exception &e)
{
    BoardLineHealth &h = ctx.serial.Temp05Lines;
    const QDateTime now = ctx.now();
    closeMinuteIfOver(ctx, h, now);
    ++h.garbledInMinute;
    if (h.minuteStart.isValid())
        return;
    h.minuteStart = now;
    LogMessage(ctx, kLogSource,
               procedure + QStringLiteral(": ") + ErrorDescription(e) + QStringLiteral(", ")
                   + lineRef(temp05Port(ctx), h.lineNumber, line));
}

void Temp05LinesEnd(PluginContext &ctx)
{
    BoardLineHealth &h = ctx.serial.Temp05Lines;
    if (h.minuteStart.isValid())
        endMinute(ctx, h);
}
