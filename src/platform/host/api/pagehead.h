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

// The style block of the plug-in's pages. An image given both a width and
// a height is drawn at that size (the mini graphs and on/off strips stretch
// small tiles to their cells); any other image, and a chart's frame, is at
// most as wide as the page, a chart keeping its aspect. The trends
// statistics (class "stats") are the cards described below in any window
// up to 800 px (two blocks of long names, or one beside its timeline, are
// wider than a window just above a phone's width), and wider a name breaks
// where it must, so the table never runs past the window's edge. LinSel's
// include boxes (class "incboxes"; four a row, a row of 1-Wire addresses
// as names is about 710 px wide) do the same: in any window up to 800 px
// every box and its name follow each other, wrapping to a new line where
// the window ends, whatever row they were written in, and wider a name
// breaks where it must. On a
// phone (640 px or less): a wide
// table scrolls inside its own box instead of widening the page, text is at
// least 14 px whatever the page's own sheet or font tags say (headings keep
// theirs), and links, buttons and fields are about 40 px tall, check boxes
// 24 px. Two kinds of table read differently there: a table of class
// "cards" shows each row as one card, the cell marked "cardname" first and
// across it, every other cell after its label ("cardlabel", hidden on wider
// screens); the trends statistics (class "stats") are one sensor a card:
// its name (the cell holding "statname") across the line, broken anywhere
// when it must, and its four values (Now, Avg, Min, Max) in four columns
// under it, so a big group's longest name and widest values ("140.0",
// "18:47/h") all fit a phone's width; their blocks one below the other,
// their spacer cells ("gap") and the second block's heads (the second row,
// after the filler row) left out, a timeline ("timeline") and the time
// legend under them across the line and scrolling in its own box. A table of class
// "wrapcells" (the forecast page's layout tables, LinSel's rows of include
// check boxes) and the logo bar of the page's top line put their cells one
// after the other, wrapping to a new line where the screen ends; a table
// with a fixed width (600 px) is as wide as the screen lets it be, and the
// forecast page's texts break where a line would otherwise run past it,
// except in its table of web and local values (the one of border 1),
// whose captions ("Wind(mph)") break only between words: its cells wrap
// to a new line instead.
// The setup pages' boxes read there without sideways scrolling: a text box
// with a size is about as wide as that size makes it on a desktop but never
// wider than its cell (Chromium counts the size's width as the narrowest a
// cell can be, whatever the box's max-width, so the table would widen past
// the screen and cut the labels at its edge), a button's caption wraps, and
// a section table's row of eight cells or more (the relay boxes) wraps too
// (the Sensors table has its cards).
inline QString pluginPageStyle()
{
    return QStringLiteral(
        "<style>"
        "img:not([width][height]){max-width:100%}"
        "iframe{max-width:100%}"
        "table.stats td:has(.statname){overflow-wrap:anywhere}"
        "table.incboxes td{overflow-wrap:anywhere}"
        ".cardlabel{display:none}"
        "@media (max-width:640px){"
        "body{margin:6px;overflow-wrap:break-word;font-size:16px!important}"
        "body *:not(h1,h2,h3,h4,h5,h6){font-size:max(14px,1em)!important}"
        "img:not([width][height]){max-width:calc(100vw - 16px)}"
        "table{display:block;max-width:100%;overflow-x:auto;box-sizing:border-box}"
        "table table{max-width:none}"
        "a[href]{display:inline-block;min-height:40px;line-height:40px}"
        "input,select,button,textarea{min-height:40px;box-sizing:border-box;max-width:100%}"
        "input[type=checkbox],input[type=radio]{width:24px;height:24px;min-height:0}"
        "input[type=text][size],input[type=password][size]{"
        "width:min(100%,calc(attr(size type(<number>))*.5em + 3em))}"
        "input[type=submit],input[type=button],button{white-space:normal}"
        "table[frame=box]:not(.cards)>tbody>tr:has(>td:nth-child(8)){display:flex;flex-wrap:wrap;gap:2px}"
        "table[frame=box]:not(.cards)>tbody>tr:has(>td:nth-child(8))>td{flex:1 0 auto}"
        "table.cards{width:auto!important;overflow-x:visible}"
        "table.cards>tbody{display:block}"
        "table.cards>tbody>tr{display:flex;flex-wrap:wrap;align-items:center;gap:4px 14px;padding:6px 2px;"
        "border-bottom:1px solid #888}"
        "table.cards>tbody>tr>td{display:block}"
        "table.cards>tbody>tr>td:has(.cardname){order:-1;flex-basis:100%;font-weight:bold}"
        ".cardlabel{display:inline;margin-right:4px;white-space:nowrap}"
        "table[width]{width:auto}"
        "table.wrapcells,table.wrapcells>tbody,table[summary='Logo Bar'],table[summary='Logo Bar']>tbody{display:block;"
        "overflow-x:visible}"
        "table.wrapcells>tbody>tr,table[summary='Logo Bar']>tbody>tr{display:flex;flex-wrap:wrap;align-items:flex-start;"
        "gap:4px 12px}"
        "table[summary='Logo Bar'] td{white-space:normal}"
        "table.tablecelloff td{overflow-wrap:anywhere}"
        "table.tablecelloff table[border='1'] td{overflow-wrap:normal}"
        "table.tablecelloff table[border='1'] table,table.tablecelloff table[border='1'] table>tbody{display:block}"
        "table.tablecelloff table[border='1'] table>tbody>tr{display:flex;flex-wrap:wrap;gap:2px 8px}"
        "}"
        // The statistics are cards up to a width that holds two blocks of
        // long names or one block beside its timeline in any usual font;
        // wider, a name breaks where it must, so the table is never wider
        // than the window.
        "@media (max-width:800px){"
        "table.stats{display:grid;grid-template-columns:repeat(4,auto);gap:0 10px;width:auto;overflow-x:visible}"
        "table.stats td:has(.statname){grid-column:1/-1;padding-top:4px}"
        "table.stats>tbody,table.stats>tbody>tr{display:contents}"
        "table.stats td.gap,table.stats tr:nth-child(2)>td.gap~td{display:none}"
        "table.stats td.timeline,table.stats td:has(.timeline){grid-column:1/-1;overflow-x:auto;"
        "max-width:calc(100vw - 16px)}"
        "table.incboxes{display:block;overflow-x:visible}"
        "table.incboxes>tbody{display:flex;flex-wrap:wrap;align-items:flex-start;gap:4px 12px}"
        "table.incboxes>tbody>tr{display:contents}"
        "}"
        // A timeline's strip and the time legend under the strips are
        // fixed-width image rows about 430 px wide at most: drawn smaller on
        // a narrower screen, so the legend's last hour is not cut.
        "@media (max-width:440px){table.stats td.timeline>*{zoom:.89}}"
        "@media (max-width:400px){table.stats td.timeline>*{zoom:.8}}"
        "@media (max-width:360px){table.stats td.timeline>*{zoom:.7}}"
        "@media (max-width:320px){table.stats td.timeline>*{zoom:.64}}"
        "</style>\n");
}

// What a head the plug-in writes carries, once: the head lines and the
// plug-in's style block.
inline QString pluginPageHead() { return pageHeadLines() + pluginPageStyle(); }

} // namespace host
