// A save writes what the user changed from what the form showed and
// nothing else: a form fetched before another save (another browser, the
// setup window, a hand edit) takes none of that save back, and a field left
// as shown keeps what its stored text means.
#include "setupfixture.h"

#include "platform/host/embeddedhost.h"
#include "platform/host/safewrite.h"
#include "support/quietservices.h"
#include "support/strictserial.h"
#include "web/setup/displaypage.h"
#include "web/setup/forecastpage.h"
#include "web/setup/setupfields.h"
#include "web/setup/setupframe.h"
#include "web/setup/temp0xpage.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

const QString kIni = QStringLiteral("Vorlanta.ini");
const QString kForecastIni = QStringLiteral("qdzForecast.ini");

class StaleFormTest : public SetupPageTest
{
protected:
    StaleFormTest()
    {
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
    }
    QString temp(const QString &key) const { return host.ini(kIni, QStringLiteral("Temperature"), key); }
    void setTemp(const QString &key, const QString &value)
    {
        host.setIni(kIni, QStringLiteral("Temperature"), key, value);
    }
    QString answerOf(const QString &html) const
    {
        static const QRegularExpression line(QStringLiteral("<p class='(answer|refusal)'><b>([^<]*)</b></p>"));
        const auto m = line.match(html);
        return m.hasMatch() ? m.captured(2) : QString();
    }

    StrictSerial serial;
    StrictWeather weather;
    SettingsLoadPeers quiet{ctx};
};

// Two browsers hold the same page; each changes one field and saves: both
// changes stay. A third save from a form fetched before both changes the
// list's one entry and no other.
TEST_F(StaleFormTest, TwoBrowsersKeepEachOthersChanges)
{
    const QMap<QString, QString> shown = formOf(request(DisplayPage));
    QMap<QString, QString> first = shown, second = shown, third = shown;
    first[QStringLiteral("LineWidthOther")] = QStringLiteral("4");
    second[QStringLiteral("LineWidthTemperature")] = QStringLiteral("3");
    third[QStringLiteral("ClientChartHeight2")] = QStringLiteral("333");
    EXPECT_EQ(answerOf(request(DisplayPage, first)), QStringLiteral("Saved"));
    // Each later form names what it kept from the saves before it.
    EXPECT_EQ(answerOf(request(DisplayPage, second)),
              QStringLiteral("Saved. ") + FieldCaption(QStringLiteral("LineWidthOther"))
                  + QStringLiteral(": kept 4, saved meanwhile from another page"));
    const QString third_answer = answerOf(request(DisplayPage, third));
    EXPECT_TRUE(third_answer.startsWith(QStringLiteral("Saved. "))) << third_answer.toStdString();
    EXPECT_TRUE(third_answer.contains(FieldCaption(QStringLiteral("LineWidthTemperature"))
                                      + QStringLiteral(": kept 3, saved meanwhile from another page")))
        << third_answer.toStdString();
    EXPECT_EQ(temp(QStringLiteral("LineWidthOther")), QStringLiteral("\"4\""));
    EXPECT_EQ(temp(QStringLiteral("LineWidthTemperature")), QStringLiteral("\"3\""));
    EXPECT_EQ(ctx.settings.ClientChartHeight.value(2), QStringLiteral("333"));
}

// A field the stale form posts as it showed it (left alone, or typed back
// on purpose) while another save changed it keeps that save's value, and
// the answer names the field and the value kept.
TEST_F(StaleFormTest, AValueTakenFromAnotherSaveIsNamed)
{
    const QMap<QString, QString> shown = formOf(request(DisplayPage));
    QMap<QString, QString> first = shown, second = shown;
    first[QStringLiteral("LineWidthOther")] = QStringLiteral("4");
    EXPECT_EQ(answerOf(request(DisplayPage, first)), QStringLiteral("Saved"));
    second[QStringLiteral("LineWidthOther")] = shown.value(QStringLiteral("LineWidthOther")); // typed back
    second[QStringLiteral("LegendLeft")] = QStringLiteral("7");
    EXPECT_EQ(answerOf(request(DisplayPage, second)),
              QStringLiteral("Saved. ") + FieldCaption(QStringLiteral("LineWidthOther"))
                  + QStringLiteral(": kept 4, saved meanwhile from another page"));
    EXPECT_EQ(temp(QStringLiteral("LineWidthOther")), QStringLiteral("\"4\""));
    EXPECT_EQ(temp(QStringLiteral("LegendLeft")).remove(QLatin1Char('"')), QStringLiteral("7"));
}

