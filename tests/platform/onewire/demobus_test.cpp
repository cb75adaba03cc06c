// The demo's bus files stay loadable and give plausible readings.
#include "support/sourcepaths.h"
#include "platform/onewire/onewireaccessprovider.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace onewire;

namespace {

// The folder in the source tree, so the test reads the demo's own files and not a copy.
QString demoConfig()
{
    return sourcePath(QStringLiteral("demo/Config"));
}

TEST(DemoBus, LoadsCleanlyAndReadsPlausibly)
{
    // Checked first, so that a wrong folder is reported by its path.
    ASSERT_TRUE(QFileInfo::exists(demoConfig() + QStringLiteral("/demo-bus.ini"))) << qPrintable(demoConfig());
    AccessProvider provider(demoConfig());
    auto adapter = provider.getDefaultAdapter();
    EXPECT_TRUE(provider.configErrors().isEmpty()) << qPrintable(provider.configErrors().join(u'\n'));
    EXPECT_EQ(adapter->getPortName(), QStringLiteral("COM1"));
    ASSERT_TRUE(adapter->beginExclusive(true));

    QStringList names;
    for (bool found = adapter->findFirstDevice(); found; found = adapter->findNextDevice()) {
        auto c = adapter->getDeviceContainer(adapter->getAddressAsString());
        names << c->getName();
        DeviceState s = c->readDevice();
        // The name picks the reading and its range. "DS18" covers the DS18B20 devices; DS1920 does
        // not start that way and needs its own comparison.
        if (c->getName() == u"DS2438") {
            const double rh = c->as<HumidityContainer>().getHumidity(s);
            EXPECT_TRUE(rh > 20 && rh < 80) << rh;
        } else if (c->getName().startsWith(u"DS18") || c->getName() == u"DS1920") {
            const double t = c->as<TemperatureContainer>().getTemperature(s);
            EXPECT_TRUE(t > -10 && t < 70) << t; // the boiler runs at 30 and 60
        }
    }
    // Sorted so that the search order does not matter. The list keeps duplicates: three DS18B20
    // among eight devices, so a lost or extra one shows.
    names.sort();
    EXPECT_EQ(names, (QStringList{"DS18B20", "DS18B20", "DS18B20", "DS1920", "DS2405", "DS2406", "DS2423", "DS2438"}));
}

} // namespace
