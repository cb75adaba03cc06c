// The station upload: the query, its encoding, the unit conversions, and the
// request checked against the service's documented field list and
// recorded upload addresses.
#include "weather/wuupload.h"
#include "datafixture.h"
#include "support/testdocuments.h"
#include "sensors/readings.h"
#include "serial/temp05protocol.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString readTestData(const QString &name)
{
    return QString::fromUtf8(testDocument(QStringLiteral("wunderground/") + name));
}

// Query items decoded, names lower-cased (the service ignores their case).
QMap<QString, QString> queryItems(const QString &url)
{
    QMap<QString, QString> out;
    const QUrlQuery q(QUrl(url).query(QUrl::FullyEncoded));
    for (const auto &[k, v] : q.queryItems(QUrl::FullyDecoded))
        out.insert(k.toLower(), QString(v).replace(QLatin1Char('+'), QLatin1Char(' ')));
    return out;
}

TEST(WUQuery, EveryValueIsFormEncoded)
{
    EXPECT_EQ(FormEncode(QStringLiteral("a b&c=d#e%")), "a+b%26c%3Dd%23e%25");
    EXPECT_EQ(FormEncode(QString::fromUtf8("\xc3\xbc")), "%C3%BC");
    EXPECT_EQ(FormEncode(QStringLiteral("29.92-_~")), "29.92-_~");

    // A hostile password stays one value and reads back unchanged.
    const QString pw = QStringLiteral("p&action=delete#x y");
    const QString url = WeatherStationUpload(QStringLiteral("KXY1"), pw, QStringLiteral("2024-01-16 00:30:05"), {});
    const auto items = queryItems(url);
    EXPECT_EQ(items.value("password"), pw);
    EXPECT_EQ(items.value("action"), "updateraw");
}

TEST(WUQuery, TimeStampAddsWholeHours)
{
    const QDateTime local(QDate(2024, 1, 15), QTime(19, 30, 5));
    const std::pair<const char *, const char *> cases[] = {
        {"5", "2024-01-16 00:30:05"}, {"-7", "2024-01-15 12:30:05"},
        {"", "2024-01-15 19:30:05"},  {"2.5", "2024-01-15 21:30:05"}, // halves to even
    };
    for (const auto &[hours, stamp] : cases)
        EXPECT_EQ(WUTimeStamp(local, QLatin1String(hours)), QLatin1String(stamp)) << hours;
    EXPECT_EQ(FormEncode(WUTimeStamp(local, QStringLiteral("5"))), "2024-01-16+00%3A30%3A05");
}

TEST(WUQuery, MetricValuesAreConverted)
{
    struct Case { int index; const char *value; WUUnits units; const char *sent; };
    const Case cases[] = {
        {7, "21.5", {0, true, false, false}, "71"},     // 70.7 F
        {9, "1013.2", {0, false, false, true}, "29.92"},
        {4, "16", {1, false, false, false}, "10"},
        {5, "10", {2, false, false, false}, "12"},     // 11.52
        {8, "12.7", {0, false, true, false}, "0.5"},
        {10, "-3", {0, true, false, false}, "27"},     // 26.6
        {6, "45", {1, true, true, true}, "45"},        // humidity never converted
        {7, "21.5", {}, "21.5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WUConvert(c.index, QLatin1String(c.value), c.units), QLatin1String(c.sent)) << c.index;
    EXPECT_THROW(WUConvert(7, QStringLiteral("warm"), {0, true, false, false}), VbError);
}

class UploadTest : public DataFixture
{
protected:
    UploadTest()
    {
        keys = QStringList(15);
        keys[0] = QStringLiteral("KCASANFR5");
        keys[1] = QStringLiteral("s3cr&t");
        keys[2] = QStringLiteral("5");
        ctx.settings.UploadKeyValue = keys;
        ctx.weather.SendWUData = [this](const QString &url) { sent << url; };
    }

    void configure(int index, const QString &code, const QString &text, qint32 value = 0)
    {
        keys[index] = code;
        ctx.settings.UploadKeyValue = keys;
        device(code, text, value);
        NoteReading(ctx, code); // a reading of this run, as a reader shows it
    }

    QStringList keys;
    QStringList sent;
};

TEST_F(UploadTest, StationOnlySendsTheFixedPart)
{
    UploadWU(ctx);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], QStringLiteral("https://weatherstation.wunderground.com/weatherstation/"
                                      "updateweatherstation.php?ID=KCASANFR5&PASSWORD=s3cr%26t"
                                      "&action=updateraw&softwaretype=Vorlanta&dateutc=2024-01-16+00%3A30%3A05"));
}

