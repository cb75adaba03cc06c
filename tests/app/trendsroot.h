#pragma once
// A root for page tests of the trends page and its charts: the demo root
// without its simulated bus, with its own host devices, settings, trend
// groups and a sensor database (SQLite) holding two days of history up to
// the moment it is made.
//
//   ServiceUnderTest service;
//   trendsroot::TrendsRoot fixture;        // the rows end now
//   ASSERT_TRUE(service.start([&](const QString &root) { fixture.write(root); }));
//
// What the database holds (every value stored as the reading times 100, as
// the logger stores it; rows every five minutes from 48 hours (or the hours
// given: kYear for a year of history) before the end to the end, on the
// minute):
// - "Temperature": Outside swings between 2 and 14 over the day (lowest at
//   06:00, highest at 18:00); Living stays at 21; Humidity swings between 40
//   and 60 and is NULL in every seventh row;
// - "tblPump", the pump relay's on/off table: on at 06:00, off at 09:00, on
//   at 18:00, off at 22:00 each day, and its state at the start;
// - "tblTemperatureForecast", the daily forecast comparison (R1..R14, one
//   row per day of the last week), and the expanded "Forecast" table with
//   one row per hour of the last day.
// No new rows are logged while the tests run: the collection interval is a
// day, and nothing reads a bus.
//
// With addBigGroup(), also a group "Big" (LinTab) of BigGroupSize sensors
// with long names (four of them 1-Wire addresses, one in each column of
// LinSel's boxes): thermometers, the first of them reading 140.0 all along,
// and relays each on for 18 min 47 s at 06:00 and 18:00 ("18:47/h" as the
// statistics' Min and Max of a day); the tables' font is then the larger
// Table Font Size 3.
//
// Groups in [Group]: "Default" (LinTab: Outside and Living on the left axis,
// Humidity on the right, the pump), "Nothing" (Line, nothing included) and
// the hostile names of hostileGroups(), each showing Outside. [ASP] has
// every member of Default and every Forecast-period item included.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace trendsroot {

struct Member
{
    const char *code;
    const char *location;
    const char *name;
    const char *field; // column of "Temperature", or the relay's table
    int sensorType;
};

inline constexpr Member Outside{"R1", "Garden", "Outside", "tOutside", 0};
inline constexpr Member Living{"R2", "House", "Living", "tLiving", 0};
inline constexpr Member Humidity{"R3", "House", "Humidity", "sHumidity", 6};
inline constexpr Member Pump{"S5", "Cellar", "Pump", "tblPump", 12};

// The chart size of screen 0 the root configures (width x image height).
inline constexpr int ChartWidth = 640;
inline constexpr int ChartOverallHeight = 290;
inline constexpr int LegendHeight = 45;
inline constexpr int ChartImageHeight = ChartOverallHeight + LegendHeight - 35;

// Group names that must never reach markup or a path unescaped.
QStringList hostileGroups();

// The label the trends page shows for a member: location, blank, name.
QString label(const Member &m);

class TrendsRoot
{
public:
    static constexpr int kTwoDays = 48;
    static constexpr int kYear = 365 * 24;

    // History of `hours` ending at `end` (on the minute; default: now).
    explicit TrendsRoot(const QDateTime &end = QDateTime::currentDateTime(), int hours = kTwoDays);

    static constexpr int BigGroupSize = 16;
    static constexpr int BigGroupRelays = 3;
    // Adds the group "Big" (see above) to what write() makes.
    void addBigGroup() { m_big = true; }
    // The big group's members, in the group's order.
    static QList<Member> bigGroupMembers();

    // Turns a copied demo root into the fixture root; throws
    // std::runtime_error when a file cannot be written.
    void write(const QString &root) const;

    QDateTime end() const { return m_end; }
    // The stored readings, as the rows hold them (divided by 100).
    static double outsideAt(const QDateTime &t);
    static std::optional<double> humidityAt(const QDateTime &t, int row);
    static bool pumpOnAt(const QDateTime &t);
    // Lowest and highest Outside reading of the rows dated in [from, to].
    std::pair<double, double> outsideRange(const QDateTime &from, const QDateTime &to) const;

private:
    void writeSettings(const QString &root) const;
    void writeDevices(const QString &root) const;
    void writeDatabase(const QString &file) const;

    void writeBigGroupTables(const QString &file) const;

    QDateTime m_end;
    int m_hours;
    bool m_big = false;
};

} // namespace trendsroot
