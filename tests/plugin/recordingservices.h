#pragma once
// Neighbouring services that write every call into one shared trace, so a
// test can check which calls the core made and in what order. A call the
// test did not expect shows up in the trace and fails the comparison.

#include "core/services/controlservices.h"
#include "core/plugincontext.h"
#include "core/services/databaseservices.h"
#include "core/services/serialservices.h"
#include "core/services/weatherservices.h"

#include <QStringList>
#include <functional>

class RecordingDatabase : public DatabaseServices
{
public:
    explicit RecordingDatabase(QStringList &trace) : m_trace(trace) {}
    // Runs after the row is traced (the test notes its time, say).
    std::function<void()> onLog_Temperature = [] {};
    void Log_Temperature() override
    {
        m_trace << QStringLiteral("Log_Temperature");
        onLog_Temperature();
    }
    bool Log_Data(const QString &data, const QString &, const QString &) override
    {
        m_trace << QStringLiteral("Log_Data(%1)").arg(data);
        return false;
    }
    void Log_Discrete(const QString &table, qint32 v) override
    {
        m_trace << QStringLiteral("Log_Discrete(%1,%2)").arg(table).arg(v);
    }
    void Log_Thermocron(const QString &table, const QDateTime &, qint32, const QStringList &) override
    {
        m_trace << QStringLiteral("Log_Thermocron(%1)").arg(table);
    }
    QString NewTable(const QString &name, bool, bool) override
    {
        m_trace << QStringLiteral("NewTable(%1)").arg(name);
        return QString();
    }
    QString NewTablePrefixed(const QString &name, bool) override
    {
        m_trace << QStringLiteral("NewTablePrefixed(%1)").arg(name);
        return QString();
    }
    void CreateTemperatureTable() override { m_trace << QStringLiteral("CreateTemperatureTable"); }

private:
    QStringList &m_trace;
};

class RecordingSerial : public SerialServices
{
public:
    explicit RecordingSerial(QStringList &trace) : m_trace(trace) {}
    bool openResult = false;

    bool InitCommPort(const QString &port) override { return note(QStringLiteral("InitCommPort"), port); }
    bool InitQuasarPort(const QString &port) override { return note(QStringLiteral("InitQuasarPort"), port); }
    bool InitCK1610Port(const QString &port) override { return note(QStringLiteral("InitCK1610Port"), port); }
    void CloseCommPort(const QString &port) override { note(QStringLiteral("CloseCommPort"), port); }
    void TemperatureSend(const QString &text) override { note(QStringLiteral("TemperatureSend"), text); }
    void DoSendQueue() override { m_trace << QStringLiteral("DoSendQueue"); }
    void SendRelayCommand(const QString &text) override { note(QStringLiteral("SendRelayCommand"), text); }
    void CK1610Send(const QString &text) override { note(QStringLiteral("CK1610Send"), text); }
    void RecordQuasarInfo() override { m_trace << QStringLiteral("RecordQuasarInfo"); }
    void loadEchoWindow() override { m_trace << QStringLiteral("loadEchoWindow"); }
    void showEchoWindow(bool) override { m_trace << QStringLiteral("showEchoWindow"); }
    void unloadEchoWindow() override { m_trace << QStringLiteral("unloadEchoWindow"); }
    QString CommData() const override { return QString(); }
    void setCommData(const QString &) override {}
    bool Freeze() const override { return false; }
    void ScrollEchoWindows() override {}
    bool echoOn() const override { return false; }
    void shortenTemp05QuietTime() override { m_trace << QStringLiteral("shortenTemp05QuietTime"); }
    void askForSensorListOnce() override { m_trace << QStringLiteral("askForSensorListOnce"); }
    // Not traced unless the test asks.
    std::function<void(bool raised)> onQuasarDTR = [](bool) {};
    void setQuasarDTR(bool raised) override { onQuasarDTR(raised); }

private:
    bool note(const QString &name, const QString &arg)
    {
        m_trace << name + u'(' + arg + u')';
        return openResult;
    }
    QStringList &m_trace;
};

class RecordingWeather : public WeatherServices
{
public:
    explicit RecordingWeather(QStringList &trace) : m_trace(trace) {}
    // Runs inside GetWeather (a fetch that wants another try sets
    // bWeatherPending, for instance).
    std::function<void()> onGetWeather = [] {};

