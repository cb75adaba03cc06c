#pragma once
// A refused post comes back with what the user typed: the controls of the
// page, built from the stored settings, are set to the posted values, and
// the refused ones are marked. Working on the built HTML keeps every page's
// own way of writing its controls; only the controls' value, checked and
// selected attributes change (and the mark on a refused one).
//
// Password boxes keep what the page wrote: a typed secret is never echoed.

#include "platform/host/api/hostapi.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

struct PluginContext;

struct PostedForm
{
    // Lower-cased field name -> posted value (form names match without
    // regard to letter case, as GetFormValue reads them).
    QHash<QString, QString> values;

    bool has(const QString &name) const { return values.contains(name.toLower()); }
    QString value(const QString &name) const { return values.value(name.toLower()); }
};

// The form of the request in service.
PostedForm CurrentPostedForm(PluginContext &ctx);

// A request whose form is `form` in place of the one the browser sent (a
// post read against what the page shows now, a refused post merged with the
// map now); everything else comes from `inner`. The inner request's field
// names keep their order, the form's others follow.
class PostedFormRequest : public host::WebRequest
{
public:
    PostedFormRequest(const host::WebRequest &inner, PostedForm form);
    QString Form(const QString &name) const override { return m_form.value(name); }
    QStringList FormKeys() const override { return m_keys; }
    QString QueryString(const QString &name) const override { return m_inner.QueryString(name); }
    QString QueryStringRaw() const override { return m_inner.QueryStringRaw(); }
    QString ServerVariables(const QString &name) const override { return m_inner.ServerVariables(name); }

private:
    const host::WebRequest &m_inner;
    PostedForm m_form;
    QStringList m_keys;
};

// What the user-editable controls of a page's HTML post as the page shows
// them, as a browser sends them: lower-cased name -> values in page order
// (joined by ", " in the post); an empty list for a control that posts
// nothing as shown (a box not ticked, a set of option buttons none of which
// is chosen). Hidden fields, buttons and disabled controls are left out.
using ShownControls = QHash<QString, QStringList>;
ShownControls ControlsAsShown(const QString &html);

// A save writes only what the user changed from what the form showed: the
// form carries, in the hidden field kShownFormField, a digest of each
// control's value as shown (never the value itself). A control posted as
// it was shown takes the value the page shows now, so a change another
// save made meanwhile stays; a control the user changed keeps the post.
extern const char *const kShownFormField;
QString ShownFormDigest(const ShownControls &shown);
// The post with every control left as shown replaced by what `now` (the
// page's controls as built now) shows; the post itself when the digest is
// empty or not ours.
PostedForm AsChangedByTheUser(const PostedForm &posted, const QString &digest, const ShownControls &now);

// Each control the digest lists, compared three ways: whether the post left
// it as the form showed it, and whether `now` (the page's controls as built
// now) shows something else than the form did: another save changed it
// meanwhile. A control `now` no longer shows is never changed meanwhile.
struct ShownControlState
{
    bool leftAsShown = false;
    bool changedMeanwhile = false;
};
QHash<QString, ShownControlState> CompareWithShown(const PostedForm &posted, const QString &digest,
                                                   const ShownControls &now);

// The words an answer names a value kept from another save with:
// "<caption>: kept <value>, saved meanwhile from another page" ("(empty)"
// for nothing).
QString KeptMeanwhileNote(const QString &caption, const QString &value);

// The HTML with every text box, check box, option button and pull-down set
// as posted; the controls named in `refused` (any letter case) marked.
QString RefillControls(const QString &html, const PostedForm &posted, const QStringList &refused);
