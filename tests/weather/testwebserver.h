#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (free port) for the fetch tests:
// fixed documents by path, answers held back for a time or forever, error
// statuses, and a record of what was asked and which requests the client
// gave up on.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpServer;
class QTcpSocket;

class TestWebServer : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "text/plain";
        QByteArray body;
        int delayMs = 0;   // answer after this long
        bool never = false; // never answer
        // The length the answer announces when not the body's (the
        // connection then closes before the rest comes: an answer cut short).
        qint64 announcedLength = -1;
        bool cut = false; // close the connection without an answer
        // When not empty: the whole answer as it goes out, head and all
        // (chunks, an interim answer, no length), then the close.
        QByteArray raw = {};
    };
    // A body may quote the request it answers: "{request}" in it stands
    // for the path and query as they arrived (a proxy's error page naming
    // the address it could not reach).
    static constexpr char kRequestMark[] = "{request}";
    // "{request-decoded}": the same with its query form-decoded ("+" a
    // blank, "%XX" its byte), as a page shows the address readable.
    static constexpr char kDecodedRequestMark[] = "{request-decoded}";

    TestWebServer();
    ~TestWebServer() override;

    void set(const QString &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    // "http://127.0.0.1:<port>" followed by path (which may carry a query).
    QString url(const QString &pathAndQuery) const;

    QStringList requests;   // path and query of every request, in order
    int clientAborts = 0;   // connections the client closed before the answer

private:
    void onConnection();
    void onData(QTcpSocket *socket);

    QTcpServer *m_server;
    QHash<QString, Answer> m_answers;
};

// Serves the event loop until `done` holds or `ms` have passed; the result
// of `done`.
bool WaitFor(const std::function<bool()> &done, int ms = 30000);
// Serves the event loop for `ms`.
void Pump(int ms);
