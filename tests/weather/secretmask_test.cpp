// The password mask on its own: every form a text may quote the password
// in, pieces of it, and the query of a quoted address.
#include "weather/secretmask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase
{
    const char *name;
    const char *secret; // UTF-8
    const char *text;   // UTF-8
    const char *masked;
};

const MaskCase kCases[] = {
    {"typed", "Ab&5xQkTail9", "key Ab&5xQkTail9 refused", "key *** refused"},
    {"piece after a delimiter", "Ab&5xQkTail9", "PASSWORD=Ab&5xQkTail9", "PASSWORD=***"},
    {"piece alone", "Ab&5xQkTail9", "the tail 5xQkTail9 only", "the tail *** only"},
    {"piece of five", "Ab&5xQkTail9", "left Tail9 and ail9", "left *** and ail9"},
    {"form-encoded", "Ab 5x&Qk", "Ab+5x%26Qk", "***"},
    {"percent, lower case hex", "Ab 5x&Qk", "Ab%205x%26Qk", "***"},
    {"encoded twice", "Ab 5x&Qk", "Ab%25205x%2526Qk", "***"},
    {"entities", "Ab<5>\"Qk", "Ab&lt;5&#62;&#x22;Qk", "***"},
    {"escaped twice", "Ab<5>Qk", "Ab&amp;lt;5&amp;gt;Qk", "***"},
    {"blanks folded", "Ab  5xQk", "Ab 5xQk", "***"},
    {"script escapes", "P\xc3\xa4sswort", "\"P\\u00e4ssw\\x6frt\"", "\"***\""},
    {"Latin-1 entity", "P\xc3\xa4sswort", "P&auml;sswort", "***"},
    {"UTF-8 read as Latin-1", "P\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xacTail9",
     "P\xc3\x83\xc2\xa4ssw\xc3\x83\xc2\xb6rd\xc3\xa2\xc2\x82\xc2\xacTail9", "***"},
    {"UTF-8 read as Windows-1252", "rd\xe2\x82\xacTail9", "rd\xc3\xa2\xe2\x80\x9a\xc2\xacTail9", "***"},
    {"percent UTF-8 and Latin-1", "P\xc3\xa4sswort", "P%C3%A4sswort and P%E4sswort", "*** and ***"},
    {"others untouched", "s3cr3t", "INVALIDPASSWORDID|Password or key s3cr are incorrect",
     "INVALIDPASSWORDID|Password or key s3cr are incorrect"},
    {"short secret whole", "abc", "xabcx ab", "x***x ab"},
};

TEST(MaskSecret, EveryFormOfAPieceIsMasked)
{
    for (const MaskCase &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MaskSecret(QString::fromUtf8(c.text), QString::fromUtf8(c.secret)), QString::fromUtf8(c.masked));
    }
}

// The query of a quoted address holding the item is left out, whatever is
// left of its value; an item seen without an address has its value masked
// to the end of its item.
TEST(MaskSecret, TheQuotedQueryIsLeftOut)
{
    const struct
    {
        const char *text;
        const char *masked;
    } cases[] = {
        {"GET /up.php?ID=K1&PASSWORD=UNKNOWN FORM&action=updateraw&dateutc=2026-03-14 12:00:00&tempf=70.2 refused",
         "GET /up.php?*** refused"},
        {"<a href='http://x/up.php?ID=K1&amp;PASSWORD=zz&amp;tempf=1'>link</a>", "<a href='http://x/up.php?***'>link</a>"},
        {"http%3A%2F%2Fx%2Fup.php%3FID%3DK1%26PASSWORD%3Dzz%26tempf%3D1 failed", "http%3A%2F%2Fx%2Fup.php?*** failed"},
        {"bare password=zz&action=updateraw", "bare password=***"},
        {"INVALIDPASSWORDID|Password or key", "INVALIDPASSWORDID|Password or key"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecret(QString::fromUtf8(c.text), QStringLiteral("s3cr3t"), QStringLiteral("PASSWORD")),
                  QString::fromUtf8(c.masked))
            << c.text;
}

} // namespace
