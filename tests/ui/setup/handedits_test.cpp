// The setup window on the running service (the demo root on the embedded
// host, the plug-in started as the program starts it) while a person edits
// Vorlanta.ini by hand, writing it whole and renaming it into place as
// editors do: before the window's first opening, before a later one, or
// while it is open. The window shows the map as the file holds it when it
// opens, and an Update that changes nothing in the window writes nothing
// over an entry whose stored text changed since the window read it.
#include "app/windowstandins.h"

#include "core/plugincontext.h"
#include "platform/host/embeddedhost.h"
#include "plugin/hspi.h"
#include "support/sourcepaths.h"
#include "ui/setup/sensorrows.h"
#include "ui/setup/setupform.h"
#include "ui/setup/setupwindow.h"
#include "web/setup/virtualdevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using hosttest::readFile;

// The demo root, copied; the plug-in started on it.
class RunningService
{
public:
    // seed: lines put into the copy's Vorlanta.ini before the start (from, to).
    explicit RunningService(const QList<std::pair<QByteArray, QByteArray>> &seed = {})
    {
        servicetest::copyTree(sourcePath(QStringLiteral("demo")), root());
        for (const auto &[from, to] : seed)
            EXPECT_TRUE(editByRename(ini(), from, to)) << from.constData();
        host = std::make_unique<host::EmbeddedHost>(root());
        plugin = startPlugin(*host);
    }
    ~RunningService()
    {
        plugin->ShutdownIO();
        host->shutdown();
    }

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString ini() const { return root() + QStringLiteral("/Config/Vorlanta.ini"); }
    PluginContext &ctx() { return plugin->context(); }

    std::unique_ptr<SetupWindow> open()
    {
        auto window = std::make_unique<SetupWindow>(ctx(), windowSeams(ctx(), prompter), custom);
        window->load();
        EXPECT_TRUE(window->loadComplete());
        return window;
    }

    std::shared_ptr<QuietPrompter> prompter = std::make_shared<QuietPrompter>();

private:
    QTemporaryDir m_dir;
    std::array<QColor, 16> custom;

public:
    std::unique_ptr<host::EmbeddedHost> host;
    std::unique_ptr<hspi> plugin;
};