// A tick box or option another save changed while this form showed it is
// named in the answer by the words beside it on the page, never its key; a
// box by whether it is ticked.
TEST_F(StaleFormTest, TickBoxesAndOptionsKeptFromAnotherSaveAreNamedByTheirCaptions)
{
    struct Case
    {
        const char *key;
        const char *stored;  // the other save's text
        const char *note;    // what the answer says
    };
    const Case cases[] = {
        {"ConnectDots", "1", "Always Connect Dots on Line Charts: kept ticked, saved meanwhile from another page"},
        {"alwaysShowGraph", "0", "Always Draw Line Chart on First Access: kept not ticked, saved meanwhile from another page"},
        {"ReverseColorScale", "1", "X-Axis Scale: kept 1, saved meanwhile from another page"},
        {"OnlyTemperatureIcon", "1", "Text and Icon or Only Icon for Temperature: kept 1, saved meanwhile from another page"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        QMap<QString, QString> form = formOf(request(DisplayPage));
        setTemp(QLatin1String(c.key), QLatin1String(c.stored));
        form[QStringLiteral("LegendLeft")] = form.value(QStringLiteral("LegendLeft")) + QStringLiteral("1");
        const QString answer = answerOf(request(DisplayPage, form));
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Saved. "))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QLatin1String(c.note))) << answer.toStdString();
        EXPECT_FALSE(answer.contains(QLatin1String(c.key) + QLatin1Char(':'), Qt::CaseInsensitive)) << answer.toStdString();
    }
}

// A change made by hand (or by the setup window) after the form was
// fetched stays when the form is saved with another change.
TEST_F(StaleFormTest, HandEditAfterTheFormWasFetchedStays)
{
    struct Case
    {
        const char *name;
        std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)> page;
        QString file, section, editedKey, editedValue, typedKey, typedValue;
    };
    const Case cases[] = {
        {"Display", DisplayPage, kIni, "Temperature", "LineWidthOther", "\"5\"", "LegendLeft", "7"},
        {"Forecast", ForecastUIPage, kForecastIni, "Forecast", "City", "\"Lyon\"", "myACCID", "LFLY"},
        {"Temp0x", Temp0xPage, kIni, "Temperature", "RelayCommandDelay", "7", "Version_Id", "R64"},
    };
    for (const Case &c : cases) {
        QMap<QString, QString> form = formOf(request(c.page));
        host.setIni(c.file, c.section, c.editedKey, c.editedValue);
        form[c.typedKey] = c.typedValue;
        const QString html = request(c.page, form);
        EXPECT_EQ(answerOf(html), QStringLiteral("Saved. ") + FieldCaption(c.editedKey) + QStringLiteral(": kept ")
                                      + QString(c.editedValue).remove(QLatin1Char('"'))
                                      + QStringLiteral(", saved meanwhile from another page"))
            << c.name;
        EXPECT_EQ(host.ini(c.file, c.section, c.editedKey), c.editedValue) << c.name;
        EXPECT_EQ(host.ini(c.file, c.section, c.typedKey).remove(QLatin1Char('"')), c.typedValue) << c.name;
    }
}

// Saved as shown, a stored text keeps its meaning: a box or option the
// page shows as the service reads the stored text writes nothing else.
TEST_F(StaleFormTest, UntouchedSaveKeepsWhatStoredTextsMean)
{
    struct Case
    {
        const char *name;
        std::function<QString(PluginContext &, host::WebRequest &, host::WebResponse &)> page;
        QString file, section, key, stored;
    };
    const Case cases[] = {
        {"relay stored and offered on the groups page", Temp0xPage, kIni, "Temperature", "StoreRelay1", "True,True"},
        {"legend drawn black", DisplayPage, kIni, "Temperature", "ReverseColorScale", "true"},
        {"forecast fetched from the site", ForecastUIPage, kIni, "Temperature", "UseWeatherXMLSite", "\"True\""},
        {"label with inner quotes", DisplayPage, kIni, "Temperature", "UserDefinedLabel0", "\"Soil \"wet\"\""},
    };
    for (const Case &c : cases) {
        host.setIni(c.file, c.section, c.key, c.stored);
        const QString html = request(c.page, formOf(request(c.page)));
        EXPECT_EQ(answerOf(html), QStringLiteral("Saved")) << c.name;
        EXPECT_EQ(host.ini(c.file, c.section, c.key), c.stored) << c.name;
    }
}

// A relay box changed keeps the groups page's flag after the comma.
TEST_F(StaleFormTest, RelayBoxChangedKeepsTheGroupFlag)
{
    setTemp(QStringLiteral("StoreRelay1"), QStringLiteral("True,True"));
    QMap<QString, QString> form = formOf(request(Temp0xPage));
    form.remove(QStringLiteral("StoreRelay1"));
    request(Temp0xPage, form);
    EXPECT_FALSE(ctx.settings.StoreRelay.value(0));
    EXPECT_TRUE(ctx.settings.StoreRelayGroup.value(0));
}

// A save the host cannot write (Config/ full) is not answered "Saved": the
// answer says the change is kept and written once it can be, and it is.
TEST_F(StaleFormTest, SaveOnAFullConfigFolderSaysSo)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("Config")));
    host::EmbeddedHost embedded(root.path());
    embedded.open();
    ctx.hs = &embedded;
    const QMap<QString, QString> shown = formOf(request(DisplayPage));
    bool full = true;
    embedded.ini().setWriter([&full](const QString &p, const QByteArray &b, QString *error) {
        if (full) {
            *error = QStringLiteral("No space left on device");
            return false;
        }
        return host::writeFileWhole(p, b, error);
    });
    QMap<QString, QString> form = shown;
    form[QStringLiteral("LineWidthOther")] = QStringLiteral("4");
    const QString answer = answerOf(request(DisplayPage, form));
    EXPECT_EQ(answer, QStringLiteral("Not saved to disk yet (No space left on device): the change is kept and will "
                                     "be written once it can be"));
    EXPECT_EQ(embedded.GetIniSetting(QStringLiteral("Temperature"), QStringLiteral("LineWidthOther"), QString(), kIni),
              QStringLiteral("\"4\""));
    full = false;
    EXPECT_TRUE(embedded.ini().flush());
    form[QStringLiteral("LineWidthOther")] = QStringLiteral("5");
    EXPECT_EQ(answerOf(request(DisplayPage, form)), QStringLiteral("Saved"));
    ctx.hs = &host;
}

} // namespace
