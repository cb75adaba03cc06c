// Lexical side of the expression engine.
#include "platform/script/scriptlexer.h"

#include "platform/errors.h"

#include <array>
#include <cmath>
#include <limits>

namespace script::detail {

// Splits the expression text into tokens, one per call of next, and holds the number, text and
// error helpers that the evaluator shares. Between calls the lexer keeps its position and the kind
// of the last token, which decides how a dot is read. A number literal is first measured by
// Lexer::number and then converted by decimalText, the same function that converts strings in
// arithmetic, so both accept the same forms. Failures in the lexer leave through fail as a
// ScriptError.
static bool radixLiteral(const QString &text, double &out);
static QString numberText(double v);

// Being noreturn, it can end a function that returns a value. A number without a row in the table
// still throws, with the general text at the end.
[[noreturn]] void fail(int number)
{
    static const std::array<std::pair<int, const char *>, 9> texts{{
        {InvalidCall, "Invalid procedure call or argument"},
        {Overflow, "Overflow"},
        {DivisionByZero, "Division by zero"},
        {TypeMismatch, "Type mismatch"},
        {OutOfStack, "Out of stack space"},
        {NoSuchMember, "Object doesn't support this property or method"},
        {WrongArguments, "Wrong number of arguments or invalid property assignment"},
        {Undefined, "Variable is undefined"},
        {SyntaxError, "Syntax error"},
    }};
    for (const auto &[n, text] : texts)
        if (n == number)
            throw platform::ScriptError(number, QString::fromLatin1(text));
    throw platform::ScriptError(number, QStringLiteral("Unexpected error"));
}

double checked(double v)
{
    if (std::isnan(v))
        fail(InvalidCall);
    if (std::isinf(v))
        fail(Overflow);
    return v;
}

double roundHalfEven(double v)
{
    return std::nearbyint(v); // the default rounding mode rounds halves to even
}

qint32 toLong(double v)
{
    // Rounding comes before the range test, so 2147483647.4 passes and 2147483647.5, which rounds
    // up to the even neighbour, overflows. The test is written as a negated "in range" so that NaN
    // fails it too and never reaches the cast.
    const double r = roundHalfEven(v);
    if (!(r >= double(std::numeric_limits<qint32>::min()) && r <= double(std::numeric_limits<qint32>::max())))
        fail(Overflow);
    return qint32(r);
}

// "&H1F" / "&O17" (the prefix already checked): up to four digits is a
// 16-bit value, more a 32-bit one, as the classic literals are.
static bool radixLiteral(const QString &text, double &out)
{
    if (text.size() < 3 || text.at(0) != u'&')
        return false;
    const QChar kind = text.at(1).toUpper();
    const int base = kind == u'H' ? 16 : kind == u'O' ? 8 : 0;
    if (base == 0)
        return false;
    bool ok = false;
    const QStringView digits = QStringView(text).mid(2);
    const quint64 v = digits.toULongLong(&ok, base);
    // Signs are refused here by hand, so "&H-1" is no number.
    if (!ok || v > 0xFFFFFFFFull || digits.startsWith(u'-') || digits.startsWith(u'+'))
        return false;
    // The digit count matters as well as the value: &HFFFF is -1, but &H0FFFF has five digits and
    // is 65535. Octal allows six digits for the short form, so the value is tested too: &O177777
    // is -1, while &O200000 is 65536.
    out = digits.size() <= (base == 16 ? 4 : 6) && v <= 0xFFFF ? double(qint16(quint16(v))) : double(qint32(quint32(v)));
    return true;
}

// A decimal number with optional sign, fraction and exponent, blanks around.
bool decimalText(const QString &text, double &out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    if (t.startsWith(u'&'))
        return radixLiteral(t, out);
    int i = 0;
    if (t.at(i) == u'+' || t.at(i) == u'-')
        ++i;
    int digits = 0;
    while (i < t.size() && t.at(i).isDigit())
        ++i, ++digits;
    if (i < t.size() && t.at(i) == u'.') {
        ++i;
        while (i < t.size() && t.at(i).isDigit())
            ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass and a lone "."
    // does not.
    if (digits == 0)
        return false;
    if (i < t.size() && (t.at(i) == u'e' || t.at(i) == u'E')) {
        ++i;
        if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
            ++i;
        const int start = i;
        while (i < t.size() && t.at(i).isDigit())
            ++i;
        if (i == start)
            return false;
    }
    if (i != t.size())
        return false;
    bool ok = false;
    // out is written even when the result turns out to be unusable, so callers may use it only
    // after true. "1E999" has a valid form but fails here on its range.
    out = t.toDouble(&ok);
    return ok && std::isfinite(out);
}

static QString numberText(double v)
{
    // Whole numbers are printed without an exponent, and the limit also keeps the cast within 64
    // bits. Beyond it or with a fraction 15 digits are used, which hides binary noise: 0.1 + 0.2
    // prints as 0.3.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

QString toText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QString:
        return v.toString();
    default:
        return numberText(v.toDouble());
    }
}


Token Lexer::next()
{
    // Only blanks and tabs are skipped; a line break outside a string ends in the syntax error
    // below.
    while (m_pos < m_text.size() && (m_text.at(m_pos) == u' ' || m_text.at(m_pos) == u'\t'))
        ++m_pos;
    Token t;
    if (m_pos >= m_text.size()) {
        t.kind = Tok::End;
    } else {
        const QChar c = m_text.at(m_pos);
        const QChar n = m_pos + 1 < m_text.size() ? m_text.at(m_pos + 1) : QChar();
        // After a name or a closing parenthesis a dot is a member access even with a digit behind
        // it: "hs.5" gives Name, Dot, Number, which the parser refuses.
        const bool afterOperand = m_last == Tok::Name || m_last == Tok::RParen;
        // "&" directly before H or O starts a literal, ahead of the operator, so joining text to a
        // name that begins with either letter needs a blank after the "&".
        if (c.isDigit() || (c == u'.' && n.isDigit() && !afterOperand) || (c == u'&' && (n.toUpper() == u'H' || n.toUpper() == u'O'))) {
            t = number();
        } else if (c == u'"') {
            t = string();
        } else if (c.isLetter()) {
            const int start = m_pos;
            while (m_pos < m_text.size() && (m_text.at(m_pos).isLetterOrNumber() || m_text.at(m_pos) == u'_'))
                ++m_pos;
            t.kind = Tok::Name;
            t.text = m_text.mid(start, m_pos - start);
        } else {
            ++m_pos;
            t.text = QString(c);
            switch (c.unicode()) {
            case '(': t.kind = Tok::LParen; break;
            case ')': t.kind = Tok::RParen; break;
            case ',': t.kind = Tok::Comma; break;
            case '.': t.kind = Tok::Dot; break;
            case '<':
                if (n == u'>' || n == u'=')
                    t.text += n, ++m_pos;
                t.kind = Tok::Op;
                break;
            case '>':
                if (n == u'=')
                    t.text += n, ++m_pos;
                t.kind = Tok::Op;
                break;
            default:
                if (!QStringLiteral("+-*/\\^&=").contains(c))
                    fail(SyntaxError);
                t.kind = Tok::Op;
            }
        }
    }
    m_last = t.kind;
    return t;
}

Token Lexer::number()
{
    const int start = m_pos;
    if (m_text.at(m_pos) == u'&') {
        // next has already seen the H or O, so both characters exist. All letters and digits that
        // follow are taken, which makes "&H1G" one bad number and not &H1 followed by a name.
        m_pos += 2;
        while (m_pos < m_text.size() && m_text.at(m_pos).isLetterOrNumber())
            ++m_pos;
    } else {
        // No sign is taken here; a leading minus is an operator for the parser. An "E" without
        // digits stays in the text, so "1E" is refused by decimalText.
        while (m_pos < m_text.size() && m_text.at(m_pos).isDigit())
            ++m_pos;
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'.')
            for (++m_pos; m_pos < m_text.size() && m_text.at(m_pos).isDigit();)
                ++m_pos;
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'e' || m_text.at(m_pos) == u'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text.at(m_pos) == u'+' || m_text.at(m_pos) == u'-'))
                ++m_pos;
            while (m_pos < m_text.size() && m_text.at(m_pos).isDigit())
                ++m_pos;
        }
    }
    Token t;
    t.kind = Tok::Number;
    t.text = m_text.mid(start, m_pos - start);
    if (!decimalText(t.text, t.number))
        fail(SyntaxError);
    return t;
}

Token Lexer::string()
{
    QString s;
    for (++m_pos; m_pos < m_text.size(); ++m_pos) {
        const QChar c = m_text.at(m_pos);
        if (c == u'"') {
            // A doubled quote stands for one quote and does not end the string: "a""b" is read as
            // a"b.
            if (m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'"') {
                s += c;
                ++m_pos;
                continue;
            }
            ++m_pos;
            Token t;
            t.kind = Tok::String;
            t.text = s;
            return t;
        }
        s += c;
    }
    fail(SyntaxError); // unterminated string
}


} // namespace script::detail
