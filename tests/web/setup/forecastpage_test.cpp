// The Forecast setup page and its save: secrets never shown, kept on an
// empty post; the source radio; the checks; the file mode on the embedded
// host.
#include "setupfixture.h"
#include "web/setup/setupfields.h"

#include "platform/host/embeddedhost.h"
#include "support/strictserial.h"
#include "core/services/weatherservices.h"
#include "web/setup/forecastpage.h"
#include "support/quietservices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Secrets and forecast options are stored in this file, while the source choice and the house
// codes go to the one below.
const QString kFc = QStringLiteral("qdzForecast.ini");
const QString kIni = QStringLiteral("Vorlanta.ini");

// Counts the fetches so that a test can tell a request that was made from one that was just
// announced. A call of GetCSVData fails the test but lets it go on; the remaining calls do nothing
// or return empty text.
class CountingWeather : public WeatherServices
{
public:
    int fetches = 0;
    void GetWeather() override { ++fetches; }
    void GetCSVData(int) override { ADD_FAILURE() << "unexpected GetCSVData"; }
    void DoCSVMap(int) override {}
    void MapCSVFiles(const QString &) override {}
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
    void AverageSiteData() override {}
    void UploadWU() override {}
};

// Starts with a license and a password already stored, so the tests can check that a page does not
// show them and that a save does not lose them.
class ForecastPageTest : public SetupPageTest
{
protected:
    ForecastPageTest()
    {
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
        // Stored with quotes, the form in which the tests read the values back after a save.
        host.setIni(kFc, QStringLiteral("WeatherXML"), QStringLiteral("License"), QStringLiteral("\"S3CRET-KEY\""));
        host.setIni(kFc, QStringLiteral("WeatherUnderground"), QStringLiteral("WUPassword"), QStringLiteral("\"pw-9876\""));
        host.savedIni.clear(); // the arrangement is no save
    }
    // The form is a copy, so a test can post the same map twice, as the device and fetch tests do.
    QString post(QMap<QString, QString> form)
    {
        form.insert(QStringLiteral("clientinput"), QStringLiteral("yes"));
        return request(ForecastUIPage, form);
    }
    // A short save: the source radio, which takes 0, 1 or 2, and two plain fields. License and
    // WUPassword are left out, so a test that changes a secret has to add it.
    QMap<QString, QString> saveForm(const char *source = "0")
    {
        return {{QStringLiteral("UpdateButton"), QStringLiteral("Save Changes")},
                {QStringLiteral("WeatherSource"), QLatin1String(source)},
                {QStringLiteral("UseInet"), QStringLiteral("0")},
                {QStringLiteral("Units"), QStringLiteral("s")}};
    }

    StrictSerial serial;
    CountingWeather weather;
    // Built before the constructor body, so the serial and weather pointers set there come after
    // its own work on the context.
    SettingsLoadPeers quiet{ctx};
};

TEST_F(ForecastPageTest, PageHoldsNeitherSecretAndShowsDefaults)
{
    const QString html = request(ForecastUIPage);
    // Just the start of the key is searched for, so a page that showed it cut short would fail
    // too.
    EXPECT_FALSE(html.contains(QStringLiteral("S3CRET")));
    EXPECT_FALSE(html.contains(QStringLiteral("pw-9876")));
    EXPECT_TRUE(html.contains(QStringLiteral("<input type='password' size='20' name='License' value=''>")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='WeatherSource' value='0' checked>&nbsp;Do not Get Forecast Data")));
    EXPECT_TRUE(html.contains(QStringLiteral("name='ForecastVD16'>"))); // the load's default: off
    EXPECT_TRUE(html.contains(QStringLiteral("name='Units' value='s'")));
    EXPECT_TRUE(html.contains(QLatin1String(kStationListAddress)));
}

// Keys the forecast file lacks, posted as the page shows them (the
// defaults they run with), stay missing; a value typed into one is written.
TEST_F(ForecastPageTest, AnUntouchedSaveWritesNoMissingKey)
{
    post(saveForm());
    // Each entry starts with file and section, parted by a bar, and the two prefixes cover the
    // sections that hold the secrets. Writes to other sections are let through. as_const keeps the
    // loop from detaching the Qt container.
    for (const QString &write : std::as_const(host.savedIni))
        EXPECT_FALSE(write.startsWith(kFc + QStringLiteral("|WeatherXML|"))
                     || write.startsWith(kFc + QStringLiteral("|WeatherUnderground|")))
            << write.toStdString();
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherXML"), QStringLiteral("Units")), QString());
    QMap<QString, QString> f = saveForm();
    // Units now differs from the s that was posted before, and WUTempF gets a value for the first
    // time. Both must be written, while WUHumidity, which is not posted, must stay missing.
    f.insert(QStringLiteral("Units"), QStringLiteral("m"));
    f.insert(QStringLiteral("WUTempF"), QStringLiteral("R5"));
    post(f);
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherXML"), QStringLiteral("Units")), QStringLiteral("\"m\""));
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherUnderground"), QStringLiteral("WUTempF")), QStringLiteral("\"R5\""));
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherUnderground"), QStringLiteral("WUHumidity")), QString());
}

