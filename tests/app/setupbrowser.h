#pragma once
// The setup pages driven in headless Chromium against the running program:
// a test root prepared per test, a page opened by its page value, fields set
// the way a user sets them (text typed, boxes ticked, radio buttons and
// options chosen), the form sent by a real click on one of its buttons, and
// the files of the root read back.

#include "browserfixture.h"
#include "platform/database/session.h"
#include "support/qtprint.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <functional>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

namespace setupbrowser {

using browsertest::Browser;
using browsertest::jsText;
using browsertest::readBytes;
using browsertest::ServiceUnderTest;
using browsertest::writeText;

// The value of one key of an INI text, as written ("" when missing).
inline QString iniValue(const QString &text, const QString &section, const QString &key)
{
    QString current;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            current = line.mid(1, line.size() - 2);
        else if (current.compare(section, Qt::CaseInsensitive) == 0 && line.contains(QLatin1Char('='))
                 && line.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1);
    }
    return QString();
}

// One device of devices.json as the host stores it.
inline QJsonObject deviceJson(int ref, const QString &code, const QString &location, const QString &name,
                              const QString &type, const QString &owner, const QString &string = QString())
{
    return QJsonObject{{"ref", ref},          {"code", code},      {"hc", code.left(1)},      {"DC", code.mid(1)},
                       {"Location", location}, {"Name", name},     {"dev_type_string", type}, {"Interface", owner},
                       {"iotype", 2},          {"misc", 32784},    {"status", 0},             {"value", 0},
                       {"string", string},     {"Values", ""},     {"iomisc", ""},            {"lastchange", QJsonValue()}};
}

// The demo's devices and then more.
inline void addDevices(const QString &root, const QJsonArray &more)
{
    QJsonArray all = QJsonDocument::fromJson(readBytes(root + QStringLiteral("/Config/devices.json"))).array();
    for (const QJsonValue &d : more)
        all.append(d);
    writeText(root + QStringLiteral("/Config/devices.json"), QString::fromUtf8(QJsonDocument(all).toJson()));
}

class SetupBrowserTest : public browsertest::BrowserFixture
{
protected:
    // Starts the program on the demo root made quiet, so that nothing but
    // the pages writes the files, then prepare. Off are the 1-Wire polling
    // (the first bus cycle would add the demo's sensors to the map), the
    // event, the triggers (the first control tick asks the host for the
    // event actions through [Temperature] TemperationAction of Vorlanta.ini)
    // and the periodic database row (it stamps the error-rate device, and
    // the host saves devices.json, every minute).
    void startBoth(const std::function<void(const QString &)> &prepare = {})
    {
        const auto quiet = [&](const QString &root) {
            QString ini = QString::fromUtf8(readBytes(root + QStringLiteral("/Config/Vorlanta.ini")));
            ini.replace(QStringLiteral("UseDS9097=\"1\""), QStringLiteral("UseDS9097=\"0\""));
            ini.replace(QStringLiteral("DataCollectionInterval=\"1\""), QStringLiteral("DataCollectionInterval=\"1440\""));
            ini.replace(QStringLiteral("[Temperature]\n"), QStringLiteral("[Temperature]\nEnableTriggers=\"False\"\n"));
            for (const char *off : {"UseDS9097=\"0\"", "DataCollectionInterval=\"1440\"", "EnableTriggers=\"False\""})
                EXPECT_TRUE(ini.contains(QLatin1String(off))) << "the demo root is not made quiet: " << off;
            writeText(root + QStringLiteral("/Config/Vorlanta.ini"), ini);
            QFile::remove(root + QStringLiteral("/Config/events.json"));
            if (prepare)
                prepare(root);
        };
        BrowserFixture::startBoth(quiet);
    }

    QString config(const QString &name) const { return root() + QStringLiteral("/Config/") + name; }
    QString configText(const QString &name) const { return QString::fromUtf8(readBytes(config(name))); }

    // Every file of Config/ with its bytes: what a refused post must leave.
    QMap<QString, QByteArray> configFiles() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(root() + QStringLiteral("/Config"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files.insert(path.mid(root().size()), readBytes(path));
        }
        return files;
    }

    // A device as the host saved it (read after a stop), empty when none.
    QJsonObject savedDevice(const QString &code) const
    {
        for (const QJsonValue &v : QJsonDocument::fromJson(readBytes(config(QStringLiteral("devices.json")))).array()) {
            const QJsonObject d = v.toObject();
            if (d.value(QStringLiteral("hc")).toString() + d.value(QStringLiteral("DC")).toString() == code)
                return d;
        }
        return {};
    }

