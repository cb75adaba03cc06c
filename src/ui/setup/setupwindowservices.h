#pragma once
// The setup window as the plug-in's service: created on first use, loaded
// at every opening after an unload, shown modal (the call returns when it
// closed) or modeless, unloaded by the shutdown. It keeps the sixteen
// custom colours of the colour chooser for the life of the process.
//
// Without a display (the program found none and drew offscreen) the window
// cannot be shown: the opening is refused with a log line.

#include "core/windowkit.h"
#include "ui/setup/setupseams.h"
#include "ui/setup/setupservices.h"

#include <QColor>
#include <QPointer>
#include <array>
#include <functional>

class SetupDialog;

class SetupWindowServices : public SetupServices
{
public:
    // makeSeams: what each new window uses (tests answer its questions).
    SetupWindowServices(PluginContext &ctx, std::function<SetupSeams()> makeSeams);
    ~SetupWindowServices() override;

    void showDialog(bool modal) override;
    void unloadDialog() override;
    void setT05IDCaption(int row, const QString &caption) override;

    // The window while it is loaded, else nullptr.
    SetupDialog *dialog() const;
    std::array<QColor, 16> &customColors() { return m_custom; }

private:
    PluginContext &m_ctx;
    std::function<SetupSeams()> m_makeSeams;
    std::array<QColor, 16> m_custom;
    QPointer<SetupDialog> m_dialog;
};

// The seams of the real window: Qt's message boxes and colour dialog, the
// event loop as pump, the sensor rows and the device mover.
SetupSeams DefaultSetupSeams(PluginContext &ctx);
