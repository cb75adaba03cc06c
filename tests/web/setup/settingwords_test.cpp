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

#include <QRegularExpression>

namespace {

struct Refused
{
    const char *page; // refusal prefix
    const char *field;
    const char *value;
    const char *words; // after "<prefix> Changes not accepted: "
};

const Refused kRefused[] = {
    {"Interface", "IterationInterval", "45", "IterationInterval 45 (not a whole number from 1 to 30)"},
    {"Interface", "CK1610SampleInterval", "90", "CK1610SampleInterval 90 (not a whole number from 1 to 60)"},
    {"Interface", "DSSampleInterval", "abc", "DSSampleInterval abc (not whole numbers of at least 1, one per port)"},
    {"Interface", "DS9097SwitchInterval", "x", "DS9097SwitchInterval x (not a number or empty)"},
    {"Interface", "DSPort", "COM-1", "DSPort COM-1 (not port names (COM1, USB2, BUS1) separated by \",\", at most one in <>)"},
    {"Interface", "Temp05CommPort", "COMx", "Temp05CommPort COMx (not a port number or COMn, or empty)"},
    {"Interface", "AdapterType", "DS-9097", "AdapterType DS-9097 (not letters and digits)"},
    {"Interface", "MinimumHumidity", "20x", "MinimumHumidity 20x (not a number)"},
    {"Interface", "ForecastUpdateInterval", "0", "ForecastUpdateInterval 0 (not a whole number of at least 1)"},
    {"Interface", "decimalCharacter", "\"", "decimalCharacter \" (not text without control characters or double quotes)"},
    {"DatabaseUI", "WeedMaxInterval", "-5", "WeedMaxInterval -5 (not a whole number of at least 1)"},
    {"DatabaseUI", "WeedFirstDays", "1.5", "WeedFirstDays 1.5 (not a whole number of at least 1)"},
    {"Devices", "TemperatureHouse", "7", "TemperatureHouse 7 (not one house code character (no digit, blank, quote or comma))"},
    {"Devices", "RainCalibrationRate", "1.5", "RainCalibrationRate 1.5 (not a number above 0 and at most 1)"},
    {"Devices", "NorthDirection", "400", "NorthDirection 400 (not a number from 0 to 360)"},
    {"Devices", "RainSensitivity", "x", "RainSensitivity x (not a number)"},
    {"Devices", "FastWeight", "fast", "FastWeight fast (not a number or empty)"},
    {"Display", "TableFontColor", "notacolour", "TableFontColor notacolour (not a colour name or #rrggbb)"},
    {"Display", "bca", "#12", "bca #12 (not a colour name or #rrggbb)"},
    {"Display", "LineChartCenterColor", "red", "LineChartCenterColor red (not six hexadecimal digits (rrggbb))"},
    {"Display", "LegendHeight", "20", "LegendHeight 20 (not a number of at least 35)"},
    {"Temp0x", "RelayCommandDelay", "soon", "RelayCommandDelay soon (not a number)"},
    {"Temp0x", "Version_Id", "R", "Version_Id R (not a device code (house code and unit) or empty)"},
    {"DatabaseUI", "SQLSource", "db;drop", "SQLSource db;drop (not a server, user@server or /socket path with an optional :port, or empty)"},
    {"ForecastUI", "RadarURL", "ftp://x/y.gif", "RadarURL ftp://x/y.gif (not an http or https address or empty)"},
    {"ForecastUI", "LocalRainDevice", "rain", "LocalRainDevice rain (not a device code (house code and unit) or empty)"},
    {"ForecastUI", "ForecastVDCode3", "12", "ForecastVDCode3 12 (not a device code (house code and unit) or empty)"},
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
    const QString line = page + QStringLiteral(" Changes not accepted: ") + QString::fromUtf8(r.words);
    EXPECT_EQ(logTexts(), QStringList{line});
    EXPECT_TRUE(html.contains(line.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"))))
        << html.toStdString();
    EXPECT_TRUE(host.savedIni.isEmpty()) << host.savedIni.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Keys, SettingWordsTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused> &i) {
                             return std::string(i.param.page) + "_" + i.param.field;
                         });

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

} // namespace
