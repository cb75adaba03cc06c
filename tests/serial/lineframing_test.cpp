/*
 * Checks how text arriving from the boards is cut into lines, split into reports and shown as hex.
 * The two take functions work on the caller's buffer: a complete line is removed together with its
 * end mark, and an incomplete one stays until more text is appended. A caller therefore repeats
 * the call until it gets nothing back.
 */
#include "serial/lineframing.h"

#include "support/qtprint.h"

#include <gtest/gtest.h>

using namespace lineframing;

namespace {

struct Temp05Case
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    bool version5;
    QString buffer;
    QStringList lines; // taken in order until none is complete
    QString rest;
};

class Temp05Framing : public ::testing::TestWithParam<Temp05Case>
{};

TEST_P(Temp05Framing, CutsCompleteLinesAndKeepsTheRest)
{
    const Temp05Case &c = GetParam();
    QString buffer = c.buffer;
    QStringList taken;
    // The loop tests whether a line was returned, not whether it has text: an empty line is still
    // a line and must not end it.
    while (const auto line = takeTemp05Line(buffer, c.version5))
        taken << *line;
    EXPECT_EQ(taken, c.lines);
    EXPECT_EQ(buffer, c.rest);
}

// Version 5 lines end at CR LF. Version 4 lines end at > with CR LF, and whatever stands before a
// line break inside the piece is dropped: "noise" goes and "B" remains. Without the > nothing is
// dropped, so "A\r\nB" stays whole.
INSTANTIATE_TEST_SUITE_P(
    Lines, Temp05Framing,
    ::testing::Values(
        Temp05Case{"v5_two_lines_and_a_partial", true, QStringLiteral("TMP\r\nSensor A\r\nSens"),
                   {QStringLiteral("TMP"), QStringLiteral("Sensor A")}, QStringLiteral("Sens")},
        Temp05Case{"v5_empty_line", true, QStringLiteral("\r\nX\r\n"), {QString(), QStringLiteral("X")}, QString()},
        Temp05Case{"v5_lone_cr_is_no_end", true, QStringLiteral("A\rB"), {}, QStringLiteral("A\rB")},
        Temp05Case{"v4_noise_before_first_break_dropped", false, QStringLiteral("xx\r\nHumidity = 40>\r\n"),
                   {QStringLiteral("Humidity = 40")}, QString()},
        Temp05Case{"v4_line_at_start", false, QStringLiteral("Sensor #01 = 70.1>\r\nSen"),
                   {QStringLiteral("Sensor #01 = 70.1")}, QStringLiteral("Sen")},
        Temp05Case{"v4_break_after_end_is_next_lines_noise", false,
                   QStringLiteral("A>\r\nnoise\r\nB>\r\n"), {QStringLiteral("A"), QStringLiteral("B")}, QString()},
        Temp05Case{"v4_plain_crlf_is_no_end", false, QStringLiteral("A\r\nB"), {}, QStringLiteral("A\r\nB")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LineFraming, TakeLineBeforeOneCharacterEnd)
{
    QString quasar = QStringLiteral("1 21.5\r2 22.0\r");
    EXPECT_EQ(takeLineBefore(quasar, u'\r'), QStringLiteral("1 21.5"));
    EXPECT_EQ(quasar, QStringLiteral("2 22.0\r"));

    QString ck = QStringLiteral("S0S");
    EXPECT_FALSE(takeLineBefore(ck, u'#'));
    EXPECT_EQ(ck, QStringLiteral("S0S"));
    // The rest of the line arrives later and is appended to what the failed call left in place.
    ck += QStringLiteral("81#");
    EXPECT_EQ(takeLineBefore(ck, u'#'), QStringLiteral("S0S81"));
    EXPECT_TRUE(ck.isEmpty());
}

TEST(LineFraming, Version4HumidityReportSplitsWeatherFirstThenLastBlockFirst)
{
    const QString line = QStringLiteral("Humidity = 40% Humidity #02 = 55% =====180,5,7,12");
    // The blocks come out in reverse order of the line, and their trailing spaces are kept.
    EXPECT_EQ(splitVersion4Line(line),
              (QStringList{QStringLiteral("=====180,5,7,12"), QStringLiteral("Humidity #02 = 55% "),
                           QStringLiteral("Humidity = 40% ")}));
    EXPECT_EQ(splitVersion4Line(QStringLiteral("Humidity = 40%")), QStringList{QStringLiteral("Humidity = 40%")});
    // Only a line that begins with the word is split.
    const QString other = QStringLiteral("Sensor #01 Humidity =====x");
    EXPECT_EQ(splitVersion4Line(other), QStringList{other});
}

TEST(LineFraming, StringToHexGivesTwoUpperDigitsPerCharacter)
{
    // Each character gets a leading space and two digits, so CR becomes 0D and not D.
    EXPECT_EQ(StringToHex(QStringLiteral("A\r\n>")), QStringLiteral(" 41 0D 0A 3E"));
    EXPECT_EQ(StringToHex(QString(QChar(0xFF))), QStringLiteral(" FF"));
    EXPECT_EQ(StringToHex(QString()), QString());
}

} // namespace
