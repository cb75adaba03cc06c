/*
 * Loads the host's web settings and tells touch-screen clients from others at the start of a page.
 * XStartMiscFunctionsASP has to run before xStartHeaderASP, which needs the address list and the
 * row styles it stores in ctx.web.native. NumericHSVersion turns the host's version text into a
 * number that xStartHeaderASP compares with a threshold. Failures are logged here and do not reach
 * the caller as PlatformError.
 */
#include "web/framework/websettings.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "web/framework/hostwebfiles.h"

namespace {

// The version from which the host keeps its web settings in its own file.
constexpr float kHostIniVersion = 1.538f;

// The web settings in the order they are read.
struct WebSettingKey
{
    const char *key;
    QString NativeWebState::*member;
};
// The order matters on failure: a key whose read throws ends the loop, so those before it are new
// and the rest are from the page before.
constexpr WebSettingKey kWebSettingKeys[] = {
    {"dbpath", &NativeWebState::dbpath},
    {"rowstyle", &NativeWebState::rowstyle},
    {"usesecurity", &NativeWebState::usesecurity},
    {"linkfileext", &NativeWebState::linkfileext},
    {"dbtype", &NativeWebState::dbtype},
    {"footerlinkrule", &NativeWebState::footerlinkrule},
    {"useslideinmenu", &NativeWebState::useslideinmenu},
    {"audreyrowstyle", &NativeWebState::audreyrowstyle},
    {"touchscreenips", &NativeWebState::touchscreenips},
};

// Overwrites the normal row style; the next XStartMiscFunctionsASP call brings it back by reading
// rowstyle again.
void markTouchscreen(NativeWebState &web, bool &client)
{
    client = true;
    web.rowstyle = web.audreyrowstyle;
}

} // namespace

void XStartMiscFunctionsASP(PluginContext &ctx)
{
    try {
        NativeWebState &web = ctx.web.native;
        for (const WebSettingKey &k : kWebSettingKeys)
            web.*k.member = WebSettingsValue(ctx, QString::fromLatin1(k.key));
        // An empty setting gives an empty list, so no address can match.
        web.gTouchscreenIPList = web.touchscreenips.isEmpty() ? QStringList() : web.touchscreenips.split(u',');
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" XStartMiscFunctionsASP:"), e);
    }
}

std::optional<bool> xStartHeaderASP(PluginContext &ctx)
{
    int step = 1;
    try {
        NativeWebState &web = ctx.web.native;
        // A reference into the shared web state, so each change is visible to the page code as
        // well as returned.
        bool &client = ctx.web.gTouchscreenClient;
        client = false;
        step = 2;
        // A version that could not be read counts as 0 and gives 0 here; "1.5.37" becomes 1.537
        // and gives 0 too, "1.5.38" gives 1.
        web.gHostINISettings = NumericHSVersion(ctx).value_or(0.0f) >= kHostIniVersion ? 1 : 0;
        web.gFooterMenuRow = QStringLiteral("0");
        step = 4;
        const QString address = ServerVariable(ctx, QStringLiteral("REMOTE_ADDR"));
        if (web.gTouchscreenIPList.contains(address))
            markTouchscreen(web, client);
        step = 5;
        const QString agent = ServerVariable(ctx, QStringLiteral("HTTP_USER_AGENT"));
        // Both searches are case-sensitive. A client already matched by address may match again,
        // which changes nothing.
        if (agent.contains(QLatin1String("Audrey")) || agent.contains(QLatin1String("QNX")))
            markTouchscreen(web, client);
        return client;
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("xStartHeaderASP"), e, step);
        return std::nullopt;
    }
}

std::optional<float> NumericHSVersion(PluginContext &ctx)
{
    try {
        QString text = ctx.hs->Version();
        text.remove(QStringLiteral("Build")).remove(QStringLiteral("Beta")).remove(u' ');
        // Splitting an empty text still yields one empty part, so takeFirst has something to take.
        // Only the first point is kept: "1.6 Beta 3" is "1.63" by now and stays so, "2.2.1"
        // becomes "2.21".
        QStringList parts = text.split(u'.');
        const QString first = parts.takeFirst();
        QString number = first + u'.' + parts.join(QString());
        // No point at all: "2" becomes "2." (a number all the same).
        if (text.isEmpty())
            number = QStringLiteral("1.538");
        // The fallback lies above kHostIniVersion, so an unreadable text counts as a host with its
        // own settings file.
        if (!IsNumeric(number))
            return 1.6f;
        return CSng(number);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("NumericHSVersion:"), e);
        return std::nullopt;
    }
}
