// The setup page frame.
#include "web/setup/setupframe.h"

#include "core/hostdevices.h"
#include "core/logging.h"
#include "core/plugincontext.h"
#include "core/version.h"
#include "web/framework/hostwebfiles.h"
#include "web/framework/pageframe.h"
#include "web/framework/pageframing.h"
#include "web/framework/security.h"
#include "web/framework/formvalue.h"
#include "web/setup/postedform.h"
#include "web/setup/setupfields.h"
#include "platform/host/api/iniwritestatus.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <utility>

namespace {

constexpr qint16 kFullLevel = 10;

QString formStart(PluginContext &ctx, const SetupPage &page)
{
    QString s = QStringLiteral("<form name='qdz' method='post' action='/Temperature.asp");
    if (ctx.core.gHostV2)
        s += QStringLiteral("'><input type='hidden' name='page' value='") + HtmlText(page.hiddenPage)
             + QStringLiteral("'>");
    else
        s += QStringLiteral("?Page=") + HtmlText(page.hiddenPage) + QStringLiteral("'>");
    return s;
}

QString header(PluginContext &ctx, const SetupPage &page)
{
    const SettingsVars &s = ctx.settings;
    if (s.excludeHeaderAndFooter)
        return CustomHeader(ctx, QStringList{QString(), QString(), s.bca, QString(), s.StyleSheet,
                                             QStringLiteral("no"), QString(), QStringLiteral("no"),
                                             QStringLiteral("no"), QString(), QStringLiteral("yes")});
    return CustomHeader(ctx, QStringList{SetupTitleLine(page.title), QString(), s.bca, QString(), s.StyleSheet});
}

QString builtSections(PluginContext &ctx, const SetupPage &page)
{
    FastString sections;
    for (const auto &section : page.sections)
        section(ctx, sections);
    return sections.value();
}

// The accept routine reads the post with every control the user left as
// the form showed it taking the value the page shows now: a form fetched
// before another save (another browser, the setup window, a hand edit)
// takes none of that save back. A post without the digest (a form of an
// older version) is read as posted.
void acceptChanges(PluginContext &ctx, const SetupPage &page)
{
    const QString digest = GetFormValue(ctx, QLatin1String(kShownFormField));
    if (digest.isEmpty() || !ctx.web.gRequest) {
        page.accept(ctx);
        return;
    }
    struct Restore
    {
        PluginContext &ctx;
        host::WebRequest *posted;
        ~Restore() { ctx.web.gRequest = posted; }
    } restore{ctx, ctx.web.gRequest};
    const PostedForm posted = CurrentPostedForm(ctx);
    const QString built = builtSections(ctx, page);
    const ShownControls now = ControlsAsShown(built);
    PostedFormRequest changed(*restore.posted, AsChangedByTheUser(posted, digest, now));
    ctx.web.gRequest = &changed;
    page.accept(ctx);
    // A field left as the form showed it while another save changed it
    // takes that save's value, which the answer names (also when the user
    // typed the old value back on purpose: the form cannot tell).
    if (!ctx.setupPages.Post.RefusalLine.isEmpty() || ctx.setupPages.Post.AnswerLine.isEmpty()
        || GetFormValue(ctx, QStringLiteral("UpdateButton")).isEmpty())
        return;
    // Each control by its caption, a tick box's value as ticked or not.
    static const QRegularExpression box(QStringLiteral("<input type='checkbox'[^>]*name='([^']+)'"));
    QSet<QString> boxes;
    for (auto it = box.globalMatch(built); it.hasNext();)
        boxes.insert(it.next().captured(1).toLower());
    const auto note = [&](const QString &name) {
        const QStringList values = now.value(name.toLower());
        return KeptMeanwhileNote(FieldCaption(name), !boxes.contains(name.toLower()) ? values.join(QStringLiteral(", "))
                                                     : values.isEmpty()           ? QStringLiteral("not ticked")
                                                                                  : QStringLiteral("ticked"));
    };
    QStringList notes;
    const QHash<QString, ShownControlState> states = CompareWithShown(posted, digest, now);
    for (const QString &name : restore.posted->FormKeys()) {
        const ShownControlState state = states.value(name.toLower());
        if (state.leftAsShown && state.changedMeanwhile)
            notes << note(name);
    }
    // A box the form showed ticked and the post left unticked posts no name.
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (it->leftAsShown && it->changedMeanwhile && !posted.has(it.key()))
            notes << note(it.key());
    }
    if (!notes.isEmpty())
        ctx.setupPages.Post.AnswerLine += QStringLiteral(". ") + notes.join(QStringLiteral("; "));
}

