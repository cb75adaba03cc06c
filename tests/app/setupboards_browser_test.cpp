// The board and bus actions of the Interface and Temp05/08 setup pages, in
// headless Chromium against the running program on a copy of the demo root.
// Pseudo-terminals play the boards behind COM3 and COM4 (Config/serial.ini
// maps both); whether the program holds a board's port open is read from its
// descriptors in /proc. The adapter search runs on the demo's simulated bus,
// listed under more port names in Config/onewire.ini.
#include "app/browserfixture.h"
#include "support/pseudoterminal.h"
#include "support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <unistd.h>

using browsertest::Browser;
using browsertest::readBytes;
using browsertest::ServiceUnderTest;
using browsertest::writeBytes;

namespace {

// Puts lines at the top of a section of one of the root's INI files (the
// first key of a name wins, so they override what the section holds).
void addToSection(const QString &root, const QString &file, const QByteArray &section, const QByteArray &lines)
{
    const QString path = root + QStringLiteral("/Config/") + file;
    QByteArray text = readBytes(path);
    const QByteArray header = '[' + section + "]\n";
    const qsizetype at = text.indexOf(header);
    if (at < 0)
        text += '\n' + header + lines;
    else
        text.insert(at + header.size(), lines);
    writeBytes(path, text);
}

// The value of a key as the file holds it, quotes included; "(none)" when
// the section has no such key.
QString iniValue(const QString &root, const QString &section, const QString &key)
{
    const QStringList lines = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini"))).split(QLatin1Char('\n'));
    bool inSection = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inSection = line.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0;
        else if (inSection && line.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1).trimmed();
    }
    return QStringLiteral("(none)");
}

// Whether a process this test started (the program, not the browser) holds
// the device open.
bool heldOpen(const QString &device)
{
    const QString me = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        const QByteArray stat = readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(1) != me.toLatin1())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == device)
                return true;
        }
    }
    return false;
}

// What the board receives until it has heard `wanted` or the time is up.
QByteArray boardHears(PseudoTerminal &board, const QByteArray &wanted, int ms = 60000)
{
    QByteArray got;
    for (int waited = 0; waited < ms && !got.contains(wanted); waited += 100)
        got += board.receive(1 << 20, 100);
    return got;
}

bool eventually(const std::function<bool()> &done, int ms = 60000)
{
    for (int waited = 0; waited < ms; waited += 100) {
        if (done())
            return true;
        browsertest::runFor(100);
    }
    return done();
}

