// Parsing raw request text and posted form data.
#include "web/framework/request.h"

#include "core/logging.h"
#include "core/vbconvert.h"

#include <QSet>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kBlankLine = QStringLiteral("\r\n\r\n");

bool contains(const QList<KeyValuePair> &col, const QString &key)
{
    for (const KeyValuePair &p : col) {
        if (p.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The hex digit's value, -1 for a character that is not one (lower case
// included), 0 past the end of the text.
int hexDigit(const QString &text, qsizetype i)
{
    if (i >= text.size())
        return 0;
    static const QString digits = QStringLiteral("0123456789ABCDEF");
    return int(digits.indexOf(text[i]));
}

// The request line up to its query: what may be logged of a request that
// could not be parsed (queries, headers and bodies may carry passwords).
QString loggableStart(const QString &data)
{
    // Without a line break the whole text counts as the request line; the cuts at "?" and at 200
    // characters still apply.
    QString line = data.left(data.indexOf(kCrLf) < 0 ? data.size() : data.indexOf(kCrLf));
    const qsizetype q = line.indexOf(QLatin1Char('?'));
    if (q >= 0)
        line = line.left(q);
    return line.left(200);
}

} // namespace

QString Request::lookup(const QList<KeyValuePair> &col, const QString &key)
{
    for (const KeyValuePair &p : col) {
        if (p.key.compare(key, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return QString();
}

// Compares the announced length with the raw characters counted by ParsePage and AddPostData. Only
// the leading digits are read, and a missing header reads as 0, so such a request counts as
// complete at once.
bool Request::PostDataComplete() const
{
    const QString length = ServerVariables(QStringLiteral("Content-Length")).trimmed();
    qsizetype n = 0;
    while (n < length.size() && length[n].isDigit())
        ++n;
    return length.left(n).toLongLong() <= m_receivedLength;
}

QString Request::ServerVariables(const QString &name) const
{
    const QString n = name.toLower();
    if (n == QLatin1String("http_user_agent"))
        return lookup(m_headerValues, QStringLiteral("User-Agent"));
    if (n == QLatin1String("remote_addr")) {
        const QString host = lookup(m_headerValues, QStringLiteral("Host"));
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        return colon < 0 ? host : host.left(colon);
    }
    return lookup(m_headerValues, name);
}

QString Request::GetContent(const QString &data)
{
    const qsizetype b = data.indexOf(kBlankLine);
    return b < 0 ? QString() : data.mid(b + kBlankLine.size());
}

void Request::ParsePage(const QString &data)
{
    qsizetype i = -1;
    qsizetype p = -1;
    try {
        i = data.indexOf(QLatin1Char(' '));
        if (i < 0)
            return;
        m_method = data.left(i);
        // The search starts at the first blank, so the method itself is not searched. In "GET /a
        // HTTP/1.1" the blank is at 3 and "HTTP" at 7, so the page is the 7 - 3 - 2 = 2 characters
        // from position 4, "/a". With only one blank and no page the length would be -1, which is
        // refused below.
        p = data.indexOf(QStringLiteral("HTTP"), i, Qt::CaseInsensitive);
        if (p < 0)
            return;
        if (p - i - 2 < 0)
            throw VbError(VbError::InvalidCall);
        m_page = Decode(data.mid(i + 1, p - i - 2));
        const qsizetype q = m_page.indexOf(QLatin1Char('?'));
        m_query.clear();
        if (q >= 0) {
            // m_query keeps its "?", which is skipped for parsing. For "/a?x=1&y=2" the collection
            // gets x, "y=2" stays pending until FlushRequest, and m_page becomes "/a".
            m_query = m_page.mid(q);
            m_pendingQueryText = ParseKeyValues(m_query.mid(1), m_queryStringCol);
            m_page = m_page.left(q);
        }
        m_payload.clear();
        const qsizetype b = data.indexOf(kBlankLine, p);
        QString body;
        if (b < 0) {
            m_header = data.mid(p);
        } else {
            m_header = data.mid(p, b - p);
            body = data.mid(b + kBlankLine.size());
            // A remainder of one or two characters is treated as no body and is cleared, so it
            // does not add to the received length either.
            if (body.size() > 2) {
                if (m_method == QLatin1String("POST"))
                    m_method = QStringLiteral("POSTx"); // the body came with the request text
                // Real line breaks are removed before decoding, while encoded ones survive until
                // Decode turns them into blanks. The body itself stays unchanged because its raw
                // size is counted below.
                m_payload = Decode(QString(body).remove(kCrLf));
                m_pendingFormText = ParseKeyValues(m_payload, m_formCol);
            } else {
                body.clear();
            }
        }
        parseHeaderLines();
        m_receivedLength += qint32(body.size());
    } catch (const std::exception &e) {
        // The positions are logged counting from 1, so 0 means not found or not yet searched for.
        LogMessage(m_ctx, kLogSource,
                   QStringLiteral("ParsePage i=%1,j=%2,len=%3, Data=%4")
                       .arg(i + 1).arg(p + 1).arg(data.size()).arg(loggableStart(data)),
                   e);
    }
}

void Request::parseHeaderLines()
{
    const QStringList lines = m_header.split(kCrLf);
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList parts = lines[n].split(QStringLiteral(": "));
        if (parts.size() == 2 && !contains(m_headerValues, parts[0]))
            m_headerValues.append({parts[0], parts[1]});
    }
}

// Call this once no more data will come. ParseKeyValues stores only pairs closed by "&", so the
// one added here completes the last pair. The pending texts are not cleared, but a repeated call
// adds nothing, because keys already present are skipped.
void Request::FlushRequest()
{
    if (!m_pendingFormText.isEmpty())
        ParseKeyValues(m_pendingFormText + QLatin1Char('&'), m_formCol);
    if (!m_pendingQueryText.isEmpty())
        ParseKeyValues(m_pendingQueryText + QLatin1Char('&'), m_queryStringCol);
}

void Request::AddPostData(const QString &data)
{
    m_receivedLength += qint32(data.size());
    // The unfinished piece of the previous block is already decoded, so only the new data goes
    // through Decode. If "a=1&b=2" is followed by "3&c=4", b becomes "23" and "c=4" stays pending.
    m_pendingFormText = ParseKeyValues(m_pendingFormText + Decode(data), m_formCol);
}

// Appends the finished pairs to the collection and returns what follows the last "&", which the
// caller must keep and pass in again. From "a=1&b=2&c=3" it stores a and b and returns "c=3"; a
// text ending in "&" returns nothing. The first value of a key wins, regardless of case, and a key
// without "=" gets an empty value.
QString Request::ParseKeyValues(const QString &text, QList<KeyValuePair> &collection)
{
    if (text.isEmpty())
        return QString();
    // One pass: the keys seen so far are kept folded in a set, so a form of
    // many fields costs no search of the collection per field.
    QSet<QString> seen;
    seen.reserve(collection.size());
    for (const KeyValuePair &p : std::as_const(collection))
        seen.insert(p.key.toCaseFolded());
    const QStringView all(text);
    qsizetype start = 0;
    for (;;) {
        const qsizetype amp = all.indexOf(QLatin1Char('&'), start);
        if (amp < 0)
            return text.mid(start); // the unfinished last piece
        const QStringView piece = all.sliced(start, amp - start);
        start = amp + 1;
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QStringView key = eq < 0 ? piece : piece.first(eq);
        if (key.isEmpty())
            continue;
        // Only what lies between the first and a second "=" is the value.
        QStringView value;
        if (eq >= 0) {
            value = piece.sliced(eq + 1);
            const qsizetype second = value.indexOf(QLatin1Char('='));
            if (second >= 0)
                value = value.first(second);
        }
        QString k = key.toString();
        QString folded = k.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(std::move(folded));
        collection.append({std::move(k), value.toString()});
    }
}

QString Request::Decode(const QString &text)
{
    QString result;
    try {
        // Plus signs become blanks before the escapes are read, so an encoded plus survives: "%2B"
        // gives 16 * 2 + 11 = 43, which is "+".
        const QString t = QString(text).replace(QLatin1Char('+'), QLatin1Char(' '));
        result.reserve(t.size());
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] != QLatin1Char('%')) {
                result += t[i];
                continue;
            }
            const int code = 16 * hexDigit(t, i + 1) + hexDigit(t, i + 2);
            // Control codes become a blank, so "%0D%0A" yields two blanks and no line break. The
            // test also catches negative sums, which would otherwise turn into unrelated
            // characters.
            result += code < 32 ? QChar(u' ') : QChar(char16_t(code));
            i += 2;
        }
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("Request-Decode"), e);
    }
    return result;
}
