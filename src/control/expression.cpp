// Limit expressions and the host object the expression engine sees.
#include "control/expression.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "platform/script/scriptengine.h"

#include <array>

namespace {

// Characters that end a token in substitute. The blank is among them because substitute appends
// one to close the last token.
const QString kDelimiters = QStringLiteral("+-/*() ");

// The host as expressions see it: device reads only.
class HostReader : public script::HostObject
{
public:
    // Keeps only a reference, so the host has to outlive the engine that holds this object.
    explicit HostReader(host::HsApplication &hs) : m_hs(hs) {}

    bool hasMember(const QString &name) const override { return find(name) != nullptr; }

    QVariant call(const QString &name, const QVariantList &args) override
    {
        // The lookup is repeated here, so an unknown name ends in a script error even if hasMember
        // was not asked first.
        const Member *m = find(name);
        if (!m)
            throw platform::ScriptError(438, QStringLiteral("Object doesn't support this property or method"));
        if (args.size() != 1)
            throw platform::ScriptError(450, QStringLiteral("Wrong number of arguments or invalid property assignment"));
        return m->read(m_hs, args.at(0).toString());
    }

private:
    // Pairs a script name with its reader. The lambdas below capture nothing, which is what lets
    // them convert to plain function pointers; the host is handed in on the call.
    struct Member
    {
        const char *name;
        QVariant (*read)(host::HsApplication &hs, const QString &code);
    };
    // This table is the whole of what an expression can reach on the host, so an entry that
    // changes something would end the read-only rule. Adding one means raising the array size too.
    static constexpr std::array<Member, 5> kMembers{{
        {"DeviceValue", [](host::HsApplication &hs, const QString &c) { return QVariant(double(hs.DeviceValue(c))); }},
        {"DeviceString", [](host::HsApplication &hs, const QString &c) { return QVariant(hs.DeviceString(c)); }},
        {"DeviceStatus", [](host::HsApplication &hs, const QString &c) { return QVariant(double(hs.DeviceStatus(c))); }},
        {"isOn", [](host::HsApplication &hs, const QString &c) { return QVariant(hs.isOn(c)); }},
        {"isOff", [](host::HsApplication &hs, const QString &c) { return QVariant(hs.isOff(c)); }},
    }};

    static const Member *find(const QString &name)
    {
        for (const Member &m : kMembers)
            if (name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
                return &m;
        return nullptr;
    }

    host::HsApplication &m_hs;
};

// "&H1F" or "&O17" as a whole (blanks around allowed).
bool radixNumber(const QString &text, float &out)
{
    const QString t = text.trimmed();
    // The shortest accepted form has three characters, such as "&H1".
    if (t.size() < 3 || t.at(0) != u'&')
        return false;
    const QChar kind = t.at(1).toUpper();
    const int base = kind == u'H' ? 16 : kind == u'O' ? 8 : 0;
    const QStringView digits = QStringView(t).mid(2);
    bool ok = false;
    // An unknown letter after "&" gives base 0; the conversion is then skipped, ok stays false and
    // the text is refused below.
    const quint64 v = base ? digits.toULongLong(&ok, base) : 0;
    // Values beyond 32 bits are refused, and so are signs behind the prefix, which the Qt
    // conversion might accept.
    if (!ok || v > 0xFFFFFFFFull || digits.startsWith(u'+') || digits.startsWith(u'-'))
        return false;
    // Short literals are signed 16-bit, longer ones signed 32-bit, and the digit count matters as
    // well as the value: "&HFFFF" gives -1, "&H0FFFF" gives 65535 and "&HFFFFFFFF" gives -1 again.
    out = v <= 0xFFFF && digits.size() <= (base == 16 ? 4 : 6) ? float(qint16(quint16(v))) : float(qint32(quint32(v)));
    return true;
}

bool numericText(const QString &text)
{
    float ignored = 0;
    return IsNumeric(text) || radixNumber(text, ignored);
}

float numberOf(const QString &text)
{
    float v = 0;
    return radixNumber(text, v) ? v : CSng(text);
}

// Brings an engine result to a single by its type: an empty result counts as 0, true as -1 as in
// Basic, and a text is read like a typed number, so "&H10" gives 16.
float single(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Bool:
        return value.toBool() ? -1.0f : 0.0f;
    case QMetaType::QString:
        return numberOf(value.toString());
    default:
        return CSng(script::ScriptEngine::toNumber(value));
    }
}

float evaluate(PluginContext &ctx, const QString &text)
{
    if (!ctx.control.ExpressionScript)
        throw VbError(VbError::ObjectNotSet);
    return single(ctx.control.ExpressionScript->Eval(text));
}

// Each token between delimiters that is not a plain number is a device code
// and becomes the number its device shows (its value when its string is
// empty).
void substitute(PluginContext &ctx, const QString &s, QString &out)
{
    // The added blank closes the last token. It also ends up in out, so the caller has to chop one
    // character.
    const QString work = s + u' ';
    int last = 0; // 1-based position of the previous delimiter
    for (int i = 1; i <= work.size(); ++i) {
        const QChar ch = work.at(i - 1);
        if (!kDelimiters.contains(ch))
            continue;
        // Two delimiters in a row enclose no token. In "(R1+R2)/2" the "(" sets last to 1 and the
        // "+" is at i = 4, so mid(1, 2) cuts out "R1"; the "/" straight after ")" yields nothing.
        if (last + 1 < i) {
            const QString token = s.mid(last, i - 1 - last);
            if (!token.startsWith(u'&') && IsNumeric(token)) {
                out += token;
            } else {
                const QString shown = StripHTML(ctx, ctx.hs->DeviceString(token));
                out += shown.isEmpty() ? QString::number(ctx.hs->DeviceValue(token)) : MakeNumber(ctx, shown);
            }
        }
        out += ch;
        last = i;
    }
}

QString pointDecimals(QString text, const QString &decimal)
{
    // Replacing an empty text would make Qt insert a point around every character, hence the
    // check.
    return decimal.isEmpty() ? text : text.replace(decimal, QStringLiteral("."));
}

} // namespace

