#include "serial/temp05protocol.h"

#include "core/commandtimerform.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/textutil.h"
#include "core/vbconvert.h"
#include "core/services/databaseservices.h"
#include "sensors/calibration.h"
#include "sensors/errorcounters.h"
#include "sensors/readings.h"
#include "sensors/statusstrings.h"
#include "serial/boardregistration.h"
#include "serial/boardsensors.h"
#include "serial/linefaults.h"
#include "serial/relaystatus.h"
#include "core/services/serialservices.h"
#include "serial/temp05common.h"
#include "serial/temp05readings.h"
#include "serial/temp05v4.h"
#include "core/services/weatherservices.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kSwitch = 11;
constexpr int kFirstModuleChannel = 40;

void registerTemperature(PluginContext &ctx, const Temp05V5Line &f)
{
    if (!ctx.sensors.SensorDiscovery)
        return;
    if (IsBoardNumber(f.number))
        RecordTemp05Info(ctx, f.serial, f.number, 0,
                         ctx.settings.TemperatureHouse + NumberText(CDbl(f.number.trimmed())));
    else
        // Its device cannot be found either: the line fails whole, logged
        // (short, escaped, counted) as a garbled line.
        throw VbError(VbError::TypeMismatch, QStringLiteral("Sensor ID is not numeric"));
}

// The board's "impossible" power-on reading of a DS18x20.
bool impossibleReading(bool inC, const QString &n)
{
    const double limit = inC ? 85 : 185;
    const double v = CDbl(n);
    return v >= limit && v <= limit + 1;
}

void temperature(PluginContext &ctx, const Temp05V5Line &f, const QString &)
{
    if (f.number == QLatin1String("01"))
        Temp05BoardCycle(ctx);
    registerTemperature(ctx, f);
    const QString dc = Temp05Device(ctx, f.number, 0);
    LogDebug(ctx, QStringLiteral("V5 Temp05 Temp Sensor ") + f.number + QLatin1Char('/') + f.serial
                   + QStringLiteral(" Record Status = ") + BoolText(ctx.sensors.SensorDiscovery) + QLatin1Char('/')
                   + BoolText(ctx.sensors.DiscoveryRunSeen) + QStringLiteral(", DeviceCode=") + dc);
    // A line without a number ("Temp #02 = ") brought no reading: never a 0.
    if (std::none_of(f.value.cbegin(), f.value.cend(), [](QChar c) { return c.isDigit(); })) {
        NoteFailedReading(ctx, dc);
        return;
    }
    const bool inC = f.value.endsWith(QLatin1Char('C'));
    QString n = MakeNumber(ctx, f.value);
    QString text = n;
    // The board wraps readings below -50 (its integer part) by -226.
    if (std::floor(CDbl(n)) < -50)
        text = NumberText(float(CSng(n) + 226.0f));
    if (impossibleReading(inC, n)) {
        // The sensor's power-on value, not a temperature: the device keeps
        // what it shows and the reading counts as failed, never as 0.
        CountTemp05Error(ctx, f.serial, QStringLiteral("85 degree C reading"));
        NoteFailedReading(ctx, dc);
        return;
    }
    if (ctx.settings.metricTemp && !inC)
        text = NumberText((double(CSng(MakeNumber(ctx, text))) - 32) / 1.8);
    else if (inC && !ctx.settings.metricTemp)
        text = NumberText(double(CSng(MakeNumber(ctx, text))) * 1.8 + 32);
    if (ctx.sensors.CalibrationTable.CalibrationCount > 0)
        text = RequireText(Calibrate(ctx, dc, text, 0));
    n = MakeNumber(ctx, text);
    text = NumberText(RoundHalfEven(CDbl(n), ctx.settings.SignificantDigits));
    if (ctx.settings.UseHTML)
        text = RequireText(FormatHTML(ctx, 0, text));
    Temp05DeviceUpdate(ctx, dc, text, n);
}

void humidity(PluginContext &ctx, const Temp05V5Line &f, const QString &)
{
    const QString dc = Temp05Device(ctx, f.number, 6);
    RegisterBoardChannel(ctx, f, 6, dc);
    if (f.value.startsWith(QLatin1String("35")) && !ctx.settings.IncludeHumidity35)
        return; // the sensor's power-on reading
    QString text = RequireText(CalibrateHumidity(ctx, dc, f.value));
    const QString n = MakeNumber(ctx, text);
    text = ctx.settings.UseHTML ? RequireText(FormatHTML(ctx, 6, text)) : n;
    Temp05DeviceUpdate(ctx, dc, text, n);
}

