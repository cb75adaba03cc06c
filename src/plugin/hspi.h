#pragma once
// The plug-in as the host sees it. The host creates one hspi, calls
// RegisterCallback first, then one start entry (InitIO; InitIR and InitX10
// are older alternatives), then device, user-interface, page and script
// members, and ShutdownIO last.
//
// The members keep the host interface's order. hspi owns the plug-in
// context and the neighbouring subsystems' service objects; the members
// that belong to a subsystem forward to it. Members without an error
// handler of their own let a platform error reach the host as the call's
// failure.

#include "core/plugincontext.h"
#include "core/version.h"
#include "platform/host/api/formcontrols.h"
#include "platform/host/api/hostapi.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class MenuActions;

class hspi
{
public:
    hspi();
    ~hspi();
    hspi(const hspi &) = delete;
    hspi &operator=(const hspi &) = delete;

    // The program and tests reach the plug-in's state here.
    PluginContext &context() { return m_ctx; }
    // Called when the plug-in ends its process, 15 s after ShutdownIO (the
    // timer form's processEndRequested). The program decides what that means
    // (normally: a clean exit). A program that calls ShutdownIO itself and
    // exits right after it never sees the call.
    void setProcessEndHandler(std::function<void()> handler) { m_onProcessEnd = std::move(handler); }

    QString link() const { return m_link; }
    void setLink(const QString &v) { m_link = v; }
    QString linktext() const { return m_linktext; }
    void setLinktext(const QString &v) { m_linktext = v; }
    QString page_title() const { return m_page_title; }
    void setPage_title(const QString &v) { m_page_title = v; }
    qint32 Capabilities() const { return 4; }
    QString Name() const { return QString::fromLatin1(kPluginName); }
    QVariant RegisterCallback(host::HostCallback *frm);
    qint16 InterfaceStatus() const { return 0; }
    void ConfigX10();
    QVariant ShutDownX10() { return QVariant(); }
    QString InitX10(qint32 Port);
    void Exec(const QVariant &, const QString &, const QString &, qint16, qint16, qint16, qint16) {}
    QVariant ExecWait(const QVariant &, const QString &, const QString &, qint16, qint16, qint16, qint16)
    {
        return QVariant();
    }
    QString InitIO(qint32 Port);
    void ShutdownIO();
    void ConfigIO();
    void SetIO(const QVariant &dv, const QString &hc, const QString &DeviceCode, qint16 iCommand, qint16 brightness,
               qint16 data1, qint16 data2);
    qint32 IRPortType() const { return 1; }
    QString InitIR(qint32 Port);
    QVariant ShutDownIR() { return QVariant(); }
    qint16 MaxKeys() const { return 25; }
    qint16 MaxDevices() const { return 10; }
    bool HasOptions() const { return true; }
    bool IRMatchSupport() const { return true; }
    bool SupportsIRMatch() const { return true; }
    qint16 MaxZones() const { return 1; }
    QVariant IsMatchable(qint32) const { return QVariant(false); }
    void ConfigIR();
    qint32 KeyColor(qint32) const { return 0; }
    bool KeyLearnable(qint32) const { return true; }
    void SetZone(qint32) {}
    QVariant PlayIR(qint32) { return QVariant(); }
    QVariant LearnIR(qint32 loc);
    QString TemperatureAsp(host::WebRequest &RequestObject, host::WebResponse &responseObject);
    QString TemperatureGroupAsp(host::WebRequest &RequestObject, host::WebResponse &responseObject);
    QString ForecastASP(host::WebRequest &RequestObject, host::WebResponse &responseObject);
    QString Version() const;
    void setTrace(qint16 level);
    void ButtonPress(const QVariant &) {}
    bool SupportsTriggerUI();
    bool SupportsActionUI();
    QString TriggerUI(const QVariant &trigger_String);
    QString TriggerUIFormat(const QString &trig);
    void ModifyTriggerUI(host::FormControls &controls);
    QVariant ValidateTriggerUI(const QString &trigstr);
    QString ActionUI(const QString &trigger_String);
    void ModifyActionUI(host::FormControls &controls);
    QString ActionUIFormat(const QString &Action);
    QString CustomActionDialogUI(const QVariant &action_string);
    QString ValidateActionUI(const QString &trigstr);
    QString OnlyDeviceCode(const QString &sDeviceAndName);
    void TriggerAction(const QString &actionstr);
    void TriggerActionLogic(const QString &actionstr, const QString &EventName);
    bool SupportsConditionUI() const { return false; }
    QString ConditionUI(qint16) const { return QString(); }
    QString ConditionUIFormat(const QVariant &) const { return QString(); }
    QString ConditionCheck(const QVariant &) const { return QString(); }
    QString GenPage(const QString &) const { return QString(); }
    QVariant LastTriggerDevice() const { return QVariant(m_ctx.core.LastTriggerDevice); }
    QVariant SelectMenu(const QVariant &strMenu);
    // The same with other menu actions (a page that runs the menu catches
    // the browser address; see plugin/menus.h).
    QVariant SelectMenu(const QVariant &strMenu, MenuActions &actions);
    bool SaveSensors(const QString &Data);
    bool SaveForecast(const QString &Data);
    bool SaveData(const QString &Data, const QString &DatabaseName, const QString &TableName);
    void CheckTrigger(const QString &DeviceCode);
    void CheckTemperatureTrigger();
    void SetRelays(const QString &OnOff);
    void CreateDiscrete(const QString &TableName);
    void StoreDiscrete(const QString &TableName, qint16 value);
    QString GetPositionlessWeatherData();
    QString GetCompleteWeatherReport(const QString &sLat, const QString &sLong);
    QString RemoveHTMLTags(const QString &s);
    QString GetNumber(const QString &s);
    QString GetDeviceNumber(const QString &s);

private:
    void showSetupWindow();

    PluginContext m_ctx;
    std::unique_ptr<DatabaseServices> m_database;
    std::unique_ptr<SerialServices> m_serial;
    std::unique_ptr<ControlServices> m_control;
    std::unique_ptr<WeatherServices> m_weather;
    std::unique_ptr<WebServices> m_web;
    std::unique_ptr<SetupServices> m_setup;
    std::unique_ptr<PluginServices> m_plugin;
    std::unique_ptr<OneWireServices> m_onewire;
    std::unique_ptr<SettingsServices> m_settings;
    std::unique_ptr<WebPages> m_pages;
    std::unique_ptr<SetupWebPages> m_setupPages;
    std::unique_ptr<SensorValueServices> m_sensorValues;
    std::unique_ptr<TrendCharts> m_trendCharts;
    std::unique_ptr<MenuServices> m_menus;

    QString m_link;
    QString m_linktext;
    QString m_page_title;

    // Passes the timer form's process end on to the handler (once per form).
    void connectTimerForm();

    std::function<void()> m_onProcessEnd;
    const QObject *m_connectedForm = nullptr;
};
