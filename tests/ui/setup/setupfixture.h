#pragma once
// A plug-in context on a fake host for the setup window tests: the boards,
// the weather and the database services record their calls in one trace;
// message boxes, the colour chooser and the device mover are scripted; the
// settings load runs for real, its plug-in services quiet and its bus
// provider renewals recorded.

#include "core/plugincontext.h"
#include "core/services/databaseservices.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "support/quietservices.h"
#include "support/strictserial.h"
#include "ui/setup/setupseams.h"
#include "ui/setup/setupwindow.h"
#include "core/services/weatherservices.h"

#include <QQueue>
#include <QTemporaryDir>
#include <QStringList>
#include <gtest/gtest.h>

// The bus as the settings load re-primes it: provider renewals are traced,
// polls and outputs do nothing.
class TraceBus : public OneWireServices
{
public:
    explicit TraceBus(QStringList &trace) : m_trace(trace) {}
    void RenewOneWireProvider() override { m_trace << QStringLiteral("createOneWireProvider"); }
    void GetDS9097Data(const QString &) override {}
    void DS2405Output(const QString &, bool, int) override {}
    void SetDS2408SwitchMask() override {}
    void PollDS9097Switches() override {}
    void ReleaseHeldAdapter() override {}

private:
    QStringList &m_trace;
};

class TraceBoards : public StrictSerial
{
public:
    explicit TraceBoards(QStringList &trace) : m_trace(trace) {}
    bool openResult = true;
    bool InitCommPort(const QString &p) override { return open("InitCommPort", p); }
    bool InitQuasarPort(const QString &p) override { return open("InitQuasarPort", p); }
    bool InitCK1610Port(const QString &p) override { return open("InitCK1610Port", p); }
    void CloseCommPort(const QString &p) override { m_trace << QStringLiteral("CloseCommPort ") + p; }
    void CloseQuasarPort(const QString &p) override { m_trace << QStringLiteral("CloseQuasarPort ") + p; }
    void CloseCK1610Port(const QString &p) override { m_trace << QStringLiteral("CloseCK1610Port ") + p; }
    void SendRelayCommand(const QString &t) override { m_trace << QStringLiteral("SendRelayCommand ") + t; }
    void RecordQuasarInfo() override { m_trace << QStringLiteral("RecordQuasarInfo"); }
    void loadEchoWindow() override { m_trace << QStringLiteral("loadEchoWindow"); }
    void showEchoWindow(bool modal) override { m_trace << QStringLiteral("showEchoWindow %1").arg(modal); }
    void hideEchoWindow() override { m_trace << QStringLiteral("hideEchoWindow"); }

private:
    bool open(const char *what, const QString &port)
    {
        m_trace << QLatin1String(what) + QLatin1Char(' ') + port;
        return openResult;
    }
    QStringList &m_trace;
};

class TraceWeather : public WeatherServices
{
public:
    explicit TraceWeather(QStringList &trace) : m_trace(trace) {}
    void GetWeather() override { m_trace << QStringLiteral("GetWeather"); }
    void GetCSVData(int slot) override { m_trace << QStringLiteral("GetCSVData %1").arg(slot); }
    void DoCSVMap(int) override {}
    void MapCSVFiles(const QString &d) override { m_trace << QStringLiteral("MapCSVFiles ") + d; }
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
    void AverageSiteData() override {}
    void UploadWU() override {}

private:
    QStringList &m_trace;
};

class TraceDatabase : public DatabaseServices
{
public:
    explicit TraceDatabase(QStringList &trace) : m_trace(trace) {}
    void Log_Temperature() override { m_trace << QStringLiteral("Log_Temperature"); }
    bool Log_Data(const QString &, const QString &, const QString &) override { return false; }
    void Log_Discrete(const QString &, qint32) override {}
    void Log_Thermocron(const QString &, const QDateTime &, qint32, const QStringList &) override {}
    QString NewTable(const QString &name, bool, bool) override { return name; }
    QString NewTablePrefixed(const QString &name, bool) override { return name; }
    void CreateTemperatureTable() override { m_trace << QStringLiteral("CreateTemperatureTable"); }

private:
    QStringList &m_trace;
};

