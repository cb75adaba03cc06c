#pragma once
// The running program on a copy of the demo root and headless Chromium on
// its pages, for the page tests: form fields set as a user sets them,
// presses that wait for the page they lead to, a signed-in user, and the
// settings files and log read from the root.

#include "browserfixture.h"
#include "support/qtprint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <utility>

namespace pagetest {

using browsertest::Browser;
using browsertest::jsText;
using browsertest::ServiceUnderTest;

class PageBrowserTest : public browsertest::BrowserFixture
{
protected:
    // Marks the page, then acts; true once a new page has loaded.
    bool leadsToNewPage(const std::function<void()> &act)
    {
        m_browser.evaluate(QStringLiteral("window.oldPage = true"));
        act();
        return waitForPage(QStringLiteral("!window.oldPage && document.readyState == 'complete'"));
    }
    // A real click on the element, then the page it leads to.
    void clickAndWait(const QString &selector)
    {
        EXPECT_TRUE(leadsToNewPage([&] { m_browser.click(selector); })) << selector.toStdString();
    }
    // Chooses an option of a select whose change submits its form.
    void chooseAndWait(const QString &name, const QString &value)
    {
        EXPECT_TRUE(leadsToNewPage([&] {
            const QString script = QStringLiteral(
                "(() => { const s = document.querySelector('select[name=' + %1 + ']'); s.value = %2;"
                " if (s.value !== %2) return false; s.dispatchEvent(new Event('change')); return true; })()")
                                       .arg(jsText(name), jsText(value));
            EXPECT_TRUE(m_browser.evaluate(script).toBool()) << name.toStdString() << " = " << value.toStdString();
        })) << name.toStdString();
    }
    // Sets form fields by name as a user would: a checkbox ticked by any
    // text and cleared by "", a radio group set to the button of the
    // value, any other field typed in; each fires its change event.
    void fill(const QList<std::pair<QString, QString>> &fields)
    {
        for (const auto &[name, value] : fields) {
            const QString script = QStringLiteral(R"JS((() => {
                const all = [...document.getElementsByName(%1)];
                if (!all.length) return false;
                let e = all[0];
                if (e.type == 'radio') { e = all.find(r => r.value == %2); if (!e) return false; e.checked = true; }
                else if (e.type == 'checkbox') e.checked = %2 !== '';
                else e.value = %2;
                e.dispatchEvent(new Event('change', {bubbles: true}));
                return true; })())JS")
                                       .arg(jsText(name), jsText(value));
            EXPECT_TRUE(m_browser.evaluate(script).toBool()) << name.toStdString() << " = " << value.toStdString();
        }
    }
    QJsonValue js(const QString &expression) { return m_browser.evaluate(expression); }
    QString text(const QString &expression) { return js(expression).toString(); }

    // Adds a web user with `vorlanta --add-user` (the running program reads
    // the users file again when it changes).
    void addUser(const QString &name, const QByteArray &password)
    {
        QProcess p;
        p.start(ServiceUnderTest::programPath(), {QStringLiteral("--root"), root(), QStringLiteral("--add-user"), name});
        p.write(password + "\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    }
    // Every request of the browser from now on signs in as this user.
    void signInAs(const QString &name, const QByteArray &password)
    {
        m_browser.call(QStringLiteral("Network.enable"));
        const QByteArray token = (name.toUtf8() + ':' + password).toBase64();
        m_browser.call(QStringLiteral("Network.setExtraHTTPHeaders"),
                       {{QStringLiteral("headers"),
                         QJsonObject{{QStringLiteral("Authorization"), QString::fromLatin1("Basic " + token)}}}});
    }

    QString file(const QString &relative) const
    {
        return QString::fromUtf8(browsertest::readBytes(root() + QLatin1Char('/') + relative));
    }
    // The lines of one section of a settings file in Config/.
    QStringList iniSection(const QString &fileName, const QString &section) const
    {
        QStringList lines;
        bool inside = false;
        for (const QString &line : file(QStringLiteral("Config/") + fileName).split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1Char('[')))
                inside = t.compare(QLatin1Char('[') + section + QLatin1Char(']'), Qt::CaseInsensitive) == 0;
            else if (inside && !t.isEmpty() && !t.startsWith(QLatin1Char(';')))
                lines << t;
        }
        return lines;
    }
    // A key's value as the file holds it; null when the key is missing.
    QString iniValue(const QString &fileName, const QString &section, const QString &key) const
    {
        for (const QString &line : iniSection(fileName, section)) {
            if (line.startsWith(key + QLatin1Char('='), Qt::CaseInsensitive))
                return line.mid(key.size() + 1);
        }
        return QString();
    }
    void writeFile(const QString &path, const QByteArray &bytes) { browsertest::writeBytes(path, bytes); }
};

} // namespace pagetest
