#pragma once
// The Thermochron mission window, opened from a sensor row of the setup
// window (which first sets ctx.setup.MissionSensorKey, MissionDeviceCode and
// MissionRow) and shown without waiting for it.
//
// Loading fills the controls from the sensor's mission profile. "Initialize
// Mission" and "Dump Mission" leave a request for that logger, which its
// reader carries out at the next bus cycle, and close the window. However
// the window is closed, it first saves the profile as typed into the
// sensor's [Devices] entry and shows it in the setup window's T05ID label
// of the row; the ranges are applied only when a mission starts.

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct PluginContext;

class MissionControl : public QDialog
{
    Q_OBJECT
public:
    // Builds the window and loads the profile; a failed load is logged
    // ("Mission Load:") and leaves the window open with what it filled in.
    explicit MissionControl(PluginContext &ctx, QWidget *parent = nullptr);
    ~MissionControl() override;

    // True when the load ran to its end and asks to be brought to the front.
    bool wantsFront() const { return m_toFront; }

    QLineEdit *SampleInterval = nullptr;
    QLineEdit *StartDelay = nullptr;
    QCheckBox *SynchronizeTime = nullptr;
    QCheckBox *EnableRollover = nullptr;
    QLineEdit *LowTempAlarm = nullptr;
    QLineEdit *HighTempAlarm = nullptr;
    QCheckBox *EnableClockAlarm = nullptr;
    QLineEdit *AlarmDay = nullptr;
    QLineEdit *AlarmHour = nullptr;
    QLineEdit *AlarmMinute = nullptr;
    QLineEdit *AlarmSecond = nullptr;
    std::array<QRadioButton *, 5> Option1{}; // clock alarm frequency
    QLabel *SensorAddress = nullptr;
    QPushButton *InitMission = nullptr;
    QPushButton *DumpMission = nullptr;

public slots:
    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    QLayout *buildMissionFields();
    QWidget *buildClockAlarm();
    void load();
    void fillFromProfile(const QStringList &fields);
    void clampShownValues();
    void unload();
    QString profileValue() const;
    void request(QString &slot);

    PluginContext &m_ctx;
    bool m_toFront = false;
    bool m_unloaded = false;
};

// Opens the window for the row the setup window chose and returns at once.
// The window deletes itself when closed.
MissionControl *ShowMissionControl(PluginContext &ctx, QWidget *parent = nullptr);