// Answers the window's questions from a queue (no answer left: a failure).
class ScriptedPrompter : public SetupPrompter
{
public:
    QStringList messages;
    QStringList questions;
    QQueue<bool> answers;
    void message(const QString &text) override { messages << text; }
    bool askOkCancel(const QString &text) override
    {
        questions << text;
        if (answers.isEmpty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return false;
        }
        return answers.dequeue();
    }
};

// Picks a set colour (or cancels) and defines a custom colour.
class ScriptedChooser : public ColorChooser
{
public:
    std::optional<QColor> answer;
    QList<QColor> starts;
    QList<QColor> customSeen; // custom colour 0 as each call found it
    std::optional<QColor> defineCustom;
    std::optional<QColor> choose(const QColor &initial, std::array<QColor, 16> &custom) override
    {
        starts << initial;
        customSeen << custom[0];
        if (defineCustom)
            custom[0] = *defineCustom;
        return answer;
    }
};

// Sensor rows that only report what Update asked of them.
class TraceRows : public SensorRows
{
public:
    explicit TraceRows(QStringList &trace) : m_trace(trace) {}
    QStringList problems;
    QStringList codes = QStringList(98);
    void addControls(SetupForm &) override {}
    void load(SetupForm &) override { m_trace << QStringLiteral("rows.load"); }
    void logDebugLines(SetupForm &) override { m_trace << QStringLiteral("rows.debug"); }
    void normalizeFields(SetupForm &) override { m_trace << QStringLiteral("rows.normalize"); }
    QStringList check(SetupForm &) override
    {
        m_trace << QStringLiteral("rows.check");
        return problems;
    }
    QStringList phase2Problems; // what the second phase's check, run again, finds
    QStringList saveDatabaseEntries(SetupForm &) override
    {
        m_trace << QStringLiteral("rows.phase2");
        return phase2Problems;
    }
    void saveDevicesAndRenames(SetupForm &) override { m_trace << QStringLiteral("rows.phase3"); }
    QStringList rowDeviceCodes(const SetupForm &) const override { return codes; }
    void clearErrorCounts(SetupForm &) override { m_trace << QStringLiteral("rows.clearErrors"); }
    void setT05IDCaption(SetupForm &, int row, const QString &c) override
    {
        m_trace << QStringLiteral("rows.T05ID %1 %2").arg(row).arg(c);
    }

private:
    QStringList &m_trace;
};

class SetupTest : public ::testing::Test
{
protected:
    SetupTest();

    SetupSeams seams();
    // A new window on the context, loaded.
    SetupWindow &open();
    void setIni(const char *file, const char *section, const QString &key, const QString &value)
    {
        host.setIni(QLatin1String(file), QLatin1String(section), key, value);
    }
    void setTemp(const QString &key, const QString &value) { setIni("Vorlanta.ini", "Temperature", key, value); }
    QString temp(const QString &key) const
    {
        return host.ini(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), key);
    }
    // The value of the first write of a key since savedIni was last cleared.
    QString firstSaved(const QString &file, const QString &section, const QString &key) const;
    QString savedTemp(const char *key) const
    {
        return firstSaved(QStringLiteral("Vorlanta.ini"), QStringLiteral("Temperature"), QLatin1String(key));
    }
    // Host log lines with the source "Vorlanta" since the test began.
    QStringList logLines() const;

    QStringList trace;
    QTemporaryDir root;
    FakeHost host{root.path()};
    TraceBoards boards{trace};
    TraceWeather weather{trace};
    TraceDatabase database{trace};
    QuietPlugin plugin;
    TraceBus bus{trace};
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    std::shared_ptr<TraceRows> rows = std::make_shared<TraceRows>(trace);
    std::shared_ptr<SensorRows> realRows; // used in place of `rows` when set
    QStringList renames;
    int pumps = 0;
    std::function<void()> duringPump;
    std::array<QColor, 16> custom;
    PluginContext ctx;
    std::unique_ptr<SetupWindow> window;
};
