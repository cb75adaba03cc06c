// Which reader the full poll picks for a device, and the one repeat of a
// failed read.
#include "sensors/onewiredispatch.h"
#include "sensorfixture.h"

#include <deque>

namespace {

using A = OneWireAction;

// One row of the name table: the address and the library's name go in, name is what
// OneWireDeviceName must make of them, and action is what OneWireActionOf must give for that name.
struct NameCase
{
    const char *label;
    const char *address;
    const char *library;
    const char *name;
    OneWireAction action;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase; without it a failing row would be printed as raw bytes.
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.label; }

// The last two hex digits of an address are the family code. For 29 and 3A the code outranks the
// library's name: A100000004C2D229 reported as DS2406 becomes DS2408 and so EightChannel. Longer
// DS1921 names are cut to DS1921, while the shorter DS192 stays as it is and selects nothing.
const NameCase kNames[] = {
    {"DS18B20", "D50001D728000028", "DS18B20", "DS18B20", A::DS18B20},
    {"DS1822", "7A0002DD22000022", "DS1822", "DS1822", A::DS1822},
    {"DS1920", "5B0000EF10000010", "DS1920", "DS1920", A::DS1920},
    {"DS1820", "5B0000EF10000010", "DS1820", "DS1820", A::DS1920},
    {"DS1921", "3F00000C5E000021", "DS1921", "DS1921", A::Thermochron},
    {"DS1921 long name", "3F00000C5E000021", "DS1921G-F5", "DS1921", A::Thermochron},
    {"DS1921 seven letters", "3F00000C5E000021", "DS1921H", "DS1921", A::Thermochron},
    {"DS192 is not DS1921", "3F00000C5E000021", "DS192", "DS192", A::None},
    {"DS1990A", "6B000001FE030001", "DS1990A", "DS1990A", A::Button},
    {"DS1982 reads nothing", "6B0000001A2B3C09", "DS1982", "DS1982", A::None},
    {"DS2423", "D50000000D2A8F1D", "DS2423", "DS2423", A::Counter},
    {"DS2405", "9C00000031000005", "DS2405", "DS2405", A::SingleSwitch},
    {"DS2406", "9C000000317B4612", "DS2406", "DS2406", A::DualSwitch},
    {"family 29 whatever its name", "A100000004C2D229", "DS2406", "DS2408", A::EightChannel},
    {"family 29 unknown", "A100000004C2D229", "Unknown", "DS2408", A::EightChannel},
    {"family 3A whatever its name", "7E00000012F3453A", "DS2406", "DS2413", A::DualSwitch},
    {"DS2438", "C60000013BC05426", "DS2438", "DS2438", A::DS2438},
    {"DS2450", "1100000007A0B120", "DS2450", "DS2450", A::DS2450},
    {"DS2760", "2200000007A0B130", "DS2760", "DS2760", A::DS2760},
    {"unknown family", "22000000000000FF", "Unknown", "Unknown", A::None},
    {"names are exact", "D50001D728000028", "ds18b20", "ds18b20", A::None},
};

class DeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceName, SelectsTheAction)
{
    const NameCase &c = GetParam();
    const QString name = OneWireDeviceName(QLatin1String(c.address), QLatin1String(c.library));
    EXPECT_EQ(name, QLatin1String(c.name));
    EXPECT_EQ(OneWireActionOf(name), c.action);
}

INSTANTIATE_TEST_SUITE_P(OneWire, DeviceName, ::testing::ValuesIn(kNames));

// Readers that answer from a script of results and record their calls.
class RepeatTest : public SensorFixture
{
protected:
    RepeatTest()
    {
        // Each action gets the same scripted reader, so a case can run whichever it likes.
        for (size_t a = 0; a < size_t(A::Count); ++a) {
            routines.read[a] = [this](PluginContext &, const QString &, const QString &, int channel) {
                calls << channel;
                // front() on an empty deque is undefined, so a surplus call is reported here
                // instead; the false it returns counts as a good read.
                if (results.empty()) {
                    ADD_FAILURE() << "reader called more often than scripted";
                    return false;
                }
                const bool failed = results.front();
                results.pop_front();
                return failed;
            };
        }
    }

    OneWireRoutines routines;
    std::deque<bool> results; // true = the read failed
    QList<int> calls;         // channel of each call
};

struct RepeatCase
{
    const char *label;
    OneWireAction action;
    std::vector<bool> results;
    QList<int> calls;
    bool failed;
};

// Results are used up in call order. With {false, true, false, false} channel 0 succeeds and
// channel 1 fails, so the whole pair is read again and the calls are 0, 1, 0, 1. A failure on
// channel 0 does not skip channel 1 either.
const RepeatCase kRepeats[] = {
    {"success is read once", A::DS18B20, {false}, {0}, false},
    {"a failure is repeated once", A::DS1822, {true, false}, {0, 0}, false},
    {"failing twice is read exactly twice", A::DS1920, {true, true}, {0, 0}, true},
    {"counters repeat too", A::Counter, {true, true}, {0, 0}, true},
    {"dual switch reads both channels", A::DualSwitch, {false, false}, {0, 1}, false},
    {"dual switch fails when channel B fails", A::DualSwitch, {false, true, false, false}, {0, 1, 0, 1}, false},
    {"dual switch fails when channel A fails", A::DualSwitch, {true, false, true, false}, {0, 1, 0, 1}, true},
    {"a button is not read again", A::Button, {true}, {0}, true},
    {"nothing to read", A::None, {}, {}, false},
};

TEST_F(RepeatTest, FailedReadsAreRepeatedOnce)
{
    for (const RepeatCase &c : kRepeats) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture object, so script and call list must start afresh for each.
        results.assign(c.results.begin(), c.results.end());
        calls.clear();
        EXPECT_EQ(RunOneWireAction(ctx, routines, c.action, QStringLiteral("D50001D728000028"),
                                   QStringLiteral("COM1")),
                  c.failed);
        EXPECT_EQ(calls, c.calls);
        // A leftover result means fewer reads than scripted.
        EXPECT_TRUE(results.empty());
    }
}

} // namespace
