#pragma once
// The settings catalogue: every key the service, the setup pages and the
// setup window read or write, as data: its file, section, default text,
// check (the type a stored or typed value must fit), caption, and for the
// keys the load reads through the table its reading rule and the
// SettingsVars member it fills. The load reads the groups in its fixed
// order; rules that need more than one key or touch other state are code
// beside the groups (initinivariables.cpp), and read their defaults here.
// The setup pages and the setup window take from here what a missing or
// refused key is shown as and what a typed value must fit; which control
// shows a key, in which row, stays with each page and the window.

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
    IntervalText,     // quotes removed; longer than four characters gives "30"; the leading number
};

// How an indexed key family names its members.
enum class Suffix {
    None,   // a single key
    Csv,    // stem, stem2, stem3
    Index0, // stem0, stem1, ...
    Index1, // stem1, stem2, ...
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

// What a typed value must fit beyond its reading rule: the type of the
// setting (settingrules.h holds the rules several checks share); the setup
// pages and the setup window refuse one that does not in refusal()'s words.
// A stored value is read by its rule whatever its type: the load refuses
// only a text the rule cannot read or one that is unsafe (safeAtLoad()),
// logs it with its file, section, key and value, and runs refusedRunsAs().
enum class Check {
    None,
    Boolean,         // True/False or 1/0 (letter case aside), or empty
    Number,          // a decimal number, within the row's range
    NumberOrEmpty,   // the same or empty
    WholeAtLeastOne, // intervals
    WholeDays,       // days of records kept: a whole number of at least 1
    WholeInRange,    // a whole number within the row's range
    WholeList,       // such numbers separated by "," (one per port)
    Colour,          // a colour name or #rgb / #rrggbb
    HexColour,       // six hexadecimal digits (rrggbb)
    HouseCode,       // one house code character
    Choice,          // one of the row's choices
    BoardPort,       // empty, n or COMn
    PortList,        // COMn and USBn entries, at most one in angle brackets
    Alnum,           // letters and digits
    Plain,           // no control characters and no double quote
    DeviceCode,      // a device code (house code and unit), or empty
    WebAddress,      // an http or https address, or empty
    SqlSource,       // server, user@server or a socket path, an optional :port; or empty
};

// monostate: a key the load reads in code (or not at all), kept here for
// its file, section, default, check and caption.
using Target = std::variant<std::monostate, QString SettingsVars::*, bool SettingsVars::*, qint16 SettingsVars::*,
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
    const char *choices = ""; // Check::Choice: the values, separated by ","
    const char *caption = ""; // the setting in words, where the screens label it so
    bool whole = false;       // a key read in code whose value is a whole number
};

// Whether a number lies outside the range (and so runs as its replacement).
bool outside(const Range &range, double value);

// Whether a typed text (quotes removed) fits a row's check.
bool fits(const KeyRow &row, const QString &text);
// Whether the load may run a stored text (quotes removed) at all: no
// control character, and for the checks that guard something beyond the
// value (markup, an address, a device path, a device code, the database
// source) a text that fits them. Number, Boolean, interval and choice
// checks never refuse a stored text: its reading rule gives its value.
bool safeAtLoad(const KeyRow &row, const QString &text);
// The check's words ("a whole number of at least 1").
QString checkWords(const KeyRow &row);
// The text a value that does not fit runs as: the range's replacement or
// the number rule's fallback where the row has one, else the default.
QString refusedRunsAs(const KeyRow &row);

// The groups of keys in the order the load reads them.
enum class Group {
    Adapter, Sources, ChartLists, HighWind, WeatherPlugin, Averaging, Location, CsvFormats,
    Intervals, WindThreshold,
    ForecastSites, Calibrations, BoardPorts, BoardInterval, Display1, Flags, Flags2, OneWirePorts,
    Names1, Names2, Names3, Names4, Names5, Names6, ForecastPage, Display2, WeatherXML,
    Setup, // read in code by the load, or only by the setup screens
};

std::span<const KeyRow> rows(Group group);

// The key of member `index` of a row's family.
QString keyName(const KeyRow &row, int index);

// The row of a key, matched without regard to letter case; nullptr for a
// key the catalogue does not hold.
const KeyRow *find(const QString &file, const QString &section, const QString &key);

// The default text the load gives the host for a key of the catalogue
// (what the service runs with while the key is missing); nothing for a key
// the catalogue does not hold.
std::optional<QString> loadDefault(const QString &file, const QString &section, const QString &key);
// The text (as stored, quotes kept) a page or the window shows for a key:
// the stored text when it reads to the value it says (".01", "no", "1e-3"),
// else the value that runs ("8" for an IterationInterval of 7.5, "1" for a
// RainCalibration of abc); the running default for a missing key; what a
// refused one runs as. A key the catalogue does not hold: stored, else
// fallback.
QString runningText(const QString &file, const QString &section, const QString &key,
                    const std::optional<QString> &stored, const QString &fallback = QString());
// The reason a typed value is refused, the same words on every surface:
// "DSSampleInterval abc (not whole numbers of at least 1, one per port)";
// "" when it fits. Any key's text (quotes removed) holds no control
// character and no double quote: every save writes it within quotes. A
// secret key is named without its text.
QString refusal(const QString &file, const QString &section, const QString &key, const QString &text);

} // namespace settingskeys
