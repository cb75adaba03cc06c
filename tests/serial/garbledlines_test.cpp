// Noise on a board's line (a started plug-in, the board on a pseudo-terminal,
// a frozen clock): the first garbled line of a minute is logged with its port
// and line number, at most 120 characters of it, escaped; the minute's
// garbled lines are counted, good lines between them or not, and the count
// is logged once the minute is over.
#include "boardroot.h"
#include "plugin/hspi.h"

#include <gtest/gtest.h>

namespace {

// A line of noise as a board on a bad cable delivers it: a kind, a number
// that is none, control and high bytes, and far more than a line's length.
QByteArray noise(char tag)
{
    QByteArray line = "Temp #\xC3\x07 [\x01\x02]=";
    for (int i = 0; i < 1000; ++i)
        line += char(i % 7 == 0 ? 0x1B : 'a' + (i + tag) % 26);
    return line;
}

class GarbledLines : public ::testing::Test, protected BoardRoot
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(prepareRoot());
        plugin.RegisterCallback(&host);
        plugin.InitIO(0);
        ASSERT_TRUE(ctx().core.PluginReady);
        ctx().now = [this] { return clock; };
    }

    PluginContext &ctx() { return plugin.context(); }
    // Sends lines and waits until the port has read them all.
    void send(const QList<QByteArray> &lines)
    {
        const qint64 expected = ctx().serial.Temp05Lines.lineNumber + lines.size();
        QByteArray bytes;
        for (const QByteArray &l : lines)
            bytes += l + "\r\n";
        board.send(bytes);
        ASSERT_TRUE(waitFor([&] { return ctx().serial.Temp05Lines.lineNumber == expected; }))
            << "the board's lines were not read";
    }
    QStringList linesSince(size_t from) const
    {
        QStringList out;
        for (size_t i = from; i < host.log.size(); ++i)
            out << host.log[i].text;
        return out;
    }

    hspi plugin;
    QDateTime clock{QDate(2026, 3, 5), QTime(14, 0)};
};

TEST_F(GarbledLines, OneShortEscapedLinePerMinuteAndTheMinutesCount)
{
    send({"Temp #02 [28A1B2C3D4E5F602] = 65.1F"}); // line 1
    const size_t start = host.log.size();

    send({noise('a')}); // line 2
    QStringList lines = linesSince(start);
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join(u'\n'));
    const QString first = lines[0];
    EXPECT_TRUE(first.contains(QStringLiteral("COM3 line 2"))) << qPrintable(first);
    EXPECT_LT(first.size(), 400) << qPrintable(first);
    for (QChar c : first)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7F) << "raw character " << int(c.unicode()) << " in the log";
    EXPECT_TRUE(first.contains(QStringLiteral("\\x1B"))) << qPrintable(first);
    const qsizetype quoted = first.indexOf(QLatin1Char('"'));
    ASSERT_GE(quoted, 0) << qPrintable(first);
    QString excerpt = first.mid(quoted + 1, first.indexOf(QLatin1Char('"'), quoted + 1) - quoted - 1);
    excerpt.replace(QStringLiteral("\\x"), QStringLiteral("%")); // one character per escape below
    EXPECT_LE(excerpt.size() - 2 * excerpt.count(QLatin1Char('%')), 120) << qPrintable(first);

    // The same failure within the minute is only counted.
    send({noise('b'), noise('c'), noise('d')}); // lines 3..5
    EXPECT_EQ(linesSince(start).size(), 1) << qPrintable(linesSince(start).join(u'\n'));

    clock = clock.addSecs(61);
    send({noise('e')}); // line 6: the first of the next minute
    lines = linesSince(start);
    ASSERT_EQ(lines.size(), 3) << qPrintable(lines.join(u'\n'));
    EXPECT_EQ(lines[1], QStringLiteral("COM3: 4 garbled lines in the last minute"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("COM3 line 6"))) << qPrintable(lines[2]);

    // Good lines say nothing; a minute of one garbled line needs no count.
    send({"Temp #02 [28A1B2C3D4E5F602] = 65.2F", "Temp #02 [28A1B2C3D4E5F602] = 65.3F"}); // lines 7, 8
    clock = clock.addSecs(61);
    send({"Temp #02 [28A1B2C3D4E5F602] = 65.4F"});
    EXPECT_EQ(linesSince(start).size(), 3) << qPrintable(linesSince(start).join(u'\n'));
}

// A board that garbles every other line: the minute's garbled lines are one
// line and one count, not a line (and a recovery line) each.
TEST_F(GarbledLines, GarbledLinesBetweenGoodOnesAreCountedForTheMinute)
{
    send({"Temp #02 [28A1B2C3D4E5F602] = 65.1F"});
    const size_t start = host.log.size();
    for (int i = 0; i < 50; ++i) {
        const QByteArray garbled = QByteArray("Temp #\xC3\x07 [\x01\x02]=") + char('a' + i % 26);
        send({garbled, "Temp #02 [28A1B2C3D4E5F602] = 65.1F"});
    }
    EXPECT_EQ(linesSince(start).size(), 1) << qPrintable(linesSince(start).join(u'\n'));

    clock = clock.addSecs(60);
    send({"Temp #02 [28A1B2C3D4E5F602] = 65.2F"});
    const QStringList logged = linesSince(start);
    ASSERT_EQ(logged.size(), 2) << qPrintable(logged.join(u'\n'));
    EXPECT_EQ(logged[1], QStringLiteral("COM3: 50 garbled lines in the last minute"));
}

} // namespace
