// Expression evaluation: a small lexer and a recursive-descent evaluator that
// computes while it parses (there is nothing to keep between calls).
#include "platform/script/scriptengine.h"

#include "platform/errors.h"
#include "platform/script/scriptlexer.h"

#include <QtMath>
#include <array>
#include <cmath>
#include <limits>

namespace script {

using namespace detail;

namespace {

// Computes the value of one expression text while parsing it, with no syntax tree in between. Eval
// builds a Parser for the call; its constructor reads the first token and run enters at the
// loosest operator level. Each level gets its operands from the next tighter one and leaves m_tok
// on the first token it does not use, which is how the caller sees where to go on. Because parsing
// and computing are one pass, both sides of And and Or are evaluated, and a host object call early
// in the text has already happened when a syntax error further on is found.
bool isString(const QVariant &v) { return v.typeId() == QMetaType::QString; }
bool isBool(const QVariant &v) { return v.typeId() == QMetaType::Bool; }
bool isEmpty(const QVariant &v) { return !v.isValid(); }

} // namespace

// The evaluator: one function per precedence level, loosest first.
class Parser
{
public:
    // advance needs a complete m_lexer and m_tok, so it runs in the body. A bad first token
    // therefore throws from this constructor.
    Parser(const ScriptEngine &engine, const QString &text) : m_engine(engine), m_lexer(text) { advance(); }

