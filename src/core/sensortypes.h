#pragma once
// The 35 sensor types: one constant row per type. Every source, page and
// logger tells kinds of readings apart by these rows; nothing else in the
// plug-in repeats this knowledge.
//
// - name: display name, also the device type text of a new board sensor.
//   Types 15 to 18 have no fixed name: they take the user labels at every
//   settings load.
// - letter: the character after the 16 address digits of a 1-Wire sensor key
//   (none for Temperature).
// - decimals: places to which calibration smoothing rounds (types 0..30 only).
// - unitClass: display class (0..21) by which pages and charts group series.
// - familyCode: 1-Wire family code used to synthesize keys of board sensors
//   that have no address (types 0..19 only).
// - firstUnit/lastUnit: where a new device of the type goes on its house code
//   while the plug-in owns house codes; house: which of the two codes.

#include <QString>
#include <array>

namespace sensortypes {

enum class House { First, Second };

struct SensorTypeInfo
{
    const char *name;       // empty for the user-defined types 15..18
    char letter;            // '\0': none
    int decimals;           // -1: no entry
    int unitClass;
    const char *familyCode; // nullptr: no entry
    int firstUnit;
    int lastUnit;
    House house;
};

inline constexpr int Count = 35;

// Well-known type numbers used by the settings load and the bus readers.
inline constexpr int Temperature = 0;
inline constexpr int WindDirection = 1;
inline constexpr int Led = 10;
inline constexpr int Switch = 11;
inline constexpr int Relay = 12;
inline constexpr int Thermochron = 19;
inline constexpr int FirstUserType = 15;

inline constexpr std::array<SensorTypeInfo, Count> Table = {{
    {"Temperature", '\0', 1, 0, "10", 1, 31, House::First},
    {"Wind Direction", 'D', 0, 21, "20", 33, 33, House::First},
    {"Wind Speed", 'W', 1, 1, "1D", 34, 34, House::First},
    {"Wind Gust", 'G', 1, 1, "1D", 35, 35, House::First},
    {"Rain Today", 'R', 2, 4, "20", 36, 36, House::First},
    {"Rain Rate", 'E', 2, 19, "20", 38, 38, House::First},
    {"Humidity", 'H', 0, 2, "26", 41, 49, House::First},
    {"Reserved", 'F', 1, 7, "26", 40, 40, House::First},
    {"Barometer", 'B', 2, 3, "26", 37, 37, House::First},
    {"Baro Trend", 'K', 2, 18, "26", 39, 39, House::First},
    {"LED", '_', 0, 7, "1D", 70, 99, House::First},
    {"Switch", 'S', 0, 5, "05", 1, 28, House::Second},
    {"Relay", 'Y', 0, 5, "05", 70, 99, House::Second},
    {"Index", 'I', 0, 7, "00", 29, 43, House::Second},
    {"Distance", 'M', 0, 6, "00", 29, 43, House::Second},
    {"", 'U', 0, 8, "00", 29, 43, House::Second},
    {"", 'X', 0, 9, "00", 29, 43, House::Second},
    {"", 'Z', 0, 10, "00", 29, 43, House::Second},
    {"", 'P', 0, 11, "00", 29, 43, House::Second},
    {"Thermochron", 'Q', 0, 12, "21", 1, 31, House::First},
    {"Voltage", 'V', 2, 13, nullptr, 51, 58, House::First},
    {"Voltage2", 'A', 2, 7, nullptr, 51, 58, House::First},
    {"Thermostat", 'J', 0, 14, nullptr, 1, 31, House::First},
    {"Moisture", '1', 2, 15, nullptr, 46, 46, House::Second},
    {"Minutes", '2', 0, 16, nullptr, 29, 43, House::Second},
    {"Status", '3', 0, 7, nullptr, 29, 43, House::Second},
    {"Rain Month", '4', 2, 4, nullptr, 29, 43, House::Second},
    {"Dew Point", '5', 1, 0, nullptr, 29, 43, House::Second},
    {"Text", '6', 0, 7, nullptr, 29, 43, House::Second},
    {"Water Flow", 'N', 0, 17, nullptr, 44, 44, House::Second},
    {"Water Flow Rate", 'C', 1, 18, nullptr, 45, 45, House::Second},
    {"Wattage Today", '7', -1, 20, nullptr, 48, 48, House::Second},
    {"Wattage Rate", '8', -1, 18, nullptr, 49, 49, House::Second},
    {"Lightning Today", 'L', -1, 7, nullptr, 64, 64, House::Second},
    {"Lightning Rate", '9', -1, 18, nullptr, 65, 65, House::Second},
}};

constexpr bool isValidType(int type) { return type >= 0 && type < Count; }

// The one-character letter of a type as text; empty for Temperature and for
// a number outside 0..34.
QString TypeLetter(int type);

// The type a [Devices] key names by its 17th character, the type letter
// (no letter: Temperature; an unknown one: Temperature too).
int TypeOfKey(const QString &key);

// Decimal places of the calibration smoothing for a type. Wattage and
// lightning (31..34) have no entry of their own and take 2, like the totals
// the counter routines show for them; 0 outside 0..34.
int TypeDecimals(int type);

// The display names as the start-up builds them (user types empty).
std::array<QString, Count> initialTypeNames();

} // namespace sensortypes
