/*
 * Turns loosely formatted text into numbers, flags, time keys and HTML options, creates the
 * folders leading to a file, and maps process priority classes to nice values. Functions given the
 * plug-in context that can fail catch PlatformError, log it and return a fallback, so their
 * callers see a default instead of an exception. MakeNumber, StripHTML, FromHex and CreateFolders
 * share one position limit for the texts they scan. SetProcessPriority has no such handler.
 */
#include "core/textutil.h"

#include "core/logging.h"
#include "core/plugincontext.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Positions inside texts are 16-bit in these helpers.
constexpr qsizetype kMaxPosition = 32767;

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Takes a zero-based index but limits the one-based position. Callers checking a whole text pass
// size() - 1, so 32767 characters pass, 32768 throw, and empty text (-1) passes.
void checkPosition(qsizetype zeroBased)
{
    if (zeroBased + 1 > kMaxPosition)
        throw VbError(VbError::Overflow);
}

// Index of the first character that starts a number, or -1.
qsizetype numberStart(const QString &text, const QString &decimalCharacter)
{
    const qsizetype n = text.size();
    // A decimal setting that is not exactly one character matches nothing. The bound on k lets the
    // loop look ahead past the end.
    auto isDecimal = [&](qsizetype k) {
        return k < n && decimalCharacter.size() == 1 && text[k] == decimalCharacter[0];
    };
    auto digitAt = [&](qsizetype k) { return k < n && isDigit(text[k]); };
    for (qsizetype i = 0; i < n; ++i) {
        if (isDigit(text[i]))
            return i;
        // A sign or decimal character counts only when a digit follows. With "." as decimal,
        // "a-b-.5" skips the first "-" and returns 3.
        if (!(isDecimal(i) || text[i] == u'-'))
            continue;
        if (digitAt(i + 1))
            return i;
        if (text[i] == u'-' && isDecimal(i + 1) && digitAt(i + 2))
            return i;
    }
    return -1;
}

QString escapeMarkup(QString text)
{
    // "&" stays, so that entities in option labels still show as intended.
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    text.replace(u'"', QLatin1String("&quot;"));
    // WriteOption wraps the value in single quotes, so a raw apostrophe would end the attribute
    // early.
    text.replace(u'\'', QLatin1String("&#39;"));
    return text;
}

// How each priority class maps onto a nice value. Above normal is a modest
// step, so the service answers its serial boards promptly without starving
// the rest of the machine.
struct PriorityNice
{
    qint32 priorityClass;
    int nice;
};

constexpr std::array<PriorityNice, 6> kPriorityNice{{
    {IdlePriorityClass, 19},
    {BelowNormalPriorityClass, 10},
    {NormalPriorityClass, 0},
    {AboveNormalPriorityClass, -5},
    {HighPriorityClass, -10},
    {RealtimePriorityClass, -20},
}};

} // namespace

QString MakeNumber(PluginContext &ctx, const QString &text)
{
    return MakeNumber(ctx, text, systemNumberFormat());
}

// Finds the start with the configured decimal character, then measures the unsigned rest with fmt
// and puts the sign back. From "T: -12.5", start is 3 and the rest is "12.5". Text without a
// number gives "0"; a logged error gives an empty string.
QString MakeNumber(PluginContext &ctx, const QString &text, const NumberFormat &fmt)
{
    try {
        checkPosition(text.size() - 1);
        const qsizetype start = numberStart(text, ctx.settings.decimalCharacter);
        if (start < 0)
            return QStringLiteral("0");
        const bool negative = text[start] == u'-';
        const QString rest = text.mid(negative ? start + 1 : start);
        const qsizetype length = NumericPrefixLength(rest, fmt);
        if (length == 0)
            return QStringLiteral("0");
        return (negative ? QStringLiteral("-") : QString()) + rest.left(length).trimmed();
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" Make Number:"), e, 10);
    }
    return QString();
}

