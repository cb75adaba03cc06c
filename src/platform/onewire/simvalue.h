#pragma once
// A value of the simulated bus that moves with time, deterministically:
// the same seconds since the bus's start always give the same value.
//
//   21.5                      constant
//   wave BASE AMPLITUDE PERIOD    BASE + AMPLITUDE * sin(2 pi t / PERIOD)
//   ramp START PER_SECOND     START + PER_SECOND * t     (counters)
//   square LOW HIGH PERIOD    LOW for the first half of each PERIOD, then HIGH
//
// Periods are in seconds and must be positive.

#include <QString>

#include <optional>

namespace onewire {

class SimValue
{
public:
    enum class Kind { Constant, Wave, Ramp, Square };

    SimValue() = default;
    static SimValue constant(double value);
    // nullopt with *error set when the text is not one of the forms above.
    static std::optional<SimValue> parse(const QString &text, QString *error);

    double at(double t) const;
    bool isConstant() const { return m_kind == Kind::Constant; }
    // Whether a two-level input (threshold 0.5) changed between t0 and t1.
    bool levelChangedBetween(double t0, double t1) const;

private:
    Kind m_kind = Kind::Constant;
    double m_a = 0;
    double m_b = 0;
    double m_c = 1;
};

} // namespace onewire
