/*
 * Exercises a device list that is kept in a JSON file, using a real file in a temporary directory.
 * The fixture builds each store with a fixed clock, a short save delay and a log callback that
 * collects messages, then loads it, so calling makeStore() again on the same path stands for a
 * restart. Tests reach a device through its reference, its position or its code, which is hc
 * followed by DC: "[" and "64" give "[64". A parameterized suite loads damaged files, and the
 * remaining tests cover lookups, deletion, enumeration, free house codes and posted events.
 */
#include "hosttestutil.h"
#include "platform/errors.h"
#include "platform/host/devicestore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::DeviceStore;
using hosttest::readFile;
using hosttest::writeFile;

namespace {

// Stores made by makeStore() read this one instant, so time stamps can be compared exactly and two
// loads in one test fall in the same second.
const QDateTime kNow(QDate(2024, 3, 1), QTime(14, 5, 9));

class DeviceStoreTest : public ::testing::Test
{
protected:
    // The clock and delay are set before load(), so loading already runs with them. The log
    // callback captures the fixture, so a store must not outlive the test.
    std::unique_ptr<DeviceStore> makeStore()
    {
        auto s = std::make_unique<DeviceStore>(file(), [this](const QString &t) { m_logged << t; });
        s->setClock([] { return kNow; });
        s->setSaveDelay(10);
        s->load();
        return s;
    }
    QString file() const { return m_dir.filePath(QStringLiteral("devices.json")); }
    // Returns the reference, which keeps naming the device when its code changes later. The code
    // is put together by two setters, so it is complete only after setDC().
    int addDevice(DeviceStore &s, const QString &hc, const QString &dc)
    {
        const int ref = s.newDevice(QStringLiteral("Dev ") + hc + dc);
        auto d = s.deviceByRef(ref);
        d->setHc(hc);
        d->setDC(dc);
        return ref;
    }
    QStringList asideFiles() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral("devices.json.damaged-*")}, QDir::Files);
    }

    // GoogleTest creates a new fixture for each test, so each one starts in its own empty
    // directory, which is removed with the fixture.
    QTemporaryDir m_dir;
    QStringList m_logged;
};

