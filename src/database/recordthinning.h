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
// the ones it does not keep, in batches of one transaction each (on a
// server, steps of about a quarter second each); on SQLite the
// schema-change guard keeps the writers away meanwhile, on a server the
// rows go in between two steps.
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

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <optional>

class BusyView;
struct PluginContext;
namespace dbaccess {
class ServerPatience;
}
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

// What a run has done so far, and what stopped it before its end.
struct ThinningRun
{
    // The rows it deleted, and the wall-clock times (seconds, as
    // wallSeconds) of the oldest and newest of them where they are known.
    qint64 removed = 0;
    std::optional<qint64> firstGone;
    std::optional<qint64> lastGone;
    // Its bound, from its start (the run's ServerPatience): no step starts
    // past it, and a statement the server works on then is cancelled.
    const dbaccess::ServerPatience *patience = nullptr;
    // How long it has run, from its start.
    QElapsedTimer since;
    // A step's transaction is open (its deletes are undone by any failure),
    // and its commit is out (a lost answer leaves it unknown).
    bool stepOpen = false;
    bool committing = false;
    // Set when it stopped before its end, its steps up to then kept: why,
    // in the words of the log line and of the page ("stopped after 21 s,
    // the most it may take").
    QString stoppedLine;
    QString stoppedWords;
};

struct ThinningCall
{
    MaintenanceCaller caller = MaintenanceCaller::WebPage;
    ThinningValues values;
    AskUser ask;          // the setup window's question; empty: never asked
    BusyView *busy = nullptr; // loaded by the run (none without windows)
    ThinningRun *run = nullptr; // when set, told what the call deleted and why it stopped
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
//
// The run has one bound from its start, whatever the server says
// (ServerPatience, UserWork: a page's reading time): past it no step
// starts, and a statement the server still works on then is cancelled. On
// a server the deletes go in steps, each a transaction of about a quarter
// second of statements; a step cut is rolled back, the steps before it are
// kept, and between two steps the rows waiting for their turn go in
// (RunTurnWorkBetweenSteps). A run stopped so (at its bound, by a busy
// server's cancel, or by the server ending its connection) returns what it
// removed, tells it once in the log ("Record thinning stopped after ...")
// and leaves the page's words in DatabaseState::ThinningStopped.
std::optional<qint64> RunSelectiveRemoval(PluginContext &ctx, MaintenanceCaller caller, const ThinningValues &values,
                         const AskUser &ask = {});

// Writes WeedLastDays, WeedMaxInterval and WeedFirstDays, in this order, to
// [Temperature] of "Vorlanta.ini"; quoted: within double quotes (the page).
void SaveThinningValues(PluginContext &ctx, const ThinningValues &values, bool quoted);
