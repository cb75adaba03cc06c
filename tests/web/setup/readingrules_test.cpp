// Stored texts are read by their keys' reading rules: the load runs each as
// its rule reads it and says in one line what it refused or limited, the
// pages show what runs, and each page posted back as shown keeps the stored
// text byte for byte (tests/support/readingcases.h holds the table).
#include "setupfixture.h"

#include "settings/initinivariables.h"
#include "support/quietservices.h"
#include "support/readingcases.h"
#include "support/strictserial.h"
#include "web/setup/databasepage.h"
#include "web/setup/devicesfilespage.h"
#include "web/setup/displaypage.h"
#include "web/setup/forecastpage.h"
#include "web/setup/interfacepage.h"
#include "web/setup/temp0xpage.h"

namespace {

using readingcases::Case;

// Runs one row of the table per test: store the text, load the settings, then show and post back
// each setup page, checking after each that neither the running value nor, where the row says so,
// the stored text has moved.
class ReadingRulesTest : public SetupPageTest, public ::testing::WithParamInterface<Case>
{
protected:
    ReadingRulesTest()
    {
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
    }

    QString stored() const
    {
        const Case &c = GetParam();
        return host.ini(QLatin1String(c.file), QLatin1String(c.section), QLatin1String(c.key));
    }

    // The load's lines that name the key.
    QStringList linesOfKey() const
    {
        QStringList lines;
        for (const QString &l : logTexts()) {
            // The equals sign keeps out lines about longer keys that merely begin with this key's
            // name.
            if (l.contains(QLatin1String(GetParam().key) + QLatin1Char('=')))
                lines << l;
        }
        return lines;
    }

    StrictSerial serial;
    StrictWeather weather;
    SettingsLoadPeers quiet{ctx};
};

using PageEntry = std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)>;

// Every row goes through all six pages, so a page that does not show the key is also checked for
// leaving it alone.
const std::pair<const char *, PageEntry> kPages[] = {
    {"Interface", InterfacePage}, {"Temp0x", Temp0xPage},   {"Devices", DevicesPage},
    {"DatabaseUI", DatabaseUIPage}, {"Display", DisplayPage}, {"ForecastUI", ForecastUIPage},
};

TEST_P(ReadingRulesTest, RunsAsItsRuleReadsItShowsThatAndASaveKeepsIt)
{
    const Case &c = GetParam();
    host.setIni(QLatin1String(c.file), QLatin1String(c.section), QLatin1String(c.key), QLatin1String(c.stored));
    InitINIVariables(ctx);
    // The row's own function reads the running value from ctx as text, so keys of different types
    // can share this check.
    EXPECT_EQ(c.runs(ctx), QLatin1String(c.value));
    const QStringList lines = linesOfKey();
    // An empty text in the row means the load must say nothing about the key. Otherwise there must
    // be exactly one line, asserted first because constFirst() needs one.
    if (*c.logged) {
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.constFirst().contains(QLatin1String(c.logged))) << lines.constFirst().toStdString();
    } else {
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    }
    // Taken after the load, so the pages are measured against what the load left behind.
    const QString before = stored();

    bool shown = false;
    for (const auto &[page, entry] : kPages) {
        SCOPED_TRACE(page);
        // Collects the fields from the page's HTML; posting this map unchanged is a save without
        // any edits.
        const QMap<QString, QString> form = formOf(request(entry));
        if (c.shown && form.contains(QLatin1String(c.key))) {
            EXPECT_EQ(form.value(QLatin1String(c.key)), QLatin1String(c.shown));
            shown = true;
        }
        // Drops the lines of the load and of earlier pages, so that a refusal found below belongs
        // to this post.
        host.log.clear();
        request(entry, form);
        EXPECT_FALSE(logTexts().join('\n').contains(QStringLiteral("Changes not accepted"))) << logTexts().join('\n').toStdString();
        if (c.kept) {
            EXPECT_EQ(stored(), before) << "a save of what was shown rewrote it";
        }
        // Checked after each page, so the trace names the page whose save changed the value.
        EXPECT_EQ(c.runs(ctx), QLatin1String(c.value)) << "the save changed what runs";
    }
    // Without this check a row whose field appears on no page would pass without its shown text
    // being compared.
    if (c.shown) {
        EXPECT_TRUE(shown) << "no page shows " << c.key;
    }
}

// Names each test after its table row; GoogleTest requires these names to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ReadingRulesTest, ::testing::ValuesIn(readingcases::cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

} // namespace
