#pragma once
// The enabling rules of the setup window: which controls are enabled or
// visible under the current choices, and the caption and width of
// UseDatabase. A pure function of its inputs; the states never change a
// value, so a greyed control is saved like any other.
//
// The pass first disables a fixed list, then turns controls on rule by
// rule; where two rules touch one control the later decides. Controls the
// rules do not name are never touched.

#include <QMap>
#include <QString>
#include <array>

class SetupForm;
struct PluginContext;

struct EnableInputs
{
    bool UseTemp05 = false;
    bool aUseQuasar = false;
    bool aUseCK1610 = false;
    bool UseDS9097 = false;
    std::array<bool, 3> UseCSV{};
    bool UseDatabase = false;
    bool UseSQL = false;
    bool UseForecast = false;
    bool Temp05Version5 = false;
    bool LocalHumidityDevice2Set = false;
    // Plug-in state as loaded, not the window's edits.
    bool baseCodeSet = false;
    bool statusDevicesExist = false;
    bool highWindSet = false;
    int windDirectionCount = 0; // SensorTypeCount(1)
    int rainTodayCount = 0;     // SensorTypeCount(4)
    int humidityCount = 0;      // SensorTypeCount(6)
    int barometerCount = 0;     // SensorTypeCount(8)
};

struct ControlStates
{
    QMap<QString, bool> enabled;
    QMap<QString, bool> visible;
    QString useDatabaseCaption;
    int useDatabaseWidth = 0;
};

inline constexpr char kUseDatabaseShort[] = "Transfer Mapped Virtual Devices to Database at Interval";
inline constexpr char kUseDatabaseLong[] =
    "Transfer Mapped Virtual Devices to Database upon receipt of Temp Sensor 01 from Temp05";

ControlStates EnableControls(const EnableInputs &in);
EnableInputs EnableInputsOf(const SetupForm &form, const PluginContext &ctx);
// Applies the states; names the form does not hold (the discrete rows while
// the sensor rows are not on the form) are passed over.
void ApplyStates(SetupForm &form, const ControlStates &states);

// The narrow Click events.
void UseSQLClick(SetupForm &form);
void Temp05Version5Click(SetupForm &form);
void LocalHumidityDevice2Click(SetupForm &form);
