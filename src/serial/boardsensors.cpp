/*
 * Each line of the board's sensor list is split into fields and matched with the sensor table;
 * with firmware 5 it also registers channels and sends host states back to the board. One ListLine
 * carries the work along: moduleRole claims a module number and turns the role into a type letter,
 * lookUp finds the slot where later searches begin, fiveFields or fourFields registers channels,
 * and resendOutputs reads their devices. The order matters, because the module counters in
 * ctx.serial outlive the line and resendOutputs expects its module to be counted already.
 */
#include "serial/boardsensors.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/vbconvert.h"
#include "core/sensortypes.h"
#include "serial/boardregistration.h"
#include "core/services/serialservices.h"
#include "serial/temp05common.h"
#include "settings/sensormapformat.h"
#include "settings/settingskeys.h"

namespace {

constexpr int kFirstModuleChannel = 40;
constexpr int kSerialLength = 16;

// Letters of the second channel of a two-channel sensor (rain rate,
// reserved, water flow rate, baro trend, lightning rate, wind gust): the
// sensor's first channel has a slot of its own.
bool isSecondChannelLetter(const QString &letter)
{
    // The size test keeps an empty letter out: contains() finds an empty string in any text, so a
    // key made of the serial alone would pass as a second channel.
    static const QString letters = QStringLiteral("EFCK9G");
    return letter.size() == 1 && letters.contains(letter);
}

// The roles of a DS2408 module as the board lists them.
struct ModuleRole
{
    const char *role;
    const char *letter;           // the role's type letter in the sensor key
    qint16 SerialState::*counter; // modules of this role seen so far
    int channels;
    int type;
};

constexpr ModuleRole kRoles[] = {
    {"O", "Y", &SerialState::RelayModuleCount, 4, 12},
    {"L", "_", &SerialState::LedModuleCount, 8, 10},
    {"I", "S", &SerialState::InputModuleCount, 4, 11},
};

struct ListLine
{
    QStringList f;         // fields, f[0] is field 1
    int n = 0;             // the sensor's first slot that is no second channel
    bool found = false;
    const ModuleRole *role = nullptr;
    int firstChannel = 0;
    int span = 0;
    int type = 0;
};

QString key(const PluginContext &ctx, int slot) { return ctx.sensors.SensorList.SerialNumber[slot]; }

// The board's list number becomes the prefix of every slot of the serial.
void lookUp(PluginContext &ctx, ListLine &l)
{
    SensorTable &t = ctx.sensors.SensorList;
    const QString &serial = l.f[1];
    QString letter;
    for (int i = 0; i < t.ubound(); ++i) {
        if (t.SerialNumber[i].left(kSerialLength) != serial)
            continue;
        // Only the part before the colon is replaced: list number 03 turns "00:45" into "03:45",
        // and an entry without a colon becomes "03:0".
        if (IsBoardNumber(l.f[0])) {
            const QString &old = t.SensorT05ID[i];
            const qsizetype colon = old.indexOf(QLatin1Char(':'));
            t.SensorT05ID[i] = TwoDigits(l.f[0]) + (colon < 0 ? QStringLiteral(":0") : old.mid(colon));
        }
        // The serial's first slot is taken, then given up for a later one while it holds a second
        // channel. With letter E in slot 3 and T in slot 4, n moves from 3 to 4 and stays there.
        if (!l.found || (isSecondChannelLetter(letter) && t.SerialNumber[i].size() > kSerialLength)) {
            l.n = i;
            letter = t.SerialNumber[i].mid(kSerialLength, 1);
            l.found = true;
        }
    }
    // Firmware 4 makes up identities: only the family code can match.
    if (!ctx.settings.Temp05Version5 && !l.found) {
        // Only found is set here. n stays 0, and ProcessDISCommand returns for this firmware
        // before n is used.
        for (int i = 0; i < t.ubound() && !l.found; ++i)
            l.found = t.SerialNumber[i].size() > 15 && t.SerialNumber[i].mid(14, 2) == serial.right(2);
    }
}

int findSlot(const PluginContext &ctx, int from, const QStringList &keys)
{
    const SensorTable &t = ctx.sensors.SensorList;
    for (int j = from; j < t.ubound(); ++j)
        if (keys.contains(t.SerialNumber[j]))
            return j;
    return -1;
}

// The inversion flag of a switch comes from the first part of its Calc
// ("1:..." inverts); all channels of one module share the list number's flag.
void setInversion(PluginContext &ctx, const ListLine &l, int slot)
{
    // A Calc without a colon gives a single part and clears the flag, even when that part is "1".
    const QStringList calc = ctx.sensors.SensorList.SensorCalc[slot].split(QLatin1Char(':'));
    ctx.sensors.Temp05Invert[size_t(BoardSensorIndex(l.f[0]))] =
        calc.size() >= 2 && calc[0] == QLatin1String("1");
}

void channelSteps(PluginContext &ctx, const ListLine &l, int ch, int type, const QStringList &keys)
{
    // Registration comes before the search because it may add the slot. It registers nothing while
    // the setup window is open or the database is not ready, so the search can fail for a new
    // channel.
    RecordTemp05Info(ctx, l.f[1], QString::number(ch + kFirstModuleChannel), type, QString());
    const int j = findSlot(ctx, l.n, keys);
    if (j < 0) {
        LogMessage(ctx, kLogSource, QStringLiteral("Unable to add DS2408 ") + l.f[1] + QStringLiteral(" Channel ")
                                     + QString::number(ch) + QStringLiteral(" to list of devices"));
        return;
    }
    setInversion(ctx, l, j);
}

// The key of a DS2408 channel ends in the last digit of its board number. As the numbers start at
// 40, a multiple of ten, the channel gives the same digit: channel 12 is board number 52, and both
// end in 2.
QString lastDigit(int ch) { return QString::number(ch).right(1); }

void moduleRole(PluginContext &ctx, ListLine &l)
{
    if (l.f[2] != QLatin1String("DS2408") || l.f.size() < 5)
        return;
    for (const ModuleRole &r : kRoles) {
        if (l.f[4] == QLatin1String(r.role)) {
            l.role = &r;
            // fiveFields compares this field with the letter in the sensor key, so role O has to
            // become Y before that.
            l.f[4] = QString::fromLatin1(r.letter);
            qint16 &count = ctx.serial.*r.counter;
            // The modules counted so far give the first channel: a second LED module finds 1 and
            // gets channels 8 to 15, a third relay module finds 2 and gets 8 to 11.
            l.firstChannel = count * r.channels;
            l.span = r.channels - 1;
            l.type = r.type;
            ++count;
            return;
        }
    }
}

void fiveFields(PluginContext &ctx, ListLine &l)
{
    const QString &serial = l.f[1];
    if (l.f[4].toUpper() == QLatin1String("L") && l.f[2] == QLatin1String("DS2423")
        && ctx.hs->GetIniSetting(QString::fromLatin1(sensormap::DevicesSection), serial + QLatin1Char('L'), QString(),
                                 QString::fromLatin1(settingskeys::ProductIni))
               .isEmpty())
        l.f[4] = QStringLiteral("N"); // a water meter unless registered as lightning
    bool found = false;
    for (int j = l.n; j < ctx.sensors.SensorList.ubound() && !found; ++j) {
        // Seventeen characters cover the serial and the type letter. The channel digit of a DS2408
        // key is ignored, so one registered channel is enough for the module to be known.
        found = key(ctx, j).left(17) == serial + l.f[4];
        LogDebug(ctx, QStringLiteral("Find Serial ") + key(ctx, j) + QLatin1Char(',') + serial + l.f[4]
                       + QStringLiteral(", Found=") + BoolText(found));
    }
    if (!found)
        LogMessage(ctx, kLogSource, QStringLiteral("Sensor ") + serial + QStringLiteral(" is known to Temp05 as type ")
                                     + l.f[2] + QLatin1Char(' ') + l.f[4] + QStringLiteral(" but not known by Vorlanta"));
    if (l.f[2] != QLatin1String("DS2408"))
        return;
    LogDebug(ctx, QStringLiteral("1WIO Relay Modules = ") + QString::number(ctx.serial.RelayModuleCount)
                   + QStringLiteral(", Input Modules = ") + QString::number(ctx.serial.InputModuleCount)
                   + QStringLiteral(", LED Modules = ") + QString::number(ctx.serial.LedModuleCount));
    // The end is inclusive because span is one less than the channel count: a second relay module
    // has firstChannel 4 and span 3 and registers channels 4 to 7.
    for (int ch = l.firstChannel; ch <= l.firstChannel + l.span; ++ch)
        channelSteps(ctx, l, ch, l.type, {serial + sensortypes::TypeLetter(l.type) + lastDigit(ch)});
}

void fourFields(PluginContext &ctx, ListLine &l)
{
    const QString &serial = l.f[1];
    if (l.found && key(ctx, l.n) == serial)
        return;
    if (l.f[2] == QLatin1String("DS2405")) {
        RecordTemp05Info(ctx, serial, TwoDigits(l.f[0]), SwitchOrRelayType(ctx, serial), QString());
        const int j = findSlot(ctx, l.n, {serial + QLatin1Char('S'), serial + QLatin1Char('Y')});
        if (j < 0) {
            LogMessage(ctx, kLogSource,
                       QStringLiteral("Unable to add switch ") + serial + QStringLiteral(" to list of devices"));
            return;
        }
        setInversion(ctx, l, j);
        // A switch starts off; a relay keeps its state.
        if (key(ctx, j).endsWith(QLatin1Char('S')) && ctx.services.serial)
            ctx.services.serial->SendOFACommand(l.f[0]);
    } else if (l.f[2] == QLatin1String("DS2408")) {
        // Without a role field the line does not tell what the module drives, so all eight
        // channels are registered as board numbers 40 to 47, each with the type its own [Devices]
        // entry gives.
        for (int ch = 0; ch <= 7; ++ch) {
            const QString d = QString::number(ch);
            channelSteps(ctx, l, ch, ChannelSwitchOrRelayType(ctx, serial, ch),
                         {serial + QLatin1Char('S') + d, serial + QLatin1Char('Y') + d, serial + QLatin1Char('_') + d});
        }
    } else if (l.found && !(l.f[2] == QLatin1String("DS2450") && key(ctx, l.n).endsWith(QLatin1Char('D')))) {
        LogMessage(ctx, kLogSource, QStringLiteral("Sensor ") + serial + QStringLiteral(" is reported as Temperature sensor ")
                                     + l.f[2] + QStringLiteral(" but known by Vorlanta as type ")
                                     + key(ctx, l.n).right(1));
    }
}

// The board's relays and LEDs take the states of their host devices. The
// board numbers them 1, 2, ... across its modules; the plug-in keeps them
// at board numbers 40 and up.
void resendOutputs(PluginContext &ctx, const ListLine &l)
{
    if (!l.role || l.role->type == 11 || !ctx.services.serial)
        return;
    // moduleRole has already counted this module, so its own number, from zero, is one less.
    const int module = (ctx.serial.*(l.role->counter)) - 1;
    const QString command = l.role->type == 12 ? QStringLiteral("RLY") : QStringLiteral("LED");
    for (int i = 0; i < l.role->channels; ++i) {
        // For the first LED of the second module this is 8: the device is looked up under board
        // number 48 and the command starts with LED09.
        const int output = module * l.role->channels + i;
        const QString dc = Temp05Device(ctx, QString::number(output + kFirstModuleChannel), l.role->type);
        if (hsDeviceExists(ctx, dc) < 0)
            continue;
        const QString state = ctx.hs->isOn(dc) ? QStringLiteral(" ON") : QStringLiteral(" OFF");
        ctx.services.serial->TemperatureSend(command + TwoDigits(QString::number(output + 1)) + QChar(1) + QChar(0)
                                             + state + QChar(0));
    }
}

} // namespace

