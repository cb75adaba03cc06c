#include "platform/host/webrequest.h"

#include "platform/host/hosttext.h"

#include <QHostAddress>

namespace host {
namespace {

QString lookup(const TextPairs &pairs, const QString &name)
{
    QStringList values;
    for (const auto &p : pairs) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            values << p.second;
    }
    return values.join(QStringLiteral(", "));
}

QString decodeComponent(QByteArray bytes)
{
    bytes.replace('+', ' ');
    return decodeText(QByteArray::fromPercentEncoding(bytes));
}

QByteArray headerValue(const HttpRequestData &in, const QByteArray &name)
{
    for (const auto &h : in.headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// "Content-Type" -> "HTTP_CONTENT_TYPE"
QString cgiName(const QByteArray &header)
{
    return QStringLiteral("HTTP_") + QString::fromLatin1(header).toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString plainAddress(const QString &address)
{
    bool mapped = false;
    const QHostAddress a(address);
    const quint32 v4 = a.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address;
}

bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (!(QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80) && !QByteArray("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

bool isHeaderText(const QByteArray &value)
{
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

} // namespace

TextPairs parseUrlEncoded(const QByteArray &text)
{
    TextPairs out;
    const QList<QByteArray> entries = text.split('&');
    for (const QByteArray &entry : entries) {
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf('=');
        if (eq < 0)
            out.append({decodeComponent(entry), QString()});
        else
            out.append({decodeComponent(entry.left(eq)), decodeComponent(entry.mid(eq + 1))});
    }
    return out;
}

ParsedRequest parseRequest(const HttpRequestData &in)
{
    ParsedRequest r;
    r.method = QString::fromLatin1(in.method).toUpper();
    r.path = in.url.path(QUrl::FullyDecoded);
    if (r.path.isEmpty())
        r.path = QStringLiteral("/");
    r.rawQuery = in.url.query(QUrl::FullyEncoded);
    r.query = parseUrlEncoded(r.rawQuery.toLatin1());

    const QByteArray contentType = headerValue(in, "Content-Type");
    const QByteArray mediaType = contentType.split(';').constFirst().trimmed().toLower();
    if (r.method == QLatin1String("POST") && mediaType == "application/x-www-form-urlencoded")
        r.form = parseUrlEncoded(in.body);

    const QByteArray host = headerValue(in, "Host");
    const qsizetype colon = host.lastIndexOf(':');
    const QString serverName = QString::fromLatin1(colon > 0 && !host.endsWith(']') ? host.left(colon) : host);
    const QString remote = plainAddress(in.remoteAddress);
    r.serverVariables = {
        {QStringLiteral("REQUEST_METHOD"), r.method},
        {QStringLiteral("URL"), r.path},
        {QStringLiteral("PATH_INFO"), r.path},
        {QStringLiteral("SCRIPT_NAME"), r.path},
        {QStringLiteral("QUERY_STRING"), r.rawQuery},
        {QStringLiteral("REMOTE_ADDR"), remote},
        {QStringLiteral("REMOTE_HOST"), remote},
        {QStringLiteral("SERVER_NAME"), serverName.isEmpty() ? QStringLiteral("localhost") : serverName},
        {QStringLiteral("SERVER_PORT"), QString::number(in.localPort)},
        {QStringLiteral("SERVER_PROTOCOL"),
         in.protocol.isEmpty() ? QStringLiteral("HTTP/1.1") : QString::fromLatin1(in.protocol)},
        {QStringLiteral("CONTENT_TYPE"), QString::fromLatin1(contentType)},
        {QStringLiteral("CONTENT_LENGTH"), QString::number(in.body.size())},
        {QStringLiteral("LOGON_USER"), in.authUser},
        {QStringLiteral("AUTH_USER"), in.authUser},
    };
    for (const auto &h : in.headers)
        r.serverVariables.append({cgiName(h.first), QString::fromLatin1(h.second)});
    return r;
}

QString HostWebRequest::Form(const QString &name) const
{
    return lookup(m_parsed.form, name);
}

QStringList HostWebRequest::FormKeys() const
{
    QStringList keys;
    for (const auto &p : m_parsed.form) {
        if (!keys.contains(p.first, Qt::CaseInsensitive))
            keys << p.first;
    }
    return keys;
}

QString HostWebRequest::QueryString(const QString &name) const
{
    return lookup(m_parsed.query, name);
}

QString HostWebRequest::ServerVariables(const QString &name) const
{
    // The first entry of a name answers: the fixed variables come first, so
    // a client header cannot stand in for REMOTE_ADDR and the like.
    for (const auto &p : m_parsed.serverVariables) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return p.second;
    }
    return QString();
}

void HostWebResponse::SetHeader(const QByteArray &name, const QByteArray &value)
{
    if (!isToken(name) || !isHeaderText(value))
        throw platform::HostError(QStringLiteral("response header refused: ") + QString::fromLatin1(name.left(64)));
    for (auto &h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    m_headers.append({name, value});
}

void HostWebResponse::SetContentType(const QByteArray &type)
{
    if (type.isEmpty() || !isHeaderText(type))
        throw platform::HostError(QStringLiteral("content type refused"));
    m_contentType = type;
}

void HostWebResponse::Redirect(const QString &url)
{
    if (url.isEmpty() || !isHeaderText(url.toUtf8()))
        throw platform::HostError(QStringLiteral("redirect address refused"));
    m_redirect = url;
}

} // namespace host
