// The sensor map save on the embedded host: Vorlanta.ini, devices.json and
// a SQLite sensor database as they lie on disk.
#include "core/hostdevices.h"
#include "core/plugincontext.h"
#include "database/environment.h"
#include "platform/database/catalog.h"
#include "platform/database/session.h"
#include "platform/host/embeddedhost.h"
#include "settings/initinivariables.h"
#include "support/qtprint.h"
#include "support/strictserial.h"
#include "support/testdatabase.h"
#include "core/services/weatherservices.h"
#include "web/framework/pagefakes.h"
#include "web/setup/sensorrecordset.h"
#include "web/setup/sensorspage.h"
#include "support/quietservices.h"
#include "support/sensorsform.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace websetup;

namespace {

const QString kThermo = QStringLiteral("28AA000000000001");
const QString kSwitch = QStringLiteral("12AA000000000002S");

class NoWeather : public WeatherServices
{
public:
    void GetWeather() override { ADD_FAILURE() << "unexpected GetWeather"; }
    void GetCSVData(int) override { ADD_FAILURE() << "unexpected GetCSVData"; }
    void DoCSVMap(int) override { ADD_FAILURE() << "unexpected DoCSVMap"; }
    void MapCSVFiles(const QString &) override {}
    QString PositionlessWeatherData() override { return QString(); }
    QString CompleteWeatherReport(const QString &, const QString &) override { return QString(); }
    void AverageSiteData() override {}
    void UploadWU() override {}
};

class EmbeddedSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("Config"));
        QDir(m_root.path()).mkpath(QStringLiteral("Data"));
        writeIni();
        host = std::make_unique<host::EmbeddedHost>(m_root.path());
        host->open();
        ctx.hs = host.get();
        ctx.HostCallback = host.get();
        ctx.core.gHostV2 = true;
        ctx.services.serial = &serial;
        ctx.services.weather = &weather;
        device(QStringLiteral("R5"), QStringLiteral("Yard"), QStringLiteral("Out"), QStringLiteral("Vorlanta"));
        device(QStringLiteral("R6"), QStringLiteral("Hall"), QStringLiteral("Door"), QStringLiteral("Vorlanta"));
        device(QStringLiteral("R7"), QStringLiteral("Garage"), QStringLiteral("Temp"), QStringLiteral("Vorlanta"));
        device(QStringLiteral("N1"), QStringLiteral("Roof"), QStringLiteral("Rain"), QStringLiteral("Nimbrix"));
        InitINIVariables(ctx);
        ctx.settings.CompatibilityMode = 2;
        CreateEnvironment(ctx);
        ASSERT_TRUE(columns(QStringLiteral("Temperature")).contains(QStringLiteral("Outdoor")));
        db().exec(QStringLiteral("INSERT INTO \"Temperature\" (\"SampleDate\", \"Outdoor\") VALUES ('2026-12-01 10:00:00', 1550)"));
        ASSERT_TRUE(host->save());
    }

    QString dbPath() const { return m_root.path() + QStringLiteral("/Data/sensors.db"); }
    QString iniPath() const { return m_root.path() + QStringLiteral("/Config/Vorlanta.ini"); }
    QString devicesPath() const { return m_root.path() + QStringLiteral("/Config/devices.json"); }

    void writeIni()
    {
        QFile f(m_root.path() + QStringLiteral("/Config/Vorlanta.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Temperature]\nUseDatabase=1\nDatabase=\"%1\"\nHouseCode=82\nHouseCode2=78\n"
                               "[Devices]\n%2=\"R5,97,0.5;2,0,0\"\n%3=\"R6,97,0,4,0\"\n"
                               "[Database]\nR5=\"Outdoor,0,1\"\nR6=\"Door,11,1\"\nN1=\"Rain,4,1\"\nR7=\"Garage,0,1\"\n"
                               "[Cals]\nR7=\"0.5;2\"\n")
                    .arg(dbPath(), kThermo, kSwitch)
                    .toUtf8());
    }
    void device(const QString &code, const QString &location, const QString &name, const QString &owner)
    {
        const host::DevicePtr d = host->GetDeviceByRef(host->NewDeviceRef(name));
        d->setHc(code.left(1));
        d->setDC(code.mid(1));
        d->setLocation(location);
        d->setInterface(owner);
    }
    host::DevicePtr deviceOf(const QString &code)
    {
        const int ref = host->DeviceExistsRef(code);
        return ref == -1 ? nullptr : host->GetDeviceByRef(ref);
    }
    dbaccess::Session db() { return dbaccess::Session(dbaccess::ConnectionSpec::sqlite(dbPath(), false)); }
    QStringList columns(const QString &table)
    {
        dbaccess::Session s = db();
        return testdb::columnNames(s, table);
    }
    QStringList tables()
    {
        dbaccess::Session s = db();
        return dbaccess::Catalog(s).tables();
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString request(const QMap<QString, QString> &form = {})
    {
        FakeRequest rq;
        for (auto it = form.cbegin(); it != form.cend(); ++it)
            rq.f(it.key(), it.value());
        FakeResponse rs;
        return StatusPage(ctx, rq, rs);
    }
    using Form = sensorsform::Form;
    Form shownForm() { return sensorsform::shown(ctx); }
    QString keyOf(const QString &sensorOrCode)
    {
        for (const SensorRow &r : ctx.setupPages.SensorTable->rows) {
            if (r.SensorID == sensorOrCode || r.DeviceID == sensorOrCode)
                return QString::number(r.Key);
        }
        ADD_FAILURE() << "no row " << qPrintable(sensorOrCode);
        return QString();
    }

    QTemporaryDir m_root;
    std::unique_ptr<host::EmbeddedHost> host;
    StrictSerial serial;
    NoWeather weather;
    PluginContext ctx;
    SettingsLoadPeers quiet{ctx};
};

