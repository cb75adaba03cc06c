// The Temp05/08-Relay05 Setup page and its save.
#include "web/setup/temp0xpage.h"

#include "core/devicecode.h"
#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "database/environment.h"
#include "core/services/serialservices.h"
#include "settings/initinivariables.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/setup/virtualdevice.h"
#include "web/framework/formvalue.h"

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kTemp = QStringLiteral("Temperature");

QString stored(PluginContext &ctx, const QString &key, const QString &def)
{
    return StoredText(ctx, kIni, kTemp, key, def);
}

// A relay box shows the first of the flags the settings load reads.
bool relayFlag(PluginContext &ctx, int n)
{
    return IniBoolean(stored(ctx, QStringLiteral("StoreRelay%1").arg(n), QStringLiteral("0")).section(QLatin1Char(','), 0, 0));
}

QString box(PluginContext &ctx, const char *key, const char *label, const char *def = "0")
{
    return CheckBoxHtml(QLatin1String(key), IniBoolean(stored(ctx, QLatin1String(key), QLatin1String(def))),
                        QLatin1String(label));
}

QString textCell(PluginContext &ctx, const char *key, const char *label, const char *def = "")
{
    return QStringLiteral("<input type='text'  name='") + QLatin1String(key) + QStringLiteral("' size='3' value='")
           + HtmlText(stored(ctx, QLatin1String(key), QLatin1String(def))) + QStringLiteral("'>&nbsp;")
           + QLatin1String(label);
}

QString cell(PluginContext &ctx, const QString &text, const char *colspan = "1")
{
    return RunFormatCell(ctx, text, QStringLiteral("TABLEROWODD"), QLatin1String(colspan), QStringLiteral("Center"));
}

void AddTemp05Characteristics(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, QStringLiteral("Temp05 / 08 Interface Characteristics"),
                     QStringLiteral("3"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "Temp05Version5", "Temp08 or Temp05 Version 5", "1")));
    out.Add(cell(ctx, box(ctx, "VersionAfter416OrUsingV1", "Recent WS1 Version")));
    out.Add(cell(ctx, textCell(ctx, "WDTString", "Character(s) to send to Temp05 for Watchdog")));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, box(ctx, "DisableWindow", "Disable Echo Popup Window")));
    out.Add(cell(ctx, box(ctx, "UseRelay05", "Relay05 Connected")));
    out.Add(cell(ctx, textCell(ctx, "RelayCommandDelay", "Relay05 Command Delay (milliseconds)", "250")));
    out.Add("</tr><tr>");
    out.Add(cell(ctx, textCell(ctx, "Version_Id", "Version ID Device")));
    QString version = stored(ctx, QStringLiteral("Temp05Version"), QString());
    version.remove(QLatin1Char('"'));
    out.Add(cell(ctx, QStringLiteral("Temp05 / 08 / Quasar 3145 Version: ") + HtmlText(version), "2"));
    out.Add("</tr></table>");
}

