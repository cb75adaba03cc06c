#pragma once
// Whether the settings a host was given are on disk. A host that keeps a
// change it could not write (a full disk) or has not written yet (a
// deferred write, a device definition saved a moment later) writes it on
// demand and says why one is not on disk through IniWriteStatus; a host that
// writes at once or throws does not implement it, and its changes count as
// on disk.

#include "platform/host/api/hostapi.h"

#include <QString>

namespace host {

class IniWriteStatus
{
public:
    virtual ~IniWriteStatus() = default;
    // Why the file's changes are not all on disk yet (its last write
    // failed); "" when they are.
    virtual QString IniWriteFailure(const QString &file) = 0;
    // Writes now every change that waits: device definitions and settings,
    // deferred or held ones too. Why one is still not on disk (the device
    // file or a settings file could not be written), "" when all are.
    virtual QString WritePendingNow() = 0;
    // One change of many steps (a bus poll that registers sensors, the
    // setup window's Update): the settings and device definitions saved
    // between the two calls are read back at once and reach the disk
    // together at EndSaveBatch, the device file first and each settings file
    // with one replace. Batches nest; the outermost end writes. SaveBatch
    // below pairs the calls.
    virtual void BeginSaveBatch() = 0;
    virtual void EndSaveBatch() = 0;
};

// A save batch of the host for the life of the object; the end writes, also
// when the scope is left by an exception. Nothing on a host that writes at
// once.
class SaveBatch
{
public:
    explicit SaveBatch(HsApplication *hs) : m_status(dynamic_cast<IniWriteStatus *>(hs))
    {
        if (m_status)
            m_status->BeginSaveBatch();
    }
    ~SaveBatch()
    {
        if (m_status)
            m_status->EndSaveBatch();
    }
    SaveBatch(const SaveBatch &) = delete;
    SaveBatch &operator=(const SaveBatch &) = delete;

private:
    IniWriteStatus *m_status;
};

// Writes what waits and says why a change is not on disk; "" when all are:
// what a page checks before it says "Saved".
inline QString WriteNowOrWhyNot(HsApplication &hs)
{
    auto *status = dynamic_cast<IniWriteStatus *>(&hs);
    return status ? status->WritePendingNow() : QString();
}

} // namespace host
