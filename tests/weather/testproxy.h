#pragma once
// A stand-in HTTP proxy on 127.0.0.1 (free port), set up as many are: an
// ordinary proxied request ("GET http://host:port/path?query") is passed to
// the server it names and the answer handed back; a tunnel ("CONNECT
// host:port") is opened only to the ports allowed (443 alone by default),
// else refused "403 Forbidden" with a page saying why. Every request line
// that came is kept, in order.
//
// Every host name is reached at 127.0.0.1: Qt asks no proxy for a loopback
// address, so a test names its servers by a made-up name (kHost) that
// only the proxy knows.

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

class TestProxy : public QObject
{
    Q_OBJECT
public:
    static constexpr char kHost[] = "upload.example";

    TestProxy();
    ~TestProxy() override;

    quint16 port() const;
    // The proxy as Qt names it.
    QNetworkProxy proxy() const;

    QList<quint16> tunnelPorts{443};
    QStringList requests; // request lines ("GET http://...", "CONNECT host:port")

private:
    void onConnection();
    void onData(QTcpSocket *client);
    void refuseTunnel(QTcpSocket *client, const QByteArray &target);
    // Joins the client to a connection to host:port; `first` goes to the
    // server once it is connected, `hello` to the client.
    void relay(QTcpSocket *client, const QString &host, quint16 port, const QByteArray &first, const QByteArray &hello);

    QTcpServer *m_server;
};