    QVariant run()
    {
        QVariant v = xorLevel();
        // The levels stop quietly at a token they cannot use, so "1 2" comes back here as 1 with a
        // number still waiting. Without this check the rest would be ignored.
        if (m_tok.kind != Tok::End)
            fail(SyntaxError);
        return v;
    }

private:
    void advance() { m_tok = m_lexer.next(); }
    bool isOp(const char *op) const { return m_tok.kind == Tok::Op && m_tok.text == QLatin1String(op); }
    bool isWord(const char *word) const
    {
        return m_tok.kind == Tok::Name && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    // Counts the recursion in notLevel, unaryLevel, signedPrimary and primary, so that deep
    // nesting ends in a ScriptError and not in a real stack overflow. The innermost operand counts
    // too: 99 parentheses around a number reach 100 and pass, one more pair makes 101 and fails. A
    // new function that calls itself needs a guard as well.
    struct Depth
    {
        explicit Depth(int &d) : m_d(d)
        {
            if (++m_d > ScriptEngine::MaxNesting)
                fail(OutOfStack);
        }
        ~Depth() { --m_d; }
        int &m_d;
    };

    QVariant logical(const QVariant &a, const QVariant &b, int op);
    QVariant xorLevel();
    QVariant orLevel();
    QVariant andLevel();
    QVariant notLevel();
    QVariant compareLevel();
    QVariant concatLevel();
    QVariant addLevel();
    QVariant modLevel();
    QVariant intDivLevel();
    QVariant mulLevel();
    QVariant unaryLevel();
    QVariant powerLevel();
    QVariant signedPrimary();
    QVariant primary();
    QVariant name();
    QVariantList arguments();
    QVariant function(const QString &name, const QVariantList &args, bool &found);

    const ScriptEngine &m_engine;
    Lexer m_lexer;
    Token m_tok;
    int m_depth = 0;
};

// op is 0 for And, 1 for Or, 2 for Xor. Only two Booleans give a Boolean; any other pair is worked
// out on 32-bit whole numbers and returned as a double, so True And 6 is -1 & 6 = 6.
QVariant Parser::logical(const QVariant &a, const QVariant &b, int op)
{
    if (isBool(a) && isBool(b)) {
        const bool x = a.toBool(), y = b.toBool();
        return op == 0 ? (x && y) : op == 1 ? (x || y) : (x != y);
    }
    const qint32 x = toLong(ScriptEngine::toNumber(a)), y = toLong(ScriptEngine::toNumber(b));
    return double(op == 0 ? (x & y) : op == 1 ? (x | y) : (x ^ y));
}

QVariant Parser::xorLevel()
{
    // The loop folds to the left: each result becomes the left operand of the next operator. The
    // other binary levels follow the same pattern.
    QVariant v = orLevel();
    while (isWord("Xor")) {
        advance();
        v = logical(v, orLevel(), 2);
    }
    return v;
}

QVariant Parser::orLevel()
{
    QVariant v = andLevel();
    while (isWord("Or")) {
        advance();
        v = logical(v, andLevel(), 1);
    }
    return v;
}

QVariant Parser::andLevel()
{
    QVariant v = notLevel();
    while (isWord("And")) {
        advance();
        v = logical(v, notLevel(), 0);
    }
    return v;
}

QVariant Parser::notLevel()
{
    // Not is looser than the comparisons, so Not 1 = 2 means Not (1 = 2) and gives True. On a
    // number it flips the bits: Not 5 is -6.
    if (!isWord("Not"))
        return compareLevel();
    Depth guard(m_depth);
    advance();
    const QVariant v = notLevel();
    if (isBool(v))
        return !v.toBool();
    return double(~toLong(ScriptEngine::toNumber(v)));
}

// Two strings compare as text, Empty takes the other side's kind, and a
// number is less than any string.
QVariant Parser::compareLevel()
{
    QVariant v = concatLevel();
    while (isOp("=") || isOp("<>") || isOp("<") || isOp(">") || isOp("<=") || isOp(">=")) {
        // The operator text is copied because advance replaces m_tok.
        const QString op = m_tok.text;
        advance();
        const QVariant w = concatLevel();
        int c = 0;
        // Empty counts as a string only when the other side is one, so Empty = "" is True by text,
        // while two Empty values compare as 0 and 0. As text "10" < "9" is True; "10" < 9 is False
        // because a string ranks above a number whatever it contains.
        const bool vs = isString(v) || (isEmpty(v) && isString(w));
        const bool ws = isString(w) || (isEmpty(w) && isString(v));
        if (vs && ws)
            c = toText(v).compare(toText(w));
        else if (vs != ws)
            c = vs ? 1 : -1;
        else {
            const double x = ScriptEngine::toNumber(v), y = ScriptEngine::toNumber(w);
            c = x < y ? -1 : x > y ? 1 : 0;
        }
        // The result goes back into v, so a chain compares a Boolean next: 3 > 2 > 1 becomes True
        // > 1, that is -1 > 1, which is False.
        v = op == QLatin1String("=")    ? c == 0
            : op == QLatin1String("<>") ? c != 0
            : op == QLatin1String("<")  ? c < 0
            : op == QLatin1String(">")  ? c > 0
            : op == QLatin1String("<=") ? c <= 0
                                        : c >= 0;
    }
    return v;
}

QVariant Parser::concatLevel()
{
    QVariant v = addLevel();
    while (isOp("&")) {
        advance();
        v = toText(v) + toText(addLevel());
    }
    return v;
}

QVariant Parser::addLevel()
{
    QVariant v = modLevel();
    while (isOp("+") || isOp("-")) {
        const bool plus = m_tok.text == u'+';
        advance();
        const QVariant w = modLevel();
        // Plus joins text only if neither side is a number or Boolean and at least one is a
        // string: "2" + "3" is "23", "2" + 3 is 5, and Empty + Empty is the number 0. A string
        // that is no number, added to a number, is a type mismatch.
        if (plus && (isString(v) || isEmpty(v)) && (isString(w) || isEmpty(w)) && (isString(v) || isString(w)))
            v = toText(v) + toText(w);
        else if (plus)
            v = checked(ScriptEngine::toNumber(v) + ScriptEngine::toNumber(w));
        else
            v = checked(ScriptEngine::toNumber(v) - ScriptEngine::toNumber(w));
    }
    return v;
}

QVariant Parser::modLevel()
{
    QVariant v = intDivLevel();
    while (isWord("Mod")) {
        advance();
        // Both sides are rounded to whole numbers before the zero test, so 7.5 Mod 2 is 8 Mod 2 =
        // 0, and a divisor of 0.4 counts as zero.
        const qint32 x = toLong(ScriptEngine::toNumber(v)), y = toLong(ScriptEngine::toNumber(intDivLevel()));
        if (y == 0)
            fail(DivisionByZero);
        // The remainder takes the sign of the left side: -7 Mod 3 is -1. The 64-bit step is needed
        // because the smallest 32-bit number with a divisor of -1 overflows in 32 bits.
        v = double(qint64(x) % qint64(y));
    }
    return v;
}

QVariant Parser::intDivLevel()
{
    QVariant v = mulLevel();
    while (isOp("\\")) {
        advance();
        const qint32 x = toLong(ScriptEngine::toNumber(v)), y = toLong(ScriptEngine::toNumber(mulLevel()));
        if (y == 0)
            fail(DivisionByZero);
        v = double(qint64(x) / qint64(y));
    }
    return v;
}

QVariant Parser::mulLevel()
{
    QVariant v = unaryLevel();
    while (isOp("*") || isOp("/")) {
        const bool times = m_tok.text == u'*';
        advance();
        const double x = ScriptEngine::toNumber(v), y = ScriptEngine::toNumber(unaryLevel());
        // Tested before dividing, since checked would otherwise report 1 / 0 as an overflow and 0
        // / 0 as an invalid call.
        if (!times && y == 0)
            fail(DivisionByZero);
        v = checked(times ? x * y : x / y);
    }
    return v;
}

QVariant Parser::unaryLevel()
{
    // The sign applies to the finished power, so -2 ^ 2 is -4. Either sign also turns its operand
    // into a number: +"3" is 3.
    if (isOp("-") || isOp("+")) {
        Depth guard(m_depth);
        const bool minus = m_tok.text == u'-';
        advance();
        const double x = ScriptEngine::toNumber(unaryLevel());
        return minus ? -x : x;
    }
    return powerLevel();
}

QVariant Parser::powerLevel()
{
    QVariant v = primary();
    while (isOp("^")) {
        advance();
        // The exponent may carry its own sign, which primary would refuse: 2 ^ -1 is 0.5.
        // signedPrimary does not take in a further ^, so 2 ^ 3 ^ 2 stays (2 ^ 3) ^ 2 = 64.
        v = checked(std::pow(ScriptEngine::toNumber(v), ScriptEngine::toNumber(signedPrimary())));
    }
    return v;
}

QVariant Parser::signedPrimary()
{
    if (isOp("-") || isOp("+")) {
        Depth guard(m_depth);
        const bool minus = m_tok.text == u'-';
        advance();
        const double x = ScriptEngine::toNumber(signedPrimary());
        return minus ? -x : x;
    }
    return primary();
}

QVariant Parser::primary()
{
    // Held until the operand is finished, so parentheses and call arguments, which come back in
    // through xorLevel, count as nested.
    Depth guard(m_depth);
    switch (m_tok.kind) {
    case Tok::Number: {
        const double n = m_tok.number;
        advance();
        return n;
    }
    case Tok::String: {
        const QString s = m_tok.text;
        advance();
        return s;
    }
    case Tok::LParen: {
        advance();
        QVariant v = xorLevel();
        if (m_tok.kind != Tok::RParen)
            fail(SyntaxError);
        advance();
        return v;
    }
    case Tok::Name:
        return name();
    default:
        fail(SyntaxError);
    }
}

QVariantList Parser::arguments()
{
    QVariantList args;
    // No parenthesis means no arguments, so a member can be written with or without "()". After a
    // comma another expression must follow; "(1,)" is a syntax error.
    if (m_tok.kind != Tok::LParen)
        return args;
    advance();
    if (m_tok.kind == Tok::RParen) {
        advance();
        return args;
    }
    for (;;) {
        args << xorLevel();
        if (m_tok.kind == Tok::Comma) {
            advance();
            continue;
        }
        if (m_tok.kind != Tok::RParen)
            fail(SyntaxError);
        advance();
        return args;
    }
}

QVariant Parser::function(const QString &name, const QVariantList &args, bool &found)
{
    using Fn = double (*)(double);
    // An entry reports a bad argument by returning NaN or an infinity, which checked below turns
    // into an invalid call or an overflow: Sqr(-1) gives 5, and CInt(32767.5) rounds to 32768 and
    // gives 6. Int rounds down and Fix towards zero, so -2.5 becomes -3 and -2.
    static const std::array<std::pair<const char *, Fn>, 10> table{{
        {"Abs", [](double x) { return std::fabs(x); }},
        {"Int", [](double x) { return std::floor(x); }},
        {"Fix", [](double x) { return std::trunc(x); }},
        {"Round", [](double x) { return roundHalfEven(x); }},
        {"Sqr", [](double x) { return x < 0 ? std::nan("") : std::sqrt(x); }},
        {"Sgn", [](double x) { return double((x > 0) - (x < 0)); }},
        {"CDbl", [](double x) { return x; }},
        {"CSng", [](double x) { return std::fabs(x) > double(std::numeric_limits<float>::max()) ? HUGE_VAL : double(float(x)); }},
        {"CInt", [](double x) { const double r = roundHalfEven(x); return r < -32768 || r > 32767 ? HUGE_VAL : r; }},
        {"CLng", [](double x) { return double(toLong(x)); }},
    }};
    for (const auto &[fname, fn] : table) {
        if (name.compare(QLatin1String(fname), Qt::CaseInsensitive) != 0)
            continue;
        // Set before the count is checked, so that a wrong count raises its own error and the name
        // is not looked up again among the visible members.
        found = true;
        if (args.size() != 1)
            fail(WrongArguments);
        return checked(fn(ScriptEngine::toNumber(args.at(0))));
    }
    found = false;
    return {};
}

QVariant Parser::name()
{
    const QString id = m_tok.text;
    advance();
    if (id.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (id.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    if (id.compare(QLatin1String("Empty"), Qt::CaseInsensitive) == 0)
        return QVariant();
    // Object names are tried before functions, so an object added as "Abs" hides the function.
    // With two objects of the same name the first added wins.
    for (const auto &o : m_engine.m_objects) {
        if (o.name.compare(id, Qt::CaseInsensitive) != 0)
            continue;
        if (m_tok.kind != Tok::Dot)
            fail(NoSuchMember);
        advance();
        if (m_tok.kind != Tok::Name)
            fail(SyntaxError);
        const QString member = m_tok.text;
        advance();
        // Asked before the arguments are read, so an unknown member is refused without evaluating
        // them.
        if (!o.object->hasMember(member))
            fail(NoSuchMember);
        return o.object->call(member, arguments());
    }
    // For a bare name the arguments are evaluated before the lookup, so an unknown Foo(1/0)
    // reports the division by zero, not the undefined name.
    const QVariantList args = arguments();
    bool found = false;
    QVariant v = function(id, args, found);
    if (found)
        return v;
    for (const auto &o : m_engine.m_objects)
        if (o.membersVisible && o.object->hasMember(id))
            return o.object->call(id, args);
    fail(Undefined);
}

ScriptEngine::ScriptEngine(const QString &language)
{
    if (language.compare(QLatin1String("VBScript"), Qt::CaseInsensitive) != 0)
        throw platform::ScriptError(InvalidCall, QStringLiteral("Unsupported script language ") + language);
}

void ScriptEngine::AddObject(const QString &name, std::shared_ptr<HostObject> object, bool membersVisible)
{
    // name() calls through the stored pointers without a null test and relies on this check.
    if (!object)
        throw platform::ScriptError(InvalidCall, QStringLiteral("AddObject: no object"));
    m_objects.push_back(Named{name, std::move(object), membersVisible});
}

QVariant ScriptEngine::Eval(const QString &expression) const
{
    // A new Parser for each call starts the nesting count at zero, even after an earlier
    // expression failed halfway.
    Parser parser(*this, expression);
    return parser.run();
}

double ScriptEngine::toNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Bool:
        return value.toBool() ? -1 : 0;
    case QMetaType::QString: {
        double d = 0;
        // Strings follow the lexer's number rules, so "&H10" is 16. An empty string is a type
        // mismatch, although Empty itself is 0.
        if (!decimalText(value.toString(), d))
            fail(TypeMismatch);
        return d;
    }
    default: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            fail(TypeMismatch);
        return d;
    }
    }
}

} // namespace script
