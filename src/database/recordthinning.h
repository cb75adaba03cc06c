#pragma once
// Record thinning of the sensor table: rows newer than WeedFirstDays days
// are never touched; older rows are kept one per interval, the interval
// growing with their age from the logging interval (DataCollectionInterval
// minutes) to WeedMaxInterval minutes.
//
// Two paths. When both day texts are equal and WeedMaxInterval is "10", "30"
// or "60", one DELETE does it: of the rows older than the cut-off, those
// whose minute is not 0, 10, 20 ... (10), whose minute's tens digit is
// neither 0 nor 3 (30), or whose minute is 10 or more (60) go. Otherwise the
// general walk (ThinningWalk) reads the old rows in ID order and deletes
// the ones it does not keep, in batches of one transaction each; the
// schema-change guard keeps the writers away meanwhile.
//
// The day counts must be whole numbers of at least 1, or nothing is thinned
// (an empty day count would otherwise make the cut-off "now" and thin every
// row). Before the first row goes, a backup copy can be written (file
// provider); after every call that did not fail, the file is compacted.
//
// The setup window and the database setup page run the same code; the
// caller says which, and that decides the confirmation, the busy window,
// the progress texts and the yields, as in the table below.
//   setup window: asks on the first call, shows the busy window (unless the
//     host is version 2 or later) with its stop button, writes progress every
//     100 steps and yields to the event loop there;
//   web page: asks nothing, loads the busy window without showing it, never
//     yields during the walk.

#include <QString>
#include <functional>
#include <optional>

class BusyView;
struct PluginContext;
struct SettingsVars;

enum class MaintenanceCaller { SetupWindow, WebPage };

// Shows an OK/Cancel question; true for OK.
using AskUser = std::function<bool(const QString &question)>;

// The values of one run, as texts the way the window's boxes or the posted
// form hold them.
struct ThinningValues
{
    QString WeedFirstDays;
    QString WeedLastDays;
    QString WeedMaxInterval;
    QString DataCollectionInterval;
    bool UseSQL = false; // server provider: no backup copy, no compaction

    static ThinningValues fromSettings(const SettingsVars &settings);
};

// A call ended on a lock held by another connection; the run calls again
// (without backup and question) and the walk starts over.
inline constexpr qint32 ThinningCallAgain = qint32(0x80040E21);
// The run gives up after this many calls in a row ended so.
inline constexpr int MaxThinningCalls = 5;

inline constexpr char ThinningQuestion[] =
    "Selective Records will be permanently deleted.  Are you certain?  Select OK or Cancel";

struct ThinningCall
{
    MaintenanceCaller caller = MaintenanceCaller::WebPage;
    ThinningValues values;
    AskUser ask;          // the setup window's question; empty: never asked
    BusyView *busy = nullptr; // loaded by the run (none without windows)
    qint64 *removed = nullptr; // when set, grows by each row the call deletes
};

// One call: 0 when it ended normally (also after Cancel, when nothing was
// old enough, or when the stop button ended the walk); ThinningCallAgain;
// any other number: it failed, and the failure is logged. makeBackup asks
// for the backup copy; skipConfirmation suppresses the window's question.
qint32 SelectivelyRemoveRecords(PluginContext &ctx, const ThinningCall &call, bool makeBackup,
                                bool skipConfirmation);

// A whole run: loads the busy window, calls until a call does not ask to be
// called again (the first with backup and question), unloads the window.
// The setup window saves its three texts (SaveThinningValues) just before.
// The rows it removed; nothing when it failed (logged) or stayed locked.
// A failure after which the server may still have carried out a delete (its
// answer lost) sets DatabaseState::ThinningOutcomeUnknown.
std::optional<qint64> RunSelectiveRemoval(PluginContext &ctx, MaintenanceCaller caller, const ThinningValues &values,
                         const AskUser &ask = {});

// Writes WeedLastDays, WeedMaxInterval and WeedFirstDays, in this order, to
// [Temperature] of "Vorlanta.ini"; quoted: within double quotes (the page).
void SaveThinningValues(PluginContext &ctx, const ThinningValues &values, bool quoted);