TEST_F(EmbeddedSaveTest, EditsRenameColumnsAndTablesAndKeepRows)
{
    request();
    Form f = shownForm();
    f[QStringLiteral("Database") + keyOf(kThermo)] = QStringLiteral("Out side");
    f[QStringLiteral("SensorName") + keyOf(kThermo)] = QStringLiteral("Kitchen Temperature");
    f[QStringLiteral("SensorType") + keyOf(kSwitch)] = QStringLiteral("Relay");
    f[QStringLiteral("Database") + keyOf(kSwitch)] = QStringLiteral("Gate");
    f[QStringLiteral("SensorName") + keyOf(QStringLiteral("N1"))] = QStringLiteral("Mine Now");
    f[QStringLiteral("DeviceID") + keyOf(QStringLiteral("R7"))] = QString();
    request(f);

    const QStringList cols = columns(QStringLiteral("Temperature"));
    EXPECT_TRUE(cols.contains(QStringLiteral("Outside"))) << qPrintable(cols.join(QLatin1Char(',')));
    EXPECT_FALSE(cols.contains(QStringLiteral("Outdoor")));
    EXPECT_EQ(db().query(QStringLiteral("SELECT \"Outside\" FROM \"Temperature\"")).size(), 1);
    EXPECT_TRUE(tables().contains(QStringLiteral("Gate"))) << qPrintable(tables().join(QLatin1Char(',')));
    EXPECT_FALSE(tables().contains(QStringLiteral("Door")));
    const QString ini = QString::fromUtf8(bytesOf(iniPath()));
    EXPECT_TRUE(ini.contains(QStringLiteral("12AA000000000002Y=\"R6,97,0,4,0\"")));
    EXPECT_TRUE(ini.contains(QStringLiteral("R5=\"Outside,0,1\"")));
    EXPECT_EQ(deviceOf(QStringLiteral("R6"))->dev_type_string(), QStringLiteral("Relay"));
    EXPECT_EQ(deviceOf(QStringLiteral("R5"))->Location(), QStringLiteral("Kitchen"));
    EXPECT_EQ(deviceOf(QStringLiteral("R5"))->Name(), QStringLiteral("Temperature"));
    EXPECT_EQ(deviceOf(QStringLiteral("N1"))->Name(), QStringLiteral("Rain"));
    EXPECT_FALSE(deviceOf(QStringLiteral("R7")));
    EXPECT_FALSE(ini.contains(QStringLiteral("R7=")));
}

struct Refusal
{
    const char *name;
    const char *row;
    const char *field;
    const char *value;
};

class EmbeddedRefusalTest : public EmbeddedSaveTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(EmbeddedRefusalTest, FilesAndSchemaUnchanged)
{
    const Refusal c = GetParam();
    request();
    Form f = shownForm();
    if (QString::fromLatin1(c.name) == u"savedMeanwhile") {
        // Another browser saves R7's field; this form writes it otherwise.
        Form other = f;
        other[QStringLiteral("Database") + keyOf(QStringLiteral("R7"))] = QStringLiteral("Cellar");
        request(other);
        f[QStringLiteral("Database") + keyOf(QStringLiteral("R7"))] = QStringLiteral("Shed");
    } else if (QString::fromLatin1(c.name) == u"missingRow")
        f.remove(QStringLiteral("DeviceID") + keyOf(QStringLiteral("R7")));
    else
        f[QString::fromLatin1(c.field) + keyOf(QString::fromLatin1(c.row))] = QString::fromLatin1(c.value);
    ASSERT_TRUE(host->save());
    const QByteArray ini = bytesOf(iniPath()), devices = bytesOf(devicesPath());
    const QStringList cols = columns(QStringLiteral("Temperature")), tabs = tables();
    request(f);
    ASSERT_TRUE(host->save());
    EXPECT_EQ(bytesOf(iniPath()), ini);
    EXPECT_EQ(bytesOf(devicesPath()), devices);
    EXPECT_EQ(columns(QStringLiteral("Temperature")), cols);
    EXPECT_EQ(tables(), tabs);
}

