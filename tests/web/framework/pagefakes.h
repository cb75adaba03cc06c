#pragma once
// A host request and response for page tests: query, form and server
// variables given as maps (keys regardless of case).

#include "platform/host/api/hostapi.h"

#include <QMap>
#include <QStringList>

class FakeRequest : public host::WebRequest
{
public:
    QMap<QString, QString> query, form, server; // keys in lower case

    FakeRequest &q(const QString &k, const QString &v) { query.insert(k.toLower(), v); return *this; }
    FakeRequest &f(const QString &k, const QString &v) { form.insert(k.toLower(), v); return *this; }
    FakeRequest &s(const QString &k, const QString &v) { server.insert(k.toLower(), v); return *this; }

    QString Form(const QString &name) const override { return form.value(name.toLower()); }
    QStringList FormKeys() const override { return form.keys(); }
    QString QueryString(const QString &name) const override { return query.value(name.toLower()); }
    QString QueryStringRaw() const override { return QString(); }
    QString ServerVariables(const QString &name) const override { return server.value(name.toLower()); }
};

class FakeResponse : public host::WebResponse
{
public:
    QString redirected;
    void SetHeader(const QByteArray &, const QByteArray &) override {}
    void SetContentType(const QByteArray &) override {}
    void Redirect(const QString &url) override { redirected = url; }
};
