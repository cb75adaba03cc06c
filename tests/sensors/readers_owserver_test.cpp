// The counter and analog readers through the real owserver backend, against
// owserver's tester devices (VORLANTA_OWSERVER, started by scripts/test.sh):
// each family is found on the bus, registered and shown in host devices.
#include "owservertest.h"
#include "readerfixture.h"
#include "sensors/onewirereaders.h"

#include <QDir>
#include <QFile>

namespace {

class OwserverReaders : public ReaderFixture
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_OWSERVER(server)
        ASSERT_TRUE(MapCom1ToOwserver(config.path(), server));
        real = std::make_unique<onewire::AccessProvider>(config.path());
        ASSERT_TRUE(real->configErrors().isEmpty()) << qPrintable(real->configErrors().join(u'\n'));
        ctx.sensors.OneWireAdapter = real->getAdapter(QStringLiteral("{DS9097U}"), port);
        addresses = SearchAll(*ctx.sensors.OneWireAdapter);
        ASSERT_FALSE(addresses.isEmpty());
    }

    QString first(const char *family) const { return FirstOfFamily(addresses, family); }

    // The device codes of the address's entries, in slot order.
    QStringList devicesOf(const QString &address) const
    {
        QStringList out;
        const auto &t = ctx.sensors.SensorList;
        for (int s = 0; s < t.ubound(); ++s)
            if (t.SerialNumber[s].startsWith(address))
                out << t.SerialDeviceCode[s];
        return out;
    }

    QTemporaryDir config;
    std::unique_ptr<onewire::AccessProvider> real;
    QStringList addresses;
};

TEST_F(OwserverReaders, EachFamilyIsReadIntoItsDevices)
{
    using Reader = bool (*)(PluginContext &, const QString &, const QString &);
    struct Family
    {
        const char *code;
        Reader read;
        int entries; // registered on first sight
    };
    for (const Family &f : {Family{"1D", &DS2423, 4}, Family{"26", &DS2438, 6}, Family{"20", &DS2450, 5},
                            Family{"30", &DS2760, 1}}) {
        SCOPED_TRACE(f.code);
        const QString address = first(f.code);
        ASSERT_FALSE(address.isEmpty()) << "family " << f.code << " missing from the tester bus";
        EXPECT_FALSE(f.read(ctx, address, port));
        const QStringList devices = devicesOf(address);
        ASSERT_EQ(devices.size(), f.entries);
        // Every device that a reading shows got its text (the gust, the
        // water rate and the barometer trend wait for their second reading).
        int shown = 0;
        for (const QString &dc : devices)
            shown += text(dc).isEmpty() ? 0 : 1;
        const int waiting = f.entries == 4 ? 2 : f.entries == 6 ? 1 : 0;
        EXPECT_GE(shown, f.entries - waiting) << qPrintable(devices.join(u','));
    }
    EXPECT_EQ(sensorErrors(), 0) << qPrintable(monitor.text);
}

} // namespace
