#pragma once
// Page state of the plug-in's own rendering of the host's web include pages
// (header mode 0): the host's web settings as read for the current page, the
// web user, and what the header and menu row leave for the footer.
//
// Everything here is replaced by every page (a nested request overwrites it
// and the interrupted page goes on with the newer values); a value a page
// does not set stays from the page before.

#include <QString>
#include <QStringList>

struct NativeWebState
{
    // Section Settings of the host's web_settings.ini, read for every page.
    QString dbpath;         // menu database; "NA" or empty: none
    QString rowstyle;       // menu row style: Link, Image or buttons
    QString usesecurity;    // ENHANCED, BASIC or NONE (upper-cased when compared)
    QString linkfileext;    // extension of the per-level links files
    QString dbtype;         // "SQL Server" or anything else
    QString footerlinkrule; // YES or SAME: links in the footer
    QString useslideinmenu; // YES: the slide-in menu
    QString audreyrowstyle; // row style of touch-screen clients
    QString touchscreenips; // addresses of touch-screen clients, ","-separated

    QStringList gTouchscreenIPList;
    // 1: the host keeps its web settings in its own settings file.
    qint16 gHostINISettings = 0;

    // The web user: level 10 opens everything, 0 the least. Every page
    // request starts at level 0 and user "None" (PageScope), so no request
    // inherits another client's rights.
    qint16 gSecurityLevel = 0;
    QString gUserName;
    // Set by LogAuthorized: this request was refused; its page body is not
    // sent, and page code must not save anything it posted (PageRefused).
    bool gRefused = false;

    // What the header and the menu row leave for the footer.
    QString gFooterMenuRow = QStringLiteral("0");
    QString gFooterMenuURL;
    QString gHeaderShowLinks;

    // The host's sunrise and sunset texts of the last header.
    QString gSunrise;
    QString gSunset;
};
