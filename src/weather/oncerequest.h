#pragma once
// One HTTP/1.1 GET that goes out at most once: for a request whose second
// arrival would count twice (the station upload: one observation each).
//
// Qt's network access sends a request again by itself when its connection
// closes after the request was written and before the answer began (it
// takes the server for one that dropped an idle connection), whatever the
// method: an upload cut there could be delivered twice. This client writes
// the request on a connection of its own ("Connection: close") and never
// writes it again on another one. A redirect (3xx with a Location) is
// followed, up to kMaxRedirects: the server that sends one has not taken
// the request, so it cannot have been delivered. A redirect from https to
// plain http is not followed (the request would carry its query, a
// password, readable): it fails as "redirect from https to http refused",
// as the other fetches' redirects do.
//
// The proxy is the one Qt's network access would use for the address
// (QNetworkProxyFactory::proxyForQuery: the application's proxy, else the
// system's, http_proxy and https_proxy included), used as it uses it: a
// plain http address is asked of an HTTP proxy as an ordinary proxied
// request ("GET http://host/path?query"), an https address through a
// tunnel ("CONNECT host:443"), then TLS with the server inside it; a SOCKS
// proxy carries the connection as it is. A proxy's refusal of the tunnel
// ends the request with its status, reason and body (tunnelRefused()).
//
// The answer is read whole: by its Content-Length, its chunks, or up to the
// close. finished() comes once per start() that was not aborted; then
// status() is the HTTP status (0 when none came) and failure() the words
// of a transfer that did not complete ("" when it did). The address is
// never part of a failure: it may carry a password.

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QAbstractSocket;

class OnceRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 5;

    explicit OnceRequest(qint64 maxBody, QObject *parent = nullptr);
    ~OnceRequest() override;

    // Starts the GET of an http or https address (checked by the caller).
    void start(const QUrl &url);
    // Ends the request in flight without finished().
    void abort();
    bool isRunning() const { return m_socket != nullptr; }

    int status() const { return m_status; }
    // The words after the status ("Forbidden").
    QString reason() const { return m_reason; }
    const QByteArray &body() const { return m_body; }
    QString contentType() const { return m_contentType; }
    QString failure() const { return m_failure; }
    // The status and body are the proxy's answer to the tunnel it refused.
    bool tunnelRefused() const { return m_tunnelRefused; }

signals:
    void finished();

private:
    enum class Phase { Connecting, Tunnel, Answer };

    void connectTo(const QUrl &url);
    void onConnected();
    void writeTunnelRequest();
    void writeRequest();
    void openTunnel();
    void onReadyRead();
    void onClosed();
    void onError();
    // Parses what has come; true once the answer is complete.
    bool parse();
    bool parseHead();
    bool parseChunks();
    void resetAnswer();
    void finish(const QString &failure);
    void dropSocket();
    bool secure() const;
    bool viaHttpProxy() const;
    // A failure now is the proxy's (no tunnel open, no request written).
    bool toProxy() const;

    qint64 m_maxBody;
    QUrl m_url;
    QNetworkProxy m_proxy;
    QPointer<QAbstractSocket> m_socket;
    Phase m_phase = Phase::Connecting;
    bool m_written = false;
    int m_redirects = 0;
    QByteArray m_in;
    bool m_headDone = false;
    bool m_chunked = false;
    qint64 m_length = -1;
    QString m_location;
    int m_status = 0;
    QString m_reason;
    QByteArray m_body;
    QString m_contentType;
    QString m_failure;
    bool m_tunnelRefused = false;
    bool m_tunnelOpen = false;
};

// The proxy Qt's network access would use for `url`: an HTTP proxy (or, for
// plain http, a caching one), a SOCKS proxy, or none.
QNetworkProxy ProxyForAddress(const QUrl &url);
