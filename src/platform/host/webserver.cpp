#include "platform/host/webserver.h"

#include "platform/host/devicestore.h"
#include "platform/host/hosttext.h"
#include "platform/host/staticfiles.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

namespace host {
namespace {

const QByteArray kHtml("text/html; charset=utf-8");

bool pathIs(const QString &path, const QString &target)
{
    return path.compare(target, Qt::CaseInsensitive) == 0;
}

QString withSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QString statusText(int status)
{
    switch (status) {
    case 2:
        return QStringLiteral("On");
    case 3:
        return QStringLiteral("Off");
    default:
        return QString::number(status);
    }
}

QHttpServerResponse htmlResponse(const QString &body, QHttpServerResponse::StatusCode status)
{
    return QHttpServerResponse(kHtml, body.toUtf8(), status);
}

QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n<body>\n%2</body></html>\n")
        .arg(htmlEscape(title), body);
}

} // namespace

PageHandler *WebRegistry::pageFor(const QString &path) const
{
    for (const auto &p : pages) {
        const QString base = withSlash(p.first);
        if (pathIs(path, base) || path.startsWith(base + QLatin1Char('/'), Qt::CaseInsensitive))
            return p.second;
    }
    return nullptr;
}

WebLink *WebRegistry::linkFor(const QString &path, const QString &rawQuery) const
{
    for (const Link &l : links) {
        const QString target = l.link->link;
        const qsizetype q = target.indexOf(QLatin1Char('?'));
        const QString linkPath = withSlash(q < 0 ? target : target.left(q));
        const QString linkQuery = q < 0 ? QString() : target.mid(q + 1);
        if (pathIs(path, linkPath) && (linkQuery.isEmpty() || linkQuery.compare(rawQuery, Qt::CaseInsensitive) == 0))
            return l.link;
    }
    return nullptr;
}

QString statPage(const std::vector<std::shared_ptr<DeviceRecord>> &devices)
{
    QString rows;
    for (const auto &d : devices) {
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>\n")
                    .arg(htmlEscape(d->code()), htmlEscape(d->Name), htmlEscape(d->Location),
                         htmlEscape(statusText(d->status)), d->string, htmlEscape(QString::number(d->value)),
                         htmlEscape(d->lastchange.isValid() ? d->lastchange.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                            : QString()));
    }
    return page(QStringLiteral("Devices"),
                QStringLiteral("<h1>Devices</h1>\n<table border=\"1\">\n<tr><th>Code</th><th>Name</th><th>Location</th>"
                               "<th>Status</th><th>String</th><th>Value</th><th>Last change</th></tr>\n")
                    + rows + QStringLiteral("</table>\n"));
}

WebServer::WebServer(const DeviceStore &devices, const WebRegistry &registry, Logger log, QObject *parent)
    : QAbstractHttpServer(parent), m_devices(devices), m_registry(registry), m_log(std::move(log))
{
}

quint16 WebServer::start(quint16 port)
{
    m_port = listen(QHostAddress::LocalHost, port);
    return m_port;
}

QString WebServer::indexPage() const
{
    QString body = QStringLiteral("<h1>Vorlanta</h1>\n<ul>\n<li><a href=\"/stat\">Devices</a></li>\n");
    for (const WebRegistry::Link &l : m_registry.links) {
        body += QStringLiteral("<li><a href=\"%1\">%2</a> %3</li>\n")
                    .arg(htmlEscape(withSlash(l.link->link)), htmlEscape(l.link->linktext), htmlEscape(l.link->page_title));
    }
    for (const auto &m : m_registry.menu)
        body += QStringLiteral("<li>%1: %2</li>\n").arg(htmlEscape(m.first), htmlEscape(m.second));
    return page(QStringLiteral("Vorlanta"), body + QStringLiteral("</ul>\n"));
}

QHttpServerResponse WebServer::pageResponse(const ParsedRequest &request, PageHandler *handler)
{
    HostWebRequest req(request);
    HostWebResponse resp;
    const QString body = handler->HandlePage(request.path, req, resp);
    if (!resp.redirectUrl().isEmpty()) {
        QHttpServerResponse r(QHttpServerResponse::StatusCode::Found);
        r.setHeader("Location", QUrl(resp.redirectUrl()).toEncoded());
        return r;
    }
    QByteArray type = resp.contentType().isEmpty() ? kHtml : resp.contentType();
    if (type.startsWith("text/") && !type.contains("charset"))
        type += "; charset=utf-8";
    QHttpServerResponse r(type, body.toUtf8());
    for (const auto &h : resp.headers())
        r.setHeader(h.first, h.second);
    return r;
}

QHttpServerResponse WebServer::respond(const ParsedRequest &request)
{
    try {
        if (pathIs(request.path, QStringLiteral("/stat")))
            return htmlResponse(statPage(m_devices.records()), QHttpServerResponse::StatusCode::Ok);
        if (PageHandler *handler = m_registry.pageFor(request.path))
            return pageResponse(request, handler);
        if (WebLink *link = m_registry.linkFor(request.path, request.rawQuery)) {
            HostWebRequest req(request);
            const QString target = request.path.mid(1)
                + (request.rawQuery.isEmpty() ? QString() : QLatin1Char('?') + request.rawQuery);
            return htmlResponse(link->GenPage(target, &req), QHttpServerResponse::StatusCode::Ok);
        }
        if (request.path == QLatin1String("/"))
            return htmlResponse(indexPage(), QHttpServerResponse::StatusCode::Ok);
        const bool get = request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD");
        if (const auto found = get ? resolveStaticFile(m_staticRoot, request.path) : std::nullopt) {
            QFile file(found->filePath);
            if (file.open(QIODevice::ReadOnly))
                return QHttpServerResponse(found->contentType, file.readAll());
        }
    } catch (const std::exception &e) {
        m_log(QStringLiteral("Web request %1 failed: %2").arg(request.path, QString::fromUtf8(e.what())));
        return htmlResponse(page(QStringLiteral("Error"), QStringLiteral("<h1>500 Internal error</h1>\n")),
                            QHttpServerResponse::StatusCode::InternalServerError);
    }
    return htmlResponse(page(QStringLiteral("Not found"), QStringLiteral("<h1>404 Not found</h1>\n")),
                        QHttpServerResponse::StatusCode::NotFound);
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    HttpRequestData in;
    const QMetaEnum methods = QMetaEnum::fromType<QHttpServerRequest::Method>();
    in.method = QByteArray(methods.valueToKey(int(request.method()))).toUpper();
    in.url = request.url();
    in.headers = request.headers();
    in.body = request.body();
    in.remoteAddress = request.remoteAddress().toString();
    in.localPort = socket ? socket->localPort() : m_port;
    const ParsedRequest parsed = parseRequest(in);
    qCDebug(lcHost) << parsed.method << parsed.path << parsed.rawQuery;
    respond(parsed).write(makeResponder(request, socket));
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace host