TEST_F(UploadTest, DevicesAreSentInIndexOrder)
{
    configure(3, QStringLiteral("R1"), QStringLiteral("WSW"), 270);          // the value, not the name
    configure(4, QStringLiteral("R2"), QStringLiteral("<b>16</b> km/h"));
    configure(7, QStringLiteral("R3"), QStringLiteral("21.5 &deg;C"));
    configure(9, QStringLiteral("R4"), QStringLiteral("1013.2 mbar"));
    configure(6, QStringLiteral("R5"), QString(), 55);                       // no string: its value
    configure(14, QStringLiteral("R6"), QStringLiteral("UV 3"));
    ctx.settings.metricWind = 1;
    ctx.settings.metricTemp = true;
    ctx.settings.metricBaro = true;
    UploadWU(ctx);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].endsWith(
        "&winddir=270&windspeedmph=10&humidity=55&tempf=71&baromin=29.92&UV=3"))
        << qPrintable(sent[0]);
}

TEST_F(UploadTest, FailureLogsNeitherAddressNorPassword)
{
    configure(7, QStringLiteral("R3"), QStringLiteral("21.5"));
    host->failDeviceCalls = true;
    UploadWU(ctx);
    host->failDeviceCalls = false;
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(loggedWith(QStringLiteral("Vorlanta"), QStringLiteral("UploadWU")));
    for (const auto &l : host->log) {
        EXPECT_FALSE(l.text.contains(QStringLiteral("s3cr"))) << qPrintable(l.text);
        EXPECT_FALSE(l.text.contains(QStringLiteral("wunderground"))) << qPrintable(l.text);
    }
}

TEST_F(UploadTest, WithoutSenderNothingBreaks)
{
    ctx.weather.SendWUData = nullptr;
    UploadWU(ctx);
    EXPECT_TRUE(host->log.empty());
}

// --- readings of a Temp05/08 board cycle ------------------------------------------

// One upload field fed by a board line: the line of a cycle that sends the
// reading, and what the cycle has in its place when it does not (nothing,
// or the line without that part).
struct BoardFieldCase
{
    int index;            // upload key index
    const char *field;    // query name
    int sensor, type;     // the board channel's device
    const char *sends;
    const char *without;  // "" drops the line
    const char *value;    // sent value; nullptr: any
};

const BoardFieldCase kBoardFields[] = {
    {3, "winddir", 1, 1, "Wind Dirn #01 = NNE", "", "22"},
    {4, "windspeedmph", 1, 2, "Wind Speed #01 = 23 Gust=31", "", "23"},
    {5, "windgustmph", 1, 3, "Wind Speed #01 = 23 Gust=31", "Wind Speed #01 = 23", "31"},
    {6, "humidity", 5, 6, "Humidity #05 [4A0000004FFA3026] = 36%", "", "36"},
    {7, "tempf", 1, 0, "Temp #01 [5F000000A1B2C310] = 71.6F", "", "71.6"},
    {8, "dailyrainin", 1, 4, "Rain #01 = 12.10", "", nullptr},
    {9, "baromin", 1, 8, "Barometer #01 = 30.01", "", nullptr},
    {10, "dewptf", 2, 0, "Temp #02 [7A000000A1B2C311] = 40.1F", "", "40.1"},
    {11, "soiltempf", 3, 0, "Temp #03 [8B000000A1B2C312] = 50.2F", "", "50.2"},
    {12, "leafwetness", 6, 6, "Humidity #06 [5B0000004FFA3027] = 80%", "", "80"},
    {13, "solarradiation", 5, 20, "Voltage #05 = 4.98V 2.31V", "", "4.98"},
    {14, "UV", 5, 21, "Voltage #05 = 4.98V 2.31V", "Voltage #05 = 4.98V", "2.31"},
};

