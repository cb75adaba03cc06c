#pragma once
// The expression engine that stands in for the classic script control: it
// evaluates one expression text and returns its value. It is not a script
// runner: there are no statements, assignments, loops or code to add, only
//
// - literals: decimal numbers ("12", "1.5", ".5", "2E3"), hexadecimal and
//   octal numbers ("&H1F", "&O17"), strings in double quotes ("" is a quote),
//   True, False and Empty;
// - operators, loosest first: Xor; Or; And; Not; = <> < > <= >=; &; + -;
//   Mod; \ (whole division); * /; unary - +; ^ (left to right);
// - parentheses and a few functions: Abs, Int, Fix, Round, Sqr, Sgn, CDbl,
//   CSng, CInt, CLng;
// - members of added objects: "hs.DeviceValue("R1")", or without the object
//   name when the object was added with its members visible.
//
// Names are matched ignoring case. Booleans are -1 and 0 in arithmetic, And,
// Or, Xor and Not work bit by bit on whole numbers and logically on two
// Booleans, and whole numbers round halves to the even neighbour.
//
// Every failure throws platform::ScriptError with the classic number and
// description: 1002 "Syntax error", 500 "Variable is undefined", 13 "Type
// mismatch", 11 "Division by zero", 6 "Overflow", 5 "Invalid procedure call
// or argument", 438 "Object doesn't support this property or method", 450
// "Wrong number of arguments or invalid property assignment", 28 "Out of stack
// space" (nesting deeper than MaxNesting).

#include "platform/script/hostobject.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace script {

class ScriptEngine
{
public:
    static constexpr int MaxNesting = 100;

    // Only "VBScript" expressions are understood; any other language throws
    // platform::ScriptError.
    explicit ScriptEngine(const QString &language = QStringLiteral("VBScript"));

    // Makes `object` reachable under `name`; with membersVisible its members
    // can also be called without the name in front.
    void AddObject(const QString &name, std::shared_ptr<HostObject> object, bool membersVisible);

    // The value of the expression: invalid (Empty), bool, double or QString.
    QVariant Eval(const QString &expression) const;

    // The number a value stands for (Empty 0, True -1, a numeric string its
    // number); throws ScriptError 13 for anything else.
    static double toNumber(const QVariant &value);

private:
    struct Named
    {
        QString name;
        std::shared_ptr<HostObject> object;
        bool membersVisible;
    };
    friend class Parser;
    std::vector<Named> m_objects;
};

} // namespace script
