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
// - a connection idle for the idle timeout is closed; a request whose head
//   and body have not arrived within the request deadline gets 408 and its
//   connection is closed;
// - at most maxConnections open connections (fewer when the descriptor
//   limit is low); past that, and when descriptors run out, accepting
//   pauses until a connection closes;
// - HEAD gets the head of the GET answer; HTTP/1.0 and "Connection: close"
//   are closed after the answer.
// Nothing is written to standard error for a request.
//
// A complete request is handed to the handler on a later turn of the event
// loop (the connection waits suspended), so a handler may yield to the
// event loop and further requests are served meanwhile.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

struct MHD_Daemon;
struct MHD_Connection;

namespace host {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpServerOptions
{
    QString address = QStringLiteral("127.0.0.1"); // an IPv4 or IPv6 address
    quint16 port = 0;                              // 0: a free one
    QByteArray tlsCertificate;                     // PEM; both set: HTTPS only
    QByteArray tlsKey;
    qint64 maxBodyBytes = 1024 * 1024;
    int idleTimeoutSeconds = 15;
    int requestTimeoutSeconds = 30;
    int maxConnections = 256;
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

    using Handler = std::function<HttpAnswer(const HttpExchange &)>;
    using Logger = std::function<void(const QString &text)>;

    HttpServer(Handler handler, Logger log, QObject *parent = nullptr);
    ~HttpServer() override;

    // Starts listening; returns false with the reason in errorString().
    bool start(const HttpServerOptions &options);
    void stop();
    quint16 port() const { return m_port; }
    bool tls() const { return !m_options.tlsCertificate.isEmpty(); }
    QString errorString() const { return m_error; }
    int openConnections() const { return int(m_connections.size()); }

    struct Request;    // one request in progress (the library's request context)
    struct Connection; // one open connection
    struct Glue;       // the library's callbacks

private:
    friend struct Glue;

    bool access(MHD_Connection *connection, Request &request, const char *method, const char *version,
                const char *uploadData, size_t *uploadSize);
    bool firstCall(MHD_Connection *connection, Request &request, const char *method, const char *version);
    bool queue(MHD_Connection *connection, Request &request, const HttpAnswer &answer);
    void abortRequest(Connection &connection, int status);
    void dispatchPending();
    void runDaemon();
    void scheduleRun();
    void sweepDeadlines();
    int effectiveConnectionLimit() const;

    Handler m_handler;
    Logger m_log;
    HttpServerOptions m_options;
    MHD_Daemon *m_daemon = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_runTimer = nullptr;
    QTimer *m_sweepTimer = nullptr;
    quint16 m_port = 0;
    QString m_error;
    bool m_starting = false;
    bool m_stopping = false;
    bool m_running = false; // inside MHD_run: the library is not re-entrant
    bool m_dispatchQueued = false;
    std::deque<Request *> m_pending;
    QHash<Request *, bool> m_live;
    QHash<MHD_Connection *, std::shared_ptr<Connection>> m_connections;
};

} // namespace host