    // The files of Config/ that differ from a snapshot (or came or went).
    QStringList changedSince(const QMap<QString, QByteArray> &before) const
    {
        const QMap<QString, QByteArray> now = configFiles();
        QStringList changed;
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (before.value(it.key()) != it.value() || !before.contains(it.key()))
                changed << it.key();
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!now.contains(it.key()))
                changed << it.key();
        }
        return changed;
    }

    // The lines of a text that the other lacks, in order ("-" before,
    // "+" now); a line that appears twice counts twice.
    static QString lineDiff(const QByteArray &before, const QByteArray &now)
    {
        const auto lines = [](const QByteArray &bytes) {
            return QString::fromUtf8(bytes).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        };
        const auto missingFrom = [](QStringList lines, const QStringList &other, QChar mark) {
            for (const QString &line : other)
                lines.removeOne(line);
            QString out;
            for (const QString &line : lines)
                out += QStringLiteral("\n  ") + mark + QLatin1Char(' ') + line;
            return out;
        };
        const QStringList was = lines(before), is = lines(now);
        const QString diff = missingFrom(was, is, u'-') + missingFrom(is, was, u'+');
        return diff.isEmpty() ? QStringLiteral("\n  (same lines, in another order or with other line ends)") : diff;
    }

    // Expects the files of Config/ as they were, naming those that are not
    // and, for a changed file, the lines that differ.
    void expectUnchanged(const QMap<QString, QByteArray> &before) const
    {
        const QStringList changed = changedSince(before);
        if (changed.isEmpty())
            return;
        const QMap<QString, QByteArray> now = configFiles();
        QString detail;
        for (const QString &file : changed) {
            detail += QStringLiteral("\n") + file;
            if (!before.contains(file))
                detail += QStringLiteral(" (new)");
            else if (!now.contains(file))
                detail += QStringLiteral(" (gone)");
            else
                detail += lineDiff(before.value(file), now.value(file));
        }
        ADD_FAILURE() << "changed:" << detail.toStdString();
    }

    // Opens a setup page (the value of Page=) and waits for its form.
    bool open(const QString &page)
    {
        if (!m_browser.navigate(m_service.url(QStringLiteral("/Temperature.asp?Page=") + page)))
            return false;
        return m_browser.waitFor("document.forms.length > 0 && document.readyState == 'complete'");
    }

    // Sets a field as a user would: text typed over, a box ticked when value
    // is not empty, the radio button or option of that value chosen. False
    // when the page has no such field (or no such button or option).
    bool set(const QString &name, const QString &value)
    {
        const QString script = QStringLiteral(R"JS((() => {
  const all = [...document.getElementsByName(%1)];
  if (!all.length) return false;
  const v = %2, e = all[0];
  if (e.type == 'radio') { const r = all.find(x => x.value == v); if (!r) return false; r.checked = true; return true; }
  if (e.type == 'checkbox') { e.checked = v != ''; return true; }
  if (e.tagName == 'SELECT') { const o = [...e.options].find(x => x.value == v); if (!o) return false; e.value = v; return true; }
  e.value = v; return e.value == v; })())JS")
                                   .arg(jsText(name), jsText(value));
        const bool done = m_browser.evaluate(script).toBool();
        EXPECT_TRUE(done) << name.toStdString() << " = " << value.toStdString();
        return done;
    }

    // The value a field shows ("1"/"" for a box, the chosen radio's value).
    QString shown(const QString &name)
    {
        return m_browser
            .evaluate(QStringLiteral(R"JS((() => {
  const all = [...document.getElementsByName(%1)];
  if (!all.length) return null;
  const e = all[0];
  if (e.type == 'radio') { const r = all.find(x => x.checked); return r ? r.value : ''; }
  if (e.type == 'checkbox') return e.checked ? '1' : '';
  return e.value; })())JS")
                          .arg(jsText(name)))
            .toString(QStringLiteral("(no field)"));
    }

    // Clicks the submit button of that name and waits for the answer page.
    void submit(const QString &button)
    {
        m_browser.evaluate("window.beforeSubmit = true");
        m_browser.click(QStringLiteral("input[name='%1']").arg(button));
        ASSERT_TRUE(answered()) << button.toStdString();
    }

    // Posts fields as a page's own form would, from a page of the service
    // (/stat); false when that page does not load. The answer is not
    // waited for.
    bool postFromStat(const QJsonArray &fields)
    {
        if (!m_browser.navigate(m_service.url(QStringLiteral("/stat"))))
            return false;
        m_browser.evaluate(QStringLiteral(R"JS((() => {
  const f = document.createElement('form');
  f.method = 'post'; f.action = '/Temperature.asp';
  for (const [k, v] of %1) { const i = document.createElement('input'); i.type = 'hidden'; i.name = k; i.value = v; f.appendChild(i); }
  document.body.appendChild(f); window.beforeSubmit = true; f.submit(); })())JS")
                               .arg(QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact))));
        return true;
    }

    // Each value, set alone on a fresh copy of the page and saved with
    // UpdateButton, is refused: the page names the field and the value
    // after "<what> Changes not accepted: ", and Config/ stays as before.
    // alsoSet, when given, sets more fields before each save.
    void expectEachRefused(const QString &page, const QString &what,
                           const std::vector<std::pair<const char *, const char *>> &refused,
                           const QMap<QString, QByteArray> &before, const std::function<void()> &alsoSet = {})
    {
        for (const auto &[field, value] : refused) {
            SCOPED_TRACE(field);
            ASSERT_TRUE(open(page));
            set(QLatin1String(field), QLatin1String(value));
            if (alsoSet)
                alsoSet();
            submit("UpdateButton");
            EXPECT_TRUE(refusal().startsWith(what + QStringLiteral(" Changes not accepted: "))) << refusal().toStdString();
            // Named by the words beside it, with what was typed; the page
            // comes back as typed, the refused field marked.
            EXPECT_TRUE(refusal().contains(QLatin1Char('"') + QString::fromUtf8(value) + QLatin1Char('"')))
                << refusal().toStdString();
            EXPECT_FALSE(refusal().contains(QLatin1String(field) + QLatin1Char(' ') + QString::fromUtf8(value)))
                << refusal().toStdString();
            const QString box = QStringLiteral("document.getElementsByName('%1')[0]").arg(QLatin1String(field));
            if (m_browser.evaluate(box + QStringLiteral(".type")).toString() != QLatin1String("hidden")) {
                EXPECT_EQ(shown(QLatin1String(field)), QString::fromUtf8(value));
                EXPECT_EQ(m_browser.evaluate(box + QStringLiteral(".getAttribute('aria-invalid')")).toString(),
                          QStringLiteral("true"));
            }
            expectUnchanged(before);
        }
    }

    // The root's SQLite sensor database.
    QString dbPath() const { return root() + QStringLiteral("/Data/Vorlanta.mdb"); }
    dbaccess::Session db() { return dbaccess::Session(dbaccess::ConnectionSpec::sqlite(dbPath(), false)); }
    // Runs a statement on the sensor database while the program is
    // stopped (it made the tables at its start), then starts it again.
    void execWhileStopped(const QString &statement)
    {
        m_service.stop();
        db().exec(statement);
        ASSERT_TRUE(m_service.start()) << m_service.error().toStdString();
    }

    // Waits for the page a post led to.
    bool answered(int ms = 60000)
    {
        return waitForPage("!window.beforeSubmit && document.readyState == 'complete' && document.forms.length > 0", ms);
    }

    // The file is readable and writable by its owner alone.
    static bool ownerOnly(const QString &path)
    {
        const QFileDevice::Permissions p = QFile::permissions(path);
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
    }

    // The answer line the page shows ("Saved"), "" when there is none.
    QString answer()
    {
        return m_browser.evaluate("document.querySelector('.answer')?.innerText ?? ''").toString();
    }

    // The refusal line the page shows, "" when there is none.
    QString refusal()
    {
        return m_browser.evaluate("document.querySelector('.refusal')?.innerText ?? ''").toString();
    }

    // The header cells of the page's section tables.
    QStringList sections()
    {
        QStringList out;
        for (const QJsonValue &v :
             m_browser.evaluate("[...document.querySelectorAll('td.tableheader, td.TABLEHEADER, td')]"
                                ".filter(c => /tableheader/i.test(c.className)).map(c => c.innerText.trim())")
                 .toArray())
            out << v.toString();
        return out;
    }

    // Waits until the host log holds text (the program writes it).
    bool logShows(const QString &text, int ms = 60000)
    {
        for (int waited = 0; !hostLog().contains(text); waited += 100) {
            if (waited >= ms)
                return false;
            browsertest::runFor(100);
        }
        return true;
    }

    // The text of the /stat row of a device code, "" when it has none
    // (the browser is left on /stat).
    QString statRow(const QString &code)
    {
        if (!m_browser.navigate(m_service.url(QStringLiteral("/stat"))))
            return QStringLiteral("(no page)");
        return m_browser
            .evaluate(QStringLiteral("[...document.querySelectorAll('tr')].find(r => r.cells[0] && "
                                     "r.cells[0].innerText.trim() == %1)?.innerText ?? ''")
                          .arg(jsText(code)))
            .toString();
    }
};

} // namespace setupbrowser
