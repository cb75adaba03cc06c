/*
 * Checks the event store through its public calls and through the bytes it leaves on disk. The
 * stores the fixture makes share one JSON path in a temporary folder, so a second makeStore() in a
 * test acts as a restart and sees just what reached the file. Their log lines gather in one list,
 * which tells a quiet run from a reported fault. A parameterized suite starts the same fixture on
 * damaged files, and the last test swaps the writer to make a save fail and then succeed.
 */
#include "hosttestutil.h"
#include "platform/host/eventstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using host::EventAction;
using host::EventStore;
using host::HostEvent;
using hosttest::readFile;
using hosttest::writeFile;

namespace {

const QDateTime kNow(QDate(2024, 3, 1), QTime(14, 5, 9));
// Joins the fields of triggers and actions. As a control character it has to be escaped in JSON,
// so the round trip covers that too.
const QChar kSep(2);

// The same arguments give the same event, so a test can call this again for the expected value.
// With actions at 0 the list stays empty.
HostEvent event(const QString &name, int actions = 1)
{
    HostEvent e;
    e.name = name;
    e.group = QStringLiteral("Heating");
    e.triggerPlugin = QStringLiteral("Vorlanta");
    e.triggerForm = QStringLiteral("Temperature Controls");
    // The blank and the empty field are deliberate: join() keeps both, so "0", "", "80" puts two
    // separators in a row.
    e.trigger = QStringList{"Vorlanta", "Temperature Controls", "R5: Up Temp", " ", "0", "", "80", "60"}.join(kSep);
    for (int i = 0; i < actions; ++i)
        e.actions.append({QStringLiteral("Vorlanta"), QStringLiteral("Temperature Actions"),
                          QStringLiteral("Vorlanta") + kSep + QStringLiteral("act %1 °C <b>&").arg(i)});
    return e;
}

class EventStoreTest : public ::testing::Test
{
protected:
    // The clock is fixed before load(), so a time taken while loading is already kNow. The log
    // callback holds the fixture, so a store must not outlive its test.
    std::unique_ptr<EventStore> makeStore()
    {
        auto s = std::make_unique<EventStore>(file(), [this](const QString &t) { m_logged << t; });
        s->setClock([] { return kNow; });
        s->load();
        return s;
    }
    QString file() const { return m_dir.filePath(QStringLiteral("events.json")); }
    // Matches by prefix, so the tests do not depend on what follows the dash, and lists the folder
    // afresh on each call.
    QStringList asideFiles() const
    {
        return QDir(m_dir.path()).entryList({QStringLiteral("events.json.damaged-*")}, QDir::Files);
    }

    QTemporaryDir m_dir;
    QStringList m_logged;
};

TEST_F(EventStoreTest, EventsSurviveSaveAndLoadByteForByte)
{
    QString error;
    {
        // The block destroys this store before the second one loads, so the checks below rest on
        // the file alone.
        auto s = makeStore();
        HostEvent disabled = event(QStringLiteral("Night «setback»"), 3);
        disabled.enabled = false;
        HostEvent manual = event(QStringLiteral("By hand"), 0);
        // An event with no trigger and no actions is valid; it must load again and not be counted
        // as damaged.
        manual.trigger.clear();
        manual.triggerPlugin.clear();
        manual.triggerForm.clear();
        // An empty first argument adds an event; a name there replaces the event of that name.
        ASSERT_TRUE(s->put({}, event(QStringLiteral("Boiler hot")), &error)) << qPrintable(error);
        ASSERT_TRUE(s->put({}, disabled, &error));
        ASSERT_TRUE(s->put({}, manual, &error));
        EXPECT_FALSE(s->hasUnsavedChanges()); // written at once
    }
    auto s = makeStore();
    ASSERT_EQ(s->events().size(), 3);
    EXPECT_EQ(s->events().at(0), event(QStringLiteral("Boiler hot")));
    EXPECT_FALSE(s->events().at(1).enabled);
    EXPECT_EQ(s->events().at(1).actions.size(), 3);
    EXPECT_TRUE(s->events().at(2).trigger.isEmpty());
    EXPECT_TRUE(m_logged.isEmpty()) << qPrintable(m_logged.join('\n'));
}

TEST_F(EventStoreTest, EditDeleteAndEnableChangeTheFile)
{
    QString error;
    auto s = makeStore();
    ASSERT_TRUE(s->put({}, event(QStringLiteral("A")), &error));
    ASSERT_TRUE(s->put({}, event(QStringLiteral("B")), &error));
    HostEvent renamed = event(QStringLiteral("A2"), 2);
    ASSERT_TRUE(s->put(QStringLiteral("a"), renamed, &error)) << qPrintable(error); // any letter case
    ASSERT_TRUE(s->setEnabled(QStringLiteral("B"), false));
    const int before = s->revision();
    ASSERT_TRUE(s->remove(QStringLiteral("b")));
    EXPECT_GT(s->revision(), before);
    // Already removed under its lower-case name, so a second removal finds nothing and returns
    // false.
    EXPECT_FALSE(s->remove(QStringLiteral("B")));

    auto again = makeStore();
    ASSERT_EQ(again->events().size(), 1);
    EXPECT_EQ(again->events().constFirst(), renamed);
}

// An empty previous name stands for a new event, otherwise for a rename of that event. That is why
// "BOILER HOT" passes only when previous is "Boiler hot".
struct NameCase
{
    const char *name;
    const char *previous;
    bool accepted;
};

TEST_F(EventStoreTest, NamesAreCheckedAndARefusedChangeChangesNothing)
{
    QString error;
    auto s = makeStore();
    ASSERT_TRUE(s->put({}, event(QStringLiteral("Boiler hot")), &error));
    ASSERT_TRUE(s->put({}, event(QStringLiteral("Frost")), &error));
    const QByteArray fileBefore = readFile(file());
    const QString tooLong(EventStore::kMaxNameLength + 1, QLatin1Char('x'));
    const std::vector<NameCase> cases = {
        {"", "", false},
        {"   ", "", false},
        {"boiler HOT", "", false},        // another event's name in other letters
        {"Frost", "Boiler hot", false},   // renaming onto another event
        {"Line\nbreak", "", false},
        {"Tab\tname", "", false},
        {"BOILER HOT", "Boiler hot", true}, // its own name in other letters
        {"Dew point", "", true},
    };
    for (const NameCase &c : cases) {
        // This only judges a name and stores nothing: "Dew point" is accepted here, yet the count
        // further down is still 2.
        const QString problem = s->nameProblem(QString::fromUtf8(c.name), QString::fromUtf8(c.previous));
        EXPECT_EQ(problem.isEmpty(), c.accepted) << c.name << " " << qPrintable(problem);
    }
    EXPECT_FALSE(s->nameProblem(tooLong, {}).isEmpty());
    EXPECT_FALSE(s->put({}, event(QStringLiteral("FROST")), &error));
    EXPECT_FALSE(error.isEmpty());
    // Replacing an event that does not exist is refused; it does not turn into adding "New".
    EXPECT_FALSE(s->put(QStringLiteral("Gone"), event(QStringLiteral("New")), &error));
    EXPECT_EQ(s->events().size(), 2);
    EXPECT_EQ(readFile(file()), fileBefore);
}

struct DamagedCase
{
    const char *what;
    QByteArray content;
    int soundEvents;
};

class DamagedEventFileTest : public EventStoreTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedEventFileTest, KeptAsideLoggedAndSoundEventsLoaded)
{
    // The content has to be in place before makeStore(), which loads the file at once.
    writeFile(file(), GetParam().content);
    auto s = makeStore();
    EXPECT_EQ(s->events().size(), GetParam().soundEvents);
    ASSERT_EQ(asideFiles().size(), 1);
    EXPECT_EQ(readFile(m_dir.filePath(asideFiles().constFirst())), GetParam().content);
    // The damaged file is moved, not copied, so its old path is free until the next change is
    // written.
    EXPECT_FALSE(QFileInfo::exists(file()));
    ASSERT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(m_logged.constFirst().contains(QStringLiteral("is damaged"))) << qPrintable(m_logged.constFirst());

