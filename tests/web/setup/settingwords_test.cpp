// Each page refuses a value of a key the settings catalogue checks in the
// catalogue's words; tests/ui/setup/setupsettings_test.cpp holds the same
// words for the setup window, so both surfaces refuse alike.
#include "setupfixture.h"

#include "support/quietservices.h"
#include "support/strictserial.h"
#include "web/setup/databasepage.h"
#include "web/setup/devicesfilespage.h"
#include "web/setup/displaypage.h"
#include "web/setup/forecastpage.h"
#include "web/setup/interfacepage.h"
#include "web/setup/temp0xpage.h"
#include "web/setup/postedform.h"
#include "web/setup/setupfields.h"

#include <QRegularExpression>

namespace {

struct Refused
{
    const char *page; // refusal prefix
    const char *field;
    const char *value;
    const char *caption; // the words beside the field on its page
    const char *words;   // what fits, after "(not "
};

const Refused kRefused[] = {
    {"Interface", "IterationInterval", "45", "Evaluation/Iteration Interval", "a whole number from 1 to 30"},
    {"Interface", "CK1610SampleInterval", "90", "CK1610 update interval (seconds)", "a whole number from 1 to 60"},
    {"Interface", "DSSampleInterval", "abc", "DS9490/DS9097U update interval (seconds)", "whole numbers of at least 1, one per port"},
    {"Interface", "DS9097SwitchInterval", "x", "poll switches at (milliseconds)", "a number or empty"},
    {"Interface", "DSPort", "COM-1", "DS9490/DS9097U comm port", "port names (COM1, USB2, BUS1) separated by \",\", at most one in <>"},
    {"Interface", "Temp05CommPort", "COMx", "Temp05/08 comm port", "a port number or COMn, or empty"},
    {"Interface", "AdapterType", "DS-9097", "COM Adapter Type", "letters and digits"},
    {"Interface", "MinimumHumidity", "20x", "Minimum reasonable humidity", "a number"},
    {"Interface", "ForecastUpdateInterval", "0", "Collect forecast data at update interval of (Minutes)", "a whole number of at least 1"},
    {"Interface", "decimalCharacter", "\"", "Character to replace decimal point", "text without control characters or double quotes"},
    {"DatabaseUI", "WeedMaxInterval", "-5", "keep one record every (minutes)", "a whole number of at least 1"},
    {"DatabaseUI", "WeedFirstDays", "1.5", "Start selectively removing records more than (days old)", "a whole number of at least 1"},
    {"Devices", "TemperatureHouse", "7", "Default House Code for New Sensors", "one house code character (no digit, blank, quote or comma)"},
    {"Devices", "RainCalibrationRate", "1.5", "Rain Count Calibration (Rate)", "a number above 0 and at most 1"},
    {"Devices", "NorthDirection", "400", "DS9x9x North Direction Index", "a number from 0 to 360"},
    {"Devices", "RainSensitivity", "x", "Rain Rate", "a number"},
    {"Devices", "FastWeight", "fast", "Fast Weight", "a number or empty"},
    {"Display", "TableFontColor", "notacolour", "Table Font Color", "a colour name or #rrggbb"},
    {"Display", "bca", "#12", "Background", "a colour name or #rrggbb"},
    {"Display", "LineChartCenterColor", "red", "Center RGB Color", "six hexadecimal digits (rrggbb)"},
    {"Display", "LegendHeight", "20", "Inner Chart Vertical Start", "a number of at least 35"},
    {"Temp0x", "RelayCommandDelay", "soon", "Relay05 Command Delay (milliseconds)", "a number"},
    {"Temp0x", "Version_Id", "R", "Version ID Device", "a device code (house code and unit) or empty"},
    {"DatabaseUI", "SQLSource", "db;drop", "Use SQL with Server (server name)", "a server, user@server or /socket path with an optional :port, or empty"},
    {"ForecastUI", "RadarURL", "ftp://x/y.gif", "Radar URL", "an http or https address or empty"},
    {"ForecastUI", "LocalRainDevice", "rain", "Days Rain", "a device code (house code and unit) or empty"},
    {"ForecastUI", "ForecastVDCode3", "12", "Store in DB - Device UV Index (device code)", "a device code (house code and unit) or empty"},
};

class SettingWordsTest : public SetupPageTest, public ::testing::WithParamInterface<Refused>
{
protected:
    SettingWordsTest()
    {
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
    }

    static Entry entry(const QString &page)
    {
        if (page == u"Interface")
            return InterfacePage;
        if (page == u"DatabaseUI")
            return DatabaseUIPage;
        if (page == u"Devices")
            return DevicesPage;
        if (page == u"Display")
            return DisplayPage;
        if (page == u"ForecastUI")
            return ForecastUIPage;
        return Temp0xPage;
    }