void switchReading(PluginContext &ctx, const Temp05V5Line &f, const QString &)
{
    QString dc = Temp05Device(ctx, f.number, kSwitch);
    if (ctx.sensors.SensorDiscovery) {
        RecordTemp05Info(ctx, f.serial, f.number, kSwitch, dc);
        dc = Temp05Device(ctx, f.number, kSwitch);
    }
    LogDebug(ctx, QStringLiteral("Temp08 Switch ") + f.number + QStringLiteral(", Device=") + dc
                   + QStringLiteral(", Value=") + f.value);
    if (dc.isEmpty())
        return;
    LogDebug(ctx, QStringLiteral("Temp08 Switch HS Status=") + QString::number(ctx.hs->DeviceStatus(dc)));
    const int n = BoardSensorIndex(f.number);
    const bool on = f.value.contains(QLatin1String("on"), Qt::CaseInsensitive);
    const int state = on != ctx.sensors.Temp05Invert[size_t(n)] ? 1 : 0;
    NoteReading(ctx, dc);
    ctx.hs->SetDeviceString(dc, f.value.trimmed().toUpper());
    const int status = 3 - state;
    const QString &table = ctx.sensors.Temp05DiscreteTable[size_t(n)];
    if (status != ctx.hs->DeviceStatus(dc)) {
        // Every line's row is written below, this change's too.
        if (!table.isEmpty() && ctx.services.database)
            NoteOwnStatusChange(ctx, dc, status);
        ctx.hs->setdevicestatus(dc, status);
        ctx.hs->SetDeviceLastChange(dc, ctx.now());
    }
    if (ctx.services.database)
        ctx.services.database->Log_Discrete(table, state);
}

void relayStatus(PluginContext &ctx, const Temp05V5Line &f, const QString &)
{
    DoTemp05Relay(ctx, f.value);
}

// A relay or LED command was carried out: the next queued command may go.
void acknowledgement(PluginContext &ctx, const Temp05V5Line &, const QString &)
{
    // Not recent board traffic for the send queue's busy check.
    ctx.serial.Temp05LastReceived = ctx.now().addSecs(-60 * 60);
    ctx.serial.AckNeeded = false;
    if (ctx.core.CommAndTimer)
        ctx.core.CommAndTimer->Temp05SendTimer.setEnabled(false);
    if (ctx.services.serial)
        ctx.services.serial->DoSendQueue();
}

void setInput(PluginContext &ctx, const QString &dc, int status)
{
    const bool on = status == 2;
    const LoggedSensorTable &t = ctx.sensors.LoggedSensorList;
    qsizetype row = -1;
    for (qsizetype k = 0; k < t.SensorDeviceCode.size() && row < 0; ++k)
        if (t.SensorDeviceCode[k].toUpper() == dc)
            row = k;
    // The change's row is written here; the host's report of the new
    // status must not write a second one.
    if (row >= 0 && ctx.services.database && ctx.hs->DeviceStatus(dc) != status)
        NoteOwnStatusChange(ctx, dc, status);
    ctx.hs->setdevicestatus(dc, status);
    ctx.hs->SetDeviceValue(dc, on ? 1 : 0);
    ctx.hs->SetDeviceLastChange(dc, ctx.now());
    if (row >= 0 && ctx.services.database)
        ctx.services.database->Log_Discrete(t.SensorDatabaseField[row], on ? 1 : 0);
}

// The four inputs of DS2408 input module <number> (1..15), kept at board
// numbers 40 + 4 (number - 1) + i.
void inputModule(PluginContext &ctx, const Temp05V5Line &f, const QString &)
{
    const QStringList parts = f.value.split(QLatin1Char(','));
    if (parts.size() < 4)
        throw VbError(VbError::SubscriptOutOfRange, QStringLiteral("1WIO value with fewer than four inputs"));
    const double module = CDbl(f.number.trimmed());
    for (int i = 0; i < 4; ++i) {
        const double idx = RoundHalfEven(kFirstModuleChannel + (module - 1) * 4 + i, 0);
        const QString dc = Temp05Device(ctx, NumberText(idx), kSwitch).toUpper();
        const int st = ctx.hs->DeviceStatus(dc);
        LogDebug(ctx, QStringLiteral("1WIO HS ") + dc + QLatin1Char('=') + QString::number(st)
                       + QStringLiteral(", Raw value=") + f.value);
        QString part = parts[i];
        if (ctx.sensors.Temp05Invert[size_t(BoardSensorIndex(f.number))])
            part = part == QLatin1String("Off") ? QStringLiteral("On") : QStringLiteral("Off");
        // A channel without device has nothing to show.
        if (dc.isEmpty())
            continue;
        NoteReading(ctx, dc);
        if (part == QLatin1String("Off") && st != 3)
            setInput(ctx, dc, 3);
        else if (part == QLatin1String("On") && st != 2)
            setInput(ctx, dc, 2);
    }
}

