/*
 * Gives the board tests one ordered record of what the code under test asks of its services. The
 * fakes hold a reference to the same string list and append a line of text for the calls they
 * record, so database, port and weather work can be compared as a single sequence. BoardFixture
 * owns that list, wires the fakes into the PluginContext handed to the parsers, and starts with
 * empty sensor lists. A test then adds the slots, devices or ini entries it needs, makes its call
 * and compares the trace, the context and the host.
 */
#pragma once
// A plug-in context for the board parsers: the recording host of the sensor
// tests, a database, board port and weather service that record what the
// parsers ask of them, a frozen clock, house codes R and S and the unit
// ranges of the type table.

#include "support/hostlog.h"
#include "support/sensorlists.h"
#include "support/sourcepaths.h"
#include "sensors/sensorfixture.h"
#include "core/sensortypes.h"
#include "core/services/weatherservices.h"
#include "support/testcontext.h"

#include <QFile>
#include <QFileInfo>

// Every call goes into one trace, so tests see the order of the work.
class BoardDatabase : public FakeDatabase
{
public:
    explicit BoardDatabase(QStringList &trace) : m_trace(trace)
    {
        // Table creation arrives through a hook of the base class, not an override. The lambda
        // captures this, so the object must stay where it was built.
        onCreateTemperatureTable = [this] { m_trace << QStringLiteral("CreateTemperatureTable"); };
    }
    void Log_Temperature() override { m_trace << QStringLiteral("Log_Temperature"); }
    void Log_Discrete(const QString &table, qint32 v) override
    {
        m_trace << QStringLiteral("Log_Discrete %1 %2").arg(table).arg(v);
    }
    QString NewTablePrefixed(const QString &name, bool prefixed) override
    {
        // The trace shows the bare name even when the result has the prefix: "X" is traced as
        // "NewTablePrefixed X" and returned as "tblX".
        m_trace << QStringLiteral("NewTablePrefixed ") + name;
        return (prefixed ? QStringLiteral("tbl") : QString()) + name;
    }
    QString NewTable(const QString &name, bool prefixed, bool) override
    {
        m_trace << QStringLiteral("NewTable ") + name;
        return (prefixed ? QStringLiteral("tbl") : QString()) + name;
    }
    void MoveHistory(const QString &from, const QString &to, bool table) override
    {
        // A column move ends after the two names; a move of a whole table adds the word "table".
        m_trace << QStringLiteral("MoveHistory %1 %2%3").arg(from, to, table ? QStringLiteral(" table") : QString());
    }

private:
    QStringList &m_trace;
};

class BoardPort : public FakeMonitor
{
public:
    explicit BoardPort(QStringList &trace) : m_trace(trace) {}
    void TemperatureSend(const QString &text) override
    {
        // Characters 1 and 0 become the visible marks <1> and <0>, so expected traces can be
        // written as plain text.
        QString shown = text;
        shown.replace(QChar(1), QStringLiteral("<1>")).replace(QChar(0), QStringLiteral("<0>"));
        m_trace << QStringLiteral("TemperatureSend ") + shown;
    }
    void DoSendQueue() override { m_trace << QStringLiteral("DoSendQueue"); }
    void SendOFACommand(const QString &sensor) override { m_trace << QStringLiteral("SendOFACommand ") + sensor; }
    void loadEchoWindow() override { m_trace << QStringLiteral("loadEchoWindow"); }
    // The flag is dropped, so showing and hiding leave the same trace line.
    void showEchoWindow(bool) override { m_trace << QStringLiteral("showEchoWindow"); }
    void setEchoCommandStep(const QString &step) override { m_trace << QStringLiteral("setEchoCommandStep ") + step; }
    void setEchoSendString(const QString &command) override { m_trace << QStringLiteral("setEchoSendString ") + command; }
    void setEchoCrLf(bool crLf) override { m_trace << QStringLiteral("setEchoCrLf %1").arg(crLf); }
    void reloadEchoWindow() override { m_trace << QStringLiteral("reloadEchoWindow"); }

private:
    QStringList &m_trace;
};

