// Stand-in action cycle: nothing is switched, no status device exists or is
// made, and the status text is empty. Replaced when the conditional
// switching, the monitored cycle and the status devices are built.
#include "control/actioncycle.h"

namespace {

class ActionCycleStandIn : public ActionCycle
{
public:
    bool DoAction(const QString &, const QString &, const QString &, const QString &, const QString &,
                  const QString &, const QString &) override
    {
        return false;
    }
    void RemoveMonitoredEvent(int, int, bool) override {}
    QString DeviceExistsByEventName(const QString &) override { return QString(); }
    QString CreateDeviceActionStatusDevice(const QString &) override { return QString(); }
    QString FormatActionDevice(const QString &, const QString &, const QString &, const QString &,
                               const QString &) override
    {
        return QString();
    }
};

} // namespace

std::unique_ptr<ActionCycle> makeActionCycle(PluginContext &)
{
    return std::make_unique<ActionCycleStandIn>();
}
