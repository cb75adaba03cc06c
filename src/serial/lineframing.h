#pragma once
// Line framing of the three serial boards: how a receive buffer is cut into
// lines, and how a Temp05 firmware 4 humidity report is split into the pieces
// its parser takes. Pure text functions; the receive handlers own the buffers
// and decide when to cut.
//
// Line ends:
//   Temp05/08 firmware 5 and later  CR LF
//   Temp05 firmware 4               ">" CR LF (text before an earlier CR LF
//                                   in the buffer is noise and is dropped)
//   Quasar 3145                     CR (line feeds never reach the buffer)
//   CK1610                          "#" (CR and LF never reach the buffer)

#include <QString>
#include <QStringList>
#include <optional>

namespace lineframing {

// A receive buffer that reaches this many characters without a line end is
// treated as garbage: the board sends far shorter lines.
inline constexpr qsizetype kBufferLimit = 2000;

// Takes the first complete Temp05/08 line out of the buffer (without its
// line end); empty when no line is complete (the buffer is then unchanged).
std::optional<QString> takeTemp05Line(QString &buffer, bool version5);

// Takes the text before the first `end` character; the buffer continues
// after it. Empty when the buffer holds no `end`.
std::optional<QString> takeLineBefore(QString &buffer, QChar end);

// The pieces of a firmware 4 line in the order its parser takes them: a line
// beginning "Humidity" gives its "=====" weather block first (when present),
// then each "Humidity" block from the last to the first; any other line is
// one piece.
QStringList splitVersion4Line(const QString &line);

} // namespace lineframing

// Each character as a blank and its two upper-case hex digits: "A\r" gives
// " 41 0D". Characters beyond 255 show their low byte.
QString StringToHex(const QString &text);
