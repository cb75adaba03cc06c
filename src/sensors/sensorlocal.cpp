#include "sensors/sensorlocal.h"

#include "core/logging.h"
#include "core/plugincontext.h"

#include <QDate>
#include <QRegularExpression>
#include <array>
#include <cmath>

namespace sensorlocal {

namespace {

// Per type: the key letter and the decimals of the smoothing. Wattage and
// lightning (31..34) have no decimals of their own; they take 2, like the
// totals the counter routines show for them.
struct TypeRow
{
    const char *letter;
    int decimals;
};

constexpr std::array<TypeRow, 35> kTypes{{
    {"", 1},  {"D", 0}, {"W", 1}, {"G", 1}, {"R", 2}, {"E", 2}, {"H", 0}, {"F", 1}, {"B", 2},
    {"K", 2}, {"_", 0}, {"S", 0}, {"Y", 0}, {"I", 0}, {"M", 0}, {"U", 0}, {"X", 0}, {"Z", 0},
    {"P", 0}, {"Q", 0}, {"V", 2}, {"A", 2}, {"J", 0}, {"1", 2}, {"2", 0}, {"3", 0}, {"4", 2},
    {"5", 1}, {"6", 0}, {"N", 0}, {"C", 1}, {"7", 2}, {"8", 2}, {"L", 2}, {"9", 2},
}};

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QChar decimalOf(const QString &decimalCharacter)
{
    return decimalCharacter.isEmpty() ? QLatin1Char('.') : decimalCharacter.at(0);
}

QRegularExpression numberPrefix(QChar dec)
{
    const QString d = QRegularExpression::escape(QString(dec));
    return QRegularExpression(QStringLiteral("^(\\d+(?:[\\.%1]\\d*)?|[\\.%1]\\d+)(?:[eE][+-]?\\d+)?").arg(d));
}

} // namespace

QString TypeLetter(int sensorType)
{
    if (sensorType < 0 || sensorType >= int(kTypes.size()))
        return QString();
    return QString::fromLatin1(kTypes[size_t(sensorType)].letter);
}

int TypeDecimals(int sensorType)
{
    if (sensorType < 0 || sensorType >= int(kTypes.size()))
        return 0;
    return kTypes[size_t(sensorType)].decimals;
}

QString MakeNumber(const QString &text, const QString &decimalCharacter)
{
    const QChar dec = decimalOf(decimalCharacter);
    const qsizetype len = text.size();
    qsizetype start = -1;
    for (qsizetype i = 0; i < len && start < 0; ++i) {
        const QChar c = text.at(i);
        if (isAsciiDigit(c))
            start = i;
        else if ((c == dec || c == QLatin1Char('-')) && i + 1 < len) {
            if (isAsciiDigit(text.at(i + 1)))
                start = i;
            else if (c == QLatin1Char('-') && text.at(i + 1) == dec && i + 2 < len && isAsciiDigit(text.at(i + 2)))
                start = i;
        }
    }
    if (start < 0)
        return QStringLiteral("0");
    QString sign;
    QString rest = text.mid(start);
    if (rest.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        rest = rest.mid(1);
    }
    // The longest numeric prefix: digits, one decimal sign, an exponent.
    static const QRegularExpression dotPrefix = numberPrefix(QLatin1Char('.'));
    const auto m = (dec == QLatin1Char('.') ? dotPrefix : numberPrefix(dec)).match(rest);
    if (!m.hasMatch())
        return QStringLiteral("0");
    return sign + m.captured(0).trimmed();
}

QString StripHTML(const QString &text)
{
    QString s = text;
    s.remove(QStringLiteral("&nbsp;"), Qt::CaseInsensitive);
    s.remove(QStringLiteral("&nbsp"), Qt::CaseInsensitive);
    for (;;) {
        const qsizetype open = s.indexOf(QLatin1Char('<'));
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(QLatin1Char('>'), open);
        if (close < 0)
            break;
        s.remove(open, close - open + 1);
    }
    return s;
}

bool IsNumeric(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return re.match(text).hasMatch();
}

double Val(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

double NumberOf(const QString &number, const QString &decimalCharacter)
{
    const QChar dec = decimalOf(decimalCharacter);
    if (dec == QLatin1Char('.'))
        return Val(number);
    QString s = number;
    s.replace(dec, QLatin1Char('.'));
    return Val(s);
}

double RoundHalfEven(double x, int decimals)
{
    if (!std::isfinite(x))
        return x;
    const double scale = std::pow(10.0, decimals);
    const double y = x * scale;
    const double low = std::floor(y);
    const double diff = y - low;
    const double eps = 1e-9 * std::max(1.0, std::fabs(y));
    double r;
    if (std::fabs(diff - 0.5) < eps)
        r = std::fmod(low, 2.0) == 0.0 ? low : low + 1.0;
    else
        r = std::round(y);
    r /= scale;
    return r == 0.0 ? 0.0 : r; // no negative zero in texts
}

double FromSingle(double x)
{
    if (!std::isfinite(x))
        return x;
    return QString::number(x, 'g', 7).toDouble();
}

QString SingleText(double x)
{
    if (x == 0.0)
        return QStringLiteral("0");
    return QString::number(x, 'g', 7);
}

QString DoubleText(double x)
{
    if (x == 0.0)
        return QStringLiteral("0");
    return QString::number(x, 'g', 15);
}

QDateTime ParseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    static const char *const withTime[] = {
        "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm",
        "M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss", "M/d/yyyy H:mm",
        "d.M.yyyy H:mm:ss", "d.M.yyyy H:mm",
    };
    for (const char *f : withTime) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    static const char *const dateOnly[] = {"yyyy-MM-dd", "M/d/yyyy", "d.M.yyyy"};
    for (const char *f : dateOnly) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d.startOfDay();
    }
    return QDateTime();
}

QString DateTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int hsDeviceExists(PluginContext &ctx, const QString &code)
{
    try {
        return ctx.core.gHostV2 ? ctx.hs->DeviceExistsRef(code) : ctx.hs->DeviceExists(code);
    } catch (const platform::PlatformError &e) {
        LogMessage(ctx, QStringLiteral("Vorlanta"), QStringLiteral("hsDeviceExists ") + code, e);
        return 0;
    }
}

int NewHostDevice(PluginContext &ctx, const QString &name)
{
    return ctx.core.gHostV2 ? ctx.hs->NewDeviceRef(name) : ctx.hs->NewDevice(name);
}

host::DevicePtr GetDeviceObject(PluginContext &ctx, int ref)
{
    if (ctx.core.gHostV2)
        return ctx.hs->GetDeviceByRef(ref);
    return ctx.hs->GetDevice(QString::number(ref).toDouble());
}

} // namespace sensorlocal
