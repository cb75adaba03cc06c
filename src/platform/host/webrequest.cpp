/*
 * Turns a received HTTP request into decoded names and values, answers look-ups over them without
 * regard to letter case, and checks what page code puts into a response. parseRequest does all the
 * decoding once and also builds the server variables; HostWebRequest then only searches that
 * result. Form fields go through an index built at the first look-up and kept in a mutable member,
 * so const calls on one object can write to it and should not run on two threads at once.
 * HostWebResponse checks each value before it stores it, so a refused call leaves what was set
 * before in place.
 */
#include "platform/host/webrequest.h"

#include "platform/host/hosttext.h"

#include <QHostAddress>
#include <cstring>

namespace host {
namespace {

// Scans all the pairs, so "a=1&A=2" asked for "a" gives "1, 2". A missing key and a key with an
// empty value both give an empty string.
QString lookup(const TextPairs &pairs, const QString &name)
{
    QStringList values;
    for (const auto &p : pairs) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            values << p.second;
    }
    return values.join(QStringLiteral(", "));
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which decodeComponent relies on to
// leave a stray "%" alone.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One key or value: "+" is a blank, %XX a byte (a "%" not followed by two
// hex digits stays as it is), then UTF-8 or else Latin-1. Plain ASCII, the
// common case, is read as it stands; otherwise the bytes go through scratch,
// which the caller keeps for the next component.
QString decodeComponent(const char *begin, const char *end, QByteArray &scratch)
{
    // The scan ends at the first byte that needs decoding; from there on the whole component takes
    // the slower way below.
    bool plain = true;
    for (const char *p = begin; p != end && plain; ++p)
        plain = *p != '+' && *p != '%' && uchar(*p) < 0x80;
    if (plain)
        return QString::fromLatin1(begin, end - begin);
    // Decoding never lengthens the text (three bytes of %XX become one), so the raw length is room
    // enough for the unchecked writes through out.
    scratch.resize(end - begin);
    char *out = scratch.data();
    for (const char *p = begin; p != end; ++p) {
        // The length test comes before p[1] and p[2] are read, so a "%" near the end never looks
        // into the next entry: "50%" stays "50%". "%41" gives 4 * 16 + 1 = 65, the letter "A".
        if (*p == '+') {
            *out++ = ' ';
        } else if (*p == '%' && end - p >= 3 && hexValue(p[1]) >= 0 && hexValue(p[2]) >= 0) {
            *out++ = char(hexValue(p[1]) * 16 + hexValue(p[2]));
            // Together with the loop's own step this passes the "%" and both digits.
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    scratch.truncate(out - scratch.data());
    return decodeText(scratch);
}

// The first header of that name wins, and a missing header reads the same as an empty one.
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

// The test below 0x80 is needed because isLetterOrNumber also accepts Latin-1 letters such as
// 0xE9, which a header name may not hold.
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

// Splits the raw bytes first and decodes each part afterwards, so an encoded "&" or "=" (%26, %3D)
// stays inside its value. Only the first "=" of an entry separates: "a=b=c" gives the key "a" and
// the value "b=c".
TextPairs parseUrlEncoded(const QByteArray &text)
{
    TextPairs out;
    QByteArray scratch;
    const char *p = text.constData();
    const char *const end = p + text.size();
    while (p < end) {
        const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(end - p)));
        const char *entryEnd = amp ? amp : end;
        if (entryEnd != p) {
            const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(entryEnd - p)));
            if (!eq)
                out.append({decodeComponent(p, entryEnd, scratch), QString()});
            else
                out.append({decodeComponent(p, eq, scratch), decodeComponent(eq + 1, entryEnd, scratch)});
        }
        p = entryEnd + 1;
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
    // Parameters such as "; charset=utf-8" are cut off before the comparison. Splitting an empty
    // header still gives one empty part, so constFirst always has something to read.
    const QByteArray mediaType = contentType.split(';').constFirst().trimmed().toLower();
    if (r.method == QLatin1String("POST") && mediaType == "application/x-www-form-urlencoded")
        r.form = parseUrlEncoded(in.body);

    const QByteArray host = headerValue(in, "Host");
    const qsizetype colon = host.lastIndexOf(':');
    // Cuts the port: "box:8080" gives "box" and "[::1]:8080" gives "[::1]". A bare "[::1]" ends in
    // "]" and stays whole, as its last colon belongs to the address.
    const QString serverName = QString::fromLatin1(colon > 0 && !host.endsWith(']') ? host.left(colon) : host);
    const QString remote = plainAddress(in.remoteAddress);
    // CONTENT_LENGTH is counted from the body received, not taken from the client's header.
    // REMOTE_HOST repeats the address; no name is looked up.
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

// Built once from m_parsed.form, which does not change afterwards. For "Name=x&NAME=y" it holds
// one value, "x, y", and one key, "Name".
const HostWebRequest::FormIndex &HostWebRequest::formIndex() const
{
    if (m_formIndex)
        return *m_formIndex;
    FormIndex &index = m_formIndex.emplace();
    index.values.reserve(m_parsed.form.size());
    for (const auto &p : m_parsed.form) {
        const QString folded = p.first.toCaseFolded();
        const auto it = index.values.find(folded);
        if (it == index.values.end()) {
            index.values.insert(folded, p.second);
            index.keys << p.first;
        } else {
            it->append(QStringLiteral(", ")).append(p.second);
        }
    }
    return index;
}

QString HostWebRequest::Form(const QString &name) const
{
    // The name must be folded exactly as formIndex folds its keys. An unknown field gives an empty
    // string.
    return formIndex().values.value(name.toCaseFolded());
}

QStringList HostWebRequest::FormKeys() const
{
    return formIndex().keys;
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
    // Both checks come before the list is touched. A second call for the same name replaces the
    // value, whatever its letter case, and keeps the place and spelling of the first.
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
    // Converted to UTF-8 only for the check; the text itself is kept, and a later call replaces
    // it.
    if (url.isEmpty() || !isHeaderText(url.toUtf8()))
        throw platform::HostError(QStringLiteral("redirect address refused"));
    m_redirect = url;
}

} // namespace host