using KindHandler = void (*)(PluginContext &, const Temp05V5Line &, const QString &);

template <void (*Handler)(PluginContext &, const Temp05V5Line &)>
void reading(PluginContext &ctx, const Temp05V5Line &f, const QString &)
{
    Handler(ctx, f);
}

struct KindEntry
{
    const char *kind;
    KindHandler handler;
};

constexpr KindEntry kKinds[] = {
    {"Temp", temperature},
    {"Wind Dirn", reading<Temp05WindDirection>},
    {"Wind Speed", reading<Temp05WindSpeed>},
    {"Rain", reading<Temp05Rain>},
    {"Barometer", reading<Temp05Barometer>},
    {"Voltage", reading<Temp05Voltage>},
    {"Lightning", reading<Temp05Lightning>},
    {"Humidity", humidity},
    {"Switch", switchReading},
    {"Relay status", relayStatus},
    {"Relay", acknowledgement},
    {"LED", acknowledgement},
    {"1WIO", inputModule},
    // The board's manual names the input module's line so.
    {"1WIO Status", inputModule},
};

// Registrations of a bad reading: the channel is still made known, nothing
// is shown. Board "1" stands for the weather station's fixed devices.
struct BadRegistration
{
    const char *kind;
    int type;
    bool station; // device of (1, type), else device of (number, type)
};

constexpr BadRegistration kBadRegistrations[] = {
    {"Wind Dirn", 1, true}, {"Wind Speed", 2, true}, {"Wind Speed", 3, true}, {"Humidity", 6, false},
    {"Rain", 4, true},      {"Barometer", 8, false}, {"Barometer", 9, false}, {"Switch", 11, false},
};

// The devices a failed reading of this kind would have shown.
void noteFailedKind(PluginContext &ctx, const Temp05V5Line &f)
{
    if (f.kind == QLatin1String("Temp"))
        NoteFailedReading(ctx, Temp05Device(ctx, f.number, 0));
    for (const BadRegistration &r : kBadRegistrations)
        if (f.kind == QLatin1String(r.kind) && r.type != 11)
            NoteFailedReading(ctx, Temp05Device(ctx, r.station ? QStringLiteral("1") : f.number, r.type));
}

void registerBadReading(PluginContext &ctx, const Temp05V5Line &f)
{
    if (!ctx.sensors.SensorDiscovery)
        return;
    if (f.kind == QLatin1String("Temp")) {
        registerTemperature(ctx, f);
    } else if (f.kind == QLatin1String("Voltage")) {
        if (ctx.core.HostVersionNumber >= 16100) {
            RegisterBoardChannel(ctx, f, 20, Temp05Device(ctx, f.number, 20));
            RegisterBoardChannel(ctx, f, 21, Temp05Device(ctx, f.number, 21));
        }
    } else if (f.kind == QLatin1String("Lightning")) {
        const bool hasL = !ctx.hs->GetIniSetting(QStringLiteral("Devices"), f.serial + QLatin1Char('L'), QString(),
                                                 QStringLiteral("Vorlanta.ini"))
                               .isEmpty();
        const int type = hasL ? 33 : 29;
        RegisterBoardChannel(ctx, f, type, Temp05Device(ctx, f.number, type));
    }
    for (const BadRegistration &r : kBadRegistrations)
        if (f.kind == QLatin1String(r.kind))
            RegisterBoardChannel(ctx, f, r.type,
                                 Temp05Device(ctx, r.station ? QStringLiteral("1") : f.number, r.type));
}

void controlLine(PluginContext &ctx, const QString &line)
{
    if (line.left(5).toUpper() != QLatin1String("TEMP0")) {
        ProcessDISCommand(ctx, line);
        return;
    }
    ctx.hs->SaveIniSetting(QStringLiteral("Temperature"), QStringLiteral("Temp05Version"),
                           QLatin1Char('"') + line + QLatin1Char('"'), QStringLiteral("Vorlanta.ini"));
    const QString &version = ctx.settings.Version_Id;
    if (!version.isEmpty()) {
        ctx.hs->setdevicestatus(version, 2);
        ctx.hs->SetDeviceString(version, line);
        ctx.hs->SetDeviceLastChange(version, ctx.now());
    }
    if (line.mid(5, 1) == QLatin1String("8")) {
        ctx.serial.Temp08 = true;
        if (ctx.services.serial)
            ctx.services.serial->reloadEchoWindow();
    }
}

void kindLine(PluginContext &ctx, const Temp05V5Line &f, const QString &line)
{
    for (const KindEntry &k : kKinds) {
        if (f.kind == QLatin1String(k.kind)) {
            k.handler(ctx, f, line);
            return;
        }
    }
    if (line.startsWith(QLatin1String("TEMP05")))
        Temp05DeviceUpdate(ctx, ctx.settings.Version_Id, line, QStringLiteral("0"));
}

} // namespace

