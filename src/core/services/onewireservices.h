#pragma once
// The 1-Wire bus as the rest of the plug-in drives it: the access provider,
// the full poll of a port, the DS2405 outputs and the DS2408 records. The
// settings load re-primes the bus through it and the main loop polls through
// it, so every full poll has this one entry point; the fast switch poll of
// the timer form goes through it too.
//
// Implemented by BusServices (sensors/busservices.h); tests install fakes.

#include <QString>

class OneWireServices
{
public:
    virtual ~OneWireServices() = default;

    // Renew the 1-Wire access provider (while UseDS9097): the provider is
    // kept and onewire.ini read again.
    virtual void RenewOneWireProvider() = 0;
    // One full poll of a 1-Wire port.
    virtual void GetDS9097Data(const QString &port) = 0;
    // Drive a DS2405 output (device code, value, retry count).
    virtual void DS2405Output(const QString &deviceCode, bool value, int retries) = 0;
    // Add a DS2408 record for every DS2408 address of the sensor table that
    // has none yet.
    virtual void SetDS2408SwitchMask() = 0;
    // The fast switch poll of every port (the tick of Timer3); it handles
    // its lockout, its busy flag and its errors itself.
    virtual void PollDS9097Switches() = 0;
    // Ends the exclusive use of the held 1-Wire adapter and releases it, if
    // the bus holds one (the settings load, when several ports share the
    // bus).
    virtual void ReleaseHeldAdapter() = 0;
};