// The row whose Virtual Device box shows `code`; -1 when none does.
int rowOf(SetupForm &form, const QString &code)
{
    for (int i = 0; i < 98; ++i)
        if (form.text(member("VirtualDeviceId", i)).compare(code, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// How many [Database] entries map each field.
QHash<QString, int> fieldUses(const QString &text)
{
    QHash<QString, int> uses;
    const qsizetype start = text.indexOf(QStringLiteral("[Database]"));
    if (start < 0)
        return uses;
    const qsizetype end = text.indexOf(QStringLiteral("\n["), start + 1);
    static const QRegularExpression entry(QStringLiteral("(?m)^[^;=\\n]+=\"?([^,\"\\n]+),"));
    auto it = entry.globalMatch(text.mid(start, end < 0 ? -1 : end - start));
    while (it.hasNext())
        ++uses[it.next().captured(1).toLower()];
    return uses;
}

enum class Moment { BeforeTheFirstOpening, BeforeALaterOpening, WhileTheWindowIsOpen };

// A relay no simulated bus reports (so no bus search names it again), with
// no [Database] entry: its key's type letter is its type.
const std::pair<QByteArray, QByteArray> kOffBusRelay{"[Database]\n",
                                                     "05AA000000000001Y=\"R41,97,,0,0\"\n[Database]\n"};

struct HandEdit
{
    const char *name;
    QList<std::pair<QByteArray, QByteArray>> seed; // before the start
    QList<std::pair<QByteArray, QByteArray>> edits; // from, to
    QStringList kept;  // patterns the file must hold after each Update
    QStringList gone;  // patterns it must not
    QString shownCode; // the code a row shows at an opening after the edit
};

const QList<HandEdit> &handEdits()
{
    static const QList<HandEdit> cases{
        {"calcAndAvg",
         {},
         {{"7C0000063B11A228=\"R20,97,,0,0\"", "7C0000063B11A228=\"R20,97,0;0.3,0,0\""}},
         {QStringLiteral("^7C0000063B11A228=\"R20,97,0;0\\.3,\\d+,0\"$")},
         {},
         QStringLiteral("R20")},
        {"codeInBothSections",
         {},
         {{"7C0000063B11A228=\"R20,97,,0,0\"", "7C0000063B11A228=\"R29,97,,0,0\""},
          {"R20=\"t7C0000063B11A228,0,1\"", "R29=\"t7C0000063B11A228,0,1\""}},
         {QStringLiteral("^7C0000063B11A228=\"R29,97,,\\d+,0\"$"), QStringLiteral("^R29=\"t7C0000063B11A228,0,1\"$")},
         {QStringLiteral("^R20=\"t7C0000063B11A228")},
         QStringLiteral("R29")},
        {"codeInDevices",
         {},
         {{"7C0000063B11A228=\"R20,97,,0,0\"", "7C0000063B11A228=\"R29,97,,0,0\""}},
         {QStringLiteral("^7C0000063B11A228=\"R29,97,,\\d+,0\"$")},
         {QStringLiteral("^7C0000063B11A228=\"R20")},
         QStringLiteral("R29")},
        {"typeLetter",
         {kOffBusRelay},
         {{"05AA000000000001Y=\"R41,97,,0,0\"", "05AA000000000001S=\"R41,97,,0,0\""}},
         {QStringLiteral("^05AA000000000001S=\"R41,97,,?\\d*,0\"$")},
         {QStringLiteral("^05AA000000000001Y="), QStringLiteral("^R41=\",12,")},
         QStringLiteral("R41")},
        {"calibrationWithoutARow",
         {},
         {{"[Group]\n", "[Cals]\nS29=\"1.5\"\nR60=\"2\"\n[Group]\n"}},
         {QStringLiteral("^S29=\"1\\.5\"$"), QStringLiteral("^R60=\"2\"$")},
         {},
         QStringLiteral("R20")},
    };
    return cases;
}

std::string caseName(int edit, Moment moment)
{
    const char *when = moment == Moment::BeforeTheFirstOpening ? "BeforeTheFirstOpening"
                       : moment == Moment::BeforeALaterOpening ? "BeforeALaterOpening"
                                                                : "WhileTheWindowIsOpen";
    return std::string(handEdits().at(edit).name) + "_" + when;
}

class WindowHandEditTest : public ::testing::TestWithParam<std::tuple<int, Moment>>
{
};

// Two untouched Updates (the second from a new opening): neither refused,
// the edit kept through both, no database field mapped twice.
TEST_P(WindowHandEditTest, AnUntouchedUpdateKeepsIt)
{
    const HandEdit &c = handEdits().at(std::get<0>(GetParam()));
    const Moment moment = std::get<1>(GetParam());
    RunningService service(c.seed);
    const auto edit = [&] {
        for (const auto &[from, to] : c.edits)
            ASSERT_TRUE(editByRename(service.ini(), from, to)) << readFile(service.ini()).constData();
    };
    if (moment == Moment::BeforeALaterOpening) {
        service.open()->cancel();
        QCoreApplication::processEvents();
    }
    if (moment != Moment::WhileTheWindowIsOpen) {
        ASSERT_NO_FATAL_FAILURE(edit());
    }
    for (int update = 1; update <= 2; ++update) {
        SCOPED_TRACE(update);
        auto window = service.open();
        if (update == 1 && moment == Moment::WhileTheWindowIsOpen) {
            ASSERT_NO_FATAL_FAILURE(edit());
        } else {
            EXPECT_GE(rowOf(window->form(), c.shownCode), 0) << "the opening shows the map as the file holds it";
        }
        window->update();
        EXPECT_EQ(window->closingAnswer(), QStringLiteral("Saved")) << service.prompter->said.join('\n').toStdString();
        const QString text = QString::fromUtf8(readFile(service.ini()));
        for (const QString &pattern : c.kept)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("(?m)") + pattern).match(text).hasMatch())
                << pattern.toStdString() << " not in\n" << text.toStdString();
        for (const QString &pattern : c.gone)
            EXPECT_FALSE(QRegularExpression(QStringLiteral("(?m)") + pattern).match(text).hasMatch())
                << pattern.toStdString() << " in\n" << text.toStdString();
        const QHash<QString, int> uses = fieldUses(text);
        for (auto it = uses.cbegin(); it != uses.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " mapped twice in\n" << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, WindowHandEditTest,
    ::testing::Combine(::testing::Range(0, 5),
                       ::testing::Values(Moment::BeforeTheFirstOpening, Moment::BeforeALaterOpening,
                                         Moment::WhileTheWindowIsOpen)),
    [](const auto &info) { return caseName(std::get<0>(info.param), std::get<1>(info.param)); });

// A file that maps one field to two codes already (a code renamed by hand
// in [Database] only): the window tells which at once and how to mend it;
// the mend, made in the window, leaves the field mapped once.
TEST(WindowDuplicateField, IsToldWithItsCodesAndMendedInTheWindow)
{
    RunningService service;
    ASSERT_TRUE(editByRename(service.ini(), "R20=\"t7C0000063B11A228,0,1\"",
                             "R20=\"t7C0000063B11A228,0,1\"\nR29=\"t7C0000063B11A228,0,1\""));
    auto window = service.open();
    const QString told = window->form().text(QLatin1String(kUpdateAnswer));
    EXPECT_TRUE(window->form().visible(QLatin1String(kUpdateAnswer)));
    EXPECT_TRUE(told.contains(QStringLiteral("t7C0000063B11A228 is mapped to R20 and R29"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("empty the Virtual Device box"))) << told.toStdString();
    const int stray = rowOf(window->form(), QStringLiteral("R29"));
    ASSERT_GE(stray, 0);
    window->form().setText(member("VirtualDeviceId", stray), QString());
    window->update();
    EXPECT_EQ(window->closingAnswer(), QStringLiteral("Saved")) << service.prompter->said.join('\n').toStdString();
    const QString text = QString::fromUtf8(readFile(service.ini()));
    EXPECT_EQ(fieldUses(text).value(QStringLiteral("t7c0000063b11a228")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("R20=\"t7C0000063B11A228,0,1\""))) << text.toStdString();
    // The next opening tells nothing more.
    auto again = service.open();
    EXPECT_FALSE(again->form().visible(QLatin1String(kUpdateAnswer)));
    again->cancel();
}

// The opening writes the counts counted so far; an untouched Update and the
// settings load that follows it set none back.
TEST(WindowErrorCounts, TheOpeningWritesThemAndAnUntouchedUpdateKeepsThem)
{
    RunningService service;
    PluginContext &ctx = service.ctx();
    const int slot = slotOf(ctx.sensors.SensorList, QStringLiteral("7C0000063B11A228"));
    ASSERT_GE(slot, 0);
    ctx.sensors.SensorList.SensorErrors[slot] = 7;
    auto window = service.open();
    EXPECT_TRUE(readFile(service.ini()).contains("7C0000063B11A228=\"R20,97,,7,0\"")) << readFile(service.ini()).constData();
    ctx.sensors.SensorList.SensorErrors[slot] = 9; // counted while the window is open
    window->update();
    EXPECT_EQ(window->closingAnswer(), QStringLiteral("Saved"));
    const int after = slotOf(ctx.sensors.SensorList, QStringLiteral("7C0000063B11A228"));
    ASSERT_GE(after, 0);
    EXPECT_EQ(ctx.sensors.SensorList.SensorErrors[after], 9);
}

// The window's first Update with nothing changed on the demo root (its
// port list typed in lower case): every line it adds or changes is one the
// window's own rules ask for.
TEST(WindowFirstUpdate, ChangesOnlyTheLinesItsRulesAskFor)
{
    RunningService service(QList<std::pair<QByteArray, QByteArray>>{{"DSPort=\"COM1\"", "DSPort=\"com1\""}});
    const QStringList before = QString::fromUtf8(readFile(service.ini())).split(QLatin1Char('\n'));
    auto window = service.open();
    window->update();
    EXPECT_EQ(window->closingAnswer(), QStringLiteral("Saved")) << service.prompter->said.join('\n').toStdString();
    const QStringList after = QString::fromUtf8(readFile(service.ini())).split(QLatin1Char('\n'));
    static const QRegularExpression asked(QStringLiteral(
        "^(DefaultLineColors=\"\"|Client[0-3]=\".*\"|R21=\",12,1\"|\\[Forecast\\]|ForecastVDCode\\d+=\"S\\d+\"|"
        "DSPort=\"COM1\"|)$"));
    // The running service's own lines: the counters' history.
    static const QRegularExpression own(QStringLiteral("^History_"));
    QStringList changed;
    QStringList removed = before;
    for (const QString &line : after) {
        if (removed.contains(line))
            removed.removeOne(line);
        else if (!asked.match(line).hasMatch() && !own.match(line).hasMatch())
            changed << line;
    }
    // The port list stored in lower case is saved in upper case, as the box shows it.
    removed.removeIf([](const QString &line) { return own.match(line).hasMatch() || line == u"DSPort=\"com1\""; });
    EXPECT_TRUE(changed.isEmpty()) << changed.join('\n').toStdString();
    EXPECT_TRUE(removed.isEmpty()) << removed.join('\n').toStdString();
}

} // namespace
