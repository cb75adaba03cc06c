/*
 * Supplies the data monitor window with its command list, prompts, box sizes and scroll amount,
 * from constant tables and plain arithmetic. The functions keep no state and do not call each
 * other, so they may be called in any order. The list and prompts are chosen by firmware flags and
 * command letters; the layout turns pixels into twips and then into a count of text lines, the
 * measure EchoScrollLines takes as its last argument.
 */
#include "serial/echocommands.h"

#include <QtGlobal>
#include <cmath>

namespace {

// One row of the command table, with a flag for each firmware list that carries it. A command
// worded differently by firmware has one row per wording, and their flags must not overlap: the
// two RST rows share none, so no list shows RST twice.
struct CommandEntry
{
    const char *text;
    bool temp08;
    bool version5;
    bool version4;
};

// Every command of the three firmware families, in list order.
constexpr CommandEntry kCommands[] = {
    {"DEB: Debug Mode (DEB or DEB <on|off>)", true, true, false},
    {"DEL: Delete sensor from EEPROM (DEL <sensorid>)", true, true, true},
    {"DIS: Display detected sensors", true, true, true},
    {"EEP: Edit EPROM (EEP <location><cr>)", true, true, true},
    {"ERA: Erase all sensors", true, true, true},
    {"HLP: Help", true, true, true},
    {"INI: Search for sensors", true, true, true},
    {"MEM: Edit RAM (MEM <location><cr>)", true, true, true},
    {"NOR: Calibrate North", true, true, true},
    {"OFA: Set Discrete Off (OFA <sensorid>", true, true, false},
    {"ONA: Set Discrete On (ONA <sensorid>", true, true, false},
    {"RLB: Actuate all relays (RLB <8 bits>)", true, true, true},
    {"RLT: Set Relay Timer Off", true, false, false},
    {"RLY: Actuate single relay (RLY <relay#>)", true, true, true},
    {"RST: Reset any DS2423 counter (RST <sensorid>", true, false, false},
    {"RST: Reset Rain Gauge counter", false, true, true},
    {"SET: Set parameters", true, true, true},
    {"SID: Show Serial Numbers (SID on|off)", true, false, false},
    {"SPT: Set Polling Interval (SPT xx)", true, false, false},
    {"STD: Set Temperature Display (STD F|C)", true, false, false},
    {"TIM: Display Time from Real Time Clock", true, false, false},
    {"TMP: Return current sensor readings", true, true, true},
    {"TYP: Set DS2423/DS2438 usage (TYP <sensorid>)", true, true, false},
    {"VER: Display Temp05 firmware version", true, true, true},
    {"WDR: Wind Direction Reverse (WDR on|off)", true, false, false},
    {"WND: Start Continuous Wind Direction Display (WND <exitchar>)", true, false, false},
    {"ZZZ: Soft reset the processor", true, true, true},
};

// Rows are matched on the exact letters, case included, and the first match wins. SET has no row
// because its text depends on the board.
struct PromptEntry
{
    const char *letters;
    const char *text;
};

constexpr PromptEntry kPrompts[] = {
    {"TYP", "W=Wind, H=Humidity, B=Barometer, R=Rain, L=Lightning, V=Voltage "},
    {"RLB", "10101010 to set relay 8, 6, 4, and 2 on"},
    {"OFA", "Enter 2 digit sensor index from DIS command"},
    {"DEL", "Enter 2 digit sensor index from DIS command"},
    {"OFB", "Enter 2 digit sensor index from DIS command"},
    {"MEM", "Enter memory byte address <cr> and optional new value"},
    {"EEP", "Enter memory byte address <cr> and optional new value"},
    {"WND", "Enter any character to exit"},
    {"DEB", "Enter <on|off> if version 5.11 or later"},
};

constexpr char kSetPromptTemp08[] =
    "Update Interval, Relay Off Timer, F/C, Serial Number Display, Wind Reverse, Set Clock, Set Log Device";
constexpr char kSetPrompt[] = "Respond to Prompts for Interval, C vs F, Relay Time, Wind Reversal";

// Twips of the boxes at the window's design size, and that size in pixels.
constexpr int kDataHeight = 2055;
constexpr int kDataWidth = 8895;
constexpr int kDesignHeightPx = 327;
constexpr int kDesignWidthPx = 719;
// The two minimums are the sizes at which the boxes shrink to exactly 0 twips: 2055 + 15 * (190 -
// 327) = 0 and 8895 + 15 * (126 - 719) = 0. A change to the design or box sizes has to move them
// too.
constexpr int kMinHeightPx = 190;
constexpr int kMinWidthPx = 126;
constexpr int kTwipsPerPixel = 15;
constexpr int kBoxMargin = 870; // twips of a box that hold no text line
constexpr int kLineHeight = 193;

} // namespace

QStringList EchoCommandList(bool temp05Version5, bool temp08)
{
    QStringList list;
    for (const CommandEntry &c : kCommands) {
        // The version is tested first, so the Temp08 flag counts only with version 5 firmware:
        // false with temp08 true still gives the version 4 list.
        const bool offered = !temp05Version5 ? c.version4 : temp08 ? c.temp08 : c.version5;
        if (offered)
            list << QString::fromLatin1(c.text);
    }
    return list;
}

std::optional<EchoPrompt> EchoCommandPrompt(const QString &letters, bool temp08)
{
    if (letters == u"SET")
        return EchoPrompt{QString::fromLatin1(temp08 ? kSetPromptTemp08 : kSetPrompt), true};
    for (const PromptEntry &p : kPrompts)
        if (letters == QLatin1String(p.letters))
            return EchoPrompt{QString::fromLatin1(p.text), false};
    return std::nullopt;
}

// Every pixel beyond the design size adds 15 twips. A height of 427 pixels gives 2055 + 15 * 100 =
// 3555 twips and (3555 - 870) / 193 = 13.9, so 14 visible lines.
EchoLayout EchoWindowLayout(int widthPx, int heightPx)
{
    const int height = qMax(heightPx, kMinHeightPx);
    const int width = qMax(widthPx, kMinWidthPx);
    EchoLayout l;
    l.dataHeight = qMax(0, kDataHeight + kTwipsPerPixel * (height - kDesignHeightPx));
    l.dataWidth = qMax(0, kDataWidth + kTwipsPerPixel * (width - kDesignWidthPx));
    l.statusHeight = l.dataHeight;
    l.visibleLines = int(std::nearbyint(double(l.dataHeight - kBoxMargin) / kLineHeight)); // halves to even
    return l;
}

int EchoScrollLines(int lineCount, int caretLine, int visibleLines)
{
    if (lineCount <= visibleLines)
        return 0;
    return qMax(0, lineCount - caretLine - visibleLines - 1);
}
