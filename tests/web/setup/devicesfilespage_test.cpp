// The Devices-Files Setup page, its save and its actions on the fake host.
#include "setupfixture.h"
#include "web/setup/setupfields.h"

#include "support/strictserial.h"
#include "core/services/weatherservices.h"
#include "web/framework/hostwebfiles.h"
#include "web/setup/devicesfilespage.h"
#include "support/quietservices.h"

namespace {

// The ini file that temp() reads back.
const QString kIni = QStringLiteral("Vorlanta.ini");

using MapWeather = StrictWeather;

class DevicesPageTest : public SetupPageTest
{
protected:
    DevicesPageTest()
    {
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
    }
    QString view() { return request(DevicesPage); }
    QString post(QMap<QString, QString> form)
    {
        form.insert(QStringLiteral("clientinput"), QStringLiteral("yes"));
        return request(DevicesPage, form);
    }
    // A complete save with plain values, which the tests then change. It leaves out fields such as
    // ReverseWind, CSVFormat and High_Wind, so a test that is about one of them has to add it.
    QMap<QString, QString> saveForm()
    {
        QMap<QString, QString> f{{QStringLiteral("UpdateButton"), QStringLiteral("Save Changes")},
                                 {QStringLiteral("TemperatureDeviceLocation"), QStringLiteral("Temperature")},
                                 {QStringLiteral("TemperatureHouse"), QStringLiteral("R")}};
        for (const char *k : {"RainSensitivity", "HumiditySensitivity", "BarometerSensitivity"})
            f.insert(QLatin1String(k), QStringLiteral("16"));
        for (const char *k : {"NorthDirection", "barocalibrationoffset"})
            f.insert(QLatin1String(k), QStringLiteral("0"));
        f.insert(QStringLiteral("WindOnThreshold"), QStringLiteral("5"));
        for (const char *k : {"WindCalibration", "WattCalibration", "RainCalibration", "WaterFlowCalibration",
                              "barocalibrationslope"})
            f.insert(QLatin1String(k), QStringLiteral("1"));
        f.insert(QStringLiteral("WattCalibrationRate"), QStringLiteral("1.0"));
        f.insert(QStringLiteral("RainCalibrationRate"), QStringLiteral("0.1"));
        f.insert(QStringLiteral("WaterFlowCalibrationRate"), QStringLiteral("0.1"));
        return f;
    }
    // Returns the stored text with its quotes, so expected values need them too. A missing key
    // compares equal to QString(), which is how the tests check that nothing was written.
    QString temp(const char *key) const { return host.ini(kIni, QStringLiteral("Temperature"), QLatin1String(key)); }

