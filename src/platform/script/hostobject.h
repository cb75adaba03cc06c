#pragma once
// An object that expressions may call by name, such as the host application
// object "hs". The engine hands over the member name as written (callers
// match it ignoring case) and the evaluated arguments; values are QVariant:
// invalid for Empty, bool, a number, or a string.
//
// An object answers only the members it lists; anything else is refused with
// platform::ScriptError, so an expression can read what the object offers
// and nothing more.

#include <QString>
#include <QVariant>

namespace script {

class HostObject
{
public:
    virtual ~HostObject() = default;
    virtual bool hasMember(const QString &name) const = 0;
    // Throws platform::ScriptError for an unknown member or a wrong number
    // of arguments; other platform errors of the object pass through.
    virtual QVariant call(const QString &name, const QVariantList &args) = 0;
};

} // namespace script
