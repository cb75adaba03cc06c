// Page templates from the host's include pages: parsing at AddCode, output
// at Run. See pagetemplate.h for the accepted form.
#include "web/framework/pagetemplate.h"

#include "core/vbconvert.h"

#include <QRegularExpression>

namespace {

// Error numbers a script engine reports for these faults.
constexpr int kSyntaxError = 1002;
constexpr int kNameRedefined = 1041;
constexpr int kVariableUndefined = 500;
constexpr int kProcedureUndefined = 35;
constexpr int kWrongArguments = 450;

// Declared ahead because a Term can hold an Expr and an Expr is a vector of Terms. The vector may
// name the incomplete type, but Term must be complete before its members are used.
struct Term;
using Expr = std::vector<Term>; // terms joined by "&"

// One operand of an expression. Literal uses text, Param and ParamItem use param (the position in
// the procedure's parameter list), ParamItem also uses index, and Group uses the nested
// expression. The parser builds Terms by position in braces, so the order of the fields matters.
struct Term
{
    enum Kind { Literal, Param, ParamItem, Output, Group } kind = Literal;
    QString text;
    int param = -1;
    int index = 0;
    Expr group;
};

// One executable line of a procedure body, run in source order. Reset carries an empty expression,
// which Run never evaluates.
struct Statement
{
    enum Kind { Add, Reset, Result } kind = Add;
    Expr expr;
};

// Named constants a template may use.
struct NamedText
{
    const char *name;
    const char *text;
};
// The names must be in lower case, because parseName compares them with the lowered source name.
// They are looked up before the parameters, so a parameter called "true" would be hidden by the
// constant.
constexpr NamedText kConstants[] = {
    {"true", "True"}, {"false", "False"}, {"vbcrlf", "\r\n"}, {"vbnewline", "\r\n"}, {"vbtab", "\t"},
};

// Being marked as not returning lets the parse functions end in this call without a return value.
// The quoted line is cut to 120 characters to keep the message short, and both texts go in with
// one arg call, so a "%1" within the line is not substituted.
[[noreturn]] void syntaxError(const QString &what, const QString &line)
{
    throw VbError(kSyntaxError, QStringLiteral("Syntax error: %1 in \"%2\"").arg(what, line.left(120)));
}

// The line without its comment ("'" outside quotes) and outer blanks.
QString codeOf(const QString &line)
{
    // A doubled quote inside a string flips this flag twice, so the scan still knows it is inside
    // the string. For example, the line fsg.Add "it's" ' note is cut to fsg.Add "it's".
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('"'))
            quoted = !quoted;
        else if (line[i] == QLatin1Char('\'') && !quoted)
            return line.left(i).trimmed();
    }
    const QString t = line.trimmed();
    // The blank after "rem" is part of the test, so a name that merely starts with these letters
    // is kept as code.
    if (t.compare(QLatin1String("rem"), Qt::CaseInsensitive) == 0 || t.startsWith(QLatin1String("rem "), Qt::CaseInsensitive))
        return QString();
    return t;
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Recursive descent over one expression: each parse method starts at m_pos and leaves it just
// after what it consumed. The text and the parameter names are held by reference and must outlive
// the parser. An object serves for one parse, since m_pos is never set back.
class ExprParser
{
public:
    ExprParser(const QString &text, const QStringList &params) : m_text(text), m_params(params) {}

    // The whole text must be one expression. With "a" "b", parseExpr stops after the first term
    // because no "&" follows, and the rest is reported as an error instead of being dropped.
    Expr parseAll()
    {
        Expr e = parseExpr();
        skipBlanks();
        if (m_pos < m_text.size())
            syntaxError(QStringLiteral("unexpected text"), m_text);
        return e;
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    // Each "&" demands another term, so a trailing "&" or an empty expression ends in the
    // "expected expression" error of parseTerm. Any other character ends the loop and is left for
    // the caller, which is how a group finds its ")".
    Expr parseExpr()
    {
        Expr e;
        for (;;) {
            skipBlanks();
            e.push_back(parseTerm());
            skipBlanks();
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('&')) {
                ++m_pos;
                continue;
            }
            return e;
        }
    }

