/*
 * Forwards plug-in service calls to the free functions of the same name or to the timers of the
 * form held in the shared context. The form is looked up on each call, so while there is none a
 * timer call does nothing.
 */
#include "core/formservices.h"

#include "core/commandtimerform.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"

#include <QVariant>

CommAndTimerForm *FormServices::form() const
{
    return m_ctx.core.CommAndTimer.get();
}

void FormServices::SetProcessPriority(qint32 priorityClass)
{
    ::SetProcessPriority(QVariant(priorityClass));
}

void FormServices::OpenDebugLogFile()
{
    ::OpenDebugLogFile(m_ctx);
}

void FormServices::CreateFolders(const QString &filePath)
{
    ::CreateFolders(m_ctx, filePath);
}

void FormServices::setControlTimerInterval(int milliseconds)
{
    if (CommAndTimerForm *f = form())
        f->ControlTimer.setInterval(milliseconds);
}

void FormServices::setCK1610Timer(int milliseconds, bool enabled)
{
    CommAndTimerForm *f = form();
    if (!f)
        return;
    // Zero or a negative value keeps the interval already set: (0, true) enables the timer at its
    // former period.
    if (milliseconds > 0)
        f->CK1610Timer.setInterval(milliseconds);
    f->CK1610Timer.setEnabled(enabled);
}

void FormServices::setSwitchPollTimer(int milliseconds, bool enabled)
{
    if (CommAndTimerForm *f = form()) {
        f->Timer3.setInterval(milliseconds);
        f->Timer3.setEnabled(enabled);
    }
}

host::HostEventSink *FormServices::eventSink()
{
    CommAndTimerForm *f = form();
    return f ? f->eventSink() : nullptr;
}
