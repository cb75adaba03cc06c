// The serial services' side of the data monitor window: loading, showing and
// unloading it, and the texts of its two boxes, which live here so that they
// are kept whether the window is loaded or not. The window itself comes from
// the window kit (core/windowkit.h); without one the window is "loaded"
// without being made: its load switches EchoOn on, the texts are kept, an
// opening is refused with a log line.
#include "serial/serialboards.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/windowkit.h"

void SerialBoards::loadEchoWindow()
{
    if (m_echoLoaded)
        return; // loading a loaded window changes nothing
    reloadEchoWindow();
}

void SerialBoards::reloadEchoWindow()
{
    m_echoLoaded = true;
    if (!m_window && m_ctx.services.windows)
        m_window = m_ctx.services.windows->makeEchoWindow(m_ctx, *this);
    if (m_window)
        m_window->Form_Load();
    else
        m_ctx.serial.EchoOn = true;
}

void SerialBoards::showEchoWindow(bool modal)
{
    loadEchoWindow();
    if (!m_window) {
        LogMessage(m_ctx, kLogSource,
                   QStringLiteral("Data monitor window not available: there is no display"));
        return;
    }
    m_window->showWindow(modal);
}

void SerialBoards::hideEchoWindow()
{
    if (m_window)
        m_window->hideWindow();
}

void SerialBoards::unloadEchoWindow()
{
    m_ctx.serial.EchoOn = false;
    m_echoLoaded = false;
    m_window.reset();
}

// A hidden window is not kept up to date (every poll would lay out its whole
// text for nobody); it takes the texts when it is shown.
void SerialBoards::setCommData(const QString &text)
{
    m_commData = text;
    if (m_window && m_window->isShown())
        m_window->showCommData(text);
}

void SerialBoards::setCommStatus(const QString &text)
{
    m_commStatus = text;
    if (m_window && m_window->isShown())
        m_window->showCommStatus(text);
}

bool SerialBoards::Freeze() const
{
    return m_window && m_window->frozen();
}

bool SerialBoards::echoOn() const
{
    return m_ctx.serial.EchoOn;
}

void SerialBoards::ScrollEchoWindows()
{
    if (m_window && m_window->isShown())
        m_window->ScrollEchoWindows();
}

void SerialBoards::setEchoCommandStep(const QString &text)
{
    loadEchoWindow();
    if (m_window)
        m_window->setCommandStep(text);
}

void SerialBoards::setEchoSendString(const QString &text)
{
    loadEchoWindow();
    if (m_window)
        m_window->setSendString(text);
}

void SerialBoards::setEchoCrLf(bool ticked)
{
    loadEchoWindow();
    if (m_window)
        m_window->setCrLf(ticked);
}

EchoView *SerialBoards::echoWindow() const
{
    return m_window.get();
}
