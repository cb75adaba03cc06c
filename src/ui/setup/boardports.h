#pragma once
// Update's decisions on the three boards' serial ports, against the state
// the window loaded: close a board switched off, open one switched on, and
// move one whose port changed. Pure; the window runs the actions in order.

#include <QList>
#include <QString>

struct PortSnapshot
{
    QString temp05Port, quasarPort, ck1610Port; // the boxes as loaded
    bool useTemp05 = false, useQuasar = false, useCK1610 = false;
};

struct PortChoice
{
    bool useTemp05 = false;
    QString temp05Box;
    bool useQuasar = false;
    QString quasarBox;
    QString quasarSetting; // QuasarPort as re-read after saving
    bool useCK1610 = false;
    QString ck1610Box;
    QString ck1610Setting;
};

struct PortAction
{
    enum class Board { Temp05, Quasar, CK1610 };
    enum class Op { Close, Open };
    Board board;
    Op op;
    QString port;
    bool operator==(const PortAction &) const = default;
};

QList<PortAction> BoardPortActions(const PortSnapshot &loaded, const PortChoice &now);
