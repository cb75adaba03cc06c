// Which code a shared field's history belongs to across settings loads, and
// which row of several giving the field up takes it along.
#include "settings/fieldholders.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace sensormap;

// Failures name the code and whether it is known.
void PrintTo(const FieldHolder &h, std::ostream *os)
{
    *os << h.code.toStdString() << (h.known ? " (known)" : " (a guess)");
}

namespace {

using Entries = QList<std::pair<QString, QString>>;

// What a load knows of the demo's codes: R20 the boiler (a sensor, its
// column named after it), R3 a sensor of its own, R10 and R29 added by hand
// (R10 with a device made by the service at an earlier start).
CodeFacts demoFacts(const QString &code, const QString &field)
{
    CodeFacts f;
    f.fed = code == u"R20" || code == u"R3";
    f.namesField = (code == u"R20" && namedAfter(field, QStringLiteral("7C0000063B11A228")))
                   || (code == u"R3" && namedAfter(field, QStringLiteral("120000058B127E28")));
    f.hasDevice = f.fed || code == u"R10";
    return f;
}

CodeFacts noDevices(const QString &, const QString &) { return {}; }

// Two loads of this run: the code that held the field alone at the first
// keeps it when a code is added beside it, also ahead of it in the file
// and with a device of its own.
TEST(FieldHolders, StayWithTheCodeThatHeldTheFieldAlone)
{
    const FieldHolderMap first =
        fieldHoldersAfterLoad({}, Entries{{QStringLiteral("r20"), QStringLiteral("tBoiler")}}, noDevices);
    EXPECT_EQ(first.value(QStringLiteral("TBOILER")), (FieldHolder{QStringLiteral("R20"), true}));
    const Entries shared{{QStringLiteral("R10"), QStringLiteral("tBoiler")}, {QStringLiteral("R20"), QStringLiteral("TBOILER")}};
    const auto bothDevices = [](const QString &, const QString &) { return CodeFacts{false, false, true}; };
    EXPECT_EQ(fieldHoldersAfterLoad(first, shared, bothDevices).value(QStringLiteral("TBOILER")),
              (FieldHolder{QStringLiteral("R20"), true}));
}

// A load that first finds a field shared (a start): the holder is known
// from the column's name or from the one code a sensor feeds; else it is a
// guess, which no row's rename follows, and which the next load keeps.
TEST(FieldHolders, AtAStartAreKnownOnlyWhereTheyCanBe)
{
    const struct
    {
        const char *name;
        Entries entries;
        std::function<CodeFacts(const QString &, const QString &)> facts;
        const char *holder;
        bool known;
    } cases[] = {
        {"the boiler's column, a hand-added code with a device first",
         {{"R10", "t7C0000063B11A228"}, {"R20", "t7C0000063B11A228"}}, demoFacts, "R20", true},
        {"the boiler's column, a hand-added code first",
         {{"R29", "t7C0000063B11A228"}, {"R20", "t7C0000063B11A228"}}, demoFacts, "R20", true},
        {"a column named by hand, one code fed", {{"R10", "tBoiler"}, {"R20", "tBoiler"}}, demoFacts, "R20", true},
        {"two sensors on R3's column, the edited one first",
         {{"R20", "t120000058B127E28"}, {"R3", "t120000058B127E28"}}, demoFacts, "R3", true},
        {"two sensors on a column named by hand", {{"R20", "tHall"}, {"R3", "tHall"}}, demoFacts, "R20", false},
        {"no code has a device", {{"S70", "Pump"}, {"S71", "Pump"}}, noDevices, "S70", false},
        {"only the second has a device", {{"R29", "tX"}, {"R10", "tX"}}, demoFacts, "R10", false},
    };
    for (const auto &c : cases) {
        const FieldHolderMap holders = fieldHoldersAfterLoad({}, c.entries, c.facts);
        const QString field = c.entries.constFirst().second.toUpper();
        EXPECT_EQ(holders.value(field), (FieldHolder{QLatin1String(c.holder), c.known})) << c.name;
        // The next load keeps what this one found, a guess too, even once a
        // device is made for another code.
        const auto allDevices = [](const QString &, const QString &) { return CodeFacts{false, false, true}; };
        EXPECT_EQ(fieldHoldersAfterLoad(holders, c.entries, c.known ? c.facts : allDevices).value(field),
                  (FieldHolder{QLatin1String(c.holder), c.known}))
            << c.name << ", next load";
    }
}

// A registered sensor's field: the one named after it unless a code maps
// it, then the first numbered one no code maps.
TEST(FieldHolders, ASensorGetsAFieldOfItsOwn)
{
    const QSet<QString> mapped{QStringLiteral("T7C0000063B11A228"), QStringLiteral("T7C0000063B11A228_2")};
    const auto isMapped = [&](const QString &f) { return mapped.contains(f.toUpper()); };
    EXPECT_EQ(fieldOfItsOwn(QStringLiteral("t7C0000063B11A228"), isMapped), QStringLiteral("t7C0000063B11A228_3"));
    EXPECT_EQ(fieldOfItsOwn(QStringLiteral("t120000058B127E28"), isMapped), QStringLiteral("t120000058B127E28"));
}

TEST(FieldHolders, OnlyTheHoldersRowRenamesAFieldAllRowsGiveUp)
{
    const FieldHolderMap holders{{QStringLiteral("TBOILER"), {QStringLiteral("R20"), true}}};
    const struct
    {
        const char *name;
        QList<FieldGivenUp> givenUp;
        const char *renames;
    } cases[] = {
        {"the holder sorts first", {{"R20", "tA"}, {"R29", "tB"}}, "R20"},
        {"the holder sorts last", {{"R10", "tA"}, {"r20", "tB"}}, "r20"},
        {"the holder leaves the map", {{"R20", ""}, {"R29", "tB"}}, ""},
        {"the holder is none of them", {{"R10", "tA"}, {"R29", "tB"}}, ""},
        {"a row alone", {{"R29", "tB"}}, "R29"},
    };
    const FieldHolderMap guessed{{QStringLiteral("TBOILER"), {QStringLiteral("R20"), false}}};
    EXPECT_EQ(codeThatRenames(guessed, QStringLiteral("tBoiler"), {{"R20", "tA"}, {"R29", "tB"}}), QString())
        << "a guessed holder";
    for (const auto &c : cases)
        EXPECT_EQ(codeThatRenames(holders, QStringLiteral("tBoiler"), c.givenUp), QLatin1String(c.renames)) << c.name;
}

} // namespace
