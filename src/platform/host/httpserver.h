#pragma once
// The host's HTTP transport: libmicrohttpd without threads of its own,
// driven from the Qt event loop (a socket notifier on its epoll descriptor
// and a timer from its next timeout), so every request is answered on the
// event-loop thread.
//
// What it enforces before any handler sees a request:
// - methods other than GET, HEAD and POST: 405 with an Allow header;
// - a request body over the limit: 413, from Content-Length before the
//   body is read, and for chunked bodies as they arrive;
// - more than kMaxHeaders headers, or one over kMaxHeaderBytes: 431 (the
//   whole head is bounded by the connection's memory limit, past which the
//   library answers 431 or 414 itself);
// - a connection idle for the idle timeout is closed; a new connection
//   whose request head is not complete within the header timeout (shorter
//   than the idle one), and a request whose head and body have not arrived
//   within the request deadline, get 408 and their connection is closed
//   (over TLS once the request line came; a connection that sent nothing of
//   its request is closed without an answer, which a browser that opened it
//   ahead would take for the answer to its first request);
// - a connection whose client closed its side before its request was
//   complete is released as soon as the close arrives, also when the close
//   came with the last bytes (the library misses that case on its own);
// - requests with two Host or two Content-Length headers, a
//   Content-Length that is not a number, or a Transfer-Encoding beside a
//   Content-Length or other than one "chunked": 400, and the connection is
//   closed, so nothing sent after such a request is read; blanks around the
//   number are no part of it: a first head of a plain connection with such
//   a length is served through a relay (httprelay.h) and its connection
//   closed after the answer (the library cannot read it itself: a later
//   head of a kept-alive connection, and one over TLS, get 400). The
//   library's own answer to such a length sends its status line twice, so
//   it never reads a head of a plain connection before the server has
//   looked at it whole: a new connection, and a kept-alive one between its
//   requests, stays suspended (held) until the head is in its socket whole,
//   however many pieces it came in, or fills the connection's memory, or
//   its client closes, or its header timeout cuts it. (A request sent
//   before the answer to the one ahead of it, which the library may have
//   read with that one, and one with a chunked body ahead of it, are read
//   by the library as they are.) A later head with blanks around its length
//   gets one 400, as over TLS;
// - at most maxConnections open connections (fewer when the descriptor
//   limit is low), at most maxConnectionsPerAddress from one client
//   address (a connection past that gets 503 with Retry-After, and the log
//   one line per address and minute: httprefusal.h); at the cap, a new
//   connection takes the place of the oldest one whose request head is not
//   complete (cut as at its header timeout; the log one line a minute), so
//   connections that dribble heads cannot keep out a client that sends its
//   request at once (a cut one holds its slot until the library has closed
//   it, kCutSlack of them at most beyond the cap: accepting goes on as they
//   close, however fast their clients reconnect); at the cap with every
//   connection past its head, and
//   when descriptors run out, accepting pauses until connections close (or,
//   for descriptors, until a retry a second later succeeds). The server
//   owns its listening socket, so a pause always ends: the log gets one line
//   when accepting pauses and one when it resumes;
// - over TLS, protocol versions 1.2 and 1.3 only, with AEAD suites;
// - HEAD gets the head of the GET answer; HTTP/1.0 and "Connection: close"
//   are closed after the answer.
// Nothing is written to standard error for a request.
//
// Timers: none while no connection is open; with connections, one timer
// for the earliest of the library's time-outs and the deadlines above.
//
// stop(): stops accepting, answers every request already received (waiting
// for or inside its handler, not yet read from its socket (on a kept-alive
// connection also one behind an answer the stop lets out), or with its
// body still being read, which is read to its end so the answer is not lost
// to a reset) and any that arrives meanwhile 503 with "Connection: close",
// gives those answers a short grace to go out, then stops the library, which
// must never meet a suspended connection. A fatal error the library reports
// is logged and handed to the fatal handler (which saves what must not be
// lost); the process then exits 1, since the library cannot go on.
//
// A complete request is handed to the handler on a later turn of the event
// loop (the connection waits suspended), so a handler may yield to the
// event loop and further requests are served meanwhile. A handler that
// cannot answer yet returns an answer with `later` set: the request stays
// suspended until the reply it is given is called (on the event loop).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

