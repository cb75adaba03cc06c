#pragma once
// The host's web server on 127.0.0.1. It answers:
// - /stat: the device list as an HTML table;
// - every path registered with RegisterPage (and the paths below it): the
//   plug-in's page handler;
// - the path of a registered link object: its GenPage;
// - /: an index of the links, menu items and /stat;
// - any other GET: the file below the static root (staticfiles.h);
// anything else with 404. Page code that throws is logged and answered
// with 500; the server itself keeps running.

#include "platform/host/api/hostapi.h"
#include "platform/host/devicerecord.h"
#include "platform/host/webrequest.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponse>
#include <functional>
#include <vector>

namespace host {

class DeviceStore;

// What plug-ins published: pages, link objects and menu items.
struct WebRegistry
{
    enum class LinkKind { Link, LinkEx, ConfigLink };
    struct Link
    {
        WebLink *link;
        QString plugin;
        LinkKind kind;
    };
    QList<QPair<QString, PageHandler *>> pages;
    std::vector<Link> links;
    QList<QPair<QString, QString>> menu; // plug-in name, item text

    PageHandler *pageFor(const QString &path) const;
    WebLink *linkFor(const QString &path, const QString &rawQuery) const;
};

// The /stat page: every device with code, name, location, status, string,
// value and last change. The string is device HTML and goes out as it is;
// every other field is escaped.
QString statPage(const std::vector<std::shared_ptr<DeviceRecord>> &devices);

class WebServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Logger = std::function<void(const QString &text)>;

    WebServer(const DeviceStore &devices, const WebRegistry &registry, Logger log, QObject *parent = nullptr);

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0
    // when the port cannot be had.
    quint16 start(quint16 port);
    quint16 port() const { return m_port; }
    // The folder whose files answer GETs no page takes (the root's HTML/).
    void setStaticRoot(const QString &htmlRoot) { m_staticRoot = htmlRoot; }

    // The answer to one parsed request; public so it can be tested alone.
    QHttpServerResponse respond(const ParsedRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    QHttpServerResponse pageResponse(const ParsedRequest &request, PageHandler *handler);
    QString indexPage() const;

    const DeviceStore &m_devices;
    const WebRegistry &m_registry;
    Logger m_log;
    quint16 m_port = 0;
    QString m_staticRoot;
};

} // namespace host
