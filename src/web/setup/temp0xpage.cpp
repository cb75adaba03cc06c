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

// A relay box shows the first of the flags the settings load reads.
bool relayFlag(PluginContext &ctx, int n)
{
    // With no comma in the text, section() gives the whole of it, so "1" and "1,0" both reach
    // IniBoolean as "1"; the part after the comma never affects the box.
    return IniBoolean(StoredTemp(ctx, QStringLiteral("StoreRelay%1").arg(n)).section(QLatin1Char(','), 0, 0));
}

// What a relay box saves: the stored text while the box is as it shows it
// (the groups page's flag after the comma stays), else the box's value in
// front of that flag.
QString relayValue(PluginContext &ctx, int n)
{
    const QString key = QStringLiteral("StoreRelay%1").arg(n);
    const bool ticked = !Posted(ctx, key).isEmpty();
    // Read with an empty default, so a relay without a setting comes back empty and takes the path
    // that builds a new value.
    const QString stored = ctx.hs->GetIniSetting(kSectionTemp, key, QString(), kIniProduct);
    // Returns the stored text untouched, quotes included, when the tick matches what relayFlag
    // shows, so saving the page for another field does not rewrite this relay.
    if (!stored.isEmpty() && ticked == relayFlag(ctx, n))
        return stored;
    // Quotes go before the comma is looked for; otherwise the tail would carry a closing quote
    // without its opening one.
    const QString text = QString(stored).remove(QLatin1Char('"'));
    // The tail kept starts at the comma itself. A stored "1,1" whose box was cleared has its comma
    // at index 1, so ",1" is put behind the new box value; text without a comma adds nothing.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // Unquoted, as the load splits the raw text at the comma.
    return CheckboxValue(Posted(ctx, key)) + (comma < 0 ? QString() : text.mid(comma));
}

void AddTemp05Characteristics(PluginContext &ctx, FastString &out)
{
    // The header call leaves its table row open, which is why the next output closes a row before
    // opening one. The title spans 3 columns, and the cells of each row below must add up to that:
    // 1+1+1 twice, then 1+2.
    AddSectionHeader(ctx, out, QStringLiteral("Temp05 / 08 Interface Characteristics"),
                     QStringLiteral("3"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SettingCheckBox(ctx, "Temp05Version5", "Temp08 or Temp05 Version 5"), "1", "Center"));
    out.Add(Cell(ctx, SettingCheckBox(ctx, "VersionAfter416OrUsingV1", "Recent WS1 Version"), "1", "Center"));
    out.Add(Cell(ctx, SettingBox(ctx, "", "WDTString", 3, {BoxForm::NameFirst}) + QStringLiteral("&nbsp;" "Character(s) to send to Temp05 for Watchdog"), "1", "Center"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SettingCheckBox(ctx, "DisableWindow", "Disable Echo Popup Window"), "1", "Center"));
    out.Add(Cell(ctx, SettingCheckBox(ctx, "UseRelay05", "Relay05 Connected"), "1", "Center"));
    out.Add(Cell(ctx, SettingBox(ctx, "", "RelayCommandDelay", 3, {BoxForm::NameFirst}) + QStringLiteral("&nbsp;" "Relay05 Command Delay (milliseconds)"), "1", "Center"));
    out.Add("</tr><tr>");
    out.Add(Cell(ctx, SettingBox(ctx, "", "Version_Id", 3, {BoxForm::NameFirst}) + QStringLiteral("&nbsp;" "Version ID Device"), "1", "Center"));
    // Shown as text only, with no form control, so a post never carries it and the save leaves it
    // alone. It still goes through HtmlText because it is stored text.
    QString version = StoredTemp(ctx, QStringLiteral("Temp05Version"));
    version.remove(QLatin1Char('"'));
    out.Add(Cell(ctx, QStringLiteral("Temp05 / 08 / Quasar 3145 Version: ") + HtmlText(version), "2", "Center"));
    out.Add("</tr></table>");
}

void AddRelay05Characteristics(PluginContext &ctx, FastString &out)
{
    AddSectionHeader(ctx, out, QStringLiteral("Relay 05 Changes to Database"),
                     QStringLiteral("8"), QStringLiteral("Center"));
    out.Add("</tr><tr>");
    // Both %1 places take the same number, so 3 gives the caption "Relay 3" and the field
    // StoreRelay3. That field name must stay equal to the setting key, since the check and the
    // save build it the same way. The eight cells fill the header's span of 8.
    for (int n = 1; n <= 8; ++n)
        out.Add(Cell(ctx, QStringLiteral("Relay %1<br><input type='checkbox' value='1' name='StoreRelay%1'").arg(n)
                              + CheckedAttribute(relayFlag(ctx, n)) + QStringLiteral(">"), "1", "Center"));
    out.Add("</tr></table>");
}

// Built on the first call and kept for the life of the program, so the references handed to the
// frame stay valid. The values follow the member order of SetupPage; the first six are all
// strings, so swapping two would still compile. The order of the sections is their order on the
// page.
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