class SetupBoardsBrowserTest : public browsertest::BrowserFixture
{
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_com3.ok() && m_com4.ok()) << "no pseudo-terminals";
    }
    // The boards outlive the program that holds their ports.
    void TearDown() override { m_service.stop(); }
    // Maps COM3 and COM4 to the boards, lets the test change the root
    // further, starts the program and the browser.
    void startBoth(const std::function<void(const QString &)> &prepare = {})
    {
        const auto all = [&](const QString &root) {
            writeBytes(root + QStringLiteral("/Config/serial.ini"),
                     QStringLiteral("[Ports]\nCOM3=%1\nCOM4=%2\n").arg(m_com3.slavePath(), m_com4.slavePath()).toUtf8());
            if (prepare)
                prepare(root);
        };
        BrowserFixture::startBoth(all);
    }
    QString ini(const QString &key, const QString &section = QStringLiteral("Temperature")) const
    {
        return iniValue(root(), section, key);
    }
    int logCount(const QString &text) const { return int(hostLog().count(text)); }
    // Waits until the log holds the text `times` times.
    bool logShows(const QString &text, int times = 1)
    {
        return eventually([&] { return logCount(text) >= times; });
    }

    void openPage(const char *page)
    {
        ASSERT_TRUE(m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp?Page=") + QLatin1String(page))))
            << m_browser.error().toStdString();
        ASSERT_TRUE(m_browser.evaluate("!!document.forms.qdz").toBool()) << m_browser.dom().toStdString();
    }
    // Types into a text box or ticks a check box of the page's form.
    void set(const QString &name, const QString &value)
    {
        const QString script =
            QStringLiteral("(() => { const e = document.forms.qdz.elements[%1]; if (!e) return false;"
                           " if (e.type == 'checkbox') e.checked = %2; else e.value = %3; return true; })()")
                .arg(QStringLiteral("'") + name + QStringLiteral("'"), value.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                     QStringLiteral("'") + value + QStringLiteral("'"));
        EXPECT_TRUE(m_browser.evaluate(script).toBool()) << name.toStdString();
    }
    void tick(const QString &name, bool on) { set(name, on ? QStringLiteral("1") : QString()); }
    QJsonValue field(const QString &name, const char *property = "value")
    {
        return m_browser.evaluate(QStringLiteral("document.forms.qdz.elements['%1'].%2").arg(name, QLatin1String(property)));
    }
    // Clicks a submit button and waits for the page the post returns.
    void press(const QString &button)
    {
        m_browser.evaluate("window.beforeClick = true");
        m_browser.click(QStringLiteral("input[name=%1]").arg(button));
        ASSERT_TRUE(m_browser.waitFor("!window.beforeClick && document.readyState == 'complete' && document.forms.qdz"))
            << button.toStdString();
    }
    QString refusal() { return m_browser.evaluate("document.querySelector('.refusal')?.innerText ?? ''").toString(); }
    // The cells of a device's row on /stat, fetched beside the open page;
    // empty when the host has no such device.
    QStringList device(const QString &code)
    {
        const QJsonArray cells =
            m_browser
                .evaluate(QStringLiteral("fetch('/stat').then(r => r.text()).then(t => {"
                                         " const d = new DOMParser().parseFromString(t, 'text/html');"
                                         " const r = [...d.querySelectorAll('tr')].find(r => r.cells[0]?.innerText == '%1');"
                                         " return r ? [...r.cells].map(c => c.innerText) : []; })")
                              .arg(code))
                .toArray();
        QStringList out;
        for (const QJsonValue &c : cells)
            out << c.toString();
        return out;
    }

    PseudoTerminal m_com3;
    PseudoTerminal m_com4;
};

// ---- Interface page ---------------------------------------------------------

