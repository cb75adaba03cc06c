/*
 * Turns the difference between loaded and current board settings into an ordered list of port
 * actions. Each board becomes one Board row, which switched() checks for an on/off change and
 * moved() for a changed port.
 */
#include "ui/setup/boardports.h"

namespace {

using B = PortAction::Board;
using O = PortAction::Op;

struct Board
{
    B board;
    bool wasOn;
    QString loadedPort;
    bool on;
    QString box;     // tested for empty
    QString port;    // compared and opened
};

void switched(QList<PortAction> &out, const Board &b)
{
    if (b.wasOn) {
        if (!b.on)
            out << PortAction{b.board, O::Close, b.loadedPort};
    } else if (b.on && !b.box.isEmpty()) {
        out << PortAction{b.board, O::Open, b.port};
    }
}

void moved(QList<PortAction> &out, const Board &b)
{
    if (!b.on || b.port == b.loadedPort)
        return;
    // The close names the loaded port, not the new one; an emptied port yields the close alone.
    out << PortAction{b.board, O::Close, b.loadedPort};
    if (!b.port.isEmpty())
        out << PortAction{b.board, O::Open, b.port};
}

} // namespace

QList<PortAction> BoardPortActions(const PortSnapshot &l, const PortChoice &n)
{
    // Temp05 has no separate setting, so its box fills both fields.
    const Board boards[3] = {
        {B::Temp05, l.useTemp05, l.temp05Port, n.useTemp05, n.temp05Box, n.temp05Box},
        {B::Quasar, l.useQuasar, l.quasarPort, n.useQuasar, n.quasarBox, n.quasarSetting},
        {B::CK1610, l.useCK1610, l.ck1610Port, n.useCK1610, n.ck1610Box, n.ck1610Setting},
    };
    QList<PortAction> out;
    // Boards switched off release their ports before any move, so a moved board can take one over.
    for (const Board &b : boards)
        switched(out, b);
    for (const Board &b : boards)
        moved(out, b);
    return out;
}