class BoardCycleUpload : public UploadTest
{
protected:
    BoardCycleUpload()
    {
        ctx.settings.Temp05Version5 = true;
        ctx.settings.SignificantDigits = 1;
        ctx.core.HostVersionNumber = 25000;
        // Every channel of the table has its device and upload key, the
        // temperature (the upload's must) on R1.
        for (const BoardFieldCase &c : kBoardFields) {
            const QString code = QStringLiteral("R%1%2").arg(c.sensor).arg(c.type, 2, 10, QLatin1Char('0'));
            ctx.sensors.Temp05DeviceCode[size_t(c.sensor)][size_t(c.type)] = code;
            keys[c.index] = code;
            device(code);
        }
        ctx.sensors.Temp05DeviceCode[1][5] = QStringLiteral("R9905"); // the rain rate
        device(QStringLiteral("R9905"));
        ctx.settings.UploadKeyValue = keys;
    }

    // The cycle's lines, temperature first as the board sends them; the
    // case's line replaced by its stand-in when `withIt` is off.
    void cycle(const BoardFieldCase *c = nullptr, bool withIt = true)
    {
        QStringList lines;
        for (const BoardFieldCase &f : kBoardFields)
            if (!lines.contains(QLatin1String(f.sends)))
                lines << QLatin1String(f.sends);
        if (c && !withIt) {
            const qsizetype at = lines.indexOf(QLatin1String(c->sends));
            if (*c->without)
                lines[at] = QLatin1String(c->without);
            else
                lines.removeAt(at);
        }
        clock = clock.addSecs(300); // the board's next cycle (a counter drops a second reading in one second)
        for (const QString &l : lines)
            TemperatureReceiveVersion5(ctx, l);
    }

    // The last upload's query, names as sent; empty when nothing went out.
    QMap<QString, QString> lastUpload()
    {
        sent.clear();
        UploadWU(ctx);
        if (sent.isEmpty())
            return {};
        QMap<QString, QString> out;
        const QUrlQuery q(QUrl(sent.last()).query(QUrl::FullyEncoded));
        for (const auto &[k, v] : q.queryItems(QUrl::FullyDecoded))
            out.insert(k, v);
        return out;
    }
};

// Each field goes out after a cycle that sent its reading and stays out
// after one that did not (without the temperature nothing goes out).
TEST_F(BoardCycleUpload, EachFieldGoesOutExactlyWhenTheCycleSentIt)
{
    for (const BoardFieldCase &c : kBoardFields) {
        SCOPED_TRACE(c.field);
        ctx.sensors.ReadSinceStart.clear(); // a fresh start for each case
        ctx.sensors.MissingReading.clear();
        cycle(&c, true);
        const auto with = lastUpload();
        ASSERT_TRUE(with.contains(QLatin1String(c.field))) << qPrintable(sent.value(0));
        if (c.value) {
            EXPECT_EQ(with.value(QLatin1String(c.field)), QLatin1String(c.value));
        }

        ctx.sensors.ReadSinceStart.clear();
        ctx.sensors.MissingReading.clear();
        cycle(&c, false);
        const auto without = lastUpload();
        EXPECT_FALSE(without.contains(QLatin1String(c.field))) << qPrintable(sent.value(0));
        if (c.index == 7) {
            EXPECT_TRUE(sent.isEmpty());
        } else {
            EXPECT_TRUE(without.contains(QStringLiteral("tempf")));
        }
    }
}

// A wind line without its gust after one with it: the gust of the earlier
// cycle is no reading of this one, unless the previous reading is to stand.
TEST_F(BoardCycleUpload, AGustLeftOutOfTheNextLineIsNotSentAgain)
{
    for (const bool keepPrevious : {false, true}) {
        SCOPED_TRACE(keepPrevious);
        ctx.settings.usePreviousOnBadReadings = keepPrevious;
        ctx.sensors.ReadSinceStart.clear();
        ctx.sensors.MissingReading.clear();
        cycle();
        EXPECT_EQ(lastUpload().value(QStringLiteral("windgustmph")), QStringLiteral("31"));
        cycle(&kBoardFields[2], false);
        const auto next = lastUpload();
        EXPECT_EQ(next.contains(QStringLiteral("windgustmph")), keepPrevious) << qPrintable(sent.value(0));
        EXPECT_EQ(next.value(QStringLiteral("windspeedmph")), QStringLiteral("23"));
    }
}

