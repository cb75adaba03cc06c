#include "serial/linefaults.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

namespace {

constexpr int kExcerptLength = 120;
constexpr qint64 kRepeatSeconds = 60;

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

void Temp05LineRead(PluginContext &ctx)
{
    BoardLineHealth &h = ctx.serial.Temp05Lines;
    if (h.failedLines > 0)
        LogMessage(ctx, kLogSource,
                   QStringLiteral("Temp05/08 lines on %1 read again after %2 garbled lines (last: %3)")
                       .arg(temp05Port(ctx), QString::number(h.failedLines), h.failure));
    h.failure.clear();
    h.failedLines = 0;
    h.unlogged = 0;
}

void Temp05LineFailed(PluginContext &ctx, const QString &procedure, const QString &line, const std::exception &e)
{
    BoardLineHealth &h = ctx.serial.Temp05Lines;
    const QString failure = ErrorDescription(e);
    const QDateTime now = ctx.now();
    ++h.failedLines;
    const QString where = lineRef(temp05Port(ctx), h.lineNumber, line);
    if (failure != h.failure || !h.loggedAt.isValid()) {
        h.failure = failure;
        h.unlogged = 0;
        h.loggedAt = now;
        LogMessage(ctx, kLogSource, procedure + QStringLiteral(": ") + failure + QStringLiteral(", ") + where);
        return;
    }
    ++h.unlogged;
    if (h.loggedAt.secsTo(now) < kRepeatSeconds)
        return;
    LogMessage(ctx, kLogSource,
               procedure + QStringLiteral(": ") + failure + QStringLiteral(", %1 lines in the last minute, latest ")
                                                             .arg(h.unlogged)
                   + where);
    h.unlogged = 0;
    h.loggedAt = now;
}
