/*
 * Checks that ParseSingle returns its second argument for empty or non-numeric text, reads numbers
 * with their double quotes removed, and throws VbError for 1e39, which exceeds the float range.
 */
#include "core/vbconvert.h"
#include "settings/settingstext.h"

#include <gtest/gtest.h>

TEST(SettingsText, ParseSingleFallsBackOnlyForNonNumbers)
{
    EXPECT_FLOAT_EQ(ParseSingle(QString(), 16), 16);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("abc"), 1), 1);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("-0.35"), 0), -0.35f);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("\"2\""), 0), 2);
    EXPECT_FLOAT_EQ(ParseSingle(QStringLiteral("\"1\"\"5\""), 0), 15) << "every quote goes, not only the outer pair";
    EXPECT_THROW(ParseSingle(QStringLiteral("1e39"), 0), VbError);
}
