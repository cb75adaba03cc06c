/*
 * Loads one address at a time and offers the answer as text. Navigate2 starts the transfer, its
 * finished signal sets the loaded flag and raises DocumentComplete, and BodyInnerText reads the
 * body only while that flag is set. HTML goes through HtmlBodyText, which strips markup in a fixed
 * order of steps.
 */
#include "weather/webbrowser.h"

#include "platform/errors.h"

#include <QRegularExpression>

WebBrowser::WebBrowser(QObject *parent) : QObject(parent)
{
    connect(&m_fetch, &HttpFetch::finished, this, [this](bool ok) {
        // Set before the signal, since a receiver may call BodyInnerText at once.
        m_loaded = ok;
        emit DocumentComplete(this, m_location);
    });
}

void WebBrowser::Navigate2(const QString &url)
{
    // Cleared before the start, so that if start throws, the old document is not offered under the
    // new address.
    m_loaded = false;
    m_location = url;
    m_fetch.start(url);
}

void WebBrowser::Stop()
{
    m_fetch.cancel();
}

QString WebBrowser::BodyInnerText() const
{
    if (!m_loaded)
        throw platform::HttpError(QStringLiteral("No document loaded"));
    const QString text = m_fetch.bodyText();
    // An answer that begins with an XML declaration is kept as sent even when it is labelled HTML.
    const bool html = m_fetch.contentType().contains(QLatin1String("html"), Qt::CaseInsensitive)
                      && !text.trimmed().startsWith(QLatin1String("<?xml"));
    return html ? HtmlBodyText(text) : text;
}

namespace {

QString decodeEntities(QString text)
{
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]{1,6});"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        // "&#65;" is read in base 10 and "&#x41;" in base 16, both giving "A". Hex digits without
        // the x fail the conversion, and the reference stays as written.
        const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
        out += text.mid(last, m.capturedStart() - last);
        out += ok && code > 0 && code <= 0x10FFFF ? QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1)
                                                  : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    struct Entity { const char *name; const char *text; };
    static constexpr Entity entities[] = {{"&nbsp;", " "}, {"&lt;", "<"},  {"&gt;", ">"},
                                          {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    // "&amp;" is last in the table so that "&amp;lt;" ends as "&lt;" and is not decoded twice.
    for (const Entity &e : entities)
        out.replace(QLatin1String(e.name), QLatin1String(e.text), Qt::CaseInsensitive);
    return out;
}

} // namespace

QString HtmlBodyText(const QString &html)
{
    static const QRegularExpression bodyStart(QStringLiteral("<body[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bodyEnd(QStringLiteral("</body\\s*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/tr|/li|/h[1-6])\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\r\\n]+"));

    QString body = html;
    const QRegularExpressionMatch start = bodyStart.match(body);
    if (start.hasMatch())
        body = body.mid(start.capturedEnd());
    const QRegularExpressionMatch end = bodyEnd.match(body);
    if (end.hasMatch())
        body.truncate(end.capturedStart());
    // Must precede the tag removal, which would leave the script and style text standing as
    // visible words.
    body.remove(hidden);
    body.replace(breaks, QStringLiteral("\n"));
    QStringList lines = body.split(u'\n');
    // Tags go before entities are decoded, so an escaped "&lt;b&gt;" survives as text.
    for (QString &line : lines)
        line = decodeEntities(line.remove(tags).replace(blanks, QStringLiteral(" ")).trimmed());
    lines.removeAll(QString());
    return lines.join(u'\n');
}