// Checks every field without stopping at the first bad one, so that the refusal line can name them
// all. It writes nothing; an empty list means the whole post may be saved.
QStringList refusedFields(PluginContext &ctx)
{
    Refusals refused(ctx);
    for (const char *f : {"Temp05Version5", "VersionAfter416OrUsingV1", "DisableWindow", "UseRelay05"})
        refused.rule(QLatin1String(f), FieldRule::Flag);
    for (int n = 1; n <= 8; ++n)
        refused.rule(QStringLiteral("StoreRelay%1").arg(n), FieldRule::Flag);
    refused.temp(QStringLiteral("WDTString"));
    refused.temp(QStringLiteral("RelayCommandDelay"));
    // A device code must also be free for the Version device to move to.
    const QString version = Posted(ctx, "Version_Id").trimmed();
    // A valid code is tested against the device now stored for Version_Id, so an unchanged code
    // passes even though its device exists. Only whether a reason came back matters here; its
    // words are dropped. Text that is no device code falls to the general rule for this setting
    // instead. If the lookup throws, AcceptTemp0xChanges logs it before anything has been saved.
    if (IsValidDeviceCode(version))
        refused.check(QStringLiteral("Version_Id"), VirtualDeviceRefusal(ctx, ctx.settings.Version_Id, version).isEmpty());
    else
        refused.temp(QStringLiteral("Version_Id"));
    return refused.list();
}

} // namespace

// Works in a fixed order: check the whole post, save the settings, move the version device,
// reload, then start the relay board. An exception ends the sequence where it stands and is
// logged, without undoing the steps already done.
void AcceptTemp0xChanges(PluginContext &ctx)
{
    try {
        // A post that did not come from the update button changes nothing and leaves no answer
        // line.
        if (Posted(ctx, "UpdateButton").isEmpty())
            return;
        // This must stay ahead of the first write, so that a refused post leaves the settings as
        // they were.
        if (const QStringList refused = refusedFields(ctx); !refused.isEmpty()) {
            RefuseChanges(ctx, QStringLiteral("Temp0x"), refused);
            return;
        }
        const auto flag = [&](const char *k) { return CheckboxValue(Posted(ctx, k)); };
        // The edits are gathered first and handed over in one SaveSettings call. Building them
        // writes nothing, so relayValue further down still reads the settings from before this
        // save.
        QList<host::IniEdit> edits{
            host::IniEdit::save(kSectionTemp, QStringLiteral("Temp05Version5"), flag("Temp05Version5")),
            host::IniEdit::save(kSectionTemp, QStringLiteral("VersionAfter416OrUsingV1"), QuotedValue(flag("VersionAfter416OrUsingV1"))),
            host::IniEdit::save(kSectionTemp, QStringLiteral("WDTString"), Posted(ctx, "WDTString")),
            host::IniEdit::save(kSectionTemp, QStringLiteral("DisableWindow"), QuotedValue(flag("DisableWindow"))),
            host::IniEdit::save(kSectionTemp, QStringLiteral("UseRelay05"), flag("UseRelay05")),
            host::IniEdit::save(kSectionTemp, QStringLiteral("RelayCommandDelay"), Posted(ctx, "RelayCommandDelay")),
            host::IniEdit::save(kSectionTemp, QStringLiteral("Version_Id"), QuotedValue(Posted(ctx, "Version_Id"))),
        };
        for (int n : {8, 1, 2, 3, 4, 5, 6, 7}) {
            // A relay without a setting, its box left clear, stays without one.
            const QString key = QStringLiteral("StoreRelay%1").arg(n);
            // An absent StoreRelay3 with its box clear adds no edit. If the box is ticked, or a
            // setting exists already, relayValue decides what to write, so clearing a stored relay
            // is still recorded.
            if (Posted(ctx, key).isEmpty() && ctx.hs->GetIniSetting(kSectionTemp, key, QString(), kIniProduct).isEmpty())
                continue;
            edits << host::IniEdit::save(kSectionTemp, key, relayValue(ctx, n));
        }
        SaveSettings(ctx, kIniProduct, edits);
        // Set as soon as the settings are handed over, so a failure in the device or relay steps
        // below reaches the log but does not take the answer back.
        ShowAnswer(ctx, QStringLiteral("Saved"));
        // Takes the old code from ctx.settings, so it has to run while that still holds the value
        // from before the save; keep it ahead of InitINIVariables. Its own failures are logged
        // inside and do not stop the reload.
        RenameVirtualDevice(ctx, ctx.settings.Version_Id, Posted(ctx, "Version_Id"),
                            QStringLiteral("Temp05 Version"));
        InitINIVariables(ctx);
        CreateEnvironment(ctx);
        // Runs only when the posted box is ticked; clearing it sends nothing to the board. Without
        // serial services the throw skips both the started flag and the command, while the saved
        // settings stay.
        if (!Posted(ctx, "UseRelay05").isEmpty()) {
            if (!ctx.services.serial)
                throw platform::HostError(QStringLiteral("no serial services"));
            ctx.serial.Relay05Started = true;
            ctx.services.serial->SendRelayCommand(QStringLiteral("S"));
        }
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("AcceptTemp0xChanges"), e);
    }
}

QString Temp0xASP(PluginContext &ctx)
{
    return SetupPageBody(ctx, temp0xPage());
}

QString Temp0xPage(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response)
{
    // Uses the same page description as the body, so the accept routine and the sections belong
    // together. clearError keeps its default of true, unlike the Sensors page.
    return SetupPageEntry(ctx, request, response, temp0xPage(), Temp0xASP);
}
