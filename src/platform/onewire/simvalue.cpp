/*
 * Turns a short text into a number that depends on time and evaluates it at a given second.
 * parse() picks the form and stores its numbers in m_a, m_b and m_c, whose meaning depends on
 * m_kind. at() and levelChangedBetween() then work from those fields alone and keep no state
 * between calls.
 */
#include "simvalue.h"

#include <QStringList>

#include <cmath>
#include <numbers>

namespace onewire {

SimValue SimValue::constant(double value)
{
    SimValue v;
    v.m_a = value;
    return v;
}

std::optional<SimValue> SimValue::parse(const QString &text, QString *error)
{
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        *error = QStringLiteral("empty value");
        return std::nullopt;
    }
    QList<double> numbers;
    // A lone word is itself the number; with more words the first names the form and the numbers
    // start after it.
    const int first = words.size() == 1 ? 0 : 1;
    for (int i = first; i < words.size(); ++i) {
        bool ok = false;
        const double n = words.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(n)) {
            *error = QStringLiteral("\"%1\" is not a number").arg(words.at(i));
            return std::nullopt;
        }
        numbers << n;
    }
    SimValue v;
    const QString form = words.first().toLower();
    if (first == 0) {
        v.m_a = numbers.at(0);
        return v;
    }
    struct Form { const char *name; Kind kind; int arity; };
    static constexpr Form forms[] = {
        {"wave", Kind::Wave, 3}, {"ramp", Kind::Ramp, 2}, {"square", Kind::Square, 3}};
    for (const Form &f : forms) {
        if (form != QLatin1String(f.name))
            continue;
        if (numbers.size() != f.arity) {
            *error = QStringLiteral("%1 takes %2 numbers").arg(form).arg(f.arity);
            return std::nullopt;
        }
        v.m_kind = f.kind;
        v.m_a = numbers.at(0);
        v.m_b = numbers.at(1);
        if (f.arity == 3) {
            v.m_c = numbers.at(2);
            // at() divides by the period or takes a remainder with it, so zero must not get
            // through.
            if (v.m_c <= 0) {
                *error = QStringLiteral("the period of %1 must be positive").arg(form);
                return std::nullopt;
            }
        }
        return v;
    }
    *error = QStringLiteral("unknown value form \"%1\" (wave, ramp, square or a number)").arg(form);
    return std::nullopt;
}

double SimValue::at(double t) const
{
    switch (m_kind) {
    case Kind::Constant:
        return m_a;
    case Kind::Wave:
        return m_a + m_b * std::sin(2 * std::numbers::pi * t / m_c);
    case Kind::Ramp:
        return m_a + m_b * t;
    case Kind::Square:
        // fmod keeps the sign of t, so the period is added and the remainder taken again. With
        // period 60, t = -10 gives -10, then 50, which is in the second half.
        return std::fmod(std::fmod(t, m_c) + m_c, m_c) < m_c / 2 ? m_a : m_b;
    }
    return m_a;
}

bool SimValue::levelChangedBetween(double t0, double t1) const
{
    if (t1 <= t0)
        return false;
    if (m_kind == Kind::Square) {
        if ((m_a >= 0.5) == (m_b >= 0.5))
            return false;
        const double half = m_c / 2;
        // Counts half periods instead of comparing levels, so a full cycle is noticed: with period
        // 60, going from 10 to 70 moves from half 0 to half 2 although both ends have the same
        // level.
        return std::floor(t0 / half) != std::floor(t1 / half);
    }
    return (at(t0) >= 0.5) != (at(t1) >= 0.5);
}

} // namespace onewire
