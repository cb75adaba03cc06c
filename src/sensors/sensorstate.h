#pragma once
// The sensor model shared by every source, page and logger: the sensor table,
// the device-to-database map, the board channel map, the calibration table,
// the per-type counts and the dictionaries; plus the 1-Wire bus state.

#include "core/fieldholder.h"
#include "core/valueclasses.h"
#include "platform/onewire/dsportadapter.h"
#include "platform/onewire/onewireaccessprovider.h"
#include "core/sensortypes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

// Parallel arrays by slot. They always hold one more element than there are
// sensors: slots 0..n-1 are the sensors, slot n (the upper bound) an empty
// spare that registration fills before growing every array by one.
struct SensorTable
{
    QStringList SerialNumber;
    QStringList SerialDeviceCode;
    QStringList SensorT05ID;
    QStringList SensorCalc;
    QStringList SensorAvg;
    QList<qint32> SensorErrors;
    QList<qint16> SensorResolution;
    QStringList SensorPort;
    QList<bool> SensorSeen;
    QList<bool> SensorLastState;

    int ubound() const { return int(SerialNumber.size()) - 1; }

    // Empties the per-load arrays to the single spare slot. SensorSeen and
    // SensorLastState keep their values: they describe the bus, not the INI.
    void resetToSpare()
    {
        SerialNumber = {QString()};
        SerialDeviceCode = {QString()};
        SensorT05ID = {QString()};
        SensorCalc = {QString()};
        SensorAvg = {QString()};
        SensorErrors = {0};
        SensorResolution = {0};
        SensorPort = {QString()};
        growFlags();
    }

    // Adds a new empty spare after the present one (which the caller has
    // just filled). The flag arrays grow along, so no slot is ever without
    // its SensorSeen / SensorLastState entry.
    void appendSpare()
    {
        SerialNumber.append(QString());
        SerialDeviceCode.append(QString());
        SensorT05ID.append(QString());
        SensorCalc.append(QString());
        SensorAvg.append(QString());
        SensorErrors.append(0);
        SensorResolution.append(0);
        SensorPort.append(QString());
        growFlags();
    }

    void growFlags()
    {
        while (SensorSeen.size() < SerialNumber.size())
            SensorSeen.append(false);
        while (SensorLastState.size() < SerialNumber.size())
            SensorLastState.append(false);
    }
};

// One row per accepted [Database] entry, plus the spare row at the upper bound.
struct LoggedSensorTable
{
    QStringList SensorDeviceCode;
    QStringList SensorDatabaseField;
    QList<qint16> SensorDeviceType;

    int ubound() const { return int(SensorDeviceCode.size()) - 1; }

    void resetToSpare()
    {
        SensorDeviceCode = {QString()};
        SensorDatabaseField = {QString()};
        SensorDeviceType = {0};
    }

    void appendSpare()
    {
        SensorDeviceCode.append(QString());
        SensorDatabaseField.append(QString());
        SensorDeviceType.append(0);
    }
};

// Up to 81 calibration entries; entries 0..CalibrationCount-1 are valid.
struct CalibrationTableData
{
    static constexpr int Size = 81;
    std::array<QString, Size> CalibrationDC;
    std::array<QString, Size> CalibrationBiasText;
    std::array<float, Size> CalibrationBias{};
    std::array<QString, Size> CalibrationWeightText;
    std::array<float, Size> CalibrationWeight{};
    std::array<float, Size> CalibrationValue{};
    int CalibrationCount = 0;
};

// Case-insensitive dictionary: keys are stored upper-cased.
template <typename T>
class CaseInsensitiveMap
{
public:
    bool contains(const QString &k) const { return m_map.contains(k.toUpper()); }
    void insert(const QString &k, const T &v) { m_map.insert(k.toUpper(), v); }
    T value(const QString &k, const T &def = T()) const { return m_map.value(k.toUpper(), def); }
    T *find(const QString &k)
    {
        auto it = m_map.find(k.toUpper());
        return it == m_map.end() ? nullptr : &it.value();
    }
    void remove(const QString &k) { m_map.remove(k.toUpper()); }
    void clear() { m_map.clear(); }
    qsizetype size() const { return m_map.size(); }
    QList<QString> keys() const { return m_map.keys(); }

private:
    QHash<QString, T> m_map;
};