Temp05V5Line ParseTemp05V5Line(const QString &line, const QString &decimalCharacter)
{
    Temp05V5Line f;
    qsizetype p = line.indexOf(QLatin1Char('['));
    if (p < 0) {
        p = line.indexOf(QLatin1Char('='));
    } else {
        const qsizetype close = line.indexOf(QLatin1Char(']'), p);
        if (close >= 0)
            f.serial = line.mid(p + 1, close - p - 1);
    }
    if (p < 0)
        p = 0;
    const qsizetype e = line.indexOf(QLatin1Char('='), p);
    if (e >= 0) {
        QString value = line.mid(e + 1);
        f.questionMarks = value.contains(QLatin1Char('?'));
        value.remove(QStringLiteral("???"));
        value.replace(QLatin1Char('.'), decimalCharacter);
        f.value = value.trimmed();
    }
    const qsizetype h = line.indexOf(QLatin1Char('#'));
    qsizetype k = p;
    if (h < 0) {
        f.number = QStringLiteral("01");
    } else {
        k = h;
        f.number = line.mid(h + 1, 2);
    }
    // k is the kind's length: nothing before the marker makes a control line.
    f.control = k < 1;
    if (!f.control)
        f.kind = line.left(k).trimmed();
    return f;
}

bool Temp05OwnLine(const QString &received)
{
    QString line = received.trimmed();
    // A firmware 4 line ends in its prompt.
    if (line.endsWith(QLatin1Char('>')))
        line = line.chopped(1).trimmed();
    if (line.isEmpty())
        return false;
    if (line.left(5).toUpper() == QLatin1String("TEMP0") || line.startsWith(QLatin1String("Reading")))
        return true;
    const Temp05V5Line f = ParseTemp05V5Line(line, QStringLiteral("."));
    if (!f.control)
        for (const KindEntry &k : kKinds)
            if (f.kind == QLatin1String(k.kind))
                return true;
    const Temp05V4Kinds v4 = ClassifyTemp05V4Line(line);
    return line.contains(QLatin1Char('='))
           && (v4.temperature || v4.humidity1 || v4.numberedHumidity || v4.relay || v4.weather);
}

bool Temp05OwnLineIn(const QByteArray &received)
{
    const QList<QByteArray> lines = received.split('\n');
    // The last piece has no line feed yet: not a whole line.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (Temp05OwnLine(QString::fromLatin1(lines.at(i))))
            return true;
    return false;
}

void TemperatureReceiveVersion5(PluginContext &ctx, const QString &line)
{
    try {
        if (line.size() > 7) {
            ctx.serial.Temp05LastReceived = ctx.now();
            if (line.startsWith(QLatin1String("Reading")))
                ctx.serial.Temp05LastCycle = ctx.now();
        }
        // "Reading Sensors..." comes before each cycle's readings, whatever
        // their order, and the board's prompt after them: a cycle ended by
        // its prompt is whole, even when the port goes before the board is
        // quiet long enough (a loose plug) and a line it sends only at times
        // is missing from it.
        if (line.startsWith(QLatin1String("Reading")))
            Temp05CycleStart(ctx);
        else if (line.trimmed() == QLatin1String(">") && BoardCycleReachedFirst(ctx, Temp05Cycles))
            Temp05CycleEnd(ctx, CycleEnd::Whole);
        const Temp05V5Line f = ParseTemp05V5Line(line, ctx.settings.decimalCharacter);
        if (f.questionMarks)
            CountTemp05Error(ctx, f.serial, QStringLiteral("??? Response"));
        if (f.control) {
            controlLine(ctx, line);
            return;
        }
        ++ctx.sensors.TransactionCount;
        // A failed reading ("???") has no value: it is counted above and
        // never shown; the device keeps its last value, which the periodic
        // row stores only while usePreviousOnBadReadings lets a good reading
        // of this run stand for it (sensors/readings.h). Its channel is
        // still made known.
        if (f.questionMarks) {
            // Sensor 1's line still marks the new cycle: the row of the
            // last one is due all the same.
            if (f.kind == QLatin1String("Temp") && f.number == QLatin1String("01"))
                Temp05BoardCycle(ctx);
            registerBadReading(ctx, f);
            noteFailedKind(ctx, f);
        }
        else
            kindLine(ctx, f, line);
        Temp05LineRead(ctx);
    } catch (const std::exception &e) {
        Temp05LineFailed(ctx, QStringLiteral(" TemperatureReceiveVersion5"), line, e);
    }
}
