// Update moves the Temp05/08 board's real serial port: pseudo-terminals
// play the board on COM3 and COM4 (Config/serial.ini).
#include "setupfixture.h"

#include "core/commandtimerform.h"
#include "serial/serialboards.h"
#include "settings/initinivariables.h"
#include "support/pseudoterminal.h"

#include <QDir>
#include <QFile>

namespace {

QString q(const char *s) { return QString::fromLatin1(s); }

} // namespace

class SetupBoards : public SetupTest
{
protected:
    SetupBoards()
    {
        QDir(root.path()).mkpath(q("Config"));
        QDir(root.path()).mkpath(q("Data/Vorlanta"));
        QFile ini(QDir(root.path()).filePath(q("Config/serial.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(q("[Ports]\nCOM3=%1\nCOM4=%2\n").arg(com3.slavePath(), com4.slavePath()).toUtf8());
        ctx.services.serial = &serial;
        ctx.core.CommAndTimer.reset(new CommAndTimerForm(ctx));
        ctx.core.CommAndTimer->Timer1.setEnabled(false);
        ctx.core.CommAndTimer->ControlTimer.setEnabled(false);
        setTemp(q("DisableWindow"), q("1"));
    }
    void SetUp() override { ASSERT_TRUE(com3.ok() && com4.ok()) << "no pseudo-terminals"; }

    // One Update after an edit of the board's two boxes.
    void updateWith(bool use, const QString &port)
    {
        InitINIVariables(ctx); // the settings the plug-in runs with
        SetupWindow &w = open();
        w.form().setChecked(q("UseTemp05"), use);
        w.form().setText(q("Temp05CommPort"), port);
        w.update();
        ASSERT_TRUE(w.unloaded());
    }
    bool logged(const QString &text) const { return logLines().contains(text); }

    PseudoTerminal com3;
    PseudoTerminal com4;
    SerialBoards serial{ctx};
};

TEST_F(SetupBoards, SwitchedOnMovedOffAndReopenedByTheNextLoad)
{
    updateWith(true, q("3"));
    EXPECT_TRUE(ctx.settings.Temp05PortOpen);
    EXPECT_TRUE(logged(q("Temp05/08 Comm Port 3 Opened"))) << logLines().join('\n').toStdString();

    host.log.clear();
    updateWith(true, q("4"));
    EXPECT_TRUE(logged(q("Closed Comm Port 3")));
    EXPECT_TRUE(logged(q("Temp05/08 Comm Port 4 Opened"))) << logLines().join('\n').toStdString();
    EXPECT_TRUE(ctx.settings.Temp05PortOpen);

    host.log.clear();
    updateWith(false, q("4"));
    EXPECT_TRUE(logged(q("Closed Comm Port 4")));
    EXPECT_FALSE(ctx.settings.Temp05PortOpen);

    // The board switched on again elsewhere (a web page): the next load opens it.
    host.log.clear();
    setTemp(q("UseTemp05"), q("1"));
    InitINIVariables(ctx);
    EXPECT_TRUE(ctx.settings.Temp05PortOpen);
    EXPECT_TRUE(logged(q("Temp05/08 Comm Port 4 Opened"))) << logLines().join('\n').toStdString();
}