    void GetWeather() override
    {
        m_trace << QStringLiteral("GetWeather");
        onGetWeather();
    }
    void GetCSVData(int slot) override { m_trace << QStringLiteral("GetCSVData(%1)").arg(slot); }
    void DoCSVMap(int slot) override { m_trace << QStringLiteral("DoCSVMap(%1)").arg(slot); }
    void MapCSVFiles(const QString &) override { m_trace << QStringLiteral("MapCSVFiles"); }
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
    void AverageSiteData() override { m_trace << QStringLiteral("AverageSiteData"); }
    void UploadWU() override { m_trace << QStringLiteral("UploadWU"); }

private:
    QStringList &m_trace;
};

class RecordingControl : public ControlServices
{
public:
    explicit RecordingControl(QStringList &trace) : m_trace(trace) {}

    void SetIO(const QVariant &, const QString &, const QString &dc, qint16, qint16, qint16, qint16) override
    {
        m_trace << QStringLiteral("SetIO(%1)").arg(dc);
    }
    bool SupportsTriggerUI() override
    {
        unexpected("SupportsTriggerUI");
        return false;
    }
    bool SupportsActionUI() override
    {
        unexpected("SupportsActionUI");
        return false;
    }
    QString TriggerUI(const QVariant &) override { return unexpected("TriggerUI"); }
    QString TriggerUIFormat(const QString &) override { return unexpected("TriggerUIFormat"); }
    void ModifyTriggerUI(host::FormControls &) override { unexpected("ModifyTriggerUI"); }
    QVariant ValidateTriggerUI(const QString &) override { return unexpected("ValidateTriggerUI"); }
    QString ActionUI(const QString &) override { return unexpected("ActionUI"); }
    void ModifyActionUI(host::FormControls &) override { unexpected("ModifyActionUI"); }
    QString ActionUIFormat(const QString &) override { return unexpected("ActionUIFormat"); }
    QString CustomActionDialogUI(const QVariant &) override { return unexpected("CustomActionDialogUI"); }
    QString ValidateActionUI(const QString &) override { return unexpected("ValidateActionUI"); }
    QString OnlyDeviceCode(const QString &) override { return unexpected("OnlyDeviceCode"); }
    void TriggerAction(const QString &) override { unexpected("TriggerAction"); }
    void TriggerActionLogic(const QString &, const QString &) override { unexpected("TriggerActionLogic"); }
    void CheckTrigger(const QString &) override { unexpected("CheckTrigger"); }
    void CheckTemperatureTrigger() override { unexpected("CheckTemperatureTrigger"); }
    void SetRelays(const QString &) override { unexpected("SetRelays"); }
    bool GetPluginTriggers() override
    {
        m_trace << QStringLiteral("GetPluginTriggers");
        return false;
    }
    void EvaluateTemperatureTrigger() override { m_trace << QStringLiteral("EvaluateTemperatureTrigger"); }
    float Expression(const QString &text) override
    {
        m_trace << QStringLiteral("Expression(%1)").arg(text);
        return 0;
    }
    void EvaluateDeviceAction() override { m_trace << QStringLiteral("EvaluateDeviceAction"); }
    void CreateActionStatusDevices() override { m_trace << QStringLiteral("CreateActionStatusDevices"); }
    void CheckDeviceEvent(const QString &dc, qint32 status) override
    {
        m_trace << QStringLiteral("CheckDeviceEvent(%1,%2)").arg(dc).arg(status);
    }

private:
    QString unexpected(const char *name)
    {
        m_trace << QStringLiteral("unexpected %1").arg(QLatin1String(name));
        return QString();
    }
    QStringList &m_trace;
};

// The four recording services installed in a context.
struct RecordingServices
{
    explicit RecordingServices(PluginContext &ctx)
        : database(trace), serial(trace), weather(trace), control(trace)
    {
        ctx.services.database = &database;
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
        ctx.services.control = &control;
    }
    // The trace so far, emptied.
    QStringList take() { return std::exchange(trace, {}); }

    QStringList trace;
    RecordingDatabase database;
    RecordingSerial serial;
    RecordingWeather weather;
    RecordingControl control;
};
