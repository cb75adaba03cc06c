// The settings load runs at start-up and after every save of a setup page,
// so it must stay quick with a large sensor map: 500 [Devices] and 500
// [Database] entries, one in seven calibrated. Goal: under 20 ms.
#include "benchhost.h"
#include "core/plugincontext.h"
#include "settings/initinivariables.h"

#include <QHash>
#include <benchmark/benchmark.h>

namespace {

// A host with hashed INI lookups and a device table, as a real host keeps
// them; device records and registration are not used by the load.
class IniBenchHost : public BenchHost
{
public:
    void set(const QString &file, const QString &section, const QString &key, const QString &value)
    {
        // File and section names are matched without regard to case, so "Vorlanta.ini" with
        // "Devices" is filed under "vorlanta.ini|devices". The getters and ClearIniSection must
        // build the same id or they miss the section.
        const QString id = file.toLower() + '|' + section.toLower();
        Section &s = m_sections[id];
        if (!s.index.contains(key.toLower())) {
            // The size is read before the append, so the stored position is that of the entry
            // added on the next line. The index holds the lower-case key, the entry the key as
            // first written.
            s.index.insert(key.toLower(), s.entries.size());
            s.entries.append({key, value});
        } else {
            // A repeated key replaces the value in place; the entry's position and first spelling
            // stay, so the index needs no change.
            s.entries[s.index.value(key.toLower())].second = value;
        }
    }
    QSet<QString> devices;

    // A missing section and a missing key both give def. constFind keeps a lookup from adding an
    // empty section, which operator[] would do.
    QString GetIniSetting(const QString &section, const QString &key, const QString &def, const QString &file) override
    {
        const auto s = m_sections.constFind(file.toLower() + '|' + section.toLower());
        if (s == m_sections.cend())
            return def;
        const auto i = s->index.constFind(key.toLower());
        return i == s->index.cend() ? def : s->entries[*i].second;
    }
    // Gives "key=value" entries in insertion order, parted by NUL with none after the last; an
    // unknown section gives an empty string.
    QString GetIniSection(const QString &section, const QString &file) override
    {
        QStringList parts;
        for (const auto &e : m_sections.value(file.toLower() + '|' + section.toLower()).entries)
            parts << e.first + '=' + e.second;
        return parts.join(QChar(0));
    }
    void SaveIniSetting(const QString &section, const QString &key, const QString &value, const QString &file) override
    {
        set(file, section, key, value);
    }
    void ClearIniSection(const QString &section, const QString &file) override
    {
        m_sections.remove(file.toLower() + '|' + section.toLower());
    }
    // Items count from 1 while QString::section counts from 0: item 2 of "R1,97,0" is "97".
    QString StringItem(const QString &text, int index, const QString &sep) override { return text.section(sep, index - 1, index - 1); }
    void writelog(const QString &, const QString &) override { ++logLines; }
    QString GetAppPath() override { return QStringLiteral("/opt/vorlanta"); }
    QString DeviceString(const QString &) override { return QString(); }
    void SetDeviceString(const QString &, const QString &) override {}
    qint32 DeviceValue(const QString &) override { return 2150; }
    void SetDeviceValue(const QString &, qint32) override {}
    int DeviceCount() override { return int(devices.size()); }
    int NewDevice(const QString &) override { return -1; }
    // The argument is upper-cased but the set is not, so codes must be inserted in upper case. The
    // 1 means only "found"; it is no position in a table.
    int DeviceExists(const QString &code) override { return devices.contains(code.toUpper()) ? 1 : -1; }
    int NewDeviceRef(const QString &) override { return -1; }
    int DeviceExistsRef(const QString &code) override { return DeviceExists(code); }

    int logLines = 0;

private:
    // The list keeps the order GetIniSection reports; the hash maps a lower-case key to its place
    // in that list. Entries are never removed singly, so the places stay valid.
    struct Section
    {
        QList<QPair<QString, QString>> entries;
        QHash<QString, qsizetype> index;
    };
    QHash<QString, Section> m_sections;
};

void fill(IniBenchHost &h)
{
    const QString ini = QStringLiteral("Vorlanta.ini");
    h.set(ini, "Temperature", "HouseCode", "82");
    h.set(ini, "Temperature", "HouseCode2", "91");
    h.set(ini, "Temperature", "UseDatabase", "\"1\"");
    for (int i = 0; i < 500; ++i) {
        const QString dc = (i % 2 ? QStringLiteral("R%1") : QStringLiteral("[%1")).arg(i);
        // "28" and 14 zero-padded hex digits make a 16-character key, unique for each i: 255 gives
        // "28000000000000FF".
        const QString key = QStringLiteral("28%1").arg(i, 14, 16, QLatin1Char('0')).toUpper();
        const QString calc = i % 7 == 0 ? QStringLiteral("0.5;0.2") : QStringLiteral("0");
        const int type = i % 10 == 0 ? 11 : 0;
        // The quotes are part of the stored value. For i = 35 it is "R35,00:35,0.5;0.2,0,0": odd,
        // so an R code, and divisible by both 5 and 7.
        h.set(ini, "Devices", key, QStringLiteral("\"%1,%2,%3,0,0\"").arg(dc, i % 5 ? "97" : QStringLiteral("00:%1").arg(i % 100), calc));
        // A leading bracket is escaped in this key only: i = 0 is "\[0" here but "[0" in the
        // Devices value and in the device set.
        h.set(ini, "Database", QString(dc).replace("[", "\\["), QStringLiteral("\"t%1,%2,1\"").arg(key).arg(type));
        h.devices.insert(dc);
    }
}

void BM_InitINIVariables(benchmark::State &state)
{
    IniBenchHost h;
    fill(h);
    // Declared after h, so it is destroyed first and its host pointer never outlives the host.
    PluginContext ctx;
    ctx.hs = &h;
    // Measure the load, not the process priority or folder creation.
    ctx.settingsHooks.SetProcessPriority = [](qint32) {};
    ctx.settingsHooks.CreateFolders = [](const QString &) {};
    for (auto _ : state)
        InitINIVariables(ctx);
    // Checked after the last pass, so a load that dropped entries, or one that added to the lists
    // of the pass before, is not reported as a valid time.
    if (ctx.sensors.SensorList.ubound() != 500 || ctx.sensors.LoggedSensorList.ubound() != 500)
        state.SkipWithError("the sensor map did not load");
    state.counters["calibrations"] = ctx.sensors.CalibrationTable.CalibrationCount;
    // Summed over all passes of the loop, since h is never reset, so it grows with the iteration
    // count.
    state.counters["logLines"] = h.logLines;
}
BENCHMARK(BM_InitINIVariables)->Unit(benchmark::kMillisecond);

} // namespace