QStringList SensorListFields(const QString &line)
{
    QString text = line;
    text.remove(QStringLiteral(" P"));
    text.remove(QStringLiteral(" M"));
    return text.split(QLatin1Char(' '));
}

void ProcessDISCommand(PluginContext &ctx, const QString &line)
{
    try {
        ListLine l;
        l.f = SensorListFields(line);
        // This guards the indexing of the first four fields in the steps below; a line that fails
        // it changes no state.
        if (l.f.size() < 4 || l.f[1].size() != kSerialLength)
            return;
        ctx.serial.Temp05QuietInterval = 4000;
        ctx.serial.DISPending = false;
        moduleRole(ctx, l);
        lookUp(ctx, l);
        if (!l.found)
            LogMessage(ctx, kLogSource, QStringLiteral("Sensor ") + line
                                         + QStringLiteral(" reported by Temp05 has not yet been recorded by Vorlanta"));
        if (!ctx.settings.Temp05Version5)
            return;
        if (l.f.size() >= 5)
            fiveFields(ctx, l);
        else
            fourFields(ctx, l);
        // Runs after registration, which points the board channels at their devices; before it a
        // new channel would have no device to read.
        resendOutputs(ctx, l);
    } catch (const std::exception &e) {
        // A failure in the host or in registration ends this line only, but the module count
        // raised for it stays raised.
        LogMessage(ctx, kLogSource, QStringLiteral("Process DIS Command:"), e);
    }
}
