#pragma once
// Relative humidity from a DS2438 carrying an HIH-4000-class sensor: the
// sensor's output (VAD) as a fraction of its supply (VDD) gives the reading
// at 25 degrees, which the temperature then corrects:
//
//   RH(25)  = (VAD / VDD - 0.16) / 0.0062
//   RH      = RH(25) / (1.0546 - 0.00216 * T)        T in degrees Celsius
//
// Both backends hand the library VAD, VDD and the temperature, and the one
// formula here turns them into percent, so a simulated and a real sensor
// agree. Nothing is clamped: a value out of 0..100 says the sensor is off.

#include "platform/errors.h"

namespace onewire {

inline double humidityFromVoltages(double vad, double vdd, double celsius)
{
    if (vdd <= 0.5)
        throw platform::OneWireError(
            QStringLiteral("humidity sensor supply reads %1 V; no humidity can be computed").arg(vdd));
    const double at25 = (vad / vdd - 0.16) / 0.0062;
    return at25 / (1.0546 - 0.00216 * celsius);
}

} // namespace onewire
