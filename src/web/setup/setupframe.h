#pragma once
// The frame every web setup page shares: the entry (request kept, header
// step, security), the page body (a posted form's accept routine first, then
// the page built from the stored settings), the section tables and the
// refusal line of a post whose values were not accepted.
//
// A request the security check refuses runs no accept routine and builds no
// page. A post is accepted only when its accept routine found every value
// sound: it checks the whole post first, and a refused post writes nothing;
// its line ("<prefix> Changes not accepted: " and the refused fields by
// their captions) is logged and shown, escaped, above the save row, and the
// page shows the post as typed with the refused fields marked. A post that
// did something says what, in the same place ("Saved"). These lines are the
// request's own (ctx.setupPages.Post, set afresh by SetupPageEntry): a page
// built inside a save's wait neither shows nor clears the save's.
//
// Every stored or outside text goes into the HTML through HtmlText.

#include "core/valueclasses.h"
#include "platform/host/api/hostapi.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct PluginContext;

struct SetupPage
{
    QString hiddenPage;    // value of the hidden "page" field and the query
    QString title;         // "Interface Setup"
    QString refusalPrefix; // "Interface"
    QString entryName;     // for log lines: "InterfacePage"
    QString bodyName;      // "InterfaceASP"
    QString acceptName;    // "AcceptInterfaceChanges"
    std::function<void(PluginContext &)> accept;
    // Section builders in page order; each appends one section table.
    QList<std::function<void(PluginContext &, FastString &)>> sections;
};

// A section builder whose failure is logged with its name ("Vorlanta",
// name and error) and leaves the rest of the page to be built.
std::function<void(PluginContext &, FastString &)> GuardedSection(const char *name,
                                                                  void (*builder)(PluginContext &, FastString &));

// Entry of a setup page. clearError false: the Sensors page, which keeps
// the error number of the header step.
QString SetupPageEntry(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response,
                       const SetupPage &page, const std::function<QString(PluginContext &)> &body,
                       bool clearError = true);
// The page body of the six framed pages.
QString SetupPageBody(PluginContext &ctx, const SetupPage &page);

// The frame's own security rule: a request the header step refused
// (PageRefused), or, in the native header mode, one below the full level
// while the host's security is ENHANCED or BASIC, is refused.
// ctx.setupPages.RequestRefused replaces it when set.
bool SetupRequestRefused(PluginContext &ctx);

// "<title>&nbsp;&nbsp;<small><font size='1'></b> V<version> Vorlanta</font></small>"
QString SetupTitleLine(const QString &title);

// Logs "<prefix> Changes not accepted: <fields>" and keeps it for the page.
void RefuseChanges(PluginContext &ctx, const QString &prefix, const QStringList &fields);
// Logs a refused action's line and shows the same words at the top of the
// page the request returns.
void ShowRefusal(PluginContext &ctx, const QString &line);
// The kept refusal line as HTML (escaped), "" when there is none.
QString RefusalHtml(PluginContext &ctx);
// What a post did ("Saved", "1,119 rows removed"), shown at the top of the
// page the request returns; no log line (the action logs its own). "Saved"
// while a settings file's change is not on disk yet gives NotOnDiskLine().
void ShowAnswer(PluginContext &ctx, const QString &line);
// The answer to a save the host could not write yet: "Not saved to disk
// yet (<why>): the change is kept and will be written once it can be".
QString NotOnDiskLine(const QString &why);
// The kept answer line as HTML (escaped), "" when there is none.
QString AnswerHtml(PluginContext &ctx);
// Asks before an action instead of acting: the question (plain text,
// escaped here) and a submit button of the page's form named confirmName,
// captioned confirmCaption, beside a link to the page (its Page= value
// pageName) that leaves things as they are. The page comes back as posted.
void AskFirst(PluginContext &ctx, const QString &pageName, const QString &question, const QString &confirmName,
              const QString &confirmCaption);
// The kept question as HTML, "" when there is none.
QString QuestionHtml(PluginContext &ctx);
// The page's section tables as shown: after a refused post, with every
// control as the user posted it and the refused ones marked.
QString ShownSections(PluginContext &ctx, const QString &sections);

// One section table: header cell, then one row per entry (HTML as given).
void AddSectionTable(PluginContext &ctx, FastString &out, const QString &title, const QString &colspan,
                     const QString &align, const QStringList &rows);
// The opening of a section table and its header cell, for sections whose
// rows are not one cell each; the caller writes the rows and the closing
// "</tr></table>".
void AddSectionHeader(PluginContext &ctx, FastString &out, const QString &title, const QString &colspan,
                      const QString &align);
void AddSectionHeader(PluginContext &ctx, FastString &out, const char *title, const char *colspan, const char *align);

// Whether the posted form carries the field at all (an empty text box
// posts its name; an unticked box and a missing row do not).
bool FormFieldPosted(PluginContext &ctx, const QString &name);

// Texts typed into a page: no control characters.
bool IsPlainText(const QString &text);
