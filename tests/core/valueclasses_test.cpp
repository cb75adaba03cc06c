/*
 * Checks that FastString collects pieces of several types and joins them when read, and that a new
 * DS2408 has its default values.
 */
#include "core/valueclasses.h"
#include "support/qtprint.h"

#include <gtest/gtest.h>

namespace {

TEST(FastString, JoinsPiecesInOrder)
{
    FastString s;
    EXPECT_EQ(s.value(), QString());
    s.Add(QStringLiteral("a"));
    s.Add(12);
    s.Add(QString());
    s.Add("b");
    EXPECT_EQ(s.value(), QStringLiteral("a12b"));
    EXPECT_EQ(s.value(), QStringLiteral("a12b")); // reading leaves the pieces
}

TEST(FastString, NumbersAndBooleansInTheirDefaultText)
{
    // Characters go in as text, not as their codes, and 0.1f keeps its short single form.
    FastString s;
    s.Add(21.5);
    s.Add(u'|');
    s.Add(0.1f);
    s.Add('|');
    s.Add(true);
    s.Add(u"|x");
    s.Add(qint64(1) << 40);
    EXPECT_EQ(s.value(), QStringLiteral("21.5|0.1|True|x1099511627776"));
}

TEST(FastString, ManyPiecesAndReset)
{
    FastString s;
    QString expected;
    for (int i = 0; i < 250; ++i) {
        s.Add(i);
        expected += QString::number(i);
    }
    // The count is of pieces, not characters: these 250 numbers make 640 characters.
    EXPECT_EQ(s.count(), 250);
    EXPECT_EQ(s.value(), expected);
    s.Reset();
    EXPECT_EQ(s.value(), QString());
    s.Add("z");
    EXPECT_EQ(s.value(), QStringLiteral("z"));
    EXPECT_EQ(s.count(), 1);
}

TEST(ValueClasses, Defaults)
{
    const DS2408 d;
    EXPECT_EQ(d.SwitchMask, 255);
    EXPECT_EQ(d.value, 0);
}

} // namespace
