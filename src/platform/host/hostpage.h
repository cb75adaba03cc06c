#pragma once
// The frame of the host's own pages (index, /stat, /events, the event
// editor, error and sign-in answers): a viewport for phones, the favicon,
// one style sheet sized for touch (text at least 16 px, every link, button
// and field at least 40 px tall) and one link bar shared by all of them:
// Home, Devices, Events, then the plug-ins' menu items as buttons that post
// to /selectmenu (on a phone folded into one "Menu" button).
//
// A table of class "rows" becomes one card per row on a phone: its heading
// row carries class "head" (hidden there) and each cell its data-label
// (shown before the cell's text). Answers to an action go in a paragraph of
// class "answer", refusals in one of class "refusal".

#include "platform/host/api/pagehead.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace host {

using MenuItems = QList<QPair<QString, QString>>; // plug-in name, item text

// The link bar for the given menu items.
QString hostLinkBar(const MenuItems &menu);

// A whole page: title (escaped), the link bar (HTML, may be empty) and
// body (HTML); headLines (HTML of the host's own making) go in its head.
QString hostPage(const QString &title, const QString &body, const QString &linkBar = {},
                 const QString &headLines = {});

// The same page written straight into a UTF-8 buffer, for a page built in
// one pass: hostPageBegin appends everything before the body, the caller
// the body, hostPageEnd what follows it.
void hostPageBegin(QByteArray &out, const QString &title, const QString &linkBar = {},
                   const QString &headLines = {});
void hostPageEnd(QByteArray &out);

} // namespace host
