#pragma once
// A request whose Content-Length has blanks around its number ("3 ", an
// HTTP field value's optional whitespace) is read by the standard as that
// number; libmicrohttpd 0.9.75 refuses it. The HTTP server (httpserver.h)
// therefore takes such a first head off the client's socket itself and
// gives the library, in place of the client's socket, one end of a socket
// pair (the library's connection stays the same: the client's address,
// caps, deadlines), on which the head arrives cleaned: the number alone,
// and "Connection: close", so the library closes after its one answer.
//
// `Relay` joins the client's socket and the other end of the pair: it
// hands the library the cleaned head and then the body, Content-Length
// bytes and nothing after them (a request sent behind is never read), and
// hands the client what the library writes. Each way waits for the other
// side to take what it has (at most one buffer each way). Once the library
// closed its end and the client has the answer, the sending side is closed
// and what the client still sends is read and dropped for up to kLingerMs,
// so the close does not reset the answer away. A relay with no progress
// for its idle time, or whose client failed, closes both; closing the pair
// ends the library's connection too.

#include <QByteArray>
#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace host {

// A first request head (up to, not with, its blank line) read for its
// Content-Length as the library would read it.
struct LengthCheck
{
    enum Kind {
        Fine,    // none, or a plain number
        Bad,     // not a number: 400
        Blanks,  // a number with blanks after it: `head` is what the library gets
    };
    Kind kind = Fine;
    QByteArray head; // Blanks: the cleaned head, with its blank line
    qint64 length = 0; // Blanks, and Fine with a length: the body's bytes
    bool lengthKnown = true; // false for a Transfer-Encoding, or two lengths
};
// Blanks only for a head the cleaning cannot change otherwise: a request
// line first, lines ended by CR LF, none folded, one Content-Length, no
// Transfer-Encoding; any other head with such a length is Bad.
LengthCheck checkContentLength(const QByteArray &head);

class Relay : public QObject
{
public:
    static constexpr int kLingerMs = 2000;
    static constexpr int kBufferBytes = 16 * 1024;

    // Takes both descriptors; done runs once both are closed (on the event loop).
    Relay(int client, int library, QByteArray head, qint64 bodyBytes, int idleMs, std::function<void(Relay *)> done,
          QObject *parent = nullptr);
    ~Relay() override;
    // Moves what it can both ways without waiting.
    void pump();

private:
    bool toLibrary();
    bool toClient();
    void linger();
    void finish();
    void arm();

    int m_client = -1;
    int m_library = -1;
    QByteArray m_up;   // for the library
    QByteArray m_down; // for the client
    qint64 m_bodyLeft = 0;
    bool m_clientEnded = false;  // the client closed its side before its body was whole
    bool m_libraryEnded = false; // the library closed its end
    bool m_lingering = false;
    bool m_finished = false;
    int m_idleMs = 0;
    QSocketNotifier *m_clientRead = nullptr;
    QSocketNotifier *m_clientWrite = nullptr;
    QSocketNotifier *m_libraryRead = nullptr;
    QSocketNotifier *m_libraryWrite = nullptr;
    QTimer *m_timer = nullptr;
    std::function<void(Relay *)> m_done;
};

} // namespace host