// The Quasar 3145 sensor (1..4) that a sensor key names ("QUASAR_3145_0001"
// .. "QUASAR_3145_0004", in any letter case); 0 for any other key.
inline int QuasarSensorOfKey(const QString &key)
{
    static const QString prefix = QStringLiteral("QUASAR_3145_000");
    if (key.size() != prefix.size() + 1 || !key.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    const QChar n = key.back();
    return n >= u'1' && n <= u'4' ? n.unicode() - u'0' : 0;
}

struct SensorState
{
    static constexpr int BoardSensors = 101;
    static constexpr int TypeCount = 35;

    SensorTable SensorList;
    LoggedSensorTable LoggedSensorList;
    // Upper-case database field -> the code whose device writes its column,
    // kept from load to load (settings/fieldholders.h): the periodic row
    // writes its reading into a field the map shares, and, when it is known
    // to have written the history, its row takes the history along when
    // the rows sharing the field all give it up.
    QHash<QString, FieldHolder> FieldHolders;
    CalibrationTableData CalibrationTable;

    // Board channel map: [board sensor number 0..100][sensor type 0..34].
    std::array<std::array<QString, TypeCount>, BoardSensors> Temp05DeviceCode;
    // The Quasar 3145's own map: [sensor 1..4] (0 unused). Its sensors are
    // numbered 1..4 as the Temp05/08's first sensors are, so a map shared
    // with that board would show one board's readings on the other's
    // devices when both are used.
    static constexpr int QuasarSensors = 4;
    std::array<QString, QuasarSensors + 1> QuasarDeviceCode;
    std::array<QString, BoardSensors> Temp05DiscreteTable;
    // Invert the on/off reading of a board switch channel (by board sensor
    // number); set from the sensor's Calc when the board lists its sensors.
    std::array<bool, BoardSensors> Temp05Invert{};

    std::array<qint16, TypeCount> SensorTypeCount{};

    // Type table columns that change at run time (user labels, unit ranges).
    std::array<QString, TypeCount> SensorTypeName = sensortypes::initialTypeNames();
    std::array<qint16, TypeCount> TypeFirstUnit{};
    std::array<qint16, TypeCount> TypeLastUnit{};

    // Dictionaries.
    CaseInsensitiveMap<Sensor> SensorDictionary;
    CaseInsensitiveMap<QString> DiscreteDictionary;
    QHash<QString, qint16> CalibratedDictionary; // exact keys, upper case
    CaseInsensitiveMap<QString> CalsDictionary;
    // The T05ID of each sensor's [Devices] entry as the service last read
    // or wrote it, by sensor key. A tag in the sensor list other than this
    // one was found by the service (a bus search) and is saved with the
    // error counts; while they agree the entry's field stays as the file
    // holds it, a person's edit too.
    CaseInsensitiveMap<QString> StoredT05ID;
    // The error count of each sensor's [Devices] entry as the service last
    // read or wrote it, by sensor key. A settings load keeps the count
    // counted since while the entry still holds this one, so a save that
    // rewrites the entry as it stands never sets a count back; another count
    // (a person's edit, the setup window's reset) is taken.
    CaseInsensitiveMap<qint32> StoredErrors;
    QHash<QString, DS2408> DS2408Dictionary;     // exact keys: 16-digit address

    // 1-Wire ports: the DSPort setting split at ",", with the poll interval
    // (seconds) and the running countdown of each port.
    QStringList DSPortList{QString()};
    QList<qint16> DSSampleIntervalList{0};
    QList<qint16> DSPortCountdown{0};

    // Sensor keys already reported as left without a device code in this
    // run (each is reported once).
    QSet<QString> NoCodeReported;
    // The codes a new sensor may take change only with a save, a deleted
    // device or a settings load (each bumps FreeCodesGeneration), or with a
    // device the host added or deleted itself (its device count). A sensor
    // that found no free code keeps the stamp of that search and is not
    // searched for again while the stamp holds: on a bus of many new
    // sensors each search walks every host device and unit.
    struct FreeCodesStamp
    {
        quint64 generation = 0;
        int hostDevices = -1;
        bool operator==(const FreeCodesStamp &) const = default;
    };
    quint64 FreeCodesGeneration = 0;
    QHash<QString, FreeCodesStamp> NoCodeSearched; // by sensor key, upper case

    // When a bus search last found each sensor, by its key in upper case:
    // a sensor whose map entry is deleted while it still answers is
    // registered again under a new code.
    QHash<QString, QDateTime> LastFoundOnBus;

    // Devices (upper-case codes) that showed a reading in this run, and
    // those whose latest reading failed with no good one to stand for it
    // (sensors/readings.h).
    QSet<QString> ReadSinceStart;
    QSet<QString> MissingReading;
    // Devices of a board whose port went away, from the loss until their
    // first reading after the return: the string shown before the loss
    // and the marked one shown since (sensors/readings.h).
    struct LostDevice
    {
        QString shown;
        QString marked;
    };
    QHash<QString, LostDevice> LostReading;
    // Reading cycles of the boards (sensors/readings.h), by board: 0 the
    // Temp05/08, 1 the Quasar 3145.
    struct CycleReading
    {
        QString code;
        bool read = false; // false: the reading failed, nothing stands for it
        QString string;    // what the device showed after the board's line
        qint32 value = 0;
        QDateTime at;      // when its line came; none once its board went away
        quint64 cycle = 0; // the board's cycle that brought it (completed count)
    };
    struct BoardCycle
    {
        bool open = false;
        bool first = false;                   // the open cycle reached the board's first sensor
        QHash<QString, CycleReading> reading; // the cycle being read, by upper-case code
        QHash<QString, CycleReading> last;    // each device's latest reading of an ended cycle
        QSet<QString> whole;                  // the devices of the last whole cycle
        quint64 completed = 0;                // cycles ended so far
        quint64 opened = 0;                   // cycles begun so far: the open one's number
        quint64 inRow = 0;                    // the last of them a row holds
        bool away = false;                    // the port went away after it
    };
    static constexpr int CycleBoards = 2;
    std::array<BoardCycle, CycleBoards> BoardCycles;
    // The board whose line is being read (-1: none), the devices that line
    // noted (upper-case code: read or failed) and the board each device
    // was last read by.
    int LineBoard = -1;
    QHash<QString, CycleReading> LineReadings;
    QHash<QString, int> BoardOfDevice;
    // The boards whose last cycle the row being written holds.
    QSet<int> RowCycles;
    // Status changes of logged on/off devices whose rows their readers
    // wrote themselves, per device (upper-case code) in the order made; the
    // host's report of such a change writes no second row.
    QHash<QString, QList<int>> OwnStatusChanges;

    // Results of the most recent FindDevice call.
    int SensorIndex = -1;
    bool MatchInverted = false;
    bool MatchIsRelay = false;

    // Bus and board transactions since the last periodic row (which reads
    // and clears it).
    qint32 TransactionCount = 0;
    // Set by every periodic row: the next wind reading copies its speed into
    // the gust device and clears it.
    bool GustReset = false;

    // The next bus or board cycle looks for new sensors; every settings
    // load sets it, and the periodic row after the one that saw a cycle run
    // (DiscoveryRunSeen) clears it.
    bool SensorDiscovery = false;
    bool DiscoveryRunSeen = false;

    // A full 1-Wire poll is running (it yields to the event loop meanwhile).
    bool bStillPolling = false;
    // Library calls now waiting for their daemon while the event loop runs
    // (nested waits count each): whatever runs meanwhile keeps off the bus.
    int OneWireCallsWaiting = 0;

    // The 1-Wire access library: one provider and at most one open adapter
    // for the whole process (the busy flag above guards it).
    std::unique_ptr<onewire::OneWireAccessProvider> OneWireProvider;
    std::unique_ptr<onewire::DSPortAdapter> OneWireAdapter;
    bool Connected = false;
    bool Multiports = false;
    // The adapter search ran while a poll was under way: the poll releases
    // the adapter when it ends (ReleaseOneWireAdapter clears this).
    bool AdapterReleaseAfterPoll = false;
    // Data-monitor text of the device being read; readers append their values.
    QString EchoLine;

    // Barometer averages and the trend per hour, shared by every barometer
    // source. The averages start at the first sample (BarometerSamples
    // counts them, up to 2); the trend is 0 and not shown before the second.
    float SlowBarometerAverage = 0;
    float FastBarometerAverage = 0;
    float BaroTrend = 0;
    int BarometerSamples = 0;

    // Thermochron requests from the mission window: the 16-digit address of
    // the logger that is to start a mission / have its log dumped; empty when
    // none is pending. The reader clears a request once it succeeded, so a
    // failed one is tried again at the device's next read.
    QString ThermochronStartRequest;
    QString ThermochronDumpRequest;

    // Count of the previous wind reading per anemometer: the key is the
    // 16-digit address and the counter slot ("...1D:0"); missing means 0.
    QHash<QString, qint64> PriorCounter;
    // The fast switch poll's guards and the output retry queue.
    bool Lockout = false;        // the last full poll was refused the bus
    bool SwitchPollBusy = false; // a fast switch poll is running
    // Outputs to set again at the next poll: items "code,True|False,port,n"
    // separated by QChar(0); at most one item per device code.
    QString PendingOutputs;
};
