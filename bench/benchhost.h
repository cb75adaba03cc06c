/*
 * Keeps a benchmark's host calls in memory, so the time measured is not spent in a real host. A
 * benchmark sets the application path and fills the device texts directly; the code under test
 * then reads them back through the virtual calls. Nothing is carried over between instances.
 */
#pragma once
// A host for benchmarks: settings answer their defaults, device texts and
// values live in two maps, log lines go to the console; everything else is
// inert.

#include "platform/host/api/hostapi.h"

#include <QHash>
#include <QObject>

class BenchHost : public host::HsApplication
{
public:
    // Set this before code asks for the path; the SQLite row benchmarks point it at their
    // temporary directory.
    QString app;
    // Keyed by device code: the row benchmarks store 20 + 50 * 0.01 under R51, so its text carries
    // 20.5.
    QHash<QString, QString> strings;
    QHash<QString, qint32> values;

    QString GetIniSetting(const QString &, const QString &, const QString &d, const QString &) override { return d; }
    QString GetIniSection(const QString &, const QString &) override { return {}; }
    // Dropped, so a later GetIniSetting still answers the caller's own default.
    void SaveIniSetting(const QString &, const QString &, const QString &, const QString &) override {}
    void ClearIniSection(const QString &, const QString &) override {}
    QString StringItem(const QString &, int, const QString &) override { return {}; }
    void writelog(const QString &source, const QString &text) override
    {
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        qWarning("%s | %s", qPrintable(source), qPrintable(text));
    }
    QString GetAppPath() override { return app; }
    QString Version() override { return QStringLiteral("2.5.0.0"); }
    QObject *GetPlugins(const QString &) override { return nullptr; }
    // value() gives a null string for an unknown code and, unlike operator[], adds no entry.
    QString DeviceString(const QString &c) override { return strings.value(c); }
    void SetDeviceString(const QString &c, const QString &t) override { strings[c] = t; }
    // An unknown code reads as 0, the same as a stored 0; setting a text leaves this number alone.
    qint32 DeviceValue(const QString &c) override { return values.value(c); }
    void SetDeviceValue(const QString &c, qint32 v) override { values[c] = v; }
    int DeviceStatus(const QString &) override { return 3; }
    void setdevicestatus(const QString &, int) override {}
    QDateTime devicelastchange(const QString &) override { return {}; }
    void SetDeviceLastChange(const QString &, const QDateTime &) override {}
    bool isOn(const QString &) override { return false; }
    bool isOff(const QString &) override { return true; }
    void ExecX10NoLog(const QString &, const QString &) override {}
    int DeviceCount() override { return 0; }
    host::DevicePtr GetDevice(double) override { return nullptr; }
    int NewDevice(const QString &) override { return 0; }
    int DeviceExists(const QString &) override { return -1; }
    host::DevicePtr GetDeviceByRef(int) override { return nullptr; }
    int NewDeviceRef(const QString &) override { return 0; }
    int DeviceExistsRef(const QString &) override { return -1; }
    // A null pointer, not an empty enumerator: test it before use.
    std::unique_ptr<host::DeviceEnumerator> GetDeviceEnumerator() override { return nullptr; }
    void DeleteDevice(int) override {}
    // The sink is neither kept nor called, so ownership stays with the caller.
    void RegisterEventCB(int, host::HostEventSink *) override {}
    void RegisterLinkEx(host::WebLink *, const QString &) override {}
    void RegisterConfigLink(host::WebLink *, const QString &) override {}
    void RegisterLink(host::WebLink *) override {}
    void RegisterPage(const QString &, host::PageHandler *) override {}
};

