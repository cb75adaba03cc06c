// The serial services' side of the data monitor window: loading, showing and
// unloading it, and the texts of its two boxes, which live here so that they
// are kept whether the window is loaded or not.
#include "serial/echowindow.h"
#include "serial/serialboards.h"

#include "core/plugincontext.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

namespace {

// Without a screen nobody could close a modal window, and the caller would
// wait for ever.
bool canWaitForUser()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

void SerialBoards::loadEchoWindow()
{
    if (m_window)
        return; // loading a loaded window changes nothing
    reloadEchoWindow();
}

void SerialBoards::reloadEchoWindow()
{
    if (!m_window)
        m_window = new EchoWindow(m_ctx, *this);
    m_window->Form_Load();
}

void SerialBoards::showEchoWindow(bool modal)
{
    loadEchoWindow();
    if (modal && canWaitForUser()) {
        m_window->exec();
        return;
    }
    m_window->show();
    m_window->raise();
}

void SerialBoards::hideEchoWindow()
{
    if (m_window)
        m_window->hide();
}

void SerialBoards::unloadEchoWindow()
{
    m_ctx.serial.EchoOn = false;
    delete m_window.data();
}

// A hidden window is not kept up to date (every poll would lay out its whole
// text for nobody); it takes the texts when it is shown.
void SerialBoards::setCommData(const QString &text)
{
    m_commData = text;
    if (m_window && m_window->isVisible())
        m_window->showCommData(text);
}

void SerialBoards::setCommStatus(const QString &text)
{
    m_commStatus = text;
    if (m_window && m_window->isVisible())
        m_window->showCommStatus(text);
}

bool SerialBoards::Freeze() const
{
    return m_window && m_window->Freeze->isChecked();
}

void SerialBoards::ScrollEchoWindows()
{
    if (m_window && m_window->isVisible())
        m_window->ScrollEchoWindows();
}

void SerialBoards::setEchoCommandStep(const QString &text)
{
    loadEchoWindow();
    m_window->Temp05CommandStep->setText(text);
}

void SerialBoards::setEchoSendString(const QString &text)
{
    loadEchoWindow();
    m_window->SendString->setText(text);
}

void SerialBoards::setEchoCrLf(bool ticked)
{
    loadEchoWindow();
    m_window->EchoCrLf->setChecked(ticked);
}

EchoWindow *SerialBoards::echoWindow() const
{
    return m_window.data();
}
