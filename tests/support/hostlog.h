#pragma once
// Reading what a FakeHost's log recorded: counts of matching lines and the
// lines as text for checks and failure messages.

#include "support/fakehost.h"

#include <QStringList>

namespace hostlog {

using Line = FakeHost::LogLine;

// Lines that `match(line)` accepts.
template <class Match>
int count(const FakeHost &host, Match match)
{
    int n = 0;
    for (const Line &l : host.log)
        n += match(l) ? 1 : 0;
    return n;
}

// Lines whose text contains `text`.
inline int containing(const FakeHost &host, const QString &text)
{
    return count(host, [&](const Line &l) { return l.text.contains(text); });
}

// Lines whose text is exactly `text`.
inline int exactly(const FakeHost &host, const QString &text)
{
    return count(host, [&](const Line &l) { return l.text == text; });
}

// Lines whose text starts with `prefix`.
inline int startingWith(const FakeHost &host, const QString &prefix)
{
    return count(host, [&](const Line &l) { return l.text.startsWith(prefix); });
}

// Lines logged under `source`.
inline int from(const FakeHost &host, const QString &source)
{
    return count(host, [&](const Line &l) { return l.source == source; });
}

// The texts of the lines logged under `source`, in order.
inline QStringList texts(const FakeHost &host, const QString &source)
{
    QStringList out;
    for (const Line &l : host.log)
        if (l.source == source)
            out << l.text;
    return out;
}

// Every line as "source | text", in order.
inline QStringList lines(const FakeHost &host)
{
    QStringList out;
    for (const Line &l : host.log)
        out << l.source + QStringLiteral(" | ") + l.text;
    return out;
}

} // namespace hostlog
