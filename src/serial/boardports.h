#pragma once
// What the three board ports differ in: the texts of their log lines, their
// settings and open flags, and the DTR line after opening. Shared by the
// opener (serialboards.cpp) and the keeping of ports that come and go
// (portkeeping.cpp); indexed by SerialBoards::Board.

#include "settings/settingsvars.h"

#include <array>

enum class DtrAfterOpen { Unchanged, Dropped, Raised };

// The three boards differ only in these texts and settings.
struct BoardPortInfo
{
    const char *name;      // in the lines of a port that comes and goes
    const char *opened;    // & port & " Opened"
    const char *failed;    // & port
    const char *openError; // & port & " Error"
    const char *closed;    // & port
    const char *initError;
    QString SettingsVars::*settings;
    bool SettingsVars::*openFlag;
    DtrAfterOpen dtr;
};

inline const std::array<BoardPortInfo, 3> kBoardPorts{{
    {"Temp05/08", "Temp05/08 Comm Port ", "Error Opening Temp05/08 Comm Port number  ", "Open Comm Port ",
     "Closed Comm Port ", " InitCommPort:", &SettingsVars::CommSettings, &SettingsVars::Temp05PortOpen,
     DtrAfterOpen::Unchanged},
    {"Quasar 3145", "Quasar Comm Port ", "Error Opening Quasar Comm Port number  ", "OpenQuasarPort ",
     "Closed Quasar Comm Port ", "InitQuasarPort:", &SettingsVars::QuasarCommSettings,
     &SettingsVars::QuasarPortOpen, DtrAfterOpen::Dropped},
    {"CK1610", "CK1610 Comm Port ", "Error Opening CK1610 Comm Port number  ", "OpenCK1610Port ",
     "Closed CK1610 Comm Port ", "InitCK1610Port:", &SettingsVars::CK1610CommSettings,
     &SettingsVars::CK1610PortOpen, DtrAfterOpen::Raised},
}};