void runAccept(PluginContext &ctx, const SetupPage &page)
{
    if (GetFormValue(ctx, QStringLiteral("clientinput")).isEmpty())
        return;
    if (ctx.core.gLastErrorNumber != 0) {
        const QString line =
            page.refusalPrefix + QStringLiteral(" Changes not accepted due to detection of error during load of page");
        LogMessage(ctx, kLogSource, line);
        ctx.setupPages.Post.RefusalLine = line;
        return;
    }
    try {
        if (page.accept)
            acceptChanges(ctx, page);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, page.acceptName, e);
    }
}

// What the form showed, for its save: a refused post, or one shown again
// as posted below a question, keeps the digest of the page the user began
// from, so what they changed there still counts as changed.
QString shownFormField(PluginContext &ctx, const QString &sections)
{
    QString digest;
    const SetupPostAnswer &post = ctx.setupPages.Post;
    const bool shownAsPosted = !post.RefusalLine.isEmpty() || !post.QuestionHtml.isEmpty();
    if (shownAsPosted && !GetFormValue(ctx, QStringLiteral("clientinput")).isEmpty())
        digest = GetFormValue(ctx, QLatin1String(kShownFormField));
    if (digest.isEmpty())
        digest = ShownFormDigest(ControlsAsShown(sections));
    return QStringLiteral("<input type='hidden' name='%1' value='").arg(QLatin1String(kShownFormField)) + HtmlText(digest)
           + QStringLiteral("'>");
}

} // namespace

bool SetupRequestRefused(PluginContext &ctx)
{
    if (ctx.setupPages.RequestRefused)
        return ctx.setupPages.RequestRefused(ctx);
    if (PageRefused(ctx))
        return true; // the header step already refused it
    if (ctx.settings.CompatibilityMode != 0)
        return false;
    const QString mode = ctx.web.native.usesecurity.toUpper();
    return (mode == u"ENHANCED" || mode == u"BASIC") && ctx.web.native.gSecurityLevel < kFullLevel;
}

QString SetupTitleLine(const QString &title)
{
    return title + QStringLiteral("&nbsp;&nbsp;<small><font size='1'></b> V") + programVersion()
           + QStringLiteral(" Vorlanta</font></small>");
}

QString SetupPageEntry(PluginContext &ctx, host::WebRequest &request, host::WebResponse &response,
                       const SetupPage &page, const std::function<QString(PluginContext &)> &body, bool clearError)
{
    // The request's own answer, from none: a save that waits (on the
    // database, the bus) serves the event loop, and a page asked meanwhile
    // is built inside it; that page's lines are its own, and the save's
    // are back when it goes on.
    const auto outer = qScopeGuard([&ctx, kept = std::exchange(ctx.setupPages.Post, SetupPostAnswer())]() mutable {
        ctx.setupPages.Post = std::move(kept);
    });
    try {
        ctx.web.gRequest = &request;
        ctx.web.gResponse = &response;
        if (clearError)
            ctx.core.gLastErrorNumber = 0;
        StartPageFrame(ctx, request, response);
        if (SetupRequestRefused(ctx)) {
            LogAuthorized(ctx);
            return QString();
        }
        return body(ctx);
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, page.entryName, e);
        return QString();
    }
}

QString SetupPageBody(PluginContext &ctx, const SetupPage &page)
{
    FastString out;
    try {
        runAccept(ctx, page);
        ctx.core.gLastErrorNumber = 0;
        out.Add("<html><head>");
        out.Add(header(ctx, page));
        out.Add("<div><center><small>");
        out.Add(formStart(ctx, page));
        out.Add("<input type='hidden' name='clientinput' value='yes'>");
        out.Add(ctx.web.MenuLinkBar);
        out.Add(RefusalHtml(ctx));
        out.Add(AnswerHtml(ctx));
        out.Add(QuestionHtml(ctx));
        out.Add("<table width 600><tr>");
        out.Add(RunFormatCell(ctx, QStringLiteral("<input type='submit' name ='UpdateButton' value='Save Changes'>"),
                              QStringLiteral("TABLEROWEVEN"), QStringLiteral("1"), QStringLiteral("Center")));
        out.Add("</table>");
        const QString sections = builtSections(ctx, page);
        out.Add(ShownSections(ctx, sections));
        out.Add(shownFormField(ctx, sections));
        out.Add("<IFRAME frameborder=0 scrolling='no' name='hiddenframe' cols='0' rows='0' width='0' height='0' "
                "size='0'></IFRAME>");
        out.Add("</form></small></center></div>");
        out.Add(RunCustomFooter(ctx));
    } catch (const std::exception &e) {
        LogMessage(ctx, kLogSource, page.bodyName, e);
    }
    return out.value();
}

