// Stand-ins for the setup window's prompts and colour dialog in tests that
// drive the window in the test process: prompts are kept and answered
// Cancel, the colour dialog is always cancelled. And the plug-in those
// tests start on an embedded host.
#pragma once

#include "core/plugincontext.h"
#include "platform/host/embeddedhost.h"
#include "plugin/hspi.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupseams.h"
#include "web/setup/virtualdevice.h"

#include <QColor>
#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

class QuietPrompter : public SetupPrompter
{
public:
    QStringList said;
    void message(const QString &text) override { said << text; }
    bool askOkCancel(const QString &text) override
    {
        said << text;
        return false;
    }
};

class NoChooser : public ColorChooser
{
public:
    std::optional<QColor> choose(const QColor &, std::array<QColor, 16> &) override { return std::nullopt; }
};

// The window's seams for the test process: the given prompter, no colour
// dialog, the plain event loop as pump, the real rows and device mover.
inline SetupSeams windowSeams(PluginContext &ctx, std::shared_ptr<SetupPrompter> prompter)
{
    SetupSeams seams;
    seams.prompter = std::move(prompter);
    seams.chooser = std::make_shared<NoChooser>();
    seams.pump = [] { QCoreApplication::processEvents(); };
    seams.renameVirtualDevice = [&ctx](const QString &oldCode, const QString &newCode, const QString &name) {
        RenameVirtualDevice(ctx, oldCode, newCode, name);
    };
    seams.rows = std::make_shared<SetupSensorRows>(ctx);
    return seams;
}

// The plug-in started on `host` as the program starts it: the host opened
// (its log kept out of the test's output), the plug-in registered on it and
// its I/O begun.
inline std::unique_ptr<hspi> startPlugin(host::EmbeddedHost &host)
{
    host.log().setEcho(false);
    host.open();
    auto plugin = std::make_unique<hspi>();
    plugin->RegisterCallback(&host);
    plugin->InitIO(0);
    return plugin;
}
