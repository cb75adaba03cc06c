#include "core/logging.h"
#include "core/version.h"

#include "core/databaseoutage.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr auto &kProduct = kPluginName;

// One line in the files' single-byte form; characters beyond Latin-1 become
// "?". Returns whether the whole line was written.
bool writeLine(QFile *file, const QString &line)
{
    if (!file || !file->isOpen())
        return false;
    const QByteArray bytes = line.toLatin1() + "\r\n";
    const bool ok = file->write(bytes) == bytes.size();
    return file->flush() && ok;
}

QString debugLine(PluginContext &ctx, const QString &source, const QString &text)
{
    const QDateTime now = ctx.now();
    const float seconds = float(now.time().msecsSinceStartOfDay()) / 1000.0f;
    return GeneralDate(now) + u' ' + NumberText(seconds) + QStringLiteral(" | ") + source
           + QStringLiteral(" | ") + text;
}

// Steps common to both overloads, once gLastErrorNumber is set and the text
// carries its suffix. Nothing here may reach the caller.
void route(PluginContext &ctx, const QString &source, const QString &text)
{
    const bool debugSource = source == QLatin1String(kDebugSource);
    try {
        if (debugSource || ctx.settings.DebugLog)
            writeLine(ctx.core.DebugFile.get(), debugLine(ctx, source, text));
        if (!debugSource && ctx.hs)
            ctx.hs->writelog(source, text);
    } catch (const std::exception &) {
        // The logging routine has nowhere to report its own failure; the
        // caller's handler must go on with a clean state.
    }
}

} // namespace

void LogMessage(PluginContext &ctx, const QString &source, const QString &text)
{
    ctx.core.gLastErrorNumber = 0;
    route(ctx, source, text);
}

void LogMessage(PluginContext &ctx, const QString &source, const QString &text,
                const std::exception &pending, int step)
{
    ctx.core.gLastErrorNumber = ErrorNumber(pending);
    // A database that does not answer is one line per outage, not one per
    // handler that met it.
    // A database the server does not have is one line per database.
    if (NoteDatabaseUnavailable(ctx, text, pending) || NoteDatabaseMissing(ctx, pending))
        return;
    route(ctx, source,
          text + QStringLiteral(" on line ") + QString::number(step) + u' ' + ErrorDescription(pending));
}

QString DebugFolderPath(PluginContext &ctx)
{
    return ctx.hs->GetAppPath() + QStringLiteral("/Data/") + kProduct;
}

void OpenDebugLogFile(PluginContext &ctx)
{
    ctx.core.DebugFile.reset();
    const bool on = ctx.settings.DebugLog || ctx.settings.DebugLog2;
    if (on) {
        QString folder;
        try {
            if (!ctx.hs)
                throw VbError(VbError::ObjectNotSet);
            folder = DebugFolderPath(ctx);
        } catch (const platform::PlatformError &e) {
            LogMessage(ctx, kLogSource, QStringLiteral("OpenDebugLogFile"), e, 10);
            return;
        }
        // The folder is made here so that the very first start of an
        // installation writes its debug file at once.
        QDir().mkpath(folder);
        QString stamp = GeneralDate(ctx.now());
        stamp.replace(u'/', u'_').replace(u':', u'_').remove(u',');
        auto file = std::make_unique<QFile>(folder + u'/' + kProduct + QStringLiteral("_GeneralDebug")
                                            + stamp + QStringLiteral(".txt"));
        // Append, never truncate: a second open within the same second
        // continues the file instead of wiping it.
        if (file->open(QIODevice::WriteOnly | QIODevice::Append))
            ctx.core.DebugFile = std::move(file);
    }
    ctx.core.DebugLogOpen = on;
}

void NewDebugFileOnNewDay(PluginContext &ctx)
{
    const int day = ctx.now().date().day();
    if (day == ctx.core.DebugDay)
        return;
    ctx.core.DebugDay = day;
    OpenDebugLogFile(ctx);
}

void SetTrace(PluginContext &ctx, qint16 level)
{
    CoreState &core = ctx.core;
    core.TraceOn = level != 0;
    if (level == 0) {
        if (core.TraceFile) {
            core.TraceFile->close();
            core.TraceFile.reset();
        }
        return;
    }
    if (!QFileInfo::exists(core.TracePath)) {
        QFile create(core.TracePath);
        if (!create.open(QIODevice::WriteOnly)) {
            const bool folderMissing = !QFileInfo(QFileInfo(core.TracePath).absolutePath()).isDir();
            throw VbError(folderMissing ? VbError::PathNotFound : VbError::PathFileAccess);
        }
    }
    if (core.TraceFile && core.TraceFile->isOpen())
        return;
    auto file = std::make_unique<QFile>(core.TracePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw VbError(VbError::PathFileAccess);
    core.TraceFile = std::move(file);
}

void WriteTrace(PluginContext &ctx, const QString &text)
{
    QFile *file = ctx.core.TraceFile.get();
    if (!file || !file->isOpen())
        throw VbError(VbError::ObjectNotSet);
    if (!writeLine(file, GeneralDate(ctx.now()) + QStringLiteral("...") + text))
        throw VbError(VbError::DeviceIoError);
}

void LogDebug(PluginContext &ctx, const QString &text)
{
    if (ctx.settings.DebugLog)
        LogMessage(ctx, QString::fromLatin1(kDebugSource), text);
}
