#pragma once
// Loading and saving the setup window's settings: one engine over the
// settings table (setupcatalog.h).
//
// Loading reads each key through the host with the table's default and
// gives the control its value by the load rule; a check box's Click runs as
// its value changes. A value a control cannot take (a client profile whose
// position is no entry of its list) throws, which ends the load there.
//
// Saving is a plan: the ordered writes (and delimited-file mappings) of
// Update's first phase, built from the controls alone, so it is checked
// without a host.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class SetupForm;
namespace host { class HsApplication; }

struct SaveStep
{
    enum class Kind { Write, MapCSVFiles };
    Kind kind = Kind::Write;
    QString file;
    QString section;
    QString key;
    QString value; // MapCSVFiles: the definition
    bool operator==(const SaveStep &) const = default;
};

// What the first phase needs besides the controls.
struct SaveInputs
{
    // The chart dimension lists as the settings load last read them, in the
    // order of ChartListKeys().
    QList<QStringList> chartLists;
    // DefaultLineColors as stored now (empty when missing).
    QString storedDefaultLineColors;
};

// Fills every setting control of the table. baseCode: the plug-in's first
// house code (shown in TemperatureHouse when set).
void LoadSettings(SetupForm &form, host::HsApplication &hs, const QString &baseCode);
// Only the debug boxes (the load sequence reads them before the rest).
void LoadDebugBoxes(SetupForm &form, host::HsApplication &hs);
// The four client screen profiles; screenSizes: the entries of the lists.
void LoadClientProfiles(SetupForm &form, host::HsApplication &hs, const QStringList &screenSizes);

// The settings whose control text does not fit the settings catalogue's
// check of its key, each in the words the setup pages use: the field by
// its caption, what was typed, what fits ("DS9490/DS9097U update interval
// (seconds) "abc" (not whole numbers of at least 1, one per port)"); empty
// when Update may write.
QStringList SettingRefusals(const SetupForm &form);

// The writes of the first phase, in order.
QList<SaveStep> BuildSavePlan(const SetupForm &form, const SaveInputs &inputs);
// The profile writes of the fourth phase.
QList<SaveStep> ClientProfileWrites(const SetupForm &form);
// The forecast item writes after the environment step: for each item its
// code, its check box and its chart box.
QList<SaveStep> ForecastItemWrites(const SetupForm &form);
// Each write of Update as the window stood when it was loaded: the value
// it would have written then, and the key's stored text then (a NUL
// character for a missing key). Keyed by "file|section|key" in lower case.
struct LoadedWrite
{
    QString value;
    QString stored;
};
using LoadedWrites = QHash<QString, LoadedWrite>;
// The writes of the first phase, the profiles and the forecast items.
LoadedWrites WritesAsLoaded(const SetupForm &form, const SaveInputs &inputs, host::HsApplication &hs);
// Runs the writes through the host, each file in one batch (one replace of
// the file). A write whose value is what the loaded window would have
// written is left out when its stored text changed since the load: the
// user did not change it, and the change saved meanwhile elsewhere (a
// setup page, a hand edit) stays. A value left as shown keeps its stored
// text (keepingStoredTexts).
void ApplyWrites(host::HsApplication &hs, const QList<SaveStep> &steps, const LoadedWrites &loaded = {});