    // The next change writes a new file; the damaged one stays.
    QString error;
    ASSERT_TRUE(s->put({}, event(QStringLiteral("New")), &error));
    EXPECT_TRUE(QFileInfo::exists(file()));
    EXPECT_EQ(asideFiles().size(), 1);
}

// Uses kSep through event(), so it has to stay below it: objects at this level are initialized in
// the order they are written. The cases below edit this text by exact match, spaces included.
const QByteArray kSound = host::eventsToJson({event(QStringLiteral("One")), event(QStringLiteral("Two"))});

// Changes one occurrence in its own copy of the text. Both events hold a "trigger" object, so
// replacing every match would damage both and leave 0 sound events where the case expects 1.
// Without a match the text comes back unchanged.
QByteArray replacedFirst(QByteArray text, const QByteArray &from, const QByteArray &to)
{
    const qsizetype at = text.indexOf(from);
    return at < 0 ? text : text.replace(at, from.size(), to);
}

// Text that is cut or has the wrong top level yields no events, while a fault inside one event
// costs only that event. "ONE" repeats "One" in other letters, so one of the two is dropped and 1
// remains.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedEventFileTest,
    ::testing::Values(DamagedCase{"cut", kSound.left(kSound.size() / 2), 0},
                      DamagedCase{"not an object", "[1,2]", 0},
                      DamagedCase{"no name", QByteArray(kSound).replace("\"name\": \"Two\"", "\"name\": 7"), 1},
                      DamagedCase{"no trigger", replacedFirst(kSound, "\"trigger\": {", "\"trigger\": 1, \"x\": {"), 1},
                      DamagedCase{"twice the same", QByteArray(kSound).replace("\"name\": \"Two\"", "\"name\": \"ONE\""), 1}),
    [](const auto &info) {
        // Spaces are not allowed in a test name, so "not an object" becomes "not_an_object".
        QString n = QString::fromLatin1(info.param.what);
        return n.replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

TEST_F(EventStoreTest, AFailedWriteIsLoggedKeptAndRetriedWithTheOldFileIntact)
{
    QString error;
    auto s = makeStore();
    ASSERT_TRUE(s->put({}, event(QStringLiteral("Kept")), &error));
    const QByteArray good = readFile(file());
    bool diskFull = true;
    // Captures diskFull by reference, so clearing the flag later lets this same writer succeed.
    s->setWriter([&](const QString &path, const QByteArray &bytes, QString *why) {
        if (diskFull) {
            *why = QStringLiteral("No space left on device");
            return false;
        }
        writeFile(path, bytes);
        return true;
    });
    // put() reports whether the change was accepted, not whether it was written: it returns true
    // here while the event exists in memory only.
    ASSERT_TRUE(s->put({}, event(QStringLiteral("Pending")), &error));
    EXPECT_TRUE(s->hasUnsavedChanges());
    EXPECT_EQ(readFile(file()), good);
    ASSERT_EQ(m_logged.size(), 1);
    EXPECT_TRUE(m_logged.constFirst().contains(QStringLiteral("No space left on device")));

    diskFull = false;
    EXPECT_TRUE(s->save());
    EXPECT_FALSE(s->hasUnsavedChanges());
    auto again = makeStore();
    EXPECT_EQ(again->events().size(), 2);
}

} // namespace
