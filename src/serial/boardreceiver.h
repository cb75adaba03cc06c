#pragma once
// What the board ports feed: the receive side of each board (given every
// chunk its port delivers, in arrival order) and the driver errors of the
// ports. SerialBoards calls it; makeSerialServices gives it the board line
// handling (BoardHandlers, boardhandlers.h); tests give it a fake.

#include <QByteArray>
#include <QString>

class BoardReceiver
{
public:
    virtual ~BoardReceiver() = default;

    virtual void Temp05Received(const QByteArray &chunk) = 0;
    virtual void QuasarReceived(const QByteArray &chunk) = 0;
    virtual void CK1610Received(const QByteArray &chunk) = 0;
    // A port failed and was closed (a driver error, a hang-up, an end of
    // file): a port event other than "characters received". The description
    // says why; the board ports have logged the loss already.
    virtual void PortError(int board, const QString &description) = 0;
};
