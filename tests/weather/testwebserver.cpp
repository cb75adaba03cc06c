/*
 * Answers one request per connection from a table of prepared answers, and offers two helpers that
 * keep the event loop running while a test waits. Two socket properties carry the state: "asked"
 * is set once a whole head is in, "answered" once the server has sent or deliberately withheld its
 * reply by closing. A socket that closes with the first but not the second counts as a client
 * abort.
 */
#include "testwebserver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TestWebServer::TestWebServer() : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &TestWebServer::onConnection);
}

TestWebServer::~TestWebServer() = default;

QString TestWebServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(pathAndQuery);
}

void TestWebServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("answered", false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket->property("asked").toBool() && !socket->property("answered").toBool())
                ++clientAborts;
            socket->deleteLater();
        });
    }
}

void TestWebServer::onData(QTcpSocket *socket)
{
    QByteArray request = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", request);
    if (!request.contains("\r\n\r\n") || socket->property("asked").toBool())
        return;
    socket->setProperty("asked", true);
    const QString path = QString::fromLatin1(request.split(' ').value(1));
    requests << path;
    // The query plays no part in the lookup: "/a?b=1" finds the answer set for "/a". Unknown paths
    // get the 404.
    Answer answer = m_answers.value(path.section(u'?', 0, 0), Answer{404, "text/html", "<html><body>Not here</body></html>"});
    answer.body.replace(kRequestMark, path.toLatin1());
    // Plus signs turn to blanks before the escapes are decoded, so an escaped plus survives:
    // "1+2%2B3" becomes "1 2+3".
    answer.body.replace(kDecodedRequestMark, QByteArray::fromPercentEncoding(path.toLatin1().replace('+', ' ')));
    // The socket stays open and unanswered, so the client's closing it is counted as an abort.
    if (answer.never)
        return;
    if (answer.cut) {
        socket->setProperty("answered", true); // not the client's doing
        socket->disconnectFromHost();
        return;
    }
    // With a delay, the client may have gone and its socket been deleted by the time this runs.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, answer] {
        if (!guard)
            return;
        guard->setProperty("answered", true);
        if (!answer.raw.isEmpty()) {
            guard->write(answer.raw);
            guard->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: " + answer.contentType
                          + "\r\nContent-Length: "
                          + QByteArray::number(answer.announcedLength >= 0 ? answer.announcedLength : answer.body.size())
                          + "\r\nConnection: close\r\n\r\n";
        guard->write(head + answer.body);
        guard->disconnectFromHost();
    };
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, this, send);
    else
        send();
}

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the time, so one met during the last pump still counts.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        Pump(5);
    }
    return true;
}

void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