TEST_F(SetupBoardsBrowserTest, TickingTemp05OpensItsPortAndUntickingClosesIt)
{
    startBoth([](const QString &root) {
        addToSection(root, QStringLiteral("Vorlanta.ini"), "Temperature", "UseTemp05=\"0\"\nTemp05CommPort=\"3\"\n");
    });
    EXPECT_FALSE(heldOpen(m_com3.slavePath()));
    openPage("interface");
    EXPECT_FALSE(field("UseTemp05", "checked").toBool());
    EXPECT_EQ(field("Temp05CommPort").toString(), "3");

    for (int round = 1; round <= 2; ++round) {
        tick("UseTemp05", true);
        press("UpdateButton");
        EXPECT_TRUE(logShows("Temp05/08 Comm Port 3 Opened", round)) << hostLog().toStdString();
        EXPECT_TRUE(eventually([&] { return heldOpen(m_com3.slavePath()); })) << "round " << round;
        EXPECT_EQ(ini("UseTemp05"), "1");
        EXPECT_TRUE(field("UseTemp05", "checked").toBool());
        EXPECT_EQ(refusal(), "");
        if (round == 1)
            m_browser.screenshot("setup-interface-temp05-on");

        tick("UseTemp05", false);
        press("UpdateButton");
        EXPECT_TRUE(logShows("Closed Comm Port 3", round)) << hostLog().toStdString();
        EXPECT_TRUE(eventually([&] { return !heldOpen(m_com3.slavePath()); })) << "round " << round;
        EXPECT_EQ(ini("UseTemp05"), "0");
        EXPECT_FALSE(field("UseTemp05", "checked").toBool());
    }
    EXPECT_FALSE(heldOpen(m_com4.slavePath()));
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

TEST_F(SetupBoardsBrowserTest, MovingTheCK1610FromPort3To4ClosesOneAndOpensTheOther)
{
    startBoth([](const QString &root) {
        addToSection(root, QStringLiteral("Vorlanta.ini"), "Temperature", "UseCK1610=\"1\"\nCK1610Port=\"3\"\n");
    });
    // The settings load opened it at the start.
    ASSERT_TRUE(eventually([&] { return heldOpen(m_com3.slavePath()); })) << hostLog().toStdString();
    EXPECT_TRUE(logShows("CK1610 Comm Port 3 Opened"));
    openPage("interface");
    EXPECT_TRUE(field("UseCK1610", "checked").toBool());
    set("CK1610Port", "4");
    press("UpdateButton");
    EXPECT_EQ(refusal(), "");
    EXPECT_TRUE(logShows("Closed CK1610 Comm Port 3")) << hostLog().toStdString();
    EXPECT_TRUE(logShows("CK1610 Comm Port 4 Opened")) << hostLog().toStdString();
    EXPECT_TRUE(eventually([&] { return heldOpen(m_com4.slavePath()) && !heldOpen(m_com3.slavePath()); }));
    EXPECT_EQ(ini("CK1610Port"), "\"4\"");
    EXPECT_EQ(field("CK1610Port").toString(), "4");

    // Relay commands now reach the board on COM4: the Temp05/08 page's
    // Relay05 start goes to the CK1610 while it is in use.
    openPage("temp0x");
    tick("UseRelay05", true);
    press("UpdateButton");
    // The board's input poll ("I0") may come before it.
    const QByteArray sent = boardHears(m_com4, "S\r");
    EXPECT_TRUE(sent.startsWith("S\r") || sent.contains("\rS\r")) << sent.toStdString();
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

TEST_F(SetupBoardsBrowserTest, TheRawDataButtonFlipsItsCaption)
{
    // The bus and the triggers are off: the first bus cycle would add the
    // demo's sensors, the first control tick its action handshake, to the
    // file while the test compares it.
    startBoth([](const QString &root) {
        addToSection(root, QStringLiteral("Vorlanta.ini"), "Temperature", "UseDS9097=\"0\"\nEnableTriggers=\"False\"\n");
    });
    openPage("interface");
    const QString first = field("RawData").toString();
    ASSERT_TRUE(first == "Show Raw Data" || first == "Hide Raw Data") << first.toStdString();
    const QString other = first == "Show Raw Data" ? QStringLiteral("Hide Raw Data") : QStringLiteral("Show Raw Data");
    const QByteArray before = readBytes(root() + "/Config/Vorlanta.ini");
    press("RawData");
    EXPECT_EQ(field("RawData").toString(), other);
    press("RawData");
    EXPECT_EQ(field("RawData").toString(), first);
    // A control button saves nothing.
    EXPECT_EQ(readBytes(root() + "/Config/Vorlanta.ini"), before);
}

TEST_F(SetupBoardsBrowserTest, ResetErrorCountsClearsTheDeviceEntriesAndTheStatusDevices)
{
    startBoth([](const QString &root) {
        // The outdoor thermometer of the demo bus with three errors counted.
        addToSection(root, QStringLiteral("Vorlanta.ini"), "Devices", "3A0000054A913C28=\"R5,0,,3,1\"\n");
        // The status devices with counts in them.
        const QString path = root + QStringLiteral("/Config/devices.json");
        QJsonArray devices = QJsonDocument::fromJson(readBytes(path)).array();
        const QJsonObject model = devices.first().toObject();
        for (int unit = 60; unit <= 63; ++unit) {
            QJsonObject d = model;
            d["code"] = QStringLiteral("R%1").arg(unit);
            d["DC"] = QString::number(unit);
            d["ref"] = 100 + unit;
            d["Name"] = QStringLiteral("Errors %1").arg(unit);
            d["string"] = QStringLiteral("Total Errors=7");
            d["value"] = 7;
            devices.append(d);
        }
        writeBytes(path, QJsonDocument(devices).toJson());
    });
    openPage("interface");
    ASSERT_EQ(ini("3A0000054A913C28", "Devices"), "\"R5,0,,3,1\"");
    for (int unit = 60; unit <= 63; ++unit)
        ASSERT_TRUE(device(QStringLiteral("R%1").arg(unit)).contains("Total Errors=7")) << unit;

    press("ResetErrorCount");
    EXPECT_EQ(ini("3A0000054A913C28", "Devices"), "\"R5,0,,0,1\"");
    // The demo's own entries keep their form.
    EXPECT_EQ(ini("7C0000063B11A228", "Devices"), "\"R20,97,,0,0\"");
    for (int unit = 60; unit <= 63; ++unit) {
        const QStringList row = device(QStringLiteral("R%1").arg(unit));
        ASSERT_GE(row.size(), 5) << unit;
        EXPECT_EQ(row.at(4), "0") << unit << ": " << row.join(" | ").toStdString();
    }
    EXPECT_EQ(refusal(), "");
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();

    // The shutdown writes the counts it holds back: the cleared ones.
    m_service.stop();
    const QString kept = ini("3A0000054A913C28", "Devices");
    EXPECT_EQ(kept.section(QLatin1Char(','), 3, 3), "0") << kept.toStdString();
}

TEST_F(SetupBoardsBrowserTest, PollFor9x9xPortsStoresThePortsThatAnswer)
{
    QTcpServer closed; // a port nobody listens on once it is closed again
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    startBoth([&](const QString &root) {
        // The simulated bus answers as COM1 (the default port), COM4 and
        // USB2; COM6 leads to an owserver that is not there.
        writeBytes(root + QStringLiteral("/Config/onewire.ini"),
                 QStringLiteral("[Ports]\nCOM1=sim:demo-bus.ini\nCOM4=sim:demo-bus.ini\nUSB2=sim:demo-bus.ini\n"
                                "COM6=owserver:127.0.0.1:%1\n")
                     .arg(deadPort)
                     .toUtf8());
    });
    openPage("interface");
    EXPECT_EQ(field("DSPort").toString(), "COM1");
    // The search runs also while a bus cycle is under way.
    press("Poll9x9x");
    EXPECT_EQ(ini("DSPort"), "\"<COM1>,COM4,USB2\"") << hostLog().toStdString();
    EXPECT_EQ(field("DSPort").toString(), "<COM1>,COM4,USB2");
    m_browser.screenshot("setup-interface-poll");
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

// ---- Temp05/08 page ---------------------------------------------------------

TEST_F(SetupBoardsBrowserTest, SavingWithRelay05TickedSendsTheBoardTheStartCommand)
{
    startBoth([](const QString &root) {
        addToSection(root, QStringLiteral("Vorlanta.ini"), "Temperature",
                     "UseTemp05=\"1\"\nTemp05CommPort=\"3\"\nUseRelay05=\"0\"\n");
    });
    ASSERT_TRUE(eventually([&] { return heldOpen(m_com3.slavePath()); })) << hostLog().toStdString();
    // The start asks the board for its version; the queue goes on once the
    // board has answered and then kept quiet.
    ASSERT_TRUE(boardHears(m_com3, "VER").contains("VER"));
    m_com3.send("TEMP08 V5.08\r\n");
    ASSERT_TRUE(boardHears(m_com3, "TMP").contains("TMP"));

    openPage("temp0x");
    EXPECT_FALSE(field("UseRelay05", "checked").toBool());
    EXPECT_TRUE(m_browser.evaluate("document.body.innerText").toString().contains("Quasar 3145 Version: TEMP08 V5.08"));
    tick("UseRelay05", true);
    press("UpdateButton");
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(ini("UseRelay05"), "1");
    EXPECT_TRUE(field("UseRelay05", "checked").toBool());
    // "RLY", then, once the board has been quiet, its parameter "S".
    const QByteArray sent = boardHears(m_com3, "RLYS", 60000);
    EXPECT_TRUE(sent.contains("RLYS")) << sent.toStdString() << "\n" << hostLog().toStdString();
    m_browser.screenshot("setup-temp0x-relay05");
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

TEST_F(SetupBoardsBrowserTest, TheVersionDeviceMovesIsDeletedAndAnotherOwnersCodeIsRefused)
{
    startBoth([](const QString &root) {
        // A device of another plug-in on house code Q.
        const QString path = root + QStringLiteral("/Config/devices.json");
        QJsonArray devices = QJsonDocument::fromJson(readBytes(path)).array();
        QJsonObject d = devices.first().toObject();
        d["code"] = QStringLiteral("Q5");
        d["hc"] = QStringLiteral("Q");
        d["DC"] = QStringLiteral("5");
        d["ref"] = 50;
        d["Name"] = QStringLiteral("Porch light");
        d["Interface"] = QStringLiteral("Z-Wave");
        devices.append(d);
        writeBytes(path, QJsonDocument(devices).toJson());
        // Triggers off: the first control tick writes its action handshake
        // into Vorlanta.ini, which the refusal below compares.
        addToSection(root, QStringLiteral("Vorlanta.ini"), "Temperature",
                     "UseTemp05=\"1\"\nTemp05CommPort=\"3\"\nEnableTriggers=\"False\"\n");
    });
    openPage("temp0x");
    EXPECT_EQ(field("Version_Id").toString(), "");
    ASSERT_TRUE(device("R70").isEmpty());

    set("Version_Id", "R70");
    press("UpdateButton");
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(ini("Version_Id"), "\"R70\"");
    EXPECT_EQ(field("Version_Id").toString(), "R70");
    const QStringList made = device("R70");
    ASSERT_GE(made.size(), 2);
    EXPECT_EQ(made.at(1), "Temp05 Version");

    // To the second plug-in house code: the same device under its new code.
    set("Version_Id", "S70");
    press("UpdateButton");
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(ini("Version_Id"), "\"S70\"");
    EXPECT_TRUE(device("R70").isEmpty());
    const QStringList moved = device("S70");
    ASSERT_GE(moved.size(), 2);
    EXPECT_EQ(moved.at(1), "Temp05 Version");
    EXPECT_TRUE(hostLog().contains("Reassigning Temp05 Version to S70"));
    // The board's version line now lands on the device's new code.
    m_com3.send("TEMP08 V5.08\r\n");
    EXPECT_TRUE(eventually([&] { return device("S70").value(4) == "TEMP08 V5.08"; })) << device("S70").join(" | ").toStdString();

    // Another owner's device is neither taken over nor touched.
    const QStringList porch = device("Q5");
    ASSERT_FALSE(porch.isEmpty());
    const QByteArray iniBefore = readBytes(root() + "/Config/Vorlanta.ini");
    set("Version_Id", "Q5");
    press("UpdateButton");
    EXPECT_TRUE(refusal().contains("Version ID Device \"Q5\"")) << refusal().toStdString();
    EXPECT_EQ(readBytes(root() + "/Config/Vorlanta.ini"), iniBefore);
    EXPECT_EQ(device("Q5"), porch);
    EXPECT_FALSE(device("S70").isEmpty());
    m_browser.screenshot("setup-temp0x-refused");

    // An emptied code deletes the device.
    openPage("temp0x");
    EXPECT_EQ(field("Version_Id").toString(), "S70");
    set("Version_Id", "");
    press("UpdateButton");
    EXPECT_EQ(refusal(), "");
    EXPECT_EQ(ini("Version_Id"), "\"\"");
    EXPECT_TRUE(device("S70").isEmpty());
    EXPECT_EQ(device("Q5"), porch);
    EXPECT_TRUE(m_browser.pageErrors().isEmpty()) << m_browser.pageErrors().join('\n').toStdString();
}

} // namespace
