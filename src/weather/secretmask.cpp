#include "weather/secretmask.h"

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>

namespace {

const QString kMask = QStringLiteral("***");

// Windows-1252 for the bytes 0x80 to 0x9F (0: none, the byte shows as the
// Latin-1 control character).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Names HTML gives characters: the markup's own, the Latin-1 letters and
// signs (a server escaping "ä" as "&auml;"), the Windows-1252 extras and
// the ASCII signs HTML5 names.
struct NamedEntity
{
    const char *name;
    char32_t character;
};
constexpr NamedEntity kNamedEntities[] = {
    {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", 0xA0},
    {"iexcl", 0xA1}, {"cent", 0xA2}, {"pound", 0xA3}, {"curren", 0xA4}, {"yen", 0xA5}, {"brvbar", 0xA6},
    {"sect", 0xA7}, {"uml", 0xA8}, {"copy", 0xA9}, {"ordf", 0xAA}, {"laquo", 0xAB}, {"not", 0xAC},
    {"shy", 0xAD}, {"reg", 0xAE}, {"macr", 0xAF}, {"deg", 0xB0}, {"plusmn", 0xB1}, {"sup2", 0xB2},
    {"sup3", 0xB3}, {"acute", 0xB4}, {"micro", 0xB5}, {"para", 0xB6}, {"middot", 0xB7}, {"cedil", 0xB8},
    {"sup1", 0xB9}, {"ordm", 0xBA}, {"raquo", 0xBB}, {"frac14", 0xBC}, {"frac12", 0xBD}, {"frac34", 0xBE},
    {"iquest", 0xBF}, {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3}, {"Auml", 0xC4},
    {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Euml", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Iuml", 0xCF}, {"ETH", 0xD0},
    {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"times", 0xD7}, {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Uuml", 0xDC},
    {"Yacute", 0xDD}, {"THORN", 0xDE}, {"szlig", 0xDF}, {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"aring", 0xE5}, {"aelig", 0xE6}, {"ccedil", 0xE7}, {"egrave", 0xE8},
    {"eacute", 0xE9}, {"ecirc", 0xEA}, {"euml", 0xEB}, {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iuml", 0xEF}, {"eth", 0xF0}, {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4},
    {"otilde", 0xF5}, {"ouml", 0xF6}, {"divide", 0xF7}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
    {"ucirc", 0xFB}, {"uuml", 0xFC}, {"yacute", 0xFD}, {"thorn", 0xFE}, {"yuml", 0xFF},
    {"euro", 0x20AC}, {"sbquo", 0x201A}, {"fnof", 0x0192}, {"bdquo", 0x201E}, {"hellip", 0x2026},
    {"dagger", 0x2020}, {"Dagger", 0x2021}, {"circ", 0x02C6}, {"permil", 0x2030}, {"Scaron", 0x0160},
    {"lsaquo", 0x2039}, {"OElig", 0x0152}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"bull", 0x2022}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"tilde", 0x02DC},
    {"trade", 0x2122}, {"scaron", 0x0161}, {"rsaquo", 0x203A}, {"oelig", 0x0153}, {"Yuml", 0x0178},
    {"excl", U'!'}, {"num", U'#'}, {"dollar", U'$'}, {"percnt", U'%'}, {"lpar", U'('}, {"rpar", U')'},
    {"ast", U'*'}, {"plus", U'+'}, {"comma", U','}, {"period", U'.'}, {"sol", U'/'}, {"colon", U':'},
    {"semi", U';'}, {"equals", U'='}, {"quest", U'?'}, {"commat", U'@'}, {"lsqb", U'['}, {"bsol", U'\\'},
    {"rsqb", U']'}, {"Hat", U'^'}, {"lowbar", U'_'}, {"grave", U'`'}, {"lcub", U'{'}, {"verbar", U'|'},
    {"rcub", U'}'}, {"Tab", U'\t'}, {"NewLine", U'\n'},
};
constexpr int kLongestEntityName = 8;
// How often a "%" may have been encoded again ("%2525..." for "%").
constexpr int kPercentLayers = 3;

// One character as it may stand at a place of the text: what it reads as,
// and where it ends.
struct Symbol
{
    char32_t c;
    qsizetype end;
};
using Symbols = QVarLengthArray<Symbol, 8>;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == QChar(0xA0);
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    const char16_t lower = c.toLower().unicode();
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

// The number of `digits` hex digits at `at`, or -1.
qint64 hexAt(const QString &s, qsizetype at, int digits)
{
    if (at + digits > s.size())
        return -1;
    qint64 value = 0;
    for (int i = 0; i < digits; ++i) {
        const int h = hexValue(s.at(at + i));
        if (h < 0)
            return -1;
        value = value * 16 + h;
    }
    return value;
}

void addCharacter(Symbols &out, qint64 value, qsizetype end)
{
    if (value >= 0 && value <= 0x10FFFF)
        out.append({char32_t(value), end});
}

// "%XX", "%25XX", "%2525XX": the byte, read as its Latin-1 character (the
// UTF-8 of a character beyond ASCII is put together from such bytes).
void percentSymbols(const QString &s, qsizetype at, Symbols &out)
{
    qsizetype p = at + 1;
    for (int layer = 0; layer < kPercentLayers; ++layer) {
        const qint64 byte = hexAt(s, p, 2);
        if (byte < 0)
            return;
        addCharacter(out, byte, p + 2);
        if (byte >= 0x80 && byte < 0xA0 && kWindows1252[byte - 0x80])
            addCharacter(out, kWindows1252[byte - 0x80], p + 2);
        if (byte != 0x25)
            return;
        p += 2;
    }
}

// An entity's body after its "&" (at `at`): "#38;", "#x26;", "amp;" (the
// ";" may be missing after a number).
void entitySymbols(const QString &s, qsizetype at, Symbols &out)
{
    if (at < s.size() && s.at(at) == u'#') {
        const bool hex = at + 1 < s.size() && (s.at(at + 1) == u'x' || s.at(at + 1) == u'X');
        qsizetype p = at + (hex ? 2 : 1);
        qint64 value = 0;
        const qsizetype first = p;
        while (p < s.size() && p - first < 8) {
            const int digit = hex ? hexValue(s.at(p)) : (s.at(p).isDigit() ? s.at(p).digitValue() : -1);
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + digit;
            ++p;
        }
        if (p == first)
            return;
        addCharacter(out, value, p < s.size() && s.at(p) == u';' ? p + 1 : p);
        return;
    }
    const qsizetype semicolon = s.indexOf(u';', at);
    if (semicolon < 0 || semicolon - at > kLongestEntityName)
        return;
    const QStringView name = QStringView(s).mid(at, semicolon - at);
    for (const NamedEntity &e : kNamedEntities) {
        const QLatin1String entity(e.name);
        // The markup's own names come in any case ("&AMP;").
        const Qt::CaseSensitivity cs = e.character < 0x80 && entity.size() <= 4 ? Qt::CaseInsensitive : Qt::CaseSensitive;
        if (name.compare(entity, cs) == 0)
            out.append({e.character, semicolon + 1});
    }
}

// "\u00e4" (a pair for a character beyond 16 bits), "\xE4", "\"".
void escapeSymbols(const QString &s, qsizetype at, Symbols &out)
{
    if (at + 1 >= s.size())
        return;
    const QChar kind = s.at(at + 1);
    if (kind == u'u') {
        const qint64 unit = hexAt(s, at + 2, 4);
        if (unit >= 0xD800 && unit < 0xDC00 && s.mid(at + 6, 2) == QLatin1String("\\u")) {
            const qint64 low = hexAt(s, at + 8, 4);
            if (low >= 0xDC00 && low < 0xE000)
                addCharacter(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), at + 12);
        }
        addCharacter(out, unit, at + 6);
    } else if (kind == u'x') {
        addCharacter(out, hexAt(s, at + 2, 2), at + 4);
    } else {
        addCharacter(out, kind.unicode(), at + 2);
    }
}

// The run of blanks last walked in a text.
struct BlankRun
{
    qsizetype from = -1;
    qsizetype end = -1;
};

// Every character the text may read as at `at`; `run` is the text's own.
void symbolsAt(const QString &s, qsizetype at, Symbols &out, BlankRun &run)
{
    out.clear();
    if (at >= s.size())
        return;
    const QChar c = s.at(at);
    if (c.isHighSurrogate() && at + 1 < s.size() && s.at(at + 1).isLowSurrogate())
        out.append({QChar::surrogateToUcs4(c, s.at(at + 1)), at + 2});
    else
        out.append({c.unicode(), at + 1});
    if (isBlank(c)) {
        // A page folds a run of blanks into one. The run's end is kept for
        // the next place: a long run is walked once, not once per blank.
        if (at < run.from || at >= run.end) {
            run.from = at;
            run.end = at + 1;
            while (run.end < s.size() && isBlank(s.at(run.end)))
                ++run.end;
        }
        out.append({U' ', run.end});
    } else if (c == u'+') {
        out.append({U' ', at + 1}); // a form-encoded blank
    } else if (c == u'%') {
        percentSymbols(s, at, out);
    } else if (c == u'&') {
        entitySymbols(s, at + 1, out);
        if (QStringView(s).mid(at, 5).compare(QLatin1String("&amp;"), Qt::CaseInsensitive) == 0)
            entitySymbols(s, at + 5, out); // escaped twice
    } else if (c == u'\\') {
        escapeSymbols(s, at, out);
    }
}

// Finds the runs of a secret's characters in a text.
class SecretRuns
{
public:
    SecretRuns(const QString &text, const QList<uint> &secret) : m_text(text), m_secret(secret) {}

