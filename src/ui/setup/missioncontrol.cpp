/*
 * Builds a dialog for one sensor's logger profile, fills it from the stored profile and writes the
 * typed values back on closing. buildControls gives the inputs their defaults, which stay in place
 * when load finds too short a profile. Every way of closing leads to unload, which builds the
 * entry once with profileValue, saves it and hands its middle part on as a caption.
 * fillFromProfile and profileValue must agree on the order of the twelve fields. Sensor key,
 * device code and row are read from ctx.setup when needed, not copied into the window.
 */
#include "ui/setup/missioncontrol.h"

#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/valueclasses.h"
#include "sensors/thermochron.h"
#include "core/services/setupservices.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLineEdit *textBox(QWidget *parent, const QString &name, const QString &text)
{
    auto *box = new QLineEdit(text, parent);
    box->setObjectName(name);
    return box;
}

QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

// The clamp works on doubles before the conversion to int, so an oversized number cannot overflow:
// with limits 1 and 255, a value of 300 gives "255" and 0 gives "1".
QString clampedText(const QString &text, int low, int high)
{
    return QString::number(int(std::clamp(MissionWholeNumber(text), double(low), double(high))));
}

// A typed text must not break the entry it is saved in: the separators of
// the [Devices] value and its quotes are left out.
QString fieldText(const QLineEdit *box)
{
    QString text = box->text();
    text.remove(QLatin1Char(',')).remove(QLatin1Char(';')).remove(QLatin1Char('"'));
    return text;
}

