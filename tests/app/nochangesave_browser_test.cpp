// A save of what was shown changes nothing the service does. On a fresh
// copy of the demo root, running as a new user finds it (1-Wire bus, the
// event "Boiler hot", triggers on by the load's default): each of the seven
// setup pages posted back unchanged in headless Chromium, and the setup
// window's Update on the same root, leave triggers on, [Group] Default, the
// [Devices] keys, the device types and Config/events.json as they were. The
// pages add no device and no database table; the window's Update makes the
// forecast items' devices on the second house code, as its rule says, and
// logs them.
#include "setupbrowser.h"
#include "windowstandins.h"

#include "plugin/hspi.h"
#include "core/textutil.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "platform/host/embeddedhost.h"
#include "support/sourcepaths.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupwindow.h"
#include "web/setup/virtualdevice.h"

#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>

using namespace setupbrowser;

namespace {

// What a no-change save must leave as it was.
struct Behaviour
{
    bool triggers = false;
    QString defaultGroup;
    QStringList deviceKeys; // [Devices], sorted
    QMap<QString, QString> deviceTypes; // code -> dev_type_string
    QStringList deviceCodes;            // every device of devices.json, sorted
    QStringList tables;                 // of the sensor database, sorted
    QByteArray events;

    static Behaviour read(const QString &root)
    {
        Behaviour b;
        const QString ini = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
        const QString triggers = iniValue(ini, QStringLiteral("Temperature"), QStringLiteral("EnableTriggers"));
        b.triggers = triggers.isEmpty() || IniBoolean(QString(triggers).remove(QLatin1Char('"')));
        b.defaultGroup = iniValue(ini, QStringLiteral("Group"), QStringLiteral("Default"));
        QString section;
        for (const QString &raw : ini.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1Char('[')))
                section = line;
            else if (section.compare(QStringLiteral("[Devices]"), Qt::CaseInsensitive) == 0 && line.contains(QLatin1Char('='))
                     && line.section(QLatin1Char('='), 1).remove(QLatin1Char('"')) != u"deleted") // a marker: no entry
                b.deviceKeys << line.section(QLatin1Char('='), 0, 0).trimmed();
        }
        b.deviceKeys.sort();
        for (const QJsonValue &v :
             QJsonDocument::fromJson(readBytes(root + QStringLiteral("/Config/devices.json"))).array()) {
            const QJsonObject d = v.toObject();
            const QString code = d.value(QStringLiteral("hc")).toString() + d.value(QStringLiteral("DC")).toString();
            b.deviceTypes.insert(code, d.value(QStringLiteral("dev_type_string")).toString());
            b.deviceCodes << code;
        }
        b.deviceCodes.sort();
        const QString database = root + QStringLiteral("/Data/Vorlanta.mdb");
        if (QFile::exists(database)) {
            dbaccess::Session s(dbaccess::ConnectionSpec::sqlite(database, false));
            b.tables = dbaccess::Catalog(s).tables();
            b.tables.sort(Qt::CaseInsensitive);
        }
        b.events = readBytes(root + QStringLiteral("/Config/events.json"));
        return b;
    }
};

void expectSame(const Behaviour &before, const Behaviour &after, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(before.triggers) << "the demo runs with triggers on";
    EXPECT_TRUE(after.triggers) << "triggers switched off";
    EXPECT_EQ(after.defaultGroup.toStdString(), before.defaultGroup.toStdString());
    EXPECT_EQ(after.deviceKeys.join(u' ').toStdString(), before.deviceKeys.join(u' ').toStdString());
    // A device the bus registered carries the placeholder type "virtual"
    // until an environment run names its sensor type; any other type stays.
    for (auto it = before.deviceTypes.cbegin(); it != before.deviceTypes.cend(); ++it) {
        if (it.value() == u"virtual" && after.deviceTypes.contains(it.key()))
            continue;
        EXPECT_EQ(after.deviceTypes.value(it.key(), QStringLiteral("(gone)")).toStdString(), it.value().toStdString())
            << it.key().toStdString();
    }
    EXPECT_EQ(after.events, before.events);
    EXPECT_FALSE(before.events.isEmpty());
}

// A web page's save makes devices and tables only for what its settings
// ask for: a save of what was shown adds none.
void expectSameDevicesAndTables(const Behaviour &before, const Behaviour &after)
{
    EXPECT_EQ(after.deviceCodes.join(u' ').toStdString(), before.deviceCodes.join(u' ').toStdString());
    EXPECT_FALSE(before.tables.isEmpty());
    EXPECT_EQ(after.tables.join(u' ').toStdString(), before.tables.join(u' ').toStdString());
}

