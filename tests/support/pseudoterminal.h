#pragma once
// A pseudo-terminal playing a board: the test holds the master side, the code
// under test opens the slave path as its serial port. The master is put in
// raw mode so bytes pass unchanged both ways.

#include <QByteArray>
#include <QString>

class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool ok() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // What the board sends.
    void send(const QByteArray &bytes);
    // The board is pulled: the master side closes, the port hangs up and
    // the slave path goes away.
    void hangUp();
    // What the port wrote so far, waiting up to timeoutMs (processing events)
    // until at least `atLeast` bytes are there.
    QByteArray receive(int atLeast = 1, int timeoutMs = 30000);

private:
    int m_master = -1;
    QString m_slavePath;
};