    // The ends of the places where character `k` of the secret, begun at
    // `at`, may end: the character itself in any form, or its UTF-8 bytes
    // one after the other (percent-encoded, or shown as Latin-1 or
    // Windows-1252 characters).
    QVarLengthArray<qsizetype, 4> characterEnds(qsizetype at, qsizetype k)
    {
        QVarLengthArray<qsizetype, 4> ends;
        const char32_t wanted = m_secret.at(k);
        Symbols symbols;
        symbolsAt(m_text, at, symbols, m_run);
        for (const Symbol &s : symbols)
            if (s.c == wanted && !ends.contains(s.end))
                ends.append(s.end);
        if (wanted < 0x80)
            return ends;
        const QByteArray bytes = QString::fromUcs4(&wanted, 1).toUtf8();
        QVarLengthArray<qsizetype, 4> places{at};
        for (const char b : bytes) {
            const uchar byte = uchar(b);
            const char32_t shown = byte >= 0x80 && byte < 0xA0 ? kWindows1252[byte - 0x80] : 0;
            QVarLengthArray<qsizetype, 4> next;
            for (const qsizetype place : places) {
                symbolsAt(m_text, place, symbols, m_run);
                for (const Symbol &s : symbols)
                    if ((s.c == byte || (shown && s.c == shown)) && !next.contains(s.end))
                        next.append(s.end);
            }
            places = next;
            if (places.isEmpty())
                return ends;
        }
        for (const qsizetype end : places)
            if (!ends.contains(end))
                ends.append(end);
        return ends;
    }

