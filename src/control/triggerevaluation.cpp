// Trigger evaluation. One Evaluation object runs the entries of one device
// code; the per-condition steps follow the fixed order of the trigger form.
#include "control/triggerevaluation.h"

#include "control/expression.h"
#include "control/triggertable.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"

#include <cmath>

namespace {

// Kept on both sides of the timing: a miss sets DwellStart 30 seconds ahead, and a repeat may come
// 30 seconds early. With TriggerDwell 2 and the last miss at 12:00:00, DwellStart is 12:00:30 and
// the first firing needs a time later than 12:02:30.
constexpr qint64 kSettleSeconds = 30;

// An element of a column that a host call made during the pass may have
// shortened: out of range is an error, as for any array.
template <typename List>
const auto &at(const List &list, qsizetype i)
{
    if (i < 0 || i >= list.size())
        throw VbError(VbError::SubscriptOutOfRange);
    return list.at(i);
}

// Holds the state of one pass over the table. m_index, m_enabled and m_true belong to the entry
// being tested, so run() zeroes the two counts for every slot before the condition steps add to
// them.
class Evaluation
{
public:
    Evaluation(PluginContext &ctx, const QString &deviceCode) : m_ctx(ctx), m_deviceCode(deviceCode) {}
    void run();

private:
    void entry(int i, float current);
    float averaged(const PluginTriggerEntry &e, float current);
    void conditions(const PluginTriggerEntry &e, float current);
    void limitConditions(const PluginTriggerEntry &e, float current);
    void bandConditions(const PluginTriggerEntry &e, float current);
    void deltaConditions(const PluginTriggerEntry &e, float current);
    void holds(bool condition, bool note);
    void decide(PluginTriggerEntry &e);
    void fire(PluginTriggerEntry &e);
    void debug(const QString &text);
    QString prefix() const { return QStringLiteral("(%1) ").arg(m_index); }

