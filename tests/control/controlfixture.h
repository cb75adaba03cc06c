/*
 * Gives a control test a ready PluginContext whose surroundings it can inspect. The tracing
 * classes override the calls the control code makes and append a line to the fixture's shared
 * trace, so calls to different services keep their relative order. TraceCycle changes no state
 * itself: its answers are fields that a test sets beforehand. A test that needs real switching can
 * build its own cycle on the same ctx.
 */
#pragma once
// A plug-in context on a fake host for the control tests: the serial and
// database services and the action cycle write every call into one trace,
// so a test states exactly what went out and in what order.

#include "control/actioncycle.h"
#include "support/sensorlists.h"
#include "support/strictdatabase.h"
#include "support/strictserial.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "database/databaseservices.h"
#include "serial/serialservices.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/testcontext.h"

#include <gtest/gtest.h>

// Shows the separators of board commands: 1 as "~", 0 as "|".
inline QString visible(QString text)
{
    // Makes control characters readable in expectations: "RLY02", character 1, character 0, " ON",
    // character 0 reads as "RLY02~| ON|".
    return text.replace(QChar(1), u'~').replace(QChar(0), u'|');
}

class TraceSerial : public StrictSerial
{
public:
    // Keeps a reference, not a copy, so the list has to outlive this object.
    explicit TraceSerial(QStringList &trace) : m_trace(trace) {}
    void TemperatureSend(const QString &text) override { m_trace << QStringLiteral("TemperatureSend(%1)").arg(visible(text)); }
    void SendONACommand(const QString &sensor) override { m_trace << QStringLiteral("SendONACommand(%1)").arg(sensor); }
    void SendOFACommand(const QString &sensor) override { m_trace << QStringLiteral("SendOFACommand(%1)").arg(sensor); }
    void SendRelayCommand(const QString &text) override { m_trace << QStringLiteral("SendRelayCommand(%1)").arg(text); }
    // This and the next three overrides leave no trace, so expected lists hold commands and
    // nothing else.
    QString CommData() const override { return QString(); }
    void setCommData(const QString &) override {}
    bool Freeze() const override { return true; }
    void ScrollEchoWindows() override {}

private:
    QStringList &m_trace;
};

class TraceDatabase : public StrictDatabase
{
public:
    explicit TraceDatabase(QStringList &trace) : m_trace(trace) {}
    void Log_Discrete(const QString &table, qint32 v) override { m_trace << QStringLiteral("Log_Discrete(%1,%2)").arg(table).arg(v); }

private:
    QStringList &m_trace;
};

// Takes the place of the action cycle where a test is about the caller: it records what was asked
// and gives back preset answers.
class TraceCycle : public ActionCycle
{
public:
    explicit TraceCycle(QStringList &trace) : m_trace(trace) {}
    bool switches = false;           // what DoAction answers
    QString existingStatusDevice;    // what DeviceExistsByEventName answers
    QString createdStatusDevice = QStringLiteral("S29");
    // Called after the trace entry is written. A test uses it to change the monitored events as a
    // real removal would, which matters to callers that loop over them.
    std::function<void(int, int, bool)> onRemove;

    bool DoAction(const QString &device, const QString &LL, const QString &UL, const QString &source,
                  const QString &condition, const QString &onOff, const QString &EventName) override
    {
        // All seven texts go in with one arg call, so a "%1" inside an argument is not replaced by
        // a later one.
        m_trace << QStringLiteral("DoAction(%1,%2,%3,%4,%5,%6,%7)").arg(device, LL, UL, source, condition, onOff, EventName);
        return switches;
    }
    void RemoveMonitoredEvent(int index, int row, bool keep) override
    {
        // The flag is printed as a number, so a call with keep false ends in ",0)".
        m_trace << QStringLiteral("RemoveMonitoredEvent(%1,%2,%3)").arg(index).arg(row).arg(keep);
        if (onRemove)
            onRemove(index, row, keep);
    }
    QString DeviceExistsByEventName(const QString &EventName) override
    {
        m_trace << QStringLiteral("DeviceExistsByEventName(%1)").arg(EventName);
        return existingStatusDevice;
    }
    QString CreateDeviceActionStatusDevice(const QString &EventName) override
    {
        m_trace << QStringLiteral("CreateDeviceActionStatusDevice(%1)").arg(EventName);
        return createdStatusDevice;
    }
    QString FormatActionDevice(const QString &LL, const QString &UL, const QString &source, const QString &value,
                               const QString &device) override
    {
        // An empty device stands for an inactive control. This call adds no trace entry.
        if (device.isEmpty())
            return QStringLiteral("Control Inactive");
        return QStringLiteral("Active %1..%2 %3=%4 %5").arg(LL, UL, source, value, device);
    }

private:
    QStringList &m_trace;
};

class ControlFixture : public ::testing::Test
{
protected:
    ControlFixture()
    {
        // The members exist by the time this body runs, so ctx can be given their addresses.
        wireContext(ctx, host).clock(clock).database(&database).serial(&serial);
        ctx.core.PluginReady = true;
        ctx.core.gHostV2 = true;
        // The three house codes the tests use for the plug-in's own devices: "[", "]" and "R".
        ctx.core.gBaseCode = QStringLiteral("[");
        ctx.core.gBaseCode2 = QStringLiteral("]");
        ctx.settings.TemperatureHouse = QStringLiteral("R");
        // Both lists start with just their spare entry, and the helpers below insert in front of
        // it. The first sensor added therefore sits at index 0.
        ctx.sensors.SensorList.resetToSpare();
        ctx.sensors.LoggedSensorList.resetToSpare();
    }

    // A sensor slot before the spare.
    void addSensor(const QString &key, const QString &dc, const QString &t05id, const QString &calc = QString())
    {
        addSensorSlot(ctx.sensors.SensorList, key, dc, t05id, calc);
    }
    void addLogged(const QString &dc, const QString &field, qint16 type = 12)
    {
        addLoggedRow(ctx.sensors.LoggedSensorList, dc, field, type);
    }
    // Limit expressions: numbers as numbers, device codes as the number in
    // their string.
    void useDeviceNumberExpressions()
    {
        ctx.control.Expression = [this](PluginContext &, const QString &text) {
            // An empty text is not numeric, so without this check it would be looked up as a
            // device code.
            if (text.isEmpty())
                return 0.0f;
            if (IsNumeric(text))
                return CSng(text);
            // The markup comes off first, because Val reads a number at the start of the text.
            return CSng(Val(StripHTML(ctx, host.DeviceString(text))));
        };
    }

    FakeDevice *addDevice(const QString &code, const QString &location = QString(), const QString &name = QString())
    {
        // The pointer returned leads to the host's own device, so a test can set it up and later
        // read what the code changed.
        host.addDevice(code, name);
        FakeDevice *d = host.device(code);
        d->location = location;
        return d;
    }
    QStringList logTexts() const
    {
        QStringList out;
        for (const auto &l : host.log)
            out << l.text;
        return out;
    }

    FakeHost host;
    // A fixed time, so expected spans and change times can be stated exactly.
    QDateTime clock{QDate(2026, 3, 5), QTime(7, 45)};
    // Must stay above the three tracing objects, which are built with a reference to it. Members
    // are built in this order and destroyed in reverse.
    QStringList trace;
    TraceSerial serial{trace};
    TraceDatabase database{trace};
    TraceCycle cycle{trace};
    // Declared last and so destroyed first, before the host and the services it points to.
    PluginContext ctx;
};
