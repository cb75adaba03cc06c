#pragma once
// What the data monitor window offers and how it lays itself out, as plain
// data and arithmetic: the board command lists (which one depends on the
// firmware), the parameter prompts, and the box sizes and scroll amount for a
// window size. The window (echowindow.h) only applies them.

#include <QString>
#include <QStringList>
#include <optional>

// The command list for the board's firmware: the Temp08 list (26 entries)
// with version 5 firmware and the Temp08 flag, the version 5 list (19)
// without the flag, the version 4 list (15) without version 5 firmware.
QStringList EchoCommandList(bool temp05Version5, bool temp08);

// The prompt shown after a command is sent, by its three letters; SET also
// asks for a CR LF after the text. No value: the command has no prompt.
struct EchoPrompt
{
    QString text;
    bool crlf = false;
};
std::optional<EchoPrompt> EchoCommandPrompt(const QString &letters, bool temp08);

// Box sizes in twips (15 to a pixel) for a window's outer size in pixels. A
// window smaller than 126 x 190 pixels counts as that size, which gives boxes
// of 0 twips, never negative ones.
struct EchoLayout
{
    int dataHeight = 0;
    int dataWidth = 0;
    int statusHeight = 0;
    int visibleLines = 0;
};
EchoLayout EchoWindowLayout(int widthPx, int heightPx);

// How many lines to scroll a box down from its caret line so that its newest
// lines show; 0 when everything fits.
int EchoScrollLines(int lineCount, int caretLine, int visibleLines);