    PluginContext &m_ctx;
    // A copy, because firing calls the host, which may change the list the caller took the code
    // from.
    const QString m_deviceCode;
    int m_index = 0;
    int m_enabled = 0;
    int m_true = 0;
};

void Evaluation::run()
{
    // The load stores codes in upper case, so raising the wanted code once lets a plain comparison
    // ignore case.
    const QString wanted = m_deviceCode.toUpper();
    const int lastSlot = int(m_ctx.control.PluginTrigger.TriggerDevice.size()) - 1;
    for (int i = 0; i <= lastSlot; ++i) {
        m_enabled = 0;
        m_true = 0;
        // The placeholder slot of a load that found nothing is no trigger.
        if (i >= m_ctx.control.PluginTrigger.Loaded || at(m_ctx.control.PluginTrigger.TriggerDevice, i) != wanted)
            continue;
        // A device without a number skips the entry before any state is touched: priorValue,
        // Started and the dwell times stay as the last usable reading left them.
        const std::optional<float> current = DeviceNumber(m_ctx, m_ctx.control.PluginTrigger.TriggerDevice.at(i));
        if (!current)
            continue;
        m_index = i;
        entry(i, *current);
    }
}

void Evaluation::entry(int i, float current)
{
    PluginTriggerEntry &e = m_ctx.control.PluginTrigger.Entry[i];
    // The order matters. The conditions compare current with the priorValue of the pass before, so
    // priorValue may be replaced only after they ran. It keeps the averaged value, so the next
    // pass compares like with like.
    current = averaged(e, current);
    conditions(e, current);
    e.priorValue = current;
    decide(e);
}

float Evaluation::averaged(const PluginTriggerEntry &e, float current)
{
    // With a delta condition on, CompareDevice is the other side of the difference and must not be
    // blended into the reading.
    if (e.CompareDevice.trimmed().isEmpty() || e.DeltaAbove || e.DeltaBelow)
        return current;
    const std::optional<float> other = DeviceNumber(m_ctx, e.CompareDevice);
    // Readings of 68 and 72 are tested as 70. If the second device gives no number, the first
    // reading is tested alone.
    return other ? (*other + current) / 2.0f : current;
}

void Evaluation::holds(bool condition, bool note)
{
    if (!condition)
        return;
    // The band conditions pass note=false because they write their own line. The "needed" figure
    // in this line is the number enabled so far, not yet the total that decide() uses.
    ++m_true;
    if (note)
        debug(prefix() + QStringLiteral("True Condition Found, Current True Count=%1, needed=%2").arg(m_true).arg(m_enabled));
}

void Evaluation::conditions(const PluginTriggerEntry &e, float current)
{
    // Only rises count, by the change since this entry's previous pass.
    if (!e.RateOfChange.isEmpty()) {
        // Assigned, not incremented, so this test has to stay ahead of the other three steps;
        // placed later it would wipe out their counts.
        m_enabled = 1;
        const float r = Expression(m_ctx, e.RateOfChange);
        // With a rate of 2 and a priorValue of 70, a reading of 72.5 holds, since 2 <= 2.5. A fall
        // to 69 gives -1 and does not.
        if (r <= float(current - e.priorValue))
            m_true = 1;
    }
    limitConditions(e, current);
    bandConditions(e, current);
    deltaConditions(e, current);
}

// Before the trigger is met the value must move towards the limit; once met,
// being beyond it keeps it met.
void Evaluation::limitConditions(const PluginTriggerEntry &e, float current)
{
    const QString state = QStringLiteral(",  priorValue =") + NumberText(e.priorValue) +
                          QStringLiteral(", event Started=") + BoolText(e.Started);
    const QString device = m_ctx.control.PluginTrigger.TriggerDevice.value(m_index);
    if (e.IncreasesToUpper) {
        ++m_enabled;
        const float c = Expression(m_ctx, e.UpperLimit);
        debug(prefix() + QStringLiteral("Trigger Device (%1) ").arg(m_index) + device + QStringLiteral(", UpperLimit Compare ") +
              NumberText(current) + QStringLiteral(" vs Compare Value=") + NumberText(c) + QStringLiteral(" {") +
              e.UpperLimit + u'}' + state);
        // Started is still the result of the previous pass here, since decide() runs later. With a
        // limit of 75, going from 74 to 76 holds, while 78 to 76 holds only if the trigger was
        // already met. An unchanged reading above the limit counts as moving towards it, and
        // exactly 75 does not hold.
        holds((current >= e.priorValue || e.Started) && current > c, true);
    }
    if (e.DecreasesToLower) {
        ++m_enabled;
        const float c = Expression(m_ctx, e.LowerLimit);
        debug(prefix() + QStringLiteral("Trigger Device ") + device + QStringLiteral(", LowerLimit Compare ") +
              NumberText(current) + QStringLiteral(" vs Compare Value=") + NumberText(c) + QStringLiteral(" {") +
              e.LowerLimit + u'}' + state);
        holds((current <= e.priorValue || e.Started) && current < c, true);
    }
}

void Evaluation::bandConditions(const PluginTriggerEntry &e, float current)
{
    for (const bool inside : {true, false}) {
        if (!(inside ? e.GoesInside : e.GoesOutside))
            continue;
        ++m_enabled;
        const float a = Expression(m_ctx, e.LowerLimit);
        const float b = Expression(m_ctx, e.UpperLimit);
        // The bounds belong to the inside: with 60 to 70, a reading of 70 is inside and 70.5 is
        // outside. Direction and Started play no part, unlike the limit conditions.
        holds(inside ? (a <= current && current <= b) : (current < a || current > b), false);
        debug(prefix() + (inside ? QStringLiteral("InsideBand Current=") : QStringLiteral("OutsideBand Current=")) +
              NumberText(current) + QStringLiteral(", Lower=") + e.LowerLimit + QStringLiteral(", Upper=") + e.UpperLimit +
              QStringLiteral(", Compare1=") + NumberText(a) + QStringLiteral(", Compare2=") + NumberText(b) +
              QStringLiteral(",trueConditions=") + QString::number(m_true));
    }
}

void Evaluation::deltaConditions(const PluginTriggerEntry &e, float current)
{
    const QString device = m_ctx.control.PluginTrigger.TriggerDevice.value(m_index);
    for (const bool above : {true, false}) {
        if (!(above ? e.DeltaAbove : e.DeltaBelow))
            continue;
        ++m_enabled;
        const float s = Expression(m_ctx, e.CompareDevice);
        const float c = Expression(m_ctx, above ? e.UpperLimit : e.LowerLimit);
        // The sign is dropped, so it does not matter which device is the warmer: 50 against 62 and
        // 62 against 50 both give 12.
        const float d = std::fabs(float(s - current));
        debug(prefix() + QStringLiteral("Trigger Device ") + device + QStringLiteral(", Compare Device ") + NumberText(s) +
              QStringLiteral(" {") + e.CompareDevice +
              (above ? QStringLiteral(" }, Upper Delta Compare ") : QStringLiteral(" }, Lower Delta Compare ")) +
              NumberText(c) + QStringLiteral(" vs Delta Value=") + NumberText(d) + QStringLiteral(", event Started=") +
              BoolText(e.Started));
        // A delta equal to its limit counts as above, not below, so with the same limit in both
        // fields exactly one of the two holds.
        holds(above ? d >= c : d < c, true);
    }
}

void Evaluation::decide(PluginTriggerEntry &e)
{
    const QDateTime now = TriggerNow(m_ctx);
    // With three conditions enabled and two true, an AND trigger is not met and an OR trigger is.
    const int needed = e.AndConditions ? m_enabled : 1;
    if (m_true < needed) {
        e.Started = false;
        // Pushed forward on every pass that misses, so the dwell time is counted from the last
        // miss. Clearing SampleEventTriggered next to it arms the trigger for a new first firing.
        e.DwellStart = now.addSecs(kSettleSeconds);
        e.SampleEventTriggered = false;
        e.TriggerRepeatTime = now;
        debug(prefix() + QStringLiteral("Reset Trigger States"));
        return;
    }
    e.Started = true;
    debug(prefix() + QStringLiteral("SampleEventTriggered=") + BoolText(e.SampleEventTriggered) +
          QStringLiteral(", Trigger Repeat Time=") + GeneralDate(e.TriggerRepeatTime) + QStringLiteral(", TriggerDwell=") +
          QString::number(e.TriggerDwell) + QStringLiteral(", DwellStart=") + GeneralDate(e.DwellStart));
    if (e.SampleEventTriggered) {
        // RetriggerMinutes of 0 means no repetition. With 10, a firing at 12:00:00 sets the repeat
        // time to 12:10:00, and the next one needs a pass later than 12:09:30.
        if (e.RetriggerMinutes > 0 && now > e.TriggerRepeatTime.addSecs(-kSettleSeconds)) {
            fire(e);
            e.TriggerRepeatTime = now.addSecs(qint64(e.RetriggerMinutes) * 60);
        }
    } else if (now > e.DwellStart.addSecs(qint64(e.TriggerDwell) * 60)) {
        // Set before the host is called, so a pass made during that call, or after it threw, finds
        // the entry already fired.
        e.SampleEventTriggered = true;
        fire(e);
        e.TriggerRepeatTime = now.addSecs(qint64(e.RetriggerMinutes) * 60);
    }
}

void Evaluation::fire(PluginTriggerEntry &e)
{
    if (!m_ctx.HostCallback)
        throw VbError(VbError::ObjectNotSet);
    const QString trigger = e.TriggerString; // the host may reload the table meanwhile
    m_ctx.HostCallback->CheckTrigger(trigger);
    // Reached only when the host call returned, so a failed firing leaves the previous device
    // recorded. The code is kept in the caller's letter case.
    m_ctx.core.LastTriggerDevice = m_deviceCode;
}

void Evaluation::debug(const QString &text)
{
    if (m_ctx.settings.DebugLog)
        LogMessage(m_ctx, QString::fromLatin1(kDebugSource), text);
}

} // namespace

