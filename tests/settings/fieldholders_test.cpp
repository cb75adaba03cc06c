// Which code a shared field's history belongs to across settings loads, and
// which row of several giving the field up takes it along.
#include "settings/fieldholders.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace sensormap;

namespace {

using Entries = QList<std::pair<QString, QString>>;

// Two loads of this run: the code that held the field alone at the first
// keeps it when a code is added beside it, also ahead of it in the file
// and with a device of its own; the first load that finds a field shared
// takes a code with a device before the first in the file.
TEST(FieldHolders, StayWithTheCodeThatHeldTheFieldAlone)
{
    const QSet<QString> devices{QStringLiteral("R20"), QStringLiteral("R10")};
    const auto hasDevice = [&](const QString &code) { return devices.contains(code); };
    const QHash<QString, QString> first =
        fieldHoldersAfterLoad({}, Entries{{QStringLiteral("r20"), QStringLiteral("tBoiler")}}, hasDevice);
    EXPECT_EQ(first.value(QStringLiteral("TBOILER")), QStringLiteral("R20"));
    const Entries shared{{QStringLiteral("R10"), QStringLiteral("tBoiler")}, {QStringLiteral("R20"), QStringLiteral("TBOILER")}};
    EXPECT_EQ(fieldHoldersAfterLoad(first, shared, hasDevice).value(QStringLiteral("TBOILER")), QStringLiteral("R20"));
    const auto onlyR20 = [](const QString &code) { return code == u"R20"; };
    EXPECT_EQ(fieldHoldersAfterLoad({}, shared, onlyR20).value(QStringLiteral("TBOILER")), QStringLiteral("R20"));
    EXPECT_EQ(fieldHoldersAfterLoad({}, shared, hasDevice).value(QStringLiteral("TBOILER")), QStringLiteral("R10"));
}

TEST(FieldHolders, OnlyTheHoldersRowRenamesAFieldAllRowsGiveUp)
{
    const QHash<QString, QString> holders{{QStringLiteral("TBOILER"), QStringLiteral("R20")}};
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
    for (const auto &c : cases)
        EXPECT_EQ(codeThatRenames(holders, QStringLiteral("tBoiler"), c.givenUp), QLatin1String(c.renames)) << c.name;
}

} // namespace