    // The first character alone decides the kind of term. Callers skip blanks beforehand, as a
    // blank here would count as an invalid character.
    Term parseTerm()
    {
        if (m_pos >= m_text.size())
            syntaxError(QStringLiteral("expected expression"), m_text);
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('"'))
            return parseString();
        if (c == QLatin1Char('(')) {
            ++m_pos;
            Term t{Term::Group, {}, -1, 0, parseExpr()};
            expect(QLatin1Char(')'));
            return t;
        }
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.'))
            return parseNumber();
        if (c.isLetter())
            return parseName();
        syntaxError(QStringLiteral("invalid character"), m_text);
    }

    void expect(QChar c)
    {
        skipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != c)
            syntaxError(QStringLiteral("expected '%1'").arg(c), m_text);
        ++m_pos;
    }

    // Starts on the opening quote and stops after the closing one. A quote directly followed by
    // another is text: "a""b" yields a"b.
    Term parseString()
    {
        QString s;
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            if (m_text[m_pos] != QLatin1Char('"')) {
                s += m_text[m_pos];
            } else if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('"')) {
                s += QLatin1Char('"');
                ++m_pos;
            } else {
                ++m_pos;
                return Term{Term::Literal, s, -1, 0, {}};
            }
        }
        syntaxError(QStringLiteral("unterminated string constant"), m_text);
    }

    Term parseNumber()
    {
        // The first character may be a digit, a sign or a point and is taken unchecked. Digits and
        // points are then collected freely, so 1.2.3 is read as one piece and IsNumeric judges it
        // as a whole.
        const qsizetype start = m_pos;
        ++m_pos;
        while (m_pos < m_text.size() && (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char('.')))
            ++m_pos;
        const QString digits = m_text.mid(start, m_pos - start);
        if (!IsNumeric(digits))
            syntaxError(QStringLiteral("invalid number"), m_text);
        // The number is turned into its final text while parsing, through the same NumberText that
        // argumentText uses for floating-point arguments, so both appear in the same form.
        return Term{Term::Literal, NumberText(CDbl(digits)), -1, 0, {}};
    }

    Term parseName()
    {
        const qsizetype start = m_pos;
        // The point counts as part of the name here so that fsg.value is read as one word; a
        // parameter name cannot contain one.
        while (m_pos < m_text.size() && (isNameChar(m_text[m_pos]) || m_text[m_pos] == QLatin1Char('.')))
            ++m_pos;
        const QString name = m_text.mid(start, m_pos - start);
        const QString lower = name.toLower();
        for (const NamedText &k : kConstants) {
            if (lower == QLatin1String(k.name))
                return Term{Term::Literal, QString::fromUtf8(k.text), -1, 0, {}};
        }
        if (lower == QLatin1String("fsg.value"))
            return Term{Term::Output, {}, -1, 0, {}};
        // The parameter list is already in lower case, so this search ignores case. The position
        // found is what evaluate later uses as the index into the arguments. A name that is not a
        // parameter fails now, while the code is being added, and not when the page is rendered.
        const int param = int(m_params.indexOf(lower));
        if (param < 0)
            throw VbError(kVariableUndefined, QStringLiteral("Variable is undefined: '%1'").arg(name));
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('(')) {
            ++m_pos;
            skipBlanks();
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
            bool ok = false;
            // Only plain digits were collected, so an empty subscript, a sign or a name leaves
            // nothing to convert and is refused, as is a number too large for int.
            const int index = m_text.mid(from, m_pos - from).toInt(&ok);
            if (!ok)
                syntaxError(QStringLiteral("subscript must be a whole number"), m_text);
            expect(QLatin1Char(')'));
            return Term{Term::ParamItem, {}, param, index, {}};
        }
        return Term{Term::Param, {}, param, 0, {}};
    }

    const QString &m_text;
    const QStringList &m_params;
    qsizetype m_pos = 0;
};

// Turns one argument into output text. A list is an error here because it can only be used through
// a subscript; a value with no text form, such as an invalid QVariant, gives the empty text.
QString argumentText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return BoolText(v.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return NumberText(v.toDouble());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        throw VbError(VbError::TypeMismatch, QStringLiteral("Type mismatch: an array where text is needed"));
    default:
        return v.canConvert<QString>() ? v.toString() : QString();
    }
}

