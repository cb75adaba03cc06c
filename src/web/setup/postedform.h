#pragma once
// A refused post comes back with what the user typed: the controls of the
// page, built from the stored settings, are set to the posted values, and
// the refused ones are marked. Working on the built HTML keeps every page's
// own way of writing its controls; only the controls' value, checked and
// selected attributes change (and the mark on a refused one).
//
// Password boxes keep what the page wrote: a typed secret is never echoed.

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

// The HTML with every text box, check box, option button and pull-down set
// as posted; the controls named in `refused` (any letter case) marked.
QString RefillControls(const QString &html, const PostedForm &posted, const QStringList &refused);