void EvaluateTrigger(PluginContext &ctx, const QString &DeviceCode)
{
    try {
        // Caught per device, so when EvaluateTemperatureTrigger goes through its lists, a failure
        // at one device does not stop the ones after it.
        Evaluation(ctx, DeviceCode).run();
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("EvaluateTrigger:"), e);
    }
}

void EvaluateTemperatureTrigger(PluginContext &ctx)
{
    try {
        ReloadTriggersIfStale(ctx);
        const LoggedSensorTable &logged = ctx.sensors.LoggedSensorList;
        // Taken once. If a host call shortens the column meanwhile, at() throws, which ends the
        // whole round including the forecast devices.
        const int rows = logged.ubound();
        for (int i = 0; i < rows; ++i)
            EvaluateTrigger(ctx, QString(at(logged.SensorDeviceCode, i)));
        const SettingsVars &set = ctx.settings;
        for (int item = 0; item <= 16; ++item)
            if (at(set.ForecastVD, item))
                EvaluateTrigger(ctx, QString(at(set.ForecastVDCode, item)));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" EvaluateTemperatureTrigger:"), e);
    }
}

void CheckTrigger(PluginContext &ctx, const QString &DeviceCode)
{
    // Placed before the EnableTriggers test, so the table is kept current even while triggers are
    // off. CheckTemperatureTrigger reloads only while they are on.
    ReloadTriggersIfStale(ctx);
    if (ctx.settings.EnableTriggers)
        EvaluateTrigger(ctx, DeviceCode);
}

void CheckTemperatureTrigger(PluginContext &ctx)
{
    if (ctx.settings.EnableTriggers)
        EvaluateTemperatureTrigger(ctx);
}