// Every [Devices] code of the root has its device in devices.json (the
// host saves the device store a moment after a change).
bool devicesSaved(const QString &root)
{
    const QString ini = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
    const Behaviour b = Behaviour::read(root);
    for (const QString &key : b.deviceKeys) {
        const QString code = iniValue(ini, QStringLiteral("Devices"), key).remove(QLatin1Char('"')).section(QLatin1Char(','), 0, 0);
        if (!code.isEmpty() && !b.deviceTypes.contains(code.toUpper()))
            return false;
    }
    return true;
}

// The demo event's control device is in devices.json: the triggers make it
// at their first look after the start, whatever the pages do.
bool eventDeviceSaved(const QString &root)
{
    for (const QJsonValue &v : QJsonDocument::fromJson(readBytes(root + QStringLiteral("/Config/devices.json"))).array()) {
        const QJsonObject d = v.toObject();
        if (d.value(QStringLiteral("Name")).toString() == u"Boiler hot"
            && d.value(QStringLiteral("dev_type_string")).toString() == u"Control")
            return true;
    }
    return false;
}

class NoChangeSaveTest : public SetupBrowserTest
{
protected:
    // The demo as shipped, nothing made quiet; waits until the first bus
    // cycles have mapped the demo's sensors, the triggers have made the
    // event's control device and the devices are saved, then starts again
    // (the start types the devices the bus registered). What the service
    // makes on its own is then in place before the pages are saved, however
    // slowly they run.
    // Answers the state as the stopped service left it.
    Behaviour startFresh()
    {
        BrowserFixture::startBoth();
        for (int waited = 0;; waited += 200) {
            const QString ini = configText(QStringLiteral("Vorlanta.ini"));
            if (ini.contains(QStringLiteral("3A0000054A913C28")) && ini.contains(QStringLiteral("D50000000D2A8F1D"))
                && devicesSaved(root()) && eventDeviceSaved(root()))
                break;
            if (waited > 60000) {
                ADD_FAILURE() << "the demo's sensors were not mapped:\n" << ini.toStdString();
                return {};
            }
            browsertest::runFor(200);
        }
        m_service.stop();
        EXPECT_TRUE(m_service.start()) << m_service.error().toStdString();
        m_service.stop();
        const Behaviour state = Behaviour::read(root());
        EXPECT_TRUE(m_service.start()) << m_service.error().toStdString();
        return state;
    }
};

struct PageSave
{
    const char *page;
    const char *button;
};

const PageSave kSaves[] = {{"interface", "UpdateButton"}, {"temp0x", "UpdateButton"}, {"files", "UpdateButton"},
                           {"sensor", "Save"},            {"database", "UpdateButton"}, {"display", "UpdateButton"},
                           {"forecast", "UpdateButton"}};

TEST_F(NoChangeSaveTest, EachSetupPagePostedBackUnchangedChangesNothingTheServiceDoes)
{
    const Behaviour before = startFresh();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(before.deviceKeys.contains(QStringLiteral("BE00000012A5C305Y")));
    EXPECT_EQ(before.deviceTypes.value(QStringLiteral("R21")), QStringLiteral("Relay"));
    // The settings file byte for byte but what the running service rewrites
    // as it runs, whatever the pages do: the counter's history lines and
    // the outputs' last states.
    const auto settings = [this] {
        QStringList lines;
        bool state = false;
        for (const QString &line : configText(QStringLiteral("Vorlanta.ini")).split(u'\n')) {
            if (line.startsWith(u'['))
                state = line == u"[LastState]";
            if (!state && !line.startsWith(QLatin1String("History_")))
                lines << line;
        }
        return lines.join(u'\n').toStdString();
    };
    const std::string stored = settings();
    // The demo has no forecast settings: each runs with its default, and a
    // save of what the page showed makes no file for them.
    const QString forecastIni = root() + QStringLiteral("/Config/qdzForecast.ini");
    ASSERT_FALSE(QFile::exists(forecastIni));
    for (const PageSave &s : kSaves) {
        SCOPED_TRACE(s.page);
        ASSERT_TRUE(open(QLatin1String(s.page)));
        submit(QLatin1String(s.button));
        EXPECT_EQ(refusal(), QString());
        EXPECT_EQ(answer(), QStringLiteral("Saved"));
        EXPECT_EQ(settings(), stored);
        EXPECT_FALSE(QFile::exists(forecastIni)) << configText(QStringLiteral("qdzForecast.ini")).toStdString();
    }
    m_service.stop(); // the host saves its devices
    const Behaviour after = Behaviour::read(root());
    expectSame(before, after, "after the seven pages");
    expectSameDevicesAndTables(before, after);
    EXPECT_FALSE(hostLog().contains(QStringLiteral("Creating Forecast Device(s)")));
    EXPECT_FALSE(hostLog().contains(QStringLiteral("Changes not accepted")));
    expectNoPageErrors();
}

// ---- The setup window, in this process on the offscreen platform ---------


void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &f : QDir(from).entryInfoList(QDir::Files))
        QFile::copy(f.filePath(), to + QLatin1Char('/') + f.fileName());
}

