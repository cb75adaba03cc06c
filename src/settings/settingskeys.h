#pragma once
// The settings keys as data: for each key its file, section, default text,
// reading rule and the SettingsVars member it fills. The load reads the
// groups in its fixed order; rules that need more than one key or touch
// other state are code beside the groups (settingsload.cpp).

#include "settings/settingsvars.h"

#include <QString>
#include <limits>
#include <optional>
#include <span>
#include <variant>

namespace settingskeys {

// The five files, reached through the host by bare name.
enum class IniFile { Product, Forecast, ControlSystems, Nimbrix, HostSettings };
QString fileName(IniFile file);

inline constexpr const char *ProductIni = "Vorlanta.ini";
inline constexpr const char *ForecastIni = "qdzForecast.ini";
inline constexpr const char *ControlSystemsIni = "qdzControlSystems.ini";
inline constexpr const char *NimbrixIni = "nimbrix.ini";
inline constexpr const char *HostSettingsIni = "settings.ini";

// Defaults the setup screens show too (the load's own choice of a site).
inline constexpr const char *DefaultMyACCID = "KBOS";
inline constexpr const char *DefaultCity = "Boston";
inline constexpr const char *DefaultRadarURL = "https://radar.weather.gov/ridge/standard/KBOX_0.gif";
inline constexpr const char *DefaultBigRadarURL = "https://radar.weather.gov/ridge/standard/KBOX_loop.gif";
// Below the host's application folder.
inline constexpr const char *DefaultWeatherXMLFile = "Data/WeatherXML/weather.xml";

enum class Rule {
    Text,             // quotes removed
    RawText,          // as the host returns it
    TextUpper,        // quotes removed, upper case
    TextNoBlanks,     // quotes removed, every blank removed
    TextDotIfEmpty,   // quotes removed; empty gives "."
    NumericTextOr,    // quotes removed; a text that is not a number gives the default text
    Boolean,          // IniBoolean
    BooleanNegated,   // IniBoolean, negated
    RawIsOne,         // true only for the raw text "1"
    NumberOr,         // numeric: its value (rounded for whole numbers), else fallback
    LeadingNumber,    // quotes removed, the leading number
    LeadingNumberRaw, // the leading number of the raw text
    StrictNumber,     // numeric or the conversion fails
    SingleOr,         // ParseSingle with the fallback
    FloorOr,          // numeric: rounded down, else fallback
    PercentOr,        // numeric: value / 100, else fallback
    WeightOr,         // SingleOr, then 0 gives the fallback too
    List,             // quotes removed, split at ","
    HexColorText,     // quotes removed, hexadecimal, stored as decimal text
};

// How an indexed key family names its members.
enum class Suffix {
    None,   // a single key
    Csv,    // stem, stem2, stem3
    Index0, // stem0, stem1, ...
};

// Applied to a number after conversion: a value outside [lo, hi] (lo itself
// excluded when loExclusive) becomes the replacement.
struct Range
{
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    bool loExclusive = false;
    double replacement = 0;
};

// What a stored value must fit beyond its reading rule (settingrules.h); a
// value that does not is logged with its file, section, key and value, and
// the default is read in its place.
enum class Check {
    None,
    WholeAtLeastOne, // intervals, numbers of days
    WholeList,       // such numbers separated by "," (one per port)
    Colour,          // a colour name or #rgb / #rrggbb
};

using Target = std::variant<QString SettingsVars::*, bool SettingsVars::*, qint16 SettingsVars::*,
                            qint32 SettingsVars::*, float SettingsVars::*, QStringList SettingsVars::*,
                            QList<bool> SettingsVars::*>;

struct KeyRow
{
    const char *key;        // the key, or the stem of a family
    IniFile file;
    const char *section;
    const char *def;        // the default text given to the host
    Rule rule;
    double fallback;        // F of the number rules
    Target target;
    Suffix suffix = Suffix::None;
    int count = 1;          // members of a family
    Range range = {};
    bool secret = false;    // never shown in a log line
    Check check = Check::None;
};

// Whether a stored text (quotes removed) fits a check.
bool fits(Check check, const QString &text);
// The check's words in a log line ("a whole number of at least 1").
QString checkWords(Check check);

// The groups of keys in the order the load reads them.
enum class Group {
    Adapter, Sources, ChartLists, HighWind, WeatherPlugin, Averaging, Location, CsvFormats,
    Intervals, WindThreshold,
    ForecastSites, Calibrations, BoardPorts, BoardInterval, Display1, Flags, Flags2, OneWirePorts,
    Names1, Names2, Names3, Names4, Names5, Names6, ForecastPage, Display2, WeatherXML,
};

std::span<const KeyRow> rows(Group group);

// The key of member `index` of a row's family.
QString keyName(const KeyRow &row, int index);

// The default text the load gives the host for a key of the tables (what
// the service runs with while the key is missing), matched without regard
// to letter case; nothing for a key the tables do not hold.
std::optional<QString> loadDefault(const QString &file, const QString &section, const QString &key);
// The check of a key of the tables (Check::None for any other key).
Check checkOf(const QString &file, const QString &section, const QString &key);

} // namespace settingskeys
