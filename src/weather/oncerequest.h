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
// the request, so it cannot have been delivered.
//
// The answer is read whole: by its Content-Length, its chunks, or up to the
// close. finished() comes once per start() that was not aborted; then
// status() is the HTTP status (0 when none came) and failure() the words
// of a transfer that did not complete ("" when it did). The address is
// never part of a failure: it may carry a password.

#include <QByteArray>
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
    const QByteArray &body() const { return m_body; }
    QString contentType() const { return m_contentType; }
    QString failure() const { return m_failure; }

signals:
    void finished();

private:
    void connectTo(const QUrl &url);
    void onConnected();
    void onReadyRead();
    void onClosed();
    void onError();
    // Parses what has come; true once the answer is complete.
    bool parse();
    bool parseHead();
    bool parseChunks();
    void finish(const QString &failure);
    void dropSocket();

    qint64 m_maxBody;
    QUrl m_url;
    QPointer<QAbstractSocket> m_socket;
    bool m_written = false;
    int m_redirects = 0;
    QByteArray m_in;
    bool m_headDone = false;
    bool m_chunked = false;
    qint64 m_length = -1;
    QString m_location;
    int m_status = 0;
    QByteArray m_body;
    QString m_contentType;
    QString m_failure;
};