TEST(NoChangeUpdate, TheSetupWindowsUpdateOfWhatItShowedChangesNothingTheServiceDoes)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    copyFolder(sourcePath(QStringLiteral("demo/Config")), root + QStringLiteral("/Config"));
    QDir().mkpath(root + QStringLiteral("/Data"));
    {
        // A first run maps the demo's sensors; the second start types their devices.
        host::EmbeddedHost first(root);
        first.log().setEcho(false);
        first.open();
        hspi firstPlugin;
        firstPlugin.RegisterCallback(&first);
        firstPlugin.InitIO(0);
        for (int waited = 0;; waited += 200) {
            const QString ini = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
            if (ini.contains(QStringLiteral("3A0000054A913C28")) && ini.contains(QStringLiteral("D50000000D2A8F1D"))
                && first.save() && devicesSaved(root))
                break;
            ASSERT_LT(waited, 60000) << "the demo's sensors were not mapped:\n" << ini.toStdString();
            browsertest::runFor(200);
        }
        firstPlugin.ShutdownIO();
        ASSERT_TRUE(first.shutdown());
    }
    host::EmbeddedHost host(root);
    auto plugin = startPlugin(host);
    PluginContext &ctx = plugin->context();
    ASSERT_TRUE(host.save());
    const Behaviour before = Behaviour::read(root);
    // The sensor map's sections as the service wrote them, line for line.
    const auto mapLines = [&root] {
        QStringList lines;
        bool inMap = false;
        for (const QString &line : QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini"))).split(u'\n')) {
            if (line.startsWith(u'['))
                inMap = line == u"[Devices]" || line == u"[Database]" || line == u"[Cals]";
            if (inMap)
                lines << line;
        }
        return lines.join(u'\n').toStdString();
    };
    const std::string mapBefore = mapLines();

    auto prompter = std::make_shared<QuietPrompter>();
    const SetupSeams seams = windowSeams(ctx, prompter);
    std::array<QColor, 16> custom;
    {
        SetupWindow window(ctx, seams, custom);
        window.load();
        ASSERT_TRUE(window.loadComplete());
        window.update();
        EXPECT_TRUE(prompter->said.isEmpty()) << prompter->said.join('\n').toStdString();
        EXPECT_EQ(window.closingAnswer(), QStringLiteral("Saved"));
    }
    ASSERT_TRUE(host.ini().flush());
    // The relay mapped by the bus gets its [Database] entry by the window's
    // rule (its type, no field); every other line stays.
    const std::string relayEntry = "\nR21=\",12,1\"";
    std::string mapAfter = mapLines();
    const size_t relay = mapAfter.find(relayEntry);
    ASSERT_NE(relay, std::string::npos) << mapAfter;
    EXPECT_EQ(mapAfter.erase(relay, relayEntry.size()), mapBefore) << "Update rewrote entries it showed";
    // What the first Update may add is in place: a second opening of the
    // window, and an Update of what it showed, write no byte. The running
    // counter's history lines change with every poll, whatever the window
    // does, and are left out.
    const auto settings = [&root] {
        QStringList lines = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini"))).split(u'\n');
        lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("History_")); });
        return lines.join(u'\n').toStdString();
    };
    ASSERT_TRUE(host.save() && host.ini().flush());
    const std::string settled = settings();
    {
        SetupWindow window(ctx, seams, custom);
        window.load();
        ASSERT_TRUE(window.loadComplete());
        ASSERT_TRUE(host.save() && host.ini().flush());
        EXPECT_EQ(settings(), settled) << "the window's opening wrote";
        window.update();
        EXPECT_EQ(window.closingAnswer(), QStringLiteral("Saved"));
        ASSERT_TRUE(host.save() && host.ini().flush());
        EXPECT_EQ(settings(), settled) << "a second Update of what the window showed wrote";
    }
    plugin->ShutdownIO();
    ASSERT_TRUE(host.shutdown());
    const Behaviour after = Behaviour::read(root);
    expectSame(before, after, "after Update");
    // The window's Update gives every forecast item without a code its unit
    // on the second house code (S47 .. S63), and says so with the reason.
    QStringList made;
    for (const QString &code : after.deviceCodes)
        if (!before.deviceCodes.contains(code))
            made << code;
    QStringList expected;
    for (int unit = 47; unit <= 63; ++unit)
        expected << QStringLiteral("S%1").arg(unit);
    expected.sort();
    EXPECT_EQ(made.join(u' ').toStdString(), expected.join(u' ').toStdString());
    const QString log = QString::fromUtf8(readBytes(root + QStringLiteral("/Data/host.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("Creating Forecast Device(s) S47,S48,S49,S50,S51,S52,S53,S54,S55,S56,S57,"
                                            "S58,S59,S60,S61,S62,S63 at house code S")))
        << log.toStdString();
    EXPECT_EQ(after.tables.join(u' ').toStdString(), before.tables.join(u' ').toStdString());
}

} // namespace
