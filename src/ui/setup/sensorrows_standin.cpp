// Sensor rows that show nothing: the window loads, checks and saves the
// tabs' settings, and the sensor map stays as it is.
#include "ui/setup/setupseams.h"

#include "ui/setup/setupform.h"

namespace {

class SensorRowsStandIn : public SensorRows
{
public:
    void addControls(SetupForm &) override {}
    void load(SetupForm &) override {}
    void logDebugLines(SetupForm &) override {}
    void normalizeFields(SetupForm &) override {}
    QStringList check(SetupForm &) override { return {}; }
    QStringList saveDatabaseEntries(SetupForm &) override { return {}; }
    void saveDevicesAndRenames(SetupForm &) override {}
    QStringList rowDeviceCodes(const SetupForm &) const override { return QStringList(98); }
    void clearErrorCounts(SetupForm &) override {}
    void setT05IDCaption(SetupForm &, int, const QString &) override {}
};

} // namespace

std::unique_ptr<SensorRows> makeSensorRowsStandIn()
{
    return std::make_unique<SensorRowsStandIn>();
}