std::unique_ptr<script::ScriptEngine> CreateExpressionScript(host::HsApplication &hs)
{
    auto engine = std::make_unique<script::ScriptEngine>(QStringLiteral("VBScript"));
    engine->AddObject(QStringLiteral("hs"), std::make_shared<HostReader>(hs), true);
    return engine;
}

float Expression(PluginContext &ctx, const QString &text)
{
    // One copy of the decimal character serves both conversions, before and after the
    // substitution.
    const QString decimal = ctx.settings.decimalCharacter;
    const QString s = pointDecimals(text, decimal);
    // Declared outside the try so that the log line in the handler can show how far the
    // substitution got.
    QString out;
    float result = 0;
    try {
        // Has to come before s.at(0), which needs at least one character.
        if (s.isEmpty())
            return 0;
        if (numericText(s))
            return numberOf(s);
        // A text that starts with a digit goes to the engine without any device lookup, so it
        // needs no host: "70+2.5" gives 72.5 even while ctx.hs is null.
        if (s.at(0).isDigit())
            return evaluate(ctx, s);
        if (!ctx.hs)
            throw VbError(VbError::ObjectNotSet);
        substitute(ctx, s, out);
        // Device texts can bring the decimal character back in, so it is turned into a point a
        // second time. With R1 showing 70 and R2 showing 74, "(R1+R2)/2" reaches the engine as
        // "(70+74)/2" and gives 72.
        result = evaluate(ctx, pointDecimals(out.chopped(1), decimal));
        if (ctx.settings.DebugLog)
            LogMessage(ctx, QString::fromLatin1(kDebugSource),
                       QStringLiteral("Expression In=") + text + QStringLiteral(" | Substituted=") + out.chopped(1) +
                           QStringLiteral(" | Result=") + NumberText(result));
        return result;
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("Expression ") + s + u'/' + out, e);
        return result;
    }
}

// Expression turns its own failures into 0, so a bad expression comes out as the text of 0; the
// empty text is left for an exception that gets past it.
QString ControlValue(PluginContext &ctx, const QString &text)
{
    try {
        return NumberText(Expression(ctx, text));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, QStringLiteral("ControlValue"), e);
        return QString();
    }
}

// Unlike substitute, this does not fall back on the device's value. The empty optional keeps
// "shows no number" apart from a real 0.
std::optional<float> DeviceNumber(PluginContext &ctx, const QString &deviceCode)
{
    if (!ctx.hs)
        throw VbError(VbError::ObjectNotSet);
    const QString number = MakeNumber(ctx, StripHTML(ctx, ctx.hs->DeviceString(deviceCode)));
    if (!IsNumeric(number))
        return std::nullopt;
    return CSng(number);
}
