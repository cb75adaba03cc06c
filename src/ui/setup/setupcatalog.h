#pragma once
// What the setup window is made of, as data: the fourteen tabs with their
// controls in layout order (row by row), and the settings the controls are
// bound to, in the order the window loads and saves them.
//
// Order of the settings table, which is the order of loading and of the
// writes of Update's first phase:
// - the three thinning keys first (they are written first);
// - UseDatabase and UseForecast before the data-source boxes, so a source
//   switched on ticks UseDatabase whatever its key holds;
// - the Temp0x/Relay05 tab in its own order (VersionAfter416OrUsingV1,
//   Temp05Version5, UseRelay05, DisableWindow, the relay flags, ...);
// - the delimited files are mapped before the Devices/Files tab is written;
// - the Display tab comes last and ends the phase with the chart dimension lists, the two
//   line chart colours and DefaultLineColors;
// - the forecast items are loaded here but written after the environment
//   was created, and the client profiles are loaded after every other value
//   and written in the fourth phase (setupsettings.h).

#include "ui/setup/setupform.h"

#include <QList>
#include <QString>

struct ControlSpec
{
    ControlKind kind;
    QString name;
    QString caption;
};

struct TabSpec
{
    QString caption;
    QList<QList<ControlSpec>> rows;
};

// The fourteen tabs, "Interface / Main" first; the sensor tabs hold only
// what the sensor rows add to them.
const QList<TabSpec> &SetupTabs();

// Controls outside the tabs: OKButton, CancelButton, HouseCode, lblver.
const QList<ControlSpec> &SetupFrameControls();

enum class LoadRule {
    Text,       // quotes removed
    TextUpper,  // quotes removed, upper case
    AsStored,   // unchanged
    Check,      // IniToCheckValue
    FirstFlag,  // lower case, the part before the first comma as a check
    HouseCode,  // the plug-in's house code when it has one, else text
    HeaderMode, // 0, 1 and 2 select their option button, another whole number none
};

enum class SaveForm {
    Quoted,
    QuotedUpper,
    Plain,
    OneZero,
    WindUnit,     // OneZero, but an unchanged box keeps a stored unit it cannot show
    HeaderMode,   // "0", "1" or "2" by the selected option button; none selected: not written
    Never,
    ForecastItem, // written after the environment step (quoted or OneZero)
};

enum class SettingStep { Setting, MapCSVFiles, ChartLists, DefaultLineColors };

struct SettingSpec
{
    SettingStep step = SettingStep::Setting;
    QString control;  // for HeaderMode the array name; MapCSVFiles: the format box
    QString file;
    QString section;
    QString readKey;
    QString writeKey; // its default and check are the settings catalogue's
    LoadRule load = LoadRule::Text;
    SaveForm save = SaveForm::Quoted;
    QString useBox;   // MapCSVFiles: the box that switches the file on
};

const QList<SettingSpec> &SetupSettings();

inline constexpr char kVorlantaIni[] = "Vorlanta.ini";
inline constexpr char kForecastIni[] = "qdzForecast.ini";
inline constexpr int kForecastItems = 17;
inline constexpr int kClientProfiles = 4;

// The eight chart dimension lists in the order Update writes them.
const QStringList &ChartListKeys();
