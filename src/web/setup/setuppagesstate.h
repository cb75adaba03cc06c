#pragma once
// State of the web setup pages that outlives a request: the Sensors page's
// table and sort order, and what the frame shows of the request in service.

#include "web/setup/postedform.h"
#include "web/setup/sensorrecordset.h"

#include <QList>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct PluginContext;

// What a setup page request says of its post, shown at the top of its page.
// It is the request's own: a page asked while a save waits (on the
// database, the bus) is built inside the save's request, with lines of its
// own, and the save's are there again when it goes on, so a save answers
// what it did whatever pages are built meanwhile.
struct SetupPostAnswer
{
    // The refusal line of the post in service, shown (escaped) above the
    // save row; empty when nothing was refused.
    QString RefusalLine;
    // The posted fields that line names: the page shows them marked, with
    // every field as the user typed it.
    QStringList RefusedFields;
    // The Sensors page's post in service was refused after it was read
    // against the kept table: the page shows that table again, each row as
    // the user posted it.
    bool SensorPostRefused = false;
    // The post as that page shows it, when it is not the request's own (a
    // post read against an older map, its rows renumbered to the map now).
    std::optional<PostedForm> SensorShownPost;
    // What the post in service did ("Saved", "1,119 rows removed"), shown
    // in the same place; empty when it did nothing to report.
    QString AnswerLine;
    // A question the post in service asks before it acts (a second
    // thermostat device, a sensor deleted): its markup with the button
    // that confirms, shown in the same place. The page then shows the post
    // as typed, so the confirming press posts the same values again.
    QString QuestionHtml;
};

struct SetupPagesState
{
    // The table of the last Sensors page build (none before the first).
    std::unique_ptr<websetup::SensorRecordset> SensorTable;
    // The last few maps the Sensors page showed, one per fingerprint, the
    // newest last: a post from a page shown before another save is read
    // against the map it showed.
    QList<std::shared_ptr<const websetup::SensorRecordset>> ShownSensorMaps;

    // Sort order of the Sensors page (upper case), as stored and as last
    // asked for.
    QString gStatusSortKey;
    QString gStatusSortDirection;
    QString gPriorSortKey;

    // The Interface page's board switches and ports as it last showed them;
    // its save opens, closes and moves ports by comparing the post with them.
    bool gShownUseTemp05 = false;
    QString gShownTemp05CommPort;
    bool gShownUseCK1610 = false;
    QString gShownCK1610Port;
    bool gShownUseQuasar = false;
    QString gShownQuasarPort;

    // What the request in service says of its post (SetupPageEntry gives
    // each request its own).
    SetupPostAnswer Post;

    // Whether the security check refused the request in service; empty: the
    // frame's own rule (setupframe.h).
    std::function<bool(PluginContext &)> RequestRefused;
};
