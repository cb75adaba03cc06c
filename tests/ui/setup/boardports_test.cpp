// Update's port decisions for the three boards against the loaded state.
#include "support/qtprint.h"
#include "ui/setup/boardports.h"

#include <gtest/gtest.h>

namespace {

using B = PortAction::Board;
using O = PortAction::Op;

// Runs BoardPortActions over a table that pairs a loaded state with the present choice, and
// compares the whole list of actions, so their order and port texts count too. The choices and
// snapshots are built first and shared between the rows. Each row's name is printed on a mismatch,
// and the remaining rows still run.
struct Case
{
    const char *name;
    PortSnapshot loaded;
    PortChoice now;
    QList<PortAction> expected;
};

QString s(const char *t) { return QString::fromLatin1(t); }

} // namespace

TEST(BoardPorts, ClosesOpensAndMovesAgainstTheLoadedState)
{
    PortChoice tempOn;
    tempOn.useTemp05 = true;
    tempOn.temp05Box = s("3");
    // Copied from tempOn, so the box text is the only difference: "3" becomes "4" here and empty
    // below.
    PortChoice tempMoved = tempOn;
    tempMoved.temp05Box = s("4");
    PortChoice tempEmptied = tempOn;
    tempEmptied.temp05Box.clear();
    PortChoice off;
    // The board stays off while its box says "9": port 3 is closed and 9 is never opened.
    PortChoice offMoved;
    offMoved.temp05Box = s("9");
    PortChoice quasarOn;
    quasarOn.useQuasar = true;
    quasarOn.quasarBox = s("com5");
    quasarOn.quasarSetting = s("COM5");
    PortChoice ckOn;
    ckOn.useCK1610 = true;
    ckOn.ck1610Box = s("7");
    ckOn.ck1610Setting = s("7");

    const PortSnapshot wasOff;
    // Filled by position: three port texts, then three in-use flags, with Temp05 first and Quasar
    // second in each group.
    const PortSnapshot tempWasOn{s("3"), QString(), QString(), true, false, false};
    const PortSnapshot quasarWasOn{QString(), s("com5"), QString(), false, true, false};

    // Switching on from an empty loaded port expects three actions: the open for the switch, then
    // the close and open of a move from "" to "3".
    const Case cases[] = {
        {"nothing used", wasOff, off, {}},
        {"switched on", wasOff, tempOn, {{B::Temp05, O::Open, s("3")}, {B::Temp05, O::Close, QString()},
                                         {B::Temp05, O::Open, s("3")}}},
        {"left on", tempWasOn, tempOn, {}},
        {"switched off", tempWasOn, off, {{B::Temp05, O::Close, s("3")}}},
        {"switched off and moved", tempWasOn, offMoved, {{B::Temp05, O::Close, s("3")}}},
        {"moved", tempWasOn, tempMoved, {{B::Temp05, O::Close, s("3")}, {B::Temp05, O::Open, s("4")}}},
        {"emptied", tempWasOn, tempEmptied, {{B::Temp05, O::Close, s("3")}}},
        // The Quasar compares the settings as re-read (upper case) with the box as loaded.
        {"quasar re-cased", quasarWasOn, quasarOn, {{B::Quasar, O::Close, s("com5")}, {B::Quasar, O::Open, s("COM5")}}},
        {"ck1610 switched on", wasOff, ckOn, {{B::CK1610, O::Open, s("7")}, {B::CK1610, O::Close, QString()},
                                              {B::CK1610, O::Open, s("7")}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BoardPortActions(c.loaded, c.now), c.expected) << c.name;
}
