#pragma once
// The host's web request and response objects. Parsing is a pure function
// from what the transport received to a ParsedRequest, so it is tested
// without a socket; HostWebRequest and HostWebResponse are the thin objects
// the plug-in's page code sees.
//
// - Query keys and posted form fields (application/x-www-form-urlencoded
//   only) are decoded ("+" is a blank, %XX a byte; bytes that are not UTF-8
//   are read as Latin-1), kept in order, and looked up regardless of letter
//   case; a key given more than once reads as its values joined by ", ".
// - ServerVariables answers REQUEST_METHOD, URL, PATH_INFO, SCRIPT_NAME,
//   QUERY_STRING, REMOTE_ADDR, REMOTE_HOST, SERVER_NAME, SERVER_PORT,
//   SERVER_PROTOCOL, CONTENT_TYPE, CONTENT_LENGTH, LOGON_USER, AUTH_USER and
//   HTTP_<HEADER> for every request header (HTTP_REFERER, HTTP_USER_AGENT ...),
//   names regardless of letter case; an unknown name gives "".

#include "platform/host/api/hostapi.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace host {

using TextPairs = QList<QPair<QString, QString>>;

struct HttpRequestData
{
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString remoteAddress;
    quint16 localPort = 0;
    QString authUser;        // the signed-in name (AUTH_USER, LOGON_USER)
    QByteArray protocol;     // "HTTP/1.0"; empty reads as HTTP/1.1
};

struct ParsedRequest
{
    QString method;
    QString path;
    QString rawQuery; // as received, still encoded
    TextPairs query;
    TextPairs form;
    TextPairs serverVariables;
};

// "a=1&b=x+y&c=%C2%B0" -> (a,1) (b,x y) (c,°). An entry without "=" is a
// key with an empty value; empty entries are skipped. One pass over the
// text; the only allocations are the strings given back.
TextPairs parseUrlEncoded(const QByteArray &text);

ParsedRequest parseRequest(const HttpRequestData &in);

class HostWebRequest : public WebRequest
{
public:
    explicit HostWebRequest(ParsedRequest parsed) : m_parsed(std::move(parsed)) {}

    QString Form(const QString &name) const override;
    QStringList FormKeys() const override;
    QString QueryString(const QString &name) const override;
    QString QueryStringRaw() const override { return m_parsed.rawQuery; }
    QString ServerVariables(const QString &name) const override;

    const ParsedRequest &parsed() const { return m_parsed; }

private:
    // The form by key regardless of letter case, made at the first look-up:
    // a large form costs one pass, not one per field asked.
    struct FormIndex
    {
        QHash<QString, QString> values; // folded key -> values joined by ", "
        QStringList keys;               // first spelling, in order
    };
    const FormIndex &formIndex() const;

    ParsedRequest m_parsed;
    mutable std::optional<FormIndex> m_formIndex;
};

// Collects what the page code asks for; the server turns it into the HTTP
// answer. Header names and values, and redirect addresses, that hold a line
// break or are not valid header text are refused with HostError, so page
// output can never add headers of its own making.
class HostWebResponse : public WebResponse
{
public:
    void SetHeader(const QByteArray &name, const QByteArray &value) override;
    void SetContentType(const QByteArray &type) override;
    void Redirect(const QString &url) override;

    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    QByteArray contentType() const { return m_contentType; }
    QString redirectUrl() const { return m_redirect; }

private:
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_contentType;
    QString m_redirect;
};

} // namespace host
