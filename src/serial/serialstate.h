#pragma once
// Serial board state: what the start-up primes and the main loop, the
// settings load and the data monitor read.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <array>

// How the lines of a board's port are being read (serial/linefaults.h).
struct BoardLineHealth
{
    qint64 lineNumber = 0;      // lines received on the port since the start
    QDateTime minuteStart;      // when the minute's first garbled line was logged; null: none
    qint64 garbledInMinute = 0; // garbled lines of that minute, the logged one included
};

struct SerialState
{
    // Temp05/08 send queue: items separated by the character of code 0.
    QString SendQueue;
    QString LastCommand;
    bool CheckBusyBeforeSend = true;
    bool AckNeeded = false;
    qint32 Temp05QuietInterval = 4000; // ms

    // Board identity and modules reported by the firmware.
    bool Temp08 = false;
    qint16 InputModuleCount = 0;
    qint16 LedModuleCount = 0;
    qint16 RelayModuleCount = 0;
    bool DISSent = false;
    bool DISPending = false;
    bool Relay05Started = false;
    // Last known state of relays 1..8 (true: on), from the relay tables.
    std::array<bool, 8> Relay05State{};

    // Reading cycle and watchdog.
    QDateTime Temp05LastReceived;
    QDateTime Temp05LastCycle;
    BoardLineHealth Temp05Lines;
    qint32 Temp05LogMinutes = 0;
    // The cycles read from the bytes of one read of the port
    // (serial/temp05common.h: Temp05ReadBegins).
    struct Temp05BacklogState
    {
        // Why cycles lay waiting in the port: the first read after the port
        // opened holds what the board sent before (at start-up, a later
        // opening, the board's return); any other, what it sent while the
        // service did not read.
        enum class Waited { Held, StartUp, Opened, Returned };
        bool reading = false;     // the bytes of one read are being handled
        quint64 openedBefore = 0; // the number of the last cycle begun before them
        bool rowDue = false;      // a cycle ended in them waits for its row
        quint64 dueCycle = 0;     // that cycle's number
        qint32 skipped = 0;       // cycles of a backlog not stored, not yet told
        Waited opening = Waited::Held;   // the port opened: why its first read's cycles waited
        Waited read = Waited::Held;      // why those of the read being handled did
        Waited skippedWhy = Waited::Held; // why those counted in `skipped` did
    } Temp05Backlog;

    // Receive buffers and servicing flags.
    QString Temp05Buffer;
    QString QuasarBuffer;
    QString CK1610Buffer;
    bool BusyServicingInterrupt = false;
    bool QuasarBusy = false;
    bool InterruptService = false;
    // CK1610 units left alone because they show another sensor (upper-case
    // code), each logged once.
    QHash<QString, bool> CK1610UnitsLeft;

    // The data monitor window is shown and echoes traffic.
    bool EchoOn = false;
};