struct MHD_Daemon;
struct MHD_Connection;
struct epoll_event;

namespace host {

class Refusals;
class Relay;
struct LengthCheck;
using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpServerOptions
{
    QString address = QStringLiteral("127.0.0.1"); // an IPv4 or IPv6 address
    quint16 port = 0;                              // 0: a free one
    QByteArray tlsCertificate;                     // PEM; both set: HTTPS only
    QByteArray tlsKey;
    qint64 maxBodyBytes = 1024 * 1024;
    int idleTimeoutSeconds = 15;
    int headerTimeoutSeconds = 5; // a new connection's first request head
    int requestTimeoutSeconds = 30;
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
};

struct HttpExchange
{
    QByteArray method;
    QByteArray target;  // as received: path and query, still encoded
    QByteArray version; // "HTTP/1.1"
    HeaderList headers;
    QByteArray body;
    QString remoteAddress;
    QString user;     // from the Basic credentials, empty without
    QString password; // ditto; never logged
    bool hasCredentials = false;

    QByteArray header(const QByteArray &name) const;
};

struct HttpAnswer
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    HeaderList headers;
    QString filePath; // when set: the file's bytes are the body
    std::function<void()> afterSent; // run on the loop turn after the answer went out
    // Set: no answer yet. It is called with the reply, which the handler
    // calls once (on the event loop) with the real answer.
    std::function<void(std::function<void(HttpAnswer)> reply)> later;

    static HttpAnswer text(int status, const QByteArray &contentType, const QByteArray &body)
    {
        HttpAnswer a;
        a.status = status;
        a.contentType = contentType;
        a.body = body;
        return a;
    }
};

class HttpServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxHeaders = 100;
    static constexpr int kMaxHeaderBytes = 8 * 1024;
    // The library's memory per connection: the request head (bounded by
    // it), the answer's head and the send buffer. Up to 32 KiB the library
    // takes it from malloc, which reuses what the last connection freed;
    // above, every connection costs a mapping and an unmapping of its own.
    static constexpr int kConnectionMemory = 32 * 1024;

    using Handler = std::function<HttpAnswer(const HttpExchange &)>;
    using Logger = std::function<void(const QString &text)>;
    using FatalHandler = std::function<void(const QString &text)>;
    // How long a stop waits for its 503 answers to go out.
    static constexpr int kStopGraceMs = 1000;
    // Relayed requests at once (each holds two descriptors more); past
    // that, such a request gets 400.
    static constexpr int kMaxRelays = 16;
    // Connections cut at the cap hold their slots until the library has
    // closed them; the library's own limit is the cap and this many.
    static constexpr int kCutSlack = 16;

    HttpServer(Handler handler, Logger log, QObject *parent = nullptr);
    ~HttpServer() override;

    // Starts listening; returns false with the reason in errorString().
    bool start(const HttpServerOptions &options);
    void stop();
    quint16 port() const { return m_port; }
    bool tls() const { return !m_options.tlsCertificate.isEmpty(); }
    QString errorString() const { return m_error; }
    int openConnections() const { return int(m_connections.size()); }
    // Whether a timer is armed: none while no connection is open.
    bool timerArmed() const;
    // Runs after the library reported a fatal error and before the process
    // exits; the library is not to be called again.
    void setFatalHandler(FatalHandler handler) { m_fatal = std::move(handler); }
    // The library's fatal-error callback (public for its test).
    [[noreturn]] static void libraryPanic(void *server, const char *file, unsigned int line, const char *reason);
    // GnuTLS priorities of the HTTPS server.
    static const char *tlsPriorities();
    // Empty when the PEM key belongs to the PEM certificate, else why not.
    static QString tlsPairProblem(const QByteArray &certificate, const QByteArray &key);

    struct Request; // one request in progress (the library's request context)
    struct Glue;    // the library's callbacks
    // One open connection.
    struct Connection
    {
        qint64 phaseStart = 0; // when the current request began to arrive
        qint64 headStart = 0;  // when its head began to arrive; 0: no head under way
        quint64 headOrder = 0; // heads by the order they began in (the clock may not tell)
        bool busy = false;     // a request is complete: being handled or answered
        bool peerClosed = false;
        bool fresh = true;     // its first head not yet looked at (plain)
        bool held = false;     // suspended until its head is whole in its socket
        bool later = false;    // the head to look at is not its first
        qint64 requestEnd = -1; // the bytes the library reads up to the end of the looked-at request; -1: not known
        bool heard = false;    // a byte of its current request came (plain), its request line (TLS)
        int fd = -1;           // -1 once cut, until the library has closed it
        int watchedFd = -1;    // in the close-watch set under this descriptor
        MHD_Connection *handle = nullptr;
        QByteArray address;    // key of the per-address count
    };

