/*
 * Joins a fake host, request and response in one PluginContext, so that page code runs without a
 * web server and a test can see what it stored, logged or redirected. SetUp wires the pointers; a
 * test then sets ini values, writes files or calls menuDb(), and the page code reaches them
 * through ctx. A derived fixture must call this SetUp before its own steps. The ini helpers leave
 * the copies in ctx.web.native alone, so those are set by hand.
 */
#pragma once
// A page request in the native header mode: a fake host rooted in a
// temporary folder (for the host's web files), a request with the server
// variables a test sets, a response that records redirects, a frozen clock,
// and a menu database the test fills with SQL.

#include "core/plugincontext.h"
#include "platform/database/session.h"
#include "support/fakehost.h"
#include "support/hostlog.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Names are looked up exactly as spelt, unlike in pagefakes.h where case is ignored. A variable
// that was not set reads as an empty string.
class FakeWebRequest : public host::WebRequest
{
public:
    QMap<QString, QString> variables;
    QString Form(const QString &) const override { return QString(); }
    QStringList FormKeys() const override { return {}; }
    QString QueryString(const QString &) const override { return QString(); }
    QString QueryStringRaw() const override { return QString(); }
    QString ServerVariables(const QString &name) const override { return variables.value(name); }
};

// Setting a header or content type fails the test at once. Redirects are kept in order, so a test
// can check their number as well as their target.
class FakeWebResponse : public host::WebResponse
{
public:
    QStringList redirects;
    void SetHeader(const QByteArray &, const QByteArray &) override { ADD_FAILURE() << "unexpected SetHeader"; }
    void SetContentType(const QByteArray &) override { ADD_FAILURE() << "unexpected SetContentType"; }
    void Redirect(const QString &url) override { redirects << url; }
};

class NativePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host.appPath = dir.path();
        // ctx keeps plain pointers to members of this fixture, so nothing may use it after the
        // fixture is gone.
        ctx.hs = &host;
        ctx.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); };
        ctx.web.gRequest = &request;
        ctx.web.gResponse = &response;
        request.variables.insert(QStringLiteral("REMOTE_ADDR"), QStringLiteral("10.0.0.9"));
    }

    // A file below the host's folder ("html/links.htm").
    void writeFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir.path() + u'/' + relative;
        // Opening a file does not create its folders, so "html" has to exist before
        // "html/links.htm" can be written.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // WriteOnly empties an existing file, so a second write replaces the first. ASSERT_TRUE
        // needs a function that returns void, as this one does.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The menu database with the host's four tables, named by dbpath.
    dbaccess::Session &menuDb()
    {
        if (!m_db) {
            const QString file = dir.path() + QStringLiteral("/menus.db");
            m_db = std::make_unique<dbaccess::Session>(dbaccess::ConnectionSpec::sqlite(file, true));
            m_db->exec(QStringLiteral("CREATE TABLE MenuUsers (UserID TEXT, SecureLevel INTEGER, SecID TEXT, LastSessTime TEXT)"));
            // Tests insert rows without naming the columns, so a change of order here must be
            // carried into their VALUES lists.
            m_db->exec(QStringLiteral("CREATE TABLE Menus (MenuID INTEGER, MenuItem TEXT, MenuURL TEXT, ParentID INTEGER, "
                                      "LevelID INTEGER, SecureLevel INTEGER, MenuImage TEXT, SortOrder INTEGER)"));
            m_db->exec(QStringLiteral("CREATE TABLE MenuPOP (MenuID INTEGER, MenuText TEXT, MenuURL TEXT, IsHeader INTEGER, "
                                      "IsActive INTEGER, UserID TEXT, SortOrder INTEGER)"));
            m_db->exec(QStringLiteral("CREATE TABLE MenuPOPPref (UserID TEXT, yoffset INTEGER, xoffset INTEGER, "
                                      "staticyoffset INTEGER, slidespeed INTEGER, waittime INTEGER, menuIsStatic INTEGER, "
                                      "menuwidth INTEGER, barlink TEXT, bartext TEXT, barwidth INTEGER, mouseovercolor TEXT, "
                                      "mouseoutcolor TEXT, targetwindow TEXT)"));
            // Happens on the first call only. A test that wants another dbpath must set it after
            // that call, or it is overwritten here.
            ctx.web.native.dbpath = QStringLiteral("menus.db");
        }
        return *m_db;
    }

    void webSetting(const QString &key, const QString &value)
    {
        host.setIni(QStringLiteral("web_settings.ini"), QStringLiteral("Settings"), key, value);
    }
    void includes(const QString &key, const QString &value)
    {
        host.setIni(QStringLiteral("includes.ini"), QStringLiteral("header.asp"), key, value);
    }
    // Reads a value back, which also shows the defaults that the page code stored itself.
    QString includesValue(const QString &key) const
    {
        return host.ini(QStringLiteral("includes.ini"), QStringLiteral("header.asp"), key);
    }
    int logCount(const QString &source) const { return hostlog::from(host, source); }

    // Declared first and so destroyed last: the session on menus.db closes before the folder is
    // removed.
    QTemporaryDir dir;
    FakeHost host;
    FakeWebRequest request;
    FakeWebResponse response;
    PluginContext ctx;

private:
    std::unique_ptr<dbaccess::Session> m_db;
};
