#pragma once
// The plug-in services as the process and the hidden timer form provide
// them. The timers belong to the form: before the form is loaded there are
// none to arm (its load starts them from the settings already read), and
// there is no event receiver to register yet.

#include "core/services/pluginservices.h"

struct PluginContext;
class CommAndTimerForm;

class FormServices : public PluginServices
{
public:
    explicit FormServices(PluginContext &ctx) : m_ctx(ctx) {}

    void SetProcessPriority(qint32 priorityClass) override;
    void OpenDebugLogFile() override;
    void CreateFolders(const QString &filePath) override;
    void setControlTimerInterval(int milliseconds) override;
    void setCK1610Timer(int milliseconds, bool enabled) override;
    void setSwitchPollTimer(int milliseconds, bool enabled) override;
    host::HostEventSink *eventSink() override;

protected:
    PluginContext &m_ctx;

private:
    CommAndTimerForm *form() const;
};
