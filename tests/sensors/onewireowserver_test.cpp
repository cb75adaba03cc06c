// The full poll against a real owserver (scripts/test.sh starts one with
// simulated devices and exports VORLANTA_OWSERVER=host:port): port mapping
// from Config/onewire.ini, search, dispatch by the names owserver's
// families get, thermometers registered and shown in host devices.
#include "sensors/onewirebus.h"
#include "core/textutil.h"
#include "sensors/statusstrings.h"
#include "onewirefixture.h"
#include "owservertest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

namespace {

class OwserverPollTest : public OneWireFixture
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_OWSERVER(peer)
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(MapCom1ToOwserver(QDir(root.path()).filePath(QStringLiteral("Config")), peer));
        host.appPath = root.path();
        // The plug-in's own provider, made from the root's onewire.ini.
        ctx.sensors.OneWireProvider.reset();
        RenewOneWireProvider(ctx);
        ASSERT_TRUE(ctx.sensors.OneWireProvider);
    }

    // Registered thermometer keys (the address alone), by family code.
    QMap<QString, QString> thermometers() const
    {
        QMap<QString, QString> found;
        for (const QString &key : ctx.sensors.SensorList.SerialNumber) {
            if (key.size() == 16)
                found.insert(key.right(2), key);
        }
        return found;
    }

    QTemporaryDir root;
};

TEST_F(OwserverPollTest, ThermometersBecomeHostDevicesWithStatusStrings)
{
    ctx.settings.UseHTML = true;
    GetDS9097Data(ctx, QStringLiteral("COM1"));
    EXPECT_EQ(adapterErrors(), 0) << monitor.text.toStdString();
    EXPECT_FALSE(ctx.sensors.bStillPolling);

    const QMap<QString, QString> found = thermometers();
    static const QRegularExpression address(QStringLiteral("^[0-9A-F]{14}(10|22|28)$"));
    for (const char *family : {"10", "22", "28"}) {
        SCOPED_TRACE(family);
        const QString key = found.value(QLatin1String(family));
        ASSERT_TRUE(address.match(key).hasMatch()) << "no thermometer of family " << family << " registered";
        const QString dc = deviceOf(key);
        ASSERT_FALSE(dc.isEmpty());
        EXPECT_TRUE(dc.startsWith(u'R'));
        EXPECT_TRUE(host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), key).remove(u'"').startsWith(dc + u','));
        // The status string of a plausible reading, the value its whole degrees.
        const QString text = host.DeviceString(dc);
        const QString shown = MakeNumber(ctx, StripHTML(ctx, text));
        EXPECT_EQ(text, FormatHTML(ctx, 0, shown).value_or(QString()));
        const double celsius = shown.toDouble();
        EXPECT_TRUE(celsius > -55 && celsius < 125) << text.toStdString();
        EXPECT_LE(std::abs(host.DeviceValue(dc) - celsius), 0.5);
        EXPECT_TRUE(monitor.text.contains(QStringLiteral("Address=") + key)) << monitor.text.toStdString();
    }
    EXPECT_EQ(sensorErrors(), 0) << monitor.text.toStdString();
    // Family 10 is read by the DS1920 reader whatever owserver calls it.
    EXPECT_TRUE(monitor.text.contains(QStringLiteral("Family=DS1920 Temperature=")));
}

TEST_F(OwserverPollTest, ASecondPollReusesTheAdapterAndRegistersNothingTwice)
{
    GetDS9097Data(ctx, QStringLiteral("COM1"));
    const int devices = host.deviceTotal();
    const onewire::DSPortAdapter *adapter = ctx.sensors.OneWireAdapter.get();
    GetDS9097Data(ctx, QStringLiteral("COM1"));
    EXPECT_EQ(host.deviceTotal(), devices);
    EXPECT_EQ(ctx.sensors.OneWireAdapter.get(), adapter);
    EXPECT_EQ(adapterErrors(), 0);
}

} // namespace
