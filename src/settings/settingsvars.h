#pragma once
// Settings values, one member per INI key, named after the key.

struct SettingsVars
{
};
