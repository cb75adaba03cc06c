// The meaning of the sensor map's entries, and a save made into the fewest
// edits of the same meaning.
#include "core/mapentries.h"

#include <gtest/gtest.h>

namespace {

struct Meaning
{
    const char *section;
    const char *a;
    const char *b;
    bool same;
};

const Meaning kMeanings[] = {
    // What the Sensors page and the setup window write for an entry the
    // bus registered, against what registration stored.
    {"Devices", "\"R3,97,,0,0\"", "\"R3,97,0;0,,0\"", true},
    {"Devices", "\"R3,97,,0,0\"", "\"r3,97,0,0,0\"", true},
    {"Devices", "\"R5,97,0.5;2,0,0\"", "\"R5,97,.5;2.0,,0\"", true},
    {"Devices", "\"R5,97,R7;0,0,0\"", "\"R5,97,r7,0,0\"", true},
    {"Devices", "\"R3,97,,0,0\"", "\"R3,COM1,,,0\"", false}, // another T05ID
    {"Devices", "\"R3,97,,0,0\"", "\"R3,97,;0.5,0,0\"", false},
    // Read as the load reads them: an empty Calc beside a weight averages
    // the reading with nothing (half of it), "0" leaves it whole.
    {"Devices", "\"R20,97,;0,0,0\"", "\"R20,97,0;0,0,0\"", false},
    {"Devices", "\"R20,97,;0.5,0,0\"", "\"R20,97,0;0.5,0,0\"", false},
    {"Devices", "\"R20,97,0,0,0\"", "\"R20,97,0;0,0,0\"", true},
    {"Devices", "\"R20,97,1.5,0,0\"", "\"R20,97,1.5;0,0,0\"", true}, // a weight of 0 smooths nothing
    {"Devices", "\"R3,97,,0,0\"", "\"R3,97,,4,0\"", false},   // an error count
    {"Devices", "\"R3,97,,0,0\"", "\"R3,97,,0,1\"", false},   // low resolution
    {"Devices", "\"R3,97,,0,0\"", "\"R4,97,,0,0\"", false},
    {"Devices", "deleted", "\"deleted\"", true},
    {"Devices", "deleted", "\"R3,97,,0,0\"", false},
    {"Database", "\"Outdoor,0,1\"", "\"Outdoor,00,1.0\"", true},
    {"Database", "\"Outdoor,0,1\"", "\"outdoor,0,1\"", false}, // the column's spelling is the user's
    {"Database", "\"Outdoor,0,1\"", "\"Outdoor,6,1\"", false},
    {"Cals", "\"0.5;2\"", "\"0.50;2\"", true},
    {"Cals", "\";\"", "\";0\"", true},
    {"Cals", "\";\"", "\"0\"", false},        // a Calc makes the device an expression, "0" too
    {"Cals", "\";0.5\"", "\"0;0.5\"", false}, // beside a weight an empty Calc halves the reading
    {"Cals", "\"R1+R2\"", "\"r1+r2\"", true},
    {"Cals", "\"0.5;2\"", "\"0.5;0.2\"", false},
    {"Group", "\"None\",\"LinSel\"", "\"None\",\"LinSel\"", true},
    {"Group", "\"None\",\"LinSel\"", "\"none\",\"LinSel\"", false}, // other sections: as written
};

class EntryMeaning : public ::testing::TestWithParam<Meaning>
{
};

TEST_P(EntryMeaning, TextsOfTheSameMeaningAreOneValue)
{
    const Meaning &m = GetParam();
    EXPECT_EQ(mapentries::sameEntry(QLatin1String(m.section), QLatin1String(m.a), QLatin1String(m.b)), m.same)
        << m.section << ": " << m.a << " / " << m.b;
    EXPECT_EQ(mapentries::sameEntry(QLatin1String(m.section), QLatin1String(m.b), QLatin1String(m.a)), m.same);
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryMeaning, ::testing::ValuesIn(kMeanings));

TEST(Weight, FromZeroToOneADeviceCodeOrEmpty)
{
    const std::pair<const char *, bool> cases[] = {
        {"", true},   {"0", true},   {"1", true},    {"0.25", true}, {".5", true}, {"R7", true}, {"3", false},
        {"7", false}, {"-1", false}, {"1.01", false}, {"half", false}, {"1e3", false}};
    for (const auto &[text, fits] : cases)
        EXPECT_EQ(mapentries::weightFits(QLatin1String(text)), fits) << text;
}

QString section(std::initializer_list<const char *> entries)
{
    QStringList out;
    for (const char *e : entries)
        out << QLatin1String(e);
    return out.join(QChar(0));
}

QStringList shown(const QList<host::IniEdit> &edits)
{
    QStringList out;
    for (const host::IniEdit &e : edits)
        out << (e.kind == host::IniEdit::Kind::ClearSection ? QStringLiteral("clear ") + e.section
                : e.kind == host::IniEdit::Kind::RemoveKey  ? QStringLiteral("remove ") + e.section + QLatin1Char('|') + e.key
                                                            : e.section + QLatin1Char('|') + e.key + QLatin1Char('=') + e.value);
    return out;
}

struct Save
{
    const char *name;
    QList<host::IniEdit> edits;
    QStringList expected;
};

TEST(FewestEdits, ASaveWritesOnlyWhatItChanges)
{
    using host::IniEdit;
    const QString devices = section({"7C0000063B11A228=\"R20,97,,0,0\"", "3F0008012E5DA310=\"R1,97,0,0,0\""});
    const QString database = section({"R20=\"t7C,0,1\"", "R1=\"t3F,0,1\""});
    const auto stored = [&](const QString &s) {
        return s == u"Devices" ? devices : s == u"Database" ? database : QString();
    };
    const auto all = [](const char *r1) {
        return QList<IniEdit>{IniEdit::clear(QStringLiteral("Cals")),
                              IniEdit::clear(QStringLiteral("Database")),
                              IniEdit::clear(QStringLiteral("Devices")),
                              IniEdit::save(QStringLiteral("Database"), QStringLiteral("R1"), QStringLiteral("\"t3F,0,1\"")),
                              IniEdit::save(QStringLiteral("Database"), QStringLiteral("R20"), QStringLiteral("\"t7C,0,1\"")),
                              IniEdit::save(QStringLiteral("Devices"), QStringLiteral("3F0008012E5DA310"), QLatin1String(r1)),
                              IniEdit::save(QStringLiteral("Devices"), QStringLiteral("7C0000063B11A228"),
                                            QStringLiteral("\"R20,97,0;0,,0\"")),
                              IniEdit::save(QStringLiteral("Group"), QStringLiteral("Default"), QStringLiteral("x"))};
    };
    QList<IniEdit> dropR1 = all("\"R1,97,0;0,,0\"");
    dropR1.removeAt(5);
    dropR1.removeAt(3);
    const Save saves[] = {
        {"as shown", all("\"R1,97,0;0,,0\""), {QStringLiteral("Group|Default=x")}},
        {"one weight typed", all("\"R1,97,0;0.5,,0\""),
         {QStringLiteral("Devices|3F0008012E5DA310=\"R1,97,0;0.5,,0\""), QStringLiteral("Group|Default=x")}},
        // A row taken out: its entries go by their keys, and no other entry
        // is written back (an edit of it made before the write stays).
        {"a row taken out", dropR1,
         {QStringLiteral("remove Database|R1"), QStringLiteral("remove Devices|3F0008012E5DA310"),
          QStringLiteral("Group|Default=x")}},
        {"a deleted marker and an empty calibration for keys without entries",
         {IniEdit::save(QStringLiteral("Devices"), QStringLiteral("9C000000317B4612Y"), QStringLiteral("deleted")),
          IniEdit::save(QStringLiteral("Cals"), QStringLiteral("N1"), QStringLiteral("\";\""))},
         {}},
    };
    for (const Save &s : saves)
        EXPECT_EQ(shown(mapentries::fewestEdits(stored, s.edits)), s.expected) << s.name;
}

} // namespace
