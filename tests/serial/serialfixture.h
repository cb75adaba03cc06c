#pragma once
// The serial boards on a fake host, with pseudo-terminals playing the boards:
// Config/serial.ini maps COM3 (Temp05/08), COM4 (Quasar) and COM5 (CK1610)
// to the slave sides, the tests hold the master sides. The clock is frozen;
// the timer form's own loops are stopped so only the board timers act.

#include "core/commandtimerform.h"
#include "core/plugincontext.h"
#include "serial/serialboards.h"
#include "support/fakehost.h"
#include "support/hostlog.h"
#include "support/pseudoterminal.h"
#include "support/testcontext.h"
#include "ui/windows/widgetkit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class SerialFixture : public ::testing::Test
{
protected:
    SerialFixture()
    {
        QDir(root.path()).mkpath(QStringLiteral("Config"));
        QDir(root.path()).mkpath(QStringLiteral("Data/Vorlanta"));
        QFile ini(root.filePath(QStringLiteral("Config/serial.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[Ports]\nCOM3=%1\nCOM4=%2\nCOM5=%3\n")
                          .arg(temp05.slavePath(), quasar.slavePath(), ck1610.slavePath())
                          .toUtf8());
        // The windows' maker: the data monitor window is made.
        wireContext(ctx, host).root(root.path()).clock(clock).serial(&boards).windows(&windows);
        ctx.settings.CommSettings = QStringLiteral("9600,n,8,1");
        ctx.settings.QuasarCommSettings = QStringLiteral("2400,n,8,1");
        ctx.settings.CK1610CommSettings = QStringLiteral("9600,n,8,1");
        ctx.settings.T05SampleInterval = QStringLiteral("5");
        ctx.settings.RelayCommandDelay = 250;
        ctx.serial.Temp05LastReceived = clock.addSecs(-3600);
        ctx.serial.Temp05LastCycle = clock.addSecs(-3600);
        ctx.core.CommAndTimer.reset(new CommAndTimerForm(ctx));
        form().Timer1.setEnabled(false);
        form().ControlTimer.setEnabled(false);
    }

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(temp05.ok() && quasar.ok() && ck1610.ok()) << "no pseudo-terminals";
    }

    CommAndTimerForm &form() { return *ctx.core.CommAndTimer; }

    // Opens the Temp05/08 port as the settings load does.
    void openTemp05()
    {
        ASSERT_TRUE(boards.InitCommPort(QStringLiteral("3")));
        ctx.settings.Temp05PortOpen = true;
    }

    int logCount(const QString &text) const { return hostlog::exactly(host, text); }

    QTemporaryDir root;
    PseudoTerminal temp05;
    PseudoTerminal quasar;
    PseudoTerminal ck1610;
    FakeHost host;
    WidgetWindowKit windows;
    PluginContext ctx;
    SerialBoards boards{ctx};
    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
};
