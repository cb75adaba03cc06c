/*
 * Accepts clients on a loopback port, collects what each sends until its request head is complete,
 * then either refuses it or joins it to a server. The state of a connection lives in properties of
 * its socket: "buffer" holds the bytes so far, "relayed" marks that the head has been dealt with.
 * onData decides once per connection; after that the handlers installed by relay() move the bytes,
 * so a second request on the same connection passes unparsed and is not recorded.
 */
#include "testproxy.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

TestProxy::TestProxy() : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &TestProxy::onConnection);
}

TestProxy::~TestProxy() = default;

quint16 TestProxy::port() const
{
    return m_server->serverPort();
}

QNetworkProxy TestProxy::proxy() const
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port());
}

void TestProxy::onConnection()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { onData(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void TestProxy::onData(QTcpSocket *client)
{
    if (client->property("relayed").toBool())
        return; // the relay reads it
    QByteArray in = client->property("buffer").toByteArray() + client->readAll();
    client->setProperty("buffer", in);
    // A head may arrive in pieces: nothing is decided before its blank line, and the bytes wait in
    // the property for the next readyRead.
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    client->setProperty("relayed", true);
    const qsizetype lineEnd = in.indexOf("\r\n");
    const QByteArray line = in.left(lineEnd);
    // Recorded before the port is checked, so refused tunnels are listed too.
    requests << QString::fromLatin1(line);
    const QList<QByteArray> parts = line.split(' ');
    const QByteArray method = parts.value(0);
    const QByteArray target = parts.value(1);
    if (method == "CONNECT") {
        const QString host = QString::fromLatin1(target.left(target.lastIndexOf(':')));
        const quint16 port = quint16(target.mid(target.lastIndexOf(':') + 1).toUInt());
        if (!tunnelPorts.contains(port)) {
            refuseTunnel(client, target);
            return;
        }
        // Bytes that came in behind the head already belong to the tunnel and are sent on as the
        // first ones.
        relay(client, host, port, in.mid(headEnd + 4), "HTTP/1.1 200 Connection established\r\n\r\n");
        return;
    }
    // An ordinary proxied request: to the server in origin form, without
    // the headers meant for the proxy.
    const QUrl url(QString::fromLatin1(target));
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray forwarded = method + ' ' + path + ' ' + parts.value(2) + "\r\n";
    for (const QByteArray &header : in.mid(lineEnd + 2, headEnd - lineEnd - 2).split('\n')) {
        const QByteArray h = header.trimmed();
        if (!h.isEmpty() && !h.toLower().startsWith("proxy-"))
            forwarded += h + "\r\n";
    }
    forwarded += "\r\n" + in.mid(headEnd + 4);
    // No greeting for the client: the server's own answer is what it waits for.
    relay(client, url.host(), quint16(url.port(80)), forwarded, QByteArray());
}

void TestProxy::refuseTunnel(QTcpSocket *client, const QByteArray &target)
{
    const QByteArray page = "<html><head><title>403 Forbidden</title></head><body><h1>Forbidden</h1>"
                            "<p>Tunnels go to port 443 only, not to " + target + ".</p></body></html>";
    client->write("HTTP/1.1 403 Forbidden\r\nContent-Type: text/html\r\nContent-Length: "
                  + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    // Closes only after the pending bytes are written, so the page still goes out whole.
    client->disconnectFromHost();
}

void TestProxy::relay(QTcpSocket *client, const QString &host, quint16 port, const QByteArray &first,
                      const QByteArray &hello)
{
    // A child of the client, so it is deleted along with it; the handlers below have it as context
    // and end with it.
    auto *server = new QTcpSocket(client);
    // Keeps the onward connection off an application-wide proxy, which may be this very one.
    server->setProxy(QNetworkProxy::NoProxy);
    QPointer<QTcpSocket> to(client);
    connect(server, &QTcpSocket::connected, server, [server, to, first, hello] {
        if (!first.isEmpty())
            server->write(first);
        if (to && !hello.isEmpty())
            to->write(hello);
    });
    connect(server, &QTcpSocket::readyRead, server, [server, to] {
        if (to)
            to->write(server->readAll());
    });
    connect(client, &QTcpSocket::readyRead, server, [server, client] { server->write(client->readAll()); });
    connect(server, &QTcpSocket::disconnected, server, [server, to] {
        if (!to)
            return;
        // Takes the last bytes over before closing, or the end of an answer could be lost.
        to->write(server->readAll());
        to->disconnectFromHost();
    });
    connect(server, &QTcpSocket::errorOccurred, server, [server, to](QAbstractSocket::SocketError error) {
        // A connection that could not be made emits no disconnected, so the client is let go here.
        if (error != QAbstractSocket::RemoteHostClosedError && to && server->state() != QAbstractSocket::ConnectedState)
            to->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
    Q_UNUSED(host); // every name is this machine's
    server->connectToHost(QHostAddress::LocalHost, port);
}