TEST_F(DeviceStoreTest, EveryMemberSurvivesSaveAndLoad)
{
    {
        // The inner scope destroys this store before the second one is made, so the values checked
        // at the end can come only from the file.
        auto s = makeStore();
        const int ref = addDevice(*s, "[", "64");
        auto d = s->deviceByRef(ref);
        d->setName("Original Plugin Version");
        d->setLocation(QString::fromUtf8("Garten \xC2\xB0"));
        d->setInterface("Vorlanta");
        d->setDev_type_string("virtual");
        d->setMisc(0x8030);
        d->setIotype(5);
        d->setIomisc(QStringLiteral("Porch Event"));
        // The literal is split because a hex escape takes in all hex digits that follow: "\x02a"
        // would be one character, not \x02 and then "a".
        d->setValues(QStringLiteral("18\x02" "a\x01" "19\x02" "b"));
        s->setString("[64", "<b>Original Install Version 2.0.7</b>");
        s->setValue("[64", 2250);
        s->setStatus("[64", 3);
        // Set after the string, value and status, since changing a device can stamp it with the
        // clock's time and would replace this one.
        s->setLastChange("[64", QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
        ASSERT_TRUE(s->save());
    }
    // Reads the raw JSON rather than going through load(), so a member renamed in both saving and
    // loading still fails here.
    const QJsonObject o = QJsonDocument::fromJson(readFile(file())).array().at(0).toObject();
    EXPECT_EQ(o.value("code").toString(), "[64");
    EXPECT_EQ(o.value("lastchange").toString(), "2023-12-31T23:59:58");
    for (const char *member : {"ref", "hc", "DC", "Name", "Location", "Interface", "dev_type_string", "misc",
                               "iotype", "iomisc", "string", "value", "status"})
        EXPECT_TRUE(o.contains(QLatin1String(member))) << member;

    auto s = makeStore();
    ASSERT_EQ(s->count(), 1);
    auto d = s->deviceAt(1);
    EXPECT_EQ(d->code(), "[64");
    EXPECT_EQ(d->Name(), "Original Plugin Version");
    EXPECT_EQ(d->Location(), QString::fromUtf8("Garten \xC2\xB0"));
    EXPECT_EQ(d->Interface(), "Vorlanta");
    EXPECT_EQ(d->dev_type_string(), "virtual");
    EXPECT_EQ(d->misc(), 0x8030);
    EXPECT_EQ(d->iotype(), 5);
    EXPECT_EQ(d->iomisc(), QStringLiteral("Porch Event"));
    EXPECT_EQ(d->Values(), QStringLiteral("18\x02" "a\x01" "19\x02" "b"));
    EXPECT_EQ(s->deviceString("[64"), "<b>Original Install Version 2.0.7</b>");
    EXPECT_EQ(s->deviceValue("[64"), 2250);
    EXPECT_EQ(s->status("[64"), 3);
    EXPECT_EQ(s->lastChange("[64"), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
    EXPECT_TRUE(m_logged.isEmpty());
}

TEST_F(DeviceStoreTest, ChangesAreSavedSoonWithoutAnExplicitSave)
{
    auto s = makeStore();
    addDevice(*s, "R", "1");
    // The change is still only pending at this point; the file appears once the delayed save has
    // run.
    EXPECT_FALSE(QFile::exists(file()));
    ASSERT_TRUE(hosttest::runUntil([&] { return !s->hasUnsavedChanges(); }));
    EXPECT_TRUE(readFile(file()).contains("\"R1\""));
}

struct DamagedCase
{
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    QByteArray content;
    // Devices expected after loading the damaged content, before the test adds its own.
    int soundDevices;
};

class DamagedFileTest : public DeviceStoreTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFileTest, KeptAsideLoggedAndSoundDevicesLoaded)
{
    writeFile(file(), GetParam().content);
    auto s = makeStore();
    EXPECT_EQ(s->count(), GetParam().soundDevices);
    ASSERT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(m_logged.constFirst().contains("damaged"));
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(m_dir.filePath(aside.constFirst())), GetParam().content);

    // Saving after damage must leave the copy set aside untouched. With EntryWithoutRef one device
    // loads, R9 joins it, and the reload finds two.
    addDevice(*s, "R", "9");
    ASSERT_TRUE(s->save());
    EXPECT_EQ(readFile(m_dir.filePath(aside.constFirst())), GetParam().content);
    EXPECT_EQ(makeStore()->count(), GetParam().soundDevices + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFileTest,
    ::testing::Values(DamagedCase{"Truncated", "[{\"ref\": 1, \"hc\": \"R\", \"DC\": \"1\"", 0},
                      DamagedCase{"NotAnArray", "{\"ref\": 1}", 0},
                      DamagedCase{"EntryWithoutRef", "[{\"ref\": 1, \"hc\": \"R\"}, {\"hc\": \"Q\"}]", 1},
                      DamagedCase{"DuplicateRef", "[{\"ref\": 1, \"hc\": \"R\"}, {\"ref\": 1, \"hc\": \"Q\"}]", 1},
                      DamagedCase{"MemberOfWrongType", "[{\"ref\": 1, \"hc\": \"R\", \"value\": \"x\"}]", 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Both loads see the same clock time, so a name built from the time alone would collide and lose
// the first copy.
TEST_F(DeviceStoreTest, SecondDamageInTheSameSecondGetsItsOwnName)
{
    writeFile(file(), "garbage");
    makeStore();
    writeFile(file(), "more garbage");
    makeStore();
    EXPECT_EQ(asideFiles().size(), 2);
}

TEST_F(DeviceStoreTest, UnknownCodesAnswerEmptyAndIgnoreWrites)
{
    auto s = makeStore();
    addDevice(*s, "R", "1");
    EXPECT_EQ(s->deviceString("Q7"), "");
    EXPECT_EQ(s->deviceValue("Q7"), 0);
    EXPECT_EQ(s->status("Q7"), 0);
    EXPECT_FALSE(s->lastChange("Q7").isValid());
    // Writing to an unknown code must not create a device, which the unchanged count below
    // confirms.
    s->setString("Q7", "x");
    s->setStatus("Q7", 2);
    EXPECT_EQ(s->count(), 1);
    EXPECT_EQ(s->refOf("Q7"), -1);
    EXPECT_EQ(s->positionOf("Q7"), -1);
}

TEST_F(DeviceStoreTest, CodesMatchRegardlessOfCase)
{
    auto s = makeStore();
    const int ref = addDevice(*s, "R", "12");
    EXPECT_EQ(s->refOf("r12"), ref);
    s->setString("r12", "x");
    EXPECT_EQ(s->deviceString("R12"), "x");
}

// Lookups by code follow every change of the list and of a device's code:
// a lookup answered from a stale index would name the wrong device.
TEST_F(DeviceStoreTest, LookupsByCodeFollowChangesOfCodesAndList)
{
    auto s = makeStore();
    const int first = addDevice(*s, "R", "1");
    const int twin = addDevice(*s, "r", "1");
    const int other = addDevice(*s, "Q", "2");
    EXPECT_EQ(s->refOf("R1"), first); // the first device of a code wins
    EXPECT_EQ(s->positionOf("q2"), 3);
    // The first device becomes R9, so R1 now falls to the twin, stored as "r1".
    s->deviceByRef(first)->setDC("9");
    EXPECT_EQ(s->refOf("R1"), twin);
    EXPECT_EQ(s->refOf("r9"), first);
    s->deleteDevice(twin);
    EXPECT_EQ(s->refOf("R1"), -1);
    EXPECT_EQ(s->positionOf("Q2"), 2);
    // The list is now R9, Q2, R1: a new device goes to the end and takes position 3.
    const int added = addDevice(*s, "R", "1");
    EXPECT_EQ(s->positionOf("R1"), 3);
    EXPECT_EQ(s->refOf("R1"), added);
    s->deviceByRef(other)->setHc("S");
    EXPECT_EQ(s->refOf("Q2"), -1);
    EXPECT_EQ(s->refOf("s2"), other);
    ASSERT_TRUE(s->save());
    auto again = makeStore();
    EXPECT_EQ(again->refOf("s2"), other);
    EXPECT_EQ(again->refOf("r9"), first);
}

// Characters outside ASCII fold as a case-insensitive comparison folds them.
TEST_F(DeviceStoreTest, CodesOutsideAsciiMatchAsTheyCompare)
{
    struct Case
    {
        QString stored;
        QString asked;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("\u00c41"), QStringLiteral("\u00e41")}, // A and a with diaeresis
        {QStringLiteral("K3"), QStringLiteral("\u212a3")},       // Kelvin sign folds to k
        {QStringLiteral("\u03a37"), QStringLiteral("\u03c37")}, // Greek sigma
    };
    for (const Case &c : cases) {
        auto s = makeStore();
        // Checks the premise of the case: Qt itself must treat the two spellings as equal before
        // the lookup can be held to it.
        ASSERT_EQ(c.stored.compare(c.asked, Qt::CaseInsensitive), 0) << c.stored.toStdString();
        const int ref = addDevice(*s, c.stored.left(1), c.stored.mid(1));
        EXPECT_EQ(s->refOf(c.asked), ref) << c.asked.toStdString();
        s->deleteDevice(ref);
    }
}

TEST_F(DeviceStoreTest, PositionsFollowTheListAndReferencesAreNotReused)
{
    auto s = makeStore();
    const int a = addDevice(*s, "R", "1");
    const int b = addDevice(*s, "R", "2");
    const int c = addDevice(*s, "R", "3");
    EXPECT_EQ(s->positionOf("R3"), 3);
    s->deleteDevice(b);
    EXPECT_EQ(s->positionOf("R3"), 2);
    EXPECT_EQ(s->deviceAt(2)->ref(), c);
    const int d = s->newDevice("new");
    EXPECT_GT(d, c);
    EXPECT_THROW(s->deviceByRef(b), platform::HostError);
    EXPECT_THROW(s->deviceAt(0), platform::HostError);
    // Positions start at 1, and after one deletion and one addition three devices remain, so 0 and
    // 4 are the nearest invalid ones.
    EXPECT_THROW(s->deviceAt(4), platform::HostError);
    EXPECT_THROW(s->deleteDevice(b), platform::HostError);
    EXPECT_EQ(s->deviceAt(1)->ref(), a);
}

TEST_F(DeviceStoreTest, DeviceObjectOfDeletedDeviceFails)
{
    auto s = makeStore();
    const int ref = addDevice(*s, "R", "1");
    // The object is fetched before the deletion, so its later calls must notice that the device is
    // gone and throw.
    auto d = s->deviceByRef(ref);
    s->deleteDevice(ref);
    EXPECT_THROW(d->Name(), platform::HostError);
    EXPECT_THROW(d->setName("x"), platform::HostError);
}

TEST_F(DeviceStoreTest, EnumeratorWalksEveryDeviceAndNoticesNewOnes)
{
    auto s = makeStore();
    addDevice(*s, "R", "1");
    addDevice(*s, "R", "2");
    auto e = s->enumerator();
    QStringList seen;
    while (!e->Finished())
        seen << e->GetNext()->code();
    EXPECT_EQ(seen, (QStringList{"R1", "R2"}));
    EXPECT_FALSE(e->CountChanged());
    addDevice(*s, "R", "3");
    EXPECT_TRUE(e->CountChanged());
}

TEST_F(DeviceStoreTest, FreeHouseCodesAreUnusedNonLetters)
{
    auto s = makeStore();
    const int first = s->nextFreeHouseCode();
    EXPECT_EQ(first, '[');
    addDevice(*s, QString(QChar(first)), "64");
    // Takes the character right after "[" without asking for it, so the next free code has to skip
    // to "]".
    addDevice(*s, "\\", "64");
    const int second = s->nextFreeHouseCode();
    const int third = s->nextFreeHouseCode(); // nobody took the second yet
    EXPECT_EQ(second, ']');
    EXPECT_NE(third, second);

    QSet<int> handed{first, '\\', second, third};
    try {
        // Ends only when the store throws because no code is left. Codes handed out earlier count
        // as taken even though no device uses them.
        for (;;) {
            const int c = s->nextFreeHouseCode();
            EXPECT_FALSE(QChar(c).isLetterOrNumber()) << c;
            EXPECT_FALSE(handed.contains(c)) << c;
            handed.insert(c);
        }
    } catch (const platform::HostError &) {
    }
    EXPECT_GE(handed.size(), 10);
}

TEST_F(DeviceStoreTest, StatusAndStringChangesAreEventsOnlyWhenTheyChange)
{
    auto s = makeStore();
    QList<QVariantList> posted;
    s->setEventPoster([&](const QVariantList &p) { posted << p; });
    addDevice(*s, "[", "5");
    s->setStatus("[5", 2);
    s->setStatus("[5", 2);
    s->setString("[5", "ON");
    s->setString("[5", "ON");
    s->setValue("[5", 7);
    // Two events from five calls: repeating the same status or string posts nothing, and neither
    // do setValue() nor adding the device.
    ASSERT_EQ(posted.size(), 2);
    // The status event carries DC and hc separately, "5" and "[", while the string event carries
    // the joined code "[5".
    EXPECT_EQ(posted.at(0), (QVariantList{4, "5", "[", 2, 0}));
    EXPECT_EQ(posted.at(1), (QVariantList{64, "[5", "ON"}));
    EXPECT_EQ(s->lastChange("[5"), kNow);
}

} // namespace
