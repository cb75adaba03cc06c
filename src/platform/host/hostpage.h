#pragma once
// The frame of the host's own pages (index, /stat, /events, the event
// editor, error and sign-in answers): a viewport for phones, the favicon,
// one style sheet sized for touch (text at least 16 px, every link, button
// and field at least 40 px tall) and one link bar shared by all of them:
// Devices, Events, then the plug-ins' menu items as buttons that post to
// /selectmenu.

#include <QList>
#include <QPair>
#include <QString>

namespace host {

using MenuItems = QList<QPair<QString, QString>>; // plug-in name, item text

// The head lines every page of ours carries, the plug-ins' header too:
// the viewport and the favicon.
QString pageHeadLines();

// The link bar for the given menu items.
QString hostLinkBar(const MenuItems &menu);

// A whole page: title (escaped), the link bar (HTML, may be empty) and
// body (HTML).
QString hostPage(const QString &title, const QString &body, const QString &linkBar = {});

} // namespace host
