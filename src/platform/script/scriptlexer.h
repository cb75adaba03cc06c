#pragma once
// The lexical side of the expression engine: error raising, number texts and
// the token stream. Internal to the engine.

#include <QString>
#include <QVariant>

namespace script::detail {

enum ErrorNumber : int {
    InvalidCall = 5,
    Overflow = 6,
    DivisionByZero = 11,
    TypeMismatch = 13,
    OutOfStack = 28,
    NoSuchMember = 438,
    WrongArguments = 450,
    Undefined = 500,
    SyntaxError = 1002,
};

// Throws platform::ScriptError with the number's classic description.
[[noreturn]] void fail(int number);
// NaN is an invalid call, an infinite result an overflow.
double checked(double v);
double roundHalfEven(double v);
qint32 toLong(double v); // rounded half to even; Overflow beyond 32 bits
// A whole text as a decimal, hexadecimal ("&H") or octal ("&O") number.
bool decimalText(const QString &text, double &out);
QString toText(const QVariant &v); // Empty "", True "True", numbers shortest

enum class Tok { Number, String, Name, Op, LParen, RParen, Comma, Dot, End };

struct Token
{
    Tok kind = Tok::End;
    QString text;
    double number = 0;
};

class Lexer
{
public:
    explicit Lexer(const QString &text) : m_text(text) {}
    Token next();

private:
    Token number();
    Token string();
    QString m_text;
    int m_pos = 0;
    Tok m_last = Tok::End;
};

} // namespace script::detail