    StrictSerial serial;
    MapWeather weather;
    // Members are built before the constructor body runs, so the assignments of serial and weather
    // there come after whatever this object sets up in the context.
    SettingsLoadPeers quiet{ctx};
};

TEST_F(DevicesPageTest, WithoutHouseCodesTheCreateButtonAndTheBoxShow)
{
    // The context has no house codes yet, so the page offers the button that makes them. The next
    // test checks that the button goes once they exist.
    const QString html = view();
    EXPECT_TRUE(html.contains(QStringLiteral("name='CreatePluginDevices0' value='Create Plugin House Code and Devices'")));
    EXPECT_TRUE(html.contains(QStringLiteral("Default House Code for New Sensors&nbsp;<input type='text'  name='TemperatureHouse' size='3' value='R'>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Rain Rate&nbsp;<input type='text'  name='RainSensitivity' size='4' value='16'>&nbsp;pixels / in / hr")));
    EXPECT_TRUE(html.contains(QStringLiteral("Barometer Slope&nbsp;<input type='text'  size='3' name='barocalibrationslope' value='1'>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Min<br><input type='text'  name='aThermostatRange0' size='3' value=''>")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='WattCalibrationRate' size='4' value='0.1'>")));
}

TEST_F(DevicesPageTest, HouseCodeActionShowsBothCodesAndStoresHighWind)
{
    // FastWeight is sent along with the action to show that its value is ignored.
    const QString html = post({{QStringLiteral("CreatePluginDevices0"), QStringLiteral("Create Plugin House Code and Devices")},
                               {QStringLiteral("FastWeight"), QStringLiteral("9")}});
    // Stops the test here if no code was made, since the expected texts below are built from it.
    ASSERT_FALSE(ctx.core.gBaseCode.isEmpty());
    const QString a = ctx.core.gBaseCode, b = ctx.core.gBaseCode2;
    EXPECT_TRUE(html.contains(QStringLiteral("Plugin House Codes are ") + HtmlText(a) + QStringLiteral(" and ")
                              + HtmlText(b)));
    EXPECT_FALSE(html.contains(QStringLiteral("CreatePluginDevices0")));
    // The high wind device is the first house code followed by unit 50, stored in quotes: code R
    // would give "R50".
    EXPECT_EQ(temp("high_wind"), QLatin1Char('"') + a + QStringLiteral("50\""));
    EXPECT_EQ(temp("TemperatureHouse"), QLatin1Char('"') + a + QLatin1Char('"'));
    EXPECT_EQ(temp("FastWeight"), QString()); // an action saves no field
}

TEST_F(DevicesPageTest, ThermostatAndHighWindReset)
{
    // Range 60 to 80 in steps of 0.5 makes (80 - 60) / 0.5 = 40 steps, and with both ends counted
    // 41 values.
    post({{QStringLiteral("CreatePluginDevices1"), QStringLiteral("Create Thermostat Device")},
          {QStringLiteral("aThermostatRange0"), QStringLiteral("60")},
          {QStringLiteral("aThermostatRange1"), QStringLiteral("80")},
          {QStringLiteral("aThermostatRange2"), QStringLiteral("0.5")}});
    FakeDevice *thermostat = nullptr;
    // The page picks the device's code, so the test looks for the name instead. References count
    // from 1 up to and including the total, and a reference may give no device.
    for (int ref = 1; ref <= host.deviceTotal(); ++ref) {
        auto d = host.GetDeviceByRef(ref);
        if (d && d->Name() == u"Thermostat")
            thermostat = host.device(d->code());
    }
    // Has to be fatal, because the next line reads through the pointer.
    ASSERT_TRUE(thermostat);
    // The values are held in one string with character 1 between them, so 41 parts mean 40
    // separators.
    EXPECT_EQ(thermostat->values.split(QChar(1)).size(), 41);
    host.addDevice(QStringLiteral("R50"), QStringLiteral("High Wind"));
    // Set to 1 first, so that the 0 expected after the reset can be told from a device nobody
    // touched.
    host.device(QStringLiteral("R50"))->string = QStringLiteral("1");
    ctx.settings.High_Wind = QStringLiteral("R50");
    post({{QStringLiteral("ResetHighWind"), QStringLiteral("Reset High Wind")}});
    EXPECT_EQ(host.device(QStringLiteral("R50"))->string, QStringLiteral("0"));
}

TEST_F(DevicesPageTest, SaveWritesQuotedFieldsAndMovesHighWind)
{
    // The device exists and the setting points at it before the save, so posting R51 is a move:
    // the new code must have a device and the old one must be gone.
    host.addDevice(QStringLiteral("R50"), QStringLiteral("High Wind"));
    ctx.settings.High_Wind = QStringLiteral("R50");
    QMap<QString, QString> f = saveForm();
    f.insert(QStringLiteral("High_Wind"), QStringLiteral("R51"));
    f.insert(QStringLiteral("CSVFormat"), QStringLiteral(";B1;Temp1;0;1"));
    post(f);
    EXPECT_EQ(temp("ReverseWind"), QString()); // a missing key left at its default stays missing
    // Semicolons inside the value are kept, and the quotes are added when it is stored.
    EXPECT_EQ(temp("CSVFormat"), QStringLiteral("\";B1;Temp1;0;1\""));
    EXPECT_EQ(temp("HumidityCal"), QString()); // no field shows it: not written
    EXPECT_EQ(host.ini(QStringLiteral("qdzForecast.ini"), QStringLiteral("Forecast"), QStringLiteral("RainSensitivity")),
              QString()); // its default: not written
    EXPECT_TRUE(host.device(QStringLiteral("R51")));
    EXPECT_FALSE(host.device(QStringLiteral("R50")));
}

// One refusal case: the form field to spoil and the text to put in it. The pointers refer to
// string literals, which live as long as the program.
struct BadValue
{
    const char *field;
    const char *value;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the page fixture already has.
class DevicesRefusalTest : public DevicesPageTest, public ::testing::WithParamInterface<BadValue>
{
};

TEST_P(DevicesRefusalTest, OneBadValueWritesNothing)
{
    const BadValue b = GetParam();
    QMap<QString, QString> f = saveForm();
    // Replaces a field that saveForm() fills, such as TemperatureHouse, or adds one it leaves out,
    // such as CSVFormat.
    f[QLatin1String(b.field)] = QLatin1String(b.value);
    const QString html = post(f);
    // Each value runs as a test of its own with a new host, so a write found here belongs to this
    // value.
    EXPECT_TRUE(host.savedIni.isEmpty());
    EXPECT_TRUE(html.contains(QStringLiteral("Devices Changes not accepted: ") + FieldCaption(QLatin1String(b.field))));
}

// The tests are numbered by position, from 0 to 7, so a value put in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Rules, DevicesRefusalTest,
                         ::testing::Values(BadValue{"CSVFormat", "../../etc/passwd"}, BadValue{"CSVFormat2", ",B1,x;DROP,0,1"},
                                           BadValue{"CSVFormat3", ";R5x;Temp;0;1"}, BadValue{"High_Wind", "R5x"},
                                           BadValue{"TemperatureHouse", "RR"}, BadValue{"TemperatureHouse", "5"},
                                           BadValue{"WindCalibration", "fast"}, BadValue{"ReverseWind", "yes"}));

} // namespace