// --- against the service's own documents ---------------------------------------

// Query names in order, as sent (a receiver that reads its parameters by
// name matches them exactly).
QStringList queryNames(const QString &url)
{
    QStringList names;
    const QUrlQuery q(QUrl(url).query(QUrl::FullyEncoded));
    for (const auto &item : q.queryItems(QUrl::FullyDecoded))
        names << item.first;
    return names;
}

// Every device item configured: the names the upload sends are spelled as
// the protocol's field list and the recorded uploads spell them, in the
// order of the settings' keys.
TEST_F(UploadTest, QueryNamesAreTheProtocolsOwn)
{
    for (int i = 3; i < 15; ++i)
        configure(i, QStringLiteral("R%1").arg(i), QStringLiteral("1"), 1);
    UploadWU(ctx);
    ASSERT_EQ(sent.size(), 1);
    const QStringList names = queryNames(sent[0]);
    EXPECT_EQ(names, (QStringList{"ID", "PASSWORD", "action", "softwaretype", "dateutc", "winddir", "windspeedmph",
                                  "windgustmph", "humidity", "tempf", "dailyrainin", "baromin", "dewptf", "soiltempf",
                                  "leafwetness", "solarradiation", "UV"}));

    const QString doc = readTestData(QStringLiteral("pws_upload_protocol.txt"));
    const QString recorded = readTestData(QStringLiteral("real_upload_urls.txt"));
    ASSERT_FALSE(doc.isEmpty() || recorded.isEmpty()); // a missing document has already failed the test
    // Field names of the documented list: a line's first word, case kept.
    QSet<QString> fields;
    static const QRegularExpression line(QStringLiteral("^([A-Za-z_0-9]+)\\s*(-|\\[)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(doc); it.hasNext();)
        fields.insert(it.next().captured(1));
    for (const QString &name : names) {
        if (name != QLatin1String("softwaretype") && name != QLatin1String("action")) {
            EXPECT_TRUE(fields.contains(name)) << qPrintable(name);
        }
    }
    // The names the recorded uploads use, spelled as they spell them.
    QSet<QString> recordedNames;
    for (const QString &l : recorded.split(QLatin1Char('\n'))) {
        const qsizetype q = l.indexOf(QLatin1Char('?'));
        if (l.startsWith(QLatin1Char('#')) || q < 0)
            continue;
        for (const QString &pair : l.mid(q + 1).split(QLatin1Char('&')))
            recordedNames.insert(pair.section(QLatin1Char('='), 0, 0));
    }
    for (const char *n : {"winddir", "windspeedmph", "windgustmph", "humidity", "tempf", "dailyrainin", "baromin",
                          "dewptf", "dateutc", "ID", "PASSWORD", "action"})
        EXPECT_TRUE(recordedNames.contains(QLatin1String(n)) && names.contains(QLatin1String(n))) << n;
}

TEST(WUDocuments, RecordedAddressIsRebuiltExactly)
{
    const QString recorded = readTestData(QStringLiteral("real_upload_urls.txt"));
    if (recorded.isEmpty())
        return; // the missing document has already failed the test
    // The Go unit test's expected address: same host, path and values.
    QString theirs;
    for (const QString &l : recorded.split(QLatin1Char('\n')))
        if (l.contains(QLatin1String("ID=saintaardvark")))
            theirs = l.trimmed();
    ASSERT_FALSE(theirs.isEmpty());
    const QString ours = WeatherStationUpload(QStringLiteral("saintaardvark"), QStringLiteral("s3cr3t"),
                                              QStringLiteral("2001-01-01 10:32:35"),
                                              {{QStringLiteral("humidity"), QStringLiteral("33.1")}});
    EXPECT_EQ(QUrl(ours).adjusted(QUrl::RemoveQuery), QUrl(theirs).adjusted(QUrl::RemoveQuery));
    auto a = queryItems(ours), b = queryItems(theirs);
    a.remove("softwaretype");
    b.remove("softwaretype");
    EXPECT_EQ(a, b);
    // The time stamp is written exactly as the service's own example.
    EXPECT_TRUE(ours.contains(QLatin1String("&dateutc=2001-01-01+10%3A32%3A35")));
}

} // namespace