    struct Run
    {
        qsizetype count = 0; // characters of the secret, from k on
        qsizetype end = 0;
    };
    // The longest run of the secret's characters k, k+1, ... from `at`.
    Run longest(qsizetype at, qsizetype k)
    {
        if (k >= m_secret.size())
            return {0, at};
        const qint64 key = qint64(at) * (m_secret.size() + 1) + k;
        if (const auto found = m_memo.constFind(key); found != m_memo.cend())
            return *found;
        Run best{0, at};
        for (const qsizetype end : characterEnds(at, k)) {
            const Run rest = longest(end, k + 1);
            if (rest.count + 1 > best.count || (rest.count + 1 == best.count && rest.end > best.end))
                best = {rest.count + 1, rest.end};
        }
        m_memo.insert(key, best);
        return best;
    }

private:
    const QString &m_text;
    const QList<uint> &m_secret;
    QHash<qint64, Run> m_memo;
    BlankRun m_run;
};

// What the text may show where character `c` of the secret begins: the
// character, or the first byte of its UTF-8 (as Latin-1 or Windows-1252).
QList<char32_t> beginnings(char32_t c)
{
    QList<char32_t> out{c};
    if (c >= 0x80) {
        const uchar first = uchar(QString::fromUcs4(&c, 1).toUtf8().at(0));
        out << first;
        if (first < 0xA0 && kWindows1252[first - 0x80])
            out << kWindows1252[first - 0x80];
    }
    return out;
}

// Marks [from, to) of every run of at least `piece` characters of the
// secret in `text`.
void markRuns(const QString &text, const QList<uint> &secret, QList<std::pair<qsizetype, qsizetype>> &marks)
{
    if (secret.isEmpty())
        return;
    const qsizetype piece = std::min(kSecretPiece, secret.size());
    // Which characters of the secret (that a run may begin with) each
    // shown character may begin: most places of a text begin none.
    QHash<char32_t, QList<qsizetype>> begins;
    for (qsizetype k = 0; k + piece <= secret.size(); ++k)
        for (const char32_t c : beginnings(secret.at(k)))
            if (!begins[c].contains(k))
                begins[c].append(k);
    SecretRuns runs(text, secret);
    Symbols symbols;
    BlankRun run;
    for (qsizetype at = 0; at < text.size(); ++at) {
        symbolsAt(text, at, symbols, run);
        for (const Symbol &s : std::as_const(symbols)) {
            const auto found = begins.constFind(s.c);
            if (found == begins.cend())
                continue;
            for (const qsizetype k : *found) {
                const SecretRuns::Run r = runs.longest(at, k);
                if (r.count >= piece)
                    marks.append({at, r.end});
            }
        }
    }
}

QString replaceMarks(const QString &text, QList<std::pair<qsizetype, qsizetype>> marks)
{
    if (marks.isEmpty())
        return text;
    std::sort(marks.begin(), marks.end());
    QString out;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < marks.size()) {
        const qsizetype from = marks.at(i).first;
        qsizetype to = marks.at(i).second;
        for (++i; i < marks.size() && marks.at(i).first <= to; ++i)
            to = std::max(to, marks.at(i).second);
        out += QStringView(text).mid(copied, from - copied);
        out += kMask;
        copied = to;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// The secret with each run of blanks made one: a page that folds blanks
// quotes "a  b" as "a b".
QList<uint> foldedBlanks(const QList<uint> &secret)
{
    QList<uint> out;
    for (const uint c : secret)
        if (!(c == U' ' && !out.isEmpty() && out.last() == U' '))
            out.append(c);
    return out;
}

// Leaves out the query of each quoted address holding the item `name`, or
// masks the item's value where no address is seen: from the address's "?"
// to the end of the last item of a query on the rest of the line (up to a
// quote or an angle bracket, where a quoted address ends for certain).
QString maskQueryItem(QString text, const QString &name)
{
    const QRegularExpression item(
        QStringLiteral("(?:(?<![A-Za-z0-9_])|(?<=%26)|(?<=%2526))%1(?:=|%3D|%253D)").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression laterItem(
        QStringLiteral("(?:&amp;|&#0*38;|&#x0*26;|&|%26|%2526)[A-Za-z_][A-Za-z0-9_]*(?:=|%3D|%253D)[^&\\s\"'<>]*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ownValue(QStringLiteral("\\G[^&\\s\"'<>]*"));
    static const QRegularExpression addressBreak(QStringLiteral("[\"'<>\\n]"));
    static const QRegularExpression queryStart(QStringLiteral("\\?|%3F|%253F"), QRegularExpression::CaseInsensitiveOption);
    qsizetype from = 0;
    for (QRegularExpressionMatch m = item.match(text, from); m.hasMatch(); m = item.match(text, from)) {
        const qsizetype valueStart = m.capturedEnd();
        qsizetype stop = text.indexOf(addressBreak, valueStart);
        if (stop < 0)
            stop = text.size();
        qsizetype end = valueStart + ownValue.match(text, valueStart).capturedLength();
        for (auto it = laterItem.globalMatch(QStringView(text).mid(valueStart, stop - valueStart)); it.hasNext();)
            end = std::max(end, valueStart + it.next().capturedEnd());
        // The "?" of the address: the last one before the item with no
        // quote, bracket or line end between them.
        qsizetype question = -1;
        const qsizetype lineStart = std::max<qsizetype>(0, text.lastIndexOf(addressBreak, m.capturedStart()) + 1);
        for (auto it = queryStart.globalMatch(QStringView(text).mid(lineStart, m.capturedStart() - lineStart));
             it.hasNext();)
            question = lineStart + it.next().capturedStart();
        if (question >= 0) {
            text.replace(question, end - question, QStringLiteral("?") + kMask);
            from = question + 1 + kMask.size();
        } else {
            text.replace(valueStart, end - valueStart, kMask);
            from = valueStart + kMask.size();
        }
    }
    return text;
}

} // namespace

QString MaskSecret(const QString &text, const QString &secret, const QString &queryName)
{
    return MaskSecret(text, QStringList{secret}, queryName);
}

QString MaskSecret(const QString &text, const QStringList &secrets, const QString &queryName)
{
    QString out = text;
    QList<std::pair<qsizetype, qsizetype>> marks;
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        const QList<uint> characters = secret.toUcs4();
        markRuns(out, characters, marks);
        const QList<uint> folded = foldedBlanks(characters);
        if (folded != characters)
            markRuns(out, folded, marks);
    }
    out = replaceMarks(out, marks);
    // Last: the secret's forms are gone, so what is left of the item is
    // what no form above recognised.
    if (!queryName.isEmpty())
        out = maskQueryItem(out, queryName);
    return out;
}

namespace {

// The sign-in of one proxy, in every form the service holds it in.
void addProxyLogin(QStringList &out, const QString &user, const QString &password)
{
    if (user.isEmpty())
        return;
    for (const QString &secret : {user, password, QString::fromLatin1((user + QLatin1Char(':') + password).toUtf8().toBase64())})
        if (!secret.isEmpty() && !out.contains(secret))
            out.append(secret);
}

// A proxy named by the environment ("http://user:pass@host:3128"): its
// user and password decoded, and as written there.
void addEnvironmentProxy(QStringList &out, const char *variable)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return;
    // A proxy named without a scheme ("user:pass@host:3128") is an HTTP one.
    const QUrl proxy(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value,
                     QUrl::TolerantMode);
    addProxyLogin(out, proxy.userName(QUrl::FullyDecoded), proxy.password(QUrl::FullyDecoded));
    addProxyLogin(out, proxy.userName(QUrl::FullyEncoded), proxy.password(QUrl::FullyEncoded));
}

} // namespace

QStringList ProxySecrets(const QUrl &url)
{
    QStringList out;
    // A redirect may lead to the other scheme, whose proxy may be another.
    QUrl other = url;
    other.setScheme(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? QStringLiteral("http")
                                                                                          : QStringLiteral("https"));
    for (const QUrl &address : {url, other})
        for (const QNetworkProxy &proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(address)))
            addProxyLogin(out, proxy.user(), proxy.password());
    // The system's proxies come from the environment whatever Qt was told:
    // every proxy it names.
    for (const char *variable : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        addEnvironmentProxy(out, variable);
    return out;
}

QString FormQueryValue(const QString &url, const QString &name)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0)
        return QString();
    const QString query = url.mid(question + 1).section(QLatin1Char('#'), 0, 0);
    for (const QString &item : query.split(QLatin1Char('&'))) {
        if (item.section(QLatin1Char('='), 0, 0) != name || !item.contains(QLatin1Char('=')))
            continue;
        QString value = item.section(QLatin1Char('='), 1);
        value.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(value.toUtf8());
    }
    return QString();
}
