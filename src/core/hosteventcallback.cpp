#include "core/hosteventcallback.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services.h"
#include "core/services/controlservices.h"
#include "core/services/sensorvalueservices.h"
#include "core/textutil.h"
#include "core/vbconvert.h"

namespace {

// Element i of the host's array; a missing element is a subscript error.
const QVariant &element(const QVariantList &parms, int i)
{
    if (i >= parms.size())
        throw VbError(VbError::SubscriptOutOfRange);
    return parms.at(i);
}

QString text(const QVariantList &parms, int i)
{
    return element(parms, i).toString();
}

// A number the host passes either as a number or as its text.
double number(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return v.toDouble();
    default:
        return CDbl(v.toString());
    }
}

} // namespace

HostEventCallback::HostEventCallback(PluginContext &ctx, QObject *parent) : QObject(parent), m_ctx(ctx)
{
    m_stringTimer.setSingleShot(true);
    m_stringTimer.setInterval(StringTimerInterval);
    connect(&m_stringTimer, &QTimer::timeout, this, &HostEventCallback::StringTimerElapsed);
}

void HostEventCallback::HSEvent(const QVariantList &parms)
{
    if (m_ctx.core.ShuttingDown || !m_ctx.core.PluginReady)
        return;
    try {
        const double type = number(element(parms, 0));
        if (type == double(host::EvStatusChange))
            statusChange(parms);
        else if (type == double(host::EvStringChange))
            stringChange(parms);
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("HSEvent"), e, 1);
    }
}

void HostEventCallback::statusChange(const QVariantList &parms)
{
    const QString deviceCode = text(parms, 2) + text(parms, 1);
    const qint16 status = CInt(number(element(parms, 3)));
    RequireService(m_ctx.services.control, "ControlServices").CheckDeviceEvent(deviceCode, status);
}

void HostEventCallback::stringChange(const QVariantList &parms)
{
    const QString d = text(parms, 1);
    const auto entry = m_ctx.sensors.CalibratedDictionary.constFind(d);
    if (entry == m_ctx.sensors.CalibratedDictionary.constEnd())
        return;
    const QString newText = text(parms, 2);
    const auto pending = m_pending.constFind(d);
    if (pending != m_pending.constEnd() && pending.value() == newText)
        return; // our own write, or a repeat of the text already pending

    const qint16 t = entry.value();
    SensorValueServices &values = RequireService(m_ctx.services.sensorValues, "SensorValueServices");
    std::optional<QString> v = values.Calibrate(d, MakeNumber(m_ctx, StripHTML(m_ctx, newText)), t);
    if (v && m_ctx.settings.UseHTML)
        v = values.FormatHTML(t, *v, QString());
    if (!v)
        return; // logged by the failing routine; the device keeps its text

    m_pending.insert(d, *v);
    if (!m_due.contains(d))
        m_due.append(d);
    m_stringTimer.start(); // 50 ms after the last such event
}

void HostEventCallback::StringTimerElapsed()
{
    m_stringTimer.stop();
    // Taken first: a write may come straight back as a new event.
    const QStringList due = std::exchange(m_due, {});
    for (const QString &d : due) {
        try {
            m_ctx.hs->SetDeviceString(d, m_pending.value(d));
        } catch (const std::exception &e) {
            LogMessage(m_ctx, kLogSource, QStringLiteral("StringTimer: ") + d, e, 1);
        }
    }
}