    StrictSerial serial;
    StrictWeather weather;
    SettingsLoadPeers quiet{ctx};
};

TEST_P(SettingWordsTest, PageRefusesInTheCataloguesWords)
{
    const Refused r = GetParam();
    const QString page = QLatin1String(r.page);
    QMap<QString, QString> form = formOf(request(entry(page)));
    ASSERT_TRUE(form.contains(QLatin1String(r.field))) << "the page shows no box " << r.field;
    form[QLatin1String(r.field)] = QString::fromUtf8(r.value);
    host.savedIni.clear();
    const QString html = request(entry(page), form);
    // Named by the field's caption, as the user sees it, not by its key.
    const QString line = page + QStringLiteral(" Changes not accepted: ") + QString::fromUtf8(r.caption) + QStringLiteral(" \"")
                         + QString::fromUtf8(r.value) + QStringLiteral("\" (not ") + QString::fromUtf8(r.words) + QLatin1Char(')');
    EXPECT_EQ(logTexts(), QStringList{line});
    EXPECT_TRUE(html.contains(line.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"))))
        << html.toStdString();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingWordsTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused> &i) {
                             return std::string(i.param.page) + "_" + i.param.field;
                         });

// A refused post comes back as typed: the other edits are not lost, the
// refused box is marked, and nothing is stored.
TEST_F(SettingWordsTest, RefusedPostShowsEveryFieldAsTyped)
{
    QMap<QString, QString> form = formOf(request(InterfacePage));
    ASSERT_EQ(form.value(QStringLiteral("IterationInterval")), QStringLiteral("30"));
    form[QStringLiteral("IterationInterval")] = QStringLiteral("15");
    form[QStringLiteral("DSSampleInterval")] = QStringLiteral("abc");
    form.remove(QStringLiteral("EnableTriggers")); // a box cleared by the user
    host.savedIni.clear();
    const QString html = request(InterfacePage, form);
    ASSERT_TRUE(html.contains(QStringLiteral("Interface Changes not accepted: DS9490/DS9097U update interval (seconds) &quot;abc&quot;")))
        << html.toStdString();
    EXPECT_TRUE(host.savedIni.isEmpty());
    const QMap<QString, QString> shown = formOf(html);
    EXPECT_EQ(shown.value(QStringLiteral("IterationInterval")), QStringLiteral("15"));
    EXPECT_FALSE(shown.contains(QStringLiteral("EnableTriggers")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='DSSampleInterval' value ='abc' aria-invalid='true'"))) << html.toStdString();
    EXPECT_EQ(html.count(QStringLiteral("aria-invalid")), 1);
    // The next visit shows what is stored again.
    EXPECT_EQ(formOf(request(InterfacePage)).value(QStringLiteral("IterationInterval")), QStringLiteral("30"));
}

// A stored value whose reading runs as another value is shown as that
// value, and a save of the page as shown keeps the stored text: it runs as
// before.
TEST_F(SettingWordsTest, LimitedStoredValuesShowAsTheyRunAndASaveKeepsThem)
{
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("CK1610SampleInterval"),
                QStringLiteral("\"abc\""));
    host.setIni(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("IterationInterval"),
                QStringLiteral("\"120\""));
    host.setIni(QStringLiteral("qdzForecast.ini"), QStringLiteral("Forecast"), QStringLiteral("ForecastUpdateInterval"),
                QStringLiteral("\"0\""));
    const QMap<QString, QString> form = formOf(request(InterfacePage));
    EXPECT_EQ(form.value(QStringLiteral("CK1610SampleInterval")), QStringLiteral("15"));
    EXPECT_EQ(form.value(QStringLiteral("IterationInterval")), QStringLiteral("30"));
    EXPECT_EQ(form.value(QStringLiteral("ForecastUpdateInterval")), QStringLiteral("30"));
    request(InterfacePage, form);
    EXPECT_EQ(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QStringLiteral("CK1610SampleInterval")),
              QStringLiteral("\"abc\""));
    EXPECT_EQ(host.ini(QStringLiteral("qdzForecast.ini"), QStringLiteral("Forecast"), QStringLiteral("ForecastUpdateInterval")),
              QStringLiteral("\"0\""));
    EXPECT_EQ(ctx.settings.CK1610SampleInterval, 15);
    EXPECT_EQ(ctx.settings.ForecastUpdateInterval, 30);
    // IterationInterval outside 1 to 30 is written back as 30 by the load.
    EXPECT_EQ(ctx.settings.IterationInterval, 30);
}

// Every control of every page has a caption for the lines that name it (a
// refusal, a "kept ..., saved meanwhile" note): the words the page shows
// beside it, never its key. Check boxes and option buttons included.
TEST_F(SettingWordsTest, EveryControlOfEveryPageHasACaption)
{
    for (const char *page : {"Interface", "DatabaseUI", "Devices", "Display", "ForecastUI", "Temp0x"}) {
        const ShownControls controls = ControlsAsShown(request(entry(QLatin1String(page))));
        ASSERT_FALSE(controls.isEmpty()) << page;
        for (auto it = controls.cbegin(); it != controls.cend(); ++it) {
            const QString caption = FieldCaption(it.key());
            EXPECT_NE(caption, it.key()) << page << ": " << it.key().toStdString();
        }
    }
}

} // namespace