class BoardWeather : public WeatherServices
{
public:
    explicit BoardWeather(QStringList &trace) : m_trace(trace) {}
    void GetCSVData(int slot) override { m_trace << QStringLiteral("GetCSVData %1").arg(slot); }
    // ADD_FAILURE marks the test as failed but lets it run on, so the later checks still report.
    void GetWeather() override { ADD_FAILURE() << "unexpected GetWeather"; }
    void DoCSVMap(int) override { ADD_FAILURE() << "unexpected DoCSVMap"; }
    void MapCSVFiles(const QString &) override { ADD_FAILURE() << "unexpected MapCSVFiles"; }
    // The two text getters return nothing and leave no trace, so calling them neither fails a test
    // nor changes an expected sequence.
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
    void AverageSiteData() override { ADD_FAILURE() << "unexpected AverageSiteData"; }
    void UploadWU() override { ADD_FAILURE() << "unexpected UploadWU"; }

private:
    QStringList &m_trace;
};

class BoardFixture : public ::testing::Test
{
protected:
    BoardFixture()
    {
        wireContext(ctx, host).clock(clock).database(&database).serial(&port).weather(&weather);
        ctx.core.gBaseCode = QStringLiteral("R");
        ctx.core.gBaseCode2 = QStringLiteral("S");
        ctx.core.gHostV2 = true;
        ctx.core.HostVersionNumber = 25000;
        ctx.settings.Temp05Version5 = true;
        ctx.settings.SignificantDigits = 1;
        ctx.database.DatabaseCreated = true;
        // An empty list still has its spare row and ubound 0. The first sensor goes into row 0 and
        // raises ubound to 1, which is what the tests count.
        ctx.sensors.SensorList.resetToSpare();
        ctx.sensors.LoggedSensorList.resetToSpare();
        // The search for a free unit depends on these ranges: a new switch without a preferred
        // code gets S1.
        for (int t = 0; t < sensortypes::Count; ++t) {
            ctx.sensors.TypeFirstUnit[size_t(t)] = qint16(sensortypes::Table[size_t(t)].firstUnit);
            ctx.sensors.TypeLastUnit[size_t(t)] = qint16(sensortypes::Table[size_t(t)].lastUnit);
        }
    }

    // A known sensor slot, as the settings load leaves it.
    void addSlot(const QString &key, const QString &dc, const QString &t05id = QStringLiteral("00:01"),
                 const QString &calc = QString())
    {
        addSensorSlot(ctx.sensors.SensorList, key, dc, t05id, calc);
    }

    void addDevice(const QString &code, const QString &text = QString(), int status = 3)
    {
        // The device must exist in the host before the next two lines look it up and write through
        // the pointer.
        host.addDevice(code);
        host.device(code)->string = text;
        host.device(code)->status = status;
    }

    // Returns a reference into the map from board number and type to device code, so a test can
    // read or set an entry.
    QString &board(int n, int type) { return ctx.sensors.Temp05DeviceCode[size_t(n)][size_t(type)]; }

    // A calibration bias of a device, as the settings load builds it.
    void calibrate(const QString &dc, float bias)
    {
        auto &t = ctx.sensors.CalibrationTable;
        // The index is the count before the increment: the first bias goes to row 0 and leaves the
        // count at 1.
        const size_t i = size_t(t.CalibrationCount++);
        t.CalibrationDC[i] = dc;
        t.CalibrationBiasText[i] = QString::number(bias);
        t.CalibrationBias[i] = bias;
    }

    // The value comes back with its surrounding quotes, as in "R1,00:01,,0,0". A key without an
    // entry compares equal to an empty QString.
    QString devices(const QString &key) const
    {
        return host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Devices"), key);
    }

    int logCount(const QString &text) const { return hostlog::containing(host, text); }

    // The lines of a recorded board session (tests/serial/fixtures).
    static QStringList recordedLines(const QString &name)
    {
        QFile file(sourcePath(QStringLiteral("tests/serial/fixtures/") + name));
        if (!file.open(QIODevice::ReadOnly)) {
            // The ASSERT macros cannot be used in a function that returns a value, so the failure
            // is added by hand and an empty list returned.
            ADD_FAILURE() << "missing fixture " << name.toStdString();
            return {};
        }
        // Latin-1 keeps one character for each byte. A file ending in CR LF splits into one empty
        // string too many, which is removed; blank lines before it stay.
        QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Must stay declared before the three fakes: they bind to it when built, and it is destroyed
    // after them.
    QStringList trace;
    RecordingHost host;
    BoardDatabase database{trace};
    BoardPort port{trace};
    BoardWeather weather{trace};
    PluginContext ctx;
    QDateTime clock{QDate(2026, 3, 14), QTime(12, 0, 0)};
};
