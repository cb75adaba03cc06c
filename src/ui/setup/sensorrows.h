#pragma once
// The sensor rows of the eight sensor tabs: 98 rows of controls on the
// form, loaded from the setup sensor table (sensorrecords.h) and saved as a
// checked plan (sensormapplan.h).

#include "platform/host/api/hostapi.h"
#include "ui/setup/setupseams.h"

#include <QHash>
#include <QSet>
#include <memory>
#include <QStringList>

struct PluginContext;
struct SensorMapInputs;
struct SensorMapPlan;
struct SensorRecord;
struct SensorRecordset;

class SetupSensorRows : public SensorRows
{
public:
    explicit SetupSensorRows(PluginContext &ctx);
    ~SetupSensorRows() override;

    void addControls(SetupForm &form) override;
    void load(SetupForm &form) override;
    void logDebugLines(SetupForm &form) override;
    void normalizeFields(SetupForm &form) override;
    QStringList check(SetupForm &form) override;
    QStringList saveDatabaseEntries(SetupForm &form) override;
    void saveDevicesAndRenames(SetupForm &form) override;
    QStringList rowDeviceCodes(const SetupForm &form) const override;
    void clearErrorCounts(SetupForm &form) override;
    void setT05IDCaption(SetupForm &form, int row, const QString &caption) override;
    QList<QList<ControlSpec>> layout(int tab) const override;

    // The sensor type chosen on an analog row; -1 without a selection.
    int SensorTypeIndex(const SetupForm &form, int row) const;
    QString rowResolution(int row) const { return m_resolution.value(row); }
    // The Click of a row's Mission button.
    void missionClick(SetupForm &form, int row);
    // The inputs of the save as they stand now.
    SensorMapInputs mapInputs(const SetupForm &form) const;

    // The writes of the map's sections with those the user made no change
    // to left out where the entry's stored text changed since the window
    // read it (a hand edit, a setup page's save): such an entry keeps the
    // text it holds now.
    QList<host::IniEdit> sparingLaterEdits(const QList<host::IniEdit> &writes) const;
    // The map's entries as the file holds them when Update begins its save.
    void noteEntriesAtSave();
    // A map section as noteEntriesAtSave read it: what the save's plan was
    // made on.
    QString sectionAtSave(const QString &section) const;

private:
    SensorRecordset readRecords();
    void noteLoadedWrites(const SetupForm &form);
    // A sensor whose [Devices] type letter names another type than the
    // [Database] entry its row shows: what runs and what an Update keeps.
    QStringList typeLetterNotes(const SetupForm &form) const;
    void fillRow(SetupForm &form, int row, const SensorRecord *record);
    void fillClasses(SetupForm &form, const QList<SensorRecord> &records);

    PluginContext &m_ctx;
    QStringList m_resolution = QStringList(98, QStringLiteral("0"));
    // Each row as loaded: the T05ID caption it showed and the stored T05ID
    // that caption stands for (a port is shown for the adapter tag), its
    // code and its Cal / Avg text.
    QStringList m_shownT05ID = QStringList(98);
    QStringList m_storedT05ID = QStringList(98);
    QStringList m_loadedCode = QStringList(98);
    QStringList m_loadedField = QStringList(98);
    QList<int> m_loadedType = QList<int>(98, -1); // analog rows: the type shown
    QStringList m_loadedBias = QStringList(98);
    QSet<QString> m_shownCodes; // upper case: the codes the rows showed at load
    qsizetype m_shownRecords = 0;
    bool m_planRefused = false;
    // By section and upper-case key ("Devices\nKEY"): the map's entries as
    // the window read them, as they stood when Update began, and what the
    // save of the rows as loaded writes.
    QHash<QString, QString> m_loadedEntries;
    QHash<QString, QString> m_sectionsAtSave; // by section name, as GetIniSection answers
    QHash<QString, QString> m_entriesAtSave;
    QHash<QString, QString> m_loadedWrites;
    std::unique_ptr<SensorMapPlan> m_plan; // built in the second phase, finished in the third
};

// The names of a row's controls.
QString functionControl(int row); // SensorFunction of an analog or user row