QString ShownSections(PluginContext &ctx, const QString &sections)
{
    // A refused post is shown as typed, so the user mends one field
    // instead of typing every edit again.
    // So is a post that asks first: the confirming press posts it again.
    if ((ctx.setupPages.Post.RefusalLine.isEmpty() && ctx.setupPages.Post.QuestionHtml.isEmpty())
        || GetFormValue(ctx, QStringLiteral("clientinput")).isEmpty())
        return sections;
    PostedForm posted = CurrentPostedForm(ctx);
    for (auto it = posted.values.begin(); it != posted.values.end();) {
        if (SecretField(it.key()))
            it = posted.values.erase(it); // the box keeps what the page wrote
        else
            ++it;
    }
    return RefillControls(sections, posted, ctx.setupPages.Post.RefusedFields);
}

void ShowAnswer(PluginContext &ctx, const QString &line)
{
    // "Saved" only once the change is in its file: what the host would
    // write a moment later (a device's new name, a deferred setting) is
    // written now, and a host that could not write a file (a full disk)
    // keeps the change and writes it later. A save's answer with a remark
    // ("Saved. Deleted: ...") is a save all the same.
    if (line == u"Saved" || line.startsWith(u"Saved. ")) {
        if (const QString why = WriteNowOrWhyNot(*ctx.hs); !why.isEmpty()) {
            ctx.setupPages.Post.AnswerLine = NotOnDiskLine(why);
            return;
        }
    }
    ctx.setupPages.Post.AnswerLine = line;
}

namespace {
// The line at the top of a setup page, escaped; none when there is no text.
QString TopLineHtml(const char *cls, const QString &line)
{
    if (line.isEmpty())
        return QString();
    return QStringLiteral("<p class='%1'><b>").arg(QLatin1String(cls)) + HtmlText(line) + QStringLiteral("</b></p>");
}
} // namespace

QString NotOnDiskLine(const QString &why)
{
    return QStringLiteral("Not saved to disk yet (") + why
           + QStringLiteral("): the change is kept and will be written once it can be");
}

QString AnswerHtml(PluginContext &ctx)
{
    return TopLineHtml("answer", ctx.setupPages.Post.AnswerLine);
}

void AskFirst(PluginContext &ctx, const QString &pageName, const QString &question, const QString &confirmName,
              const QString &confirmCaption)
{
    const QString back = QStringLiteral("/Temperature.asp?Page=") + pageName;
    ctx.setupPages.Post.QuestionHtml = QStringLiteral("<p class='confirm'><b>") + HtmlText(question)
        + QStringLiteral("</b><br><input type='submit' name='") + HtmlText(confirmName) + QStringLiteral("' value='")
        + HtmlText(confirmCaption) + QStringLiteral("'>&nbsp;&nbsp;<a href='") + HtmlText(back)
        + QStringLiteral("'>No, leave it</a></p>");
}

QString QuestionHtml(PluginContext &ctx)
{
    return ctx.setupPages.Post.QuestionHtml;
}

void RefuseChanges(PluginContext &ctx, const QString &prefix, const QStringList &fields)
{
    ShowRefusal(ctx, prefix + QStringLiteral(" Changes not accepted: ") + fields.join(QStringLiteral(", ")));
}

void ShowRefusal(PluginContext &ctx, const QString &line)
{
    LogMessage(ctx, kLogSource, line);
    ctx.setupPages.Post.RefusalLine = line;
}

QString RefusalHtml(PluginContext &ctx)
{
    return TopLineHtml("refusal", ctx.setupPages.Post.RefusalLine);
}

void AddSectionHeader(PluginContext &ctx, FastString &out, const QString &title, const QString &colspan,
                      const QString &align)
{
    out.Add("<br><Table width='600' border='5' frame='box'><tr>");
    out.Add(RunFormatCell(ctx, title, QStringLiteral("TABLEHEADER"), colspan, align));
}

void AddSectionHeader(PluginContext &ctx, FastString &out, const char *title, const char *colspan, const char *align)
{
    AddSectionHeader(ctx, out, QLatin1String(title), QLatin1String(colspan), QLatin1String(align));
}

void AddSectionTable(PluginContext &ctx, FastString &out, const QString &title, const QString &colspan,
                     const QString &align, const QStringList &rows)
{
    AddSectionHeader(ctx, out, title, colspan, align);
    for (const QString &row : rows) {
        out.Add("</tr><tr>");
        out.Add(RunFormatCell(ctx, row, QStringLiteral("TABLEROWODD"), colspan, align));
    }
    out.Add("</tr></table>");
}

bool FormFieldPosted(PluginContext &ctx, const QString &name)
{
    if (!ctx.web.gRequest)
        return false;
    const QStringList keys = ctx.web.gRequest->FormKeys();
    for (const QString &k : keys) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool IsPlainText(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::function<void(PluginContext &, FastString &)> GuardedSection(const char *name,
                                                                  void (*builder)(PluginContext &, FastString &))
{
    return [name, builder](PluginContext &ctx, FastString &out) {
        try {
            builder(ctx, out);
        } catch (const std::exception &e) {
            LogMessage(ctx, kLogSource, QLatin1String(name), e);
        }
    };
}
