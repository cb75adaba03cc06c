// The timer form: loading, the handlers other than the main loop, and the
// shared step runner. The main loop itself is in mainloop.cpp.
#include "core/commandtimerform.h"

#include "core/services/controlservices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/services/onewireservices.h"
#include "core/services.h"
#include "core/vbconvert.h"
#include "core/services/serialservices.h"

#include <ctime>

namespace {

constexpr int kMainLoopInterval = 1000;    // ms
constexpr int kControlLoadInterval = 60000; // ms, until the settings load sets it

// The main loop's clock: steady like CLOCK_MONOTONIC, but it also counts the
// time the machine was suspended, so the first wake-up after a resume knows
// that more than a minute passed.
qint64 bootClockMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

void CommAndTimerDeleter::operator()(CommAndTimerForm *form) const
{
    delete form;
}

CommAndTimerForm::CommAndTimerForm(PluginContext &ctx, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_events(ctx)
{
    Timer1.onTick([this] { Timer1Wake(); });
    ControlTimer.onTick([this] { ControlTimerElapsed(); });
    Timer2.onTick([this] { Timer2Elapsed(); });
    Timer3.onTick([this] { Timer3Elapsed(); });
    Temp05SendTimer.onTick([this] { Temp05SendTimerElapsed(); });
    CK1610Timer.onTick([this] { CK1610TimerElapsed(); });
    DeviceActionTimer.onTick([this] { DeviceActionTimerElapsed(); });
    ShutdownTimer.onTick([this] { ShutdownTimerElapsed(); });
    ShutdownIOTimer.onTick([this] { ShutdownIOTimerElapsed(); });

    // Form_Load
    if (m_ctx.settings.DebugLog)
        LogMessage(m_ctx, QString::fromLatin1(kDebugSource), QStringLiteral("Internal Timer Started"));
    // Armed for the start of the next second with work: never early.
    Timer1.setTimerType(Qt::PreciseTimer);
    useSteadyClock(bootClockMilliseconds);
    Timer1.setInterval(kMainLoopInterval);
    Timer1.setEnabled(true);
    Timer2.setEnabled(false);
    ControlTimer.setInterval(kControlLoadInterval);
    ControlTimer.setEnabled(true);
}

CommAndTimerForm::~CommAndTimerForm() = default;

bool CommAndTimerForm::attempt(const QString &handler, int step, const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, handler, e, step);
        return false;
    }
}

void CommAndTimerForm::debugLine(const QString &text)
{
    if (m_ctx.settings.DebugLog)
        LogMessage(m_ctx, QString::fromLatin1(kDebugSource), text);
}

SerialServices *CommAndTimerForm::serial()
{
    return &RequireService(m_ctx.services.serial);
}

void CommAndTimerForm::fullPoll(const QString &port)
{
    RequireService(m_ctx.services.onewire, "OneWireServices").GetDS9097Data(port);
}

void CommAndTimerForm::GetQuasarData()
{
    const QString handler = QStringLiteral("GetQuasarData");
    attempt(handler, 1, [this] { debugLine(QStringLiteral("Sampling Quasar 3145 Data")); });
    // The board samples while DTR is raised; its parser drops DTR after the
    // fourth line.
    attempt(handler, 2, [this] { serial()->setQuasarDTR(true); });
}

void CommAndTimerForm::ControlTimerElapsed()
{
    if (!m_ctx.settings.EnableTriggers)
        return;
    ControlServices *control = m_ctx.services.control;
    if (!control)
        return;
    const QString handler = QStringLiteral("ControlTimer");
    attempt(handler, 2, [control] { control->EvaluateTemperatureTrigger(); });
    attempt(handler, 3, [this, control] {
        // On newer hosts this is where the action status devices of the
        // start-up get made.
        if (m_ctx.control.ActionStatusDevicesPending) {
            m_ctx.control.ActionStatusDevicesPending = false;
            control->CreateActionStatusDevices();
        }
    });
    attempt(handler, 4, [control] { control->EvaluateDeviceAction(); });
}

void CommAndTimerForm::Timer2Elapsed()
{
    if (m_ctx.core.ShuttingDown)
        return;
    attempt(QStringLiteral("Timer 2"), 2, [this] {
        if (m_ctx.core.TraceOn)
            WriteTrace(m_ctx, QStringLiteral("Temp05 Timer"));
        if (m_ctx.settings.Temp05PortOpen) {
            // The board has been quiet long enough: the next command may go.
            Timer2.setEnabled(false);
            serial()->DoSendQueue();
        }
        if (m_ctx.core.TraceOn)
            WriteTrace(m_ctx, QStringLiteral("Temp05 Timer End"));
    });
}

void CommAndTimerForm::Timer3Elapsed()
{
    if (m_ctx.core.ShuttingDown)
        return;
    // Re-armed every tick: a full poll that found the bus busy may have
    // shortened the interval to come back soon.
    Timer3.setInterval(m_ctx.settings.DS9097SwitchInterval);
    Timer3.setEnabled(true);
    // The poll handles the lockout, its own busy flag and its errors
    // ("Timer 3").
    RequireService(m_ctx.services.onewire, "OneWireServices").PollDS9097Switches();
}

void CommAndTimerForm::Temp05SendTimerElapsed()
{
    Temp05SendTimer.setEnabled(false);
    attempt(QStringLiteral("Temp05SendTimer"), 1, [this] {
        SerialState &board = m_ctx.serial;
        debugLine(QStringLiteral("Temp05SendTimer AckNeeded=") + BoolText(board.AckNeeded));
        // The last relay or LED command went unacknowledged: send it again.
        if (board.AckNeeded) {
            board.AckNeeded = false;
            serial()->TemperatureSend(board.LastCommand);
        }
        serial()->DoSendQueue();
    });
}

void CommAndTimerForm::CK1610TimerElapsed()
{
    attempt(QStringLiteral("CK1610Timer"), 1, [this] { serial()->CK1610Send(QStringLiteral("I0")); });
}

void CommAndTimerForm::DeviceActionTimerElapsed()
{
    DeviceActionTimer.setEnabled(false);
}

void CommAndTimerForm::ShutdownTimerElapsed()
{
    // Ends ShutdownIO's wait even when the running poll never finishes.
    m_ctx.sensors.bStillPolling = false;
}

void CommAndTimerForm::ShutdownIOTimerElapsed()
{
    ShutdownIOTimer.setEnabled(false);
    emit processEndRequested();
}