INSTANTIATE_TEST_SUITE_P(Posts, EmbeddedRefusalTest,
                         ::testing::Values(Refusal{"fieldCase", "R7", "Database", "OUTDOOR"},
                                           Refusal{"codeCase", "R7", "DeviceID", "r6"},
                                           Refusal{"hyphen", "R7", "Database", "Out-side"},
                                           Refusal{"semicolon", "R7", "Database", "a;b"},
                                           Refusal{"code", "R7", "DeviceID", "R5x"},
                                           Refusal{"savedMeanwhile", "", "", ""}, Refusal{"missingRow", "", "", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// A write that fails at any commit of the save leaves a whole file: the old
// map when the map's batch failed, the new map when a later write did.
TEST_F(EmbeddedSaveTest, FailedCommitLeavesWholeIni)
{
    const QByteArray old = bytesOf(iniPath());
    for (int failAt = 1; failAt <= 3; ++failAt) {
        request();
        Form f = shownForm();
        f[QStringLiteral("Database") + keyOf(QStringLiteral("R7"))] = QStringLiteral("Shed%1").arg(failAt);
        int commits = 0;
        host->ini().setBeforeCommit([&commits, failAt] {
            if (++commits == failAt)
                throw platform::HostError(QStringLiteral("disk full"));
        });
        request(f);
        host->ini().setBeforeCommit({});
        const QString now = QString::fromUtf8(bytesOf(iniPath()));
        const bool newMap = now.contains(QStringLiteral("R7=\"Shed%1,0,1\"").arg(failAt));
        if (failAt == 1) {
            EXPECT_EQ(now.toUtf8(), old);
        } else if (commits >= failAt) {
            EXPECT_TRUE(newMap) << qPrintable(now);
        }
        EXPECT_TRUE(now.contains(QStringLiteral("[Devices]")));
        EXPECT_TRUE(now.contains(kThermo));
    }
}

} // namespace

namespace {

// What a save as shown keeps of the map beside the page's rows, and of the
// counts the service counted since the last settings load.
struct UntouchedSave
{
    const char *name;
    const char *cals; // [Cals] lines added for devices on no row of the page
};

class EmbeddedUntouchedSaveTest : public EmbeddedSaveTest, public ::testing::WithParamInterface<UntouchedSave>
{
};

// The answer line of a setup page ("Saved", or why not).
QString answerOf(const QString &html)
{
    static const QRegularExpression answer(QStringLiteral("<p class='answer'><b>(.*?)</b>"));
    return answer.match(html).captured(1);
}

int slotOf(const SensorTable &list, const QString &key)
{
    for (int i = 0; i < list.ubound(); ++i)
        if (list.SerialNumber.at(i).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TEST_P(EmbeddedUntouchedSaveTest, ChangesNoLineAndSetsNoCountBack)
{
    const UntouchedSave c = GetParam();
    device(QStringLiteral("R8"), QStringLiteral("Cellar"), QStringLiteral("Probe"), QStringLiteral("Vorlanta"));
    ASSERT_TRUE(host->save());
    {
        QByteArray text = bytesOf(iniPath());
        text.replace("[Cals]\n", QByteArray("[Cals]\n") + c.cals);
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    host->GetIniSectionNow(QStringLiteral("Cals"), QStringLiteral("Vorlanta.ini")); // the edit read
    InitINIVariables(ctx); // the calibrations in force
    ctx.settings.CompatibilityMode = 2;
    const int slot = slotOf(ctx.sensors.SensorList, kThermo);
    ASSERT_GE(slot, 0);
    // Failures counted since the load; the entry still holds 0.
    ctx.sensors.SensorList.SensorErrors[slot] = 9;
    // The first save writes the default group this file lacks; the second
    // changes no line.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        const QString page = request();
        ASSERT_TRUE(ctx.setupPages.SensorTable) << qPrintable(page);
        const QByteArray before = bytesOf(iniPath());
        const QString answer = answerOf(request(shownForm()));
        ASSERT_TRUE(host->save());
        const QByteArray after = bytesOf(iniPath());
        EXPECT_TRUE(after.contains(QByteArray("[Cals]\n") + c.cals)) << after.constData() << qPrintable(answer);
        if (save == 2) {
            EXPECT_EQ(QString::fromUtf8(after), QString::fromUtf8(before)) << qPrintable(answer);
        }
        const int now = slotOf(ctx.sensors.SensorList, kThermo);
        ASSERT_GE(now, 0);
        EXPECT_GE(ctx.sensors.SensorList.SensorErrors[now], 9) << "the save's settings load set the count back";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calibrations, EmbeddedUntouchedSaveTest,
    ::testing::Values(UntouchedSave{"biasOfAHostDevice", "R8=\"1.5\"\n"},
                      UntouchedSave{"weightAndOtherHouse", "R8=\"0;0.25\"\nS29=\"2\"\n"},
                      UntouchedSave{"escapedCode", "\\[3=\"0.5\"\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