// Joins the terms from left to right into a new text. The parameter positions are not checked
// here: they hold because Run compares the argument count with the parameter list first.
QString evaluate(const Expr &expr, const QVariantList &args, const QString &output)
{
    QString text;
    for (const Term &t : expr) {
        switch (t.kind) {
        case Term::Literal:
            text += t.text;
            break;
        case Term::Param:
            text += argumentText(args.at(t.param));
            break;
        case Term::ParamItem: {
            // Subscripts count from 0: with a list of three items, p(2) reads the last one and
            // p(3) throws.
            const QVariantList list = args.at(t.param).toList();
            if (t.index < 0 || t.index >= list.size())
                throw VbError(VbError::SubscriptOutOfRange);
            text += argumentText(list.at(t.index));
            break;
        }
        case Term::Output:
            text += output;
            break;
        case Term::Group:
            text += evaluate(t.group, args, output);
            break;
        }
    }
    return text;
}

} // namespace

// A parsed procedure. The position of a name in params is also the position of its value in the
// arguments given to Run. The name keeps its source spelling, so comparisons with it must ignore
// case.
struct PageTemplateEngine::Procedure
{
    QString name;
    bool isFunction = false;
    QStringList params; // lower case
    std::vector<Statement> body;
};

namespace {

using Procedure = PageTemplateEngine::Procedure;

// "Sub name(a, ByVal b)" after the keyword: the name and parameters.
void parseHeader(const QString &rest, const QString &line, Procedure &proc)
{
    // The parameter list is optional, so a name alone and a name with empty parentheses both give
    // no parameters. From Head(Title, ByVal Width) come the name Head and the parameters title and
    // width.
    static const QRegularExpression header(QStringLiteral("^([A-Za-z][A-Za-z0-9_]*)\\s*(?:\\(([^)]*)\\))?$"));
    const QRegularExpressionMatch m = header.match(rest.trimmed());
    if (!m.hasMatch())
        syntaxError(QStringLiteral("bad procedure header"), line);
    proc.name = m.captured(1);
    const QString list = m.captured(2).trimmed();
    if (list.isEmpty())
        return;
    // Blanks must follow the keyword, so a parameter called byvalue keeps its full name.
    static const QRegularExpression passing(QStringLiteral("^(byval|byref)\\s+"), QRegularExpression::CaseInsensitiveOption);
    for (QString p : list.split(QLatin1Char(','))) {
        p = p.trimmed().remove(passing).toLower();
        if (p.endsWith(QLatin1String("()")))
            p.chop(2);
        if (p.isEmpty() || !std::all_of(p.cbegin(), p.cend(), isNameChar))
            syntaxError(QStringLiteral("bad parameter"), line);
        proc.params << p;
    }
}

// One line of a procedure body; false at its End line.
bool parseBodyLine(const QString &code, Procedure &proc)
{
    // The lowered copy serves only to recognise the statement. Expressions are parsed from the
    // original line, since lowering would change the text inside quotes.
    const QString l = code.toLower();
    if (l == QLatin1String("end sub") || l == QLatin1String("end function")) {
        if ((l == QLatin1String("end function")) != proc.isFunction)
            syntaxError(QStringLiteral("End does not match the procedure"), code);
        return false;
    }
    // The blank after the word matters: a function named dimmer can still assign its result with
    // dimmer = "x".
    if (l.isEmpty() || l == QLatin1String("dim") || l.startsWith(QLatin1String("dim ")) || l.startsWith(QLatin1String("set ")))
        return true;
    if (l == QLatin1String("fsg.reset")) {
        proc.body.push_back({Statement::Reset, {}});
        return true;
    }
    // "fsg.add" has 7 characters, so the character at index 7 must be a blank or "(", and a longer
    // name such as fsg.addition is not taken for it. The parenthesis stays in the parsed text, so
    // fsg.Add(x) is simply an expression made of one group.
    if (l.startsWith(QLatin1String("fsg.add")) && (l.size() == 7 || l[7] == QLatin1Char(' ') || l[7] == QLatin1Char('('))) {
        proc.body.push_back({Statement::Add, ExprParser(code.mid(7), proc.params).parseAll()});
        return true;
    }
    static const QRegularExpression assign(QStringLiteral("^([A-Za-z][A-Za-z0-9_]*)\\s*=(.*)$"));
    const QRegularExpressionMatch m = assign.match(code);
    // Only a function may assign, and only to its own name. An assignment to anything else, or one
    // inside a Sub, falls through to the refusal below.
    if (proc.isFunction && m.hasMatch() && m.captured(1).compare(proc.name, Qt::CaseInsensitive) == 0) {
        const QString value = m.captured(2);
        proc.body.push_back({Statement::Result, ExprParser(value, proc.params).parseAll()});
        return true;
    }
    throw VbError(kSyntaxError, QStringLiteral("Statement not supported in a page template: \"%1\"").arg(code.left(120)));
}

// A procedure start: "[Public|Private] Sub|Function ...".
bool startsProcedure(const QString &code, Procedure &proc)
{
    static const QRegularExpression start(QStringLiteral("^(?:(?:public|private)\\s+)?(sub|function)\\s+(.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = start.match(code);
    if (!m.hasMatch())
        return false;
    proc.isFunction = m.captured(1).compare(QLatin1String("function"), Qt::CaseInsensitive) == 0;
    parseHeader(m.captured(2), code, proc);
    return true;
}

} // namespace

PageTemplateEngine::PageTemplateEngine() = default;
PageTemplateEngine::~PageTemplateEngine() = default;

void PageTemplateEngine::AddObject(const QString &name, host::HsApplication *object, bool)
{
    // The engine keeps the bare pointer and does not own the object. A second object under the
    // same name, whatever its case, replaces the first.
    m_objects.insert(name.toLower(), object);
}

void PageTemplateEngine::AddCode(const QString &code)
{
    // New procedures gather here and join m_procedures only after the last line, so an exception
    // on the way leaves the engine as it was.
    QHash<QString, std::shared_ptr<Procedure>> added;
    std::shared_ptr<Procedure> open;
    bool inClass = false;
    const QStringList lines = code.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &line : lines) {
        const QString c = codeOf(line);
        // Tested before everything else, so that the Sub and Function lines inside a class block
        // are not taken for procedures of the page.
        if (inClass) {
            inClass = c.compare(QLatin1String("end class"), Qt::CaseInsensitive) != 0;
        } else if (open) {
            if (!parseBodyLine(c, *open)) {
                const QString key = open->name.toLower();
                // Both tables are needed: one holds the procedures of earlier AddCode calls, the
                // other those from this piece of code.
                if (m_procedures.contains(key) || added.contains(key))
                    throw VbError(kNameRedefined, QStringLiteral("Name redefined: '%1'").arg(open->name));
                added.insert(key, open);
                open.reset();
            }
        } else if (c.startsWith(QLatin1String("class "), Qt::CaseInsensitive)) {
            inClass = true;
        } else {
            auto proc = std::make_shared<Procedure>();
            if (startsProcedure(c, *proc))
                open = proc;
        }
    }
    if (open)
        syntaxError(QStringLiteral("expected 'End'"), open->name);
    m_procedures.insert(added);
}

bool PageTemplateEngine::HasProcedure(const QString &name) const
{
    return m_procedures.contains(name.toLower());
}

QVariant PageTemplateEngine::Run(const QString &name, const QVariantList &args)
{
    const auto it = m_procedures.constFind(name.toLower());
    if (it == m_procedures.cend())
        throw VbError(kProcedureUndefined, QStringLiteral("Sub or Function not defined: '%1'").arg(name));
    const Procedure &proc = **it;
    // An exact match is required, as there are no optional parameters; evaluate relies on this
    // when it indexes the arguments.
    if (args.size() != proc.params.size())
        throw VbError(kWrongArguments, QStringLiteral("Wrong number of arguments: '%1'").arg(name));
    QString output;
    QVariant result;
    for (const Statement &s : proc.body) {
        switch (s.kind) {
        case Statement::Add:
            // The new text is complete before it is appended, so fsg.value stands for the output
            // before this statement. With "ab" so far, fsg.Add fsg.value & "c" leaves "ababc".
            output += evaluate(s.expr, args, output);
            break;
        case Statement::Reset:
            output.clear();
            break;
        case Statement::Result:
            // The value is fixed at this point: output added later does not change it, and a later
            // assignment replaces it. The output itself is local to the call, so it reaches the
            // caller only through a result that uses fsg.value.
            result = evaluate(s.expr, args, output);
            break;
        }
    }
    return result;
}
