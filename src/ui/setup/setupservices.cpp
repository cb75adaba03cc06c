#include "ui/setup/setupwindowservices.h"

#include "core/logging.h"
#include "core/loopwaits.h"
#include "core/plugincontext.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupdialog.h"
#include "web/setup/virtualdevice.h"

#include <QApplication>

SetupWindowServices::SetupWindowServices(PluginContext &ctx, std::function<SetupSeams()> makeSeams)
    : m_ctx(ctx), m_makeSeams(std::move(makeSeams))
{
    m_custom.fill(QColor(Qt::black));
}

SetupWindowServices::~SetupWindowServices()
{
    delete m_dialog.data();
}

SetupDialog *SetupWindowServices::dialog() const
{
    if (m_dialog && !m_dialog->window().unloaded())
        return m_dialog.data();
    return nullptr;
}

void SetupWindowServices::showDialog(bool modal)
{
    if (qApp && qApp->property(kNoDisplayProperty).toBool()) {
        LogMessage(m_ctx, kLogSource,
                   QStringLiteral("Setup window not available: there is no display (use the web setup pages)"));
        return;
    }
    if (SetupDialog *open = dialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (m_dialog)
        m_dialog->deleteLater(); // the last window, unloaded
    // The window is a dialog of a running service: closing it, the last
    // window, must not end the event loop (and with it the service).
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);
    auto *d = new SetupDialog(m_ctx, m_makeSeams(), m_custom);
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    m_dialog = d;
    d->setModal(modal);
    d->show();
    d->loadWindow();
    if (!modal)
        return;
    d->exec();
    if (m_dialog == d) {
        m_dialog.clear();
        d->deleteLater();
    }
}

void SetupWindowServices::unloadDialog()
{
    if (SetupDialog *open = dialog())
        open->window().unloadFromShutdown();
}

void SetupWindowServices::setT05IDCaption(int row, const QString &caption)
{
    if (SetupDialog *open = dialog())
        open->window().setT05IDCaption(row, caption);
}

SetupSeams DefaultSetupSeams(PluginContext &ctx)
{
    SetupSeams s;
    s.prompter = makeMessageBoxPrompter(nullptr);
    s.chooser = makeColorDialogChooser(nullptr);
    // Update's turns of the loop between its steps count as a wait: a save
    // posted from a web page meanwhile runs after Update, not between its steps.
    s.pump = [&ctx] { YieldToEventLoop(ctx); };
    // The same device mover as the web setup pages.
    s.renameVirtualDevice = [&ctx](const QString &oldCode, const QString &newCode, const QString &name) {
        RenameVirtualDevice(ctx, oldCode, newCode, name);
    };
    s.rows = std::make_shared<SetupSensorRows>(ctx);
    return s;
}
