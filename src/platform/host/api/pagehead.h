#pragma once
// The head lines every page of the service carries, the host's own and the
// plug-in's alike: a viewport, so a phone lays the page out at its own
// width instead of a desktop's and zooming out, and the favicon. The
// plug-in's pages, whose markup is written for a desktop browser, add one
// style block that fits them to a phone without touching the markup.

#include <QString>

namespace host {

inline QString pageHeadLines()
{
    return QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<link rel=\"icon\" href=\"/favicon.ico\">\n");
}

// The style block of the plug-in's pages. On any screen an image is at most
// as wide as the page (a chart keeps its aspect: its height follows its
// width). On a phone (640 px or less): a wide table scrolls inside its own
// box instead of widening the page, text is at least 14 px whatever the
// page's own sheet or font tags say (headings keep theirs), and links,
// buttons and fields are about 40 px tall, check boxes 24 px.
inline QString pluginPageStyle()
{
    return QStringLiteral(
        "<style>"
        "img{max-width:100%}img[width][height]{height:auto}"
        "@media (max-width:640px){"
        "body{margin:6px;overflow-wrap:break-word;font-size:16px!important}"
        "body *:not(h1,h2,h3,h4,h5,h6){font-size:max(14px,1em)!important}"
        "img{max-width:calc(100vw - 16px)}"
        "iframe{max-width:100%}"
        "table{display:block;max-width:100%;overflow-x:auto;box-sizing:border-box}"
        "table table{max-width:none}"
        "a[href]{display:inline-block;min-height:40px;line-height:40px}"
        "input,select,button,textarea{min-height:40px;box-sizing:border-box;max-width:100%}"
        "input[type=checkbox],input[type=radio]{width:24px;height:24px;min-height:0}"
        "}"
        "</style>\n");
}

// What a head the plug-in writes carries, once: the head lines and the
// plug-in's style block.
inline QString pluginPageHead() { return pageHeadLines() + pluginPageStyle(); }

} // namespace host