void AddRelay05Characteristics(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, QStringLiteral("Relay 05 Changes to Database"),
                     QStringLiteral("8"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    for (int n = 1; n <= 8; ++n)
        out.Add(cell(ctx, QStringLiteral("Relay %1<br><input type='checkbox' value='1' name='StoreRelay%1'").arg(n)
                              + CheckedAttribute(relayFlag(ctx, n)) + QStringLiteral(">")));
    out.Add("</tr></table>");
}

const SetupPage &temp0xPage()
{
    static const SetupPage page{QStringLiteral("Temp0x"),
                                QStringLiteral("Temp05/08-Relay05 Setup"),
                                QStringLiteral("Temp0x"),
                                QStringLiteral("Temp0xPage"),
                                QStringLiteral("Temp0xASP"),
                                QStringLiteral("AcceptTemp0xChanges"),
                                AcceptTemp0xChanges,
                                {GuardedSection("AddTemp05Characteristics", AddTemp05Characteristics),
                                 GuardedSection("AddRelay05Characteristics", AddRelay05Characteristics)}};
    return page;
}

QString posted(PluginContext &ctx, const QString &name)
{
    return GetFormValue(ctx, name);
}

QStringList refusedFields(PluginContext &ctx)
{
    QStringList refused;
    const auto check = [&](const QString &name, bool ok) {
        if (!ok)
            refused << name + QLatin1Char(' ') + posted(ctx, name);
    };
    for (const char *f : {"Temp05Version5", "VersionAfter416OrUsingV1", "DisableWindow", "UseRelay05"})
        check(QLatin1String(f), PostedValueFits(ctx, FieldRule::Flag, posted(ctx, QLatin1String(f))));
    for (int n = 1; n <= 8; ++n) {
        const QString f = QStringLiteral("StoreRelay%1").arg(n);
        check(f, PostedValueFits(ctx, FieldRule::Flag, posted(ctx, f)));
    }
    const QString wdt = posted(ctx, QStringLiteral("WDTString"));
    check(QStringLiteral("WDTString"), PostedValueFits(ctx, FieldRule::Text, wdt) && !wdt.contains(QLatin1Char('"')));
    check(QStringLiteral("RelayCommandDelay"),
          PostedValueFits(ctx, FieldRule::Number, posted(ctx, QStringLiteral("RelayCommandDelay"))));
    const QString version = posted(ctx, QStringLiteral("Version_Id")).trimmed();
    check(QStringLiteral("Version_Id"), version.isEmpty()
                                            || (IsValidDeviceCode(version)
                                                && VirtualDeviceRefusal(ctx, ctx.settings.Version_Id, version).isEmpty()));
    return refused;
}

} // namespace

void AcceptTemp0xChanges(PluginContext &ctx)
{
    try {
        if (posted(ctx, QStringLiteral("UpdateButton")).isEmpty())
            return;
        if (const QStringList refused = refusedFields(ctx); !refused.isEmpty()) {
            RefuseChanges(ctx, QStringLiteral("Temp0x"), refused);
            return;
        }
        const auto flag = [&](const char *k) { return CheckboxValue(posted(ctx, QLatin1String(k))); };
        const auto quoted = [](const QString &v) { return QLatin1Char('"') + v + QLatin1Char('"'); };
        QList<host::IniEdit> edits{
            host::IniEdit::save(kTemp, QStringLiteral("Temp05Version5"), flag("Temp05Version5")),
            host::IniEdit::save(kTemp, QStringLiteral("VersionAfter416OrUsingV1"), quoted(flag("VersionAfter416OrUsingV1"))),
            host::IniEdit::save(kTemp, QStringLiteral("WDTString"), posted(ctx, QStringLiteral("WDTString"))),
            host::IniEdit::save(kTemp, QStringLiteral("DisableWindow"), quoted(flag("DisableWindow"))),
            host::IniEdit::save(kTemp, QStringLiteral("UseRelay05"), flag("UseRelay05")),
            host::IniEdit::save(kTemp, QStringLiteral("RelayCommandDelay"), posted(ctx, QStringLiteral("RelayCommandDelay"))),
            host::IniEdit::save(kTemp, QStringLiteral("Version_Id"), quoted(posted(ctx, QStringLiteral("Version_Id")))),
        };
        for (int n : {8, 1, 2, 3, 4, 5, 6, 7}) {
            const QString key = QStringLiteral("StoreRelay%1").arg(n);
            edits << host::IniEdit::save(kTemp, key, CheckboxValue(posted(ctx, key)));
        }
        ctx.hs->SaveIniBatch(kIni, edits);
        RenameVirtualDevice(ctx, ctx.settings.Version_Id, posted(ctx, QStringLiteral("Version_Id")),
                            QStringLiteral("Temp05 Version"));
        InitINIVariables(ctx);
        CreateEnvironment(ctx);
        if (!posted(ctx, QStringLiteral("UseRelay05")).isEmpty()) {
            if (!ctx.services.serial)
                throw platform::HostError(QStringLiteral("no serial services"));
            ctx.serial.Relay05Started = true;
            ctx.services.serial->SendRelayCommand(QStringLiteral("S"));
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("AcceptTemp0xChanges"), e);
    }
}

QString Temp0xASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, temp0xPage());
}

QString Temp0xPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    return SetupPageEntry(ctx, request, response, temp0xPage(), Temp0xASP);
}