QString StripHTML(PluginContext &ctx, const QString &text)
{
    QString s = text;
    // The form with the semicolon goes first; otherwise the shorter match would leave a stray ";"
    // behind.
    s.replace(QLatin1String("&nbsp;"), QString(), Qt::CaseInsensitive);
    s.replace(QLatin1String("&nbsp"), QString(), Qt::CaseInsensitive);
    try {
        for (;;) {
            const qsizetype open = s.indexOf(u'<');
            if (open < 0)
                break;
            checkPosition(open);
            const qsizetype close = s.indexOf(u'>', open + 1);
            // An unclosed "<" ends the loop and stays in the text along with all that follows it.
            if (close < 0)
                break;
            checkPosition(close);
            s.remove(open, close - open + 1);
        }
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("StripHTML Error:"), e, 20);
    }
    return s;
}

// Ignores quotes and, for "true", case. Blanks are not trimmed, so " true" is false.
bool IniBoolean(const QString &text)
{
    QString t = text;
    t.remove(u'"');
    return t.toLower() == QLatin1String("true") || t == QLatin1String("1");
}

qint32 FromHex(PluginContext &ctx, const QString &text)
{
    try {
        checkPosition(text.size() - 1);
        qint64 value = 0;
        for (const QChar c : text) {
            // A character that is no hex digit counts as 0 but still takes a place: "1G" gives 16.
            const int digit = isDigit(c) ? c.unicode() - '0'
                              : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                              : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                                                         : 0;
            value = value * 16 + digit;
            // Checked after each digit, so the 64-bit value cannot overflow itself. "7FFFFFFF" is
            // the largest result; "80000000" is logged and gives 0.
            if (value > std::numeric_limits<qint32>::max())
                throw VbError(VbError::Overflow);
        }
        return qint32(value);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("FromHex: ") + text + u' ', e, 20);
    }
    return 0;
}

QString ByteToHex(qint32 value)
{
    if (value < 0 || value > 255)
        return QStringLiteral("00");
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

// Drops the minutes and leaves the hour unpadded, so as plain text "10:00" sorts before "9:00".
QString HourKey(const QDateTime &time)
{
    const QDate d = time.date();
    return QStringLiteral("%1-%2-%3 %4:00")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(time.time().hour());
}

// The option's value is the label without spaces, and current must have that form: label "Wind
// Speed" is selected by "WindSpeed".
QString WriteOption(const QString &text, const QString &current)
{
    QString key = text;
    key.remove(u' ');
    return QStringLiteral("<option ") + (current == key ? QStringLiteral("selected ") : QString())
           + QStringLiteral("value='") + escapeMarkup(key) + QStringLiteral("'>") + escapeMarkup(text);
}

void CreateFolders(PluginContext &ctx, const QString &path)
{
    // Only absolute paths name a place to create: a relative one would
    // depend on the working folder of the service.
    QString folder;
    try {
        checkPosition(path.size() - 1);
        if (!path.startsWith(u'/'))
            return;
        const QStringList parts = path.split(u'/');
        // Skips the empty part before the first slash and the last part, taken as the file name:
        // "/a/b/c.log" makes "/a", then "/a/b". Parents come first because mkdir creates one
        // level.
        for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
            if (parts[i].isEmpty())
                continue;
            folder += u'/' + parts[i];
            if (QFileInfo(folder).isDir())
                continue;
            if (!QDir().mkdir(folder))
                throw VbError(VbError::PathFileAccess);
        }
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, kLogSource, QStringLiteral(" CreateFolders ") + folder, e, 30);
    }
}

void SetProcessPriority(const QVariant &priorityClass)
{
    const qint32 value = CLng(CDbl(priorityClass.toString()));
    SetProcessPriorityClass(qint32(::getpid()), value);
}

bool SetProcessPriorityClass(qint32 processId, qint32 priorityClass)
{
    // The process must exist and be visible to us, as opening it would
    // require; an unknown class is refused like the system refuses it.
    if (processId <= 0)
        return false; // 0 would mean "the caller" to the system calls below
    // getpriority can return -1 as a valid nice value, so only errno, cleared beforehand, tells
    // failure.
    errno = 0;
    ::getpriority(PRIO_PROCESS, id_t(processId));
    if (errno != 0)
        return false;
    for (const auto &p : kPriorityNice)
        if (p.priorityClass == priorityClass)
            return ::setpriority(PRIO_PROCESS, id_t(processId), p.nice) == 0;
    // Reached only for a class that is not in the table; the priority then stays unchanged.
    return false;
}
