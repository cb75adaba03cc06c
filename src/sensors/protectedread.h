#pragma once
// What the counter and analog readers share: the protected reading of a
// device and the writing of a changed reading.
//
// A protected read runs the library calls of one block one after the other
// even when one fails, so one bad property does not cost the others. A value
// whose call failed is simply missing (std::optional): it is never shown or
// passed on as 0, because a zero count would reset a wind speed or a rain
// total and 0 V would show as a negative humidity. The block remembers its
// first failure; report() counts it once as a sensor error of the address.

#include "platform/errors.h"
#include "platform/onewire/containers.h"

#include <QString>
#include <memory>
#include <optional>

struct PluginContext;

class ProtectedRead
{
public:
    ProtectedRead(PluginContext &ctx, const QString &address) : m_ctx(ctx), m_address(address) {}

    // Runs one library call; false when it failed (the failure is kept).
    template <class F> bool run(F &&call)
    {
        try {
            call();
            return true;
        } catch (const platform::OneWireError &e) {
            remember(e);
            return false;
        }
    }

    // The value of one library call, or nothing when it failed.
    template <class T, class F> std::optional<T> value(F &&call)
    {
        std::optional<T> v;
        run([&] { v = T(call()); });
        return v;
    }

    bool failed() const { return m_failed; }

    // When a call of the block failed since the last report: counts one
    // sensor error with its description, writes the block's label (when
    // not empty) to the debug log, and returns true: the reading failed.
    bool report(const QString &label);

private:
    void remember(const platform::OneWireError &e);

    PluginContext &m_ctx;
    QString m_address;
    bool m_failed = false;
    QString m_description;
};

// One device opened for reading: its container and the state read from it.
// Calls on a device that could not be opened fail like any library call.
class OpenDevice
{
public:
    // Takes the container from the open adapter, as a protected call.
    void open(PluginContext &ctx, const QString &address, ProtectedRead &block);
    // open(), then the device's state, as a second protected call.
    void openAndRead(PluginContext &ctx, const QString &address, ProtectedRead &block);
    // open() was called, whether or not it succeeded.
    bool tried() const { return m_tried; }

    onewire::OneWireContainer &device();
    template <class Capability> Capability &as() { return device().as<Capability>(); }
    onewire::DeviceState &state() { return m_state; }

private:
    std::unique_ptr<onewire::OneWireContainer> m_owner;
    onewire::OneWireContainer *m_device = nullptr;
    onewire::DeviceState m_state;
    bool m_tried = false;
};

// The text a device shows for a reading: its status string with UseHTML on,
// else the plain text; nothing when the status string failed (logged).
std::optional<QString> ReaderStatusText(PluginContext &ctx, int sensorType, const QString &shown);

// Shows a reading: its status text written with WriteWhenChanged. False
// when nothing was written (unchanged, or the status string failed).
bool ShowReading(PluginContext &ctx, const QString &dc, int sensorType, const QString &shown, qint32 value);

// Writes string, value and last change, in this order, when the device's
// present string differs from `status`; true when it wrote.
bool WriteWhenChanged(PluginContext &ctx, const QString &dc, const QString &status, qint32 value);

// The first number of the port intervals (DSSampleInterval) as a whole
// number: the interval the counter routines date a missing reading by.
qint32 FirstSampleInterval(PluginContext &ctx);