private:
    friend struct Glue;

    static qint64 nowMs();
    bool access(MHD_Connection *connection, Request &request, const char *method, const char *version,
                const char *uploadData, size_t *uploadSize);
    bool firstCall(MHD_Connection *connection, Request &request, const char *method, const char *version);
    bool queue(MHD_Connection *connection, Request &request, const HttpAnswer &answer);
    // Answers status (0: none) straight to the socket and cuts it.
    void abortRequest(Connection &connection, int status);
    void cutHead(Connection &connection);
    Connection *oldestHead() const;
    void makeRoom(Connection &oldest);
    void dispatchPending();
    void finish(Request *request, quint64 serial, HttpAnswer answer);
    bool openListener(QString &error);
    void acceptPending();
    enum class Pause { None, AtCap, NoDescriptors };
    void pauseAccepting(Pause why);
    void resumeAccepting();
    void connectionOpened(MHD_Connection *connection);
    void connectionClosed(MHD_Connection *connection);
    void refuse(int fd, const QByteArray &address);
    void runDaemon();
    void scheduleRun();
    qint64 sweepDeadlines(); // the next deadline, or -1
    void watchClose(Connection &connection, bool on);
    void peerClosed();
    void screenFirstHeads();
    void screenHead(Connection &connection, unsigned events);
    void doneScreening(Connection &connection);
    void release(Connection &connection);
    void holdNextHeads();
    bool relayRequest(Connection &connection, qsizetype headBytes, const LengthCheck &check);
    void pumpRelays();
    void drainSuspended();
    int effectiveConnectionLimit() const;

    Handler m_handler;
    Logger m_log;
    FatalHandler m_fatal;
    HttpServerOptions m_options;
    MHD_Daemon *m_daemon = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QSocketNotifier *m_listenNotifier = nullptr;
    QTimer *m_acceptRetry = nullptr;
    QSocketNotifier *m_closeNotifier = nullptr;
    Refusals *m_refusals = nullptr;
    int m_listenFd = -1;
    int m_closeWatchFd = -1; // epoll set of the open connections, level-triggered on the peer's close
    int m_limit = 0;
    Pause m_pause = Pause::None;
    QHash<QByteArray, int> m_perAddress; // open connections by client address
    int m_cut = 0;                       // connections cut, not yet closed by the library
    bool m_awaitingCuts = false;         // accepting waits for the library to close cut ones
    qint64 m_roomNotedAt = -1;           // when the log last said a head was cut to make room
    int m_roomMadeSince = 0;             // heads cut to make room since
    quint64 m_serial = 0;
    quint64 m_headsBegun = 0;
    QTimer *m_runTimer = nullptr;
    quint16 m_port = 0;
    QString m_error;
    bool m_starting = false;
    bool m_stopping = false;
    bool m_running = false; // inside MHD_run: the library is not re-entrant
    bool m_dispatchQueued = false;
    std::deque<Request *> m_pending;
    QHash<Request *, quint64> m_live; // request -> its serial number
    QHash<MHD_Connection *, std::shared_ptr<Connection>> m_connections;
    std::vector<epoll_event> m_ready; // reused by screenFirstHeads()
    QByteArray m_peeked;              // ditto: a first head as it is in its socket
    MHD_Connection *m_opened = nullptr; // the connection the library took last
    QList<MHD_Connection *> m_answered; // kept-alive connections whose answer went out in this run
    QList<Relay *> m_relays;          // requests whose Content-Length had blanks (httprelay.h)
};

} // namespace host
