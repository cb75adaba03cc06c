/*
 * Works out who the web user is and turns refused requests away. XSecurityCheck picks a check by
 * the usesecurity setting, which XStartMiscFunctionsASP must have read beforehand, and the checks
 * leave their result in gSecurityLevel and gUserName of ctx.web.native. LogAuthorized sets
 * gRefused in the same state, and PageRefused reports it to page code. The entry points that can
 * fail catch PlatformError and log it.
 */
#include "web/framework/security.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "web/framework/hostwebfiles.h"

namespace {

constexpr qint16 kFullLevel = 10;

// Returning without a menu database keeps the level 0 and "None" that XSecurityCheck set just
// before the call. The step is handed back by reference so that the caller's log entry tells how
// far the check came.
void enhancedCheck(PluginContext &ctx, int &step)
{
    NativeWebState &web = ctx.web.native;
    if (!HasMenuDatabase(ctx))
        return;
    step = 1;
    const QString address = ServerVariable(ctx, QStringLiteral("REMOTE_ADDR"));
    step = 2;
    dbaccess::Session db(MenuDatabase(ctx));
    const QList<dbaccess::Row> rows =
        db.query(QStringLiteral("SELECT UserID, SecureLevel, SecID FROM MenuUsers WHERE SecID = ?"), {address});
    step = 3;
    if (rows.isEmpty()) {
        web.gSecurityLevel = 0;
        web.gUserName = QStringLiteral("None");
        return;
    }
    // Columns follow the SELECT: 0 is UserID, 1 is SecureLevel. With several rows for one address
    // the first one returned decides.
    const dbaccess::Row &row = rows.first();
    if (row.value(1).isNull() || row.value(0).isNull())
        throw VbError(VbError::TypeMismatch, QStringLiteral("MenuUsers row of %1 without user or level").arg(address));
    web.gSecurityLevel = CInt(row.value(1).toDouble());
    web.gUserName = row.value(0).toString();
    // The user is already set here, yet a PlatformError from the update still takes the level
    // away: the catch in XSecurityCheck resets it.
    step = 5;
    // The database's own clock is not asked (neither provider's date
    // function agrees across them): the plug-in's local time is bound.
    db.exec(QStringLiteral("UPDATE MenuUsers SET LastSessTime = ? WHERE SecID = ?"),
            {ctx.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), address});
}

void basicCheck(PluginContext &ctx)
{
    NativeWebState &web = ctx.web.native;
    // Upper-casing lets "guest" and "Guest" both match below; gUserName then holds the upper-case
    // form of any other name.
    const QString user = ServerVariable(ctx, QStringLiteral("AUTH_USER")).toUpper();
    if (user.endsWith(QLatin1String("SET"))) {
        web.gSecurityLevel = kFullLevel;
        web.gUserName = QStringLiteral("LOCAL");
    } else if (user == u"GUEST") {
        web.gSecurityLevel = 0;
        web.gUserName = QStringLiteral("GUEST");
    } else {
        web.gSecurityLevel = kFullLevel;
        web.gUserName = user;
    }
}

void resetUser(NativeWebState &web)
{
    web.gSecurityLevel = 0;
    web.gUserName = QStringLiteral("None");
}

} // namespace

void XSecurityCheck(PluginContext &ctx)
{
    // Declared outside the try block so that the handler can log it; it stays 0 unless the
    // ENHANCED check advances it.
    int step = 0;
    resetUser(ctx.web.native);
    try {
        const QString mode = ctx.web.native.usesecurity.toUpper();
        if (mode == u"ENHANCED") {
            enhancedCheck(ctx, step);
        } else if (mode == u"BASIC") {
            basicCheck(ctx);
        } else if (mode == u"NONE") {
            ctx.web.native.gSecurityLevel = kFullLevel;
            ctx.web.native.gUserName = QStringLiteral("NO SECURITY");
        }
    } catch (const platform::PlatformError &e) {
        resetUser(ctx.web.native);
        LogMessage(ctx, kLogSource, QStringLiteral("XSecurityCheck:"), e, step);
    }
}

bool PageRefused(const PluginContext &ctx)
{
    return ctx.web.native.gRefused;
}

void LogAuthorized(PluginContext &ctx)
{
    try {
        const QString page = fnPageName(ctx);
        const QString address = ServerVariable(ctx, QStringLiteral("REMOTE_ADDR"));
        const QString mode = ctx.web.native.usesecurity.toUpper();
        // Shared tail of both log lines; only the name before it differs by mode. Mode NONE logs
        // nothing but is still refused and redirected below.
        const QString rest = QStringLiteral(" at ") + address + QStringLiteral(" attempted to access ") + page +
                             QStringLiteral(" at ") + GeneralDate(ctx.now()) + QStringLiteral(". ");
        if (mode == u"ENHANCED")
            LogMessage(ctx, QStringLiteral("Unauthorized"), ctx.web.native.gUserName + rest);
        else if (mode == u"BASIC")
            LogMessage(ctx, QStringLiteral("Unauthorized"), QStringLiteral("Anonymous Guest") + rest);
        // Set before the redirect, so PageRefused answers true even when there is no response or
        // Redirect throws.
        ctx.web.native.gRefused = true;
        if (!ctx.web.gResponse)
            throw platform::HostError(QStringLiteral("no page response to redirect"));
        ctx.web.gResponse->Redirect(QStringLiteral("/unauthorized.asp"));
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("LogAuthorized:"), e);
    }
}

QString fnPageName(PluginContext &ctx)
{
    try {
        const QString path = ServerVariable(ctx, QStringLiteral("PATH_INFO"));
        // Without a backslash lastIndexOf gives -1, so mid(0) returns everything: "\web\a.asp"
        // becomes "a.asp", while "/Temperature.asp" keeps its slash.
        return path.mid(path.lastIndexOf(u'\\') + 1);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("fnPageName:"), e);
        return QString();
    }
}
