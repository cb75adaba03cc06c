/*
 * Checks the calls a script makes: a number or plain text taken from a device's text, then a
 * discrete table created and stored to on each database provider. Device reads go through a fake
 * host, so its failures can be provoked.
 */
#include "support/rowsinturn.h"
#include "database/scriptmethods.h"
#include "dbfixture.h"

TEST(ScriptMethods, NumbersFromDeviceTexts)
{
    FakeHost host;
    PluginContext ctx;
    ctx.hs = &host;
    struct Case { QString in; QString number; QString stripped; };
    // A text without digits gives "0", a second point ends the number ("1.2.3" gives "1.2"), and a
    // "<" that closes no tag stays in the text.
    const std::vector<Case> cases = {
        {"<td><img src='x.gif'></td><td>72.5&nbsp;\xC2\xB0" "F</td>", "72.5", "72.5\xC2\xB0" "F"},
        {"ON", "0", "ON"},
        {"Temp -3.25 C", "-3.25", "Temp -3.25 C"},
        {"a < b", "0", "a < b"},
        {"<b>12</b>&NBSP;F", "12", "12F"},
        {"1.2.3", "1.2", "1.2.3"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetNumber(ctx, c.in), c.number) << c.in.toStdString();
        EXPECT_EQ(RemoveHTMLTags(ctx, c.in), c.stripped) << c.in.toStdString();
    }
    host.addDevice("R5");
    host.device("R5")->value = 3;
    EXPECT_EQ(GetDeviceNumber(ctx, "R5"), "3");
    // The value is still 3, so 21.5 shows that the string goes first.
    host.device("R5")->string = "<b>21.5</b>";
    EXPECT_EQ(GetDeviceNumber(ctx, "R5"), "21.5");
    host.failDeviceCalls = true; // the host's failure reaches the script
    EXPECT_THROW(GetDeviceNumber(ctx, "R5"), platform::HostError);
}

namespace {
class ScriptTables : public DatabaseFixture
{
};
} // namespace

TEST_P(ScriptTables, CreateAndStoreDiscrete)
{
    CreateDiscrete(ctx, "Pump");
    EXPECT_TRUE(hasTable("Pump"));
    const size_t before = host->log.size();
    CreateDiscrete(ctx, "PUMP");
    EXPECT_EQ(host->log.size(), before);
    StoreDiscrete(ctx, "Pump", 1);
    testrows::settle(ctx);
    // Switched off only after the first row has settled, so the one row counted below is the 1.
    ctx.settings.UseDatabase = false;
    StoreDiscrete(ctx, "Pump", 0);
    EXPECT_EQ(rows("Pump", {"Discrete"}).size(), 1);
}

VORLANTA_BOTH_PROVIDERS(ScriptTables);
