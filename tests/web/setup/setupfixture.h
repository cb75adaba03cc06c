#pragma once
// A plug-in context on a fake host for the setup page tests: header mode 2
// (the host's header, native cells and footer), a newer host, and helpers
// that request a page the way the dispatcher calls its entry.

#include "core/plugincontext.h"
#include "support/fakehost.h"
#include "support/qtprint.h"
#include "core/services/weatherservices.h"
#include "web/framework/pagefakes.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

// Weather services a setup page may only map delimited files with: a fetch
// or a file read fails the test.
class StrictWeather : public WeatherServices
{
public:
    void GetWeather() override { ADD_FAILURE() << "unexpected GetWeather"; }
    void GetCSVData(int) override { ADD_FAILURE() << "unexpected GetCSVData"; }
    void DoCSVMap(int) override {}
    void MapCSVFiles(const QString &) override {}
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
};

class SetupPageTest : public ::testing::Test
{
protected:
    SetupPageTest()
    {
        ctx.hs = &host;
        ctx.HostCallback = &host;
        ctx.core.gHostV2 = true;
        ctx.settings.CompatibilityMode = 2;
        ctx.settings.StyleSheet = QStringLiteral("style.css");
    }

    using Entry = std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)>;

    QString request(const Entry &entry, const QMap<QString, QString> &form = {})
    {
        FakeRequest rq;
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            rq.f(it.key(), it.value());
        FakeResponse rs;
        const QString html = entry(ctx, rq, rs);
        redirected = rs.redirected;
        return html;
    }

    QStringList logTexts(const QString &source = QStringLiteral("Vorlanta")) const
    {
        QStringList out;
        for (const auto &l : host.log) {
            if (l.source == source)
                out << l.text;
        }
        return out;
    }

    FakeHost host{QStringLiteral("/tmp/vorlanta-setup-test")};
    PluginContext ctx;
    QString redirected;
};