TEST_F(ForecastPageTest, EmptyBoxesKeepSecretsTypedOnesReplaceThem)
{
    // The form carries neither secret, and both must still be in the file afterwards.
    post(saveForm());
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherXML"), QStringLiteral("License")), QStringLiteral("\"S3CRET-KEY\""));
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherUnderground"), QStringLiteral("WUPassword")), QStringLiteral("\"pw-9876\""));
    QMap<QString, QString> f = saveForm();
    f.insert(QStringLiteral("License"), QStringLiteral("NEWKEY"));
    f.insert(QStringLiteral("WUPassword"), QStringLiteral("newpw"));
    const QString html = post(f);
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherXML"), QStringLiteral("License")), QStringLiteral("\"NEWKEY\""));
    EXPECT_EQ(host.ini(kFc, QStringLiteral("WeatherUnderground"), QStringLiteral("WUPassword")), QStringLiteral("\"newpw\""));
    // The answer to the save must not repeat the key that was just typed.
    EXPECT_FALSE(html.contains(QStringLiteral("NEWKEY")));
}

TEST_F(ForecastPageTest, ThreeSourcesMapToTwoKeys)
{
    // Each row is the posted source, then the expected UseWeatherXMLFile and UseWeatherXMLSite.
    // The rows share one host and need this order: source 1 writes the file key, so source 2 has
    // to change it to 0. With source 2 first, that 0 would be the default of a missing key and
    // stay unwritten.
    const std::tuple<const char *, const char *, const char *> cases[] = {
        // The first save posts the defaults of the missing keys: nothing is written.
        {"0", "", ""}, {"1", "\"1\"", ""}, {"2", "\"0\"", "\"1\""}};
    for (const auto &[source, file, site] : cases) {
        post(saveForm(source));
        EXPECT_EQ(host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("UseWeatherXMLFile")), QLatin1String(file));
        EXPECT_EQ(host.ini(kIni, QStringLiteral("Temperature"), QStringLiteral("UseWeatherXMLSite")), QLatin1String(site));
    }
    EXPECT_EQ(host.ini(kFc, QStringLiteral("Forecast"), QStringLiteral("UseInet")), QString()); // a missing key left at its default stays missing
}

TEST_F(ForecastPageTest, GetForecastNowFetchesAndSavesNothing)
{
    QMap<QString, QString> f = saveForm();
    // The form holds both this button and UpdateButton. The empty savedIni at the end shows that
    // the fetch is done in place of the save.
    f.insert(QStringLiteral("GetForecast"), QStringLiteral("Get Forecast Now"));
    // Without a source the fetch would do nothing: the page says why.
    EXPECT_TRUE(post(f).contains(QStringLiteral("Forecast not requested: &quot;Do not Get Forecast Data&quot; is chosen")));
    EXPECT_EQ(weather.fetches, 0);
    // The second post still sends WeatherSource 0, yet now the fetch is made: the setting in the
    // context decides, not the radio in the form.
    ctx.settings.UseWeatherXMLFile = true;
    EXPECT_TRUE(post(f).contains(QStringLiteral("Forecast requested")));
    EXPECT_EQ(weather.fetches, 1);
    EXPECT_TRUE(host.savedIni.isEmpty());
}

TEST_F(ForecastPageTest, OneBadValuePerRuleWritesNothing)
{
    // The rules at work include the kind of address, the shape of a device code, the range of the
    // radio (3 is past the last source, 2), and quotes or control characters in text.
    const std::pair<const char *, const char *> bad[] = {
        {"RadarURL", "javascript:x"}, {"BigRadarURL", "file:///etc/passwd"}, {"ForecastVDCode3", "R5x"},
        {"LocalRainDevice", "5"},      {"WUTempF", "R 5"},                    {"WeatherSource", "3"},
        {"City", "a\"b"},              {"License", "k\x01"},                 {"PartnerID", "p\x01"}};
    for (const auto &[field, value] : bad) {
        QMap<QString, QString> f = saveForm();
        f[QLatin1String(field)] = QLatin1String(value);
        const QString html = post(f);
        // Stays empty through all rounds, since one bad field must stop the whole save and nothing
        // clears the list in between.
        EXPECT_TRUE(host.savedIni.isEmpty()) << field;
        EXPECT_TRUE(html.contains(QStringLiteral("ForecastUI Changes not accepted: ") + FieldCaption(QLatin1String(field)))) << field;
    }
    // License and PartnerID were among the refused values, and their text must not reach the log.
    // The control character makes the search exact, as a bare k or p would be found in ordinary
    // words.
    const QString logged = logTexts().join(QLatin1Char('\n'));
    EXPECT_FALSE(logged.contains(QStringLiteral("k\x01")));
    EXPECT_FALSE(logged.contains(QStringLiteral("p\x01")));
}