// fillFromProfile reads these flags back, taking any nonzero number as ticked.
QString flagText(const QCheckBox *box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

// The controls must exist before load writes through their pointers. Only a reference to ctx is
// kept, so ctx must outlive the window.
MissionControl::MissionControl(PluginContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setWindowTitle(QStringLiteral("InitMission"));
    buildControls();
    load();
}

MissionControl::~MissionControl() = default;

void MissionControl::buildControls()
{
    SensorAddress = new QLabel(this);
    SensorAddress->setObjectName(QStringLiteral("SensorAddress"));
    InitMission = new QPushButton(QStringLiteral("Initialize Mission"), this);
    InitMission->setObjectName(QStringLiteral("InitMission"));
    DumpMission = new QPushButton(QStringLiteral("Dump Mission"), this);
    DumpMission->setObjectName(QStringLiteral("DumpMission"));
    // The request string goes by reference, so request writes straight into ctx.sensors; the two
    // buttons differ only in the string they fill.
    connect(InitMission, &QPushButton::clicked, this, [this] { request(m_ctx.sensors.ThermochronStartRequest); });
    connect(DumpMission, &QPushButton::clicked, this, [this] { request(m_ctx.sensors.ThermochronDumpRequest); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(InitMission);
    buttons->addWidget(DumpMission);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SensorAddress);
    layout->addLayout(buildMissionFields());
    layout->addWidget(buildClockAlarm());
    layout->addLayout(buttons);
}

// The texts given here are what the user sees when no full profile is stored. The returned layout
// has no parent until buildControls adds it to the window's layout.
QLayout *MissionControl::buildMissionFields()
{
    SampleInterval = textBox(this, QStringLiteral("SampleInterval"), QStringLiteral("1"));
    StartDelay = textBox(this, QStringLiteral("StartDelay"), QStringLiteral("0"));
    SynchronizeTime = checkBox(this, QStringLiteral("SynchronizeTime"), QStringLiteral("Set Thermochron clock to system clock?"));
    EnableRollover = checkBox(this, QStringLiteral("EnableRollover"), QStringLiteral("Enable Rollover?"));
    LowTempAlarm = textBox(this, QStringLiteral("LowTempAlarm"), QStringLiteral("23"));
    HighTempAlarm = textBox(this, QStringLiteral("HighTempAlarm"), QStringLiteral("28"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Sampling Interval in minutes (1 to 255)?"), SampleInterval);
    form->addRow(QStringLiteral("Mission Start Delay"), StartDelay);
    form->addRow(SynchronizeTime);
    form->addRow(EnableRollover);
    form->addRow(QStringLiteral("Low Temp. Alarm"), LowTempAlarm);
    form->addRow(QStringLiteral("High Temp. Alarm"), HighTempAlarm);
    return form;
}

QWidget *MissionControl::buildClockAlarm()
{
    auto *frame = new QGroupBox(QStringLiteral("Clock Alarm Configuration"), this);
    EnableClockAlarm = checkBox(frame, QStringLiteral("EnableClockAlarm"), QStringLiteral("Enable Clock Alarm?"));
    auto *alarmOn = new QGroupBox(QStringLiteral("Alarm On"), frame);
    AlarmDay = textBox(alarmOn, QStringLiteral("AlarmDay"), QStringLiteral("1"));
    AlarmHour = textBox(alarmOn, QStringLiteral("AlarmHour"), QStringLiteral("0"));
    AlarmMinute = textBox(alarmOn, QStringLiteral("AlarmMinute"), QStringLiteral("0"));
    AlarmSecond = textBox(alarmOn, QStringLiteral("AlarmSecond"), QStringLiteral("0"));
    auto *alarmForm = new QFormLayout(alarmOn);
    alarmForm->addRow(QStringLiteral("Day of Week (1==Sunday)"), AlarmDay);
    alarmForm->addRow(QStringLiteral("Hour of Day (0 - 23)"), AlarmHour);
    alarmForm->addRow(QStringLiteral("Minute of Hour (0 - 59)"), AlarmMinute);
    alarmForm->addRow(QStringLiteral("Second of Minute (0 - 59)"), AlarmSecond);

    auto *frequency = new QGroupBox(QStringLiteral("Frequency"), frame);
    auto *frequencyLayout = new QVBoxLayout(frequency);
    const std::array<QString, 5> captions{QStringLiteral(" Every Second"), QStringLiteral("Every Minute"),
                                          QStringLiteral("Every Hour"), QStringLiteral(" Every Day"),
                                          QStringLiteral(" Every Week")};
    // The buttons share one parent, so Qt lets only one be checked at a time. The index is the
    // number saved as the frequency: "Every Hour" is 2.
    for (size_t i = 0; i < Option1.size(); ++i) {
        Option1[i] = new QRadioButton(captions[i], frequency);
        Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
        frequencyLayout->addWidget(Option1[i]);
    }
    Option1[0]->setChecked(true);

    auto *row = new QHBoxLayout;
    row->addWidget(alarmOn);
    row->addWidget(frequency);
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(EnableClockAlarm);
    layout->addLayout(row);
    return frame;
}

void MissionControl::load()
{
    // An exception anywhere in here ends the load but keeps the window usable with whatever was
    // already filled in.
    try {
        const QString &key = m_ctx.setup.MissionSensorKey;
        if (key.size() > 16)
            SensorAddress->setText(key.left(16));
        // A profile needs all twelve fields, since fillFromProfile indexes up to 11 without
        // checking; with fewer, the defaults stay and still pass through the clamp.
        const QStringList fields = MissionProfileFields(m_ctx, key);
        if (fields.size() >= 12)
            fillFromProfile(fields);
        // An alarm being set up is shown exactly as stored.
        if (EnableClockAlarm->isChecked())
            return;
        clampShownValues();
        // Reached only with the clock alarm off, so a window showing a stored alarm is not raised
        // by ShowMissionControl.
        m_toFront = true;
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("Mission Load:"), e);
    }
}

void MissionControl::fillFromProfile(const QStringList &fields)
{
    // This is the stored order of fields 0 to 7, not the order on screen: seconds come before
    // minutes and hours, and the start delay is last.
    const std::array<QLineEdit *, 8> boxes{SampleInterval, LowTempAlarm, HighTempAlarm, AlarmDay,
                                          AlarmSecond, AlarmMinute, AlarmHour, StartDelay};
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setText(fields[qsizetype(i)]);
    // The frequency (field 10) is not shown: the options open at "Every Second".
    EnableRollover->setChecked(MissionWholeNumber(fields[8]) != 0);
    SynchronizeTime->setChecked(MissionWholeNumber(fields[10]) != 0);
    EnableClockAlarm->setChecked(MissionWholeNumber(fields[11]) != 0);
}

void MissionControl::clampShownValues()
{
    SampleInterval->setText(clampedText(SampleInterval->text(), 1, 255));
    // Both limits are the same temperature, 85 °C being 185 °F, and -40 is equal on both scales,
    // so only the upper one depends on the unit.
    const int highest = m_ctx.settings.metricTemp ? 85 : 185;
    LowTempAlarm->setText(clampedText(LowTempAlarm->text(), -40, highest));
    HighTempAlarm->setText(clampedText(HighTempAlarm->text(), -40, highest));
    AlarmDay->setText(QStringLiteral("1"));
    AlarmHour->setText(QStringLiteral("0"));
    AlarmMinute->setText(QStringLiteral("0"));
    AlarmSecond->setText(QStringLiteral("0"));
}

void MissionControl::request(QString &slot)
{
    // The slot is filled before close, which saves the profile on its way out. Only the first 16
    // characters of the key are passed on.
    slot = m_ctx.setup.MissionSensorKey.left(16);
    close();
}

// With device code R20 and untouched defaults the result is "R20,1;23;28;1;0;0;0;0;0;0;0;0,,",
// quotes included. Commas part the entry and semicolons the profile, which is why fieldText strips
// both from typed text.
QString MissionControl::profileValue() const
{
    int frequency = 0;
    for (size_t i = 0; i < Option1.size(); ++i) {
        if (Option1[i]->isChecked()) {
            frequency = int(i);
            break;
        }
    }
    const QStringList fields{fieldText(SampleInterval), fieldText(LowTempAlarm), fieldText(HighTempAlarm),
                             fieldText(AlarmDay), fieldText(AlarmSecond), fieldText(AlarmMinute),
                             fieldText(AlarmHour), fieldText(StartDelay), flagText(EnableRollover),
                             QString::number(frequency), flagText(SynchronizeTime), flagText(EnableClockAlarm)};
    FastString value;
    value.Add(u'"');
    value.Add(m_ctx.setup.MissionDeviceCode);
    value.Add(u',');
    value.Add(fields.join(u';'));
    value.Add(QStringLiteral(",,\""));
    return value.value();
}

// Each step goes on after a failed one, so the profile is saved even when
// the setup window cannot show it.
void MissionControl::unload()
{
    // The flag is set before any work, so a close that passes through both closeEvent and done
    // saves once, and a failed save is not tried again.
    if (std::exchange(m_unloaded, true))
        return;
    const QString key = m_ctx.setup.MissionSensorKey;
    const QString value = profileValue();
    // Without a key there is no entry to write, but the caption below is still set.
    if (!key.isEmpty()) {
        try {
            m_ctx.hs->SaveIniSetting(QStringLiteral("Devices"), key, value, QStringLiteral("Vorlanta.ini"));
        } catch (const std::exception &e) {
            LogMessage(m_ctx, kLogSource, QStringLiteral("Mission Unload:"), e, 1);
        }
    }
    try {
        // Section 1 is the text between the first and second comma, that is the twelve profile
        // fields without device code and quotes.
        if (m_ctx.services.setup)
            m_ctx.services.setup->setT05IDCaption(m_ctx.setup.MissionRow, value.section(u',', 1, 1));
    } catch (const std::exception &e) {
        LogMessage(m_ctx, kLogSource, QStringLiteral("Mission Unload:"), e, 2);
    }
}

// Accepting, rejecting and Esc arrive here. The save comes first because QDialog::done hides the
// window and may lead to its deletion.
void MissionControl::done(int result)
{
    unload();
    QDialog::done(result);
}

// For a visible dialog the base handler calls reject and so done; saving here as well covers a
// dialog closed while hidden.
void MissionControl::closeEvent(QCloseEvent *event)
{
    unload();
    QDialog::closeEvent(event);
}

MissionControl *ShowMissionControl(PluginContext &ctx, QWidget *parent)
{
    auto *window = new MissionControl(ctx, parent);
    // The window may have no parent to delete it, so it must free itself; the returned pointer is
    // valid only until it closes.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    if (window->wantsFront()) {
        window->raise();
        window->activateWindow();
    }
    return window;
}