// A ticked item whose unit on the second house code belongs to another
// device gets none: the save says why once in the log, and the page says so
// beside the item; items left unticked get no device at all.
TEST_F(ForecastPageTest, ATickedItemThatGetsNoDeviceSaysWhy)
{
    // The codes are stored as character numbers: 82 is R and 83 is S. Forecast items take units on
    // the second code, hence the S50 and S51 below.
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("HouseCode"), QStringLiteral("\"82\""));
    host.setIni(kIni, QStringLiteral("Temperature"), QStringLiteral("HouseCode2"), QStringLiteral("\"83\""));
    host.addDevice(QStringLiteral("S51"), QStringLiteral("Wind Gust"), QStringLiteral("Vorlanta"));
    // Counted after the foreign device is added, so later totals show just what the saves create.
    const int devices = host.deviceTotal();
    QMap<QString, QString> f = saveForm();
    // Item 4 belongs on unit S51, which the device above already holds; item 3, used further down,
    // belongs on S50.
    f.insert(QStringLiteral("ForecastVD4"), QStringLiteral("1"));
    const QString html = post(f);
    EXPECT_TRUE(html.contains(QStringLiteral("No device: its unit S51 is taken by another device"))) << qPrintable(html);
    // The same save again: the page may repeat its note, but the log must still hold the reason
    // once.
    post(f);
    EXPECT_EQ(logTexts().filter(QStringLiteral("Forecast item Visibility (ForecastVD4) has no device: its unit S51 "
                                               "is taken by another device")).size(),
              1);
    EXPECT_EQ(host.deviceTotal(), devices);
    // With the quotes removed, a missing key and a stored pair of empty quotes both count as no
    // code.
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVDCode4")).remove(QLatin1Char('"')), QString());

    // With its unit free the item gets it, and the note is gone.
    f.insert(QStringLiteral("ForecastVD3"), QStringLiteral("1"));
    // Item 4 is still ticked in this form and still blocked, so one note is left on the page, the
    // one beside item 4, and the total grows by one device, for item 3.
    const QString again = post(f);
    EXPECT_EQ(host.ini(kIni, QStringLiteral("Forecast"), QStringLiteral("ForecastVDCode3")).remove(QLatin1Char('"')),
              QStringLiteral("S50"));
    EXPECT_EQ(host.deviceTotal(), devices + 1);
    EXPECT_EQ(again.count(QStringLiteral("No device:")), 1);
}

// Uses real files in place of the fake host, because the subject is the permission bits the
// embedded host leaves on the forecast file.
TEST(ForecastFileMode, OwnerOnlyOnTheEmbeddedHost)
{
    QTemporaryDir root;
    // Opening a file for writing does not create its directory, so Config has to be made first.
    QDir(root.path()).mkpath(QStringLiteral("Config"));
    const QString path = root.path() + QStringLiteral("/Config/qdzForecast.ini");
    {
        // The block closes the file, and so writes out its buffer, before the permissions are set
        // and the host opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[WeatherXML]\nLicense=\"k\"\n");
    }
    // Group and others get read access on purpose. A strict umask might have made the new file
    // private already, and the check after open() would then prove nothing.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                    | QFileDevice::ReadGroup);
    host::EmbeddedHost h(root.path());
    h.open();
    // A mask of the read and write bits of group and others. The result of the & is 0 just when
    // none of them is set.
    const auto others = QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther | QFileDevice::WriteGroup;
    EXPECT_EQ(QFile::permissions(path) & others, 0);
    // Checked again after a save, because a save that put a new file in place of the old one would
    // also bring new permissions.
    h.SaveIniSetting(QStringLiteral("Forecast"), QStringLiteral("City"), QStringLiteral("\"x\""), QStringLiteral("qdzForecast.ini"));
    EXPECT_EQ(QFile::permissions(path) & others, 0);
}

} // namespace
